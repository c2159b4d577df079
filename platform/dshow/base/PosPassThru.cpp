/*
 * Answers seeking and position requests by passing them to whatever is connected to a given pin.
 * Forwarded calls look up the peer's IMediaSeeking anew, so a changed connection takes effect at
 * once. The renderer variant also records the times of the media it is given, and
 * GetCurrentPosition prefers a recorded position to the peer's answer. The functions at the end
 * create either variant and hand out its inner IUnknown, which lets it be aggregated.
 */
#include "dshow/base/PosPassThru.h"

#include <new>

CPosPassThru::CPosPassThru(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr, IPin* pPin)
    : CUnknown(pName, pUnk, phr), m_pPin(pPin)
{
    if (!pPin && phr)
        *phr = E_POINTER;
}

HRESULT CPosPassThru::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IMediaSeeking)
        return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
    if (riid == IID_IMediaPosition)
        return GetInterface(static_cast<IMediaPosition*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CPosPassThru::SetPin(IPin* pPin)
{
    m_pPin = pPin;
    return S_OK;
}

// On success the caller owns a reference to *ppMS and must release it. A missing pin, no
// connection and a peer without IMediaSeeking all come back as E_NOTIMPL with *ppMS null.
HRESULT CPosPassThru::GetPeerSeeking(IMediaSeeking** ppMS)
{
    *ppMS = nullptr;
    if (!m_pPin)
        return E_NOTIMPL;
    IPin* pConnected = nullptr;
    HRESULT hr = m_pPin->ConnectedTo(&pConnected);
    if (FAILED(hr) || !pConnected)
        return E_NOTIMPL;
    hr = pConnected->QueryInterface(IID_PPV_ARGS(ppMS));
    pConnected->Release();
    if (FAILED(hr) || !*ppMS) {
        *ppMS = nullptr;
        return E_NOTIMPL;
    }
    return S_OK;
}

// Expands to the rest of a function body: it declares pMS and hr and ends in a return, so it must
// come last and appear once per scope. The final return has no semicolon, which the use supplies.
#define KOBU_PASS_SEEKING(call)                   \
    IMediaSeeking* pMS = nullptr;                 \
    HRESULT hr = GetPeerSeeking(&pMS);            \
    if (FAILED(hr))                               \
        return hr;                                \
    hr = pMS->call;                               \
    pMS->Release();                               \
    return hr

HRESULT CPosPassThru::GetCapabilities(DWORD* pCapabilities) { KOBU_PASS_SEEKING(GetCapabilities(pCapabilities)); }
HRESULT CPosPassThru::CheckCapabilities(DWORD* pCapabilities) { KOBU_PASS_SEEKING(CheckCapabilities(pCapabilities)); }
HRESULT CPosPassThru::IsFormatSupported(const GUID* pFormat) { KOBU_PASS_SEEKING(IsFormatSupported(pFormat)); }
HRESULT CPosPassThru::QueryPreferredFormat(GUID* pFormat) { KOBU_PASS_SEEKING(QueryPreferredFormat(pFormat)); }
HRESULT CPosPassThru::GetTimeFormat(GUID* pFormat) { KOBU_PASS_SEEKING(GetTimeFormat(pFormat)); }
HRESULT CPosPassThru::IsUsingTimeFormat(const GUID* pFormat) { KOBU_PASS_SEEKING(IsUsingTimeFormat(pFormat)); }
HRESULT CPosPassThru::SetTimeFormat(const GUID* pFormat) { KOBU_PASS_SEEKING(SetTimeFormat(pFormat)); }
HRESULT CPosPassThru::GetDuration(LONGLONG* pDuration) { KOBU_PASS_SEEKING(GetDuration(pDuration)); }
HRESULT CPosPassThru::GetStopPosition(LONGLONG* pStop) { KOBU_PASS_SEEKING(GetStopPosition(pStop)); }
HRESULT CPosPassThru::ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                        const GUID* pSourceFormat)
{
    KOBU_PASS_SEEKING(ConvertTimeFormat(pTarget, pTargetFormat, Source, pSourceFormat));
}
HRESULT CPosPassThru::SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags)
{
    KOBU_PASS_SEEKING(SetPositions(pCurrent, dwCurrentFlags, pStop, dwStopFlags));
}
HRESULT CPosPassThru::GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) { KOBU_PASS_SEEKING(GetAvailable(pEarliest, pLatest)); }
HRESULT CPosPassThru::SetRate(double dRate)
{
    if (dRate == 0.0)
        return E_INVALIDARG;
    KOBU_PASS_SEEKING(SetRate(dRate));
}
HRESULT CPosPassThru::GetRate(double* pdRate) { KOBU_PASS_SEEKING(GetRate(pdRate)); }
HRESULT CPosPassThru::GetPreroll(LONGLONG* pllPreroll) { KOBU_PASS_SEEKING(GetPreroll(pllPreroll)); }

// This class records no position of its own; the failure sends GetCurrentPosition to the peer.
HRESULT CPosPassThru::GetMediaTime(LONGLONG*, LONGLONG*) { return E_FAIL; }

HRESULT CPosPassThru::GetCurrentPosition(LONGLONG* pCurrent)
{
    CheckPointer(pCurrent, E_POINTER);
    // Our own idea of the position wins when it is in media time.
    LONGLONG current = 0;
    if (SUCCEEDED(GetMediaTime(&current, nullptr))) {
        IMediaSeeking* pMS = nullptr;
        // Stays true when no peer is found, so a recorded position is used even without a
        // connection. If the peer works in another format, such as frames, the recorded media time
        // would be in the wrong unit, and the peer is asked instead.
        bool mediaTime = true;
        if (SUCCEEDED(GetPeerSeeking(&pMS))) {
            mediaTime = pMS->IsUsingTimeFormat(&TIME_FORMAT_MEDIA_TIME) == S_OK;
            pMS->Release();
        }
        if (mediaTime) {
            *pCurrent = current;
            return S_OK;
        }
    }
    KOBU_PASS_SEEKING(GetCurrentPosition(pCurrent));
}

HRESULT CPosPassThru::GetPositions(LONGLONG* pCurrent, LONGLONG* pStop)
{
    return PositionsOf(pCurrent, pStop);
}

// ---------------------------------------------------------------------------------------------

CRendererPosPassThru::CRendererPosPassThru(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr, IPin* pPin)
    : CPosPassThru(pName, pUnk, phr, pPin)
{
}

HRESULT CRendererPosPassThru::RegisterMediaTime(IMediaSample* pMediaSample)
{
    CheckPointer(pMediaSample, E_POINTER);
    REFERENCE_TIME start = 0, stop = 0;
    HRESULT hr = pMediaSample->GetTime(&start, &stop);
    if (FAILED(hr))
        return hr;
    return RegisterMediaTime(start, stop);
}

HRESULT CRendererPosPassThru::RegisterMediaTime(LONGLONG StartTime, LONGLONG EndTime)
{
    // Start, end and m_bReset change under one lock, so GetMediaTime cannot see a half-updated
    // range.
    CAutoLock lock(&m_PositionLock);
    m_StartMedia = StartTime;
    m_EndMedia = EndTime;
    m_bReset = FALSE;
    return S_OK;
}

HRESULT CRendererPosPassThru::ResetMediaTime()
{
    CAutoLock lock(&m_PositionLock);
    m_StartMedia = 0;
    m_EndMedia = 0;
    // Marks the zeros as no position rather than time 0: GetMediaTime fails until a time is
    // registered or EOS sets one.
    m_bReset = TRUE;
    return S_OK;
}

HRESULT CRendererPosPassThru::EOS()
{
    LONGLONG stop = 0;
    // Asked before the lock is taken, so m_PositionLock is not held during a call into the peer.
    HRESULT hr = GetStopPosition(&stop);
    CAutoLock lock(&m_PositionLock);
    if (SUCCEEDED(hr)) {
        // Both ends become the stop position: a last range of 49600000 to 50000000 with a stop at
        // 50000000 now reports 50000000 as current. If the peer gives no stop, the old range
        // stays.
        m_StartMedia = m_EndMedia = stop;
        m_bReset = FALSE;
    }
    return hr;
}

HRESULT CRendererPosPassThru::GetMediaTime(LONGLONG* pStartTime, LONGLONG* pEndTime)
{
    CAutoLock lock(&m_PositionLock);
    if (m_bReset)
        return E_FAIL;
    if (pStartTime)
        *pStartTime = m_StartMedia;
    if (pEndTime)
        *pEndTime = m_EndMedia;
    return S_OK;
}

namespace {

// p's inner IUnknown; a failed p (or none) is deleted.
HRESULT AdoptPassThru(CPosPassThru* p, HRESULT hrCreate, IUnknown** ppPassThru)
{
    // p is tested first, because a failed allocation never runs the constructor and leaves the
    // creator's hr at S_OK.
    if (!p)
        return E_OUTOFMEMORY;
    if (FAILED(hrCreate)) {
        delete p;
        return hrCreate;
    }
    // The non-delegating query gives the object's own IUnknown even when it is aggregated; the
    // ordinary one would go to the outer object.
    return p->NonDelegatingQueryInterface(IID_IUnknown, reinterpret_cast<void**>(ppPassThru));
}

} // namespace

HRESULT CreatePosPassThru(LPUNKNOWN pAgg, BOOL bRenderer, IPin* pPin, IUnknown** ppPassThru)
{
    CheckPointer(ppPassThru, E_POINTER);
    *ppPassThru = nullptr;
    // The constructor reports through hr: a null pPin sets E_POINTER, and AdoptPassThru then
    // deletes the object and returns that code.
    HRESULT hr = S_OK;
    CPosPassThru* p = bRenderer ? new (std::nothrow) CRendererPosPassThru("Render Pass Through", pAgg, &hr, pPin)
                                : new (std::nothrow) CPosPassThru("Pass Through", pAgg, &hr, pPin);
    return AdoptPassThru(p, hr, ppPassThru);
}

KobuPosPassThru::~KobuPosPassThru()
{
    if (m_pUnknown)
        m_pUnknown->Release();
}

// The reference obtained goes into m_pUnknown and is released by the destructor.
HRESULT KobuPosPassThru::Adopt(CPosPassThru* p, HRESULT hrCreate) { return AdoptPassThru(p, hrCreate, &m_pUnknown); }

HRESULT KobuPosPassThru::QueryInterface(LPUNKNOWN pOwner, IPin* pPin, REFIID riid, void** ppv)
{
    return QueryInterface([&](HRESULT* phr) { return new (std::nothrow) CPosPassThru("Pass Through", pOwner, phr, pPin); },
                          riid, ppv);
}
