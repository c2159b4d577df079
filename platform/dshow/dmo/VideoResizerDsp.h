#pragma once
// The Video Resizer DSP (CLSID_CResizerDMO) over libswscale: scales RGB24, RGB32, YUY2 or UYVY
// pictures to the size of its output type, taking the source rectangle of its crop region (so a
// decoder's padding rows can be left out) and placing the picture in the destination rectangle
// of its property store or crop region; interlaced pictures are scaled a field at a time.

#include "dshow/base/DspProperties.h"
#include "dshow/base/VideoFormats.h"
#include "dshow/dmo/MediaObjectBase.h"

class CVideoResizerDsp : public CKobuMediaObject, public IWMResizerProps {
public:
    static HRESULT Create(IUnknown* outer, REFIID riid, void** ppv);

    HRESULT QueryInterface(REFIID riid, void** ppv) override { return CKobuMediaObject::QueryInterface(riid, ppv); }
    ULONG AddRef() override { return CKobuMediaObject::AddRef(); }
    ULONG Release() override { return CKobuMediaObject::Release(); }

    // IWMResizerProps
    HRESULT SetResizerQuality(LONG lquality) override;
    HRESULT SetInterlaceMode(LONG lmode) override;
    HRESULT SetClipRegion(LONG x, LONG y, LONG width, LONG height) override;
    HRESULT SetFullCropRegion(LONG xSrc, LONG ySrc, LONG widthSrc, LONG heightSrc, LONG xDst, LONG yDst, LONG widthDst,
                              LONG heightDst) override;
    HRESULT GetFullCropRegion(LONG* xSrc, LONG* ySrc, LONG* widthSrc, LONG* heightSrc, LONG* xDst, LONG* yDst,
                              LONG* widthDst, LONG* heightDst) override;

protected:
    HRESULT QueryOther(REFIID riid, void** ppv) override;
    HRESULT InputTypeAt(DWORD index, CMediaType* mt) override;
    HRESULT OutputTypeAt(DWORD index, CMediaType* mt) override;
    bool AcceptsInput(const CMediaType& mt) override;
    bool AcceptsOutput(const CMediaType& mt) override;
    DWORD OutputBufferSize() override;
    HRESULT Produce(Input& in, DMO_OUTPUT_DATA_BUFFER& out, bool* consumed, bool* more) override;

private:
    RECT SourceRect(const KobuPictureLayout& in) const;
    RECT DestinationRect(const KobuPictureLayout& out);

    LONG m_quality = 1;
    bool m_interlaced = false;
    bool m_sourceSet = false;
    RECT m_source{};
    bool m_destinationSet = false;
    RECT m_destination{};
    KobuPictureConverter m_converter;
};
