#pragma once
// Calendar fields read as UTC and seconds since 1970, over the standard library's calendar.

#include <cstdint>

// Seconds since 1970 of calendar fields read as UTC; out-of-range fields carry over (month 13 is
// January of the next year, day 0 the last day of the month before, second 60 the next minute).
// Years beyond the calendar's range (±32,767) count as its first or last year.
int64_t UtcFieldsToUnixSeconds(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute, int64_t second);
// The calendar fields of seconds since 1970 (UTC); instants beyond the calendar's range give its
// first or last day.
void UnixSecondsToUtcFields(int64_t seconds, int32_t* year, int32_t* month, int32_t* day, int32_t* hour,
                            int32_t* minute, int32_t* second);
