#pragma once
// "Color Space Converter" (CLSID_Colour): converts RGB32, RGB24, RGB565, RGB555, YUY2 and UYVY
// pictures to RGB32, RGB24, RGB565 or RGB555 of the same size over libswscale. Intelligent
// connection puts it between a filter and a renderer that does not take the filter's format.

#include "dshow/base/Transform.h"
#include "dshow/base/VideoFormats.h"

class CColorSpaceConverter : public CTransformFilter {
public:
    CColorSpaceConverter(LPUNKNOWN pUnk, HRESULT* phr);
    static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);

    HRESULT CheckInputType(const CMediaType* mtIn) override;
    HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    HRESULT Transform(IMediaSample* pIn, IMediaSample* pOut) override;

private:
    KobuPictureConverter m_converter;
};
