#include "core/text/FileNameDate.h"

#include <cstdio>

namespace {

// Every field of the form read as a decimal number; characters in between must be as given.
bool ReadFields(const std::string& text, const char* format, int* fields, int count)
{
    char tail = 0;
    int read = 0;
    if (count == 6)
        read = std::sscanf(text.c_str(), format, &fields[0], &fields[1], &fields[2], &fields[3], &fields[4],
                           &fields[5], &tail);
    else
        read = std::sscanf(text.c_str(), format, &fields[0], &fields[1], &fields[2], &tail);
    return read == count;
}

} // namespace

bool DateTimeFromFileName(const std::string& name, FileNameDateTime* out)
{
    int f[6] = {0, 0, 0, 0, 0, 0};
    bool read = false;
    if (name.size() >= 17)
        read = ReadFields(name.substr(name.size() - 17), "%2d-%2d-%2d %2d.%2d.%2d%c", f, 6);
    if (!read && name.size() >= 8) {
        f[3] = f[4] = f[5] = 0;
        read = ReadFields(name.substr(name.size() - 8), "%2d-%2d-%2d%c", f, 3);
    }
    // Compared as unsigned numbers, so that a negative field fails too.
    if (!read || unsigned(f[0]) > 99 || unsigned(f[1]) > 12 || unsigned(f[2]) > 31 || unsigned(f[3]) > 23 ||
        unsigned(f[4]) > 59 || f[5] < 0 || f[5] > 59)
        return false;
    *out = {f[0], f[1], f[2], f[3], f[4], f[5]};
    return true;
}
