/*
 * Makes the scheduling change inside a separate thread, then reads the policy from there and from
 * two threads it starts afterwards, one by std::thread and one by CreateThread. The calling
 * thread's policy is compared before and after to show that the change did not spread to it.
 */
#include "win32/BatchScheduling.h"
#include "win32/Kernel.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <thread>

namespace {

// sched_getscheduler(0) answers for the calling thread, so the reading has to be taken inside the
// new thread.
DWORD ReportPolicy(LPVOID policy)
{
    *static_cast<int*>(policy) = ::sched_getscheduler(0);
    return 0;
}

} // namespace

TEST(BatchScheduling, TheThreadAndThoseItStartsLaterAreBatchThreadsAndNoOthers)
{
    const int before = ::sched_getscheduler(0);
    int caller = -1, started = -1, startedByThePlatform = -1;
    bool made = false;
    // A thread of its own, so that the test program keeps its policy.
    std::thread job([&] {
        made = KobuScheduleAsBatch();
        caller = ::sched_getscheduler(0);
        std::thread([&] { started = ::sched_getscheduler(0); }).join();
        if (HANDLE t = CreateThread(nullptr, 0, ReportPolicy, &startedByThePlatform, 0, nullptr)) {
            WaitForSingleObject(t, INFINITE);
            CloseHandle(t);
        }
    });
    job.join();
    ASSERT_TRUE(made);
    EXPECT_EQ(caller, SCHED_BATCH);
    EXPECT_EQ(started, SCHED_BATCH);
    EXPECT_EQ(startedByThePlatform, SCHED_BATCH);
    EXPECT_EQ(::sched_getscheduler(0), before);
}
