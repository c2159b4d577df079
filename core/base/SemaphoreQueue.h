#pragma once
// A queue of at most 20 pointers between one producer and one consumer thread, guarded by a
// free-slot and a filled-slot semaphore, with a flush that wakes both sides.

#include "win32/Kernel.h"

#include <cstdint>
#include <deque>
#include <vector>

class SemaphoreQueue {
public:
    static constexpr LONG kCapacity = 20;

    SemaphoreQueue();
    // The items still queued belong to the owner, which deletes them first.
    ~SemaphoreQueue();
    SemaphoreQueue(const SemaphoreQueue&) = delete;
    SemaphoreQueue& operator=(const SemaphoreQueue&) = delete;

    // Producer: waits for a free slot. False when the queue was flushed or the producer side is
    // disabled; the item then stays the caller's.
    bool Push(void* item);
    // Consumer: waits for an item. Null when the queue was flushed or the consumer side is disabled.
    void* Pop();
    // Any thread: both sides leave their waits (or their next call) empty-handed and are disabled.
    void Flush();
    // With both threads stopped and the items removed: a fresh, enabled queue.
    void Reset();
    // With both threads stopped: the items still queued, removed, for the owner to delete.
    std::vector<void*> TakeItems();

    int32_t Count();
    // False once a flush or a disabled consumer made Pop answer null: a null popped while this is
    // still true was pushed as an item (an end mark).
    bool IsConsumerEnabled();

private:
    void CreateSemaphores();
    void CloseSemaphores();

    std::deque<void*> m_items;
    CRITICAL_SECTION m_lock{};
    bool m_lockReady = false;
    HANDLE m_hFreeSlots = nullptr;
    HANDLE m_hFilledSlots = nullptr;
    bool m_producerEnabled = true;
    bool m_consumerEnabled = true;
    bool m_producerFlushing = false;
    bool m_consumerFlushing = false;
    int32_t m_count = 0;
};
