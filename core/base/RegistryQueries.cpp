/*
 * Answers two questions from the registry: the default value of a key under HKEY_CLASSES_ROOT as
 * text, and whether a per-user option holds the number 2. Both open the key for reading and close
 * it again before they return.
 */
#include "core/base/RegistryQueries.h"

#include "win32/Registry.h"

#include <vector>

HRESULT ReadRegDefaultValue(const char* subkey, std::string& text)
{
    HKEY key = nullptr;
    LSTATUS status = RegOpenKeyEx(HKEY_CLASSES_ROOT, subkey, 0, KEY_READ, &key);
    if (status != ERROR_SUCCESS)
        return HRESULT_FROM_WIN32(static_cast<uint32_t>(status));
    DWORD size = 0;
    // Without a buffer this query gives the size only; the second one fetches the bytes.
    status = RegQueryValueEx(key, nullptr, nullptr, nullptr, nullptr, &size);
    HRESULT hr = HRESULT_FROM_WIN32(static_cast<uint32_t>(status));
    if (status == ERROR_SUCCESS) {
        std::vector<BYTE> data;
        try {
            data.resize(size_t{size} + 2);
        } catch (const std::bad_alloc&) {
            RegCloseKey(key);
            return E_OUTOFMEMORY;
        }
        DWORD got = size;
        status = RegQueryValueEx(key, nullptr, nullptr, nullptr, data.data(), &got);
        hr = HRESULT_FROM_WIN32(static_cast<uint32_t>(status));
        if (status == ERROR_SUCCESS) {
            // The stored bytes up to their terminator, if they have one.
            const auto* chars = reinterpret_cast<const char*>(data.data());
            size_t n = 0;
            // Bounded by the bytes received, so a value stored without a terminator ends at its
            // last byte.
            while (n < got && chars[n] != '\0')
                ++n;
            text.assign(chars, n);
        }
    }
    RegCloseKey(key);
    return hr;
}

bool IsEngineeringModeSet()
{
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, kOptionsKeyPath, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    DWORD type = REG_NONE, value = 0, size = sizeof value;
    const LSTATUS status = RegQueryValueEx(key, "Ximode", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    // A value of another type or size, or any number but 2, reads as not set.
    return status == ERROR_SUCCESS && type == REG_DWORD && size == 4 && value == 2;
}
