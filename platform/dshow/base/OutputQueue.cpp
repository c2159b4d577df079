/*
 * Passes samples and stream events to a downstream pin in order, either directly on the caller's
 * thread or through a queue drained by a worker. Senders append under m_mutex and wake the worker
 * only when it sleeps with something to send; it takes the whole deque at once and delivers it
 * unlocked. The first result other than S_OK is kept in m_hr and stops further samples until Reset
 * or EndFlush clears it. CQueuedOutputPin creates such a queue in Active, drops it in Inactive and
 * routes its deliveries through it in between.
 */
#include "dshow/base/OutputQueue.h"

#include <chrono>

#include <sched.h>

// phr is written only on failure, so the caller must preset it to a success code.
COutputQueue::COutputQueue(IPin* pInputPin, HRESULT* phr, BOOL bAuto, BOOL bQueue, LONG lBatchSize, BOOL bBatchExact,
                           LONG, DWORD, bool)
    : m_pPin(pInputPin), m_bBatchExact(bBatchExact), m_lBatchSize(lBatchSize > 0 ? lBatchSize : 1), m_bQueue(bQueue)
{
    if (!pInputPin) {
        if (phr)
            *phr = E_POINTER;
        return;
    }
    m_pPin->AddRef();
    HRESULT hr = pInputPin->QueryInterface(IID_PPV_ARGS(&m_pInputPin));
    if (FAILED(hr) || !m_pInputPin) {
        m_pInputPin = nullptr;
        if (phr)
            *phr = FAILED(hr) ? hr : E_NOINTERFACE;
        return;
    }
    // In automatic mode a thread is needed only when the pin may block.
    if (bAuto)
        m_bQueue = m_pInputPin->ReceiveCanBlock() == S_OK ? TRUE : FALSE;
    if (m_bQueue) {
        try {
            m_thread = std::thread([this] { ThreadProc(); });
        } catch (...) {
            if (phr)
                *phr = E_OUTOFMEMORY;
        }
    }
}

COutputQueue::~COutputQueue()
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        // Set under the lock, so the worker cannot miss it between testing its condition and going
        // to sleep.
        m_bTerminate = true;
        m_arrivals.fetch_add(1, std::memory_order_release);
    }
    m_cond.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    // The worker has ended, so no lock is needed; samples it never took are released here,
    // undelivered.
    FreeItems();
    if (m_pInputPin)
        m_pInputPin->Release();
    if (m_pPin)
        m_pPin->Release();
}

void COutputQueue::FreeItems()
{
    for (Item& item : m_items)
        if (item.kind == Item::Sample && item.sample)
            item.sample->Release();
    m_items.clear();
    m_lSamples = m_lMarkers = 0;
}

void COutputQueue::DeliverItems(std::deque<Item>& items)
{
    std::vector<IMediaSample*> batch;
    auto flush = [&] {
        if (batch.empty())
            return;
        HRESULT hr = S_OK;
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            hr = m_hr;
        }
        // After an earlier failure the batch is only released, not sent: the queue owns these
        // references either way.
        if (hr == S_OK) {
            LONG done = 0;
            hr = m_pInputPin->ReceiveMultiple(batch.data(), static_cast<LONG>(batch.size()), &done);
            if (hr != S_OK) {
                std::lock_guard<std::mutex> guard(m_mutex);
                if (m_hr == S_OK)
                    m_hr = hr;
            }
        }
        for (IMediaSample* p : batch)
            p->Release();
        batch.clear();
    };
    for (Item& item : items) {
        switch (item.kind) {
        case Item::Sample:
            batch.push_back(item.sample);
            // With m_lBatchSize 4, six queued samples go out as a batch of four and then, from the
            // last flush, one of two.
            if (static_cast<LONG>(batch.size()) >= m_lBatchSize)
                flush();
            break;
        case Item::EndOfStream:
            // Samples queued before the marker must reach the pin before it does.
            flush();
            m_pPin->EndOfStream();
            break;
        case Item::Segment:
            flush();
            m_pPin->NewSegment(item.start, item.stop, item.rate);
            break;
        }
    }
    flush();
    items.clear();
}

namespace {

// A sleeping thread costs each sample two system calls and a wake-up (tens of microseconds on a
// virtual machine). When samples have been coming closer together than this, the thread first
// watches for the next one this long before it sleeps.
constexpr std::chrono::microseconds kWatchWindow{80};

// With a single processor the watching would keep the sender itself from running.
bool CanWatch()
{
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    return sched_getaffinity(0, sizeof cpus, &cpus) == 0 && CPU_COUNT(&cpus) > 1;
}

inline void CpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

} // namespace

void COutputQueue::ThreadProc()
{
    using Clock = std::chrono::steady_clock;
    const bool canWatch = CanWatch();
    std::unique_lock<std::mutex> guard(m_mutex);
    bool watch = false;
    for (;;) {
        // The gap is measured from here: where watching is possible, a sample arriving after 50
        // microseconds turns it on for the next round, one after 200 turns it off.
        const Clock::time_point idle = Clock::now();
        while (watch && !ReadyLocked() && Clock::now() - idle < kWatchWindow) {
            // The count is read under the lock, before polling without it, so an arrival in
            // between changes it and ends the inner loop at once. Polling the counter leaves the
            // mutex free for the senders.
            const unsigned seen = m_arrivals.load(std::memory_order_relaxed);
            guard.unlock();
            while (m_arrivals.load(std::memory_order_acquire) == seen && Clock::now() - idle < kWatchWindow)
                CpuRelax();
            guard.lock();
        }
        // Senders notify only while this is set, so an arrival during the watch costs them no
        // wake-up; the wait tests ReadyLocked before sleeping, so such an arrival is not lost.
        m_bWaiting = true;
        m_cond.wait(guard, [this] { return ReadyLocked(); });
        m_bWaiting = false;
        // Only a stream that keeps the window busy is watched; a slow one just sleeps.
        watch = canWatch && Clock::now() - idle < kWatchWindow;
        if (m_bTerminate)
            return;
        std::deque<Item> items;
        // Emptying m_items in one swap lets senders queue more while this lot is delivered;
        // m_bDelivering tells BeginFlush and IsIdle that items are still in flight.
        items.swap(m_items);
        m_lSamples = m_lMarkers = 0;
        m_bSendAnyway = false;
        m_bDelivering = true;
        guard.unlock();
        if (m_hEventPop)
            SetEvent(m_hEventPop);
        DeliverItems(items);
        guard.lock();
        m_bDelivering = false;
        m_idleCond.notify_all();
    }
}

bool COutputQueue::ReadyLocked() const
{
    if (m_bTerminate)
        return true;
    // With exact batches of 4, three samples wait; a fourth, a marker or SendAnyway lets them go.
    // An empty queue is not ready even after SendAnyway, whose flag then stays set for the next
    // sample.
    if (m_items.empty())
        return false;
    // Whole batches go when exact batches are asked for; markers and SendAnyway send what there is.
    return !m_bBatchExact || m_bSendAnyway || m_lMarkers > 0 || m_lSamples >= m_lBatchSize;
}

HRESULT COutputQueue::Receive(IMediaSample* pSample)
{
    LONG done = 0;
    return ReceiveMultiple(&pSample, 1, &done);
}

// Takes over one reference per sample on both paths: queued samples keep theirs until delivery or
// a flush, and refused ones are released here. In queued mode a refusal returns S_FALSE while
// flushing, otherwise the stored failure.
HRESULT COutputQueue::ReceiveMultiple(IMediaSample** ppSamples, LONG nSamples, LONG* nSamplesProcessed)
{
    if (nSamplesProcessed)
        *nSamplesProcessed = 0;
    if (!m_bQueue) {
        // Delivered at once on this thread; the references are given up either way.
        HRESULT hr;
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            hr = m_hr;
        }
        if (hr == S_OK && m_pInputPin) {
            hr = m_pInputPin->ReceiveMultiple(ppSamples, nSamples, nSamplesProcessed);
            if (hr != S_OK) {
                std::lock_guard<std::mutex> guard(m_mutex);
                if (m_hr == S_OK)
                    m_hr = hr;
            }
        }
        for (LONG i = 0; i < nSamples; ++i)
            ppSamples[i]->Release();
        return hr;
    }
    bool wake = false;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (m_bFlushing || m_hr != S_OK) {
            for (LONG i = 0; i < nSamples; ++i)
                ppSamples[i]->Release();
            return m_bFlushing ? S_FALSE : m_hr;
        }
        for (LONG i = 0; i < nSamples; ++i)
            m_items.push_back(Item{Item::Sample, ppSamples[i], 0, 0, 0.0});
        m_lSamples += nSamples;
        m_arrivals.fetch_add(1, std::memory_order_release);
        wake = WakeNeededLocked();
    }
    if (nSamplesProcessed)
        *nSamplesProcessed = nSamples;
    // Notified after the lock is released, so the woken worker does not run straight into a held
    // mutex.
    if (wake)
        m_cond.notify_one();
    return S_OK;
}

void COutputQueue::BeginFlush()
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_bFlushing = true;
        FreeItems();
        m_bSendAnyway = false;
    }
    // The downstream pin releases a delivery in progress.
    m_pPin->BeginFlush();
    if (m_bQueue) {
        std::unique_lock<std::mutex> guard(m_mutex);
        // Only after the downstream flush has freed a blocked delivery can this wait end; waiting
        // first could deadlock. What was queued meanwhile is then dropped.
        m_idleCond.wait(guard, [this] { return !m_bDelivering; });
        FreeItems();
    }
}

void COutputQueue::EndFlush()
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        FreeItems();
        // The stored failure goes with the flushed data, so samples after the flush are accepted
        // again.
        m_hr = S_OK;
        m_bFlushing = false;
    }
    m_pPin->EndFlush();
}

void COutputQueue::EOS()
{
    if (!m_bQueue) {
        HRESULT hr;
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            hr = m_hr;
        }
        // A pin that answered S_FALSE still gets the end of stream; an error code suppresses it.
        if (hr == S_OK || hr == S_FALSE)
            m_pPin->EndOfStream();
        return;
    }
    PushMarker(Item{Item::EndOfStream, nullptr, 0, 0, 0.0});
}

void COutputQueue::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate)
{
    if (!m_bQueue) {
        m_pPin->NewSegment(tStart, tStop, dRate);
        return;
    }
    PushMarker(Item{Item::Segment, nullptr, tStart, tStop, dRate});
}

void COutputQueue::PushMarker(const Item& item)
{
    bool wake = false;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_items.push_back(item);
        ++m_lMarkers;
        m_arrivals.fetch_add(1, std::memory_order_release);
        wake = WakeNeededLocked();
    }
    if (wake)
        m_cond.notify_one();
}

void COutputQueue::SendAnyway()
{
    bool wake = false;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_bSendAnyway = true;
        m_arrivals.fetch_add(1, std::memory_order_release);
        wake = WakeNeededLocked();
    }
    if (wake)
        m_cond.notify_one();
}

void COutputQueue::Reset()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_hr = S_OK;
}

BOOL COutputQueue::IsIdle()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return (m_items.empty() && !m_bDelivering) ? TRUE : FALSE;
}

// ---------------------------------------------------------------------------------------------
// CQueuedOutputPin

CQueuedOutputPin::~CQueuedOutputPin() = default;

std::shared_ptr<COutputQueue> CQueuedOutputPin::Queue() const
{
    std::lock_guard<std::mutex> guard(m_queueLock);
    return m_pQueue;
}

HRESULT CQueuedOutputPin::Active()
{
    HRESULT hr = CBaseOutputPin::Active();
    if (FAILED(hr))
        return hr;
    {
        std::lock_guard<std::mutex> guard(m_queueLock);
        m_pQueue.reset();
    }
    hr = S_OK;
    // Passing TRUE for bAuto lets the pin's ReceiveCanBlock decide whether the queue has a thread.
    std::shared_ptr<COutputQueue> queue(new (std::nothrow) COutputQueue(GetConnected(), &hr, TRUE, FALSE));
    if (!queue)
        return E_OUTOFMEMORY;
    if (FAILED(hr))
        return hr;
    std::lock_guard<std::mutex> guard(m_queueLock);
    m_pQueue = std::move(queue);
    return S_OK;
}

HRESULT CQueuedOutputPin::Inactive()
{
    // Decommitting first releases a queue thread waiting downstream.
    HRESULT hr = CBaseOutputPin::Inactive();
    // Swapped out under the lock but destroyed on return, after the lock is released, because the
    // destructor joins the worker. A delivery that still holds the queue keeps it alive past this
    // call.
    std::shared_ptr<COutputQueue> queue;
    {
        std::lock_guard<std::mutex> guard(m_queueLock);
        queue.swap(m_pQueue);
    }
    return hr;
}

HRESULT CQueuedOutputPin::QueueSample(IMediaSample* pSample)
{
    const std::shared_ptr<COutputQueue> queue = Queue();
    if (!queue) {
        pSample->Release();
        return VFW_E_NOT_COMMITTED;
    }
    return queue->Receive(pSample);
}

HRESULT CQueuedOutputPin::Deliver(IMediaSample* pSample)
{
    // QueueSample gives up one reference, so this adds one and leaves the caller's intact.
    pSample->AddRef();
    return QueueSample(pSample);
}

HRESULT CQueuedOutputPin::DeliverEndOfStream()
{
    if (const auto queue = Queue())
        queue->EOS();
    return S_OK;
}

HRESULT CQueuedOutputPin::DeliverBeginFlush()
{
    if (const auto queue = Queue())
        queue->BeginFlush();
    else
        CBaseOutputPin::DeliverBeginFlush();
    return S_OK;
}

HRESULT CQueuedOutputPin::DeliverEndFlush()
{
    if (const auto queue = Queue())
        queue->EndFlush();
    else
        CBaseOutputPin::DeliverEndFlush();
    return S_OK;
}

HRESULT CQueuedOutputPin::DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate)
{
    if (const auto queue = Queue())
        queue->NewSegment(tStart, tStop, dRate);
    else
        CBaseOutputPin::DeliverNewSegment(tStart, tStop, dRate);
    return S_OK;
}
