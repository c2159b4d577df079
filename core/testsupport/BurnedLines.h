#pragma once
// Reads burned-in items back from a decoded picture as a viewer would read them: the items lie one
// under the other at the left in a large bold font, white with a dark edge, and tesseract reads each
// item's band, cut out, scaled up and made black on white.

#include <QImage>

#include <filesystem>
#include <string>
#include <vector>

namespace burnedlines {

// The line of each item whose foot lies at the given percent of the picture's height, counted from
// the bottom, as tesseract reads it; empty where the band holds no ink. pixelAspect is the stored
// pixels' width over their height. The bands black on white are saved as stem-lines.png.
std::vector<std::string> ReadBurnedLines(const QImage& picture, double pixelAspect, const std::vector<int>& feet,
                                         const std::filesystem::path& stem);

// The frame read back, given each frame's expected lines: the first from the middle on whose lines
// differ from the frame before's (a picture early or late then shows), else the middle one.
int ReadBackFrame(const std::vector<std::vector<std::string>>& frames);

// One picture of a file as ffmpeg decodes it (the file's own turn left out), also saved as png;
// matrix names the YUV matrix of a source that does not say its own (none: ffmpeg's choice).
QImage DecodedFrame(const std::filesystem::path& file, int frame, const std::filesystem::path& png,
                    const char* matrix = nullptr);

} // namespace burnedlines
