/*
 * Exercises events, semaphores, mutexes, critical sections, interlocked operations and a timer
 * inside one process, together with waits on one or several of them. Many checks use a wait with
 * timeout 0 as a probe. On an auto-reset event or a semaphore a successful probe also takes the
 * signal, so the order of the lines is part of each test. Helper threads come in where ownership
 * or waking depends on the thread, and they are joined before the objects they use are closed.
 */
#include "win32/Kernel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Closes its handle at the end of the scope, also when an ASSERT leaves the test early. A handle
// must have just one wrapper, and code that closes it by hand must set h to null.
struct Handle {
    HANDLE h;
    explicit Handle(HANDLE v) : h(v) {}
    ~Handle()
    {
        // Both values stand for no handle, since the kernel calls differ in which one they return
        // on failure.
        if (h && h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
    }
    // Lets the wrapper be passed straight to the kernel calls, while ownership stays with it.
    operator HANDLE() const { return h; }
};

TEST(KernelHandles, ValuesAreNeverNullAndCarryTheirKind)
{
    Handle a(CreateEvent(nullptr, TRUE, FALSE, nullptr));
    Handle b(CreateEvent(nullptr, FALSE, FALSE, nullptr));
    ASSERT_NE(a.h, nullptr);
    ASSERT_NE(a.h, INVALID_HANDLE_VALUE);
    const auto va = reinterpret_cast<uintptr_t>(a.h);
    EXPECT_LT(va, uintptr_t{0x80000000}); // its sign extension is 0
    // The bits from 24 up tell the kind of object. Manual-reset and auto-reset events differ
    // there, so they count as two kinds.
    EXPECT_NE(va >> 24, reinterpret_cast<uintptr_t>(b.h) >> 24);
    EXPECT_FALSE(CloseHandle(nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(SetEvent(INVALID_HANDLE_VALUE));
}

TEST(KernelHandles, InheritFlagFollowsSecurityAttributes)
{
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    Handle inheritable(CreateEvent(&sa, TRUE, FALSE, nullptr));
    Handle local(CreateEvent(nullptr, TRUE, FALSE, nullptr));
    // Neither expected result is 99, so a call that succeeds without writing the flags is noticed.
    DWORD flags = 99;
    ASSERT_TRUE(GetHandleInformation(inheritable, &flags));
    EXPECT_EQ(flags, HANDLE_FLAG_INHERIT);
    ASSERT_TRUE(GetHandleInformation(local, &flags));
    EXPECT_EQ(flags, 0u);
    HANDLE dup = nullptr;
    // The source handle is not inheritable but the duplicate is: the flag belongs to the handle,
    // not to the event behind it. DUPLICATE_SAME_ACCESS makes the access argument of 0 irrelevant.
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), local, GetCurrentProcess(), &dup, 0, TRUE, DUPLICATE_SAME_ACCESS));
    Handle d(dup);
    ASSERT_TRUE(GetHandleInformation(d, &flags));
    EXPECT_EQ(flags, HANDLE_FLAG_INHERIT);
    // The duplicate is the same event.
    ASSERT_TRUE(SetEvent(d));
    EXPECT_EQ(WaitForSingleObject(local, 0), WAIT_OBJECT_0);
}

TEST(KernelSync, ManualResetStaysSignalledAutoResetReleasesOne)
{
    // The field second is the result of a second wait after one success: a manual-reset event is
    // still signalled, while an auto-reset one was cleared by the first wait.
    struct Case {
        BOOL manual;
        DWORD second;
    } cases[] = {{TRUE, WAIT_OBJECT_0}, {FALSE, static_cast<DWORD>(WAIT_TIMEOUT)}};
    for (const Case& c : cases) {
        Handle e(CreateEvent(nullptr, c.manual, FALSE, nullptr));
        EXPECT_EQ(WaitForSingleObject(e, 0), static_cast<DWORD>(WAIT_TIMEOUT));
        ASSERT_TRUE(SetEvent(e));
        ASSERT_TRUE(SetEvent(e)); // two sets still release one waiter of an auto-reset event
        EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
        EXPECT_EQ(WaitForSingleObject(e, 0), c.second) << "manual " << c.manual;
        // Needed for the manual-reset case. The auto-reset event is clear already, and resetting
        // it again must still succeed.
        ASSERT_TRUE(ResetEvent(e));
        EXPECT_EQ(WaitForSingleObject(e, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    }
    Handle initially(CreateEvent(nullptr, TRUE, TRUE, nullptr));
    EXPECT_EQ(WaitForSingleObject(initially, 0), WAIT_OBJECT_0);
}

TEST(KernelSync, SemaphoreMaximumRefusesExcessReleases)
{
    // Starts at 20 of at most 21. Releasing 2 would give 22, so the whole release is refused,
    // nothing is added and previous keeps its -1. Releasing 1 gives 21 and reports the old count,
    // 20.
    Handle s(CreateSemaphore(nullptr, 20, 21, nullptr));
    ASSERT_NE(s.h, nullptr);
    LONG previous = -1;
    EXPECT_FALSE(ReleaseSemaphore(s, 2, &previous));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TOO_MANY_POSTS));
    EXPECT_EQ(previous, -1);
    ASSERT_TRUE(ReleaseSemaphore(s, 1, &previous));
    EXPECT_EQ(previous, 20);
    EXPECT_FALSE(ReleaseSemaphore(s, 1, nullptr));
    // Exactly 21 waits succeed, which proves that the refused releases left no count behind.
    for (int i = 0; i < 21; ++i)
        ASSERT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0) << i;
    EXPECT_EQ(WaitForSingleObject(s, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    ASSERT_TRUE(ReleaseSemaphore(s, 3, &previous));
    EXPECT_EQ(previous, 0);
    // The initial count may not exceed the maximum.
    EXPECT_EQ(CreateSemaphore(nullptr, 5, 4, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(KernelSync, MutexIsRecursiveAndOwned)
{
    // Created as owned by this thread, so the wait below makes it held twice. Two releases balance
    // that, and the third fails because the thread no longer owns it.
    Handle m(CreateMutex(nullptr, TRUE, nullptr));
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0); // owner re-enters
    std::atomic<DWORD> other{0};
    // Ownership belongs to a thread, so this one can neither take nor release the mutex. Joining
    // at once makes its result ready to read and keeps the steps in order.
    std::thread([&] {
        other = WaitForSingleObject(m, 0);
        EXPECT_FALSE(ReleaseMutex(m));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
    }).join();
    EXPECT_EQ(other.load(), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_FALSE(ReleaseMutex(m));
    std::thread([&] { other = WaitForSingleObject(m, 0); }).join(); // takes it and ends without release
    EXPECT_EQ(other.load(), WAIT_OBJECT_0);
    // Reports that the last owner ended while holding the mutex. The wait still passes ownership
    // on, which is why the release after it succeeds.
    EXPECT_EQ(WaitForSingleObject(m, 1000), WAIT_ABANDONED_0);
    EXPECT_TRUE(ReleaseMutex(m));
}

TEST(KernelSync, CriticalSectionIsRecursive)
{
    CRITICAL_SECTION cs;
    ASSERT_TRUE(InitializeCriticalSectionEx(&cs, 0, 0x80000000u));
    EnterCriticalSection(&cs);
    EnterCriticalSection(&cs);
    EXPECT_TRUE(TryEnterCriticalSection(&cs));
    // Two enters and one successful try count alike, so three leaves are needed before the owner
    // is cleared.
    EXPECT_EQ(cs.RecursionCount, 3);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(cs.OwningThread), GetCurrentThreadId());
    std::atomic<int> tried{-1};
    // A try from another thread returns FALSE at once, where EnterCriticalSection would block and
    // the join would never end.
    std::thread([&] { tried = TryEnterCriticalSection(&cs); }).join();
    EXPECT_EQ(tried.load(), FALSE);
    LeaveCriticalSection(&cs);
    LeaveCriticalSection(&cs);
    LeaveCriticalSection(&cs);
    EXPECT_EQ(cs.OwningThread, nullptr);
    std::thread([&] {
        tried = TryEnterCriticalSection(&cs);
        // Only the thread that entered may leave, so this must happen here, before the section is
        // deleted below.
        if (tried)
            LeaveCriticalSection(&cs);
    }).join();
    EXPECT_EQ(tried.load(), TRUE);
    DeleteCriticalSection(&cs);
}

TEST(KernelSync, InterlockedOperations)
{
    LONG v = 5;
    // Increment and decrement return the new value, whereas the exchange calls below return the
    // value from before.
    EXPECT_EQ(InterlockedIncrement(&v), 6);
    EXPECT_EQ(InterlockedDecrement(&v), 5);
    EXPECT_EQ(InterlockedExchange(&v, 9), 5);
    // The last argument is the value compared with. As v is 9 and not 8, nothing is stored, and
    // the returned 9 tells the caller so.
    EXPECT_EQ(InterlockedCompareExchange(&v, 1, 8), 9);
    EXPECT_EQ(v, 9);
    EXPECT_EQ(InterlockedCompareExchange(&v, 1, 9), 9);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(InterlockedExchangeAdd(&v, 10), 1);
    EXPECT_EQ(v, 11);
}

// Waits on sets of objects: which result, for which states. Table-driven.
TEST(KernelWait, MultipleObjectsAnyAndAll)
{
    struct Case {
        const char* name;
        bool signalled[3];
        BOOL waitAll;
        DWORD expected;
    } cases[] = {
        {"none any", {false, false, false}, FALSE, static_cast<DWORD>(WAIT_TIMEOUT)},
        {"none all", {false, false, false}, TRUE, static_cast<DWORD>(WAIT_TIMEOUT)},
        {"second any", {false, true, false}, FALSE, WAIT_OBJECT_0 + 1},
        {"lowest wins", {false, true, true}, FALSE, WAIT_OBJECT_0 + 1},
        {"two of three all", {true, false, true}, TRUE, static_cast<DWORD>(WAIT_TIMEOUT)},
        {"all set all", {true, true, true}, TRUE, WAIT_OBJECT_0},
    };
    for (const Case& c : cases) {
        Handle e0(CreateEvent(nullptr, TRUE, c.signalled[0], nullptr));
        Handle e1(CreateEvent(nullptr, TRUE, c.signalled[1], nullptr));
        Handle e2(CreateEvent(nullptr, TRUE, c.signalled[2], nullptr));
        const HANDLE hs[3] = {e0, e1, e2};
        // Timeout 0 only polls, while 30 lets the wait block first, and both must agree. The
        // events are manual-reset, so the first round leaves their states as they were for the
        // second.
        for (DWORD timeout : {0u, 30u})
            EXPECT_EQ(WaitForMultipleObjects(3, hs, c.waitAll, timeout), c.expected) << c.name << " " << timeout;
    }
}

TEST(KernelWait, WaitAllTakesAutoResetObjectsOnlyTogether)
{
    Handle a(CreateEvent(nullptr, FALSE, TRUE, nullptr));
    Handle b(CreateEvent(nullptr, FALSE, FALSE, nullptr));
    Handle s(CreateSemaphore(nullptr, 1, 5, nullptr));
    // At first a and s are ready and b is not. A wait for all must then take nothing, or the probe
    // of a below would time out.
    const HANDLE hs[3] = {a, s, b};
    EXPECT_EQ(WaitForMultipleObjects(3, hs, TRUE, 10), static_cast<DWORD>(WAIT_TIMEOUT));
    // Nothing was consumed by the failed wait.
    EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_OBJECT_0);
    // The probe has just consumed a, so it is set again. The semaphore still has its count of 1.
    ASSERT_TRUE(SetEvent(a));
    std::thread setter([&] {
        Sleep(20);
        SetEvent(b);
    });
    EXPECT_EQ(WaitForMultipleObjects(3, hs, TRUE, 5000), WAIT_OBJECT_0);
    setter.join();
    // The successful wait took all three together: both events are clear and the semaphore is at
    // 0, so not even a wait for any of them succeeds.
    EXPECT_EQ(WaitForMultipleObjects(3, hs, FALSE, 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

TEST(KernelWait, WakesWhenAnotherThreadSignals)
{
    Handle e(CreateEvent(nullptr, FALSE, FALSE, nullptr));
    Handle other(CreateEvent(nullptr, TRUE, FALSE, nullptr));
    std::thread setter([&] {
        Sleep(10);
        SetEvent(e);
    });
    const HANDLE hs[2] = {other, e};
    // The second handle is the one set, so the result carries index 1. The 5 seconds are an upper
    // bound that turns a missed wake-up into a failure instead of a hang.
    EXPECT_EQ(WaitForMultipleObjects(2, hs, FALSE, 5000), WAIT_OBJECT_0 + 1);
    setter.join();
}

TEST(KernelWait, FailsOnBadArguments)
{
    HANDLE bogus = reinterpret_cast<HANDLE>(uintptr_t{0x123});
    EXPECT_EQ(WaitForSingleObject(bogus, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(WaitForMultipleObjects(0, nullptr, FALSE, 0), WAIT_FAILED);
    Handle e(CreateEvent(nullptr, TRUE, FALSE, nullptr));
    // Keeps the raw value so that the stale handle can be tried. The wrapper is set to null so
    // that its destructor does not close the value again.
    const HANDLE closed = e.h;
    CloseHandle(e.h);
    e.h = nullptr;
    EXPECT_EQ(WaitForSingleObject(closed, 0), WAIT_FAILED);
    EXPECT_EQ(WaitForSingleObject(GetCurrentProcess(), 5), static_cast<DWORD>(WAIT_TIMEOUT));
}

TEST(KernelWait, WaitableTimerSignalsWhenDue)
{
    Handle t(CreateWaitableTimer(nullptr, FALSE, nullptr));
    LARGE_INTEGER due;
    // A negative due time is relative to now and counts units of 100 ns, so 10 * 10000 units are
    // 10 ms. The period of 0 makes the timer fire once.
    due.QuadPart = -10 * 10000; // 10 ms from now
    ASSERT_TRUE(SetWaitableTimer(t, &due, 0, nullptr, nullptr, FALSE));
    EXPECT_EQ(WaitForSingleObject(t, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(WaitForSingleObject(t, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(t, 0), static_cast<DWORD>(WAIT_TIMEOUT)); // auto-reset
}

} // namespace

// A wait on one auto-reset event or semaphore takes its count without a poll first: a closed one
// must still fail, and a signalled one give up exactly one count.
TEST(KernelWait, OneCountingObjectIsTakenOnceAndFailsWhenClosed)
{
    struct Case {
        const char* name;
        // A function rather than a handle, so that each timeout gets a fresh object that still has
        // its one signal.
        HANDLE (*make)();
    } const cases[] = {
        {"auto-reset event", [] { return CreateEvent(nullptr, FALSE, TRUE, nullptr); }},
        {"semaphore", [] { return CreateSemaphore(nullptr, 1, 2, nullptr); }},
    };
    for (const Case& c : cases) {
        for (DWORD timeout : {0u, 30u}) {
            Handle h(c.make());
            EXPECT_EQ(WaitForSingleObject(h, timeout), WAIT_OBJECT_0) << c.name << " " << timeout;
            EXPECT_EQ(WaitForSingleObject(h, timeout), static_cast<DWORD>(WAIT_TIMEOUT)) << c.name << " " << timeout;
            const HANDLE closed = h.h;
            CloseHandle(h.h);
            h.h = nullptr;
            EXPECT_EQ(WaitForSingleObject(closed, timeout), WAIT_FAILED) << c.name << " " << timeout;
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE)) << c.name;
        }
    }
    // With a count of 0 and a maximum of 1, releasing 1 would be allowed on an open handle, so the
    // failure can only come from the handle being closed.
    Handle s(CreateSemaphore(nullptr, 0, 1, nullptr));
    const HANDLE closed = s.h;
    CloseHandle(s.h);
    s.h = nullptr;
    EXPECT_FALSE(ReleaseSemaphore(closed, 1, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}
