/*
 * Pins down small conversion and parsing helpers by exact expected values, with weight on ties,
 * zero input, failed parses and the largest values. Most cases are rows of a table run through one
 * loop, so a new case is a new row. Two fixtures support them: one collects CSV fields by repeated
 * calls, the other switches the locale in the environment for the length of a scope. The tests
 * share no data apart from that environment, which is put back after use.
 */
#include "core/base/ValueHelpers.h"

#include "win32/Kernel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include <string>
#include <vector>

namespace {

// A line period that makes the shutter value 1000 give exactly the wanted denominator.
double PeriodFor(uint32_t d) { return 1.0 / (1000.0 * d); }

// Feeds each returned pointer back in until a null ends the walk. The size is a parameter so that
// a test can force a field to outgrow its buffer.
std::vector<std::string> Fields(const char* text, size_t size = 64)
{
    std::vector<std::string> out;
    std::vector<char> buffer(size);
    for (const char* p = text; (p = NextCsvField(p, buffer.data(), buffer.size()));)
        out.emplace_back(buffer.data());
    return out;
}

} // namespace

TEST(ValueHelpers, ShutterSpeedSnapsToTheSeries)
{
    // The snapping tests prepare the series first, before any lookup.
    InitShutterSpeedSets();
    struct Case {
        uint32_t d;
        int32_t code;
        uint32_t want;
    };
    // Code 7 shows the nearest-value rule: 112 lies 12 from 100 and 13 from 125 and gives 100,
    // while 113 gives 125. Values above a series stop at its top entry, 15000 for code 3 and 16000
    // for code 2.
    const Case cases[] = {
        {59, 3, 60},       {22, 2, 24},     {36, 3, 30},      {39, 3, 30},   // a tie goes to the smaller
        {60, 4, 60},       {1, 3, 0},       {2, 3, 2},        {20000, 3, 15000},
        {20000, 2, 16000}, {20000, 6, 16000}, {110, 6, 100},  {110, 7, 100},
        {112, 7, 100},     {113, 7, 125},   {13, 2, 12},      {13, 1, 12},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SnapShutterSpeed(1000, c.code, PeriodFor(c.d)), c.want) << c.d << " at code " << c.code;
    // The smallest shutter values have fixed answers. At this period the plain quotients would be
    // 15625, 7812.5 and about 5208, yet 10000, 6000 and 4000 are wanted under each of these codes.
    for (int32_t code : {0, 2, 3, 8}) {
        EXPECT_EQ(SnapShutterSpeed(1, code, 6.4e-05), 10000u);
        EXPECT_EQ(SnapShutterSpeed(2, code, 6.4e-05), 6000u);
        EXPECT_EQ(SnapShutterSpeed(3, code, 6.4e-05), 4000u);
    }
    // A real camera value of 525/60 material: 1 / (267 x 63.492 us) is about 59.
    EXPECT_EQ(SnapShutterSpeed(267, 4, 6.3492e-05), 60u);
}

TEST(ValueHelpers, ZeroShutterValueIsNoShutter)
{
    EXPECT_EQ(SnapShutterSpeed(0, 2, 6.4e-05), 0u);
    EXPECT_EQ(SnapShutterSpeed(0, 3, 6.3492e-05), 0u);
    // A zero line period would otherwise be a division by zero.
    EXPECT_EQ(SnapShutterSpeed(100, 3, 0.0), 0u);
}

TEST(ValueHelpers, ParseHexValue)
{
    struct Case {
        const char* text;
        bool ok;
        int32_t value;
    };
    // Eight hex digits fill all 32 bits, so FFFFFFFF reads as -1; a ninth significant digit is
    // refused, not cut off. Blanks are accepted around the number but not inside it.
    const Case cases[] = {
        {"1F", true, 0x1F},        {"  ff \t", true, 0xFF}, {"0x10", true, 0x10},   {"FFFFFFFF", true, -1},
        {"-1", true, -1},          {"", false, 0},          {"   ", false, 0},      {"12g", false, 0},
        {"1 2", false, 0},         {"100000000", false, 0}, {"7fffffff", true, 0x7FFFFFFF},
    };
    for (const Case& c : cases) {
        // The odd starting value shows that a failed parse leaves the caller's variable untouched.
        int32_t v = 12345;
        EXPECT_EQ(ParseHexValue(c.text, v), c.ok) << '"' << c.text << '"';
        EXPECT_EQ(v, c.ok ? c.value : 12345) << '"' << c.text << '"';
    }
    int32_t v = 0;
    EXPECT_FALSE(ParseHexValue(nullptr, v));
}

TEST(ValueHelpers, NextCsvField)
{
    // An empty field between two commas counts, but a trailing comma does not open another one.
    EXPECT_EQ(Fields("a,,b"), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(Fields("$GPGGA,123519,4807.038,N"), (std::vector<std::string>{"$GPGGA", "123519", "4807.038", "N"}));
    EXPECT_EQ(Fields("x,"), (std::vector<std::string>{"x"}));
    EXPECT_TRUE(Fields("").empty());
    // A field longer than the buffer is handed out in pieces.
    EXPECT_EQ(Fields("abcdefg,h", 4), (std::vector<std::string>{"abc", "def", "g", "h"}));
    char buffer[4] = "zzz";
    const char* text = "abc";
    // The last field returns a pointer to the terminator, not null; only the call after it reports
    // the end. A loop that stopped at the terminator would lose that field.
    EXPECT_EQ(NextCsvField(text, buffer, sizeof buffer), text + 3);
    EXPECT_EQ(NextCsvField(text + 3, buffer, sizeof buffer), nullptr);
}

TEST(ValueHelpers, FindGpggaSentence)
{
    const char* first = "$GPGGA,1";
    EXPECT_EQ(FindGpggaSentence(first), first);
    const char* two = "$GPGGA,1\n$GPRMC,x\n$GPGGA,2\n";
    // With several sentences in the text the last one wins.
    EXPECT_STREQ(FindGpggaSentence(two), "$GPGGA,2\n");
    const char* atEnd = "abc$GPGGA";
    // The minimum of 7 characters applies to the whole text, not to what follows the tag: here
    // only 6 remain from the match, but the text has 9.
    EXPECT_EQ(FindGpggaSentence(atEnd), atEnd + 3);
    EXPECT_EQ(FindGpggaSentence("$GPGGA"), nullptr);     // shorter than 7 characters
    EXPECT_EQ(FindGpggaSentence("$GPRMC,1,2,3"), nullptr);
    EXPECT_EQ(FindGpggaSentence(""), nullptr);
    EXPECT_EQ(FindGpggaSentence(nullptr), nullptr);
}

TEST(ValueHelpers, GreatestCommonDivisors)
{
    // A zero operand gives 1, not the other operand as in mathematics, so dividing by the result
    // changes nothing.
    EXPECT_EQ(GcdSigned(0, 5), 1);
    EXPECT_EQ(GcdSigned(5, 0), 1);
    EXPECT_EQ(GcdSigned(12, 18), 6);
    EXPECT_EQ(GcdSigned(18, 12), 6);
    EXPECT_EQ(Gcd(1920, 1080), 120u);
    EXPECT_EQ(Gcd(1080, 1920), 120u);
    EXPECT_EQ(Gcd(0, 7), 1u);
    EXPECT_EQ(Gcd(7, 7), 7u);
    // Both operands exceed the signed 32-bit range, so this fails if the arithmetic turns signed.
    EXPECT_EQ(Gcd(4000000000u, 3000000000u), 1000000000u);
}

TEST(ValueHelpers, ScaleDown64)
{
    // Both values are halved together until each fits in 32 unsigned bits. Eight shifts leave
    // 2^32, still one too many, so it takes nine, and the small partner 3 drops to 0 on the way.
    int64_t x = int64_t{1} << 40, y = 3;
    ScaleDown64(x, y);
    EXPECT_EQ(x, int64_t{1} << 31);
    EXPECT_EQ(y, 0);
    x = 0xFFFFFFFF;
    y = 16;
    ScaleDown64(x, y);
    EXPECT_EQ(x, 0xFFFFFFFF);
    EXPECT_EQ(y, 16);
    // The larger value sets the count: 5 << 40 needs 11 shifts, and 3 << 33 follows it down to 3
    // << 22.
    x = int64_t{3} << 33;
    y = int64_t{5} << 40;
    ScaleDown64(x, y);
    EXPECT_EQ(x, int64_t{3} << 22);
    EXPECT_EQ(y, int64_t{5} << 29);
    // A negative value never fits; the shifts stop after 33.
    x = -1;
    y = int64_t{1} << 40;
    ScaleDown64(x, y);
    EXPECT_EQ(x, -1);
    EXPECT_EQ(y, 128);
}

TEST(ValueHelpers, Calendar)
{
    // Arguments run day, month, year, and Sunday is 0. The years 2000 and 1900 below cover the
    // century rule: only the first has a 29 February, so 1 March is day 61 in one and 60 in the
    // other.
    EXPECT_EQ(DayOfWeek(1, 1, 2024), 1);
    EXPECT_EQ(DayOfWeek(29, 2, 2024), 4);
    EXPECT_EQ(DayOfWeek(31, 12, 1999), 5);
    EXPECT_EQ(DayOfWeek(1, 1, 2000), 6);
    EXPECT_EQ(DayOfWeek(4, 7, 1976), 0);
    EXPECT_EQ(DayOfYear(1, 3, 2024), 61);
    EXPECT_EQ(DayOfYear(1, 3, 2023), 60);
    EXPECT_EQ(DayOfYear(1, 3, 2000), 61);
    EXPECT_EQ(DayOfYear(1, 3, 1900), 60);
    EXPECT_EQ(DayOfYear(1, 1, 2024), 1);
    EXPECT_EQ(DayOfYear(31, 12, 2024), 366);
    EXPECT_EQ(DayOfYear(29, 2, 2024), 60);
}

TEST(ValueHelpers, DatesFromNames)
{
    uint32_t y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    // The result is the number of fields read, 6 or 3, and 0 for a name that does not match in
    // full. The year stays at two digits; no century is added.
    EXPECT_EQ(ParseDateTimeFromName("14-12-31 23.59.58", y, mo, d, h, mi, s), 6);
    EXPECT_EQ(std::vector<uint32_t>({y, mo, d, h, mi, s}), std::vector<uint32_t>({14, 12, 31, 23, 59, 58}));
    for (const char* bad : {"14-12-31 23.59.5", "14-12-31 23:59:58", "14-12-31 23.59.580", "1a-12-31 23.59.58",
                            "14-12-31_23.59.58", ""})
        EXPECT_EQ(ParseDateTimeFromName(bad, y, mo, d, h, mi, s), 0) << bad;
    EXPECT_EQ(ParseDateFromName("09-03-07", y, mo, d), 3);
    EXPECT_EQ(std::vector<uint32_t>({y, mo, d}), std::vector<uint32_t>({9, 3, 7}));
    EXPECT_EQ(ParseDateFromName("09-03-071", y, mo, d), 0);
    EXPECT_EQ(ParseDateFromName("09/03/07", y, mo, d), 0);
    EXPECT_EQ(ParseDateFromName(nullptr, y, mo, d), 0);
}

TEST(ValueHelpers, UtcToLocalTimeAgreesWithTheFileTimeConversion)
{
    // Mid-month, mid-day dates, away from any daylight-saving change.
    for (const SYSTEMTIME& utc : {SYSTEMTIME{2014, 1, 0, 15, 12, 30, 45, 0}, SYSTEMTIME{2021, 7, 0, 15, 3, 0, 0, 0},
                                  SYSTEMTIME{1999, 11, 0, 20, 23, 59, 59, 0}}) {
        // The direct conversion must agree with the longer way through FILETIME. The late-evening
        // and early-morning times make the day roll over in many zones, so a carry into the date
        // is tested too.
        SYSTEMTIME local{};
        SystemTimeToLocal(utc, local);
        FILETIME ft{}, lft{};
        ASSERT_TRUE(SystemTimeToFileTime(&utc, &ft));
        ASSERT_TRUE(FileTimeToLocalFileTime(&ft, &lft));
        SYSTEMTIME want{};
        ASSERT_TRUE(FileTimeToSystemTime(&lft, &want));
        EXPECT_EQ(std::vector<int>({local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond}),
                  std::vector<int>({want.wYear, want.wMonth, want.wDay, want.wHour, want.wMinute, want.wSecond}));
    }
}

namespace {

// Runs the body with the user's locale set through the environment.
class UserLocale {
public:
    explicit UserLocale(const char* name)
    {
        // The old value is copied at once, because setenv may invalidate the pointer getenv
        // returned.
        const char* old = std::getenv("LC_ALL");
        m_had = old != nullptr;
        m_old = old ? old : "";
        setenv("LC_ALL", name, 1);
    }
    ~UserLocale()
    {
        // An unset variable is removed again, not set to an empty string, so later tests see the
        // environment as it was.
        if (m_had)
            setenv("LC_ALL", m_old.c_str(), 1);
        else
            unsetenv("LC_ALL");
    }

private:
    bool m_had;
    std::string m_old;
};

} // namespace

TEST(ValueHelpers, NumbersWithTheUsersSeparators)
{
    {
        // The inner scopes end one locale before the next begins.
        UserLocale us("en_US.UTF-8");
        EXPECT_EQ(FormatUInt64Grouped(0), "0");
        EXPECT_EQ(FormatUInt64Grouped(999), "999");
        EXPECT_EQ(FormatUInt64Grouped(1234567), "1,234,567");
        EXPECT_EQ(FormatUInt64Grouped(18446744073709551615ull), "18,446,744,073,709,551,615");
        EXPECT_EQ(FormatDoubleLocale(2, 1234.567), "1,234.57");
        EXPECT_EQ(FormatDoubleLocale(0, 1234.4), "1,234");
        EXPECT_EQ(FormatDoubleLocale(3, -0.5), "-.500");       // no leading zero
        EXPECT_EQ(FormatDoubleLocale(1, -98765.26), "-98,765.3");
    }
    {
        UserLocale de("de_DE.UTF-8");
        EXPECT_EQ(FormatUInt64Grouped(1234567), "1.234.567");
        EXPECT_EQ(FormatDoubleLocale(2, 1234.5), "1.234,50");
    }
    // What cannot be formatted gives nothing.
    EXPECT_EQ(FormatDoubleLocale(2, NAN), "");
    // From here on the locale is the one the test run started with; these results are empty
    // whatever the separators.
    EXPECT_EQ(FormatDoubleLocale(2, INFINITY), "");
    EXPECT_EQ(FormatDoubleLocale(2, 1e80), "");               // longer than 64 characters
    EXPECT_EQ(FormatDoubleLocale(-1, 5.0), "");
}
