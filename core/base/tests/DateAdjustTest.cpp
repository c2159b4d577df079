/*
 * Checks that adding signed amounts to date fields carries correctly from seconds up to years,
 * across leap days and before 1970. Adjust runs the function on a copy of six fields, year first,
 * so each table row reads as start, change and expected result. A second test does the same
 * through SYSTEMTIME.
 */
#include "core/base/DateAdjust.h"

#include <gtest/gtest.h>

#include <array>

namespace {

using Fields = std::array<int32_t, 6>;

Fields Adjust(Fields f, Fields by)
{
    AdjustDateTimeFields(f[0], f[1], f[2], f[3], f[4], f[5], by[0], by[1], by[2], by[3], by[4], by[5]);
    return f;
}

} // namespace

TEST(DateAdjust, CarriesBetweenFields)
{
    struct Case {
        Fields from, by, want;
    };
    // A day the new month lacks runs on into the next: 31 January 2015 plus a month is 31
    // February, three days past the 28th, so 3 March; in leap year 2016 it is 2 March. For -20
    // years and -13 months, May 2010 becomes month -8 of 1990, which is April 1989.
    const Case cases[] = {
        {{2014, 12, 31, 23, 30, 0}, {0, 0, 0, 1, 0, 0}, {2015, 1, 1, 0, 30, 0}},
        {{2014, 3, 1, 0, 10, 0}, {0, 0, -1, 0, -20, 0}, {2014, 2, 27, 23, 50, 0}},
        {{1965, 6, 15, 12, 0, 0}, {0, 1, 0, 0, 0, 0}, {1965, 7, 15, 12, 0, 0}},
        {{2015, 1, 31, 10, 0, 0}, {0, 1, 0, 0, 0, 0}, {2015, 3, 3, 10, 0, 0}},
        {{2016, 1, 31, 10, 0, 0}, {0, 1, 0, 0, 0, 0}, {2016, 3, 2, 10, 0, 0}},
        {{2000, 1, 1, 0, 0, 0}, {0, 0, 0, 0, 0, -1}, {1999, 12, 31, 23, 59, 59}},
        {{1970, 1, 1, 0, 0, 0}, {0, 0, 0, 0, 0, -1}, {1969, 12, 31, 23, 59, 59}},
        {{1900, 3, 1, 0, 0, 0}, {0, 0, -1, 0, 0, 0}, {1900, 2, 28, 0, 0, 0}},   // 1900 is no leap year
        {{2024, 2, 29, 0, 0, 0}, {1, 0, 0, 0, 0, 0}, {2025, 3, 1, 0, 0, 0}},
        {{2010, 5, 5, 5, 5, 5}, {-20, -13, 0, 0, 0, 0}, {1989, 4, 5, 5, 5, 5}},
        {{2079, 1, 1, 0, 0, 0}, {0, 0, 0, 0, 0, -1}, {2078, 12, 31, 23, 59, 59}},
        {{2100, 12, 31, 23, 59, 59}, {0, 0, 0, 0, 0, 1}, {2101, 1, 1, 0, 0, 0}},
        {{2020, 6, 1, 12, 0, 0}, {0, 0, 0, 0, 0, 0}, {2020, 6, 1, 12, 0, 0}},
        {{2020, 6, 1, 12, 0, 0}, {0, 0, 0, -36, 0, 0}, {2020, 5, 31, 0, 0, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Adjust(c.from, c.by), c.want) << c.from[0] << "-" << c.from[1] << "-" << c.from[2];
}

TEST(DateAdjust, SystemTimeKeepsWeekdayAndMilliseconds)
{
    // The third value is the weekday, not the day.
    SYSTEMTIME t{2014, 12, 3, 31, 23, 30, 0, 250};
    AdjustSystemTime(t, 0, 0, 0, 1, 0, 0);
    EXPECT_EQ(t.wYear, 2015);
    EXPECT_EQ(t.wMonth, 1);
    EXPECT_EQ(t.wDay, 1);
    EXPECT_EQ(t.wHour, 0);
    EXPECT_EQ(t.wMinute, 30);
    EXPECT_EQ(t.wSecond, 0);
    // The weekday is carried over, not worked out again: it stays 3, Wednesday, though 1 January
    // 2015 was a Thursday.
    EXPECT_EQ(t.wDayOfWeek, 3);
    EXPECT_EQ(t.wMilliseconds, 250);
    SYSTEMTIME u{2014, 3, 6, 1, 0, 10, 0, 0};
    AdjustSystemTime(u, 0, 0, -1, 0, -20, 0);
    EXPECT_EQ((std::array<int, 6>{u.wYear, u.wMonth, u.wDay, u.wHour, u.wMinute, u.wSecond}),
              (std::array<int, 6>{2014, 2, 27, 23, 50, 0}));
}
