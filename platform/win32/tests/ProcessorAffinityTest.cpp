/*
 * Checks that KobuAffinityProcessorCount counts the processors the calling thread may run on,
 * against the scheduler's own mask and then from a thread pinned to one processor.
 */
#include "win32/ProcessorAffinity.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <thread>

TEST(ProcessorAffinity, CountsTheProcessorsOfTheMask)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    ASSERT_EQ(::sched_getaffinity(0, sizeof set, &set), 0);
    EXPECT_EQ(KobuAffinityProcessorCount(), CPU_COUNT(&set));
}

TEST(ProcessorAffinity, FollowsANarrowedMaskNotTheMachine)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    ASSERT_EQ(::sched_getaffinity(0, sizeof set, &set), 0);
    int first = -1;
    for (int i = 0; i < CPU_SETSIZE && first < 0; ++i)
        if (CPU_ISSET(i, &set))
            first = i;
    ASSERT_GE(first, 0);
    int count = 0;
    // A thread of its own, so that the test program keeps its processors.
    std::thread worker([&] {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(first, &one);
        // Pid 0 pins just the calling thread. If pinning fails, count stays 0 and the check below
        // fails.
        if (::sched_setaffinity(0, sizeof one, &one) == 0)
            count = KobuAffinityProcessorCount();
    });
    worker.join();
    EXPECT_EQ(count, 1);
}
