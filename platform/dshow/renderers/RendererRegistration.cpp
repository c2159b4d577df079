#include "dshow/base/Factory.h"
#include "dshow/renderers/AudioRenderer.h"
#include "dshow/renderers/NullRenderer.h"
#include "dshow/renderers/VideoRenderer.h"

namespace {

const AMOVIESETUP_MEDIATYPE kAnyType = {&GUID_NULL, &GUID_NULL};
const AMOVIESETUP_MEDIATYPE kAnyVideo = {&MEDIATYPE_Video, &GUID_NULL};
const AMOVIESETUP_MEDIATYPE kAnyAudio = {&MEDIATYPE_Audio, &GUID_NULL};

const AMOVIESETUP_PIN kNullPins[] = {{"In", TRUE, FALSE, FALSE, FALSE, nullptr, nullptr, 1, &kAnyType}};
const AMOVIESETUP_PIN kVideoRendererPins[] = {
    {"VMR Input0", TRUE, FALSE, FALSE, FALSE, nullptr, nullptr, 1, &kAnyVideo}};
const AMOVIESETUP_PIN kAudioRendererPins[] = {
    {"Audio Input pin (rendered)", TRUE, FALSE, FALSE, FALSE, nullptr, nullptr, 1, &kAnyAudio}};

// Under the names the system adds them by and with the platform's merits: Render finds the audio
// renderer; the video renderers and the null renderer are only ever added by name.
const AMOVIESETUP_FILTER kNullSetup = {&CLSID_NullRenderer, "Null Renderer", MERIT_DO_NOT_USE, 1, kNullPins};
const AMOVIESETUP_FILTER kEvrSetup = {&CLSID_EnhancedVideoRenderer, "EVR", MERIT_DO_NOT_USE, 1, kVideoRendererPins};
const AMOVIESETUP_FILTER kVmr9Setup = {&CLSID_VideoMixingRenderer9, "Video Mixing Renderer 9", MERIT_DO_NOT_USE, 1,
                                       kVideoRendererPins};
const AMOVIESETUP_FILTER kVmr7Setup = {&CLSID_VideoMixingRenderer, "Video Mixing Renderer 7", MERIT_DO_NOT_USE, 1,
                                       kVideoRendererPins};
const AMOVIESETUP_FILTER kDSoundSetup = {&CLSID_DSoundRender, "Default DirectSound Device", MERIT_PREFERRED, 1,
                                         kAudioRendererPins};
const AMOVIESETUP_FILTER kWaveOutSetup = {&CLSID_AudioRender, "Default WaveOut Device", MERIT_DO_NOT_USE, 1,
                                          kAudioRendererPins};

const CFactoryTemplate kTemplates[] = {
    {"Null Renderer", &CLSID_NullRenderer, CNullRenderer::CreateInstance, nullptr, &kNullSetup},
    {"EVR", &CLSID_EnhancedVideoRenderer, CKobuVideoRenderer::CreateEvr, nullptr, &kEvrSetup},
    {"Video Mixing Renderer 9", &CLSID_VideoMixingRenderer9, CKobuVideoRenderer::CreateVmr9, nullptr, &kVmr9Setup},
    {"Video Mixing Renderer 7", &CLSID_VideoMixingRenderer, CKobuVideoRenderer::CreateVmr7, nullptr, &kVmr7Setup},
    {"Default DirectSound Device", &CLSID_DSoundRender, CAudioRenderer::CreateDirectSound, nullptr, &kDSoundSetup},
    {"Default WaveOut Device", &CLSID_AudioRender, CAudioRenderer::CreateWaveOut, nullptr, &kWaveOutSetup},
};

}  // namespace

// Every program that links the renderers has them registered before main runs: the linker is told
// to keep this object (see CMakeLists.txt).
extern "C" {
int kobu_dshow_renderers_registration_anchor = 0;
}
namespace {
const bool g_registered = (KobuRegisterTemplates(kTemplates), true);
}
