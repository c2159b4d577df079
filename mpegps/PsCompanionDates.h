#pragma once
// The ".MOI" file a camera writes next to each ".MOD" recording, with its recording date; the
// ".THM" and file-time dates are the shared companion dates. A missing or malformed companion only
// gives no date.

#include "core/camera/CompanionDates.h"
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

// The recording time of a MOI header (local time); false when the magic or a field is out of range.
bool ParseMoiDateHeader(const BYTE* data, size_t size, SYSTEMTIME* time);
// The ".MOI" date of a ".MOD" source as a FILETIME value (local time, not converted).
bool ReadMoiDate(const char* source, FILETIME* date);
