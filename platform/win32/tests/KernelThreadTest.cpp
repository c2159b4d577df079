/*
 * Runs small worker functions on threads made by CreateThread and checks their life cycle through
 * handles: suspended start, waiting, exit codes, early exit and termination. A test passes its
 * worker a Work on its own stack, so it must wait for the thread to end before returning. The exit
 * code is STILL_ACTIVE until then.
 */
#include "win32/Kernel.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

// Only ran is atomic, as it is read while the thread may still be running. The test sets release
// and result before the thread can use them and reads id after the wait.
struct Work {
    std::atomic<int> ran{0};
    HANDLE release = nullptr;
    DWORD result = 0;
    DWORD id = 0;
};

DWORD RunWork(LPVOID p)
{
    auto* w = static_cast<Work*>(p);
    w->id = GetCurrentThreadId();
    w->ran = 1;
    // Without an event the worker returns at once; with one it stays alive until the test sets it.
    if (w->release)
        WaitForSingleObject(w->release, INFINITE);
    return w->result;
}

TEST(KernelThread, SuspendedStartRunsOnlyAfterResume)
{
    Work w;
    w.result = 42;
    DWORD id = 0;
    HANDLE t = CreateThread(nullptr, 0, RunWork, &w, CREATE_SUSPENDED, &id);
    ASSERT_NE(t, nullptr);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(GetThreadId(t), id);
    EXPECT_EQ(WaitForSingleObject(t, 20), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(w.ran.load(), 0);
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(t, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_TRUE(SetThreadPriority(t, THREAD_PRIORITY_BELOW_NORMAL));
    // Returns the suspend count from before the call: 1 for the suspended start, and 0 further
    // down, once the thread has ended.
    EXPECT_EQ(ResumeThread(t), 1u);
    EXPECT_EQ(WaitForSingleObject(t, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(w.ran.load(), 1);
    EXPECT_EQ(w.id, id);
    ASSERT_TRUE(GetExitCodeThread(t, &code));
    EXPECT_EQ(code, 42u);
    EXPECT_EQ(ResumeThread(t), 0u);
    EXPECT_TRUE(CloseHandle(t));
}

TEST(KernelThread, JoinTimesOutWhileRunningAndDuplicatesAgree)
{
    Work w;
    w.release = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    w.result = 7;
    HANDLE t = CreateThread(nullptr, 64 * 1024, RunWork, &w, 0, nullptr);
    ASSERT_NE(t, nullptr);
    HANDLE dup = nullptr;
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), t, GetCurrentProcess(), &dup, 0, FALSE, DUPLICATE_SAME_ACCESS));
    EXPECT_EQ(WaitForSingleObject(t, 10), static_cast<DWORD>(WAIT_TIMEOUT));
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(dup, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    SetEvent(w.release);
    // Both handles name the same thread, so its end satisfies the wait for all, and either one
    // gives the exit code.
    const HANDLE both[2] = {t, dup};
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 5000), WAIT_OBJECT_0);
    ASSERT_TRUE(GetExitCodeThread(dup, &code));
    EXPECT_EQ(code, 7u);
    CloseHandle(t);
    CloseHandle(dup);
    CloseHandle(w.release);
}

// ExitThread does not return, so the function needs no return statement and the code is 99.
DWORD ExitEarly(LPVOID)
{
    ExitThread(99);
}

// Never ends by itself, so TerminateThread is what ends it and sets its exit code.
DWORD SleepForever(LPVOID)
{
    for (;;)
        Sleep(50);
}

TEST(KernelThread, ExitThreadAndTerminateThreadSetTheExitCode)
{
    HANDLE t = CreateThread(nullptr, 0, ExitEarly, nullptr, 0, nullptr);
    ASSERT_EQ(WaitForSingleObject(t, 5000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeThread(t, &code);
    EXPECT_EQ(code, 99u);
    CloseHandle(t);

    t = CreateThread(nullptr, 0, SleepForever, nullptr, 0, nullptr);
    EXPECT_EQ(WaitForSingleObject(t, 10), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_TRUE(TerminateThread(t, 5));
    ASSERT_EQ(WaitForSingleObject(t, 5000), WAIT_OBJECT_0);
    GetExitCodeThread(t, &code);
    EXPECT_EQ(code, 5u);
    CloseHandle(t);
}

TEST(KernelThread, CurrentThreadPseudoHandleDuplicatesToARealOne)
{
    HANDLE self = nullptr;
    // GetCurrentThread gives a pseudo handle that means whichever thread uses it. The duplicate is
    // bound to this thread and has to be closed.
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &self, 0, FALSE,
                                DUPLICATE_SAME_ACCESS));
    EXPECT_EQ(GetThreadId(self), GetCurrentThreadId());
    EXPECT_EQ(WaitForSingleObject(self, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    CloseHandle(self);
}

} // namespace
