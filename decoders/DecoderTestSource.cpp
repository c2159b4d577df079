/*
 * Provides the source filter that candidates are connected to: one output pin offering a single
 * media type made for the stream kind. CreateDecoderTestSource comes first, then BuildMediaType on
 * the pin; a connection then asks the pin for its type and buffer size.
 */
#include "decoders/DecoderTestSource.h"

#include <new>

CDecoderTestSourcePin::CDecoderTestSourcePin(DecoderStreamKind kind, HRESULT* phr, CSource* filter)
    : CSourceStream(nullptr, phr, filter, "Out"), m_kind(kind)
{
}

bool CDecoderTestSourcePin::BuildMediaType()
{
    // Clears the type first, so a repeated call leaves nothing of the old one.
    m_type.InitMediaType();
    return FillDecoderTestType(m_kind, &m_type);
}

HRESULT CDecoderTestSourcePin::GetMediaType(CMediaType* pMediaType)
{
    CAutoLock lock(m_pFilter->pStateLock());
    CheckPointer(pMediaType, E_POINTER);
    return pMediaType->Set(m_type);
}

// Asks for at least one buffer of exactly bufferSize bytes. An allocator may grant more, but less
// fails: 512 granted for 1000 gives E_FAIL.
HRESULT DecideTestSourceBuffers(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest, long bufferSize)
{
    CheckPointer(pAlloc, E_POINTER);
    CheckPointer(pRequest, E_POINTER);
    if (pRequest->cBuffers == 0)
        pRequest->cBuffers = 1;
    pRequest->cbBuffer = bufferSize;
    ALLOCATOR_PROPERTIES actual{};
    const HRESULT hr = pAlloc->SetProperties(pRequest, &actual);
    if (FAILED(hr))
        return hr;
    return actual.cbBuffer < bufferSize ? E_FAIL : S_OK;
}

HRESULT CDecoderTestSourcePin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest)
{
    CAutoLock lock(m_pFilter->pStateLock());
    return DecideTestSourceBuffers(pAlloc, pRequest, kBufferSize);
}

CDecoderTestSource::CDecoderTestSource(DecoderStreamKind kind, HRESULT* phr)
    : CSource(nullptr, nullptr, CLSID_DummySource)
{
    HRESULT hr = S_OK;
    m_pin = new (std::nothrow) CDecoderTestSourcePin(kind, &hr, this);
    if (phr)
        *phr = m_pin ? S_OK : E_OUTOFMEMORY;
}

// The pin takes itself off the filter's list as it is deleted, so CSource does not delete it
// again.
CDecoderTestSource::~CDecoderTestSource() { delete m_pin; }

// The caller gets an object with no reference counted yet and has to add one.
CDecoderTestSource* CreateDecoderTestSource(DecoderStreamKind kind, HRESULT* phr)
{
    HRESULT hr = S_OK;
    auto* source = new (std::nothrow) CDecoderTestSource(kind, &hr);
    if (!source)
        hr = E_OUTOFMEMORY;
    else if (FAILED(hr)) {
        delete source;
        source = nullptr;
    }
    if (phr)
        *phr = hr;
    return source;
}
