/*
 * Shifts the fields to struct tm's bases: December 2024 becomes tm_mon 11 and tm_year 124, and 1
 * January tm_yday 0.
 */
#include "core/text/CalendarTime.h"

#include "core/base/ValueHelpers.h"

struct tm CalendarTime(const SYSTEMTIME& st)
{
    struct tm t{};
    t.tm_sec = st.wSecond;
    t.tm_min = st.wMinute;
    t.tm_hour = st.wHour;
    t.tm_mday = st.wDay;
    t.tm_mon = st.wMonth - 1;
    t.tm_year = st.wYear - 1900;
    t.tm_wday = DayOfWeek(st.wDay, st.wMonth, st.wYear);
    t.tm_yday = DayOfYear(st.wDay, st.wMonth, st.wYear) - 1;
    return t;
}
