#pragma once
// The text lines of one SRT cue in each of the six layouts of the Export Subtitles page (0 all
// metadata, 1 date above time, 2 time above date, 3 date then time, 4 time then date, 5 date, time
// and GPS). Columns are padded by characters, so the degree sign keeps them aligned.

#include <cstdint>
#include <string>

// Which texts a frame has: the camera items, the date alone, the date with the .THM picture's
// exposure items, or the date with GPS values (MP4/MOV).
enum class CueFlavour { Camera, DateOnly, Thm, Gps };

struct CueTexts {
    std::string timeCode, userBits, time, date, progress;
    std::string shutter, gain, whiteBalance, iris, focus, stabiliser, exposure, focusMode;
    std::string latitude, longitude, altitude, speed, track;
};

// The lines of a cue, the blank line that ends it included; nothing for a layout above 5.
std::string SubtitleCueLines(int32_t layout, CueFlavour flavour, const CueTexts& texts, bool decimalDegrees);
