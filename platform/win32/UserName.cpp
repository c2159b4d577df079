/*
 * Looks up the effective user's account name, converts it to UTF-16 and copies it out only when
 * the caller's buffer can hold all of it.
 */
#include "win32/UserName.h"

#include "win32/Kernel.h"
#include "win32/WinError.h"

#include <pwd.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::string AccountName() {
    std::vector<char> room(16384);
    passwd entry{};
    passwd* found = nullptr;
    // The entry's strings point into room, so the name is copied into the returned string before
    // room is freed. A failed lookup, unknown user or empty name falls through to getlogin.
    if (getpwuid_r(geteuid(), &entry, room.data(), room.size(), &found) == 0 && found && found->pw_name &&
        *found->pw_name)
        return found->pw_name;
    const char* login = getlogin();
    return login ? login : "";
}

}  // namespace

BOOL GetUserNameW(LPWSTR buffer, LPDWORD size) {
    if (!size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::string name = AccountName();
    if (name.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    const std::u16string wide = KobuUtf8ToUtf16(name);
    // Counted in UTF-16 units with the zero: "anna" needs 5.
    const DWORD needed = static_cast<DWORD>(wide.size() + 1);
    if (!buffer || *size < needed) {
        *size = needed;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(buffer, wide.c_str(), needed * sizeof(WCHAR));
    *size = needed;
    return TRUE;
}
