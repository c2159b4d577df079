/*
 * Checks calendar and tick conversions, time zone rules and the clocks. Tests that depend on a
 * zone set TZ through a scope object first, since the conversions read the current zone when they
 * are given none. Expected values are fixed dates, so they hold whenever the tests run; only the
 * clock test and the standard or daylight state depend on the moment.
 */
#include "win32/Kernel.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

// Sets TZ for one test and puts the old value back.
class ZoneScope {
public:
    // Scopes may be nested, as in ZoneInformationFromTz: each saves the zone set by the one
    // before, and destruction in reverse order brings the first value back.
    explicit ZoneScope(const char* zone)
    {
        const char* old = std::getenv("TZ");
        // Remembers whether TZ was set at all, since an unset TZ and an empty one are different
        // states to restore.
        m_had = old != nullptr;
        if (old)
            m_old = old;
        setenv("TZ", zone, 1);
        // Makes the C library read TZ again; the destructor needs the same after restoring it.
        tzset();
    }
    ~ZoneScope()
    {
        if (m_had)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool m_had = false;
    std::string m_old;
};

// Leaves out wDayOfWeek, because the tables hold 0 there while the conversions fill in the real
// day.
bool Same(const SYSTEMTIME& a, const SYSTEMTIME& b)
{
    return a.wYear == b.wYear && a.wMonth == b.wMonth && a.wDay == b.wDay && a.wHour == b.wHour &&
           a.wMinute == b.wMinute && a.wSecond == b.wSecond && a.wMilliseconds == b.wMilliseconds;
}

std::string Text(const SYSTEMTIME& s)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u.%03u", s.wYear, s.wMonth, s.wDay, s.wHour, s.wMinute,
                  s.wSecond, s.wMilliseconds);
    return buf;
}

TEST(KernelTime, FileTimeSystemTimeRoundTrips)
{
    struct Case {
        SYSTEMTIME st;
        // Counts 100 ns steps since the start of 1601 in UTC. From there to 1970 are 134774 days,
        // or 11644473600 seconds, which times 10000000 gives the second row.
        ULONGLONG ticks;
        WORD dayOfWeek;
    } cases[] = {
        {{1601, 1, 0, 1, 0, 0, 0, 0}, 0ull, 1},                          // Monday
        {{1970, 1, 0, 1, 0, 0, 0, 0}, 116444736000000000ull, 4},         // Thursday
        {{2000, 2, 0, 29, 23, 59, 59, 999}, 125963423999990000ull, 2},   // Tuesday, leap day
        {{2024, 12, 0, 31, 12, 0, 0, 500}, 133801200005000000ull, 2},
    };
    for (const Case& c : cases) {
        FILETIME ft;
        ASSERT_TRUE(SystemTimeToFileTime(&c.st, &ft));
        EXPECT_EQ((ULONGLONG{ft.dwHighDateTime} << 32) | ft.dwLowDateTime, c.ticks) << Text(c.st);
        SYSTEMTIME back;
        ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
        EXPECT_TRUE(Same(back, c.st)) << Text(back);
        EXPECT_EQ(back.wDayOfWeek, c.dayOfWeek) << Text(c.st);
    }
    // 2023 is no leap year, so 29 February is refused rather than turned into 1 March.
    SYSTEMTIME bad{2023, 2, 0, 29, 0, 0, 0, 0};
    FILETIME ft;
    EXPECT_FALSE(SystemTimeToFileTime(&bad, &ft));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // The low half comes first, so a is 1 and b is 2 to the power 32. Comparing the low halves
    // first would give the wrong order.
    FILETIME a{1, 0}, b{0, 1};
    EXPECT_EQ(CompareFileTime(&a, &b), -1);
    EXPECT_EQ(CompareFileTime(&b, &a), 1);
    EXPECT_EQ(CompareFileTime(&a, &a), 0);
}

TEST(KernelTime, ZoneInformationFromTz)
{
    ZoneScope zone("Europe/Berlin");
    TIME_ZONE_INFORMATION tz;
    const DWORD id = GetTimeZoneInformation(&tz);
    // Which of the two it is depends on the date of the run.
    EXPECT_TRUE(id == TIME_ZONE_ID_STANDARD || id == TIME_ZONE_ID_DAYLIGHT);
    // Bias is what is added to local time to get UTC, in minutes, so a zone one hour ahead has
    // -60. In summer DaylightBias is added to it, giving -120.
    EXPECT_EQ(tz.Bias, -60);
    EXPECT_EQ(tz.StandardBias, 0);
    EXPECT_EQ(tz.DaylightBias, -60);
    // Last Sunday of March at 02:00, last Sunday of October at 03:00 (daylight clock).
    EXPECT_EQ(tz.DaylightDate.wMonth, 3);
    EXPECT_EQ(tz.DaylightDate.wDayOfWeek, 0);
    // Day 5 in such a rule means the last such weekday of the month, not the fifth day, and
    // weekday 0 is Sunday.
    EXPECT_EQ(tz.DaylightDate.wDay, 5);
    EXPECT_EQ(tz.DaylightDate.wHour, 2);
    EXPECT_EQ(tz.StandardDate.wMonth, 10);
    EXPECT_EQ(tz.StandardDate.wDay, 5);
    EXPECT_EQ(tz.StandardDate.wHour, 3);

    ZoneScope utcZone("UTC");
    EXPECT_EQ(GetTimeZoneInformation(&tz), TIME_ZONE_ID_UNKNOWN);
    EXPECT_EQ(tz.Bias, 0);
    ZoneScope tokyo("Asia/Tokyo");
    GetTimeZoneInformation(&tz);
    EXPECT_EQ(tz.Bias, -540);
}

TEST(KernelTime, UtcAndLocalConversionsTable)
{
    // The rows cover both seasons and both sides of UTC. In New York 02:30 on 1 July is 22:30 on
    // 30 June, four hours back and in another month. Sydney has daylight time in January, hence 11
    // hours, and Kolkata's 5 hours 30 minutes carry 20:00 to 01:30 the next day.
    struct Case {
        const char* zone;
        SYSTEMTIME utc;
        SYSTEMTIME local;
    } cases[] = {
        {"Europe/Berlin", {2011, 1, 0, 15, 12, 0, 0, 0}, {2011, 1, 0, 15, 13, 0, 0, 0}},
        {"Europe/Berlin", {2011, 7, 0, 15, 12, 0, 0, 250}, {2011, 7, 0, 15, 14, 0, 0, 250}},
        {"America/New_York", {2011, 7, 0, 1, 2, 30, 0, 0}, {2011, 6, 0, 30, 22, 30, 0, 0}},
        {"America/New_York", {2011, 12, 0, 31, 23, 0, 0, 0}, {2011, 12, 0, 31, 18, 0, 0, 0}},
        {"Australia/Sydney", {2011, 1, 0, 1, 0, 0, 0, 0}, {2011, 1, 0, 1, 11, 0, 0, 0}},
        {"Asia/Kolkata", {2011, 5, 0, 5, 20, 0, 0, 0}, {2011, 5, 0, 6, 1, 30, 0, 0}},
    };
    for (const Case& c : cases) {
        // Must come before the conversions, as a null zone argument means the current one.
        ZoneScope zone(c.zone);
        SYSTEMTIME local, back;
        ASSERT_TRUE(SystemTimeToTzSpecificLocalTime(nullptr, &c.utc, &local));
        EXPECT_TRUE(Same(local, c.local)) << c.zone << " " << Text(local);
        ASSERT_TRUE(TzSpecificLocalTimeToSystemTime(nullptr, &local, &back));
        EXPECT_TRUE(Same(back, c.utc)) << c.zone << " " << Text(back);
        ASSERT_TRUE(SystemTimeToTzSpecificLocalTimeEx(nullptr, &c.utc, &local));
        EXPECT_TRUE(Same(local, c.local)) << c.zone;

        // The zone's yearly rule, as the platform records it, gives the same answer.
        TIME_ZONE_INFORMATION tz;
        // The dates in the table lie well inside a season, so the result does not hang on the
        // exact day on which the clocks change.
        GetTimeZoneInformation(&tz);
        ASSERT_TRUE(SystemTimeToTzSpecificLocalTime(&tz, &c.utc, &local));
        EXPECT_TRUE(Same(local, c.local)) << c.zone << " by rule " << Text(local);
        ASSERT_TRUE(TzSpecificLocalTimeToSystemTime(&tz, &local, &back));
        EXPECT_TRUE(Same(back, c.utc)) << c.zone << " by rule " << Text(back);
    }
}

TEST(KernelTime, LocalFileTimeUsesTheCurrentBias)
{
    ZoneScope zone("Asia/Tokyo"); // no daylight time: the current bias is the only one
    SYSTEMTIME st{2005, 8, 0, 1, 10, 0, 0, 0};
    FILETIME utc, local, back;
    SystemTimeToFileTime(&st, &utc);
    ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &local));
    SYSTEMTIME l;
    FileTimeToSystemTime(&local, &l);
    // 10:00 in UTC plus nine hours is 19:00.
    EXPECT_EQ(l.wHour, 19);
    ASSERT_TRUE(LocalFileTimeToFileTime(&local, &back));
    EXPECT_EQ(CompareFileTime(&utc, &back), 0);
}

TEST(KernelTime, ClocksAgree)
{
    // In UTC the local time equals the system time, so the two can be compared directly. They are
    // read one after the other, so only coarse fields are checked.
    ZoneScope zone("UTC");
    SYSTEMTIME a, b;
    GetSystemTime(&a);
    GetLocalTime(&b);
    EXPECT_EQ(a.wYear, b.wYear);
    EXPECT_EQ(a.wHour, b.wHour);
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    SYSTEMTIME c;
    FileTimeToSystemTime(&ft, &c);
    EXPECT_EQ(c.wYear, a.wYear);
    const ULONGLONG t0 = GetTickCount64();
    LARGE_INTEGER f, q0, q1;
    QueryPerformanceFrequency(&f);
    // At 10000000 counts a second one count is 100 ns, so the 2 ms sleep below amounts to about
    // 20000 counts.
    EXPECT_EQ(f.QuadPart, 10000000);
    QueryPerformanceCounter(&q0);
    Sleep(2);
    QueryPerformanceCounter(&q1);
    EXPECT_GT(q1.QuadPart, q0.QuadPart);
    // Equality is allowed, because the tick count may advance in coarser steps than the
    // performance counter.
    EXPECT_GE(GetTickCount64(), t0);
}

} // namespace
