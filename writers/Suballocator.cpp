/*
 * Wraps regions of the copy ring in media samples and returns each region when its sample is
 * released. The regions are allocated elsewhere and passed to MakeSample, so GetBuffer is not
 * offered and the properties are fixed figures. Each sample holds a reference on the allocator,
 * which in turn shares the ring, so both outlive the samples.
 */
#include "writers/Suballocator.h"

#include <cstring>
#include <new>

namespace Mpeg4MuxNamespace {

Suballocator::Suballocator(std::shared_ptr<CopyRing> ring, HRESULT* phr)
    : CBaseAllocator("MP4 mux suballocator", nullptr, phr), m_ring(std::move(ring))
{
}

HRESULT Suballocator::SetProperties(ALLOCATOR_PROPERTIES*, ALLOCATOR_PROPERTIES*) { return S_OK; }

HRESULT Suballocator::GetProperties(ALLOCATOR_PROPERTIES* pProps)
{
    CheckPointer(pProps, E_POINTER);
    pProps->cBuffers = 100;
    pProps->cbBuffer = 65536;
    pProps->cbAlign = 0;
    pProps->cbPrefix = 0;
    return S_OK;
}

HRESULT Suballocator::GetBuffer(IMediaSample**, REFERENCE_TIME*, REFERENCE_TIME*, DWORD) { return E_NOTIMPL; }

IMediaSample* Suballocator::MakeSample(BYTE* copy, LONG length)
{
    HRESULT hr = S_OK;
    auto* sample = new (std::nothrow) CMediaSample("MP4 mux copy", this, &hr, copy, length);
    if (!sample)
        return nullptr;
    if (FAILED(hr)) {
        delete sample;
        return nullptr;
    }
    sample->SetActualDataLength(length);
    AddRef();  // the sample's reference, given back in ReleaseBuffer
    sample->AddRef();
    return sample;
}

HRESULT Suballocator::ReleaseBuffer(IMediaSample* pBuffer)
{
    CheckPointer(pBuffer, E_POINTER);
    auto* sample = static_cast<CMediaSample*>(pBuffer);
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    // GetSize is the length given to MakeSample, unlike the actual data length, which can be
    // changed.
    m_ring->Release(data, uint32_t(sample->GetSize()));
    delete sample;
    // Comes last, as it may destroy this allocator.
    Release();
    return S_OK;
}

} // namespace Mpeg4MuxNamespace
