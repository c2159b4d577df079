#pragma once
// CMFTAudioDecoderWrapper: the Media Foundation AC-3 decoder transform behind the "MFT Trans"
// decoder filter, which turns AC-3 at 32, 44.1 or 48 kHz into 16-bit PCM of the stream's channels
// (or stereo when forced).

#include "core/codecs/MFTAudioTransformWrapper.h"

class CMFTAudioDecoderWrapper : public CMFTAudioTransformWrapper {
public:
    // Finds and activates the decoder; the result says whether it was found.
    explicit CMFTAudioDecoderWrapper(HRESULT* phr);

    void SetForceStereo() { m_forceStereo = true; }

    // Whether output types are set before input types, for the whole process.
    static std::atomic<bool> s_outputTypeFirst;

protected:
    HRESULT MakeOutputType(IMFMediaType* input, IMFMediaType** output) override;
    std::atomic<bool>& OutputTypeFirst() override { return s_outputTypeFirst; }

private:
    bool m_forceStereo = false;
};
