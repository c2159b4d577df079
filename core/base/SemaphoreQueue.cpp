/*
 * Two semaphores do the waiting, and the lock guards the list, the count and the flags only for
 * moments. Push turns a free slot into a filled one and Pop turns it back. Flush sets a flag for
 * each side and releases each semaphore once; the side that wakes clears its flag and stays
 * disabled until Reset. Without a working lock the operations return at once.
 */
#include "core/base/SemaphoreQueue.h"

namespace {

// The extra slot takes the one release of a flush.
constexpr LONG kMaximum = SemaphoreQueue::kCapacity + 1;

} // namespace

SemaphoreQueue::SemaphoreQueue()
{
    // Spin count 0 with the flag that preallocates the lock's event.
    m_lockReady = InitializeCriticalSectionAndSpinCount(&m_lock, 0x80000000u) != FALSE;
    if (m_lockReady)
        CreateSemaphores();
}

SemaphoreQueue::~SemaphoreQueue()
{
    if (m_lockReady)
        DeleteCriticalSection(&m_lock);
    CloseSemaphores();
}

void SemaphoreQueue::CreateSemaphores()
{
    // All 20 slots start free and none filled. A flush of an empty, idle queue raises the free
    // count to 21, which is the maximum.
    m_hFreeSlots = CreateSemaphore(nullptr, kCapacity, kMaximum, nullptr);
    if (m_hFreeSlots)
        m_hFilledSlots = CreateSemaphore(nullptr, 0, kMaximum, nullptr);
}

void SemaphoreQueue::CloseSemaphores()
{
    if (m_hFreeSlots)
        CloseHandle(m_hFreeSlots);
    if (m_hFilledSlots)
        CloseHandle(m_hFilledSlots);
    m_hFreeSlots = m_hFilledSlots = nullptr;
}

bool SemaphoreQueue::Push(void* item)
{
    if (!m_lockReady)
        return false;
    EnterCriticalSection(&m_lock);
    const bool enabled = m_producerEnabled;
    // The lock must be released before the wait: Pop needs it to free the slot that Push waits
    // for.
    LeaveCriticalSection(&m_lock);
    if (!enabled)
        return false;
    // A queue without semaphores fails here at once.
    if (WaitForSingleObject(m_hFreeSlots, INFINITE) != WAIT_OBJECT_0)
        return false;
    EnterCriticalSection(&m_lock);
    // Checked after the wait, because the flush may be what ended it. The slot taken is not given
    // back; Reset makes new semaphores.
    if (m_producerFlushing) {
        m_producerFlushing = false;
        m_producerEnabled = false;
        LeaveCriticalSection(&m_lock);
        return false;
    }
    m_items.push_back(item);
    ++m_count;
    LeaveCriticalSection(&m_lock);
    // Released only after the item is in the list, so that a woken Pop finds it.
    ReleaseSemaphore(m_hFilledSlots, 1, nullptr);
    return true;
}

void* SemaphoreQueue::Pop()
{
    if (!m_lockReady)
        return nullptr;
    EnterCriticalSection(&m_lock);
    const bool enabled = m_consumerEnabled;
    LeaveCriticalSection(&m_lock);
    if (!enabled)
        return nullptr;
    if (WaitForSingleObject(m_hFilledSlots, INFINITE) != WAIT_OBJECT_0)
        return nullptr;
    EnterCriticalSection(&m_lock);
    // Items queued at a flush are not handed out but stay for TakeItems. A filled slot with an
    // empty list, possible after TakeItems, ends the consumer side too.
    if (m_consumerFlushing || m_items.empty()) {
        m_consumerFlushing = false;
        m_consumerEnabled = false;
        LeaveCriticalSection(&m_lock);
        // The slot taken may have been an item's; then the flush's own release is still pending.
        WaitForSingleObject(m_hFilledSlots, 0);
        return nullptr;
    }
    void* item = m_items.front();
    m_items.pop_front();
    --m_count;
    LeaveCriticalSection(&m_lock);
    ReleaseSemaphore(m_hFreeSlots, 1, nullptr);
    return item;
}

void SemaphoreQueue::Flush()
{
    if (!m_lockReady)
        return;
    // The flags are set before the releases, so that a woken side sees them.
    EnterCriticalSection(&m_lock);
    m_producerFlushing = true;
    m_consumerFlushing = true;
    LeaveCriticalSection(&m_lock);
    ReleaseSemaphore(m_hFreeSlots, 1, nullptr);
    ReleaseSemaphore(m_hFilledSlots, 1, nullptr);
}

void SemaphoreQueue::Reset()
{
    if (!m_lockReady)
        return;
    EnterCriticalSection(&m_lock);
    // New semaphores bring the counts back to 20 and 0. No thread may still be waiting on the old
    // handles.
    CloseSemaphores();
    CreateSemaphores();
    m_producerEnabled = true;
    m_consumerEnabled = true;
    m_producerFlushing = false;
    m_consumerFlushing = false;
    m_items.clear();
    m_count = 0;
    LeaveCriticalSection(&m_lock);
}

int32_t SemaphoreQueue::Count()
{
    if (!m_lockReady)
        return 0;
    EnterCriticalSection(&m_lock);
    const int32_t n = m_count;
    LeaveCriticalSection(&m_lock);
    return n;
}

bool SemaphoreQueue::IsConsumerEnabled()
{
    if (!m_lockReady)
        return false;
    EnterCriticalSection(&m_lock);
    const bool enabled = m_consumerEnabled && !m_consumerFlushing;
    LeaveCriticalSection(&m_lock);
    return enabled;
}

std::vector<void*> SemaphoreQueue::TakeItems()
{
    std::vector<void*> items;
    if (!m_lockReady)
        return items;
    EnterCriticalSection(&m_lock);
    // Oldest first. The semaphore counts stay as they were, so the queue needs Reset before it is
    // used again.
    items.assign(m_items.begin(), m_items.end());
    m_items.clear();
    m_count = 0;
    LeaveCriticalSection(&m_lock);
    return items;
}
