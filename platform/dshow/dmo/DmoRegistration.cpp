// The DMO wrapper filter and the platform's signal-processing media objects, in the process's
// class table from the start.

#include "com/ObjBase.h"
#include "dshow/base/Factory.h"
#include "dshow/dmo/AudioResamplerDsp.h"
#include "dshow/dmo/ColorConverterDsp.h"
#include "dshow/dmo/DmoWrapperFilter.h"
#include "dshow/dmo/FrameRateConverterDsp.h"
#include "dshow/dmo/VideoResizerDsp.h"

namespace {

bool RegisterMediaObjects()
{
    KobuRegisterClass(CLSID_DMOWrapperFilter, "DMO Wrapper Filter", [](IUnknown* outer, REFIID riid, void** ppv) {
        return KobuCreateFromTemplate(CDMOWrapperFilter::CreateInstance, outer, riid, ppv);
    });
    KobuRegisterClass(CLSID_CResizerDMO, "Video Resizer DSP", CVideoResizerDsp::Create);
    KobuRegisterClass(CLSID_CResamplerMediaObject, "Audio Resampler DSP", CAudioResamplerDsp::Create);
    KobuRegisterClass(CLSID_CColorConvertDMO, "Color Converter DSP", CColorConverterDsp::Create);
    KobuRegisterClass(CLSID_CFrameRateConvertDmo, "Frame Rate Converter DSP", CFrameRateConverterDsp::Create);
    return true;
}

} // namespace

// Every program that links the library has them registered before main runs: the linker is told to
// keep this object (see CMakeLists.txt).
extern "C" {
int kobu_dshow_dmo_registration_anchor = 0;
}
namespace {
const bool g_registered = RegisterMediaObjects();
}
