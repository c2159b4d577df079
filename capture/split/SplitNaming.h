#pragma once
// The names of split and captured files: the base (the chosen path without its extension), the
// suffix of the naming mode from the file's first frame, numbering until the name is free, and the
// time-code texts of the files' "Tdat" list and of the log.

#include "win32/WinTypes.h"

#include <cstdint>
#include <string>

enum SplitNameFormat : int32_t {
    SplitNameNone = 0,
    SplitNameNumber = 1,     // " 0001"
    SplitNameTimecode = 2,   // " hh.mm.ss.ff"
    SplitNameDateTime = 3,   // " yyyy-mm-dd hh.mm.ss"
    SplitNameUserBits = 4,   // " nn.nn.nn.nn"
};

// What names a file: its number and its first frame's values (-1 where absent).
struct SplitNameValues {
    int32_t number = 1;
    int32_t tcHours = -1, tcMinutes = -1, tcSeconds = -1, tcFrames = -1;
    int32_t year = -1, month = -1, day = -1, hours = -1, minutes = -1, seconds = -1;   // two-digit year
    bool userBitsFound = false;
    BYTE userBits[4] = {};
};

// The path without the extension that follows its last separator.
std::string SplitBasePath(const std::string& path);
std::string SplitNameSuffix(int32_t format, const SplitNameValues& values, int32_t yearPivot);
// base + suffix + extension, numbered "%s (%d)%s" while such a file exists (when unique). A file
// name longer than the system allows is cut in its own part, never in the folder.
std::string ComposeSplitPath(const std::string& base, const std::string& suffix, const char* extension, bool unique);

// "%02d:%02d:%02d:%02d", ";" between every field for drop frame; empty without a time code.
std::string TdatTimecodeText(int32_t hours, int32_t minutes, int32_t seconds, int32_t frames, bool drop);
// "%02d:%02d:%02d:%02d", ";" before the frames for drop frame; "--:--:--:--" without a time code.
std::string LogTimecodeText(int32_t hours, int32_t minutes, int32_t seconds, int32_t frames, bool drop);
