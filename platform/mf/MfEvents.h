#pragma once
// The event side of a media event generator, for the asynchronous transforms: events wait in a
// queue until someone asks; an asynchronous request is answered on Media Foundation's work-queue
// thread by calling the requester back.

#include "mf/MfObjects.h"

#include <condition_variable>
#include <deque>
#include <mutex>

class KobuEventQueue {
public:
    KobuEventQueue() = default;
    KobuEventQueue(const KobuEventQueue&) = delete;
    KobuEventQueue& operator=(const KobuEventQueue&) = delete;
    ~KobuEventQueue();

    HRESULT GetEvent(DWORD flags, IMFMediaEvent** ppEvent);
    HRESULT BeginGetEvent(IMFAsyncCallback* pCallback, IUnknown* punkState);
    HRESULT EndGetEvent(IMFAsyncResult* pResult, IMFMediaEvent** ppEvent);
    HRESULT QueueEvent(MediaEventType met, REFGUID guidExtendedType, HRESULT hrStatus, const PROPVARIANT* pvValue);
    // Every later call fails with MF_E_SHUTDOWN; a waiting request is dropped.
    void Shutdown();

private:
    HRESULT Dispatch(IMFMediaEvent* event, IMFAsyncCallback* callback, IUnknown* state);

    std::mutex m_lock;
    std::condition_variable m_arrived;
    std::deque<IMFMediaEvent*> m_events;
    IMFAsyncCallback* m_pCallback = nullptr;
    IUnknown* m_pState = nullptr;
    bool m_shutdown = false;
};
