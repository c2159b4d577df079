#pragma once
// The Audio Resampler DSP (CLSID_CResamplerMediaObject) over libswresample: PCM of 8, 16, 24 or
// 32 bits or 32-bit float, any rate, one to eight channels, into the PCM of its output type (the
// burn-in graphs ask for 48 kHz stereo 16-bit); more channels are mixed down by their layout.

#include "dshow/base/DspProperties.h"
#include "dshow/dmo/MediaObjectBase.h"

#include <vector>

struct SwrContext;

class CAudioResamplerDsp : public CKobuMediaObject, public IWMResamplerProps {
public:
    static HRESULT Create(IUnknown* outer, REFIID riid, void** ppv);

    HRESULT QueryInterface(REFIID riid, void** ppv) override { return CKobuMediaObject::QueryInterface(riid, ppv); }
    ULONG AddRef() override { return CKobuMediaObject::AddRef(); }
    ULONG Release() override { return CKobuMediaObject::Release(); }

    // IWMResamplerProps
    HRESULT SetHalfFilterLength(LONG lhalfFilterLen) override;
    HRESULT SetUserChannelMtx(float* userChannelMtx) override;

protected:
    ~CAudioResamplerDsp() override;
    HRESULT QueryOther(REFIID riid, void** ppv) override;
    HRESULT InputTypeAt(DWORD index, CMediaType* mt) override;
    HRESULT OutputTypeAt(DWORD index, CMediaType* mt) override;
    bool AcceptsInput(const CMediaType& mt) override;
    bool AcceptsOutput(const CMediaType& mt) override;
    DWORD OutputBufferSize() override;
    HRESULT Open() override;
    void Close() override;
    HRESULT Take(Input& in, bool* consumed) override;
    HRESULT Produce(Input& in, DMO_OUTPUT_DATA_BUFFER& out, bool* consumed, bool* more) override;
    bool HasPending() override { return !m_pending.empty(); }
    void OnDiscontinuity() override;
    void OnFlush() override;

private:
    HRESULT Convert(const BYTE* data, int frames);

    LONG m_halfFilterLength = 0;
    SwrContext* m_pSwr = nullptr;
    std::vector<BYTE> m_pending;      // converted bytes not yet handed out
    bool m_haveTime = false;
    REFERENCE_TIME m_baseTime = 0;    // of the first frame handed out
    LONGLONG m_framesOut = 0;
    int m_inputBlock = 0;
    int m_outputBlock = 0;
    int m_outputRate = 0;
};
