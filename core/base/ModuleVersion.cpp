/*
 * Reads a file's version block into a temporary buffer and splits its two 32-bit words into four
 * parts, which are written only on success.
 */
#include "core/base/ModuleVersion.h"

#include "crash/WinVer.h"
#include "win32/Kernel.h"
#include "win32/WinError.h"

#include <cstdlib>

bool GetModuleFileVersion(const char* path, uint16_t* major, uint16_t* minor, uint16_t* build, uint16_t* revision)
{
    if (!path || !*path)
        return false;
    SetLastError(ERROR_SUCCESS);
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSize(path, &handle);
    if (size == 0)
        return false;
    void* data = std::malloc(size);
    if (!data)
        return false;
    bool ok = false;
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // The last error was cleared above, so one set on the way counts as a failure even when the
    // call returns true.
    if (GetFileVersionInfo(path, handle, size, data) && GetLastError() == ERROR_SUCCESS &&
        VerQueryValue(data, "\\", reinterpret_cast<LPVOID*>(&fixed), &length) && fixed) {
        *major = static_cast<uint16_t>(fixed->dwFileVersionMS >> 16);
        *minor = static_cast<uint16_t>(fixed->dwFileVersionMS & 0xFFFF);
        *build = static_cast<uint16_t>(fixed->dwFileVersionLS >> 16);
        *revision = static_cast<uint16_t>(fixed->dwFileVersionLS & 0xFFFF);
        ok = true;
    }
    // fixed points into data, so the parts are copied out before this.
    std::free(data);
    return ok;
}
