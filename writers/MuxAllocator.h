#pragma once
// The allocator an input pin of the multiplexer offers upstream: a memory allocator that gives
// out at least 100 buffers (for pictures up to width x height x 4 bytes), because the multiplexer
// holds samples until their chunk is written.

#include "dshow/base/Allocator.h"
#include "dshow/base/MediaType.h"
#include "writers/MuxInterfaces.h"

namespace Mpeg4MuxNamespace {

class MuxAllocator : public CMemAllocator, public IMuxMemAllocator {
public:
    static constexpr int kDefaultMinBuffers = 100;

    MuxAllocator(const AM_MEDIA_TYPE& mt, LONG minimumFrameSize, HRESULT* phr);

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    HRESULT SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) override;

    // IMuxMemAllocator
    HRESULT GetMinBuffers(int* count) override;
    HRESULT SetMinBuffers(int count) override;

    LONG MinimumFrameSize() const { return m_minimumFrameSize; }

private:
    LONG m_minimumFrameSize;
    CMediaType m_mt;
    int m_minBuffers = kDefaultMinBuffers;
};

} // namespace Mpeg4MuxNamespace
