#pragma once
// Recording dates of a program stream from beside it: the ".MOI" file a camera writes next to each
// ".MOD" recording, the ".THM" picture's EXIF date, and the file's own creation and last-write
// times. The readers report no errors: a missing or malformed companion only gives no date.

#include "core/camera/JpegExif.h"
#include "win32/WinTypes.h"

#include <cstddef>
#include <cstdint>
#include <string>

// The head of a ".MOI" file: exactly these bytes are read.
namespace MoiDateHeader {
constexpr int32_t Magic = 0;         // "V6"
constexpr int32_t Year = 6;          // big-endian
constexpr int32_t Month = 8;
constexpr int32_t Day = 9;
constexpr int32_t Hour = 10;
constexpr int32_t Minute = 11;
constexpr int32_t Milliseconds = 12; // of the minute, big-endian
constexpr int32_t Size = 243;
} // namespace MoiDateHeader

// The source path up to its last "." (the whole path when it has none) followed by extension. On
// a case-sensitive file system a companion in the other case is taken when this one is absent.
std::string PsCompanionPath(const char* source, const char* extension);

// The recording time of a MOI header (local time); false when the magic or a field is out of range.
bool ParseMoiDateHeader(const BYTE* data, size_t size, SYSTEMTIME* time);
// The ".MOI" date of a ".MOD" source as a FILETIME value (local time, not converted).
bool ReadMoiDate(const char* source, FILETIME* date);
// The ".THM" date and its eight exposure values.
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
