/*
 * Opens a Media SDK session, on the hardware if possible and else in software, asks it for its
 * implementation and API version and closes it again. The answers gather in local variables and
 * are copied out at the end, on failure too, and any output pointer may be null.
 */
#include "core/base/QuickSyncProbe.h"

#include "win32/Kernel.h"

#include <mfx/mfxsession.h>

HRESULT QueryQuickSyncSupport(bool* intelCpu, int32_t* apiMajor, int32_t* apiMinor, int32_t* status,
                              int32_t* implementation, bool* partialAcceleration)
{
    int32_t impl = -1;
    bool partial = false;
    int32_t major = -1;
    int32_t minor = -1;
    int32_t last = 0;
    const bool intel = KobuCpuVendor() == "GenuineIntel";

    mfxVersion wanted{};
    wanted.Major = 1;
    wanted.Minor = 1;
    mfxSession session = nullptr;
    // The hardware through the display driver here is VA-API.
    mfxStatus st = MFXInit(MFX_IMPL_HARDWARE_ANY | MFX_IMPL_VIA_VAAPI, &wanted, &session);
    HRESULT hr = S_OK;
    if (st == MFX_WRN_PARTIAL_ACCELERATION)
        partial = true;
    // Partial acceleration is a warning that comes with a usable session, so it is no reason to
    // fall back.
    if (st != MFX_ERR_NONE && st != MFX_WRN_PARTIAL_ACCELERATION) {
        if (session)
            MFXClose(session);
        session = nullptr;
        st = MFXInit(MFX_IMPL_SOFTWARE, &wanted, &session);
        if (st != MFX_ERR_NONE && st != MFX_WRN_PARTIAL_ACCELERATION) {
            if (session)
                MFXClose(session);
            session = nullptr;
            last = st;
            hr = E_FAIL;
        }
    }
    if (session) {
        mfxIMPL answer = 0;
        st = MFXQueryIMPL(session, &answer);
        if (st == MFX_WRN_PARTIAL_ACCELERATION)
            partial = true;
        if (st == MFX_ERR_NONE || st == MFX_WRN_PARTIAL_ACCELERATION)
            impl = static_cast<int32_t>(answer);
        mfxVersion version{};
        st = MFXQueryVersion(session, &version);
        // Counted as success, so that the version is still taken and status reads MFX_ERR_NONE.
        if (st == MFX_WRN_PARTIAL_ACCELERATION) {
            partial = true;
            st = MFX_ERR_NONE;
        }
        if (st == MFX_ERR_NONE) {
            major = version.Major;
            minor = version.Minor;
        }
        // The status is that of the version query; a failed MFXQueryIMPL shows only as an
        // implementation of -1.
        last = st;
        MFXClose(session);
    }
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
}
