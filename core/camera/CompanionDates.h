#pragma once
// Recording dates from beside a recording: the ".THM" picture's EXIF date (with its exposure
// values) and the file's own creation and last-write times. The readers report no errors: a missing
// or malformed companion only gives no date.

#include "core/camera/JpegExif.h"
#include "win32/WinTypes.h"

#include <cstdint>
#include <string>

// The source path up to its last "." (the whole path when it has none) followed by extension. On
// a case-sensitive file system a companion in the other case is taken when this one is absent.
std::string CompanionPath(const char* source, const char* extension);

// The ".THM" date (the camera's local time) and its eight exposure values.
bool ReadThmDate(const char* source, FILETIME* date, JpegExifValues* values);
// UTC file times of the source.
bool ReadFileCreationTime(const char* source, FILETIME* date);
bool ReadFileLastWriteTime(const char* source, FILETIME* date);

inline int64_t FileTimeValue(const FILETIME& t) { return int64_t((uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime); }
inline FILETIME FileTimeFromValue(int64_t v)
{
    FILETIME t;
    t.dwLowDateTime = DWORD(uint64_t(v));
    t.dwHighDateTime = DWORD(uint64_t(v) >> 32);
    return t;
}
