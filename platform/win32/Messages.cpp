// The window-message core: windows, per-thread queues, sent and posted messages, timers.

#include "win32/Messages.h"
#include "win32/KernelInternal.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <deque>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>
#include <unordered_map>

namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kPostLimit = 10000;

struct ThreadQueue;

// One message on its way to another thread. Sender and target share it through shared_ptr, so it
// outlives a sender that stops waiting after a timeout.
struct SentMessage {
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    std::weak_ptr<ThreadQueue> sender; // empty for notifications
    // Whoever sets claimed first supplies the result; done is set once result has been written.
    // This keeps ReplyMessage and the normal return of the window procedure from both answering.
    std::atomic<bool> claimed{false};
    std::atomic<bool> done{false};
    LRESULT result = 0;
};

// Timers are not posted: Fetch makes a WM_TIMER once due has passed, so ticks of one timer do not
// pile up in a slow thread's queue.
struct Timer {
    HWND hwnd;
    UINT_PTR id;
    UINT elapse;
    TIMERPROC proc;
    Clock::time_point due;
};

// A posted message; input of the windows layer carries its value for the input-retrieved hook.
struct Posted {
    MSG msg;
    bool input = false;
    LPARAM extraInfo = 0;
};

// The message state of one thread. Other threads may add to posted, sent and timers under lock;
// the owning thread takes messages out and waits on the fds. The holder in t_queue keeps it alive,
// while windows and the Queues table have weak references.
struct ThreadQueue {
    DWORD threadId = 0;
    std::mutex lock;
    std::deque<Posted> posted;
    std::deque<std::shared_ptr<SentMessage>> sent;
    std::vector<Timer> timers;
    bool quit = false;
    int quitCode = 0;
    // Set when a message this thread sent has been answered; it keeps sendFd readable so that the
    // wait in SendAcross ends.
    bool replyArrived = false;
    bool postSignalled = false;
    bool sendSignalled = false;
    // Set under lock when the thread ends. Senders and posters that found the queue earlier check
    // it, or their message would wait in a queue nobody reads.
    bool dead = false;
    int postFd = -1;  // readable while posted messages or WM_QUIT wait
    int sendFd = -1;  // readable while sent messages or replies wait
    int timerFd = -1; // armed for the earliest timer
    int wakeFd = -1;  // epoll over the three: the queue's wake fd
    KobuQueueWaitHook waitHook = nullptr;
    void* waitContext = nullptr;
    KobuQueuePollHook pollHook = nullptr;
    void* pollContext = nullptr;
    UINT_PTR nextTimerId = 0x7000;
    ~ThreadQueue()
    {
        for (int fd : {postFd, sendFd, timerFd, wakeFd})
            if (fd >= 0)
                ::close(fd);
    }
};

// Handle, thread, queue and class name are fixed before the window enters the table and are read
// without the lock; lock guards the fields that change later.
struct Window {
    HWND handle = nullptr;
    DWORD threadId = 0;
    std::weak_ptr<ThreadQueue> queue;
    std::mutex lock;
    WNDPROC proc = nullptr;
    HINSTANCE instance = nullptr;
    LONG_PTR userData = 0;
    DWORD style = 0;
    DWORD exStyle = 0;
    UINT_PTR id = 0;
    HWND parent = nullptr;
    bool messageOnly = false;
    std::string text;
    std::string className;
    std::vector<unsigned char> extra;
    KobuWindowHost* host = nullptr;
    // destroying is set at the start of destruction and stops a second one; destroyed is set at
    // the end, when Lookup stops finding the window.
    bool destroying = false;
    std::atomic<bool> destroyed{false};
};

struct WindowClass {
    ATOM atom = 0;
    std::string name;
    std::string menuName;
    WNDCLASSEX wc{};
};

// Guards the four tables below and the atom and handle counters. Where a window's lock is needed
// as well, this one is taken first; no window procedure or hook runs while it is held.
std::mutex g_lock;
// Made on first use, so that classes and messages can be registered during the static
// initialisation of other files; never destroyed: windows may still be touched while the process
// exits.
std::unordered_map<DWORD, std::weak_ptr<ThreadQueue>>& Queues()
{
    static auto* queues = new std::unordered_map<DWORD, std::weak_ptr<ThreadQueue>>;
    return *queues;
}
std::unordered_map<uintptr_t, std::shared_ptr<Window>>& Windows()
{
    static auto* windows = new std::unordered_map<uintptr_t, std::shared_ptr<Window>>;
    return *windows;
}
std::unordered_map<std::string, std::shared_ptr<WindowClass>>& Classes()
{
    static auto* classes = new std::unordered_map<std::string, std::shared_ptr<WindowClass>>;
    return *classes;
}
std::unordered_map<std::string, UINT>& RegisteredMessages()
{
    static auto* messages = new std::unordered_map<std::string, UINT>;
    return *messages;
}
UINT g_nextAtom = 0xC000;
// Handles only count up, so the handle of a destroyed window is not given to a new one and Lookup
// keeps failing for it.
uintptr_t g_nextHandle = 0x20000;
std::atomic<KobuWindowCreatedHook> g_createdHook{nullptr};
std::atomic<KobuTranslateMessageHook> g_translateHook{nullptr};
std::atomic<KobuInputRetrievedHook> g_inputRetrievedHook{nullptr};

thread_local std::vector<SentMessage*> t_inSend;
thread_local int t_sendDepth = 0; // SendMessage calls of this thread waiting for their answer
thread_local DWORD t_messageTime = 0;
thread_local bool t_polling = false; // the poll hook runs on this thread

// Folds ASCII letters only and turns null into an empty string. Classes and registered messages
// are stored under this key, which makes their lookup ignore case.
std::string Lower(const char* s)
{
    std::string out = s ? s : "";
    for (char& c : out)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return out;
}

// A number below 0x10000 in place of a string pointer is an atom. Null counts as one too, but no
// class has atom 0.
bool IsAtom(LPCTSTR name) { return reinterpret_cast<uintptr_t>(name) < 0x10000; }

// ---- queue signalling (callers hold the queue's lock)

void SetSignal(int fd, bool* signalled, bool want)
{
    // An eventfd is readable while its counter is not zero: the write adds 1, the read sets it
    // back to 0. A call interrupted by a signal is repeated, otherwise the flag and the fd would
    // disagree.
    if (want == *signalled)
        return;
    uint64_t v = 1;
    if (want) {
        while (::write(fd, &v, sizeof v) < 0 && errno == EINTR) {
        }
    } else {
        while (::read(fd, &v, sizeof v) < 0 && errno == EINTR) {
        }
    }
    *signalled = want;
}

// Call it after a change to posted, sent, quit or replyArrived, under the same lock; otherwise a
// wait could sleep with a message queued or return at once with none.
void Update(ThreadQueue& q)
{
    SetSignal(q.postFd, &q.postSignalled, !q.posted.empty() || q.quit);
    SetSignal(q.sendFd, &q.sendSignalled, !q.sent.empty() || q.replyArrived);
}

// Sets the one timerfd to the earliest due time, as absolute monotonic time: 1.5 s becomes tv_sec
// 1 and tv_nsec 500000000. Setting it also clears an expiry already showing, so the fd is not
// read. Call it after a change to the timers.
void ArmTimers(ThreadQueue& q)
{
    itimerspec setting{};
    if (!q.timers.empty()) {
        auto earliest = std::min_element(q.timers.begin(), q.timers.end(),
                                         [](const Timer& a, const Timer& b) { return a.due < b.due; });
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(earliest->due.time_since_epoch()).count();
        setting.it_value.tv_sec = ns / 1000000000;
        setting.it_value.tv_nsec = ns % 1000000000;
        // All zeroes would disarm the timer, as the untouched setting does for an empty list, so a
        // due time of zero becomes 1 ns.
        if (setting.it_value.tv_sec == 0 && setting.it_value.tv_nsec == 0)
            setting.it_value.tv_nsec = 1;
    }
    ::timerfd_settime(q.timerFd, TFD_TIMER_ABSTIME, &setting, nullptr);
}

std::shared_ptr<ThreadQueue> MakeQueue()
{
    auto q = std::make_shared<ThreadQueue>();
    q->threadId = GetCurrentThreadId();
    q->postFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    q->sendFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    q->timerFd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    // An epoll fd is itself readable while one of the fds in it is, so a caller can wait for
    // posts, sends and timers through this single fd.
    q->wakeFd = ::epoll_create1(EPOLL_CLOEXEC);
    for (int fd : {q->postFd, q->sendFd, q->timerFd}) {
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = fd;
        ::epoll_ctl(q->wakeFd, EPOLL_CTL_ADD, fd, &ev);
    }
    return q;
}

void Complete(SentMessage& sm, LRESULT result);
void ForgetThreadWindows(DWORD threadId);

// Runs down the queue when its thread ends, in a fixed order: it leaves the table so that no
// thread finds it anew, the windows go, it is marked dead for threads that already hold it, and
// last the waiting senders are released.
struct QueueHolder {
    std::shared_ptr<ThreadQueue> queue;
    ~QueueHolder()
    {
        if (!queue)
            return;
        {
            std::lock_guard<std::mutex> g(g_lock);
            auto it = Queues().find(queue->threadId);
            if (it != Queues().end() && it->second.lock() == queue)
                Queues().erase(it);
        }
        ForgetThreadWindows(queue->threadId);
        std::deque<std::shared_ptr<SentMessage>> pending;
        {
            std::lock_guard<std::mutex> g(queue->lock);
            queue->dead = true;
            pending.swap(queue->sent);
            queue->posted.clear();
            queue->timers.clear();
        }
        // Answering 0 wakes threads still blocked in SendAcross. The messages were swapped out
        // first because Complete locks the sender's queue, and two queue locks must not be held
        // together.
        for (auto& sm : pending)
            Complete(*sm, 0);
    }
};
thread_local QueueHolder t_queue;

ThreadQueue& CurrentQueue()
{
    if (!t_queue.queue) {
        t_queue.queue = MakeQueue();
        std::lock_guard<std::mutex> g(g_lock);
        Queues()[t_queue.queue->threadId] = t_queue.queue;
    }
    return *t_queue.queue;
}

std::shared_ptr<ThreadQueue> QueueOfThread(DWORD threadId)
{
    std::lock_guard<std::mutex> g(g_lock);
    auto it = Queues().find(threadId);
    return it == Queues().end() ? nullptr : it->second.lock();
}

// The shared reference keeps the Window object valid for the caller, but the window itself may be
// destroyed right after the lookup.
std::shared_ptr<Window> Lookup(HWND hwnd)
{
    std::lock_guard<std::mutex> g(g_lock);
    auto it = Windows().find(reinterpret_cast<uintptr_t>(hwnd));
    if (it == Windows().end() || it->second->destroyed)
        return nullptr;
    return it->second;
}

std::shared_ptr<Window> LookupOrFail(HWND hwnd)
{
    auto w = Lookup(hwnd);
    if (!w)
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return w;
}

// For the windows of a thread that is ending: they get no WM_DESTROY or WM_NCDESTROY, only their
// host is told. That happens after g_lock is released, since a host may call functions that take
// it.
void ForgetThreadWindows(DWORD threadId)
{
    std::vector<std::shared_ptr<Window>> gone;
    {
        std::lock_guard<std::mutex> g(g_lock);
        for (auto it = Windows().begin(); it != Windows().end();) {
            if (it->second->threadId == threadId) {
                it->second->destroyed = true;
                gone.push_back(it->second);
                it = Windows().erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& w : gone) {
        KobuWindowHost* host;
        {
            std::lock_guard<std::mutex> g(w->lock);
            host = w->host;
            w->host = nullptr;
        }
        if (host)
            host->WindowDestroyed(w->handle);
    }
}

// Copies the procedure under the lock and calls it without, because the procedure may change or
// query its own window, which takes the same lock.
LRESULT CallProc(const std::shared_ptr<Window>& w, UINT message, WPARAM wParam, LPARAM lParam)
{
    WNDPROC proc;
    {
        std::lock_guard<std::mutex> g(w->lock);
        proc = w->proc;
    }
    return proc ? proc(w->handle, message, wParam, lParam) : DefWindowProc(w->handle, message, wParam, lParam);
}

void WakeSender(const std::shared_ptr<ThreadQueue>& q)
{
    std::lock_guard<std::mutex> g(q->lock);
    q->replyArrived = true;
    Update(*q);
}

// The first caller wins: after ReplyMessage, the call at the end of DispatchSent finds claimed set
// and its result is dropped. result is written before done, so a sender that sees done can read
// it.
void Complete(SentMessage& sm, LRESULT result)
{
    bool expected = false;
    if (!sm.claimed.compare_exchange_strong(expected, true))
        return;
    sm.result = result;
    sm.done.store(true);
    if (auto sender = sm.sender.lock())
        WakeSender(sender);
}

// Processes the messages other threads sent to this one.
void DispatchSent(ThreadQueue& q)
{
    for (;;) {
        std::shared_ptr<SentMessage> sm;
        {
            std::lock_guard<std::mutex> g(q.lock);
            if (q.sent.empty()) {
                // An answer may come after the sender gave up on a timeout. Left set, replyArrived
                // would keep the wake fd readable and end later waits at once. While a send is
                // still waiting, SendAcross clears the flag itself.
                if (t_sendDepth == 0 && q.replyArrived) {
                    q.replyArrived = false; // a late answer nobody waits for
                    Update(q);
                }
                return;
            }
            // Taken out before the call, because the procedure may pump messages and enter this
            // loop again; the inner loop then goes on with the next message.
            sm = q.sent.front();
            q.sent.pop_front();
            Update(q);
        }
        LRESULT result = 0;
        // The window may have been destroyed since the message was sent; the sender is then
        // answered with 0.
        auto w = Lookup(sm->hwnd);
        if (w && w->threadId == q.threadId) {
            t_inSend.push_back(sm.get());
            result = CallProc(w, sm->message, sm->wParam, sm->lParam);
            t_inSend.pop_back();
        }
        Complete(*sm, result);
    }
}

// A filter of -1 takes only messages without a window, null takes all, and another handle takes
// just that window's, not its children's. The range includes both ends; 0 and 0 means no range.
bool Matches(const MSG& m, HWND filter, UINT min, UINT max)
{
    if (filter == reinterpret_cast<HWND>(static_cast<intptr_t>(-1))) {
        if (m.hwnd)
            return false;
    } else if (filter && m.hwnd != filter) {
        return false;
    }
    if (min == 0 && max == 0)
        return true;
    return m.message >= min && m.message <= max;
}

// The QS_ kind of a posted message.
UINT KindOf(UINT message)
{
    if (message >= WM_KEYFIRST && message <= WM_KEYLAST)
        return QS_KEY;
    if (message == WM_MOUSEMOVE || message == WM_NCMOUSEMOVE)
        return QS_MOUSEMOVE;
    if ((message > WM_MOUSEMOVE && message <= WM_MOUSELAST) || (message > WM_NCMOUSEMOVE && message <= 0x00AD))
        return QS_MOUSEBUTTON;
    return QS_POSTMESSAGE;
}

// kinds: the QS_ flags of PeekMessage's PM_QS_ values; 0 takes every kind.
bool Fetch(ThreadQueue& q, MSG* msg, HWND filter, UINT min, UINT max, bool remove, UINT kinds = 0)
{
    // Sources are tried in the order sent messages, posted messages, WM_QUIT, due timers. Sent
    // messages are processed here and not returned to the caller.
    if (!kinds || (kinds & QS_SENDMESSAGE))
        DispatchSent(q);
    std::unique_lock<std::mutex> g(q.lock);
    for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
        if (!Matches(it->msg, filter, min, max) || (kinds && !(kinds & KindOf(it->msg.message))))
            continue;
        *msg = it->msg;
        // Read before the erase, which invalidates the iterator. A mere peek does not count as
        // retrieving input, so it does not trigger the hook.
        const bool input = it->input && remove;
        const LPARAM extraInfo = it->extraInfo;
        if (remove) {
            q.posted.erase(it);
            Update(q);
        }
        t_messageTime = msg->time;
        // Unlocked first, so that the hook can call functions that lock this queue.
        g.unlock();
        if (KobuInputRetrievedHook hook = g_inputRetrievedHook.load(); hook && input)
            hook(msg, extraInfo);
        return true;
    }
    // Reached only when no posted message matched, so matching messages come before WM_QUIT, even
    // those posted after PostQuitMessage. The caller's filters do not hold WM_QUIT back.
    if (q.quit) {
        *msg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q.quitCode), 0, GetTickCount(), {0, 0}};
        if (remove) {
            q.quit = false;
            Update(q);
        }
        return true;
    }
    if (kinds && !(kinds & QS_TIMER))
        return false;
    const auto now = Clock::now();
    Timer* best = nullptr;
    // Of the matching timers that are due, the one overdue longest wins, so a fast timer cannot
    // starve a slow one.
    for (Timer& t : q.timers) {
        if (t.due > now)
            continue;
        const MSG probe{t.hwnd, WM_TIMER, t.id, 0, 0, {0, 0}};
        if (!Matches(probe, filter, min, max))
            continue;
        if (!best || t.due < best->due)
            best = &t;
    }
    if (!best)
        return false;
    *msg = MSG{best->hwnd, WM_TIMER, best->id, reinterpret_cast<LPARAM>(best->proc), GetTickCount(), {0, 0}};
    t_messageTime = msg->time;
    if (remove) {
        // Counted from now, not from the missed time: a 100 ms timer fetched 250 ms late is next
        // due after another 100 ms, and the lost ticks are not made up.
        best->due = now + std::chrono::milliseconds(best->elapse);
        ArmTimers(q);
    }
    return true;
}

bool Readable(int fd, int timeout)
{
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, timeout) > 0 && (p.revents & POLLIN);
}

// Blocks until new input may be there. Input that the caller's filter left in the queue keeps the
// wake fd readable; then only sent messages and the passing of time are waited for.
void WaitInput(ThreadQueue& q)
{
    // GetMessage for one window may leave another window's message queued. A wait on the wake fd
    // would then return at once and the loop in GetMessage would spin; up to 5 ms on sendFd slows
    // it down while sent messages still get through.
    if (Readable(q.wakeFd, 0)) {
        Readable(q.sendFd, 5);
        return;
    }
    if (q.waitHook)
        q.waitHook(q.waitContext, q.wakeFd);
    else
        Readable(q.wakeFd, -1);
}

enum class Place { Last, BeforeInput };

bool Post(const std::shared_ptr<ThreadQueue>& q, const Posted& m, Place place = Place::Last)
{
    std::lock_guard<std::mutex> g(q->lock);
    if (q->dead)
        return kobu::kernel::Fail(ERROR_INVALID_THREAD_ID);
    if (q->posted.size() >= kPostLimit)
        return kobu::kernel::Fail(ERROR_NOT_ENOUGH_QUOTA);
    auto at = q->posted.end();
    // With a plain message and then key B waiting, key B being input, a character made from key A
    // goes between the two and arrives before key B is handled. With no input waiting, find_if
    // gives the end.
    if (place == Place::BeforeInput)
        at = std::find_if(q->posted.begin(), q->posted.end(), [](const Posted& p) { return p.input; });
    q->posted.insert(at, m);
    Update(*q);
    return true;
}

bool Post(const std::shared_ptr<ThreadQueue>& q, const MSG& m) { return Post(q, Posted{m}); }

// A message to a window of the calling thread's queue or another's.
bool PostToWindow(HWND hwnd, const Posted& m, Place place)
{
    auto w = LookupOrFail(hwnd);
    if (!w)
        return false;
    auto q = w->queue.lock();
    if (!q)
        return kobu::kernel::Fail(ERROR_INVALID_WINDOW_HANDLE);
    return Post(q, m, place);
}

// Class atoms and registered messages share these numbers, 0xC000 to 0xFFFF, 16384 in all. 0 means
// they are used up; none is given back. g_lock must be held.
UINT NextAtomLocked()
{
    if (g_nextAtom > 0xFFFF)
        return 0;
    return g_nextAtom++;
}

std::shared_ptr<WindowClass> FindClassLocked(LPCTSTR name)
{
    if (IsAtom(name)) {
        const auto atom = static_cast<ATOM>(reinterpret_cast<uintptr_t>(name));
        for (auto& [key, c] : Classes())
            if (c->atom == atom)
                return c;
        return nullptr;
    }
    auto it = Classes().find(Lower(name));
    return it == Classes().end() ? nullptr : it->second;
}

// The order is WM_DESTROY, the children, the timers, WM_NCDESTROY, removal from the table, notice
// to the host, so the handle still works during both messages. Must run on the window's thread
// with no lock held.
void DestroyTree(const std::shared_ptr<Window>& w)
{
    {
        // Set before the first message, so that DestroyWindow called from the WM_DESTROY handler
        // returns instead of starting over.
        std::lock_guard<std::mutex> g(w->lock);
        w->destroying = true;
    }
    CallProc(w, WM_DESTROY, 0, 0);
    // Collected first and destroyed after g_lock is released, as destroying runs window
    // procedures. Children that the WM_DESTROY handler destroyed itself are already out of the
    // table; those of other threads are left alone.
    std::vector<std::shared_ptr<Window>> children;
    {
        std::lock_guard<std::mutex> g(g_lock);
        for (auto& [key, c] : Windows()) {
            if (c == w || c->threadId != w->threadId)
                continue;
            std::lock_guard<std::mutex> cg(c->lock);
            if (c->parent == w->handle && !c->destroying)
                children.push_back(c);
        }
    }
    for (auto& c : children)
        DestroyTree(c);
    if (auto q = w->queue.lock()) {
        std::lock_guard<std::mutex> g(q->lock);
        auto& t = q->timers;
        // Otherwise Fetch could still make a WM_TIMER for a handle that no longer exists.
        t.erase(std::remove_if(t.begin(), t.end(), [&](const Timer& x) { return x.hwnd == w->handle; }), t.end());
        ArmTimers(*q);
    }
    CallProc(w, WM_NCDESTROY, 0, 0);
    {
        std::lock_guard<std::mutex> g(g_lock);
        w->destroyed = true;
        Windows().erase(reinterpret_cast<uintptr_t>(w->handle));
    }
    KobuWindowHost* host;
    {
        std::lock_guard<std::mutex> g(w->lock);
        host = w->host;
        w->host = nullptr;
    }
    if (host)
        host->WindowDestroyed(w->handle);
}

// Puts the message in the target's queue and waits on this thread's own sendFd until Complete
// marks it done. On a timeout the message is not withdrawn: the target may still process it, and
// the result is dropped.
LRESULT SendAcross(const std::shared_ptr<Window>& w, UINT message, WPARAM wParam, LPARAM lParam, UINT flags,
                   DWORD timeout, bool* timedOut)
{
    *timedOut = false;
    auto target = w->queue.lock();
    if (!target)
        return 0;
    ThreadQueue& me = CurrentQueue();
    auto sm = std::make_shared<SentMessage>();
    sm->hwnd = w->handle;
    sm->message = message;
    sm->wParam = wParam;
    sm->lParam = lParam;
    sm->sender = t_queue.queue;
    {
        std::lock_guard<std::mutex> g(target->lock);
        if (target->dead)
            return 0;
        target->sent.push_back(sm);
        Update(*target);
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout);
    // The destructor of depth takes this back on each way out, the timeout included. DispatchSent
    // reads the count to know whether an answer is still awaited.
    ++t_sendDepth;
    struct Depth {
        ~Depth() { --t_sendDepth; }
    } depth;
    for (;;) {
        if (!sm->done.load()) {
            // Without this, two threads that send to each other would both wait for ever.
            // SMTO_BLOCK leaves incoming messages queued during the wait.
            if (!(flags & SMTO_BLOCK))
                DispatchSent(me);
            std::lock_guard<std::mutex> g(me.lock);
            // Cleared before done is tested again: an answer from before the clearing shows in
            // done, a later one sets the flag anew and ends the poll. With the test first, a
            // wake-up could be lost.
            me.replyArrived = false;
            Update(me);
        }
        if (sm->done.load())
            break;
        int wait = -1;
        if (timeout != INFINITE) {
            // Rounded up: with 0.3 ms left, rounding down would give 0 and report the timeout
            // early. poll takes an int, hence the cap.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) {
                *timedOut = true;
                return 0;
            }
            wait = left > INT_MAX ? INT_MAX : static_cast<int>(left);
        }
        Readable(me.sendFd, wait);
    }
    {
        // The wake-up may also have been meant for an outer send of this thread. Nothing is lost,
        // since the outer loop tests its own done before it waits again.
        std::lock_guard<std::mutex> g(me.lock);
        me.replyArrived = false;
        Update(me);
    }
    return sm->result;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Classes

ATOM RegisterClassEx(const WNDCLASSEX* wc)
{
    if (!wc || !wc->lpszClassName || IsAtom(wc->lpszClassName) || !*wc->lpszClassName || !wc->lpfnWndProc ||
        wc->cbWndExtra < 0 || wc->cbClsExtra < 0)
        return kobu::kernel::Fail(ERROR_INVALID_PARAMETER), 0;
    auto c = std::make_shared<WindowClass>();
    c->wc = *wc;
    c->name = wc->lpszClassName;
    // The stored pointers are moved to copies the class owns, so the caller's strings need not
    // outlive the call. A menu given as an atom is only a number and needs no copy.
    if (wc->lpszMenuName && !IsAtom(wc->lpszMenuName)) {
        c->menuName = wc->lpszMenuName;
        c->wc.lpszMenuName = c->menuName.c_str();
    }
    c->wc.lpszClassName = c->name.c_str();
    std::lock_guard<std::mutex> g(g_lock);
    const std::string key = Lower(wc->lpszClassName);
    if (Classes().count(key))
        return kobu::kernel::Fail(ERROR_CLASS_ALREADY_EXISTS), 0;
    c->atom = static_cast<ATOM>(NextAtomLocked());
    if (!c->atom)
        return kobu::kernel::Fail(ERROR_NOT_ENOUGH_MEMORY), 0;
    Classes().emplace(key, c);
    return c->atom;
}

ATOM RegisterClass(const WNDCLASS* wc)
{
    if (!wc)
        return kobu::kernel::Fail(ERROR_INVALID_PARAMETER), 0;
    WNDCLASSEX ex{sizeof(WNDCLASSEX), wc->style, wc->lpfnWndProc, wc->cbClsExtra, wc->cbWndExtra, wc->hInstance,
                  wc->hIcon, wc->hCursor, wc->hbrBackground, wc->lpszMenuName, wc->lpszClassName, nullptr};
    return RegisterClassEx(&ex);
}

BOOL UnregisterClass(LPCTSTR className, HINSTANCE /*instance*/)
{
    std::lock_guard<std::mutex> g(g_lock);
    auto c = FindClassLocked(className);
    if (!c)
        return kobu::kernel::Fail(ERROR_CLASS_DOES_NOT_EXIST);
    // Windows hold only the class name, so the search is by name. g_lock also keeps CreateWindowEx
    // from adding a window between this check and the erase.
    for (auto& [key, w] : Windows())
        if (Lower(w->className.c_str()) == Lower(c->name.c_str()))
            return kobu::kernel::Fail(ERROR_CLASS_HAS_WINDOWS);
    Classes().erase(Lower(c->name.c_str()));
    return TRUE;
}

BOOL GetClassInfoEx(HINSTANCE /*instance*/, LPCTSTR className, LPWNDCLASSEX wndClass)
{
    if (!wndClass)
        return kobu::kernel::Fail(ERROR_INVALID_PARAMETER);
    std::lock_guard<std::mutex> g(g_lock);
    // The strings in the struct handed out belong to the class and are valid only until it is
    // unregistered.
    auto c = FindClassLocked(className);
    if (!c)
        return kobu::kernel::Fail(ERROR_CLASS_DOES_NOT_EXIST);
    *wndClass = c->wc;
    return c->atom;
}

BOOL GetClassInfo(HINSTANCE instance, LPCTSTR className, LPWNDCLASS wndClass)
{
    WNDCLASSEX ex;
    const BOOL r = GetClassInfoEx(instance, className, &ex);
    if (r && wndClass)
        *wndClass = WNDCLASS{ex.style, ex.lpfnWndProc, ex.cbClsExtra, ex.cbWndExtra, ex.hInstance, ex.hIcon,
                             ex.hCursor, ex.hbrBackground, ex.lpszMenuName, ex.lpszClassName};
    return r;
}

int GetClassName(HWND hwnd, LPTSTR className, int maxCount)
{
    auto w = LookupOrFail(hwnd);
    if (!w || !className || maxCount <= 0)
        return 0;
    const std::string& name = w->className;
    // maxCount includes the final zero: "Button" with a maxCount of 4 gives "But" and returns 3.
    const int n = std::min(static_cast<int>(name.size()), maxCount - 1);
    std::memcpy(className, name.data(), static_cast<size_t>(n));
    className[n] = 0;
    return n;
}

// ---------------------------------------------------------------------------------------------
// Windows

HWND CreateWindowEx(DWORD exStyle, LPCTSTR className, LPCTSTR windowName, DWORD style, int x, int y, int width,
                    int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param)
{
    ThreadQueue& q = CurrentQueue();
    const bool messageOnly = parent == HWND_MESSAGE;
    if (parent && !messageOnly && !IsWindow(parent))
        return kobu::kernel::Fail(ERROR_INVALID_WINDOW_HANDLE), nullptr;
    auto w = std::make_shared<Window>();
    {
        std::lock_guard<std::mutex> g(g_lock);
        auto c = className ? FindClassLocked(className) : nullptr;
        if (!c)
            return kobu::kernel::Fail(ERROR_CANNOT_FIND_WND_CLASS), nullptr;
        w->handle = reinterpret_cast<HWND>(g_nextHandle);
        g_nextHandle += 2;
        w->threadId = q.threadId;
        w->queue = t_queue.queue;
        w->proc = c->wc.lpfnWndProc;
        w->instance = instance;
        w->style = style;
        w->exStyle = exStyle;
        // For a child window the menu argument carries its id; for others it is a menu, and the id
        // is 0.
        w->id = (style & WS_CHILD) ? reinterpret_cast<UINT_PTR>(menu) : 0;
        w->parent = messageOnly ? nullptr : parent;
        w->messageOnly = messageOnly;
        w->className = c->name;
        w->extra.assign(static_cast<size_t>(c->wc.cbWndExtra), 0);
        // The window is in the table before its first message, so the created hook and the
        // procedure can already use the handle.
        Windows().emplace(reinterpret_cast<uintptr_t>(w->handle), w);
    }
    CREATESTRUCT cs{param, instance, menu, parent, height, width, y, x, static_cast<LONG>(style), windowName,
                    className, exStyle};
    // Runs before WM_NCCREATE, so a host attached by the hook is in place for the first message.
    if (!messageOnly)
        if (KobuWindowCreatedHook hook = g_createdHook.load())
            hook(w->handle, &cs);
    // A refused WM_NCCREATE is undone here with WM_NCDESTROY but no WM_DESTROY; a -1 from
    // WM_CREATE goes through DestroyWindow, which sends both.
    if (!CallProc(w, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
        {
            std::lock_guard<std::mutex> g(w->lock);
            w->destroying = true;
        }
        CallProc(w, WM_NCDESTROY, 0, 0);
        {
            std::lock_guard<std::mutex> g(g_lock);
            w->destroyed = true;
            Windows().erase(reinterpret_cast<uintptr_t>(w->handle));
        }
        KobuWindowHost* host;
        {
            std::lock_guard<std::mutex> g(w->lock);
            host = w->host;
            w->host = nullptr;
        }
        if (host)
            host->WindowDestroyed(w->handle);
        return nullptr;
    }
    if (CallProc(w, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        DestroyWindow(w->handle);
        return nullptr;
    }
    return w->handle;
}

HWND CreateWindow(LPCTSTR className, LPCTSTR windowName, DWORD style, int x, int y, int width, int height, HWND parent,
                  HMENU menu, HINSTANCE instance, LPVOID param)
{
    return CreateWindowEx(0, className, windowName, style, x, y, width, height, parent, menu, instance, param);
}

BOOL DestroyWindow(HWND hwnd)
{
    auto w = LookupOrFail(hwnd);
    if (!w)
        return FALSE;
    // Destroying calls the window procedure directly, which must happen on the window's own
    // thread.
    if (w->threadId != GetCurrentThreadId())
        return kobu::kernel::Fail(ERROR_ACCESS_DENIED);
    {
        std::lock_guard<std::mutex> g(w->lock);
        if (w->destroying)
            return TRUE;
    }
    DestroyTree(w);
    return TRUE;
}

BOOL IsWindow(HWND hwnd) { return Lookup(hwnd) != nullptr; }

BOOL IsWindowUnicode(HWND hwnd)
{
    (void)hwnd;
    return FALSE;
}

DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD processId)
{
    auto w = LookupOrFail(hwnd);
    if (!w)
        return 0;
    if (processId)
        *processId = GetCurrentProcessId();
    return w->threadId;
}

HWND GetParent(HWND hwnd)
{
    auto w = LookupOrFail(hwnd);
    if (!w)
        return nullptr;
    std::lock_guard<std::mutex> g(w->lock);
    return w->parent;
}

HWND GetAncestor(HWND hwnd, UINT flags)
{
    auto w = LookupOrFail(hwnd);
    if (!w)
        return nullptr;
    if (flags == GA_PARENT)
        return GetParent(hwnd);
    HWND current = hwnd;
    // The limit ends the walk if SetWindowLongPtr has made the parents a circle.
    for (int depth = 0; depth < 1000; ++depth) {
        auto cw = Lookup(current);
        if (!cw)
            break;
        HWND parent;
        DWORD style;
        {
            std::lock_guard<std::mutex> g(cw->lock);
            parent = cw->parent;
            style = cw->style;
        }
        // For a child C in a popup P whose parent is a main window M, GA_ROOT stops at P, the
        // first window without WS_CHILD, while GA_ROOTOWNER goes on to M.
        if (!parent || (flags == GA_ROOT && !(style & WS_CHILD)))
            break;
        current = parent;
    }
    return current;
}

LONG_PTR GetWindowLongPtr(HWND hwnd, int index)
{
    auto w = LookupOrFail(hwnd);
    if (!w)
        return 0;
    std::lock_guard<std::mutex> g(w->lock);
    switch (index) {
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_HINSTANCE: return reinterpret_cast<LONG_PTR>(w->instance);
    case GWLP_HWNDPARENT: return reinterpret_cast<LONG_PTR>(w->parent);
    case GWLP_ID: return static_cast<LONG_PTR>(w->id);
    // Through LONG, so that a style with the top bit set, such as WS_POPUP, comes back
    // sign-extended, equal to the LONG from GetWindowLong.
    case GWL_STYLE: return static_cast<LONG_PTR>(static_cast<LONG>(w->style));
    case GWL_EXSTYLE: return static_cast<LONG_PTR>(static_cast<LONG>(w->exStyle));
    case GWLP_USERDATA: return w->userData;
    default:
        break;
    }
    // The index is now a byte offset and the whole value must fit: with 16 extra bytes and an
    // 8-byte LONG_PTR, 0 to 8 are valid. memcpy is used since the offset need not be aligned.
    if (index < 0 || static_cast<size_t>(index) + sizeof(LONG_PTR) > w->extra.size())
        return kobu::kernel::Fail(ERROR_INVALID_INDEX), 0;
    LONG_PTR v;
    std::memcpy(&v, w->extra.data() + index, sizeof v);
    return v;
}

LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR newLong)
{
    auto w = LookupOrFail(hwnd);
    if (!w)
        return 0;
    // Checked before w->lock is taken: IsWindow locks g_lock, and DestroyTree locks windows while
    // holding g_lock, so the opposite order here could deadlock.
    if (index == GWLP_HWNDPARENT && newLong && !IsWindow(reinterpret_cast<HWND>(newLong)))
        return kobu::kernel::Fail(ERROR_INVALID_WINDOW_HANDLE), 0;
    // The old value may itself be 0, so a caller can tell success from failure only by the last
    // error, which must not be left over from before.
    SetLastError(ERROR_SUCCESS);
    std::lock_guard<std::mutex> g(w->lock);
    LONG_PTR old;
    switch (index) {
    case GWLP_WNDPROC:
        old = reinterpret_cast<LONG_PTR>(w->proc);
        // The next CallProc uses the new procedure. The old one is returned so that the new one
        // can pass messages on to it through CallWindowProc.
        w->proc = reinterpret_cast<WNDPROC>(newLong);
        return old;
    case GWLP_HINSTANCE:
        old = reinterpret_cast<LONG_PTR>(w->instance);
        w->instance = reinterpret_cast<HINSTANCE>(newLong);
        return old;
    case GWLP_HWNDPARENT:
        old = reinterpret_cast<LONG_PTR>(w->parent);
        w->parent = reinterpret_cast<HWND>(newLong);
        return old;
    case GWLP_ID:
        old = static_cast<LONG_PTR>(w->id);
        w->id = static_cast<UINT_PTR>(newLong);
        return old;
    case GWL_STYLE:
        old = static_cast<LONG>(w->style);
        w->style = static_cast<DWORD>(newLong);
        return old;
    case GWL_EXSTYLE:
        old = static_cast<LONG>(w->exStyle);
        w->exStyle = static_cast<DWORD>(newLong);
        return old;
    case GWLP_USERDATA:
        old = w->userData;
        w->userData = newLong;
        return old;
    default:
        break;
    }
    if (index < 0 || static_cast<size_t>(index) + sizeof(LONG_PTR) > w->extra.size())
        return kobu::kernel::Fail(ERROR_INVALID_INDEX), 0;
    std::memcpy(&old, w->extra.data() + index, sizeof old);
    std::memcpy(w->extra.data() + index, &newLong, sizeof newLong);
    return old;
}

LONG GetWindowLong(HWND hwnd, int index)
{
    // Extra bytes are read here as a 4-byte value, so a class with only 4 extra bytes can use
    // offset 0, which GetWindowLongPtr would refuse with an 8-byte LONG_PTR.
    if (index >= 0) {
        auto w = LookupOrFail(hwnd);
        if (!w)
            return 0;
        std::lock_guard<std::mutex> g(w->lock);
        if (static_cast<size_t>(index) + sizeof(LONG) > w->extra.size())
            return kobu::kernel::Fail(ERROR_INVALID_INDEX), 0;
        LONG v;
        std::memcpy(&v, w->extra.data() + index, sizeof v);
        return v;
    }
    return static_cast<LONG>(GetWindowLongPtr(hwnd, index));
}

LONG SetWindowLong(HWND hwnd, int index, LONG newLong)
{
    if (index >= 0) {
        auto w = LookupOrFail(hwnd);
        if (!w)
            return 0;
        SetLastError(ERROR_SUCCESS);
        std::lock_guard<std::mutex> g(w->lock);
        if (static_cast<size_t>(index) + sizeof(LONG) > w->extra.size())
            return kobu::kernel::Fail(ERROR_INVALID_INDEX), 0;
        LONG old;
        std::memcpy(&old, w->extra.data() + index, sizeof old);
        std::memcpy(w->extra.data() + index, &newLong, sizeof newLong);
        return old;
    }
    return static_cast<LONG>(SetWindowLongPtr(hwnd, index, newLong));
}

LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return proc ? proc(hwnd, message, wParam, lParam) : 0;
}

LRESULT DefWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto w = Lookup(hwnd);
    if (w) {
        KobuWindowHost* host;
        {
            std::lock_guard<std::mutex> g(w->lock);
            host = w->host;
        }
        // The host is called without the window's lock. For the core behaviour its DefaultProc
        // must call KobuCoreDefWindowProc; DefWindowProc would lead straight back to the host.
        if (host)
            return host->DefaultProc(hwnd, message, wParam, lParam);
    }
    return KobuCoreDefWindowProc(hwnd, message, wParam, lParam);
}

LRESULT KobuCoreDefWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto w = Lookup(hwnd);
    if (!w)
        return 0;
    switch (message) {
    case WM_NCCREATE: {
        const auto* cs = reinterpret_cast<const CREATESTRUCT*>(lParam);
        // If a window procedure does not pass WM_NCCREATE on to here, the window starts without
        // its text.
        if (cs && cs->lpszName && !IsAtom(cs->lpszName)) {
            std::lock_guard<std::mutex> g(w->lock);
            w->text = cs->lpszName;
        }
        return TRUE;
    }
    case WM_SETTEXT: {
        std::lock_guard<std::mutex> g(w->lock);
        w->text = lParam ? reinterpret_cast<const char*>(lParam) : "";
        return TRUE;
    }
    case WM_GETTEXT: {
        auto* buffer = reinterpret_cast<char*>(lParam);
        if (!buffer || wParam == 0)
            return 0;
        std::lock_guard<std::mutex> g(w->lock);
        // wParam counts the final zero: the text "Hello" with a wParam of 4 copies "Hel" and
        // returns 3.
        const size_t n = std::min(w->text.size(), static_cast<size_t>(wParam) - 1);
        std::memcpy(buffer, w->text.data(), n);
        buffer[n] = 0;
        return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: {
        std::lock_guard<std::mutex> g(w->lock);
        return static_cast<LRESULT>(w->text.size());
    }
    case WM_CLOSE:
        DestroyWindow(hwnd);
        return 0;
    case WM_QUERYENDSESSION:
        return TRUE;
    default:
        return 0;
    }
}

BOOL SetWindowText(HWND hwnd, LPCTSTR text)
{
    if (!IsWindow(hwnd))
        return kobu::kernel::Fail(ERROR_INVALID_WINDOW_HANDLE);
    return SendMessage(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
}

int GetWindowText(HWND hwnd, LPTSTR text, int maxCount)
{
    auto w = LookupOrFail(hwnd);
    if (!w || !text || maxCount <= 0)
        return 0;
    if (w->threadId == GetCurrentThreadId())
        return static_cast<int>(SendMessage(hwnd, WM_GETTEXT, static_cast<WPARAM>(maxCount), reinterpret_cast<LPARAM>(text)));
    // Another thread's window: its text is read without a message, as on the platform.
    std::lock_guard<std::mutex> g(w->lock);
    const int n = std::min(static_cast<int>(w->text.size()), maxCount - 1);
    std::memcpy(text, w->text.data(), static_cast<size_t>(n));
    text[n] = 0;
    return n;
}

int GetWindowTextLength(HWND hwnd)
{
    auto w = LookupOrFail(hwnd);
    if (!w)
        return 0;
    if (w->threadId == GetCurrentThreadId())
        return static_cast<int>(SendMessage(hwnd, WM_GETTEXTLENGTH, 0, 0));
    std::lock_guard<std::mutex> g(w->lock);
    return static_cast<int>(w->text.size());
}

// ---------------------------------------------------------------------------------------------
// Sending and posting

LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto w = LookupOrFail(hwnd);
    if (!w)
        return 0;
    if (w->threadId == GetCurrentThreadId())
        return CallProc(w, message, wParam, lParam);
    bool timedOut;
    return SendAcross(w, message, wParam, lParam, SMTO_NORMAL, INFINITE, &timedOut);
}

LRESULT SendMessageTimeout(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeout,
                           PDWORD_PTR result)
{
    auto w = LookupOrFail(hwnd);
    if (!w)
        return 0;
    LRESULT r;
    if (w->threadId == GetCurrentThreadId()) {
        r = CallProc(w, message, wParam, lParam);
    } else {
        bool timedOut;
        r = SendAcross(w, message, wParam, lParam, flags, timeout, &timedOut);
        if (timedOut)
            return kobu::kernel::Fail(ERROR_TIMEOUT), 0;
    }
    // The answer goes out through result because the return value tells only whether the call
    // succeeded: an answer of 0 still returns TRUE.
    if (result)
        *result = static_cast<DWORD_PTR>(r);
    return TRUE;
}

BOOL SendNotifyMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto w = LookupOrFail(hwnd);
    if (!w)
        return FALSE;
    if (w->threadId == GetCurrentThreadId()) {
        CallProc(w, message, wParam, lParam);
        return TRUE;
    }
    auto target = w->queue.lock();
    if (!target)
        return kobu::kernel::Fail(ERROR_INVALID_WINDOW_HANDLE);
    // No sender is set, so Complete wakes nobody, InSendMessage does not count the message and
    // ReplyMessage refuses it. The call returns without waiting for the target.
    auto sm = std::make_shared<SentMessage>();
    sm->hwnd = hwnd;
    sm->message = message;
    sm->wParam = wParam;
    sm->lParam = lParam;
    std::lock_guard<std::mutex> g(target->lock);
    if (target->dead)
        return kobu::kernel::Fail(ERROR_INVALID_WINDOW_HANDLE);
    target->sent.push_back(sm);
    Update(*target);
    return TRUE;
}

BOOL InSendMessage()
{
    for (const SentMessage* sm : t_inSend)
        if (!sm->sender.expired())
            return TRUE;
    return FALSE;
}

BOOL ReplyMessage(LRESULT result)
{
    if (t_inSend.empty())
        return FALSE;
    // Lets the sender go on while the procedure is still running. Only the innermost message can
    // be answered; a second reply, or one to a notification, returns FALSE.
    SentMessage* sm = t_inSend.back();
    if (sm->sender.expired() || sm->claimed.load())
        return FALSE;
    Complete(*sm, result);
    return TRUE;
}

BOOL PostThreadMessage(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The comma makes the calling thread's queue if it has none yet, so a thread can post to
    // itself at once. Another thread must already have made its own queue, or the post fails.
    auto q = threadId == GetCurrentThreadId() ? (CurrentQueue(), t_queue.queue) : QueueOfThread(threadId);
    if (!q)
        return kobu::kernel::Fail(ERROR_INVALID_THREAD_ID);
    return Post(q, MSG{nullptr, message, wParam, lParam, GetTickCount(), {0, 0}}) ? TRUE : FALSE;
}

BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!hwnd)
        return PostThreadMessage(GetCurrentThreadId(), message, wParam, lParam);
    if (hwnd == HWND_BROADCAST) {
        // The targets are the windows without a parent, message-only ones excluded. They are
        // collected first so that g_lock is not held while posting; a queue that refuses the
        // message does not change the result.
        std::vector<std::shared_ptr<Window>> all;
        {
            std::lock_guard<std::mutex> g(g_lock);
            for (auto& [key, w] : Windows())
                if (!w->parent && !w->messageOnly)
                    all.push_back(w);
        }
        for (auto& w : all)
            if (auto q = w->queue.lock())
                Post(q, MSG{w->handle, message, wParam, lParam, GetTickCount(), {0, 0}});
        return TRUE;
    }
    return PostToWindow(hwnd, Posted{MSG{hwnd, message, wParam, lParam, GetTickCount(), {0, 0}}}, Place::Last) ? TRUE : FALSE;
}

void PostQuitMessage(int exitCode)
{
    ThreadQueue& q = CurrentQueue();
    std::lock_guard<std::mutex> g(q.lock);
    // Only a flag, from which Fetch builds WM_QUIT. A second call before that replaces the exit
    // code.
    q.quit = true;
    q.quitCode = exitCode;
    Update(q);
}

// ---------------------------------------------------------------------------------------------
// Retrieving and dispatching

BOOL GetMessage(LPMSG msg, HWND hwnd, UINT msgFilterMin, UINT msgFilterMax)
{
    if (!msg)
        return kobu::kernel::Fail(ERROR_INVALID_PARAMETER), -1;
    if (hwnd && hwnd != reinterpret_cast<HWND>(static_cast<intptr_t>(-1)) && !IsWindow(hwnd))
        return SetLastError(ERROR_INVALID_WINDOW_HANDLE), -1;
    ThreadQueue& q = CurrentQueue();
    for (;;) {
        if (Fetch(q, msg, hwnd, msgFilterMin, msgFilterMax, true))
            return msg->message == WM_QUIT ? FALSE : TRUE;
        WaitInput(q);
    }
}

BOOL PeekMessage(LPMSG msg, HWND hwnd, UINT msgFilterMin, UINT msgFilterMax, UINT removeMsg)
{
    if (!msg)
        return kobu::kernel::Fail(ERROR_INVALID_PARAMETER);
    ThreadQueue& q = CurrentQueue();
    // A hook that pumps messages would come back here; t_polling keeps it from being called again
    // inside itself.
    if (q.pollHook && !t_polling) {
        t_polling = true;
        q.pollHook(q.pollContext, removeMsg);
        t_polling = false;
    }
    // The upper word holds QS_ flags: PM_REMOVE | (QS_KEY << 16) limits posted messages to keys
    // and leaves sent messages and timers waiting. An upper word of 0 sets no limit.
    const UINT kinds = (removeMsg >> 16) & 0xFFFFu;
    return Fetch(q, msg, hwnd, msgFilterMin, msgFilterMax, (removeMsg & PM_REMOVE) != 0, kinds) ? TRUE : FALSE;
}

BOOL WaitMessage()
{
    ThreadQueue& q = CurrentQueue();
    // Sent messages are processed first, since they would otherwise keep the wake fd readable and
    // end the wait with nothing to fetch.
    DispatchSent(q);
    if (q.waitHook)
        q.waitHook(q.waitContext, q.wakeFd);
    else
        Readable(q.wakeFd, -1);
    return TRUE;
}

DWORD GetQueueStatus(UINT flags)
{
    ThreadQueue& q = CurrentQueue();
    std::lock_guard<std::mutex> g(q.lock);
    UINT status = 0;
    if (!q.posted.empty() || q.quit)
        status |= QS_POSTMESSAGE | QS_ALLPOSTMESSAGE;
    if (!q.sent.empty())
        status |= QS_SENDMESSAGE;
    const auto now = Clock::now();
    for (const Timer& t : q.timers)
        if (t.due <= now)
            status |= QS_TIMER;
    status &= flags;
    // Both words carry the same flags, as the queue keeps no record of what is new since the last
    // call.
    return static_cast<DWORD>(MAKELONG(status, status));
}

BOOL TranslateMessage(const MSG* msg)
{
    if (!msg)
        return FALSE;
    if (KobuTranslateMessageHook hook = g_translateHook.load())
        return hook(msg);
    return FALSE;
}

LRESULT DispatchMessage(const MSG* msg)
{
    if (!msg)
        return 0;
    if (msg->message == WM_TIMER && msg->lParam) {
        // Only a timer that still exists calls its procedure.
        auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
        ThreadQueue& q = CurrentQueue();
        bool live = false;
        {
            // The lock covers only the search, so the timer procedure can set or kill timers
            // itself.
            std::lock_guard<std::mutex> g(q.lock);
            for (const Timer& t : q.timers)
                if (t.hwnd == msg->hwnd && t.id == msg->wParam && t.proc == proc)
                    live = true;
        }
        if (live)
            proc(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
        return 0;
    }
    if (!msg->hwnd)
        return 0;
    auto w = LookupOrFail(msg->hwnd);
    if (!w)
        return 0;
    if (w->threadId != GetCurrentThreadId())
        return kobu::kernel::Fail(ERROR_WINDOW_OF_OTHER_THREAD), 0;
    return CallProc(w, msg->message, msg->wParam, msg->lParam);
}

DWORD GetMessageTime() { return t_messageTime; }

DWORD MsgWaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, DWORD milliseconds, DWORD /*wakeMask*/, DWORD flags)
{
    ThreadQueue& q = CurrentQueue();
    return kobu::kernel::WaitHandles(count, handles, (flags & MWMO_WAITALL) != 0, milliseconds, q.wakeFd);
}

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds, DWORD wakeMask)
{
    return MsgWaitForMultipleObjectsEx(count, handles, milliseconds, wakeMask, waitAll ? MWMO_WAITALL : 0);
}

// ---------------------------------------------------------------------------------------------
// Timers

UINT_PTR SetTimer(HWND hwnd, UINT_PTR idEvent, UINT elapse, TIMERPROC timerFunc)
{
    std::shared_ptr<ThreadQueue> q;
    if (hwnd) {
        auto w = LookupOrFail(hwnd);
        if (!w)
            return 0;
        q = w->queue.lock();
        if (!q)
            return kobu::kernel::Fail(ERROR_INVALID_WINDOW_HANDLE), 0;
    } else {
        CurrentQueue();
        q = t_queue.queue;
    }
    elapse = std::clamp(elapse, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
    const auto due = Clock::now() + std::chrono::milliseconds(elapse);
    std::lock_guard<std::mutex> g(q->lock);
    auto& timers = q->timers;
    UINT_PTR id = idEvent;
    // The same window and id restart the existing timer. Without a window, an id that is not in
    // use is ignored: SetTimer(nullptr, 5, ...) as the thread's first such timer returns 0x7000,
    // not 5. Id 0 without a window asks for a new timer.
    auto existing = std::find_if(timers.begin(), timers.end(),
                                 [&](const Timer& t) { return t.hwnd == hwnd && t.id == idEvent && (hwnd || idEvent); });
    if (existing != timers.end()) {
        existing->elapse = elapse;
        existing->proc = timerFunc;
        existing->due = due;
    } else {
        if (!hwnd) {
            do {
                // Ids still used by this thread's windowless timers are passed over, and the
                // counter skips 0, which would mean failure.
                id = q->nextTimerId++;
                if (q->nextTimerId == 0)
                    q->nextTimerId = 0x7000;
            } while (std::any_of(timers.begin(), timers.end(), [&](const Timer& t) { return !t.hwnd && t.id == id; }));
        }
        timers.push_back(Timer{hwnd, id, elapse, timerFunc, due});
    }
    ArmTimers(*q);
    // A window timer with id 0 returns 1, since 0 means failure, but it is stored under 0 and is
    // killed with 0.
    return hwnd ? (id ? id : 1) : id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR idEvent)
{
    std::shared_ptr<ThreadQueue> q;
    if (hwnd) {
        auto w = LookupOrFail(hwnd);
        if (!w)
            return FALSE;
        q = w->queue.lock();
    } else {
        CurrentQueue();
        q = t_queue.queue;
    }
    if (!q)
        return kobu::kernel::Fail(ERROR_INVALID_WINDOW_HANDLE);
    std::lock_guard<std::mutex> g(q->lock);
    auto& timers = q->timers;
    auto it = std::find_if(timers.begin(), timers.end(), [&](const Timer& t) { return t.hwnd == hwnd && t.id == idEvent; });
    if (it == timers.end())
        return kobu::kernel::Fail(ERROR_INVALID_PARAMETER);
    // A WM_TIMER fetched earlier may still be in the caller's hands; DispatchMessage drops it if
    // it carries a timer procedure.
    timers.erase(it);
    ArmTimers(*q);
    return TRUE;
}

UINT RegisterWindowMessage(LPCTSTR name)
{
    if (!name || !*name)
        return kobu::kernel::Fail(ERROR_INVALID_PARAMETER), 0;
    std::lock_guard<std::mutex> g(g_lock);
    // Names that differ only in case give the same number, so separate callers that register one
    // name meet on one message.
    const std::string key = Lower(name);
    auto it = RegisteredMessages().find(key);
    if (it != RegisteredMessages().end())
        return it->second;
    const UINT id = NextAtomLocked();
    if (!id)
        return kobu::kernel::Fail(ERROR_NOT_ENOUGH_MEMORY), 0;
    RegisteredMessages().emplace(key, id);
    return id;
}

// ---------------------------------------------------------------------------------------------
// The seam for the windows layer

void KobuSetWindowHost(HWND hwnd, KobuWindowHost* host)
{
    if (auto w = Lookup(hwnd)) {
        std::lock_guard<std::mutex> g(w->lock);
        // The pointer is not owned. The host must stay alive until WindowDestroyed is called or
        // another host, or null, is set here.
        w->host = host;
    }
}

KobuWindowHost* KobuGetWindowHost(HWND hwnd)
{
    auto w = Lookup(hwnd);
    if (!w)
        return nullptr;
    std::lock_guard<std::mutex> g(w->lock);
    return w->host;
}

void KobuSetWindowCreatedHook(KobuWindowCreatedHook hook) { g_createdHook.store(hook); }

// The fd belongs to the calling thread's queue, which closes it; callers must only wait on it.
int KobuGetQueueWakeFd() { return CurrentQueue().wakeFd; }

void KobuSetQueueWaitHook(KobuQueueWaitHook hook, void* context)
{
    // The hook applies to the calling thread's queue alone, so each thread with its own event loop
    // must set one.
    ThreadQueue& q = CurrentQueue();
    std::lock_guard<std::mutex> g(q.lock);
    q.waitHook = hook;
    q.waitContext = context;
}

void KobuSetQueuePollHook(KobuQueuePollHook hook, void* context)
{
    ThreadQueue& q = CurrentQueue();
    std::lock_guard<std::mutex> g(q.lock);
    q.pollHook = hook;
    q.pollContext = context;
}

void KobuSetTranslateMessageHook(KobuTranslateMessageHook hook) { g_translateHook.store(hook); }

BOOL KobuPostInputMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LPARAM extraInfo)
{
    // The input mark makes Fetch pass extraInfo to the retrieved hook, and it shows BeforeInput
    // where the waiting input begins.
    return PostToWindow(hwnd, Posted{MSG{hwnd, message, wParam, lParam, GetTickCount(), {0, 0}}, true, extraInfo}, Place::Last)
               ? TRUE
               : FALSE;
}

BOOL KobuPostCharMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Not marked as input, so several characters keep the order they were posted in, all ahead of
    // the next waiting input.
    return PostToWindow(hwnd, Posted{MSG{hwnd, message, wParam, lParam, GetTickCount(), {0, 0}}}, Place::BeforeInput) ? TRUE
                                                                                                                       : FALSE;
}

void KobuSetInputRetrievedHook(KobuInputRetrievedHook hook) { g_inputRetrievedHook.store(hook); }
