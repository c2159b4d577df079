/*
 * Opens a Media SDK session, hardware first and software second, and asks it for its
 * implementation and API version. The findings gather in locals that one lambda copies out at both
 * exits, so a caller's variables are filled on failure too. The session does not outlive the call.
 */
#include "core/codecs/QuickSyncProbe.h"

#include "win32/Kernel.h"

#include <mfx/mfxvideo.h>

HRESULT QueryQuickSyncSupport(bool* intelCpu, int32_t* apiMajor, int32_t* apiMinor, int32_t* status,
                              int32_t* implementation, bool* partialAcceleration)
{
    int32_t impl = -1, major = -1, minor = -1, last = 0;
    bool partial = false;
    const bool intel = KobuCpuVendor() == "GenuineIntel";
    // Each out pointer may be null. A major, minor or implementation of -1 means it was not
    // learnt.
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
    // Partial acceleration is a warning that comes with a usable session, so it does not lead to
    // the software attempt.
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
    // Counted as success so that the version is still read; the warning survives only in partial.
    if (sts == MFX_WRN_PARTIAL_ACCELERATION) {
        partial = true;
        sts = MFX_ERR_NONE;
    }
    if (sts == MFX_ERR_NONE) {
        major = version.Major;
        minor = version.Minor;
    }
    // The version query's result; a failed MFXQueryIMPL shows only as implementation -1.
    last = sts;
    MFXClose(session);
    return report(S_OK);
}
