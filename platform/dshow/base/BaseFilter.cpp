/*
 * Keeps a filter's state, clock and place in its graph, and walks the filter's pins when the state
 * changes. Stop, Pause and Run hold m_pLock while they call the connected pins. The pins come from
 * the derived class through GetPinCount and GetPin, which the enumerator CEnumPins uses too,
 * holding a reference on the filter meanwhile. An enumerator remembers the pin version it began
 * with and refuses to go on once that has changed, until Reset.
 */
#include "dshow/base/BaseFilter.h"

#include "dshow/base/TaskMemory.h"

#include <cstring>

// The caller owns the copy and frees it as task memory. psz must not be null.
HRESULT AMGetTaskMemString(LPCSTR psz, LPSTR* ppszOut)
{
    CheckPointer(ppszOut, E_POINTER);
    size_t len = std::strlen(psz) + 1;
    *ppszOut = static_cast<LPSTR>(KobuTaskMemAlloc(len));
    if (!*ppszOut)
        return E_OUTOFMEMORY;
    std::memcpy(*ppszOut, psz, len);
    return S_OK;
}

CBaseFilter::CBaseFilter(LPCTSTR pName, LPUNKNOWN pUnk, CCritSec* pLock, REFCLSID clsid, HRESULT* phr)
    : CUnknown(pName, pUnk, phr), m_clsid(clsid), m_pLock(pLock)
{
}

CBaseFilter::~CBaseFilter()
{
    if (m_pClock) {
        m_pClock->Release();
        m_pClock = nullptr;
    }
}

HRESULT CBaseFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IBaseFilter)
        return GetInterface(static_cast<IBaseFilter*>(this), ppv);
    if (riid == IID_IMediaFilter)
        return GetInterface(static_cast<IMediaFilter*>(this), ppv);
    if (riid == IID_IPersist)
        return GetInterface(static_cast<IPersist*>(this), ppv);
    if (riid == IID_IAMovieSetup)
        return GetInterface(static_cast<IAMovieSetup*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CBaseFilter::GetClassID(CLSID* pClsID)
{
    CheckPointer(pClsID, E_POINTER);
    *pClsID = m_clsid;
    return S_OK;
}

// The timeout is ignored: state changes finish inside Stop, Pause and Run, so there is nothing to
// wait for.
HRESULT CBaseFilter::GetState(DWORD, FILTER_STATE* State)
{
    CheckPointer(State, E_POINTER);
    *State = m_State;
    return S_OK;
}

HRESULT CBaseFilter::SetSyncSource(IReferenceClock* pClock)
{
    CAutoLock lock(m_pLock);
    // The new clock is referenced before the old one is released, so setting the same clock again
    // cannot destroy it in between. Null leaves the filter without a clock.
    if (pClock)
        pClock->AddRef();
    if (m_pClock)
        m_pClock->Release();
    m_pClock = pClock;
    return S_OK;
}

// The caller receives a reference of its own, or null with S_OK when no clock is set.
HRESULT CBaseFilter::GetSyncSource(IReferenceClock** pClock)
{
    CheckPointer(pClock, E_POINTER);
    CAutoLock lock(m_pLock);
    if (m_pClock)
        m_pClock->AddRef();
    *pClock = m_pClock;
    return S_OK;
}

HRESULT CBaseFilter::Stop()
{
    CAutoLock lock(m_pLock);
    HRESULT hr = S_OK;
    if (m_State != State_Stopped) {
        int n = GetPinCount();
        for (int i = 0; i < n; ++i) {
            CBasePin* pPin = GetPin(i);
            if (pPin && pPin->IsConnected()) {
                // A failing pin does not end the loop: the others must still be stopped. The first
                // error is the one returned, and the filter counts as stopped even then.
                HRESULT hrTmp = pPin->Inactive();
                if (FAILED(hrTmp) && SUCCEEDED(hr))
                    hr = hrTmp;
            }
        }
    }
    m_State = State_Stopped;
    return hr;
}

HRESULT CBaseFilter::Pause()
{
    CAutoLock lock(m_pLock);
    // Coming from Running, the pins are not called; only the state changes.
    if (m_State == State_Stopped) {
        int n = GetPinCount();
        for (int i = 0; i < n; ++i) {
            CBasePin* pPin = GetPin(i);
            if (pPin && pPin->IsConnected()) {
                HRESULT hr = pPin->Active();
                if (FAILED(hr))
                    return hr;
            }
        }
    }
    m_State = State_Paused;
    return S_OK;
}

HRESULT CBaseFilter::Run(REFERENCE_TIME tStart)
{
    CAutoLock lock(m_pLock);
    // Stored before any pin is called, so StreamTime already counts from the new start. On a
    // filter that is already running this is the only effect.
    m_tStart = tStart;
    if (m_State == State_Stopped) {
        // Pins go through Active before Run. Pause takes m_pLock a second time on this thread, so
        // the lock has to be recursive.
        HRESULT hr = Pause();
        if (FAILED(hr))
            return hr;
    }
    if (m_State != State_Running) {
        int n = GetPinCount();
        for (int i = 0; i < n; ++i) {
            CBasePin* pPin = GetPin(i);
            if (pPin && pPin->IsConnected()) {
                HRESULT hr = pPin->Run(tStart);
                if (FAILED(hr))
                    return hr;
            }
        }
    }
    m_State = State_Running;
    return S_OK;
}

// With the clock at 5000000 and a start of 3000000, the stream time is 2000000, or 0.2 s in units
// of 100 ns. It is negative while the start still lies ahead.
HRESULT CBaseFilter::StreamTime(CRefTime& rtStream)
{
    if (!m_pClock)
        return VFW_E_NO_CLOCK;
    REFERENCE_TIME now = 0;
    HRESULT hr = m_pClock->GetTime(&now);
    if (FAILED(hr))
        return hr;
    rtStream = now - m_tStart.m_time;
    return S_OK;
}

BOOL CBaseFilter::IsActive()
{
    CAutoLock lock(m_pLock);
    return (m_State == State_Paused || m_State == State_Running) ? TRUE : FALSE;
}

HRESULT CBaseFilter::EnumPins(IEnumPins** ppEnum)
{
    CheckPointer(ppEnum, E_POINTER);
    *ppEnum = new (std::nothrow) CEnumPins(this, nullptr);
    return *ppEnum ? S_OK : E_OUTOFMEMORY;
}

// Id is matched against the pin's name, case included. The pin found carries a reference for the
// caller.
HRESULT CBaseFilter::FindPin(LPCSTR Id, IPin** ppPin)
{
    CheckPointer(ppPin, E_POINTER);
    CheckPointer(Id, E_POINTER);
    CAutoLock lock(m_pLock);
    int n = GetPinCount();
    for (int i = 0; i < n; ++i) {
        CBasePin* pPin = GetPin(i);
        if (pPin && std::strcmp(pPin->Name(), Id) == 0) {
            *ppPin = pPin;
            pPin->AddRef();
            return S_OK;
        }
    }
    *ppPin = nullptr;
    return VFW_E_NOT_FOUND;
}

HRESULT CBaseFilter::QueryFilterInfo(FILTER_INFO* pInfo)
{
    CheckPointer(pInfo, E_POINTER);
    std::memset(pInfo->achName, 0, sizeof(pInfo->achName));
    size_t len = m_pName.size();
    if (len >= MAX_FILTER_NAME) {
        // Cut at a character boundary.
        len = MAX_FILTER_NAME - 1;
        // A byte of the form 10xxxxxx continues a UTF-8 character, so the cut moves back to that
        // character's first byte. If a two-byte character has its second byte at MAX_FILTER_NAME -
        // 1, len drops by one and the whole character goes.
        while (len > 0 && (static_cast<unsigned char>(m_pName[len]) & 0xC0) == 0x80)
            --len;
    }
    std::memcpy(pInfo->achName, m_pName.data(), len);
    // The graph is handed out with a reference, which the caller must release.
    pInfo->pGraph = m_pGraph;
    if (m_pGraph)
        m_pGraph->AddRef();
    return S_OK;
}

// A null pGraph means leaving the graph: graph, sink and name are all cleared.
HRESULT CBaseFilter::JoinFilterGraph(IFilterGraph* pGraph, LPCSTR pName)
{
    CAutoLock lock(m_pLock);
    m_pGraph = pGraph;
    m_pSink = nullptr;
    if (pGraph) {
        IMediaEventSink* pSink = nullptr;
        if (SUCCEEDED(pGraph->QueryInterface(IID_PPV_ARGS(&pSink))) && pSink) {
            // Kept without a reference: the graph outlives its membership.
            m_pSink = pSink;
            pSink->Release();
        }
    }
    m_pName = (pGraph && pName) ? pName : "";
    return S_OK;
}

HRESULT CBaseFilter::QueryVendorInfo(LPSTR*) { return E_NOTIMPL; }

HRESULT CBaseFilter::NotifyEvent(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2)
{
    IMediaEventSink* pSink = m_pSink;
    if (!pSink)
        return E_NOTIMPL;
    if (EventCode == EC_COMPLETE && EventParam2 == 0)
        EventParam2 = reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this));
    return pSink->Notify(EventCode, EventParam1, EventParam2);
}

// The type pmt reaches the graph only through IFilterGraph2; the plain Reconnect has no parameter
// for it, so there it is dropped.
HRESULT CBaseFilter::ReconnectPin(IPin* pPin, const AM_MEDIA_TYPE* pmt)
{
    if (!m_pGraph)
        return E_NOINTERFACE;
    IFilterGraph2* pGraph2 = nullptr;
    if (SUCCEEDED(m_pGraph->QueryInterface(IID_PPV_ARGS(&pGraph2))) && pGraph2) {
        HRESULT hr = pGraph2->ReconnectEx(pPin, pmt);
        pGraph2->Release();
        return hr;
    }
    return m_pGraph->Reconnect(pPin);
}

// ---------------------------------------------------------------------------------------------
// CEnumPins

CEnumPins::CEnumPins(CBaseFilter* pFilter, CEnumPins* pEnumPins) : m_pFilter(pFilter)
{
    m_pFilter->AddRef();
    // A clone takes over position, count and version, and so continues where its source stands; a
    // fresh enumerator starts at pin 0.
    if (pEnumPins) {
        m_Position = pEnumPins->m_Position;
        m_PinCount = pEnumPins->m_PinCount;
        m_Version = pEnumPins->m_Version;
    } else {
        m_PinCount = m_pFilter->GetPinCount();
        m_Version = m_pFilter->GetPinVersion();
    }
}

CEnumPins::~CEnumPins() { m_pFilter->Release(); }

HRESULT CEnumPins::QueryInterface(REFIID riid, void** ppv)
{
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IEnumPins || riid == IID_IUnknown)
        return GetInterface(static_cast<IEnumPins*>(this), ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG CEnumPins::AddRef() { return static_cast<ULONG>(++m_cRef); }

ULONG CEnumPins::Release()
{
    // The count is kept in a local because m_cRef is gone after the delete.
    LONG ref = --m_cRef;
    if (ref == 0)
        delete this;
    return static_cast<ULONG>(ref);
}

// Without pcFetched only one pin may be asked for, since the caller could not learn how many of
// several were filled in. With three pins and the position at 2, a request for two yields one pin
// and S_FALSE.
HRESULT CEnumPins::Next(ULONG cPins, IPin** ppPins, ULONG* pcFetched)
{
    CheckPointer(ppPins, E_POINTER);
    if (pcFetched)
        *pcFetched = 0;
    else if (cPins > 1)
        return E_INVALIDARG;
    if (AreWeOutOfSync())
        return VFW_E_ENUM_OUT_OF_SYNC;
    ULONG fetched = 0;
    while (fetched < cPins && m_Position < m_PinCount) {
        // The position moves on before the null check, so a missing pin is passed over and not
        // asked for again.
        CBasePin* pPin = m_pFilter->GetPin(m_Position++);
        if (!pPin)
            continue;
        ppPins[fetched] = pPin;
        pPin->AddRef();
        ++fetched;
    }
    if (pcFetched)
        *pcFetched = fetched;
    return fetched == cPins ? S_OK : S_FALSE;
}

HRESULT CEnumPins::Skip(ULONG cPins)
{
    if (AreWeOutOfSync())
        return VFW_E_ENUM_OUT_OF_SYNC;
    int left = m_PinCount - m_Position;
    // Skipping too far leaves the position alone: with three pins and the position at 1, Skip(3)
    // exceeds the 2 left and moves nothing. The check also keeps the cast to int below in range.
    if (static_cast<LONGLONG>(cPins) > left)
        return S_FALSE;
    m_Position += static_cast<int>(cPins);
    return S_OK;
}

// Takes the filter's present version and count, which makes an enumerator that was out of sync
// usable again.
HRESULT CEnumPins::Reset()
{
    m_Version = m_pFilter->GetPinVersion();
    m_PinCount = m_pFilter->GetPinCount();
    m_Position = 0;
    return S_OK;
}

HRESULT CEnumPins::Clone(IEnumPins** ppEnum)
{
    CheckPointer(ppEnum, E_POINTER);
    if (AreWeOutOfSync()) {
        *ppEnum = nullptr;
        return VFW_E_ENUM_OUT_OF_SYNC;
    }
    *ppEnum = new (std::nothrow) CEnumPins(m_pFilter, this);
    return *ppEnum ? S_OK : E_OUTOFMEMORY;
}
