#pragma once
// The six exposure texts an export writes for the ".THM" picture beside a recording (shutter, iris,
// gain, exposure, white balance and focus), from its EXIF values.

#include "core/camera/JpegExif.h"
#include "core/export/MetaCsvLayout.h"
#include "core/export/SubtitleCueLayout.h"

#include <cstdint>
#include <string>

struct ThmExportTexts {
    std::string shutter, iris, gain, exposure, whiteBalance, focus;
};

// cue: the iris as the subtitles show it ("f" before the number).
ThmExportTexts MakeThmExportTexts(const JpegExifValues& exif, bool cue);

// The ".THM" date beside the recording (a FILETIME value, the camera's local time) and its texts for
// rows and for cues; false when there is no readable .THM.
bool ReadThmExportDate(const char* source, int64_t* date, ThmExportTexts* cells, ThmExportTexts* cues);
// The six texts in their columns of a row, or of a cue.
void PutThmTexts(const ThmExportTexts& texts, MetaCsvRow* row);
void PutThmTexts(const ThmExportTexts& texts, CueTexts* cue);
