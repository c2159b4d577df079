#pragma once
// Hands out the samples that an input pin makes over its copies in the copy ring; releasing such
// a sample frees its region of the ring.

#include "dshow/base/Allocator.h"
#include "writers/CopyRing.h"

#include <memory>

namespace Mpeg4MuxNamespace {

class Suballocator : public CBaseAllocator {
public:
    Suballocator(std::shared_ptr<CopyRing> ring, HRESULT* phr);

    HRESULT SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) override;
    HRESULT GetProperties(ALLOCATOR_PROPERTIES* pProps) override;
    HRESULT GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME* pStartTime, REFERENCE_TIME* pEndTime,
                      DWORD dwFlags) override;
    HRESULT ReleaseBuffer(IMediaSample* pBuffer) override;

    // A sample (one reference) over a copy in the ring; null when it cannot be made.
    IMediaSample* MakeSample(BYTE* copy, LONG length);

protected:
    void Free() override {}

private:
    std::shared_ptr<CopyRing> m_ring;
};

} // namespace Mpeg4MuxNamespace
