/*
 * Formats in two passes, one to measure and one to write.
 */
#include "core/text/Printf.h"

#include <cstdarg>
#include <cstdio>

std::string Printf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    // Measuring uses up a va_list, hence the copy; an error leaves the text empty.
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text;
    if (n > 0) {
        text.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(text.data(), text.size(), format, args);
        text.resize(static_cast<size_t>(n));
    }
    va_end(args);
    return text;
}
