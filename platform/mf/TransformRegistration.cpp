// The platform's transforms in the transform table from the start: the Dolby Digital decoder and
// the AAC encoder.

#include "mf/AacEncoderTransform.h"
#include "mf/Ac3DecoderTransform.h"
#include "dshow/base/Guids.h"

namespace {

bool RegisterPlatformTransforms()
{
    KobuTransformRegistration ac3;
    ac3.category = MFT_CATEGORY_AUDIO_DECODER;
    ac3.clsid = CLSID_CMSDolbyDigitalDecMFT;
    ac3.name = "Dolby Digital Audio Decoder MFT";
    ac3.flags = MFT_ENUM_FLAG_SYNCMFT;
    ac3.inputs = {{MFMediaType_Audio, MFAudioFormat_Dolby_AC3}, {MFMediaType_Audio, MEDIASUBTYPE_DOLBY_DDPLUS}};
    ac3.outputs = {{MFMediaType_Audio, MFAudioFormat_PCM}, {MFMediaType_Audio, MFAudioFormat_Float}};
    ac3.create = CKobuAc3DecoderTransform::Create;
    KobuRegisterTransform(std::move(ac3));

    KobuTransformRegistration aac;
    aac.category = MFT_CATEGORY_AUDIO_ENCODER;
    aac.clsid = CLSID_AACMFTEncoder;
    aac.name = "AAC Audio Encoder MFT";
    aac.flags = MFT_ENUM_FLAG_SYNCMFT;
    aac.inputs = {{MFMediaType_Audio, MFAudioFormat_PCM}};
    aac.outputs = {{MFMediaType_Audio, MFAudioFormat_AAC}};
    aac.create = CKobuAacEncoderTransform::Create;
    KobuRegisterTransform(std::move(aac));
    return true;
}

} // namespace

// Every program that links the layer has the transforms before main runs: the linker is told to
// keep this object (see CMakeLists.txt).
extern "C" {
int kobu_mf_registration_anchor = 0;
}
namespace {
const bool g_registered = RegisterPlatformTransforms();
}
