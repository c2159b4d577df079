#pragma once
// Reads the burned-in items back from a decoded picture of an output, as a viewer would read them:
// the job draws a few items one under the other in a large bold font, and tesseract reads each
// item's band, cut out, scaled up and made black on white.

#include "FamilyJobs.h"
#include "JobParent.h"

#include "core/testsupport/BurnedLines.h"

#include <QImage>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace burnintest {

// The items read back, top to bottom: time code, date, time and shutter, at the left, each on its
// own line in a large bold font, upright, in the formats and from the date source the export uses.
void DrawReadableItems(JobParent& p);

// The line of each item DrawReadableItems draws as tesseract reads it, empty where nothing is drawn;
// pixelAspect is the stored pixels' width over their height. The bands black on white, as tesseract
// reads them, are saved as stem-lines.png.
std::vector<std::string> ReadBurnedLines(const QImage& picture, double pixelAspect,
                                         const std::filesystem::path& stem);

// The lines the items of each frame of the source are drawn as, from the frame's values as its
// family's export writes them (its table saved in dir).
std::vector<std::vector<std::string>> ExpectedItemLines(int32_t kind, const std::filesystem::path& source,
                                                        const std::filesystem::path& dir);

using burnedlines::ReadBackFrame;

// ExpectEveryOutputType's jobs drawing the readable items, and for each output the lines read back
// at ReadBackFrame equal to the source's at that frame; the pictures are kept in dir.
OutputReadBack ItemsReadBack(int32_t kind, const std::filesystem::path& source, const std::filesystem::path& dir);

} // namespace burnintest
