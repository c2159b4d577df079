/*
 * Moves all filters between stopped, paused and running, and supplies the clock that stream time
 * is measured against. The public methods take m_lock and call PauseInternal, RunInternal and
 * StopInternal; a start from stopped always passes through pause. m_tStart holds the clock time at
 * which stream time is 0, while m_rtPausedStream keeps the stream time when the graph is not
 * running. If Run or Pause fails part way, StopInternal brings the filters back to stopped.
 */
#include "dshow/engine/FilterGraph.h"

#include "dshow/base/RefClock.h"

#include <chrono>

// State changes of all filters, downstream first, and the reference clock.

void CFilterGraph::ResetCompletion()
{
    // Built before the mutex is taken, so the filters are examined without blocking Notify. The
    // raw pointers hold no reference and serve only for comparison.
    std::set<IBaseFilter*> renderers;
    for (const FilterEntry& e : m_filters)
        if (IsRenderer(e.filter))
            renderers.insert(e.filter);
    std::lock_guard<std::mutex> guard(m_eventMutex);
    m_renderers = std::move(renderers);
    m_completed.clear();
    m_bCompleteSent = false;
    m_hrComplete = S_OK;
    // m_lCompletionCode may keep its old value, since it is read only while this flag is set.
    // Events already queued stay there.
    m_bCompletionSignalled = false;
}

REFERENCE_TIME CFilterGraph::StreamTimeNow()
{
    // Without a clock, or if it fails, the last paused stream time is returned.
    if (m_state == State_Running && m_pClock) {
        REFERENCE_TIME now = 0;
        if (SUCCEEDED(m_pClock->GetTime(&now)))
            return now - m_tStart;
    }
    return m_rtPausedStream;
}

HRESULT CFilterGraph::PauseInternal()
{
    if (m_state == State_Stopped) {
        // A clock set by the application is respected, even a null one, which means running
        // without a clock.
        if (!m_bClockSetByApp && !m_pClock)
            SetDefaultSyncSource();
        // Done before any filter is paused, so that a completion reported early is counted against
        // the new set of renderers.
        ResetCompletion();
        m_rtPausedStream = 0;
    } else if (m_state == State_Running) {
        // Read while m_state is still running; afterwards StreamTimeNow would return the old
        // paused value.
        m_rtPausedStream = StreamTimeNow();
    }
    HRESULT result = S_OK;
    for (IBaseFilter* pFilter : DownstreamFirst()) {
        HRESULT hr = pFilter->Pause();
        if (FAILED(hr))
            return hr;
        // S_FALSE means a filter is still completing its change; it is passed on so that the
        // caller knows to wait with GetState.
        if (hr == S_FALSE)
            result = S_FALSE;
    }
    m_state = State_Paused;
    return result;
}

HRESULT CFilterGraph::RunInternal(bool)
{
    HRESULT result = S_OK;
    if (m_state == State_Stopped) {
        result = PauseInternal();
        if (FAILED(result))
            return result;
    }
    // Stream time goes on from where the pause left it, a little ahead so that every filter
    // has its start time before the first sample is due.
    REFERENCE_TIME now = 0;
    // Subtracting the paused time makes the stream continue. For illustration, with the clock at
    // 1000, a paused time of 200 and a lead of 10, m_tStart is 810: stream time is 190 now and
    // reaches 200 after the lead.
    if (m_pClock && SUCCEEDED(m_pClock->GetTime(&now)))
        m_tStart = now + 10 * MILLISECONDS - m_rtPausedStream;
    else
        m_tStart = 0;
    for (IBaseFilter* pFilter : DownstreamFirst()) {
        HRESULT hr = pFilter->Run(m_tStart);
        if (FAILED(hr))
            return hr;
    }
    m_state = State_Running;
    return result;
}

HRESULT CFilterGraph::StopInternal()
{
    if (m_state != State_Stopped) {
        // Must precede the state change, because GetCurrentPosition returns m_rtStoppedAt itself
        // once the graph is stopped.
        LONGLONG position = 0;
        if (SUCCEEDED(GetCurrentPosition(&position)))
            m_rtStoppedAt = position;
    }
    HRESULT result = S_OK;
    // Also runs when m_state is already stopped: a failed start from stopped can leave some
    // filters paused without m_state having changed. A filter that fails does not keep the others
    // from stopping; the first failure is returned.
    for (IBaseFilter* pFilter : DownstreamFirst()) {
        HRESULT hr = pFilter->Stop();
        if (FAILED(hr) && SUCCEEDED(result))
            result = hr;
    }
    m_state = State_Stopped;
    m_rtPausedStream = 0;
    return result;
}

HRESULT CFilterGraph::Run()
{
    CAutoLock lock(&m_lock);
    if (m_state == State_Running)
        return S_OK;
    HRESULT hr = RunInternal(true);
    if (FAILED(hr))
        StopInternal();
    return hr;
}

// The given start time is ignored; RunInternal sets its own.
HRESULT CFilterGraph::Run(REFERENCE_TIME) { return Run(); }

HRESULT CFilterGraph::Pause()
{
    CAutoLock lock(&m_lock);
    HRESULT hr = PauseInternal();
    if (FAILED(hr))
        StopInternal();
    return hr;
}

HRESULT CFilterGraph::Stop()
{
    CAutoLock lock(&m_lock);
    return StopInternal();
}

HRESULT CFilterGraph::GetState(DWORD dwMilliSecsTimeout, FILTER_STATE* State)
{
    CheckPointer(State, E_POINTER);
    std::vector<ComPtr<IBaseFilter>> filters;
    {
        // The filters are copied with references so that m_lock is free during the waits below and
        // a filter removed meanwhile stays alive.
        CAutoLock lock(&m_lock);
        *State = m_state;
        for (const FilterEntry& e : m_filters)
            filters.push_back(e.filter);
    }
    // One deadline for all filters: with 1000 ms, if the first takes 700, the second gets 300.
    // Once it has passed, the rest are asked with a timeout of 0.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(dwMilliSecsTimeout);
    HRESULT result = S_OK;
    for (IBaseFilter* pFilter : filters) {
        DWORD left = 0;
        if (dwMilliSecsTimeout == INFINITE) {
            left = INFINITE;
        } else {
            auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            left = remaining.count() > 0 ? static_cast<DWORD>(remaining.count()) : 0;
        }
        FILTER_STATE fs;
        HRESULT hr = pFilter->GetState(left, &fs);
        if (FAILED(hr)) {
            result = hr;
            break;
        }
        // An unfinished change outranks VFW_S_CANT_CUE, which outranks S_OK, whatever the order of
        // the filters.
        if (hr == VFW_S_STATE_INTERMEDIATE)
            result = VFW_S_STATE_INTERMEDIATE;
        else if (hr == VFW_S_CANT_CUE && result == S_OK)
            result = VFW_S_CANT_CUE;
    }
    return result;
}

HRESULT CFilterGraph::GetState(LONG msTimeout, OAFilterState* pfs)
{
    CheckPointer(pfs, E_POINTER);
    FILTER_STATE fs = State_Stopped;
    // A timeout of -1 becomes INFINITE through the cast.
    HRESULT hr = GetState(static_cast<DWORD>(msTimeout), &fs);
    *pfs = fs;
    return hr;
}

HRESULT CFilterGraph::StopWhenReady()
{
    CAutoLock lock(&m_lock);
    HRESULT hr = PauseInternal();
    if (SUCCEEDED(hr)) {
        FILTER_STATE fs;
        // Waits until the filters have finished pausing, and only then stops them. m_lock stays
        // held, so other state changes wait as well.
        GetState(static_cast<DWORD>(INFINITE), &fs);
    }
    StopInternal();
    return hr;
}

HRESULT CFilterGraph::GetClassID(CLSID* pClassID)
{
    CheckPointer(pClassID, E_POINTER);
    *pClassID = CLSID_FilterGraph;
    return S_OK;
}

HRESULT CFilterGraph::SetSyncSource(IReferenceClock* pClock)
{
    CAutoLock lock(&m_lock);
    if (m_state != State_Stopped)
        return VFW_E_NOT_STOPPED;
    m_pClock = pClock;
    // Set for a null clock too, so that PauseInternal does not replace it with a default.
    m_bClockSetByApp = true;
    for (const FilterEntry& e : m_filters)
        e.filter->SetSyncSource(pClock);
    return S_OK;
}

HRESULT CFilterGraph::GetSyncSource(IReferenceClock** pClock)
{
    CheckPointer(pClock, E_POINTER);
    CAutoLock lock(&m_lock);
    return m_pClock.CopyTo(pClock);
}

HRESULT CFilterGraph::SetDefaultSyncSource()
{
    CAutoLock lock(&m_lock);
    if (m_state != State_Stopped)
        return VFW_E_NOT_STOPPED;
    // A clock of a renderer first (the audio renderer's), then of any filter, else the system's.
    ComPtr<IReferenceClock> pChosen;
    // The first pass considers renderers only, the second every filter; each stops at the first
    // that offers IReferenceClock.
    for (int pass = 0; pass < 2 && !pChosen; ++pass) {
        for (const FilterEntry& e : m_filters) {
            if (pass == 0 && !IsRenderer(e.filter))
                continue;
            if (SUCCEEDED(e.filter->QueryInterface(IID_PPV_ARGS(&pChosen))) && pChosen)
                break;
        }
    }
    if (!pChosen) {
        HRESULT hr = S_OK;
        CUnknown* pSystemClock = CSystemClock::CreateInstance(nullptr, &hr);
        if (!pSystemClock)
            return E_OUTOFMEMORY;
        // A new CUnknown object starts with a reference count of 0, and this query adds the first
        // reference. If it fails nobody owns the object, hence the direct delete.
        hr = pSystemClock->NonDelegatingQueryInterface(IID_IReferenceClock, reinterpret_cast<void**>(&pChosen));
        if (FAILED(hr)) {
            delete pSystemClock;
            return hr;
        }
    }
    m_pClock = std::move(pChosen);
    // Every filter gets the same clock, including the one that provides it, so that all measure
    // the same stream time.
    for (const FilterEntry& e : m_filters)
        e.filter->SetSyncSource(m_pClock);
    m_bClockSetByApp = false;
    return S_OK;
}

