/*
 * Sends one input stream to any number of outputs. Samples, end of stream, flushes and new
 * segments arrive at the input pin, which passes them to each connected output in turn; samples
 * then go through that output's queue. The outputs take their media type and, where the receiver
 * agrees, their allocator from the input, so the input has to be connected first. A successful
 * output connection calls UpdateFreePins, which provides a free pin for the next branch.
 */
#include "dshow/filters/InfTee.h"

#include <cstdio>
#include <cstring>

// ---------------------------------------------------------------------------------------------
// CInfTee

CInfTee::CInfTee(LPUNKNOWN pUnk, HRESULT* phr) : CBaseFilter("Infinite Pin Tee Filter", pUnk, &m_lock, CLSID_InfTee, phr)
{
    m_pInput = new (std::nothrow) CTeeInputPin(this, phr);
    if (!m_pInput) {
        if (phr)
            *phr = E_OUTOFMEMORY;
        return;
    }
    UpdateFreePins();
}

CInfTee::~CInfTee()
{
    delete m_pInput;
    for (CTeeOutputPin* p : m_outputs)
        delete p;
}

CUnknown* CInfTee::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr)
{
    return KobuNewUnknown<CInfTee>(phr, pUnk, phr);
}

int CInfTee::GetPinCount()
{
    CAutoLock lock(&m_lock);
    return 1 + static_cast<int>(m_outputs.size());
}

CBasePin* CInfTee::GetPin(int n)
{
    CAutoLock lock(&m_lock);
    // Pin 0 is the input and the outputs follow: with three outputs the count is 4, and pin 3 is
    // m_outputs[2].
    if (n == 0)
        return m_pInput;
    if (n > 0 && n <= static_cast<int>(m_outputs.size()))
        return m_outputs[static_cast<size_t>(n - 1)];
    return nullptr;
}

// Runs at construction and after a successful output connection, not on a disconnection, so pins
// freed by one stay until the next connection. With outputs connected, free, free, the last goes;
// with free, free, connected, none goes.
void CInfTee::UpdateFreePins()
{
    CAutoLock lock(&m_lock);
    int free = 0;
    for (CTeeOutputPin* p : m_outputs)
        if (!p->IsConnected())
            ++free;
    if (free == 0) {
        char name[32];
        std::snprintf(name, sizeof(name), "Output%d", m_nextPinNumber++);
        HRESULT hr = S_OK;
        auto* pPin = new (std::nothrow) CTeeOutputPin(this, &hr, name);
        if (pPin) {
            m_outputs.push_back(pPin);
            IncrementPinVersion();
        }
        return;
    }
    // Extra free pins at the end go; a free pin between connected ones stays.
    while (free > 1 && !m_outputs.empty() && !m_outputs.back()->IsConnected()) {
        delete m_outputs.back();
        m_outputs.pop_back();
        --free;
        IncrementPinVersion();
    }
}

bool CInfTee::IsFirstConnectedOutput(const CTeeOutputPin* pPin) const
{
    // The search ends at the first output that is connected or is the one asked about. An
    // unconnected pin is therefore accepted too if no connected one comes before it.
    for (const CTeeOutputPin* p : m_outputs)
        if (p->IsConnected() || p == pPin)
            return p == pPin;
    return false;
}

// ---------------------------------------------------------------------------------------------
// CTeeInputPin

CTeeInputPin::CTeeInputPin(CInfTee* pTee, HRESULT* phr)
    : CBaseInputPin("Tee input pin", pTee, &pTee->m_lock, phr, "Input"), m_pTee(pTee)
{
}

HRESULT CTeeInputPin::CheckMediaType(const CMediaType* pmt)
{
    // Every connected branch must take the type too.
    for (CTeeOutputPin* p : m_pTee->m_outputs) {
        IPin* pPeer = p->GetConnected();
        // Compared with S_OK because S_FALSE, a success code, is a refusal too. With no branch
        // connected, any type passes.
        if (pPeer && pPeer->QueryAccept(pmt) != S_OK)
            return S_FALSE;
    }
    return S_OK;
}

HRESULT CTeeInputPin::Receive(IMediaSample* pSample)
{
    HRESULT hr = CBaseInputPin::Receive(pSample);
    if (hr != S_OK)
        return hr;
    // S_OK and S_FALSE from two branches give S_OK; S_FALSE and then E_FAIL give S_FALSE, the
    // first answer that was not S_OK. With no branch connected the sample is dropped and S_OK
    // returned.
    int delivered = 0;
    HRESULT result = S_OK;
    for (CTeeOutputPin* p : m_pTee->m_outputs) {
        if (!p->IsConnected())
            continue;
        HRESULT hrPin = p->Deliver(pSample);
        if (hrPin == S_OK)
            ++delivered;
        else if (result == S_OK)
            result = hrPin;
    }
    // The stream goes on while any branch takes it.
    return delivered > 0 ? S_OK : result;
}

HRESULT CTeeInputPin::EndOfStream()
{
    HRESULT hr = CheckStreaming();
    if (hr != S_OK)
        return hr;
    for (CTeeOutputPin* p : m_pTee->m_outputs)
        if (p->IsConnected())
            p->DeliverEndOfStream();
    return S_OK;
}

HRESULT CTeeInputPin::BeginFlush()
{
    // The input refuses samples before the branches are flushed; EndFlush goes the other way
    // round, so that none is accepted while a branch is still flushing.
    CBaseInputPin::BeginFlush();
    for (CTeeOutputPin* p : m_pTee->m_outputs)
        if (p->IsConnected())
            p->DeliverBeginFlush();
    return S_OK;
}

HRESULT CTeeInputPin::EndFlush()
{
    for (CTeeOutputPin* p : m_pTee->m_outputs)
        if (p->IsConnected())
            p->DeliverEndFlush();
    return CBaseInputPin::EndFlush();
}

HRESULT CTeeInputPin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate)
{
    CBasePin::NewSegment(tStart, tStop, dRate);
    for (CTeeOutputPin* p : m_pTee->m_outputs)
        if (p->IsConnected())
            p->DeliverNewSegment(tStart, tStop, dRate);
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
// CTeeOutputPin

CTeeOutputPin::CTeeOutputPin(CInfTee* pTee, HRESULT* phr, LPCSTR pName)
    : CQueuedOutputPin("Tee output pin", pTee, &pTee->m_lock, phr, pName), m_pTee(pTee)
{
}

HRESULT CTeeOutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    CheckPointer(ppv, E_POINTER);
    // Only the first connected branch passes seeking upstream, so that a seek reaches the
    // source once.
    if (KobuPosPassThru::Answers(riid)) {
        if (!m_pTee->IsFirstConnectedOutput(this)) {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        return m_position.QueryInterface(GetOwner(), m_pTee->m_pInput, riid, ppv);
    }
    return CQueuedOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CTeeOutputPin::CheckMediaType(const CMediaType* pmt)
{
    if (!m_pTee->m_pInput->IsConnected())
        return VFW_E_NOT_CONNECTED;
    // The tee converts nothing, so an output takes exactly the type the input was connected with.
    return *pmt == m_pTee->m_pInput->CurrentMediaType() ? S_OK : S_FALSE;
}

HRESULT CTeeOutputPin::GetMediaType(int iPosition, CMediaType* pMediaType)
{
    if (iPosition < 0)
        return E_INVALIDARG;
    if (iPosition > 0 || !m_pTee->m_pInput->IsConnected())
        return VFW_S_NO_MORE_ITEMS;
    *pMediaType = m_pTee->m_pInput->CurrentMediaType();
    return S_OK;
}

HRESULT CTeeOutputPin::CheckConnect(IPin* pPin)
{
    if (!m_pTee->m_pInput->IsConnected())
        return VFW_E_NOT_CONNECTED;
    return CQueuedOutputPin::CheckConnect(pPin);
}

HRESULT CTeeOutputPin::CompleteConnect(IPin* pReceivePin)
{
    HRESULT hr = CQueuedOutputPin::CompleteConnect(pReceivePin);
    if (SUCCEEDED(hr))
        m_pTee->UpdateFreePins();
    return hr;
}

HRESULT CTeeOutputPin::BreakConnect()
{
    HRESULT hr = CQueuedOutputPin::BreakConnect();
    m_bCopy = false;
    return hr;
}

HRESULT CTeeOutputPin::DecideAllocator(IMemInputPin* pPin, IMemAllocator** ppAlloc)
{
    CheckPointer(pPin, E_POINTER);
    *ppAlloc = nullptr;
    IMemAllocator* pInputAllocator = m_pTee->m_pInput->PeekAllocator();
    // TRUE declares the samples read-only: the same buffers go to several branches, and none may
    // change what another reads. If the receiver refuses, the branch gets a different allocator,
    // and m_bCopy has Deliver copy into its buffers.
    if (pInputAllocator && SUCCEEDED(pPin->NotifyAllocator(pInputAllocator, TRUE))) {
        pInputAllocator->AddRef();
        *ppAlloc = pInputAllocator;
        m_bCopy = false;
        return S_OK;
    }
    HRESULT hr = CQueuedOutputPin::DecideAllocator(pPin, ppAlloc);
    m_bCopy = SUCCEEDED(hr);
    return hr;
}

HRESULT CTeeOutputPin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps)
{
    // Starts from the input's buffers, or from one buffer of one byte without an allocator, and
    // raises count and size to what the receiver asks: 4 of 1000 bytes against 2 of 2000 gives 4
    // of 2000.
    ALLOCATOR_PROPERTIES request{1, 1, 1, 0};
    IMemAllocator* pInputAllocator = m_pTee->m_pInput->PeekAllocator();
    if (pInputAllocator)
        pInputAllocator->GetProperties(&request);
    if (pProps->cBuffers > request.cBuffers)
        request.cBuffers = pProps->cBuffers;
    if (pProps->cbBuffer > request.cbBuffer)
        request.cbBuffer = pProps->cbBuffer;
    if (request.cbAlign < 1)
        request.cbAlign = 1;
    return KobuSetAllocatorProperties(pAlloc, &request, request.cbBuffer);
}

HRESULT CTeeOutputPin::Deliver(IMediaSample* pSample)
{
    if (!HasQueue())
        return VFW_E_NOT_COMMITTED;
    if (!m_bCopy)
        return CQueuedOutputPin::Deliver(pSample);
    IMediaSample* pCopy = nullptr;
    // This can wait while all the branch's buffers are in use, and the branches after it wait too.
    HRESULT hr = GetDeliveryBuffer(&pCopy, nullptr, nullptr, 0);
    if (FAILED(hr))
        return hr;
    BYTE* pSrc = nullptr;
    BYTE* pDst = nullptr;
    LONG length = pSample->GetActualDataLength();
    // A sample longer than the copy's buffer is refused, not cut short.
    if (FAILED(pSample->GetPointer(&pSrc)) || FAILED(pCopy->GetPointer(&pDst)) || length > pCopy->GetSize()) {
        pCopy->Release();
        return E_UNEXPECTED;
    }
    std::memcpy(pDst, pSrc, static_cast<size_t>(length));
    pCopy->SetActualDataLength(length);
    REFERENCE_TIME start, stop;
    hr = pSample->GetTime(&start, &stop);
    // S_OK means that both times are set, another success code that there is a start without a
    // stop; on failure no times are set on the copy.
    if (hr == S_OK)
        pCopy->SetTime(&start, &stop);
    else if (SUCCEEDED(hr))
        pCopy->SetTime(&start, nullptr);
    LONGLONG mediaStart, mediaStop;
    if (pSample->GetMediaTime(&mediaStart, &mediaStop) == S_OK)
        pCopy->SetMediaTime(&mediaStart, &mediaStop);
    // Compared with S_OK because a "no" is S_FALSE, which SUCCEEDED would accept.
    pCopy->SetSyncPoint(pSample->IsSyncPoint() == S_OK);
    pCopy->SetDiscontinuity(pSample->IsDiscontinuity() == S_OK);
    pCopy->SetPreroll(pSample->IsPreroll() == S_OK);
    AM_MEDIA_TYPE* pmt = nullptr;
    // A sample carries a type only when the format changes with it; GetMediaType allocates that
    // type, so it is freed here.
    if (pSample->GetMediaType(&pmt) == S_OK && pmt) {
        pCopy->SetMediaType(pmt);
        DeleteMediaType(pmt);
    }
    return QueueSample(pCopy);
}
