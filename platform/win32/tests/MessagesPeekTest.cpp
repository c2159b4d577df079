// Registration during static initialisation, PeekMessage's PM_QS_ kinds and its poll hook.

#include "win32/Messages.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

LRESULT EarlyProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProc(hwnd, message, wParam, lParam);
}

ATOM RegisterEarlyClass()
{
    WNDCLASS wc{};
    wc.lpfnWndProc = EarlyProc;
    wc.lpszClassName = "KobuEarlyClass";
    return RegisterClass(&wc);
}

// Made while the program's statics are initialised, before those of the message core's own file.
const UINT g_earlyMessage = RegisterWindowMessage("KobuEarlyMessage");
const ATOM g_earlyClass = RegisterEarlyClass();

} // namespace

TEST(MessagesPeek, RegistrationWorksDuringStaticInitialisation)
{
    EXPECT_GE(g_earlyMessage, 0xC000u);
    EXPECT_EQ(RegisterWindowMessage("kobuearlymessage"), g_earlyMessage);
    EXPECT_NE(g_earlyClass, 0);
    HWND hwnd = CreateWindowEx(0, "KobuEarlyClass", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    EXPECT_NE(hwnd, nullptr);
    DestroyWindow(hwnd);
}

namespace {

// Peeks (removing) until the queue has nothing more of the kinds asked for.
std::vector<UINT> Drain(UINT kinds)
{
    std::vector<UINT> got;
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE | kinds))
        got.push_back(msg.message);
    return got;
}

} // namespace

TEST(MessagesPeek, KindsNarrowWhatPeekMessageTakes)
{
    const DWORD me = GetCurrentThreadId();
    Drain(0);
    PostThreadMessage(me, WM_APP + 1, 0, 0);
    PostThreadMessage(me, WM_KEYDOWN, 'A', 0);
    PostThreadMessage(me, WM_APP + 2, 0, 0);
    PostThreadMessage(me, WM_LBUTTONDOWN, 0, 0);
    PostThreadMessage(me, WM_MOUSEMOVE, 0, 0);
    EXPECT_EQ(Drain(PM_QS_INPUT), (std::vector<UINT>{WM_KEYDOWN, WM_LBUTTONDOWN, WM_MOUSEMOVE}));
    PostThreadMessage(me, WM_KEYUP, 'A', 0);
    EXPECT_EQ(Drain(PM_QS_POSTMESSAGE), (std::vector<UINT>{WM_APP + 1, WM_APP + 2}));
    EXPECT_EQ(Drain(0), std::vector<UINT>{WM_KEYUP});

    // A sent message waits while only input is asked for.
    WNDCLASS wc{};
    wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        return m == WM_APP + 5 ? 42 : DefWindowProc(h, m, w, l);
    };
    wc.lpszClassName = "KobuPeekKinds";
    RegisterClass(&wc);
    HWND hwnd = CreateWindowEx(0, "KobuPeekKinds", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    LRESULT answer = 0;
    std::thread sender([&] { answer = SendMessage(hwnd, WM_APP + 5, 0, 0); });
    while (!(GetQueueStatus(QS_SENDMESSAGE) & QS_SENDMESSAGE))
        Sleep(1);
    MSG msg;
    EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE | PM_QS_INPUT));
    EXPECT_TRUE(GetQueueStatus(QS_SENDMESSAGE) & QS_SENDMESSAGE);
    EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE | PM_QS_SENDMESSAGE));
    sender.join();
    EXPECT_EQ(answer, 42);
    DestroyWindow(hwnd);
}

namespace {

int g_polls = 0;
UINT g_pollFlags = 0;

void PostingPoll(void*, UINT flags)
{
    ++g_polls;
    g_pollFlags = flags;
    // Input the toolkit had waiting becomes a queued message; a peek in here does not poll again.
    MSG msg;
    PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE);
    if (g_polls == 1)
        PostThreadMessage(GetCurrentThreadId(), WM_KEYDOWN, 'K', 0);
}

} // namespace

TEST(MessagesPeek, ThePollHookRunsBeforePeekMessageLooks)
{
    Drain(0);
    g_polls = 0;
    KobuSetQueuePollHook(PostingPoll, nullptr);
    MSG msg{};
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE | PM_QS_INPUT));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_KEYDOWN));
    EXPECT_EQ(g_polls, 1);
    EXPECT_EQ(g_pollFlags, PM_REMOVE | PM_QS_INPUT);
    EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(g_polls, 2);
    // Other threads' queues have no hook.
    std::thread([] {
        MSG m;
        PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE);
    }).join();
    EXPECT_EQ(g_polls, 2);
    KobuSetQueuePollHook(nullptr, nullptr);
    PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE);
    EXPECT_EQ(g_polls, 2);
}
