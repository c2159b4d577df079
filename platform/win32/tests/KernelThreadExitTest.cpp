// A worker's thread-local clean-up must be over before the process tears down its objects, or it
// touches what is gone (as Qt's per-thread data does after main returns).

#include "win32/Kernel.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

std::atomic<bool> g_processObjectsGone{false};
std::atomic<int> g_cleanupsLeft{0};

// Stands for a library's process-wide objects, destroyed by exit().
struct ProcessObjects {
    ~ProcessObjects()
    {
        g_processObjectsGone = true;
        // A worker still cleaning up now was not waited for: give it the time to be caught.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (g_cleanupsLeft.load() > 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
} g_processObjects;

struct LateCleanup {
    bool armed = false;
    ~LateCleanup()
    {
        if (!armed)
            return;
        // Slow, as a real clean-up may be, so one racing the exit loses.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (g_processObjectsGone.load())
            _exit(3);
        --g_cleanupsLeft;
    }
};
thread_local LateCleanup t_lateCleanup;

DWORD WorkerWithLateCleanup(LPVOID)
{
    t_lateCleanup.armed = true;
    return 11;
}

HANDLE StartWorker()
{
    ++g_cleanupsLeft;
    return CreateThread(nullptr, 0, WorkerWithLateCleanup, nullptr, 0, nullptr);
}

struct EndingCase {
    const char* name;
    void (*waitAndClose)();
};

const EndingCase kEndings[] = {
    {"WaitForSingleObject",
     [] {
         HANDLE t = StartWorker();
         WaitForSingleObject(t, INFINITE);
         CloseHandle(t);
     }},
    {"WaitForMultipleObjects for all",
     [] {
         const HANDLE both[2] = {StartWorker(), StartWorker()};
         WaitForMultipleObjects(2, both, TRUE, INFINITE);
         CloseHandle(both[0]);
         CloseHandle(both[1]);
     }},
    {"GetExitCodeThread polled",
     [] {
         HANDLE t = StartWorker();
         DWORD code = STILL_ACTIVE;
         while (GetExitCodeThread(t, &code) && code == STILL_ACTIVE)
             std::this_thread::yield();
         CloseHandle(t);
         if (code != 11)
             _exit(4);
     }},
};

TEST(KernelThreadExitDeathTest, AnEndedWorkerIsGoneBeforeTheProcessExits)
{
    // Each run forks this one-threaded process rather than starting the program again: the child
    // still makes its worker, ends it and exits, and the sanitizers' start-up is paid once.
    GTEST_FLAG_SET(death_test_style, "fast");
    for (const EndingCase& c : kEndings) {
        SCOPED_TRACE(c.name);
        // The fault shows in some runs only.
        for (int run = 0; run < 8; ++run)
            EXPECT_EXIT(
                {
                    c.waitAndClose();
                    std::exit(0);
                },
                testing::ExitedWithCode(0), "");
    }
}

DWORD SetWhenReleased(LPVOID p)
{
    auto* events = static_cast<HANDLE*>(p);
    WaitForSingleObject(events[0], INFINITE);
    SetEvent(events[1]);
    return 0;
}

TEST(KernelThreadExit, AWorkerWhoseHandleIsClosedRunsToItsEnd)
{
    HANDLE events[2] = {CreateEvent(nullptr, TRUE, FALSE, nullptr), CreateEvent(nullptr, TRUE, FALSE, nullptr)};
    HANDLE t = CreateThread(nullptr, 0, SetWhenReleased, events, 0, nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(CloseHandle(t));
    SetEvent(events[0]);
    EXPECT_EQ(WaitForSingleObject(events[1], 5000), WAIT_OBJECT_0);
    CloseHandle(events[0]);
    CloseHandle(events[1]);
}

} // namespace
