#pragma once
// The texts every metadata export writes alike: numbers with "." whatever the process locale says,
// columns padded by characters (the files are UTF-8), the "File progress" frame number or time
// code, dates and times, GPS positions in degrees, minutes and seconds, altitude and speed with
// their units, subtitle times, and the recording dates of the sources outside the stream.

#include "core/export/ExportSettings.h"
#include "win32/WinTypes.h"

#include <cstdint>
#include <string>
#include <string_view>

// printf's "%.*f" in the C locale; with width, "%0*.*f".
std::string FixedText(double value, int decimals, int width = 0);

// The text followed by spaces up to width characters (not bytes), as "%-*s" pads one-byte text.
std::string PadRight(std::string_view text, size_t width);

// "File progress" of a frame counted from 0: the number itself, else its time code at the
// FrameRateType ("%02d:%02d:%02d:%02d"; the drop-frame types 4 and 8 with ";" before the frames, or
// between all fields with semicolons); a rate type of 0 (unknown) gives the frame's time at
// rateNum/rateDen frames a second as "%02d:%02d:%02d.%03d".
std::string ProgressText(int64_t frame, bool asFrameCount, int32_t rateType, bool semicolons, int64_t rateNum = 0,
                         int64_t rateDen = 1);

// "%02d:%02d:%02d", or with the 12-hour clock "%02d:%02d:%02d" and "AM"/"PM" (hour 12 for 0).
std::string ExportTimeText(int32_t hour, int32_t minute, int32_t second, bool twelveHour);
// The date in the order of the date format (1 day/month/year, 2 month/day/year, else year-month-day).
std::string ExportDateText(int32_t order, int32_t year, int32_t month, int32_t day);

// A position as degrees, minutes, seconds (at most 59.9) and its letter: the table cell
// "%02d %02d %04.1f %c" and the subtitle text "%02d° %02d' %04.1f\" %c".
std::string DmsCellText(int32_t degrees, int32_t minutes, double seconds, char ref);
std::string DmsCueText(int32_t degrees, int32_t minutes, double seconds, char ref);
// A position in seconds of arc (south and west negative) split into the whole degrees and minutes
// and the seconds (at most 59.9) of its absolute value, with 'N'/'S' or 'E'/'W' by its sign.
struct DmsParts {
    int32_t degrees = 0, minutes = 0;
    double seconds = 0;
    char ref = 'N';
};
DmsParts DmsOfArcSeconds(double arcSeconds, bool latitude);

struct ValueWithUnit {
    std::string value;
    std::string unit;
    // "%s %s" of both, as the subtitles show them.
    std::string Joined() const { return value + " " + unit; }
};
// "%.1f" of metres, or of feet with imperial units.
ValueWithUnit AltitudeTexts(double metres, bool imperial);
// "%.1f" of a speed whose unit is 'K' (km/h), 'M' (mi/h) or 'N' (knots); imperial units turn km/h
// and knots into mi/h; any other unit leaves the unit empty.
ValueWithUnit SpeedTexts(double value, char unit, bool imperial);

// "%02d:%02d:%02d,%03d" of a time in milliseconds (hours modulo 24).
std::string CueTimeText(int64_t milliseconds);
// The time of frame n at rateNum/rateDen frames a second, in milliseconds.
int64_t FrameMilliseconds(int64_t frame, int64_t rateNum, int64_t rateDen);

// The GPS date of a fix that carries none, taken from the camera's local recording date: moved a
// day on when the fix's UTC time of day plus the camera's zone falls before midnight, a day back
// when it falls on the next day.
void GpsDateFromCameraDate(int32_t* year, int32_t* month, int32_t* day, int32_t hour, int32_t minute, double seconds,
                           int32_t zoneSeconds);

// The date of a frame elapsed (100 ns) after the base of a source outside the stream: the file
// times (7, 8) turned from UTC into local time, the companion dates (4, 5, 6) as they are; then the
// user's correction. False for any other source or a date the calendar cannot hold.
bool DerivedFrameDate(int32_t mode, int64_t base, int64_t elapsed, const DateTimeAdjust& adjust, SYSTEMTIME* date);

// Seconds since 1970 of the date's fields read as UTC.
int64_t UnixSecondsOf(const SYSTEMTIME& date);

// The FrameRateType of a frame duration in 100 ns (24000/1001 counts as 24); otherwise for a
// duration of no known rate.
int32_t FrameRateTypeOfDuration(int64_t duration, int32_t otherwise);
// 10,000,000 x den / num rounded: a frame's duration in 100 ns.
int64_t FrameDuration100ns(int64_t rateNum, int64_t rateDen);
