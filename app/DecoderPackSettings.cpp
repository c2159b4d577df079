/*
 * Adjusts registry values of LAV Filters and ffdshow so that they accept the program's formats.
 * ApplyDecoderPackSettings handles the LAV keys first, then ffdshow, all through the small key and
 * DWORD helpers. The two differ in their rule: a missing LAV value is left missing, while a
 * missing ffdshow format value is written as 1. No result is returned, and a key that cannot be
 * opened just skips its own step.
 */
#include "app/DecoderPackSettings.h"

#include "win32/Registry.h"
#include "win32/WinError.h"

#include <memory>
#include <string>

namespace {

constexpr REGSAM kAccess = STANDARD_RIGHTS_READ | KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY;

// Creates the key when it is missing, so success does not show that the package is installed. The
// caller closes the returned key; null means failure.
HKEY OpenUserKey(const char* path, REGSAM access)
{
    HKEY key = nullptr;
    if (RegCreateKeyEx(HKEY_CURRENT_USER, path, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return nullptr;
    return key;
}

// Type and size are checked too, so a value stored as text counts as not read.
bool ReadDword(HKEY key, const char* name, DWORD& value)
{
    DWORD type = 0;
    DWORD size = sizeof value;
    return RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) == ERROR_SUCCESS &&
           type == REG_DWORD && size == sizeof value;
}

void WriteDword(HKEY key, const char* name, DWORD value)
{
    RegSetValueEx(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

// ffdshow: on unless it is there and already on.
void SetUnlessOn(HKEY key, const char* name)
{
    DWORD value = 0;
    if (!ReadDword(key, name, value) || value == 0)
        WriteDword(key, name, 1);
}

// Puts the program on ffdshow's white list; false when the list could not be read or written.
bool AddToWhitelist(HKEY key, const char* programName)
{
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueEx(key, "whitelist", nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
        return false;
    // The two extra zeroed bytes leave room for a terminator, since registry text may be stored
    // without one.
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[size + 2]());
    if (!buffer)
        return false;
    if (RegQueryValueEx(key, "whitelist", nullptr, &type, reinterpret_cast<BYTE*>(buffer.get()), &size) != ERROR_SUCCESS ||
        type != REG_SZ)
        return false;
    buffer[size] = '\0';
    const std::string list(buffer.get());
    const std::string name(programName);
    // Semicolons around both the list and the name make only whole entries match: "b.exe" is found
    // in "a.exe;b.exe" but not in "ab.exe". The comparison is case-sensitive.
    if ((";" + list + ";").find(";" + name + ";") != std::string::npos)
        return true;
    std::string updated = list;
    if (!updated.empty() && updated.back() != ';')
        updated += ';';
    updated += name + ";";
    // The stored size includes the terminating zero, as REG_SZ data requires.
    return RegSetValueEx(key, "whitelist", 0, REG_SZ, reinterpret_cast<const BYTE*>(updated.c_str()),
                         static_cast<DWORD>(updated.size() + 1)) == ERROR_SUCCESS;
}

void ApplyFfdshow(const char* programName)
{
    HKEY installed = nullptr;
    // The machine-wide key is tested first because OpenUserKey would otherwise create ffdshow keys
    // for a user who does not have it.
    if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\GNU\\ffdshow", 0, KEY_READ, &installed) != ERROR_SUCCESS)
        return;
    RegCloseKey(installed);

    if (HKEY key = OpenUserKey("Software\\GNU\\ffdshow", kAccess)) {
        SetUnlessOn(key, "mpg2");
        SetUnlessOn(key, "h264");
        DWORD type = 0;
        DWORD size = 0;
        const bool listed = RegQueryValueEx(key, "whitelist", nullptr, &type, nullptr, &size) == ERROR_SUCCESS;
        // When there is no list, or the name cannot be put on it, isWhitelist is set to 0 instead.
        if (!listed || !AddToWhitelist(key, programName))
            WriteDword(key, "isWhitelist", 0);
        RegCloseKey(key);
    }
    if (HKEY key = OpenUserKey("Software\\GNU\\ffdshow\\default", KEY_WRITE)) {
        for (const char* name : {"setDeintInOutSample", "outRGB24", "outRGB32"})
            WriteDword(key, name, 1);
        RegCloseKey(key);
    }
}

} // namespace

void SwitchOnLavValues(const char* path, std::initializer_list<const char*> names)
{
    HKEY key = OpenUserKey(path, kAccess);
    if (!key)
        return;
    for (const char* name : names) {
        DWORD value = 0;
        // A failed read also skips the write, so values that LAV has not stored are not created.
        if (ReadDword(key, name, value) && value == 0)
            WriteDword(key, name, 1);
    }
    RegCloseKey(key);
}

void ApplyDecoderPackSettings(const char* programName)
{
    SwitchOnLavValues("Software\\LAV\\Video\\Formats", {"mpeg2", "h264", "hevc", "mpeg4"});
    SwitchOnLavValues("Software\\LAV\\Video\\Output", {"nv12"});
    SwitchOnLavValues("Software\\LAV\\Audio\\Formats", {"ac3", "aac"});
    SwitchOnLavValues("Software\\LAV\\Video\\Output", {"rgb24", "rgb32"});
    // Null becomes an empty string because a std::string is later built from the name, which null
    // does not allow.
    ApplyFfdshow(programName ? programName : "");
}
