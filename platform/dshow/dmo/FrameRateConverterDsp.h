#pragma once
// The frame-rate converter (CLSID_CFrameRateConvertDmo): uncompressed pictures at the rate of the
// output frame-rate property (numerator in the high 32 bits, denominator in the low), each output
// frame a copy of the input picture shown at its time, so pictures are dropped or repeated.

#include "dshow/base/DspProperties.h"
#include "dshow/dmo/MediaObjectBase.h"

class CFrameRateConverterDsp : public CKobuMediaObject {
public:
    static HRESULT Create(IUnknown* outer, REFIID riid, void** ppv);

protected:
    HRESULT InputTypeAt(DWORD index, CMediaType* mt) override;
    HRESULT OutputTypeAt(DWORD index, CMediaType* mt) override;
    bool AcceptsInput(const CMediaType& mt) override;
    bool AcceptsOutput(const CMediaType& mt) override;
    HRESULT Open() override;
    HRESULT Produce(Input& in, DMO_OUTPUT_DATA_BUFFER& out, bool* consumed, bool* more) override;
    void OnFlush() override { m_started = false; }

private:
    REFERENCE_TIME OutputDuration();
    // The time of output frame n.
    REFERENCE_TIME FrameTime(LONGLONG n);

    bool m_started = false;
    REFERENCE_TIME m_origin = 0;
    LONGLONG m_next = 0;      // the output frame to come
    LONGLONG m_numerator = 0;
    LONGLONG m_denominator = 1;
};
