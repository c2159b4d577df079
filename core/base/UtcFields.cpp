/*
 * Converts between UTC calendar fields and Unix seconds, carrying fields that are out of range and
 * limiting years to what std::chrono can hold.
 */
#include "core/base/UtcFields.h"

#include <algorithm>
#include <chrono>

namespace {

using namespace std::chrono;

int64_t FloorDiv(int64_t a, int64_t b)
{
    // Division truncates towards zero, so a negative inexact quotient goes one lower: -1 / 86400
    // gives -1, not 0.
    const int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

constexpr int64_t kFirstYear = int{year::min()};
constexpr int64_t kLastYear = int{year::max()};

} // namespace

int64_t UtcFieldsToUnixSeconds(int64_t y, int64_t m, int64_t d, int64_t hour, int64_t minute, int64_t second)
{
    // Month 14 becomes month 2 of the next year, month 0 December of the year before.
    const int64_t carry = FloorDiv(m - 1, 12);
    const int64_t whole = std::clamp(y + carry, kFirstYear, kLastYear);
    const auto first = sys_days{year{int(whole)} / month{unsigned(m - 1 - carry * 12 + 1)} / 1};
    // The day is added as a plain count, so day 0 is the last day of the previous month.
    return (first.time_since_epoch().count() + d - 1) * 86400 + hour * 3600 + minute * 60 + second;
}

void UnixSecondsToUtcFields(int64_t seconds, int32_t* y, int32_t* m, int32_t* d, int32_t* hour, int32_t* minute,
                            int32_t* second)
{
    static const int64_t kFirstDay = sys_days{year::min() / January / 1}.time_since_epoch().count();
    static const int64_t kLastDay = sys_days{year::max() / December / 31}.time_since_epoch().count();
    const int64_t dayCount = FloorDiv(seconds, 86400);
    // Never negative: -1 second is day -1 with 86399 left, 23:59:59 on 31 December 1969.
    const int64_t rest = seconds - dayCount * 86400;
    const year_month_day date{sys_days{days{std::clamp(dayCount, kFirstDay, kLastDay)}}};
    *y = int{date.year()};
    *m = int32_t(unsigned{date.month()});
    *d = int32_t(unsigned{date.day()});
    *hour = int32_t(rest / 3600);
    *minute = int32_t(rest / 60 % 60);
    *second = int32_t(rest % 60);
}
