#pragma once
// The track file of a recording for the map: the recording's path with ".gpx" appended, read as
// text of at most 50 MiB (UTF-16 by its byte-order mark, else the ANSI code page).

#include <cstdint>
#include <string>

constexpr int64_t kMapGpxLargestBytes = 52428800;

std::string MapGpxPath(const std::string& videoPath);
// The text as UTF-8; false (text empty) when the file cannot be opened or read whole, is larger
// than the limit, or holds no text.
bool ReadMapGpxFile(const std::string& path, std::string* text);
