#pragma once
// The Color Converter DSP (CLSID_CColorConvertDMO) over libswscale: RGB24 or RGB32 pictures into
// the YUV formats encoders take (I420, IYUV, YV12, NV12, YUY2, UYVY) at the same size, top row
// first. In mode 2 an interlaced picture is converted a field at a time, so the chroma of 4:2:0
// comes from lines of one field only.

#include "dshow/base/DspProperties.h"
#include "dshow/base/VideoFormats.h"
#include "dshow/dmo/MediaObjectBase.h"

class CColorConverterDsp : public CKobuMediaObject, public IWMColorConvProps {
public:
    static HRESULT Create(IUnknown* outer, REFIID riid, void** ppv);

    HRESULT QueryInterface(REFIID riid, void** ppv) override { return CKobuMediaObject::QueryInterface(riid, ppv); }
    ULONG AddRef() override { return CKobuMediaObject::AddRef(); }
    ULONG Release() override { return CKobuMediaObject::Release(); }

    // IWMColorConvProps
    HRESULT SetMode(LONG lMode) override;
    HRESULT SetFullCroppingParam(LONG, LONG, LONG, LONG, LONG, LONG) override { return E_NOTIMPL; }

protected:
    HRESULT QueryOther(REFIID riid, void** ppv) override;
    HRESULT InputTypeAt(DWORD index, CMediaType* mt) override;
    HRESULT OutputTypeAt(DWORD index, CMediaType* mt) override;
    bool AcceptsInput(const CMediaType& mt) override;
    bool AcceptsOutput(const CMediaType& mt) override;
    DWORD OutputBufferSize() override;
    HRESULT Produce(Input& in, DMO_OUTPUT_DATA_BUFFER& out, bool* consumed, bool* more) override;

private:
    LONG m_mode = 0;
    KobuPictureConverter m_converter;
};
