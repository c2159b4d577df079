#pragma once
// The six exposure texts an export writes for the ".THM" picture beside a recording (shutter, iris,
// gain, exposure, white balance and focus), from its EXIF values.

#include "core/camera/JpegExif.h"

#include <string>

struct ThmExportTexts {
    std::string shutter, iris, gain, exposure, whiteBalance, focus;
};

// cue: the iris as the subtitles show it ("f" before the number).
ThmExportTexts MakeThmExportTexts(const JpegExifValues& exif, bool cue);
