#pragma once
// CPCMAudioTrans ("PCM Trans"): turns little-endian PCM into DVD LPCM and back by swapping the
// bytes of every 16-bit word.

#include "dshow/base/Streams.h"

KOBU_DEFINE_GUID(CLSID_PCMAudioTrans, 0x8F4FB5A8, 0x1F09, 0x11DF, 0xA5, 0x1A, 0xB0, 0x55, 0x55, 0xD8, 0x95, 0x93);

class CPCMAudioTrans : public CTransformFilter {
public:
    CPCMAudioTrans(LPUNKNOWN pUnk, HRESULT* phr);
    ~CPCMAudioTrans() override;

    HRESULT Transform(IMediaSample* pIn, IMediaSample* pOut) override;
    HRESULT CheckInputType(const CMediaType* mtIn) override;
    HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProperties) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;

private:
    CCritSec m_csTransform;
};
