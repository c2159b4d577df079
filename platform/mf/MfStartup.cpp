// Start-up and shutdown of Media Foundation: a count of the users, so that each MFStartup has its
// MFShutdown. Nothing else needs starting here.

#include "mf/MfApi.h"

#include <atomic>

namespace {
std::atomic<int> g_users{0};
}

HRESULT MFStartup(ULONG Version, DWORD)
{
    // Version 1 (the first platform release) and 2 are accepted, as on the platform.
    if ((Version >> 16) != 1 && (Version >> 16) != 2)
        return MF_E_BAD_STARTUP_VERSION;
    ++g_users;
    return S_OK;
}

HRESULT MFShutdown()
{
    int users = g_users.load();
    while (users > 0 && !g_users.compare_exchange_weak(users, users - 1)) {
    }
    return S_OK;
}
