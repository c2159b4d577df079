/*
 * Collects events reported by filters in a queue that the owner reads by waiting, by event handle
 * or by window message. Notify is the entry point: it either passes an event straight to
 * QueueEvent or handles it itself, merging the completions of the renderers into one EC_COMPLETE.
 * The queue, the completion fields and the notify settings are guarded by m_eventMutex, which
 * Notify takes without m_lock, so filters can report while a state change holds m_lock.
 * WaitForCompletion looks at the completion flag and leaves the queue untouched.
 */
#include "dshow/engine/FilterGraph.h"

#include "win32/Messages.h"

#include <chrono>

namespace {

// Announces queued events to the owner's window (wParam 0, lParam the instance data).
void PostNotifyMessage(HWND hwnd, LONG msg, LONG_PTR instance)
{
    PostMessage(hwnd, static_cast<UINT>(msg), 0, static_cast<LPARAM>(instance));
}

} // namespace

// The event queue: what filters report, the graph's own completion, the owner's notify window.

bool CFilterGraph::HasDefaultHandling(LONG code) const
{
    // Codes listed here are kept from the owner unless cancelled; anything else is queued as it
    // came. CancelDefaultHandling and RestoreDefaultHandling accept just these codes.
    switch (code) {
    case EC_COMPLETE:
    case EC_REPAINT:
    case EC_NEED_RESTART:
    case EC_DISPLAY_CHANGED:
    case EC_CLOCK_CHANGED:
    case EC_STARVATION:
    case EC_ACTIVATE:
        return true;
    default:
        return false;
    }
}

// The mutex is not recursive, so this must not lock it again.
void CFilterGraph::QueueEvent(LONG code, LONG_PTR param1, LONG_PTR param2)
{
    // m_eventMutex is held by the caller.
    m_events.push_back(Event{code, param1, param2});
    // Recorded before the notify flag is looked at, so WaitForCompletion works even when
    // notification is off. The code is kept apart from the queue because GetEvent may already have
    // removed the event.
    if (code == EC_COMPLETE || code == EC_ERRORABORT || code == EC_USERABORT) {
        m_bCompletionSignalled = true;
        m_lCompletionCode = code;
    }
    if (m_lNotifyFlags & AM_MEDIAEVENT_NONOTIFY)
        return;
    m_evQueued.Set();
    if (m_hwndNotify)
        PostNotifyMessage(m_hwndNotify, m_lNotifyMsg, m_lNotifyInstance);
}

HRESULT CFilterGraph::Notify(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2)
{
    std::lock_guard<std::mutex> guard(m_eventMutex);
    // With EC_COMPLETE cancelled, the report of each renderer is queued separately and the first
    // one already ends WaitForCompletion.
    if (m_cancelled.count(EventCode) || !HasDefaultHandling(EventCode)) {
        QueueEvent(EventCode, EventParam1, EventParam2);
        return S_OK;
    }
    if (EventCode == EC_COMPLETE) {
        // One completion for the graph once every renderer has finished its stream.
        auto* pFilter = reinterpret_cast<IBaseFilter*>(EventParam2);
        // The pointer serves only as a key into the set built by ResetCompletion and is not
        // dereferenced. Reports from filters outside that set are dropped.
        if (!pFilter || !m_renderers.count(pFilter))
            return S_OK;
        m_completed.insert(pFilter);
        // The first failure is kept and becomes the first parameter of the combined event.
        if (FAILED(static_cast<HRESULT>(EventParam1)) && SUCCEEDED(m_hrComplete))
            m_hrComplete = static_cast<HRESULT>(EventParam1);
        // With two renderers, the first report gives 1 >= 2 and queues nothing; the second gives 2
        // >= 2 and queues the event. m_bCompleteSent prevents a second one until ResetCompletion
        // clears it.
        if (!m_bCompleteSent && m_completed.size() >= m_renderers.size()) {
            m_bCompleteSent = true;
            QueueEvent(EC_COMPLETE, m_hrComplete, 0);
        }
    }
    // The other default-handled events are the graph's own business.
    return S_OK;
}

HRESULT CFilterGraph::GetEventHandle(OAEVENT* hEvent)
{
    // The caller gets the graph's own event handle, not a duplicate, and must not close it.
    CheckPointer(hEvent, E_POINTER);
    *hEvent = reinterpret_cast<OAEVENT>(static_cast<HANDLE>(m_evQueued));
    return S_OK;
}

HRESULT CFilterGraph::GetEvent(LONG* lEventCode, LONG_PTR* lParam1, LONG_PTR* lParam2, LONG msTimeout)
{
    CheckPointer(lEventCode, E_POINTER);
    CheckPointer(lParam1, E_POINTER);
    CheckPointer(lParam2, E_POINTER);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(msTimeout < 0 ? 0 : msTimeout);
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(m_eventMutex);
            if (!m_events.empty()) {
                Event e = m_events.front();
                m_events.pop_front();
                // The handle stays signalled while events remain, so a caller waiting on it can
                // fetch them one by one.
                if (m_events.empty())
                    m_evQueued.Reset();
                *lEventCode = e.code;
                *lParam1 = e.param1;
                *lParam2 = e.param2;
                return S_OK;
            }
            // Cleared under the mutex: an event queued after the unlock sets it again, so the wait
            // below cannot miss it.
            m_evQueued.Reset();
        }
        DWORD wait = INFINITE;
        // INFINITE as a LONG is -1. Other negative values got a deadline of now and act like a
        // timeout of 0.
        if (msTimeout != static_cast<LONG>(INFINITE)) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            // The queue was checked first, so a timeout of 0 still returns an event that is
            // already waiting.
            if (left.count() <= 0) {
                *lEventCode = 0;
                *lParam1 = 0;
                *lParam2 = 0;
                return E_ABORT;
            }
            wait = static_cast<DWORD>(left.count());
        }
        // Without notification the event is not set: poll the queue instead.
        if (m_lNotifyFlags & AM_MEDIAEVENT_NONOTIFY)
            Sleep(wait < 10 ? wait : 10);
        else
            m_evQueued.Wait(wait);
    }
}

HRESULT CFilterGraph::WaitForCompletion(LONG msTimeout, LONG* pEvCode)
{
    CheckPointer(pEvCode, E_POINTER);
    *pEvCode = 0;
    {
        // Held just for the state check; keeping it while waiting would block Stop and the other
        // state changes.
        CAutoLock lock(&m_lock);
        if (m_state != State_Running)
            return VFW_E_WRONG_STATE;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(msTimeout < 0 ? 0 : msTimeout);
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(m_eventMutex);
            // The flag stays set until ResetCompletion, so repeated calls after the end return the
            // same code at once.
            if (m_bCompletionSignalled) {
                *pEvCode = m_lCompletionCode;
                return S_OK;
            }
        }
        if (msTimeout != static_cast<LONG>(INFINITE) && std::chrono::steady_clock::now() >= deadline)
            return E_ABORT;
        Sleep(5);
    }
}

HRESULT CFilterGraph::CancelDefaultHandling(LONG lEvCode)
{
    std::lock_guard<std::mutex> guard(m_eventMutex);
    // Other codes are queued anyway, so there is no default to cancel.
    if (!HasDefaultHandling(lEvCode))
        return E_INVALIDARG;
    m_cancelled.insert(lEvCode);
    return S_OK;
}

HRESULT CFilterGraph::RestoreDefaultHandling(LONG lEvCode)
{
    std::lock_guard<std::mutex> guard(m_eventMutex);
    if (!HasDefaultHandling(lEvCode))
        return E_INVALIDARG;
    m_cancelled.erase(lEvCode);
    return S_OK;
}

HRESULT CFilterGraph::FreeEventParams(LONG, LONG_PTR, LONG_PTR)
{
    // No event of this graph carries memory.
    return S_OK;
}

HRESULT CFilterGraph::SetNotifyWindow(OAHWND hwnd, LONG lMsg, LONG_PTR lInstanceData)
{
    std::lock_guard<std::mutex> guard(m_eventMutex);
    // A null window ends the messages; events are still queued and the handle still signals.
    m_hwndNotify = reinterpret_cast<HWND>(hwnd);
    m_lNotifyMsg = lMsg;
    m_lNotifyInstance = lInstanceData;
    // Events already waiting are announced at once.
    if (m_hwndNotify && !m_events.empty() && !(m_lNotifyFlags & AM_MEDIAEVENT_NONOTIFY))
        PostNotifyMessage(m_hwndNotify, m_lNotifyMsg, m_lNotifyInstance);
    return S_OK;
}

HRESULT CFilterGraph::SetNotifyFlags(LONG lNoNotifyFlags)
{
    // AM_MEDIAEVENT_NONOTIFY is the one flag accepted; any other bit fails and leaves the setting
    // unchanged.
    if (lNoNotifyFlags & ~AM_MEDIAEVENT_NONOTIFY)
        return E_INVALIDARG;
    std::lock_guard<std::mutex> guard(m_eventMutex);
    m_lNotifyFlags = lNoNotifyFlags;
    // Brings the handle in line with the new setting: unsignalled while notification is off,
    // otherwise signalled if events are waiting.
    if (lNoNotifyFlags & AM_MEDIAEVENT_NONOTIFY)
        m_evQueued.Reset();
    else if (!m_events.empty())
        m_evQueued.Set();
    return S_OK;
}

HRESULT CFilterGraph::GetNotifyFlags(LONG* lplNoNotifyFlags)
{
    CheckPointer(lplNoNotifyFlags, E_POINTER);
    std::lock_guard<std::mutex> guard(m_eventMutex);
    *lplNoNotifyFlags = m_lNotifyFlags;
    return S_OK;
}

