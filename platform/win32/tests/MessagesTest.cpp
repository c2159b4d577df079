/*
 * Drives the Win32-style window and message functions with real threads, posts, timers and waits,
 * and checks what arrives and in which order. The window procedures answer sends, log what they
 * get or fall back to the default, while the tests create windows or post to their own thread and
 * then pump. A queue belongs to a thread and the tests run one after another on the same one, so a
 * test has to leave no message, timer or hook behind. The callbacks are plain functions that can
 * capture nothing, so window handles, the timer log and the host reach them through globals.
 */
#include "win32/Messages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <poll.h>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr UINT kAsk = WM_APP + 1;
constexpr UINT kAskBack = WM_APP + 2;

// Set by the main thread before the worker starts, then read on the worker thread inside
// WorkerProc.
std::atomic<HWND> g_mainWindow{nullptr};
// Answers kAsk by sending kAskBack to a window of the thread that is itself blocked in
// SendMessage, so an answer comes only if a waiting sender still handles incoming sends. With
// wParam 20 the nested send gives 40, then 1 is added, then 100 for a send from another thread:
// 141.
LRESULT WorkerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == kAsk) {
        // Ask the sender back while it waits for this answer.
        const LRESULT back = SendMessage(g_mainWindow.load(), kAskBack, wParam, 0);
        // InSendMessage is asked after the nested send has returned, so the outer send must still
        // count as the current one.
        return back + 1 + (InSendMessage() ? 100 : 0);
    }
    if (message == WM_CLOSE) {
        // A window can be destroyed only by its own thread, which is why the test posts WM_CLOSE
        // here instead of calling DestroyWindow. The 3 ends the worker's loop and comes out as its
        // quit code.
        DestroyWindow(hwnd);
        PostQuitMessage(3);
        return 0;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

LRESULT MainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == kAskBack)
        return static_cast<LRESULT>(wParam) * 2;
    return DefWindowProc(hwnd, message, wParam, lParam);
}

// Gives a nonzero result both for a new class and for one registered before, so tests can share a
// class name in whatever order they run. In the second case the earlier procedure and extra bytes
// stay in force, and the 1 returned is not the class atom.
ATOM Register(const char* name, WNDPROC proc, int extra = 0)
{
    WNDCLASSEX wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = proc;
    wc.lpszClassName = name;
    wc.cbWndExtra = extra;
    const ATOM atom = RegisterClassEx(&wc);
    if (!atom && GetLastError() == static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS)) {
        WNDCLASSEX existing{};
        GetClassInfoEx(nullptr, name, &existing);
        return 1;
    }
    return atom;
}

TEST(Messages, SendAcrossThreadsBlocksAndIsAnsweredWhileTheSenderAnswers)
{
    ASSERT_NE(Register("KobuTestWorker", WorkerProc), 0);
    ASSERT_NE(Register("KobuTestMain", MainProc), 0);
    g_mainWindow = CreateWindowEx(0, "KobuTestMain", "main", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(g_mainWindow.load(), nullptr);

    std::atomic<HWND> worker{nullptr};
    std::atomic<int> quitCode{-1};
    std::atomic<DWORD> workerId{0};
    std::thread t([&] {
        HWND w = CreateWindowEx(0, "KobuTestWorker", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
        // Stored before worker, because the main thread waits only for worker to become non-null
        // and then reads this one too.
        workerId = GetCurrentThreadId();
        worker = w;
        MSG msg;
        BOOL r;
        // GetMessage gives 0 for WM_QUIT and -1 for an error; the comparison with 0 ends the loop
        // on both. After WM_QUIT, msg.wParam holds the exit code 3.
        while ((r = GetMessage(&msg, nullptr, 0, 0)) > 0)
            DispatchMessage(&msg);
        quitCode = static_cast<int>(msg.wParam);
    });
    while (!worker.load())
        Sleep(1);
    EXPECT_EQ(GetWindowThreadProcessId(worker.load(), nullptr), workerId.load());
    // 20 * 2 from this thread's window, + 1, + 100 because it was sent from another thread.
    EXPECT_EQ(SendMessage(worker.load(), kAsk, 20, 0), 141);
    // The answer comes back through the pointer, as the return value tells only whether there was
    // one: 1 * 2 + 1 + 100 = 103.
    DWORD_PTR result = 0;
    EXPECT_TRUE(SendMessageTimeout(worker.load(), kAsk, 1, 0, SMTO_NORMAL, 5000, &result));
    EXPECT_EQ(result, 103u);
    // Same thread: a direct call.
    EXPECT_EQ(SendMessage(g_mainWindow.load(), kAskBack, 4, 0), 8);
    // This thread answered kAskBack while it was sending, so the check also shows that no trace of
    // that nested send remains.
    EXPECT_FALSE(InSendMessage());

    EXPECT_FALSE(DestroyWindow(worker.load())); // not this thread's window
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // The join depends on this message: it makes the worker destroy its window and leave its loop.
    ASSERT_TRUE(PostMessage(worker.load(), WM_CLOSE, 0, 0));
    t.join();
    EXPECT_EQ(quitCode.load(), 3);
    EXPECT_FALSE(IsWindow(worker.load()));
    // The handle is stale now. Zero could also be a normal answer, so the last error is what tells
    // a dead window apart.
    EXPECT_EQ(SendMessage(worker.load(), kAsk, 1, 0), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    DestroyWindow(g_mainWindow.load());
}

// The worker owns a window but runs no message loop, so the send can end only because the thread
// ends, not because it was answered.
TEST(Messages, SendToAThreadThatEndsReturnsZero)
{
    ASSERT_NE(Register("KobuTestWorker", WorkerProc), 0);
    std::atomic<HWND> worker{nullptr};
    // A manual-reset event: it stays set, so the worker passes even if it reaches its wait after
    // SetEvent.
    HANDLE quit = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    std::thread t([&] {
        worker = CreateWindowEx(0, "KobuTestWorker", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
        WaitForSingleObject(quit, INFINITE); // never pumps
    });
    while (!worker.load())
        Sleep(1);
    std::thread ender([&] {
        // The delay gives the main thread time to enter SendMessage, so that the worker ends while
        // the send is pending.
        Sleep(20);
        SetEvent(quit);
    });
    EXPECT_EQ(SendMessage(worker.load(), kAsk, 1, 0), 0);
    ender.join();
    t.join();
    DWORD_PTR r = 7;
    EXPECT_FALSE(SendMessageTimeout(worker.load(), kAsk, 1, 0, SMTO_NORMAL, 10, &r));
    CloseHandle(quit);
}

std::vector<std::string> g_timerLog;

// Called by DispatchMessage for the timer that was set with a procedure. A message other than
// WM_TIMER adds a question mark to the entry, so that it fails the comparison in the test.
void CALLBACK_TimerProc(HWND, UINT message, UINT_PTR id, DWORD)
{
    g_timerLog.push_back("proc " + std::to_string(id) + (message == WM_TIMER ? "" : "?"));
}

// Checks that posted messages come in the order of posting and ahead of timers, and that timers
// come by due time, not by the order in which they were set.
TEST(Messages, PostedMessagesThenTimersInOrder)
{
    MSG msg;
    PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE); // makes the queue
    const DWORD me = GetCurrentThreadId();
    std::thread poster([me] {
        for (int i = 0; i < 50; ++i)
            PostThreadMessage(me, WM_USER, static_cast<WPARAM>(i), 0);
    });
    // After the join all 50 messages are queued, so the loop below never depends on the speed of
    // the poster.
    poster.join();
    // Without a window SetTimer ignores the id passed in and returns a new one, which later
    // arrives in wParam. The periods are set as 30, 10, 20 so that order of creation and order of
    // expiry differ.
    const UINT_PTR t30 = SetTimer(nullptr, 0, 30, nullptr);
    const UINT_PTR t10 = SetTimer(nullptr, 0, 10, nullptr);
    const UINT_PTR tp = SetTimer(nullptr, 0, 20, CALLBACK_TimerProc);
    ASSERT_NE(t30, 0u);
    ASSERT_NE(t10, t30);
    g_timerLog.clear();
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(GetMessage(&msg, nullptr, 0, 0));
        EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER));
        EXPECT_EQ(msg.wParam, static_cast<WPARAM>(i));
    }
    std::vector<UINT_PTR> fired;
    while (fired.size() < 3) {
        ASSERT_TRUE(GetMessage(&msg, nullptr, 0, 0));
        ASSERT_EQ(msg.message, static_cast<UINT>(WM_TIMER));
        fired.push_back(msg.wParam);
        // The timer procedure runs from here and not from GetMessage; without this call g_timerLog
        // would stay empty. The other two timers have neither window nor procedure, so dispatching
        // them does nothing.
        DispatchMessage(&msg);
        // Left running, the 10 ms timer would be due again at 20 ms, together with tp, and could
        // take a second place in fired.
        if (msg.wParam == t10)
            KillTimer(nullptr, t10); // only once
    }
    EXPECT_EQ(fired, (std::vector<UINT_PTR>{t10, tp, t30}));
    EXPECT_EQ(g_timerLog, std::vector<std::string>{"proc " + std::to_string(tp)});
    EXPECT_TRUE(KillTimer(nullptr, t30));
    EXPECT_TRUE(KillTimer(nullptr, tp));
    EXPECT_FALSE(KillTimer(nullptr, tp));
    // Killed timers must leave nothing to fetch, which also hands an empty queue to the next test.
    EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
}

// Passed as the creation parameter of several windows, so a single log shows how their messages
// interleave. The windows keep only a raw pointer to it, so it has to outlive them.
struct Recorder {
    std::vector<std::string> log;
};

// Takes the Recorder from the creation parameter at WM_NCCREATE, keeps it in the window's user
// data and finds it there for later messages. Six kinds of message are logged together with the
// title. The title also picks a failure: "refuse" stops creation at WM_NCCREATE, "fail" at
// WM_CREATE.
LRESULT RecordingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* r = reinterpret_cast<Recorder*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
    if (message == WM_NCCREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCT*>(lParam);
        r = static_cast<Recorder*>(cs->lpCreateParams);
        SetWindowLongPtr(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(r));
        // Returns before the logging below, so a refused window leaves no NCCREATE entry, only the
        // NCDESTROY that follows.
        if (cs->lpszName && std::string(cs->lpszName) == "refuse")
            return FALSE;
    }
    char text[32] = {};
    // GetWindowText sends WM_GETTEXT back into this procedure, so asking for the title during the
    // text messages would recurse without end.
    if (message != WM_GETTEXT && message != WM_GETTEXTLENGTH)
        GetWindowText(hwnd, text, sizeof text);
    if (r && message != WM_GETTEXT && message != WM_GETTEXTLENGTH) {
        const char* names[] = {"NCCREATE", "CREATE", "DESTROY", "NCDESTROY", "TIMER", "CLOSE"};
        const UINT ids[] = {WM_NCCREATE, WM_CREATE, WM_DESTROY, WM_NCDESTROY, WM_TIMER, WM_CLOSE};
        for (int i = 0; i < 6; ++i)
            if (ids[i] == message)
                r->log.push_back(std::string(names[i]) + " " + (message == WM_NCCREATE ? std::string() : text));
    }
    // A result of -1 makes CreateWindowEx destroy the window and return null, hence the DESTROY
    // and NCDESTROY entries of "fail".
    if (message == WM_CREATE && std::string(text) == "fail")
        return -1;
    return DefWindowProc(hwnd, message, wParam, lParam);
}

TEST(Messages, WindowLifecycleAndLongs)
{
    ASSERT_NE(Register("KobuTestRecording", RecordingProc, 16), 0);
    Recorder rec;
    HWND parent = CreateWindowEx(0, "KobuTestRecording", "parent", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                                 nullptr, &rec);
    ASSERT_NE(parent, nullptr);
    // The class is found although the name is in lower case. For a WS_CHILD window the menu
    // argument carries the child's id, here 1001.
    HWND child = CreateWindowEx(0, "kobutestrecording", "child", WS_CHILD, 0, 0, 5, 5, parent,
                                reinterpret_cast<HMENU>(uintptr_t{1001}), nullptr, &rec);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(GetParent(child), parent);
    EXPECT_EQ(GetWindowLongPtr(child, GWLP_ID), 1001);
    EXPECT_EQ(GetWindowLongPtr(child, GWL_STYLE), static_cast<LONG_PTR>(WS_CHILD));
    EXPECT_EQ(GetAncestor(child, GA_ROOT), parent);
    char name[64];
    // The length leaves out the terminator, and the name comes back as registered, not as spelled
    // in the call that created the child.
    EXPECT_EQ(GetClassName(child, name, sizeof name), 17);
    EXPECT_STREQ(name, "KobuTestRecording");

    // Extra bytes and subclassing.
    EXPECT_EQ(SetWindowLongPtr(parent, 8, 0x1234), 0);
    EXPECT_EQ(GetWindowLongPtr(parent, 8), 0x1234);
    // The class has 16 extra bytes, which make 8-byte slots at offsets 0 and 8; offset 16 starts
    // past the end. Zero is also a valid content, so the last error decides.
    EXPECT_EQ(GetWindowLongPtr(parent, 16), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX));
    ASSERT_TRUE(SetWindowText(child, "renamed"));
    EXPECT_EQ(GetWindowTextLength(child), 7);

    EXPECT_EQ(CreateWindowEx(0, "KobuTestRecording", "refuse", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, &rec), nullptr);
    EXPECT_EQ(CreateWindowEx(0, "KobuTestRecording", "fail", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, &rec), nullptr);
    EXPECT_EQ(CreateWindowEx(0, "NoSuchKobuClass", "x", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));

    // Set only to show that a window's timers go with it: KillTimer below finds nothing left.
    SetTimer(parent, 5, 10, nullptr);
    SendMessage(parent, WM_CLOSE, 0, 0); // DefWindowProc destroys it
    EXPECT_FALSE(IsWindow(parent));
    EXPECT_FALSE(IsWindow(child));
    EXPECT_FALSE(KillTimer(parent, 5));
    // The parent hears of its destruction first, the child then goes completely, and the parent's
    // NCDESTROY comes last. The child's entries say "renamed" because the title is read anew for
    // each message.
    const std::vector<std::string> expected = {
        "NCCREATE ",       "CREATE parent",   "NCCREATE ",      "CREATE child",   // two windows
        "NCDESTROY ",                                                               // refused in WM_NCCREATE
        "NCCREATE ", "CREATE fail", "DESTROY fail", "NCDESTROY fail",               // refused in WM_CREATE
        "CLOSE parent",    "DESTROY parent",  "DESTROY renamed", "NCDESTROY renamed", "NCDESTROY parent",
    };
    EXPECT_EQ(rec.log, expected);
    EXPECT_FALSE(UnregisterClass("KobuTestNeverRegistered", nullptr));
}

// Three things are queued in this order: WM_USER + 5, WM_APP and a quit with code 9. The filter
// reaches past the first to WM_APP, and the quit still waits until the unfiltered GetMessage has
// taken WM_USER + 5.
TEST(Messages, FiltersQuitAndPeek)
{
    MSG msg;
    PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE);
    PostThreadMessage(GetCurrentThreadId(), WM_USER + 5, 5, 0);
    PostThreadMessage(GetCurrentThreadId(), WM_APP, 1, 0);
    PostQuitMessage(9);
    ASSERT_TRUE(PeekMessage(&msg, nullptr, WM_APP, WM_APP, PM_NOREMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_APP));
    ASSERT_TRUE(PeekMessage(&msg, nullptr, WM_APP, WM_APP, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_APP));
    // WM_QUIT passes any filter, after the posted messages that match.
    ASSERT_TRUE(PeekMessage(&msg, nullptr, WM_APP, WM_APP, PM_NOREMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
    ASSERT_TRUE(GetMessage(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 5));
    // Fetching the quit also uses it up, so the PeekMessage below finds nothing.
    EXPECT_EQ(GetMessage(&msg, nullptr, 0, 0), FALSE);
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(msg.wParam, 9u);
    EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    // An invalid window gives -1 and not 0, so a loop that tests only for nonzero would not stop
    // on it.
    EXPECT_EQ(GetMessage(&msg, reinterpret_cast<HWND>(uintptr_t{0x999}), 0, 0), -1);
}

// The result depends on the number of handles: input is reported as WAIT_OBJECT_0 plus that
// number. So +1 means a message while one handle is waited for, but the second handle when there
// are two, and +0 means input when there are none.
TEST(Messages, MsgWaitWakesOnPostedMessageAndOnObjects)
{
    MSG msg;
    PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE);
    HANDLE never = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    HANDLE later = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &never, FALSE, 10, QS_ALLINPUT), static_cast<DWORD>(WAIT_TIMEOUT));
    const DWORD me = GetCurrentThreadId();
    std::thread poster([me] {
        Sleep(10);
        PostThreadMessage(me, WM_APP + 7, 0, 0);
    });
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &never, FALSE, 10000, QS_ALLINPUT), WAIT_OBJECT_0 + 1);
    poster.join();
    // Input already there keeps it returning until it is taken.
    EXPECT_EQ(MsgWaitForMultipleObjectsEx(1, &never, 0, QS_ALLINPUT, MWMO_INPUTAVAILABLE), WAIT_OBJECT_0 + 1);
    // Takes the message out; left in the queue, it would be fetched ahead of WM_TIMER further
    // down.
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_APP + 7));
    std::thread setter([&] {
        Sleep(10);
        SetEvent(later);
    });
    const HANDLE both[2] = {never, later};
    EXPECT_EQ(MsgWaitForMultipleObjects(2, both, FALSE, 10000, QS_ALLINPUT), WAIT_OBJECT_0 + 1);
    setter.join();
    // A timer wakes it too.
    const UINT_PTR t = SetTimer(nullptr, 0, 10, nullptr);
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 10000, QS_TIMER), WAIT_OBJECT_0);
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_TIMER));
    KillTimer(nullptr, t);
    CloseHandle(never);
    CloseHandle(later);
}

TEST(Messages, RegisteredMessagesAndQueueRules)
{
    const UINT a = RegisterWindowMessage("KobuTaskbarButtonCreated");
    EXPECT_GE(a, 0xC000u);
    EXPECT_LE(a, 0xFFFFu);
    EXPECT_EQ(RegisterWindowMessage("kobutaskbarbuttoncreated"), a);
    EXPECT_NE(RegisterWindowMessage("KobuOtherMessage"), a);
    EXPECT_EQ(RegisterWindowMessage(""), 0u);

    DWORD id = 0;
    // Joined at once, so the id belongs to a thread that has already ended.
    std::thread([&] { id = GetCurrentThreadId(); }).join();
    EXPECT_FALSE(PostThreadMessage(id, WM_USER, 0, 0)); // no such thread (or no queue)
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_THREAD_ID));

    MSG msg;
    PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE);
    int posted = 0;
    // Ends only because the queue has a limit: the post after the 10000th fails.
    while (PostThreadMessage(GetCurrentThreadId(), WM_USER, 0, 0))
        ++posted;
    EXPECT_EQ(posted, 10000);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_QUOTA));
    // The high word tells what is in the queue now, the low word what came since the last look.
    EXPECT_EQ(HIWORD(GetQueueStatus(QS_ALLINPUT)) & QS_POSTMESSAGE, QS_POSTMESSAGE);
    // Counting down to exactly 0 shows that no accepted message was lost, and empties the queue
    // for the next test.
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
        --posted;
    EXPECT_EQ(posted, 0);
}

// Counts the messages that reach the host's default and passes them on to the core. They must be
// passed on, since a FALSE answer to WM_NCCREATE would stop the creation of the window.
struct TestHost : KobuWindowHost {
    int defaults = 0;
    bool destroyed = false;
    LRESULT DefaultProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) override
    {
        ++defaults;
        return KobuCoreDefWindowProc(hwnd, message, wParam, lParam);
    }
    void WindowDestroyed(HWND) override { destroyed = true; }
};

// Points to an object on the test's stack, so the test sets it back to null before it ends.
TestHost* g_host = nullptr;
std::vector<HWND> g_created;

// Attaches the host while the window is being created, early enough that CreateWindowEx itself
// already sends messages through TestHost::DefaultProc.
void OnCreated(HWND hwnd, const CREATESTRUCT*)
{
    g_created.push_back(hwnd);
    KobuSetWindowHost(hwnd, g_host);
}

std::atomic<int> g_waits{0};

// Takes over the blocking part of GetMessage. It counts first, which releases the poster, and then
// polls without a timeout until the wake descriptor becomes readable.
void CountingWait(void*, int wakeFd)
{
    ++g_waits;
    g_waits.notify_all();
    pollfd p{wakeFd, POLLIN, 0};
    ::poll(&p, 1, -1);
}

TEST(Messages, SeamForTheWindowsLayer)
{
    TestHost host;
    g_host = &host;
    g_created.clear();
    KobuSetWindowCreatedHook(OnCreated);
    ASSERT_NE(Register("KobuTestPlain", DefWindowProc), 0);
    HWND hidden = CreateWindowEx(0, "KobuTestPlain", "shown", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    HWND messageOnly = CreateWindowEx(0, "KobuTestPlain", "m", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    // Removed before the checks, so that g_created holds just the windows made above. Only the
    // ordinary window was reported; the message-only one gets no host.
    KobuSetWindowCreatedHook(nullptr);
    EXPECT_EQ(g_created, std::vector<HWND>{hidden});
    EXPECT_EQ(KobuGetWindowHost(hidden), &host);
    EXPECT_EQ(KobuGetWindowHost(messageOnly), nullptr);
    EXPECT_GT(host.defaults, 0); // WM_NCCREATE and WM_CREATE went to the host's default
    char text[16];
    EXPECT_EQ(GetWindowText(hidden, text, sizeof text), 5);
    EXPECT_TRUE(DestroyWindow(hidden));
    EXPECT_TRUE(host.destroyed);
    DestroyWindow(messageOnly);

    // The wait hook runs when GetMessage finds nothing, and the wake fd wakes it.
    const int fd = KobuGetQueueWakeFd();
    EXPECT_GE(fd, 0);
    KobuSetQueueWaitHook(CountingWait, nullptr);
    const DWORD me = GetCurrentThreadId();
    std::thread poster([me] {
        // Post only once GetMessage waits, so a slow start of the main thread cannot skip the wait.
        g_waits.wait(0);
        PostThreadMessage(me, WM_APP + 9, 0, 0);
    });
    MSG msg;
    ASSERT_TRUE(GetMessage(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_APP + 9));
    poster.join();
    // At least one, not exactly one, because the queue may call the hook again after a wake that
    // brought no message.
    EXPECT_GE(g_waits, 1);
    KobuSetQueueWaitHook(nullptr, nullptr);
    g_host = nullptr;
}

} // namespace
