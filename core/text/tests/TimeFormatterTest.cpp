// Date and time text: every conversion, the flags, zones and both clocks, in English, German,
// French and Japanese.

#include "core/text/TimeFormatter.h"
#include "core/base/ValueHelpers.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Builds the broken-down time the tests format from plain calendar values. Weekday and day of year
// are computed from the date, so %a, %u, %j and the week numbers agree with it.
struct tm MakeTm(int year, int month, int day, int hour, int minute, int second)
{
    struct tm t{};
    // struct tm counts years from 1900 and months from 0, so March 2024 is stored as 124 and 2.
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_wday = DayOfWeek(day, month, year);
    // tm_yday starts at 0 while %j starts at 1: 5 March 2024 is day 65, stored as 64 and printed
    // as 065.
    t.tm_yday = DayOfYear(day, month, year) - 1;
    return t;
}

// Formats into a full-size buffer and also checks that the returned count is the length in bytes
// up to the terminating null. Multi-byte text counts with all its bytes, not its characters.
std::string Fmt(CTimeFormatter& f, const char* format, const struct tm* t)
{
    char out[CTimeFormatter::OutputSize];
    const int n = f.Format(out, format, t);
    EXPECT_EQ(size_t(n), std::strlen(out));
    return out;
}

constexpr LCID kEnglish = 0x0409, kGerman = 0x0407, kFrench = 0x040C, kJapanese = 0x0411;

struct Row {
    LCID lcid;
    const char* format;
    const char* expected;
};

} // namespace

TEST(TimeFormatter, EveryConversionInFourLanguages)
{
    // Month, day, minute and second have one digit, so padding shows, and hour 14 reads
    // differently on the two clocks.
    const struct tm t = MakeTm(2024, 3, 5, 14, 7, 9); // a Tuesday
    // With day of year 64 (from 0) and weekday 2, %U is (64 + 7 - 2) / 7 = 9 and %W is (64 + 7 -
    // 1) / 7 = 10. An unknown conversion such as %Q and a lone % at the end give nothing; after
    // the unknown flag in %_x the x comes out as plain text.
    const Row rows[] = {
        {kEnglish, "%a %A %b %B %h", "Tue Tuesday Mar March Mar"},
        {kEnglish, "%c", "3/5/2024 2:07:09 PM"},
        {kEnglish, "%#c", "Tuesday, March 5, 2024 2:07:09 PM"},
        {kEnglish, "%x|%#x|%X", "3/5/2024|Tuesday, March 5, 2024|2:07:09 PM"},
        {kEnglish, "%C %y %Y %G %g %V", "20 24 2024 2024 24 10"},
        {kEnglish, "%d %e %m %j", "05  5 03 065"},
        {kEnglish, "%#d %#m %#j %#H %#Y %#C", "5 3 65 14 2024 20"},
        {kEnglish, "%D %F", "03/05/24 2024-03-05"},
        {kEnglish, "%H %I %k %l %M %S", "14 02 14  2 07 09"},
        {kEnglish, "%#k|%#l|%#e", "14| 2| 5"}, // '#' leaves the space-padded ones alone
        {kEnglish, "%p %P", "PM pm"},
        {kEnglish, "%r|%R|%T", "02:07:09 PM|14:07|14:07:09"},
        {kEnglish, "%u %w %U %W", "2 2 09 10"},
        {kEnglish, "%^B %,A %^a %~d", "MARCH tuesday TUE 05"},
        {kEnglish, "[%n%t]", "[\n\t]"},
        {kEnglish, "%%|%Q|%_x|%z", "%||x|"},
        {kEnglish, "end%", "end"},
        {kGerman, "%a %A %b %B", "Di Dienstag Mär März"},
        {kGerman, "%c", "05.03.2024 14:07:09"},
        {kGerman, "%#c", "Dienstag, 5. März 2024 14:07:09"},
        {kGerman, "%^B %,A", "MÄRZ dienstag"},
        {kGerman, "%d.%m.%Y %H:%M", "05.03.2024 14:07"},
        {kFrench, "%a %A %b %B", "mar. mardi mars mars"},
        {kFrench, "%c", "05/03/2024 14:07:09"},
        {kFrench, "%#x", "mardi 5 mars 2024"},
        {kFrench, "%^A %e %B", "MARDI  5 mars"},
        {kJapanese, "%a %A %b %B", "火 火曜日 3月 3月"},
        {kJapanese, "%c", "2024/03/05 14時07分09秒"},
        {kJapanese, "%#x", "2024年3月5日火曜日"},
        {kJapanese, "%p %I時", "午後 02時"},
    };
    for (const Row& r : rows) {
        // A new formatter for each row keeps the names of one language out of the next row.
        CTimeFormatter f;
        f.Names().Load(r.lcid);
        EXPECT_EQ(Fmt(f, r.format, &t), r.expected) << std::hex << r.lcid << " " << r.format;
    }
}

TEST(TimeFormatter, TwelveAndTwentyFourHourClocks)
{
    CTimeFormatter f;
    f.Names().Load(kEnglish);
    const struct {
        int hour;
        const char* expected;
    } cases[] = {
        {0, "00 12 12 AM"}, {7, "07 07  7 AM"}, {11, "11 11 11 AM"}, {12, "12 12 12 PM"}, {23, "23 11 11 PM"},
    };
    for (const auto& c : cases) {
        const struct tm t = MakeTm(2020, 6, 1, c.hour, 0, 0);
        EXPECT_EQ(Fmt(f, "%H %I %l %p", &t), c.expected) << c.hour;
    }
    const struct tm seven = MakeTm(2020, 6, 1, 7, 0, 0);
    EXPECT_EQ(Fmt(f, "%#H", &seven), "7");
    EXPECT_EQ(Fmt(f, "%H", &seven), "07");
    EXPECT_EQ(Fmt(f, "%k", &seven), " 7");
    CTimeFormatter j;
    j.Names().Load(kJapanese);
    // The space comes from the padding of %l, as the format has none between the two conversions.
    EXPECT_EQ(Fmt(j, "%p%l", &seven), "午前 7");
}

TEST(TimeFormatter, UtcOffsets)
{
    const struct tm t = MakeTm(2024, 3, 5, 14, 7, 9);
    // In whole hours -30 / 60 is 0, which has no sign, so the minus has to come from the total
    // minutes.
    const struct {
        int minutes;
        const char* expected;
    } cases[] = {
        {-330, "-05:30"}, {60, "+01:00"}, {0, "+00:00"}, {-600, "-10:00"}, {345, "+05:45"},
        {-30, "-00:30"}, {-1, "-00:01"}, {-59, "-00:59"}, {45, "+00:45"}, // the sign of short westward offsets
    };
    for (const auto& c : cases) {
        // The first expectation holds only while no offset was ever set, so each case needs its
        // own formatter. Once set, an offset of 0 prints +00:00 rather than nothing.
        CTimeFormatter f;
        f.Names().Load(kEnglish);
        EXPECT_EQ(Fmt(f, "%z", &t), "") << "no offset yet";
        f.SetUtcOffset(c.minutes);
        EXPECT_EQ(Fmt(f, "%z", &t), c.expected) << c.minutes;
    }
    CTimeFormatter f;
    f.SetUtcOffset(300);
    // The # flag drops only the leading zero of the hours; the sign and the two-digit minutes
    // stay.
    EXPECT_EQ(Fmt(f, "%T %z|%#z", &t), "14:07:09 +05:00|+5:00");
}

TEST(TimeFormatter, IsoWeeksAcrossYearEnds)
{
    CTimeFormatter f;
    // An ISO week belongs to the year that holds its Thursday. Sunday 3 January 2021 shares its
    // week with Thursday 31 December 2020, hence 2020-W53-7; Monday 29 December 2008 is followed
    // by Thursday 1 January 2009, hence 2009-W01-1.
    const struct {
        int y, m, d;
        const char* expected;
    } cases[] = {
        {2021, 1, 3, "2020-W53-7 20"}, {2008, 12, 29, "2009-W01-1 09"}, {2024, 12, 30, "2025-W01-1 25"},
        {2020, 12, 31, "2020-W53-4 20"}, {2026, 1, 1, "2026-W01-4 26"}, {2005, 1, 2, "2004-W53-7 04"},
    };
    for (const auto& c : cases) {
        const struct tm t = MakeTm(c.y, c.m, c.d, 0, 0, 0);
        EXPECT_EQ(Fmt(f, "%G-W%V-%u %g", &t), c.expected) << c.y << "-" << c.m << "-" << c.d;
    }
    const struct tm jan1 = MakeTm(2023, 1, 1, 0, 0, 0); // a Sunday
    // %U starts weeks on Sunday, so this day opens week 1; %W starts them on Monday, so it still
    // lies in week 0.
    EXPECT_EQ(Fmt(f, "%U %W %j", &jan1), "01 00 001");
}

TEST(TimeFormatter, NoTimeGivesNothingAndNullFormatIsC)
{
    CTimeFormatter f;
    f.Names().Load(kEnglish);
    // Without a time only the plain text remains: even %%, which needs no time, gives nothing
    // here.
    EXPECT_EQ(Fmt(f, "a%Yb%%c", nullptr), "abc");
    const struct tm t = MakeTm(2024, 3, 5, 14, 7, 9);
    EXPECT_EQ(Fmt(f, nullptr, &t), "3/5/2024 2:07:09 PM");
}

TEST(TimeFormatter, LongResultsAreCutToTheBuffer)
{
    CTimeFormatter f;
    const struct tm t = MakeTm(2024, 3, 5, 14, 7, 9);
    const std::string ascii(300, 'a');
    // The limit is 255 characters, not bytes. The kanji below take three bytes each and are also
    // cut after 255, which makes 765 bytes plus the terminating null.
    EXPECT_EQ(Fmt(f, ascii.c_str(), &t), std::string(255, 'a'));
    std::string kanji;
    for (int i = 0; i < 300; ++i)
        kanji += "日";
    const std::string cut = Fmt(f, kanji.c_str(), &t);
    EXPECT_EQ(cut.size(), 255u * 3);
    EXPECT_EQ(cut.substr(0, 6), "日日");

    // The loop itself stops at the end it is given, between characters.
    char small[8];
    // The fill byte shows whether anything was written at or past the given end.
    std::memset(small, 'X', sizeof small);
    // The cut may fall inside a conversion: only the first digit of the month fits. Expand returns
    // the end of what it wrote and adds no terminating null, so the text is read back by its
    // length.
    char* end = f.Expand("%Y-%m-%d", &t, small, small + 6);
    EXPECT_EQ(end - small, 6);
    EXPECT_EQ(std::string(small, 6), "2024-0");
    EXPECT_EQ(small[6], 'X');
    char tiny[5];
    std::memset(tiny, 'X', sizeof tiny);
    end = f.Expand("a日", &t, tiny, tiny + 3);
    EXPECT_EQ(end - tiny, 1); // "日" needs three bytes and two are left
    // No part of the character that did not fit was written.
    EXPECT_EQ(tiny[1], 'X');
}
