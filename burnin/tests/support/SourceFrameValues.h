#pragma once
// The camera's values of one frame of a source as its family's metadata export writes them: the
// CSV row of that frame, its cells by the header's column names.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

namespace burnintest {

// The cells of the frame's row in the every-frame CSV export of the source, by column name ("Rec
// Date", "Rec Time", "Timecode", "Shutter Speed", ...); empty, with a failure, when the export
// fails or has no such row. The date comes from the camera's data (an MP4's: the movie's own date),
// written year-month-day, the time on the 24-hour clock; the table is saved in dir.
std::map<std::string, std::string> SourceFrameValues(int32_t kind, const std::filesystem::path& source, int frame,
                                                     const std::filesystem::path& dir);

// The date order (year-month-day) and the MP4 family's date source (the movie's own date) of the
// jobs whose items are compared with these values.
inline constexpr int32_t kReadableDateOrder = 3;
inline constexpr int32_t kMp4MovieDate = 3;

} // namespace burnintest
