#include "core/base/ModuleVersion.h"

#include <algorithm>
#include <cstdlib>
#include <limits.h>
#include <string>
#include <string_view>

bool GetModuleFileVersion(const char* path, uint16_t* major, uint16_t* minor, uint16_t* build, uint16_t* revision)
{
    if (!path || !*path)
        return false;
    char resolved[PATH_MAX];
    if (!::realpath(path, resolved))
        return false;
    std::string_view name = resolved;
    name.remove_prefix(name.find_last_of('/') + 1);
    const size_t so = name.find(".so.");
    if (so == std::string_view::npos)
        return false;
    name.remove_prefix(so + 4);
    uint16_t parts[4] = {0, 0, 0, 0};
    int count = 0;
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    while (count < 4 && !name.empty() && digit(name.front())) {
        unsigned long value = 0;
        while (!name.empty() && digit(name.front())) {
            value = std::min<unsigned long>(value * 10 + static_cast<unsigned long>(name.front() - '0'), 0xFFFF);
            name.remove_prefix(1);
        }
        parts[count++] = static_cast<uint16_t>(value);
        if (name.empty() || name.front() != '.')
            break;
        name.remove_prefix(1);
    }
    if (count == 0)
        return false;
    *major = parts[0];
    *minor = parts[1];
    *build = parts[2];
    *revision = parts[3];
    return true;
}
