#pragma once
// COutputQueue: delivers samples, end of stream and new segments to an input pin in order, from a
// thread of its own (or on the caller's thread when the pin never blocks), in batches.

#include "dshow/base/BaseFilter.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#define DEFAULTCACHE 10

class COutputQueue : public CCritSec {
public:
    COutputQueue(IPin* pInputPin, HRESULT* phr, BOOL bAuto = TRUE, BOOL bQueue = TRUE, LONG lBatchSize = 1,
                 BOOL bBatchExact = FALSE, LONG lListSize = DEFAULTCACHE, DWORD dwPriority = 0,
                 bool bFlushingOpt = false);
    ~COutputQueue();

    void BeginFlush();
    void EndFlush();
    void EOS();
    void SendAnyway();
    void NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate);
    // Takes over the sample's reference; an earlier delivery failure is returned and the sample
    // dropped.
    HRESULT Receive(IMediaSample* pSample);
    HRESULT ReceiveMultiple(IMediaSample** ppSamples, LONG nSamples, LONG* nSamplesProcessed);
    // Clears the stored delivery failure.
    void Reset();
    BOOL IsIdle();
    BOOL IsQueued() const { return m_bQueue; }
    void SetPopEvent(HANDLE hEvent) { m_hEventPop = hEvent; }

private:
    struct Item {
        enum Kind { Sample, EndOfStream, Segment } kind;
        IMediaSample* sample;
        REFERENCE_TIME start;
        REFERENCE_TIME stop;
        double rate;
    };
    void ThreadProc();
    // Whether the thread has something to send now; under the queue lock.
    bool ReadyLocked() const;
    // Wakes the thread when it sleeps and has something to send; called with the lock held, the
    // wake itself is given after the lock is let go.
    bool WakeNeededLocked() const { return m_bWaiting && ReadyLocked(); }
    // Delivers the batch (and markers) collected; called without the queue lock.
    void DeliverItems(std::deque<Item>& items);
    // Releases what m_items holds; under the queue lock.
    void FreeItems();
    void PushMarker(const Item& item);

    IPin* m_pPin;
    IMemInputPin* m_pInputPin = nullptr;
    BOOL m_bBatchExact;
    LONG m_lBatchSize;
    BOOL m_bQueue;

    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::condition_variable m_idleCond;
    std::deque<Item> m_items;
    LONG m_lSamples = 0;    // the samples among m_items
    LONG m_lMarkers = 0;    // the ends of stream and new segments among m_items
    bool m_bWaiting = false;
    std::atomic<unsigned> m_arrivals{0}; // counts what may make the thread ready; read unlocked
    bool m_bSendAnyway = false;
    bool m_bTerminate = false;
    bool m_bFlushing = false;
    bool m_bDelivering = false;
    HRESULT m_hr = S_OK;
    HANDLE m_hEventPop = nullptr;
    std::thread m_thread;
};

// An output pin that delivers through a COutputQueue of its own while the filter is active, so
// that a downstream pin that blocks holds up only this pin's stream.
class CQueuedOutputPin : public CBaseOutputPin {
public:
    using CBaseOutputPin::CBaseOutputPin;
    ~CQueuedOutputPin() override;

    HRESULT Active() override;
    HRESULT Inactive() override;

    HRESULT Deliver(IMediaSample* pSample) override;
    HRESULT DeliverEndOfStream() override;
    HRESULT DeliverBeginFlush() override;
    HRESULT DeliverEndFlush() override;
    HRESULT DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

protected:
    bool HasQueue() const { return Queue() != nullptr; }
    // Queues a sample whose reference the caller hands over.
    HRESULT QueueSample(IMediaSample* pSample);

private:
    // The queue while active. A delivery on the source's thread holds it, so that a stop on
    // another thread cannot take it away under that delivery.
    std::shared_ptr<COutputQueue> Queue() const;

    mutable std::mutex m_queueLock;
    std::shared_ptr<COutputQueue> m_pQueue;
};
