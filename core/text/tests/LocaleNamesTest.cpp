// The names a locale gives the time formatter.

#include "core/text/LocaleNames.h"
#include "win32/Kernel.h"

#include <gtest/gtest.h>

#include <string>

TEST(LocaleNames, SundayFirstNamesAndFormats)
{
    CLocaleNames n;
    // 0x0407 is German (Germany) and 0x0411 below is Japanese. Day 0 is Sunday and month 0 is
    // January, as in tm_wday and tm_mon.
    EXPECT_TRUE(n.Load(0x0407));
    EXPECT_EQ(n.LocaleId(), 0x0407u);
    EXPECT_STREQ(n.DayName(0), "Sonntag");
    EXPECT_STREQ(n.DayName(1), "Montag");
    EXPECT_STREQ(n.DayName(6), "Samstag");
    EXPECT_STREQ(n.AbbrevDayName(0), "So");
    EXPECT_STREQ(n.MonthName(0), "Januar");
    EXPECT_STREQ(n.MonthName(11), "Dezember");
    EXPECT_STREQ(n.AbbrevMonthName(2), "Mär");
    EXPECT_STREQ(n.ShortDateFormat(), "dd.MM.yyyy");
    EXPECT_STREQ(n.ShortDateBuffer(), "dd.MM.yyyy");
    EXPECT_STREQ(n.LongDateBuffer(), "dddd, d. MMMM yyyy");
    // Valid indexes are 0 to 6 for days and 0 to 11 for months; outside them the result is null.
    EXPECT_EQ(n.DayName(7), nullptr);
    EXPECT_EQ(n.MonthName(-1), nullptr);

    // Loading again replaces everything.
    EXPECT_TRUE(n.Load(0x0411));
    EXPECT_STREQ(n.DayName(0), "日曜日");
    EXPECT_STREQ(n.AmDesignator(), "午前");
    EXPECT_STREQ(n.PmDesignator(), "午後");
    n.Clear();
    EXPECT_EQ(n.DayName(0), nullptr);
    // After Clear the names are null, but the buffer is still a readable, empty string.
    EXPECT_STREQ(n.ShortDateBuffer(), "");
}

TEST(LocaleNames, AnUnknownLocaleLeavesTheNamesNull)
{
    CLocaleNames n;
    // Zeroed first, so that the error checked at the end must come from Load, which returns true
    // even here.
    SetLastError(0);
    EXPECT_TRUE(n.Load(0x7777));
    EXPECT_EQ(n.DayName(0), nullptr);
    EXPECT_EQ(n.ShortDateFormat(), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_OUTOFMEMORY));
}
