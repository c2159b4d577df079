#include "core/codecs/QuickSyncProbe.h"

#include <cstring>
#include <string>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include <mfx/mfxvideo.h>

std::string ProcessorVendor()
{
#if defined(__x86_64__) || defined(__i386__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(0, &a, &b, &c, &d))
        return {};
    char vendor[13] = {};
    std::memcpy(vendor, &b, 4);
    std::memcpy(vendor + 4, &d, 4);
    std::memcpy(vendor + 8, &c, 4);
    return vendor;
#else
    return {};
#endif
}

HRESULT QueryQuickSyncSupport(bool* intelCpu, int32_t* apiMajor, int32_t* apiMinor, int32_t* status,
                              int32_t* implementation, bool* partialAcceleration)
{
    int32_t impl = -1, major = -1, minor = -1, last = 0;
    bool partial = false;
    const bool intel = ProcessorVendor() == "GenuineIntel";
    auto report = [&](HRESULT hr) {
        if (intelCpu)
            *intelCpu = intel;
        if (apiMajor)
            *apiMajor = major;
        if (apiMinor)
            *apiMinor = minor;
        if (status)
            *status = last;
        if (implementation)
            *implementation = impl;
        if (partialAcceleration)
            *partialAcceleration = partial;
        return hr;
    };
    // Any hardware adapter, through the display layer of this platform (VA-API where the other
    // platform names Direct3D 9).
    mfxVersion requested{};
    requested.Major = 1;
    requested.Minor = 1;
    mfxSession session = nullptr;
    mfxStatus sts = MFXInit(MFX_IMPL_HARDWARE_ANY | MFX_IMPL_VIA_VAAPI, &requested, &session);
    if (sts == MFX_WRN_PARTIAL_ACCELERATION)
        partial = true;
    if (sts != MFX_ERR_NONE && sts != MFX_WRN_PARTIAL_ACCELERATION) {
        if (session)
            MFXClose(session);
        session = nullptr;
        sts = MFXInit(MFX_IMPL_SOFTWARE, &requested, &session);
        if (sts < MFX_ERR_NONE) {
            if (session)
                MFXClose(session);
            last = sts;
            return report(E_FAIL);
        }
    }
    mfxIMPL actual = 0;
    sts = MFXQueryIMPL(session, &actual);
    if (sts == MFX_WRN_PARTIAL_ACCELERATION)
        partial = true;
    if (sts == MFX_ERR_NONE || sts == MFX_WRN_PARTIAL_ACCELERATION)
        impl = int32_t(actual);
    mfxVersion version{};
    sts = MFXQueryVersion(session, &version);
    if (sts == MFX_WRN_PARTIAL_ACCELERATION) {
        partial = true;
        sts = MFX_ERR_NONE;
    }
    if (sts == MFX_ERR_NONE) {
        major = version.Major;
        minor = version.Minor;
    }
    last = sts;
    MFXClose(session);
    return report(S_OK);
}
