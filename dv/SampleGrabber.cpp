/*
 * Shows passing media samples to an owner's callback and then delivers them downstream. Receive
 * takes each sample, copies it if the two pins use different allocators, and lets Transform call
 * the callback, whose result decides whether the sample goes on. The accepted type and the
 * callbacks are shared with the streaming thread under m_Lock. If the owner supplies memory, which
 * must happen before connecting, the input pin insists on a private allocator that places its
 * sample there.
 */
#include "dv/SampleGrabber.h"

// ---------------------------------------------------------------------------------------------
// CSampleGrabber

CSampleGrabber::CSampleGrabber(IUnknown*, HRESULT* phr)
    : CTransInPlaceFilter("SampleGrabber", nullptr, CLSID_KobuSampleGrabber, phr, false)
{
    // Must be set before GetPin, which in the DirectShow base classes makes a plain input pin when
    // there is none. GrabberPin casts m_pInput to this class unchecked.
    m_pInput = new (std::nothrow) CSampleGrabberInPin(this, phr);
    if (!m_pInput) {
        if (phr)
            *phr = E_OUTOFMEMORY;
        return;
    }
    // The output pin exists from the start.
    GetPin(1);
}

CSampleGrabber::~CSampleGrabber() = default;

HRESULT CSampleGrabber::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IKobuGrabberSample)
        return GetInterface(static_cast<IKobuGrabberSample*>(this), ppv);
    return CTransInPlaceFilter::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CSampleGrabber::CheckInputType(const CMediaType* pmt)
{
    CheckPointer(pmt, E_POINTER);
    CAutoLock lock(&m_Lock);
    // The fields are compared from general to specific, and the first GUID_NULL ends the check
    // with acceptance. A null subtype thus leaves the format type uncompared too.
    if (*m_mtAccept.Type() == GUID_NULL)
        return S_OK;
    if (*m_mtAccept.Type() != *pmt->Type())
        return VFW_E_INVALID_MEDIA_TYPE;
    if (*m_mtAccept.Subtype() == GUID_NULL)
        return S_OK;
    if (*m_mtAccept.Subtype() != *pmt->Subtype())
        return VFW_E_INVALID_MEDIA_TYPE;
    if (*m_mtAccept.FormatType() == GUID_NULL)
        return S_OK;
    if (*m_mtAccept.FormatType() != *pmt->FormatType())
        return VFW_E_INVALID_MEDIA_TYPE;
    return S_OK;
}

HRESULT CSampleGrabber::Receive(IMediaSample* pSample)
{
    CheckPointer(pSample, E_POINTER);
    AM_SAMPLE2_PROPERTIES* const pProps = m_pInput->SampleProps();
    // Samples of other streams, such as control data, bypass the callback; they are dropped while
    // delivery is held or the output is unconnected.
    if (pProps->dwStreamId != AM_STREAM_MEDIA) {
        if (m_pOutput->IsConnected() && !m_bHoldDelivery)
            return m_pOutput->Deliver(pSample);
        return S_OK;
    }
    const bool copied = UsingDifferentAllocators();
    if (copied) {
        // From here pSample is the copy, owned by this method and released below; the original
        // stays the caller's.
        pSample = Copy(pSample);
        if (!pSample)
            return E_UNEXPECTED;
    }
    HRESULT hr = Transform(pSample);
    // Only exactly S_OK sends the sample on. Any other result, S_FALSE included, keeps it from
    // going downstream and is returned to the upstream pin.
    if (hr == S_OK && !m_bHoldDelivery)
        hr = m_pOutput->Deliver(pSample);
    if (copied)
        pSample->Release();
    return hr;
}

HRESULT CSampleGrabber::Transform(IMediaSample* pSample)
{
    CheckPointer(pSample, E_POINTER);
    // Held during the callback, so a SetCallback from another thread returns only after a running
    // call has ended. A callback must not wait for a thread that is calling these setters.
    CAutoLock lock(&m_Lock);
    if (!m_callback && !m_contextCallback)
        return S_OK;
    REFERENCE_TIME start = 0, stop = 0;
    pSample->GetTime(&start, &stop);
    // The callback gets times on the whole stream: a sample at 400000 in a segment that starts at
    // 10000000 is reported at 10400000. The times stored in the sample are left alone.
    REFERENCE_TIME segment = m_pInput->CurrentStartTime();
    start += segment;
    stop += segment;
    const BOOL changed = GrabberPin()->m_bMediaTypeChanged;
    HRESULT hr = m_contextCallback ? m_contextCallback(m_context, pSample, &start, &stop, changed)
                                   : m_callback(pSample, &start, &stop, changed);
    // Cleared only after a callback has been told; with none set, Transform returns earlier and
    // the change stays pending for the next one.
    GrabberPin()->m_bMediaTypeChanged = FALSE;
    return hr;
}

HRESULT CSampleGrabber::SetAcceptedMediaType(const AM_MEDIA_TYPE* pType)
{
    CAutoLock lock(&m_Lock);
    if (!pType) {
        // The format block has to be freed first, because InitMediaType just overwrites the fields
        // and would lose the pointer. The null types left behind make CheckInputType accept
        // everything.
        m_mtAccept.ResetFormatBuffer();
        m_mtAccept.InitMediaType();
        return S_OK;
    }
    return m_mtAccept.Set(*pType);
}

HRESULT CSampleGrabber::GetConnectedMediaType(AM_MEDIA_TYPE* pType)
{
    CheckPointer(pType, E_POINTER);
    if (!m_pInput || !m_pInput->IsConnected())
        return VFW_E_NOT_CONNECTED;
    return CopyMediaType(pType, &m_pInput->CurrentMediaType());
}

// Each of the two setters clears the other's pointer, so at most one callback is set at a time.
HRESULT CSampleGrabber::SetCallback(GrabberSampleCallback Callback)
{
    CAutoLock lock(&m_Lock);
    m_callback = Callback;
    m_contextCallback = nullptr;
    m_context = nullptr;
    return S_OK;
}

HRESULT CSampleGrabber::SetContextCallback(GrabberContextCallback Callback, void* context)
{
    CAutoLock lock(&m_Lock);
    m_callback = nullptr;
    m_contextCallback = Callback;
    m_context = Callback ? context : nullptr;
    return S_OK;
}

HRESULT CSampleGrabber::SetDeliveryBuffer(ALLOCATOR_PROPERTIES props, BYTE* pBuffer)
{
    if (!m_pInput || !m_pOutput)
        return E_POINTER;
    // Allocators are agreed on while pins connect, so memory given later would miss that
    // negotiation.
    if (m_pInput->IsConnected() || m_pOutput->IsConnected())
        return E_INVALIDARG;
    return GrabberPin()->SetDeliveryBuffer(props, pBuffer);
}

HRESULT CSampleGrabber::SetHoldDelivery(BOOL hold)
{
    // Atomic instead of locked: Receive reads it without m_Lock, after the callback has returned,
    // so a callback can hold back the very sample it is looking at.
    m_bHoldDelivery = static_cast<BYTE>(hold & 0xFF);
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
// CSampleGrabberInPin

CSampleGrabberInPin::CSampleGrabberInPin(CTransInPlaceFilter* pFilter, HRESULT* phr)
    : CTransInPlaceInputPin("SampleGrabberInputPin", pFilter, phr, "Input")
{
}

CSampleGrabberInPin::~CSampleGrabberInPin()
{
    if (m_pPrivateAllocator) {
        m_pPrivateAllocator->Release();
        m_pPrivateAllocator = nullptr;
    }
}

HRESULT CSampleGrabberInPin::SetMediaType(const CMediaType* pmt)
{
    // Connecting sets the type as well, so the first callback after a connection is told of a
    // change.
    m_bMediaTypeChanged = TRUE;
    return CTransInPlaceInputPin::SetMediaType(pmt);
}

// Offers a single, partial type that carries just the accepted major type, GUID_NULL if everything
// is accepted.
HRESULT CSampleGrabberInPin::GetMediaType(int iPosition, CMediaType* pMediaType)
{
    CheckPointer(pMediaType, E_POINTER);
    if (iPosition < 0)
        return E_INVALIDARG;
    if (iPosition > 0)
        return VFW_S_NO_MORE_ITEMS;
    auto* pGrabber = static_cast<CSampleGrabber*>(m_pTIPFilter);
    CAutoLock lock(&pGrabber->m_Lock);
    pMediaType->InitMediaType();
    pMediaType->SetType(pGrabber->m_mtAccept.Type());
    return S_OK;
}

HRESULT CSampleGrabberInPin::EnumMediaTypes(IEnumMediaTypes** ppEnum)
{
    // The same type must pass through both pins, so once the output is connected the downstream
    // pin's types are the ones worth offering.
    CheckPointer(ppEnum, E_POINTER);
    if (m_pTIPFilter->OutputPin()->IsConnected())
        return m_pTIPFilter->OutputPin()->GetConnected()->EnumMediaTypes(ppEnum);
    *ppEnum = new (std::nothrow) CEnumMediaTypes(this, nullptr);
    return *ppEnum ? S_OK : E_OUTOFMEMORY;
}

HRESULT CSampleGrabberInPin::GetAllocator(IMemAllocator** ppAllocator)
{
    if (m_pPrivateAllocator) {
        CheckPointer(ppAllocator, E_POINTER);
        // The reference is for the caller, who releases it; the pin keeps its own.
        m_pPrivateAllocator->AddRef();
        *ppAllocator = m_pPrivateAllocator;
        return S_OK;
    }
    return CTransInPlaceInputPin::GetAllocator(ppAllocator);
}

HRESULT CSampleGrabberInPin::NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly)
{
    if (m_pPrivateAllocator) {
        // Another allocator would put the samples outside the owner's memory, so the connection is
        // refused.
        if (pAllocator != static_cast<IMemAllocator*>(m_pPrivateAllocator))
            return E_FAIL;
        if (bReadOnly && m_pTIPFilter->ModifiesData())
            return E_FAIL;
    }
    return CTransInPlaceInputPin::NotifyAllocator(pAllocator, bReadOnly);
}

HRESULT CSampleGrabberInPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps)
{
    CheckPointer(pProps, E_POINTER);
    if (m_pPrivateAllocator) {
        *pProps = m_allocprops;
        return S_OK;
    }
    return CTransInPlaceInputPin::GetAllocatorRequirements(pProps);
}

HRESULT CSampleGrabberInPin::SetDeliveryBuffer(ALLOCATOR_PROPERTIES props, BYTE* pBuffer)
{
    // One buffer exactly. The owner's memory must hold cbPrefix + cbBuffer bytes and stay valid as
    // long as the allocator's sample is in use.
    if (props.cBuffers != 1)
        return E_INVALIDARG;
    if (!pBuffer)
        return E_POINTER;
    // The allocator keeps no copy of these; it reads them through its pin in SetProperties and
    // Alloc.
    m_allocprops = props;
    m_pBuffer = pBuffer;
    if (m_pPrivateAllocator) {
        m_pPrivateAllocator->Release();
        m_pPrivateAllocator = nullptr;
    }
    HRESULT hr = S_OK;
    m_pPrivateAllocator = new (std::nothrow) CSampleGrabberAllocator(this, &hr);
    if (!m_pPrivateAllocator)
        return E_OUTOFMEMORY;
    // Objects of the base classes start with a count of 0, so this makes the pin's own reference,
    // released in the destructor or on replacement.
    m_pPrivateAllocator->AddRef();
    return hr;
}

// ---------------------------------------------------------------------------------------------
// CSampleGrabberAllocator

CSampleGrabberAllocator::CSampleGrabberAllocator(CSampleGrabberInPin* pParent, HRESULT* phr)
    : CMemAllocator("SampleGrabberAllocator", nullptr, phr), m_pPin(pParent)
{
}

CSampleGrabberAllocator::~CSampleGrabberAllocator()
{
    // The memory is the owner's.
    m_pBuffer = nullptr;
}

HRESULT CSampleGrabberAllocator::SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual)
{
    // The base class checks the request and stores its values first; they are replaced below by
    // those the owner's memory was described with.
    HRESULT hr = CMemAllocator::SetProperties(pRequest, pActual);
    if (FAILED(hr))
        return hr;
    const ALLOCATOR_PROPERTIES& stored = m_pPin->m_allocprops;
    // Alignment and prefix must match exactly, while size and count may be smaller. If 144000
    // bytes are stored, a request for 120000 is granted and answered with 144000.
    if (pRequest->cbAlign != stored.cbAlign)
        return VFW_E_BADALIGN;
    if (pRequest->cbPrefix != stored.cbPrefix || pRequest->cbBuffer > stored.cbBuffer ||
        pRequest->cBuffers > stored.cBuffers)
        return E_FAIL;
    CAutoLock lock(&m_cSLock);
    *pActual = stored;
    m_lCount = stored.cBuffers;
    m_lSize = stored.cbBuffer;
    m_lAlignment = stored.cbAlign;
    m_lPrefix = stored.cbPrefix;
    return S_OK;
}

HRESULT CSampleGrabberAllocator::Alloc()
{
    CAutoLock lock(&m_cSLock);
    HRESULT hr = CBaseAllocator::Alloc();
    if (FAILED(hr))
        return hr;
    // S_FALSE means the properties have not changed since the last allocation, so the existing
    // samples are used again.
    if (hr == S_FALSE)
        return S_OK;
    // Samples of an earlier allocation go; the memory is not this allocator's to free.
    while (CMediaSample* pSample = m_lFree.RemoveHead())
        delete pSample;
    m_lAllocated = 0;

    // Rounds the step between buffers up to the alignment: size 1000 and prefix 4 make 1004, which
    // an alignment of 16 raises to 1008.
    LONG stride = m_lSize + m_lPrefix;
    if (m_lAlignment > 1 && stride % m_lAlignment != 0)
        stride += m_lAlignment - stride % m_lAlignment;
    BYTE* pBuffer = m_pPin->m_pBuffer;
    if (!pBuffer)
        return E_OUTOFMEMORY;
    for (LONG i = 0; i < m_lCount; ++i) {
        // The sample's data begins after the prefix, so the prefix bytes lie just before the
        // pointer it hands out.
        auto* pSample = new (std::nothrow) CMediaSample("Sample Grabber memory media sample", this, &hr,
                                                        pBuffer + i * stride + m_lPrefix, m_lSize);
        if (!pSample)
            return E_OUTOFMEMORY;
        m_lFree.Add(pSample);
        ++m_lAllocated;
    }
    // Lets the next Alloc take the S_FALSE path. After a failure above it stays set, and the next
    // Alloc builds the list afresh.
    m_bChanged = FALSE;
    return S_OK;
}
