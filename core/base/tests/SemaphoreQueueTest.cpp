#include "core/base/SemaphoreQueue.h"
#include "core/base/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

namespace {

void* Item(intptr_t n) { return reinterpret_cast<void*>(n); }

size_t OpenDescriptors()
{
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

// The descriptor count once threads that have just ended have let go of theirs: an ended
// thread's own reference can outlive its signal by a moment, a leak never goes away.
size_t SettledDescriptors(size_t atMost)
{
    size_t n = OpenDescriptors();
    for (int i = 0; i < 500 && n > atMost; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        n = OpenDescriptors();
    }
    return n;
}

// True when the future has not become ready after a moment: the call is blocked.
template <class T>
bool StillBlocked(std::future<T>& f)
{
    return f.wait_for(std::chrono::milliseconds(100)) == std::future_status::timeout;
}

} // namespace

TEST(SemaphoreQueue, ItemsArriveInOrderAcrossThreads)
{
    SemaphoreQueue q;
    constexpr intptr_t kItems = 5000;
    std::thread producer([&] {
        for (intptr_t i = 1; i <= kItems; ++i)
            ASSERT_TRUE(q.Push(Item(i)));
    });
    for (intptr_t i = 1; i <= kItems; ++i)
        ASSERT_EQ(q.Pop(), Item(i));
    producer.join();
    EXPECT_EQ(q.Count(), 0);
}

TEST(SemaphoreQueue, AFullQueueBlocksTheProducer)
{
    SemaphoreQueue q;
    for (intptr_t i = 1; i <= SemaphoreQueue::kCapacity; ++i)
        ASSERT_TRUE(q.Push(Item(i)));
    EXPECT_EQ(q.Count(), 20);
    auto push = std::async(std::launch::async, [&] { return q.Push(Item(21)); });
    EXPECT_TRUE(StillBlocked(push));
    EXPECT_EQ(q.Pop(), Item(1));
    EXPECT_TRUE(push.get());
    EXPECT_EQ(q.Count(), 20);
    for (intptr_t i = 2; i <= 21; ++i)
        EXPECT_EQ(q.Pop(), Item(i));
}

TEST(SemaphoreQueue, FlushWakesAWaitingConsumer)
{
    SemaphoreQueue q;
    auto pop = std::async(std::launch::async, [&] { return q.Pop(); });
    EXPECT_TRUE(StillBlocked(pop));
    q.Flush();
    EXPECT_EQ(pop.get(), nullptr);
    // The consumer stays disabled: a later pop returns at once, even with an item queued.
    EXPECT_EQ(q.Pop(), nullptr);
    // The producer sees the flush on its next push.
    EXPECT_FALSE(q.Push(Item(1)));
    EXPECT_FALSE(q.Push(Item(2)));
}

TEST(SemaphoreQueue, FlushWakesAWaitingProducer)
{
    SemaphoreQueue q;
    for (intptr_t i = 1; i <= SemaphoreQueue::kCapacity; ++i)
        ASSERT_TRUE(q.Push(Item(i)));
    auto push = std::async(std::launch::async, [&] { return q.Push(Item(99)); });
    EXPECT_TRUE(StillBlocked(push));
    q.Flush();
    EXPECT_FALSE(push.get());
    // The queued items stay for the owner; the consumer leaves without them.
    EXPECT_EQ(q.Pop(), nullptr);
    EXPECT_EQ(q.Count(), 20);
}

TEST(SemaphoreQueue, FlushWithItemsQueuedLeavesNoPendingSlot)
{
    SemaphoreQueue q;
    ASSERT_TRUE(q.Push(Item(1)));
    ASSERT_TRUE(q.Push(Item(2)));
    q.Flush();
    EXPECT_EQ(q.Pop(), nullptr);
    EXPECT_FALSE(q.Push(Item(3)));
    q.Reset();
    EXPECT_EQ(q.Count(), 0);
    // After a reset the queue starts empty: a pop blocks until an item comes.
    auto pop = std::async(std::launch::async, [&] { return q.Pop(); });
    EXPECT_TRUE(StillBlocked(pop));
    ASSERT_TRUE(q.Push(Item(4)));
    EXPECT_EQ(pop.get(), Item(4));
}

TEST(SemaphoreQueue, TheOwnerTakesWhatAFlushLeftBehind)
{
    SemaphoreQueue q;
    ASSERT_TRUE(q.Push(Item(1)));
    ASSERT_TRUE(q.Push(Item(2)));
    q.Flush();
    EXPECT_EQ(q.Pop(), nullptr);
    EXPECT_EQ(q.TakeItems(), (std::vector<void*>{Item(1), Item(2)}));
    EXPECT_TRUE(q.TakeItems().empty());
    EXPECT_EQ(q.Count(), 0);
    q.Reset();
    ASSERT_TRUE(q.Push(Item(3)));
    EXPECT_EQ(q.Pop(), Item(3));
}

TEST(SemaphoreQueue, ResetMakesItUsableWithoutHandleGrowth)
{
    SemaphoreQueue q;
    q.Flush();
    EXPECT_EQ(q.Pop(), nullptr);
    q.Reset();
    const size_t before = OpenDescriptors();
    for (int round = 0; round < 200; ++round) {
        ASSERT_TRUE(q.Push(Item(round + 1)));
        ASSERT_EQ(q.Pop(), Item(round + 1));
        q.Flush();
        ASSERT_EQ(q.Pop(), nullptr);
        ASSERT_FALSE(q.Push(Item(1)));
        q.Reset();
    }
    EXPECT_LE(SettledDescriptors(before), before);
    // Twenty fit again after the resets.
    for (intptr_t i = 1; i <= SemaphoreQueue::kCapacity; ++i)
        ASSERT_TRUE(q.Push(Item(i)));
    EXPECT_EQ(q.Count(), 20);
}

namespace {

// A worker that waits for its stop event, the way the demultiplexers' workers end.
class WaitingWorker : public thread {
public:
    ~WaitingWorker() override { Stop(); }
    DWORD ThreadMain() override
    {
        runs++;
        WaitForSingleObject(m_hStopEvent, INFINITE);
        return 7;
    }
    std::atomic<int> runs{0};
};

class QuickWorker : public thread {
public:
    ~QuickWorker() override { Stop(); }
    DWORD ThreadMain() override
    {
        ran = true;
        return 3;
    }
    std::atomic<bool> ran{false};
};

// Stops itself from inside its body.
class SelfStoppingWorker : public thread {
public:
    ~SelfStoppingWorker() override { Stop(); }
    DWORD ThreadMain() override
    {
        // The starter keeps the handle first.
        while (!go)
            std::this_thread::yield();
        stopResult = Stop();
        stopped = true;
        return 0;
    }
    std::atomic<bool> go{false};
    std::atomic<BOOL> stopResult{FALSE};
    std::atomic<bool> stopped{false};
};

} // namespace

TEST(WorkerThread, StartsRunsAndStops)
{
    WaitingWorker w;
    ASSERT_NE(w.m_hStopEvent, nullptr);
    ASSERT_TRUE(w.Start());
    ASSERT_NE(w.m_hThread, nullptr);
    EXPECT_NE(w.m_dwThreadId, 0u);
    HANDLE first = w.m_hThread;
    EXPECT_TRUE(w.Start());               // already running: nothing new
    EXPECT_EQ(w.m_hThread, first);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(w.m_hThread, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_TRUE(w.Stop());
    EXPECT_EQ(w.m_hThread, nullptr);
    // It can be started again; the stop event was reset.
    ASSERT_TRUE(w.Start());
    EXPECT_EQ(WaitForSingleObject(w.m_hThread, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_TRUE(w.Stop());
    EXPECT_EQ(w.runs.load(), 2);
}

TEST(WorkerThread, StopAfterTheWorkerEndedDoesNotBlock)
{
    QuickWorker w;
    ASSERT_TRUE(w.Start());
    ASSERT_EQ(WaitForSingleObject(w.m_hThread, INFINITE), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(w.m_hThread, &code));
    EXPECT_EQ(code, 3u);
    EXPECT_TRUE(w.Stop());
    EXPECT_EQ(w.m_hThread, nullptr);
    EXPECT_TRUE(w.ran.load());
    // Stopping again has nothing to join.
    EXPECT_TRUE(w.Stop());
}

TEST(WorkerThread, StopFromTheWorkerItself)
{
    SelfStoppingWorker w;
    ASSERT_TRUE(w.Start());
    w.go = true;
    // The worker closes its own handle, so wait on its flag instead.
    for (int i = 0; i < 10000 && !w.stopped; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(w.stopped.load());
    EXPECT_TRUE(w.stopResult.load());
    EXPECT_EQ(w.m_hThread, nullptr);
}

TEST(WorkerThread, RepeatedStartAndStopKeepsHandlesFlat)
{
    WaitingWorker w;
    SemaphoreQueue q;
    const size_t before = OpenDescriptors();
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(w.Start());
        q.Flush();
        ASSERT_TRUE(w.Stop());
        ASSERT_EQ(q.Pop(), nullptr);
        q.Reset();
    }
    EXPECT_LE(SettledDescriptors(before), before);
}
