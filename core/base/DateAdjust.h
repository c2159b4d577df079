#pragma once
// Shifting a recording date and time by the user's date correction, with calendar normalisation.

#include "win32/WinTypes.h"

#include <cstdint>

// Adds the offsets (any sign, any size) and carries between the fields; the day of the week and
// the milliseconds are left as they were.
void AdjustSystemTime(SYSTEMTIME& time, int32_t years, int32_t months, int32_t days, int32_t hours,
                      int32_t minutes, int32_t seconds);
void AdjustDateTimeFields(int32_t& year, int32_t& month, int32_t& day, int32_t& hour, int32_t& minute,
                          int32_t& second, int32_t years, int32_t months, int32_t days, int32_t hours,
                          int32_t minutes, int32_t seconds);
