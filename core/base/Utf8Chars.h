#pragma once
// Whole UTF-8 characters: lengths, prefixes and copies that never split a character.

#include <algorithm>
#include <cstddef>
#include <cstring>

// The bytes of the character a lead byte starts; a stray byte is a character of its own.
inline size_t Utf8CharLength(unsigned char lead)
{
    if ((lead & 0xE0) == 0xC0)
        return 2;
    if ((lead & 0xF0) == 0xE0)
        return 3;
    if ((lead & 0xF8) == 0xF0)
        return 4;
    return 1;
}

// The bytes of at most count whole characters of text.
inline size_t Utf8CharsPrefix(const char* text, size_t bytes, size_t count)
{
    size_t at = 0;
    for (size_t chars = 0; at < bytes && chars < count; ++chars)
        at += std::min(Utf8CharLength(static_cast<unsigned char>(text[at])), bytes - at);
    return at;
}

// Copies whole characters of the n bytes of text while they fit before end; returns the new end.
inline char* Utf8PutChars(char* out, char* end, const char* text, size_t n)
{
    size_t i = 0;
    while (i < n) {
        const size_t len = std::min(Utf8CharLength(static_cast<unsigned char>(text[i])), n - i);
        if (out + len > end)
            break;
        std::memcpy(out, text + i, len);
        out += len;
        i += len;
    }
    return out;
}
