#pragma once
// CMFTFilter ("MFT Trans", added as "AAC Encoder"): encodes 16-bit PCM at 44.1 or 48 kHz to AAC
// with the Media Foundation AAC encoder, on the shared design of the "MFT Trans" filters. A
// failure of the encoder or of delivery aborts the graph's run with its HRESULT, so a job never
// ends as complete with its sound cut short.

#include "core/codecs/MFTAudioTransformFilter.h"

KOBU_DEFINE_GUID(CLSID_MFTFilter, 0x627878D3, 0xA058, 0x4EDA, 0x86, 0x3A, 0x6C, 0xFA, 0x22, 0x5B, 0xFF, 0x68);

// The AAC encoder transform: 128 kbit/s for one or two channels, 768 kbit/s for more.
class CMFTWrapper : public CMFTAudioTransformWrapper {
public:
    explicit CMFTWrapper(HRESULT* phr);

    static std::atomic<bool> s_outputTypeFirst;

protected:
    HRESULT MakeOutputType(IMFMediaType* input, IMFMediaType** output) override;
    std::atomic<bool>& OutputTypeFirst() override { return s_outputTypeFirst; }
};

class CMFTFilter : public CMFTAudioTransformFilter {
public:
    // *phr: the failure of Media Foundation's start-up, MF_E_TOPO_CODEC_NOT_FOUND without the
    // encoder, or its activation's failure; the filter then refuses every connection.
    explicit CMFTFilter(HRESULT* phr);

    // Encoders decide the output type; a two-sample transform is never asked for.
    HRESULT Transform(IMediaSample*, IMediaSample*) override { return E_UNEXPECTED; }
};
