/*
 * Supplies the AAC encoder and its output format to the shared audio transform filter. The
 * filter's constructor hands Start a factory for the wrapper, whose constructor finds the encoder
 * and sets one encoder attribute; MakeOutputType later derives the AAC type from the PCM input
 * type. Construction errors travel back through the phr pointers, which may be null.
 */
#include "burnin/MFTFilter.h"

#include <new>

namespace {

// The encoder setting the burn-in program switches on in the encoder's attribute store.
KOBU_DEFINE_GUID(kEncoderSettingAttribute, 0xF7DB8A2F, 0x4F48, 0x4EE8, 0xAE, 0x31, 0x8B, 0x6E, 0xBE, 0x55, 0x8A, 0xE2);

bool Get32(IMFMediaType* type, REFGUID key, UINT32* value)
{
    return type && SUCCEEDED(type->GetUINT32(key, value));
}

} // namespace

std::atomic<bool> CMFTWrapper::s_outputTypeFirst{true};

CMFTWrapper::CMFTWrapper(HRESULT* phr)
{
    HRESULT hr = Find({MFT_CATEGORY_AUDIO_ENCODER, {MFMediaType_Audio, MFAudioFormat_AAC}, false, CLSID_AACMFTEncoder,
                       MF_E_TOPO_CODEC_NOT_FOUND});
    // The attribute is optional: an encoder without an attribute store, or one that refuses the
    // value, still leaves hr a success.
    if (SUCCEEDED(hr)) {
        IMFAttributes* attributes = nullptr;
        if (SUCCEEDED(m_pTransform->GetAttributes(&attributes)) && attributes) {
            attributes->SetUINT32(kEncoderSettingAttribute, 1);
            attributes->Release();
        }
    }
    if (phr)
        *phr = hr;
}

HRESULT CMFTWrapper::MakeOutputType(IMFMediaType* input, IMFMediaType** output)
{
    UINT32 bits = 0, rate = 0, channels = 0;
    // A missing attribute fails just as an unsupported value does, and *output is left untouched.
    if (!Get32(input, MF_MT_AUDIO_BITS_PER_SAMPLE, &bits) || bits != 16 ||
        !Get32(input, MF_MT_AUDIO_SAMPLES_PER_SECOND, &rate) || (rate != 44100 && rate != 48000) ||
        !Get32(input, MF_MT_AUDIO_NUM_CHANNELS, &channels))
        return E_FAIL;
    IMFMediaType* type = nullptr;
    HRESULT hr = MFCreateMediaType(&type);
    if (FAILED(hr))
        return hr;
    type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio);
    type->SetGUID(MF_MT_SUBTYPE, MFAudioFormat_AAC);
    type->SetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, rate);
    type->SetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, 16);
    type->SetUINT32(MF_MT_AUDIO_NUM_CHANNELS, channels);
    // The unit is bytes, so 16000 * 8 gives 128000 bit/s. The caller takes over the type's
    // reference.
    type->SetUINT32(MF_MT_AUDIO_AVG_BYTES_PER_SECOND, channels > 2 ? 96000 : 16000);
    *output = type;
    return S_OK;
}

CMFTFilter::CMFTFilter(HRESULT* phr) : CMFTAudioTransformFilter(CLSID_MFTFilter, {60000, 15000, 1})
{
    const HRESULT hr = Start([](HRESULT* result) -> CMFTAudioTransformWrapper* {
        return new (std::nothrow) CMFTWrapper(result);
    });
    // Failure reporting is switched on only for a filter that started.
    if (SUCCEEDED(hr))
        ReportFailures();
    if (phr)
        *phr = hr;
}
