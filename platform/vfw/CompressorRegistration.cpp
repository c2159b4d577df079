/*
 * Registers class factories for the FFV1 and Motion JPEG compressors and lists them, together with
 * the DV encoder, in the video compressor category. An initializer at the end calls
 * KobuRegisterCompressorClasses during static initialization. The work runs once under a
 * once_flag, and later calls return the result of that first run.
 */
#include "vfw/CompressorRegistration.h"

#include "com/DevEnum.h"
#include "dshow/base/Factory.h"
#include "dshow/base/Guids.h"
#include "vfw/CompressorDrivers.h"
#include "vfw/VideoCompressor.h"

#include <mutex>

namespace {

const REGPINTYPES kPictureTypes[] = {
    {&MEDIATYPE_Video, &MEDIASUBTYPE_RGB24}, {&MEDIATYPE_Video, &MEDIASUBTYPE_RGB32},
    {&MEDIATYPE_Video, &MEDIASUBTYPE_ARGB32}};
const REGPINTYPES kCompressedTypes[] = {{&MEDIATYPE_Video, nullptr}};

// Compressors are found through their category only, never by intelligent connection.
HRESULT ListCompressor(REFCLSID clsid, const char* name)
{
    // The first entry is the input pin, which takes the RGB types; REG_PINFLAG_B_OUTPUT marks the
    // second as the output.
    const REGFILTERPINS2 pins[2] = {{0, 1, UINT(std::size(kPictureTypes)), kPictureTypes, 0, nullptr, nullptr},
                                    {REG_PINFLAG_B_OUTPUT, 1, 1, kCompressedTypes, 0, nullptr, nullptr}};
    REGFILTER2 rf2{};
    rf2.dwVersion = 2;
    rf2.dwMerit = MERIT_DO_NOT_USE;
    rf2.cPins2 = 2;
    rf2.rgPins2 = pins;
    return KobuRegisterFilter(clsid, name, &CLSID_VideoCompressorCategory, nullptr, &rf2);
}

// The class comes first, and a failure there skips the listing, so the category gets no entry
// whose class failed to register. The lambda captures create by value because it is used after
// this function returns.
HRESULT RegisterOwn(const KobuCompressorSetup& setup, LPFNNewCOMObject create)
{
    HRESULT hr = KobuRegisterClass(*setup.clsid, setup.name, [create](IUnknown* outer, REFIID riid, void** ppv) {
        return KobuCreateFromTemplate(create, outer, riid, ppv);
    });
    return SUCCEEDED(hr) ? ListCompressor(*setup.clsid, setup.name) : hr;
}

} // namespace

HRESULT KobuRegisterCompressorClasses()
{
    static std::once_flag once;
    static HRESULT result = S_OK;
    std::call_once(once, [] {
        const HRESULT results[] = {
            RegisterOwn(CKobuVideoCompressor::kFfv1, CKobuVideoCompressor::CreateFfv1),
            RegisterOwn(CKobuVideoCompressor::kMjpeg, CKobuVideoCompressor::CreateMjpeg),
            // Standard-definition pictures only (720 x 576 or 480).
            ListCompressor(*kKobuDvCompressor.clsid, kKobuDvCompressor.name),
        };
        // All three registrations have already run when this loop starts, so one failure does not
        // hold back the others. The first failure is kept: if the second and third fail, the
        // second's code is returned.
        for (HRESULT hr : results)
            if (FAILED(hr) && SUCCEEDED(result))
                result = hr;
    });
    return result;
}

// Every program that links the layer has the compressors listed before main runs: the linker is
// told to keep this object (see CMakeLists.txt).
extern "C" {
// C linkage leaves the name unmangled, so a linker option can refer to it.
int kobu_compressors_registration_anchor = 0;
}
namespace {
// The comma operator drops the HRESULT and makes the value true; the variable exists for the call
// in its initializer.
const bool g_registered = (KobuRegisterCompressorClasses(), true);
}
