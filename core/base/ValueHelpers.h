#pragma once
// Numbers, dates, GPS-log text and camera values shared across the system.

#include "win32/WinTypes.h"

#include <cstddef>
#include <cstdint>
#include <string>

// UTC to the user's local time, with the current dynamic time zone where the platform offers it.
void SystemTimeToLocal(const SYSTEMTIME& utc, SYSTEMTIME& local);

// Numbers with the user's digit grouping and decimal separator; empty when formatting fails.
std::string FormatUInt64Grouped(uint64_t value);
std::string FormatDoubleLocale(int digits, double value);

// A whole text (white space around it ignored) as a base-16 number.
bool ParseHexValue(const char* text, int32_t& value);

// Copies the next comma-separated field into buffer (always terminated); returns where the next
// field starts, or null once the text is used up.
const char* NextCsvField(const char* position, char* buffer, size_t bufferSize);

// The last "$GPGGA" in the text, or null.
const char* FindGpggaSentence(const char* text);

int32_t GcdSigned(int32_t a, int32_t b);
uint32_t Gcd(uint32_t a, uint32_t b);
// Shifts both right together until both fit in 32 bits (at most 33 shifts).
void ScaleDown64(int64_t& x, int64_t& y);

// 0 = Sunday.
int32_t DayOfWeek(int32_t day, int32_t month, int32_t year);
int32_t DayOfYear(int32_t day, int32_t month, int32_t year);

// "yy-mm-dd hh.mm.ss" and "yy-mm-dd" names; the number of fields read, 0 when the shape differs.
int ParseDateTimeFromName(const char* name, uint32_t& year, uint32_t& month, uint32_t& day, uint32_t& hour,
                          uint32_t& minute, uint32_t& second);
int ParseDateFromName(const char* name, uint32_t& year, uint32_t& month, uint32_t& day);

// The shutter-speed series are fixed tables; start-up still calls this once.
void InitShutterSpeedSets();
// The shutter-speed denominator shown for a DV camera shutter value; 0 when there is none.
uint32_t SnapShutterSpeed(uint32_t value, int32_t rateCode, double linePeriod);
