/*
 * Carries graph samples through a media object: Init creates the object and then the two pins, and
 * from then on type questions on either pin go to the object. Receive wraps the incoming sample as
 * a media buffer, feeds it in with ProcessInput and calls DeliverOutputs, which fetches results
 * into downstream samples until the object has no more. m_lock covers state changes and flushing,
 * m_streamLock the data path; where one method takes both, m_lock comes first. BeginFlush and the
 * base Stop run without m_streamLock, so that they can free a streaming call that is blocked.
 */
#include "dshow/dmo/DmoWrapperFilter.h"

#include "com/ComObject.h"
#include "com/ObjBase.h"
#include "dshow/base/Guids.h"

#include <algorithm>
#include <new>

namespace {

// A graph sample seen as a media object's buffer.
class CSampleBuffer : public KobuComObject<CSampleBuffer, IMediaBuffer> {
public:
    // The reference keeps the sample alive as long as the media object holds this buffer, which
    // may be well after Receive has returned.
    explicit CSampleBuffer(IMediaSample* sample) : m_sample(sample) { m_sample->AddRef(); }

    HRESULT QueryInterface(REFIID riid, void** ppv) override { return HandOut(riid, ppv, {IID_IMediaBuffer}); }
    HRESULT SetLength(DWORD cbLength) override
    {
        // The length may not exceed the sample's allocated size. It is stored in the sample
        // itself, which is where DeliverOutputs reads it back.
        if (cbLength > DWORD(m_sample->GetSize()))
            return E_INVALIDARG;
        return m_sample->SetActualDataLength(LONG(cbLength));
    }
    HRESULT GetMaxLength(DWORD* pcbMaxLength) override
    {
        if (!pcbMaxLength)
            return E_POINTER;
        *pcbMaxLength = DWORD(m_sample->GetSize());
        return S_OK;
    }
    HRESULT GetBufferAndLength(BYTE** ppBuffer, DWORD* pcbLength) override
    {
        if (!ppBuffer && !pcbLength)
            return E_POINTER;
        if (ppBuffer) {
            const HRESULT hr = m_sample->GetPointer(ppBuffer);
            if (FAILED(hr))
                return hr;
        }
        if (pcbLength)
            *pcbLength = DWORD(std::max<LONG>(m_sample->GetActualDataLength(), 0));
        return S_OK;
    }

protected:
    ~CSampleBuffer() override { m_sample->Release(); }

private:
    friend class KobuComObject<CSampleBuffer, IMediaBuffer>;
    IMediaSample* m_sample;
};

// Turns the object's end-of-list answer into the one pin enumeration expects. An object that still
// lacks a type it depends on has nothing to offer yet, so that ends the list too instead of
// failing it.
HRESULT TypeAnswer(HRESULT hr)
{
    if (hr == DMO_E_NO_MORE_ITEMS)
        return VFW_S_NO_MORE_ITEMS;
    if (hr == DMO_E_TYPE_NOT_SET)
        return VFW_S_NO_MORE_ITEMS;
    return hr;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Input pin

CDMOWrapperInputPin::CDMOWrapperInputPin(CDMOWrapperFilter* pFilter, HRESULT* phr)
    : CBaseInputPin("DMO wrapper input", pFilter, &pFilter->m_lock, phr, "in0"), m_pOwner(pFilter)
{
}

HRESULT CDMOWrapperInputPin::CheckMediaType(const CMediaType* pmt)
{
    if (!m_pOwner->m_pObject)
        return E_UNEXPECTED;
    return m_pOwner->m_pObject->SetInputType(0, pmt, DMO_SET_TYPEF_TEST_ONLY) == S_OK ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CDMOWrapperInputPin::GetMediaType(int iPosition, CMediaType* pMediaType)
{
    if (!m_pOwner->m_pObject)
        return E_UNEXPECTED;
    if (iPosition < 0)
        return E_INVALIDARG;
    AM_MEDIA_TYPE mt{};
    const HRESULT hr = m_pOwner->m_pObject->GetInputType(0, DWORD(iPosition), &mt);
    if (hr != S_OK)
        return TypeAnswer(hr);
    *pMediaType = mt;
    FreeMediaType(mt);
    return S_OK;
}

HRESULT CDMOWrapperInputPin::SetMediaType(const CMediaType* pmt)
{
    HRESULT hr = CBaseInputPin::SetMediaType(pmt);
    if (SUCCEEDED(hr))
        hr = m_pOwner->m_pObject->SetInputType(0, pmt, 0);
    return hr;
}

HRESULT CDMOWrapperInputPin::BreakConnect()
{
    if (m_pOwner->m_pObject)
        m_pOwner->m_pObject->SetInputType(0, nullptr, DMO_SET_TYPEF_CLEAR);
    return CBaseInputPin::BreakConnect();
}

HRESULT CDMOWrapperInputPin::Receive(IMediaSample* pSample)
{
    // Held through delivery, so EndFlush and Stop can flush the object only between samples.
    CAutoLock lock(&m_pOwner->m_streamLock);
    HRESULT hr = CBaseInputPin::Receive(pSample);
    if (hr != S_OK)
        return hr;
    REFERENCE_TIME start = 0, stop = 0;
    DWORD flags = 0;
    const HRESULT timed = pSample->GetTime(&start, &stop);
    if (SUCCEEDED(timed)) {
        flags |= DMO_INPUT_DATA_BUFFERF_TIME;
        // GetTime succeeds with another code when only the start is known; the length then goes in
        // without its flag, and the object must not rely on it.
        if (timed == S_OK)
            flags |= DMO_INPUT_DATA_BUFFERF_TIMELENGTH;
    }
    if (pSample->IsSyncPoint() == S_OK)
        flags |= DMO_INPUT_DATA_BUFFERF_SYNCPOINT;
    if (pSample->IsDiscontinuity() == S_OK)
        m_pOwner->m_pObject->Discontinuity(0);
    auto* buffer = new (std::nothrow) CSampleBuffer(pSample);
    if (!buffer)
        return E_OUTOFMEMORY;
    hr = m_pOwner->m_pObject->ProcessInput(0, buffer, flags, start, stop - start);
    // The object still holds an earlier input, for instance because delivery broke off halfway.
    // Draining its output makes room, and the same buffer is offered once more.
    if (hr == DMO_E_NOTACCEPTING) {
        hr = m_pOwner->DeliverOutputs();
        if (SUCCEEDED(hr))
            hr = m_pOwner->m_pObject->ProcessInput(0, buffer, flags, start, stop - start);
    }
    // Drops only this method's reference; an object that keeps the input has taken its own.
    buffer->Release();
    if (FAILED(hr))
        return hr;
    return m_pOwner->DeliverOutputs();
}

HRESULT CDMOWrapperInputPin::EndOfStream()
{
    {
        // The lock ends with this block, so the end-of-stream call downstream is made without it.
        CAutoLock lock(&m_pOwner->m_streamLock);
        const HRESULT hr = CheckStreaming();
        if (hr != S_OK)
            return hr;
        // What the object still holds leaves before the end.
        m_pOwner->m_pObject->Discontinuity(0);
        m_pOwner->DeliverOutputs();
    }
    return m_pOwner->m_pOutput->DeliverEndOfStream();
}

HRESULT CDMOWrapperInputPin::BeginFlush()
{
    CAutoLock lock(&m_pOwner->m_lock);
    // m_streamLock is left alone here: a Receive blocked downstream holds it, and it is
    // DeliverBeginFlush that gets that call to return. Waiting for the lock first would deadlock.
    HRESULT hr = CBaseInputPin::BeginFlush();
    if (FAILED(hr))
        return hr;
    return m_pOwner->m_pOutput->DeliverBeginFlush();
}

HRESULT CDMOWrapperInputPin::EndFlush()
{
    CAutoLock lock(&m_pOwner->m_lock);
    {
        CAutoLock stream(&m_pOwner->m_streamLock);
        m_pOwner->m_pObject->Flush();
    }
    HRESULT hr = m_pOwner->m_pOutput->DeliverEndFlush();
    // The input opens again last, once the object is empty and downstream has been told that the
    // flush is over, so no new sample gets caught up in it.
    CBaseInputPin::EndFlush();
    return hr;
}

HRESULT CDMOWrapperInputPin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate)
{
    CBasePin::NewSegment(tStart, tStop, dRate);
    return m_pOwner->m_pOutput->DeliverNewSegment(tStart, tStop, dRate);
}

// ---------------------------------------------------------------------------------------------
// Output pin

CDMOWrapperOutputPin::CDMOWrapperOutputPin(CDMOWrapperFilter* pFilter, HRESULT* phr)
    : CBaseOutputPin("DMO wrapper output", pFilter, &pFilter->m_lock, phr, "out0"), m_pOwner(pFilter)
{
}

HRESULT CDMOWrapperOutputPin::CheckMediaType(const CMediaType* pmt)
{
    if (!m_pOwner->m_pObject)
        return E_UNEXPECTED;
    return m_pOwner->m_pObject->SetOutputType(0, pmt, DMO_SET_TYPEF_TEST_ONLY) == S_OK ? S_OK
                                                                                     : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CDMOWrapperOutputPin::GetMediaType(int iPosition, CMediaType* pMediaType)
{
    if (!m_pOwner->m_pObject)
        return E_UNEXPECTED;
    if (iPosition < 0)
        return E_INVALIDARG;
    AM_MEDIA_TYPE mt{};
    const HRESULT hr = m_pOwner->m_pObject->GetOutputType(0, DWORD(iPosition), &mt);
    if (hr != S_OK)
        return TypeAnswer(hr);
    *pMediaType = mt;
    FreeMediaType(mt);
    return S_OK;
}

HRESULT CDMOWrapperOutputPin::SetMediaType(const CMediaType* pmt)
{
    HRESULT hr = CBaseOutputPin::SetMediaType(pmt);
    if (SUCCEEDED(hr))
        hr = m_pOwner->m_pObject->SetOutputType(0, pmt, 0);
    return hr;
}

HRESULT CDMOWrapperOutputPin::BreakConnect()
{
    if (m_pOwner->m_pObject)
        m_pOwner->m_pObject->SetOutputType(0, nullptr, DMO_SET_TYPEF_CLEAR);
    return CBaseOutputPin::BreakConnect();
}

// Raises the proposed properties to what the object needs and does not lower them: with 460800
// bytes needed, a proposal of 0 becomes 460800 and one of 500000 stays.
HRESULT CDMOWrapperOutputPin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps)
{
    DWORD size = 0, alignment = 1;
    HRESULT hr = m_pOwner->m_pObject->GetOutputSizeInfo(0, &size, &alignment);
    if (FAILED(hr))
        return hr;
    if (pProps->cbBuffer < LONG(size))
        pProps->cbBuffer = LONG(size);
    if (pProps->cbBuffer <= 0)
        return E_FAIL;
    if (pProps->cBuffers < 2)
        pProps->cBuffers = 2;
    if (pProps->cbAlign < LONG(alignment))
        pProps->cbAlign = LONG(alignment ? alignment : 1);
    ALLOCATOR_PROPERTIES actual{};
    hr = pAlloc->SetProperties(pProps, &actual);
    if (FAILED(hr))
        return hr;
    // The allocator may settle on other values than asked for; smaller buffers could not hold an
    // output.
    return actual.cbBuffer < pProps->cbBuffer ? E_FAIL : S_OK;
}

// ---------------------------------------------------------------------------------------------
// Filter

CDMOWrapperFilter::CDMOWrapperFilter(LPUNKNOWN pUnk, HRESULT* phr)
    : CBaseFilter("DMO Wrapper Filter", pUnk, &m_lock, CLSID_DMOWrapperFilter, phr)
{
}

CDMOWrapperFilter::~CDMOWrapperFilter()
{
    delete m_pInput;
    delete m_pOutput;
    if (m_pObject)
        m_pObject->Release();
}

CUnknown* CDMOWrapperFilter::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr)
{
    auto* filter = new (std::nothrow) CDMOWrapperFilter(pUnk, phr);
    if (!filter && phr)
        *phr = E_OUTOFMEMORY;
    return filter;
}

HRESULT CDMOWrapperFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_IDMOWrapperFilter)
        return GetInterface(static_cast<IDMOWrapperFilter*>(this), ppv);
    const HRESULT hr = CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
    // The filter's own interfaces win; the object is asked only for those the filter lacks, and
    // only once Init has created it.
    if (hr != E_NOINTERFACE || !m_pObject)
        return hr;
    return m_pObject->QueryInterface(riid, ppv);
}

HRESULT CDMOWrapperFilter::Init(REFCLSID clsidDMO, REFCLSID)
{
    CAutoLock lock(&m_lock);
    if (m_pObject)
        return E_UNEXPECTED;
    HRESULT hr = CoCreateInstance(clsidDMO, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&m_pObject));
    if (FAILED(hr))
        return hr;
    DWORD inputs = 0, outputs = 0;
    hr = m_pObject->GetStreamCount(&inputs, &outputs);
    // The pins use stream 0 on each side, so an object with another layout is let go. Resetting
    // m_pObject allows a further Init with another class.
    if (FAILED(hr) || inputs != 1 || outputs != 1) {
        m_pObject->Release();
        m_pObject = nullptr;
        return FAILED(hr) ? hr : E_NOTIMPL;
    }
    hr = S_OK;
    m_pInput = new (std::nothrow) CDMOWrapperInputPin(this, &hr);
    m_pOutput = new (std::nothrow) CDMOWrapperOutputPin(this, &hr);
    if (!m_pInput || !m_pOutput)
        return E_OUTOFMEMORY;
    // The pins appear only now, so enumerators made earlier must notice that their list is out of
    // date.
    IncrementPinVersion();
    return hr;
}

int CDMOWrapperFilter::GetPinCount()
{
    return m_pInput ? 2 : 0;
}

CBasePin* CDMOWrapperFilter::GetPin(int n)
{
    if (n == 0)
        return m_pInput;
    if (n == 1)
        return m_pOutput;
    return nullptr;
}

HRESULT CDMOWrapperFilter::Pause()
{
    CAutoLock lock(&m_lock);
    // Resources are allocated before the base call activates the pins, as samples may arrive right
    // after it. A filter that was running already has them, and one with an unconnected pin lacks
    // a type to allocate for.
    if (m_State == State_Stopped && m_pObject && m_pInput->IsConnected() && m_pOutput->IsConnected()) {
        const HRESULT hr = m_pObject->AllocateStreamingResources();
        if (FAILED(hr))
            return hr;
    }
    return CBaseFilter::Pause();
}

HRESULT CDMOWrapperFilter::Stop()
{
    CAutoLock lock(&m_lock);
    // The base stop comes first and without m_streamLock: it deactivates the pins, so a Receive
    // waiting for a buffer can fail and give up the lock that is taken next.
    HRESULT hr = CBaseFilter::Stop();
    CAutoLock stream(&m_streamLock);
    if (m_pObject) {
        m_pObject->Flush();
        m_pObject->FreeStreamingResources();
    }
    return hr;
}

// Called with m_streamLock held. Each pass takes one downstream sample and asks for one output;
// the object's incomplete flag decides whether another pass follows.
HRESULT CDMOWrapperFilter::DeliverOutputs()
{
    for (;;) {
        IMediaSample* sample = nullptr;
        HRESULT hr = m_pOutput->GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
        if (FAILED(hr))
            return hr;
        // A reused sample may carry an old length; starting from 0, the length shows afterwards
        // whether the object wrote anything.
        sample->SetActualDataLength(0);
        auto* buffer = new (std::nothrow) CSampleBuffer(sample);
        if (!buffer) {
            sample->Release();
            return E_OUTOFMEMORY;
        }
        DMO_OUTPUT_DATA_BUFFER out{buffer, 0, 0, 0};
        DWORD status = 0;
        hr = m_pObject->ProcessOutput(0, 1, &out, &status);
        buffer->Release();
        if (hr != S_OK || sample->GetActualDataLength() <= 0) {
            // No data came: S_FALSE ends the loop as a success, while S_OK with the incomplete
            // flag means that a further call may still bring some.
            const bool more = hr == S_OK && (out.dwStatus & DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE);
            sample->Release();
            if (FAILED(hr))
                return hr;
            if (!more)
                return S_OK;
            continue;
        }
        if (out.dwStatus & DMO_OUTPUT_DATA_BUFFERF_TIME) {
            REFERENCE_TIME start = out.rtTimestamp;
            REFERENCE_TIME stop = start + out.rtTimelength;
            sample->SetTime(&start, (out.dwStatus & DMO_OUTPUT_DATA_BUFFERF_TIMELENGTH) ? &stop : nullptr);
        } else {
            // Clears times left over on a reused sample.
            sample->SetTime(nullptr, nullptr);
        }
        sample->SetSyncPoint((out.dwStatus & DMO_OUTPUT_DATA_BUFFERF_SYNCPOINT) ? TRUE : FALSE);
        hr = m_pOutput->Deliver(sample);
        sample->Release();
        // S_FALSE from downstream also stops the loop and goes back up through Receive, leaving
        // further output in the object.
        if (hr != S_OK)
            return hr;
        if (!(out.dwStatus & DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE))
            return S_OK;
    }
}
