/*
 * Delivers media events to a reader that either blocks in GetEvent or leaves a callback through
 * BeginGetEvent. KobuEventQueue pairs each event with a waiting callback, whichever comes first,
 * and wraps the two in an async result. That result goes to a process-wide work queue, whose
 * single thread invokes the callback, and the callback fetches its event with EndGetEvent.
 * References travel along this path as raw pointers, so every step either passes its reference on
 * or releases it. The locks are dropped before callbacks are invoked.
 */
#include "mf/MfEvents.h"

#include "com/ComObject.h"
#include "mf/AttributeStore.h"
#include "mf/MfApi.h"

#include <thread>
#include <utility>

namespace {

// The event's own fields are set in the constructor and not changed afterwards, so the getters
// read them without a lock.
class CKobuMediaEvent : public TKobuAttributes<IMFMediaEvent> {
public:
    CKobuMediaEvent(MediaEventType type, REFGUID extended, HRESULT status, const PROPVARIANT* value)
        : m_type(type), m_extended(extended), m_status(status)
    {
        // Initialised first, so that the destructor can clear the value even when none was given.
        PropVariantInit(&m_value);
        if (value)
            PropVariantCopy(&m_value, value);
    }
    ~CKobuMediaEvent() override { PropVariantClear(&m_value); }

    HRESULT GetType(MediaEventType* type) override
    {
        if (!type)
            return E_POINTER;
        *type = m_type;
        return S_OK;
    }
    HRESULT GetExtendedType(GUID* extended) override
    {
        if (!extended)
            return E_POINTER;
        *extended = m_extended;
        return S_OK;
    }
    HRESULT GetStatus(HRESULT* status) override
    {
        if (!status)
            return E_POINTER;
        *status = m_status;
        return S_OK;
    }
    HRESULT GetValue(PROPVARIANT* value) override
    {
        if (!value)
            return E_POINTER;
        // The caller receives its own copy and has to clear it with PropVariantClear.
        return PropVariantCopy(value, &m_value);
    }

private:
    MediaEventType m_type;
    GUID m_extended;
    HRESULT m_status;
    PROPVARIANT m_value;
};

// Keeps the object and the state alive until the result itself goes away; either may be null. The
// status is atomic because the thread that creates the result and the one that runs the callback
// may both use it.
class CKobuAsyncResult : public KobuComObject<CKobuAsyncResult, IMFAsyncResult> {
public:
    CKobuAsyncResult(IUnknown* object, IUnknown* state) : m_pObject(object), m_pState(state)
    {
        if (m_pObject)
            m_pObject->AddRef();
        if (m_pState)
            m_pState->AddRef();
    }

    ~CKobuAsyncResult() override
    {
        if (m_pObject)
            m_pObject->Release();
        if (m_pState)
            m_pState->Release();
    }

    HRESULT QueryInterface(REFIID riid, void** ppv) override { return HandOut(riid, ppv, {IID_IMFAsyncResult}); }
    HRESULT GetState(IUnknown** state) override
    {
        if (!state)
            return E_POINTER;
        *state = m_pState;
        // A missing state is reported as an error, with the caller's pointer already set to null.
        if (!m_pState)
            return E_POINTER;
        m_pState->AddRef();
        return S_OK;
    }
    HRESULT GetStatus() override { return m_status; }
    HRESULT SetStatus(HRESULT status) override
    {
        m_status = status;
        return S_OK;
    }
    HRESULT GetObject(IUnknown** object) override
    {
        if (!object)
            return E_POINTER;
        *object = m_pObject;
        if (!m_pObject)
            return E_POINTER;
        m_pObject->AddRef();
        return S_OK;
    }
    // A borrowed pointer: it is valid only while the result lives, and the caller must not release
    // it.
    IUnknown* GetStateNoAddRef() override { return m_pState; }

private:
    IUnknown* m_pObject;
    IUnknown* m_pState;
    std::atomic<HRESULT> m_status{S_OK};
};

// One thread that runs the callbacks in the order they were put.
class WorkQueue {
public:
    ~WorkQueue()
    {
        {
            // The flag is set under the lock so that the thread cannot miss the wake-up between
            // testing its condition and going to sleep.
            std::lock_guard<std::mutex> guard(m_lock);
            m_quit = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
        // The thread has ended by now, so the list needs no lock. Items that were never run only
        // lose their references; their callbacks are not invoked.
        for (auto& item : m_items) {
            item.first->Release();
            item.second->Release();
        }
    }
    // Takes its own references, so the caller may release both objects as soon as this returns.
    // The thread starts with the first item; it blocks on m_lock until this method leaves and then
    // finds the item in the list.
    void Put(IMFAsyncCallback* callback, IMFAsyncResult* result)
    {
        callback->AddRef();
        result->AddRef();
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_thread.joinable())
            m_thread = std::thread([this] { Run(); });
        m_items.emplace_back(callback, result);
        m_wake.notify_one();
    }

private:
    void Run()
    {
        std::unique_lock<std::mutex> lock(m_lock);
        for (;;) {
            m_wake.wait(lock, [&] { return m_quit || !m_items.empty(); });
            // Quitting comes before pending items, which are left for the destructor to release.
            if (m_quit)
                return;
            auto item = m_items.front();
            m_items.pop_front();
            // Invoke runs unlocked because a callback may put further work, for example by calling
            // BeginGetEvent again while events are waiting; with the lock held, that would
            // deadlock. The releases also happen unlocked, as a last one can run a foreign
            // destructor.
            lock.unlock();
            item.first->Invoke(item.second);
            item.first->Release();
            item.second->Release();
            lock.lock();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::pair<IMFAsyncCallback*, IMFAsyncResult*>> m_items;
    std::thread m_thread;
    bool m_quit = false;
};

WorkQueue& TheWorkQueue()
{
    // Created on first use, and C++ makes that initialisation thread-safe; its destructor joins
    // the thread when the program ends.
    static WorkQueue queue;
    return queue;
}

} // namespace

HRESULT MFCreateMediaEvent(MediaEventType met, REFGUID guidExtendedType, HRESULT hrStatus, const PROPVARIANT* pvValue,
                           IMFMediaEvent** ppEvent)
{
    if (!ppEvent)
        return E_POINTER;
    *ppEvent = new (std::nothrow) CKobuMediaEvent(met, guidExtendedType, hrStatus, pvValue);
    return *ppEvent ? S_OK : E_OUTOFMEMORY;
}

HRESULT MFCreateAsyncResult(IUnknown* punkObject, IMFAsyncCallback*, IUnknown* punkState,
                            IMFAsyncResult** ppAsyncResult)
{
    if (!ppAsyncResult)
        return E_POINTER;
    *ppAsyncResult = new (std::nothrow) CKobuAsyncResult(punkObject, punkState);
    return *ppAsyncResult ? S_OK : E_OUTOFMEMORY;
}

HRESULT MFPutWorkItemEx(IMFAsyncCallback* pCallback, IMFAsyncResult* pResult)
{
    if (!pCallback || !pResult)
        return E_POINTER;
    TheWorkQueue().Put(pCallback, pResult);
    return S_OK;
}

KobuEventQueue::~KobuEventQueue() { Shutdown(); }

// Takes over the caller's references to the event, the callback and the state, and drops them
// whether or not the dispatch succeeds. On success the result holds the event and the state, while
// the work queue holds the callback and the result. It is called without m_lock.
HRESULT KobuEventQueue::Dispatch(IMFMediaEvent* event, IMFAsyncCallback* callback, IUnknown* state)
{
    IMFAsyncResult* result = nullptr;
    HRESULT hr = MFCreateAsyncResult(event, callback, state, &result);
    if (SUCCEEDED(hr)) {
        hr = MFPutWorkItemEx(callback, result);
        result->Release();
    }
    event->Release();
    callback->Release();
    if (state)
        state->Release();
    return hr;
}

HRESULT KobuEventQueue::GetEvent(DWORD flags, IMFMediaEvent** ppEvent)
{
    if (!ppEvent)
        return E_POINTER;
    std::unique_lock<std::mutex> lock(m_lock);
    if (m_shutdown)
        return MF_E_SHUTDOWN;
    // While a callback is waiting, the next event is promised to it, so a blocking read is
    // refused.
    if (m_pCallback)
        return MF_E_MULTIPLE_SUBSCRIBERS;
    if (m_events.empty() && (flags & MF_EVENT_FLAG_NO_WAIT))
        return MF_E_NO_EVENTS_AVAILABLE;
    m_arrived.wait(lock, [&] { return m_shutdown || !m_events.empty(); });
    // Shutdown wakes this wait too and empties the queue, so it has to be tested before front() is
    // used.
    if (m_shutdown)
        return MF_E_SHUTDOWN;
    *ppEvent = m_events.front();
    // The queue's reference passes to the caller, so there is no AddRef or Release here.
    m_events.pop_front();
    return S_OK;
}

HRESULT KobuEventQueue::BeginGetEvent(IMFAsyncCallback* pCallback, IUnknown* punkState)
{
    if (!pCallback)
        return E_POINTER;
    IMFMediaEvent* event = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_shutdown)
            return MF_E_SHUTDOWN;
        if (m_pCallback)
            return MF_E_MULTIPLE_SUBSCRIBERS;
        pCallback->AddRef();
        if (punkState)
            punkState->AddRef();
        // The callback is parked only when no event is waiting, so events and a parked callback do
        // not exist side by side. The references taken above stay with the parked pair until
        // QueueEvent or Shutdown takes it out.
        if (m_events.empty()) {
            m_pCallback = pCallback;
            m_pState = punkState;
            return S_OK;
        }
        event = m_events.front();
        m_events.pop_front();
    }
    return Dispatch(event, pCallback, punkState);
}

HRESULT KobuEventQueue::EndGetEvent(IMFAsyncResult* pResult, IMFMediaEvent** ppEvent)
{
    if (!pResult || !ppEvent)
        return E_POINTER;
    *ppEvent = nullptr;
    IUnknown* object = nullptr;
    HRESULT hr = pResult->GetObject(&object);
    if (FAILED(hr))
        return hr;
    // The event travelled as the result's object. QueryInterface gives the caller a reference of
    // its own, and the one from GetObject is then dropped.
    hr = object->QueryInterface(IID_PPV_ARGS(ppEvent));
    object->Release();
    return hr;
}

// An event goes either to the parked callback or into the queue. If one callback is parked and two
// events arrive, the first is dispatched and the second waits for the next GetEvent or
// BeginGetEvent.
HRESULT KobuEventQueue::QueueEvent(MediaEventType met, REFGUID guidExtendedType, HRESULT hrStatus,
                                   const PROPVARIANT* pvValue)
{
    IMFMediaEvent* event = nullptr;
    HRESULT hr = MFCreateMediaEvent(met, guidExtendedType, hrStatus, pvValue, &event);
    if (FAILED(hr))
        return hr;
    IMFAsyncCallback* callback = nullptr;
    IUnknown* state = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_shutdown) {
            event->Release();
            return MF_E_SHUTDOWN;
        }
        if (!m_pCallback) {
            m_events.push_back(event);
            m_arrived.notify_one();
            return S_OK;
        }
        // Taken out under the lock, so that another thread queueing at the same moment cannot use
        // the same callback twice.
        callback = std::exchange(m_pCallback, nullptr);
        state = std::exchange(m_pState, nullptr);
    }
    return Dispatch(event, callback, state);
}

// Collects everything under the lock but releases it outside, because a last release may run
// foreign code that calls back into this queue. A parked callback is released without being
// invoked, while blocked GetEvent calls wake and return MF_E_SHUTDOWN. A second call, such as the
// one from the destructor, finds nothing left.
void KobuEventQueue::Shutdown()
{
    std::deque<IMFMediaEvent*> events;
    IMFAsyncCallback* callback = nullptr;
    IUnknown* state = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_shutdown = true;
        events.swap(m_events);
        callback = std::exchange(m_pCallback, nullptr);
        state = std::exchange(m_pState, nullptr);
    }
    m_arrived.notify_all();
    for (IMFMediaEvent* e : events)
        e->Release();
    if (callback)
        callback->Release();
    if (state)
        state->Release();
}
