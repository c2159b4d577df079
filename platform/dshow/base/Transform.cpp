/*
 * Takes samples from an input pin, has a derived filter transform them and delivers the results
 * through an output pin. A sample enters at CTransformInputPin::Receive, gets an output buffer
 * from InitializeOutputSample, goes through Transform and is then delivered or skipped. Two locks
 * divide the work: m_csFilter covers state changes and flushing, m_csReceive covers samples and
 * the end of stream. Stop and Pause take m_csFilter first and m_csReceive second, an order other
 * code has to keep. Both pins are made together, so code that has m_pInput may use m_pOutput.
 */
#include "dshow/base/Transform.h"

#include "dshow/base/PosPassThru.h"

#include <cstring>

CTransformFilter::CTransformFilter(LPCTSTR pName, LPUNKNOWN pUnk, REFCLSID clsid)
    : CBaseFilter(pName, pUnk, &m_csFilter, clsid)
{
}

CTransformFilter::~CTransformFilter()
{
    delete m_pInput;
    delete m_pOutput;
}

int CTransformFilter::GetPinCount() { return 2; }

CBasePin* CTransformFilter::GetPin(int n)
{
    // new (std::nothrow) gives null when memory runs out, which is what PinsMadeTogether tests
    // for; a throwing new would bypass its clean-up of the input pin.
    return PinsMadeTogether(
        n, [this](HRESULT* hr) { return new (std::nothrow) CTransformInputPin("Transform input pin", this, hr, "XForm In"); },
        [this](HRESULT* hr) { return new (std::nothrow) CTransformOutputPin("Transform output pin", this, hr, "XForm Out"); });
}

HRESULT CTransformFilter::FindPin(LPCSTR Id, IPin** ppPin)
{
    CheckPointer(ppPin, E_POINTER);
    CheckPointer(Id, E_POINTER);
    // These ids match what the pins return from QueryId. The pin names "XForm In" and "XForm Out"
    // are different and fall through to the base lookup.
    if (std::strcmp(Id, "In") == 0)
        *ppPin = GetPin(0);
    else if (std::strcmp(Id, "Out") == 0)
        *ppPin = GetPin(1);
    else
        return CBaseFilter::FindPin(Id, ppPin);
    if (!*ppPin)
        return VFW_E_NOT_FOUND;
    (*ppPin)->AddRef();
    return S_OK;
}

// Not pure virtual, so a derived filter that replaces Receive can leave it out. With the Receive
// below, leaving it out fails the first media sample.
HRESULT CTransformFilter::Transform(IMediaSample*, IMediaSample*) { return E_UNEXPECTED; }

HRESULT CTransformFilter::InitializeOutputSample(IMediaSample* pSample, IMediaSample** ppOutSample)
{
    AM_SAMPLE2_PROPERTIES* const pProps = m_pInput->SampleProps();
    DWORD dwFlags = m_bSampleSkipped ? AM_GBF_PREVFRAMESKIPPED : 0;
    if (!(pProps->dwSampleFlags & AM_SAMPLE_SPLICEPOINT))
        dwFlags |= AM_GBF_NOTASYNCPOINT;

    IMediaSample* pOutSample = nullptr;
    HRESULT hr = m_pOutput->GetDeliveryBuffer(&pOutSample,
                                              (pProps->dwSampleFlags & AM_SAMPLE_TIMEVALID) ? &pProps->tStart : nullptr,
                                              (pProps->dwSampleFlags & AM_SAMPLE_STOPVALID) ? &pProps->tStop : nullptr,
                                              dwFlags);
    *ppOutSample = pOutSample;
    if (FAILED(hr))
        return hr;

    IMediaSample2* pOut2 = nullptr;
    if (SUCCEEDED(pOutSample->QueryInterface(IID_PPV_ARGS(&pOut2))) && pOut2) {
        AM_SAMPLE2_PROPERTIES outProps;
        // Reading stops before tStart, which brings in the output buffer's own flags and lActual.
        // lActual is written back unchanged, so the input's data length does not replace that of
        // the output.
        hr = pOut2->GetProperties(offsetof(AM_SAMPLE2_PROPERTIES, tStart), reinterpret_cast<BYTE*>(&outProps));
        if (SUCCEEDED(hr)) {
            outProps.dwTypeSpecificFlags = pProps->dwTypeSpecificFlags;
            // The type-changed bit stays the output buffer's own, as it tells of a new type
            // attached to that buffer; the other bits come from the input.
            outProps.dwSampleFlags = (outProps.dwSampleFlags & AM_SAMPLE_TYPECHANGED) |
                                     (pProps->dwSampleFlags & ~AM_SAMPLE_TYPECHANGED);
            outProps.tStart = pProps->tStart;
            outProps.tStop = pProps->tStop;
            // The write ends before dwStreamId, so the output's stream id, media type pointer and
            // buffer fields stay untouched.
            outProps.cbData = offsetof(AM_SAMPLE2_PROPERTIES, dwStreamId);
            hr = pOut2->SetProperties(offsetof(AM_SAMPLE2_PROPERTIES, dwStreamId), reinterpret_cast<BYTE*>(&outProps));
        }
        pOut2->Release();
        if (pProps->dwSampleFlags & AM_SAMPLE_DATADISCONTINUITY)
            m_bSampleSkipped = FALSE;
    } else {
        if (pProps->dwSampleFlags & AM_SAMPLE_TIMEVALID)
            pOutSample->SetTime(&pProps->tStart, (pProps->dwSampleFlags & AM_SAMPLE_STOPVALID) ? &pProps->tStop : nullptr);
        if (pProps->dwSampleFlags & AM_SAMPLE_SPLICEPOINT)
            pOutSample->SetSyncPoint(TRUE);
        if (pProps->dwSampleFlags & AM_SAMPLE_DATADISCONTINUITY) {
            pOutSample->SetDiscontinuity(TRUE);
            m_bSampleSkipped = FALSE;
        }
    }
    // The gap left by a skipped sample still has to be marked when the input brought no
    // discontinuity of its own.
    if (m_bSampleSkipped)
        pOutSample->SetDiscontinuity(TRUE);

    LONGLONG mediaStart, mediaEnd;
    if (pSample->GetMediaTime(&mediaStart, &mediaEnd) == S_OK)
        pOutSample->SetMediaTime(&mediaStart, &mediaEnd);
    return S_OK;
}

HRESULT CTransformFilter::Receive(IMediaSample* pSample)
{
    AM_SAMPLE2_PROPERTIES* const pProps = m_pInput->SampleProps();
    // Samples of other streams, such as control data, go downstream as they are, without Transform
    // or a new buffer.
    if (pProps->dwStreamId != AM_STREAM_MEDIA)
        return m_pOutput->Deliver(pSample);

    IMediaSample* pOutSample = nullptr;
    HRESULT hr = InitializeOutputSample(pSample, &pOutSample);
    if (FAILED(hr))
        return hr;
    hr = Transform(pSample, pOutSample);
    if (FAILED(hr)) {
        pOutSample->Release();
        return hr;
    }
    if (hr == S_OK) {
        hr = m_pOutput->Deliver(pOutSample);
        m_bSampleSkipped = FALSE;
    } else {
        // S_FALSE: the sample is skipped, which the graph hears about once.
        m_bSampleSkipped = TRUE;
        if (!m_bQualityChanged) {
            NotifyEvent(EC_QUALITY_CHANGE, 0, 0);
            m_bQualityChanged = TRUE;
        }
        // S_FALSE returned from Receive would tell the upstream filter to stop sending, so a
        // skipped sample counts as success.
        hr = S_OK;
    }
    pOutSample->Release();
    return hr;
}

// The flag is set whatever the delivery returned, and keeps Pause from announcing the end again
// while the input is unconnected.
HRESULT CTransformFilter::EndOfStream()
{
    HRESULT hr = S_OK;
    if (m_pOutput)
        hr = m_pOutput->DeliverEndOfStream();
    m_bEOSDelivered = TRUE;
    return hr;
}

// This class queues no samples, so passing the call on is enough; a derived filter that holds data
// back has to discard it in an override.
HRESULT CTransformFilter::BeginFlush()
{
    if (!m_pOutput)
        return S_OK;
    return m_pOutput->DeliverBeginFlush();
}

HRESULT CTransformFilter::EndFlush()
{
    if (!m_pOutput)
        return S_OK;
    return m_pOutput->DeliverEndFlush();
}

HRESULT CTransformFilter::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate)
{
    if (m_pOutput)
        return m_pOutput->DeliverNewSegment(tStart, tStop, dRate);
    return S_OK;
}

HRESULT CTransformFilter::Stop()
{
    CAutoLock lock(&m_csFilter);
    if (m_State == State_Stopped)
        return S_OK;
    if (!m_pInput || !m_pInput->IsConnected() || !m_pOutput->IsConnected()) {
        if (m_pInput && m_pInput->IsConnected())
            m_pInput->Inactive();
        if (m_pOutput && m_pOutput->IsConnected())
            m_pOutput->Inactive();
        m_State = State_Stopped;
        m_bEOSDelivered = FALSE;
        return S_OK;
    }
    // Decommitting the input's allocator releases a streaming thread waiting for a buffer, so
    // that the receive lock can be taken.
    m_pInput->Inactive();
    // Once this lock is held, no Receive or EndOfStream from the input pin is in progress, so
    // StopStreaming can release what Transform uses.
    CAutoLock lockReceive(&m_csReceive);
    m_pOutput->Inactive();
    HRESULT hr = StopStreaming();
    if (SUCCEEDED(hr)) {
        m_State = State_Stopped;
        m_bEOSDelivered = FALSE;
    }
    return hr;
}

HRESULT CTransformFilter::Pause()
{
    CAutoLock lock(&m_csFilter);
    HRESULT hr = S_OK;
    if (m_State == State_Paused) {
        // Nothing to do.
    } else if (!m_pInput || !m_pInput->IsConnected()) {
        // Without input there will be no data: say so downstream at once.
        if (m_pOutput && m_pOutput->IsConnected() && !m_bEOSDelivered) {
            // From State_Running the output pin is active already; from State_Stopped it has to be
            // activated before the end of stream goes out.
            if (m_State == State_Stopped)
                m_pOutput->Active();
            m_pOutput->DeliverEndOfStream();
            m_bEOSDelivered = TRUE;
        }
        m_State = State_Paused;
    } else if (!m_pOutput->IsConnected()) {
        if (m_State == State_Stopped)
            m_pInput->Active();
        m_State = State_Paused;
    } else {
        if (m_State == State_Stopped) {
            // StartStreaming runs under the receive lock and ahead of the base class; if it fails,
            // CBaseFilter::Pause is not called and m_State stays as it was.
            CAutoLock lockReceive(&m_csReceive);
            hr = StartStreaming();
        }
        if (SUCCEEDED(hr))
            hr = CBaseFilter::Pause();
    }
    m_bSampleSkipped = FALSE;
    m_bQualityChanged = FALSE;
    return hr;
}

// ---------------------------------------------------------------------------------------------
// CTransformInputPin

CTransformInputPin::CTransformInputPin(LPCTSTR pObjectName, CTransformFilter* pTransformFilter, HRESULT* phr,
                                       LPCSTR pName)
    : CBaseInputPin(pObjectName, pTransformFilter, &pTransformFilter->m_csFilter, phr, pName),
      m_pTransformFilter(pTransformFilter)
{
}

HRESULT CTransformInputPin::CheckConnect(IPin* pPin)
{
    HRESULT hr = m_pTransformFilter->CheckConnect(PINDIR_INPUT, pPin);
    if (FAILED(hr))
        return hr;
    return CBaseInputPin::CheckConnect(pPin);
}

HRESULT CTransformInputPin::BreakConnect()
{
    m_pTransformFilter->BreakConnect(PINDIR_INPUT);
    return CBaseInputPin::BreakConnect();
}

HRESULT CTransformInputPin::CompleteConnect(IPin* pReceivePin)
{
    HRESULT hr = m_pTransformFilter->CompleteConnect(PINDIR_INPUT, pReceivePin);
    if (FAILED(hr))
        return hr;
    return CBaseInputPin::CompleteConnect(pReceivePin);
}

// With the output connected, a new input type must also convert to the type in use there, so
// reconnecting the input cannot invalidate the downstream link.
HRESULT CTransformInputPin::CheckMediaType(const CMediaType* pmt)
{
    HRESULT hr = m_pTransformFilter->CheckInputType(pmt);
    if (hr != S_OK)
        return hr;
    if (m_pTransformFilter->m_pOutput && m_pTransformFilter->m_pOutput->IsConnected())
        return m_pTransformFilter->CheckTransform(pmt, &m_pTransformFilter->m_pOutput->CurrentMediaType());
    return S_OK;
}

// The pin stores the type first, so the filter's hook already sees it through CurrentMediaType.
HRESULT CTransformInputPin::SetMediaType(const CMediaType* mtIn)
{
    HRESULT hr = CBasePin::SetMediaType(mtIn);
    if (FAILED(hr))
        return hr;
    return m_pTransformFilter->SetMediaType(PINDIR_INPUT, mtIn);
}

HRESULT CTransformInputPin::CheckStreaming()
{
    if (!m_pTransformFilter->m_pOutput->IsConnected())
        return VFW_E_NOT_CONNECTED;
    return CBaseInputPin::CheckStreaming();
}

HRESULT CTransformInputPin::EndOfStream()
{
    // The receive lock makes the end of stream wait for a sample still in Transform, so it cannot
    // overtake that sample.
    CAutoLock lock(&m_pTransformFilter->m_csReceive);
    HRESULT hr = CheckStreaming();
    if (hr == S_OK)
        hr = m_pTransformFilter->EndOfStream();
    return hr;
}

HRESULT CTransformInputPin::BeginFlush()
{
    // Taking m_csReceive here could deadlock: a Receive blocked downstream holds it, and this
    // flush is what frees that call.
    CAutoLock lock(&m_pTransformFilter->m_csFilter);
    if (!IsConnected() || !m_pTransformFilter->m_pOutput->IsConnected())
        return VFW_E_NOT_CONNECTED;
    HRESULT hr = CBaseInputPin::BeginFlush();
    if (FAILED(hr))
        return hr;
    return m_pTransformFilter->BeginFlush();
}

HRESULT CTransformInputPin::EndFlush()
{
    CAutoLock lock(&m_pTransformFilter->m_csFilter);
    if (!IsConnected() || !m_pTransformFilter->m_pOutput->IsConnected())
        return VFW_E_NOT_CONNECTED;
    // Reverse of BeginFlush: downstream ends its flush before this pin accepts samples again,
    // otherwise a new sample could reach a filter still flushing.
    HRESULT hr = m_pTransformFilter->EndFlush();
    if (FAILED(hr))
        return hr;
    return CBaseInputPin::EndFlush();
}

HRESULT CTransformInputPin::Receive(IMediaSample* pSample)
{
    CAutoLock lock(&m_pTransformFilter->m_csReceive);
    // The base class goes first, as the filter's Receive relies on SampleProps. A result such as
    // S_FALSE during a flush returns upstream without reaching the filter.
    HRESULT hr = CBaseInputPin::Receive(pSample);
    if (hr == S_OK)
        hr = m_pTransformFilter->Receive(pSample);
    return hr;
}

HRESULT CTransformInputPin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate)
{
    CBasePin::NewSegment(tStart, tStop, dRate);
    return m_pTransformFilter->NewSegment(tStart, tStop, dRate);
}

// ---------------------------------------------------------------------------------------------
// CTransformOutputPin

CTransformOutputPin::CTransformOutputPin(LPCTSTR pObjectName, CTransformFilter* pTransformFilter, HRESULT* phr,
                                         LPCSTR pName)
    : CBaseOutputPin(pObjectName, pTransformFilter, &pTransformFilter->m_csFilter, phr, pName),
      m_pTransformFilter(pTransformFilter)
{
}

CTransformOutputPin::~CTransformOutputPin()
{
    if (m_pPosition)
        m_pPosition->Release();
}

// Seeking is answered by a helper created with this pin's owner and the input pin, so requests can
// travel upstream. It is kept in m_pPosition for later queries until the destructor releases it.
HRESULT CTransformOutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IMediaPosition || riid == IID_IMediaSeeking) {
        if (!m_pPosition) {
            HRESULT hr = CreatePosPassThru(GetOwner(), FALSE, m_pTransformFilter->m_pInput, &m_pPosition);
            if (FAILED(hr))
                return hr;
        }
        return m_pPosition->QueryInterface(riid, ppv);
    }
    return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CTransformOutputPin::CheckConnect(IPin* pPin)
{
    // The input has to be connected first, since output types are checked against the input's
    // current one.
    if (!m_pTransformFilter->m_pInput->IsConnected())
        return E_UNEXPECTED;
    HRESULT hr = m_pTransformFilter->CheckConnect(PINDIR_OUTPUT, pPin);
    if (FAILED(hr))
        return hr;
    return CBaseOutputPin::CheckConnect(pPin);
}

HRESULT CTransformOutputPin::BreakConnect()
{
    m_pTransformFilter->BreakConnect(PINDIR_OUTPUT);
    return CBaseOutputPin::BreakConnect();
}

HRESULT CTransformOutputPin::CompleteConnect(IPin* pReceivePin)
{
    HRESULT hr = m_pTransformFilter->CompleteConnect(PINDIR_OUTPUT, pReceivePin);
    if (FAILED(hr))
        return hr;
    return CBaseOutputPin::CompleteConnect(pReceivePin);
}

HRESULT CTransformOutputPin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp)
{
    return m_pTransformFilter->DecideBufferSize(pAlloc, pProp);
}

HRESULT CTransformOutputPin::CheckMediaType(const CMediaType* pmtOut)
{
    if (!m_pTransformFilter->m_pInput->IsConnected())
        return E_INVALIDARG;
    return m_pTransformFilter->CheckTransform(&m_pTransformFilter->m_pInput->CurrentMediaType(), pmtOut);
}

HRESULT CTransformOutputPin::SetMediaType(const CMediaType* pmtOut)
{
    HRESULT hr = CBasePin::SetMediaType(pmtOut);
    if (FAILED(hr))
        return hr;
    return m_pTransformFilter->SetMediaType(PINDIR_OUTPUT, pmtOut);
}

HRESULT CTransformOutputPin::GetMediaType(int iPosition, CMediaType* pMediaType)
{
    if (m_pTransformFilter->m_pInput->IsConnected())
        return m_pTransformFilter->GetMediaType(iPosition, pMediaType);
    return VFW_S_NO_MORE_ITEMS;
}

HRESULT CTransformOutputPin::Notify(IBaseFilter*, Quality q)
{
    HRESULT hr = m_pTransformFilter->AlterQuality(q);
    // S_FALSE means the filter did not act on the message; other results, failures included, end
    // its journey here.
    if (hr != S_FALSE)
        return hr;
    return m_pTransformFilter->m_pInput->PassNotify(q);
}
