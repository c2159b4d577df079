#pragma once
// CMFTAudioDecoderFilter ("MFT Trans"): the system's own transform filter that decodes AC-3 into
// 16-bit PCM through the platform's Media Foundation Dolby Digital decoder.

#include "core/codecs/MFTAudioDecoderWrapper.h"
#include "core/codecs/MFTAudioTransformFilter.h"

KOBU_DEFINE_GUID(CLSID_MFTAudioDecoderFilter, 0x6F93C50B, 0xDA55, 0x4175, 0xAD, 0x98, 0x6B, 0xCC, 0xA4, 0xAD, 0x5B, 0x3E);

class CMFTAudioDecoderFilter : public CMFTAudioTransformFilter {
public:
    // *phr: the failure of Media Foundation's start-up or of finding the decoder (VFW_E_NOT_FOUND);
    // the filter then refuses every connection.
    explicit CMFTAudioDecoderFilter(HRESULT* phr);

    // Stereo output whatever the stream's channels; called before the input connects.
    void SetForceStereo();
};
