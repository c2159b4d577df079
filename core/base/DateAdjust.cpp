/*
 * Shifts a calendar date and time by signed offsets: each offset is added to its own field, and a
 * round trip through seconds since 1970 carries the excess between the fields. AdjustSystemTime
 * widens its WORD fields to int32_t, lets AdjustDateTimeFields do the work and narrows the result
 * back. A shift that cannot be converted leaves the date as it was.
 */
#include "core/base/DateAdjust.h"

#include <ctime>
#include <limits>

namespace {

bool ToInt(int64_t v, int& out)
{
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        return false;
    out = static_cast<int>(v);
    return true;
}

} // namespace

void AdjustDateTimeFields(int32_t& year, int32_t& month, int32_t& day, int32_t& hour, int32_t& minute,
                          int32_t& second, int32_t years, int32_t months, int32_t days, int32_t hours,
                          int32_t minutes, int32_t seconds)
{
    std::tm t{};
    // Summed in 64 bits, so two int32_t values cannot overflow before the range check.
    if (!ToInt(int64_t{year} - 1900 + years, t.tm_year) || !ToInt(int64_t{month} - 1 + months, t.tm_mon) ||
        !ToInt(int64_t{day} + days, t.tm_mday) || !ToInt(int64_t{hour} + hours, t.tm_hour) ||
        !ToInt(int64_t{minute} + minutes, t.tm_min) || !ToInt(int64_t{second} + seconds, t.tm_sec))
        return;
    // The calendar repeats every 400 years; moving early dates into a range the conversion always
    // takes keeps its failure value apart from real times.
    constexpr int kCycle = 400;
    // tm_year counts from 1900, so 179 is the year 2079: 2024 is converted as 2424 and brought
    // back by 400 afterwards.
    const bool shifted = t.tm_year < 179;
    if (shifted)
        t.tm_year += kCycle;
    // timegm works in UTC, so no daylight-saving hour is skipped; 31 January 2024 plus one month
    // is 31 February, which becomes 2 March.
    const time_t when = timegm(&t);
    std::tm out{};
    if (when == static_cast<time_t>(-1) || !gmtime_r(&when, &out))
        return;
    if (shifted)
        out.tm_year -= kCycle;
    year = out.tm_year + 1900;
    month = out.tm_mon + 1;
    day = out.tm_mday;
    hour = out.tm_hour;
    minute = out.tm_min;
    second = out.tm_sec;
}

void AdjustSystemTime(SYSTEMTIME& time, int32_t years, int32_t months, int32_t days, int32_t hours,
                      int32_t minutes, int32_t seconds)
{
    int32_t year = time.wYear, month = time.wMonth, day = time.wDay;
    int32_t hour = time.wHour, minute = time.wMinute, second = time.wSecond;
    AdjustDateTimeFields(year, month, day, hour, minute, second, years, months, days, hours, minutes, seconds);
    time.wYear = static_cast<WORD>(year);
    time.wMonth = static_cast<WORD>(month);
    time.wDay = static_cast<WORD>(day);
    time.wHour = static_cast<WORD>(hour);
    time.wMinute = static_cast<WORD>(minute);
    time.wSecond = static_cast<WORD>(second);
}
