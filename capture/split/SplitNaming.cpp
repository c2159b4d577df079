/*
 * Builds file names and time-code texts from plain values. A caller strips the extension with
 * SplitBasePath, gets the mode's suffix from SplitNameSuffix and joins both in ComposeSplitPath,
 * which shortens the name through Fit and tries numbers until one is free. Missing values show up
 * as dashes or an empty text rather than as an error.
 */
#include "capture/split/SplitNaming.h"

#include "core/base/FileHelpers.h"

#include <climits>
#include <cstdio>

namespace {

// The longest file name the system takes, in bytes.
constexpr size_t kNameLimit = NAME_MAX;

// Cut to at most limit bytes without splitting a UTF-8 character.
std::string CutUtf8(const std::string& text, size_t limit)
{
    if (text.size() <= limit)
        return text;
    size_t end = limit;
    // text[end] is the first byte to be dropped. While it is a continuation byte the cut would
    // fall inside a character, so it moves back to the lead byte: "abc" plus a two-byte character,
    // cut to 4, gives "abc".
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

// Keeps the folder and the tail whole and shortens only the name between them. With a limit of 255
// and the tail ".avi", up to 251 bytes of the name remain.
std::string Fit(const std::string& base, const std::string& tail)
{
    const size_t slash = base.find_last_of("\\/");
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const std::string stem = base.substr(nameStart);
    if (stem.size() + tail.size() <= kNameLimit)
        return base + tail;
    // The sizes are unsigned, so a tail longer than the limit would wrap round to a huge room
    // without this test.
    const size_t room = tail.size() < kNameLimit ? kNameLimit - tail.size() : 0;
    return base.substr(0, nameStart) + CutUtf8(stem, room) + tail;
}

} // namespace

std::string SplitBasePath(const std::string& path)
{
    const size_t slash = path.find_last_of("\\/");
    const size_t dot = path.find_last_of('.');
    // A dot before the last separator belongs to a folder: "/a.b/clip" comes back unchanged.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return path;
    return path.substr(0, dot);
}

std::string SplitNameSuffix(int32_t format, const SplitNameValues& v, int32_t yearPivot)
{
    char text[64] = "";
    switch (format) {
    case SplitNameNumber: std::snprintf(text, sizeof text, " %04d", v.number); break;
    case SplitNameTimecode:
        if (v.tcHours < 0)
            return " --.--.--.--";
        std::snprintf(text, sizeof text, " %02d.%02d.%02d.%02d", v.tcHours, v.tcMinutes, v.tcSeconds, v.tcFrames);
        break;
    case SplitNameDateTime: {
        if (v.year < 0)
            return " -------- --.--.--";
        // Two-digit years below the pivot fall in the 2000s. With a pivot of 80, 5 becomes 2005
        // and 95 becomes 1995.
        const int year = v.year + (v.year < yearPivot ? 2000 : 1900);
        std::snprintf(text, sizeof text, " %04d-%02d-%02d %02d.%02d.%02d", year, v.month, v.day, v.hours, v.minutes,
                      v.seconds);
        break;
    }
    case SplitNameUserBits: {
        if (!v.userBitsFound)
            return " --.--.--.--";
        const BYTE* b = v.userBits;
        std::snprintf(text, sizeof text, " %X%X.%X%X.%X%X.%X%X", b[3] >> 4, b[3] & 15, b[2] >> 4, b[2] & 15, b[1] >> 4,
                      b[1] & 15, b[0] >> 4, b[0] & 15);
        break;
    }
    default: break;
    }
    return text;
}

std::string ComposeSplitPath(const std::string& base, const std::string& suffix, const char* extension, bool unique)
{
    // Suffix, number and extension go in as the tail, so a long name loses its own end and the
    // number survives. Each try is fitted afresh, because " (10)" leaves less room than " (9)".
    // The name is only tested here, not reserved.
    std::string path = Fit(base, suffix + extension);
    for (int n = 1; unique && FileExists(path.c_str()); ++n)
        path = Fit(base, suffix + " (" + std::to_string(n) + ")" + extension);
    return path;
}

std::string TdatTimecodeText(int32_t hours, int32_t minutes, int32_t seconds, int32_t frames, bool drop)
{
    if (hours < 0)
        return std::string();
    char text[32];
    std::snprintf(text, sizeof text, drop ? "%02d;%02d;%02d;%02d" : "%02d:%02d:%02d:%02d", hours, minutes, seconds,
                  frames);
    return text;
}

std::string LogTimecodeText(int32_t hours, int32_t minutes, int32_t seconds, int32_t frames, bool drop)
{
    if (hours < 0)
        return "--:--:--:--";
    char text[32];
    std::snprintf(text, sizeof text, drop ? "%02d:%02d:%02d;%02d" : "%02d:%02d:%02d:%02d", hours, minutes, seconds,
                  frames);
    return text;
}
