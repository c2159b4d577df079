#pragma once
// The camera's values of each frame of a source as its family's metadata export writes them: the
// CSV rows, their cells by the header's column names.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace burnintest {

// The rows of the every-frame CSV export of the source, one a frame in their order, each cell by its
// column's name ("Rec Date", "Rec Time", "Timecode", "Shutter Speed", ...); a failure when the
// export fails or a row is out of its place. The date comes from the camera's data (an MP4's: the movie's own date),
// written year-month-day, the time on the 24-hour clock; the table is saved in dir.
std::vector<std::map<std::string, std::string>> SourceFrameValues(int32_t kind,
                                                                  const std::filesystem::path& source,
                                                                  const std::filesystem::path& dir);

// The date order (year-month-day) and the MP4 family's date source (the movie's own date) of the
// jobs whose items are compared with these values.
inline constexpr int32_t kReadableDateOrder = 3;
inline constexpr int32_t kMp4MovieDate = 3;

} // namespace burnintest
