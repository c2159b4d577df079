/*
 * Looks up the AC-3 decoder and builds the PCM output type that fits a given input type. The rate
 * is taken over from the input, the channel count too unless stereo is forced, and the frame and
 * byte rates follow from both.
 */
#include "core/codecs/MFTAudioDecoderWrapper.h"

std::atomic<bool> CMFTAudioDecoderWrapper::s_outputTypeFirst{true};

namespace {

UINT32 Get32(IMFMediaType* type, REFGUID key, UINT32 otherwise)
{
    UINT32 v = otherwise;
    if (!type || FAILED(type->GetUINT32(key, &v)))
        return otherwise;
    return v;
}

} // namespace

CMFTAudioDecoderWrapper::CMFTAudioDecoderWrapper(HRESULT* phr)
{
    const HRESULT hr = Find({MFT_CATEGORY_AUDIO_DECODER, {MFMediaType_Audio, MFAudioFormat_Dolby_AC3}, true,
                             CLSID_CMSDolbyDigitalDecMFT, VFW_E_NOT_FOUND});
    if (phr)
        *phr = hr;
}

HRESULT CMFTAudioDecoderWrapper::MakeOutputType(IMFMediaType* input, IMFMediaType** output)
{
    const UINT32 rate = Get32(input, MF_MT_AUDIO_SAMPLES_PER_SECOND, 0);
    // A null input or a missing rate reads as 0 and is refused here with the unsupported rates.
    if (rate != 32000 && rate != 44100 && rate != 48000)
        return E_FAIL;
    const UINT32 channels = m_forceStereo ? 2 : Get32(input, MF_MT_AUDIO_NUM_CHANNELS, 2);
    // 0x3F is the six speakers of 5.1; 0x63F adds side left and side right (0x600).
    const UINT32 mask = channels == 6 ? 0x3F : channels == 8 ? 0x63F : 0x3;
    IMFMediaType* type = nullptr;
    HRESULT hr = MFCreateMediaType(&type);
    if (FAILED(hr))
        return hr;
    type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio);
    type->SetGUID(MF_MT_SUBTYPE, MFAudioFormat_PCM);
    type->SetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, rate);
    type->SetUINT32(MF_MT_AUDIO_NUM_CHANNELS, channels);
    type->SetUINT32(MF_MT_AUDIO_CHANNEL_MASK, mask);
    type->SetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, 16);
    type->SetUINT32(MF_MT_AUDIO_VALID_BITS_PER_SAMPLE, 16);
    // Six channels at 48000 Hz give 12 bytes a frame and 576000 bytes a second.
    type->SetUINT32(MF_MT_AUDIO_BLOCK_ALIGNMENT, 2 * channels);
    type->SetUINT32(MF_MT_AUDIO_AVG_BYTES_PER_SECOND, 2 * channels * rate);
    type->SetUINT32(MF_MT_ALL_SAMPLES_INDEPENDENT, TRUE);
    *output = type;
    // The caller takes over the one reference to the type.
    return S_OK;
}
