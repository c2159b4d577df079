// FILETIME and SYSTEMTIME, time zones from TZ, tick counts and the performance counter.

#include "win32/KernelInternal.h"

#include <chrono>
#include <cstring>
#include <ctime>

namespace kobu::kernel {

namespace {

// Dates and times are converted by way of a signed count of 100-ns ticks since 1601, which
// FILETIME holds in two halves and SYSTEMTIME spreads over calendar fields. Calendar arithmetic
// uses std::chrono day counts from 1970. Zone conversions take one of two routes: without a zone
// they ask the C library for the offset TZ gives, and with one they apply its biases and yearly
// rules, which FillZone can work out from TZ. Wall-clock calls read CLOCK_REALTIME, while tick
// counts and the performance counter read CLOCK_MONOTONIC.
constexpr int64_t kTicksPerSecond = 10000000;
// This is exactly 134774 days, so dividing it by 86400 to shift a day count loses nothing.
constexpr int64_t kUnixEpochSeconds = 11644473600; // 1601-01-01 to 1970-01-01

namespace cal = std::chrono;

// Days from 1970-01-01 of a date; a day past the month's end runs on into the next.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d)
{
    return cal::sys_days{cal::year{int(y)} / cal::month{m} / cal::day{d}}.time_since_epoch().count();
}

void CivilFromDays(int64_t z, int64_t* y, unsigned* m, unsigned* d)
{
    const cal::year_month_day date{cal::sys_days{cal::days{z}}};
    *y = int{date.year()};
    *m = unsigned{date.month()};
    *d = unsigned{date.day()};
}

unsigned DaysInMonth(int64_t y, unsigned m)
{
    return unsigned{(cal::year{int(y)} / cal::month{m} / cal::last).day()};
}

// Weekday of a day count from 1970-01-01; Sunday is 0.
unsigned WeekDay(int64_t days) { return cal::weekday{cal::sys_days{cal::days{days}}}.c_encoding(); }

// 100-ns ticks since 1601 for a SYSTEMTIME; false when a field is out of range.
bool TicksFromSystemTime(const SYSTEMTIME& st, int64_t* ticks)
{
    // The month is tested before DaysInMonth is called with it. wDayOfWeek is not looked at, so a
    // caller may leave it unset.
    if (st.wYear < 1601 || st.wYear > 30827 || st.wMonth < 1 || st.wMonth > 12 || st.wDay < 1 ||
        st.wDay > DaysInMonth(st.wYear, st.wMonth) || st.wHour > 23 || st.wMinute > 59 || st.wSecond > 59 ||
        st.wMilliseconds > 999)
        return false;
    const int64_t days = DaysFromCivil(st.wYear, st.wMonth, st.wDay) + kUnixEpochSeconds / 86400;
    const int64_t seconds = days * 86400 + st.wHour * 3600 + st.wMinute * 60 + st.wSecond;
    *ticks = seconds * kTicksPerSecond + st.wMilliseconds * 10000;
    return true;
}

SYSTEMTIME SystemTimeFromTicks(int64_t ticks)
{
    // Expects ticks of 0 or more, since division truncates toward zero and a negative count would
    // give negative parts. For example, 116444736000000000 ticks are 11644473600 seconds or 134774
    // days, which gives day 0, 1970-01-01, a Thursday (4).
    const int64_t seconds = ticks / kTicksPerSecond;
    const int64_t days1601 = seconds / 86400;
    const int64_t rem = seconds % 86400;
    const int64_t days = days1601 - kUnixEpochSeconds / 86400;
    int64_t y;
    unsigned m, d;
    CivilFromDays(days, &y, &m, &d);
    SYSTEMTIME st;
    st.wYear = static_cast<WORD>(y);
    st.wMonth = static_cast<WORD>(m);
    st.wDay = static_cast<WORD>(d);
    st.wDayOfWeek = static_cast<WORD>(WeekDay(days));
    st.wHour = static_cast<WORD>(rem / 3600);
    st.wMinute = static_cast<WORD>(rem / 60 % 60);
    st.wSecond = static_cast<WORD>(rem % 60);
    // The ticks left within the second are cut, not rounded: 1239999 of them give 123 ms.
    st.wMilliseconds = static_cast<WORD>(ticks % kTicksPerSecond / 10000);
    return st;
}

// A FILETIME with its top bit set comes out negative, which is what FileTimeToSystemTime tests
// for.
int64_t TicksOf(const FILETIME& ft) { return static_cast<int64_t>((uint64_t{ft.dwHighDateTime} << 32) | ft.dwLowDateTime); }

FILETIME FileTimeOf(int64_t ticks)
{
    return FILETIME{static_cast<DWORD>(static_cast<uint64_t>(ticks)), static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32)};
}

// Offset of local time from UTC (seconds, local = UTC + offset) at a UTC instant, from TZ.
long OffsetAt(time_t t, bool* dst = nullptr)
{
    struct tm tm;
    localtime_r(&t, &tm);
    if (dst)
        *dst = tm.tm_isdst > 0;
    // The offset already includes daylight time. Callers run tzset first, because localtime_r is
    // not required to pick up a changed TZ.
    return tm.tm_gmtoff;
}

time_t NowSeconds() { return time(nullptr); }

void WriteName(WCHAR* out, size_t n, const char* name)
{
    // n counts units, not bytes. Clearing the whole array and copying at most n - 1 units leaves
    // the name terminated.
    std::memset(out, 0, n * sizeof(WCHAR));
    const std::u16string w = KobuUtf8ToUtf16(name ? name : "");
    std::memcpy(out, w.data(), std::min(w.size(), n - 1) * sizeof(WCHAR));
}

// The platform's transition rule (month, weekday, week of month 1..5, local time) for the
// transition at UTC instant t, expressed in the local time in force before it.
SYSTEMTIME RuleFor(time_t t, long offsetBefore)
{
    const int64_t localSeconds = static_cast<int64_t>(t) + offsetBefore;
    // Rounds down for times before 1970 too: -1 second gives day -1, and rem becomes 86399, not a
    // negative number.
    const int64_t days = localSeconds >= 0 ? localSeconds / 86400 : (localSeconds - 86399) / 86400;
    const int64_t rem = localSeconds - days * 86400;
    int64_t y;
    unsigned m, d;
    CivilFromDays(days, &y, &m, &d);
    // wYear stays 0, which tells RuleTicks that wDay is a week of the month and not a date.
    SYSTEMTIME r{};
    r.wMonth = static_cast<WORD>(m);
    r.wDayOfWeek = static_cast<WORD>(WeekDay(days));
    // A day in the month's last seven is written as week 5, meaning the last one: 29 March gives
    // 5, as 36 is past 31. For 8 March the result is 7 / 7 + 1 = 2.
    r.wDay = static_cast<WORD>(d + 7 > DaysInMonth(y, m) ? 5 : (d - 1) / 7 + 1);
    r.wHour = static_cast<WORD>(rem / 3600);
    r.wMinute = static_cast<WORD>(rem / 60 % 60);
    r.wSecond = static_cast<WORD>(rem % 60);
    return r;
}

// First second in (lo, hi] whose daylight flag differs from that at lo.
time_t FindTransition(time_t lo, time_t hi)
{
    bool dstLo;
    OffsetAt(lo, &dstLo);
    const long offLo = OffsetAt(lo);
    // Halves the range while lo keeps the starting flag and offset and hi does not. It relies on a
    // change lying between the two; half a year takes about 24 steps.
    while (hi - lo > 1) {
        const time_t mid = lo + (hi - lo) / 2;
        bool dstMid;
        const long offMid = OffsetAt(mid, &dstMid);
        if (dstMid == dstLo && offMid == offLo)
            lo = mid;
        else
            hi = mid;
    }
    return hi;
}

DWORD FillZone(TIME_ZONE_INFORMATION* tz)
{
    tzset();
    // Clearing the structure leaves both transition dates at month 0, which HasDaylight reads as
    // no daylight time. The early return below depends on that.
    std::memset(tz, 0, sizeof *tz);
    const time_t now = NowSeconds();
    struct tm tm;
    gmtime_r(&now, &tm);
    const int year = tm.tm_year + 1900;
    const time_t jan1 = static_cast<time_t>(DaysFromCivil(year, 1, 1) * 86400);
    const time_t jul1 = static_cast<time_t>(DaysFromCivil(year, 7, 1) * 86400);
    const time_t next = static_cast<time_t>(DaysFromCivil(year + 1, 1, 1) * 86400);
    bool dstJan, dstJul, dstNow;
    const long offJan = OffsetAt(jan1, &dstJan);
    const long offJul = OffsetAt(jul1, &dstJul);
    OffsetAt(now, &dstNow);
    WriteName(tz->StandardName, 32, tzname[0]);
    WriteName(tz->DaylightName, 32, tzname[1]);
    // The same flag in January and July is taken to mean that there is no yearly change to
    // describe.
    if (dstJan == dstJul) {
        const long standard = dstJan ? OffsetAt(now) : offJan;
        tz->Bias = static_cast<LONG>(-standard / 60);
        return TIME_ZONE_ID_UNKNOWN;
    }
    const long standard = dstJan ? offJul : offJan;
    const long daylight = dstJan ? offJan : offJul;
    // A bias is in minutes and has the opposite sign to the offset: an offset of 3600 seconds
    // gives -60.
    tz->Bias = static_cast<LONG>(-standard / 60);
    tz->StandardBias = 0;
    // This is added to Bias, not used in its place. With offsets of 3600 and 7200 both are -60, or
    // -120 together in summer.
    tz->DaylightBias = static_cast<LONG>(-(daylight - standard) / 60);
    const time_t first = FindTransition(jan1, jul1);
    const time_t second = FindTransition(jul1, next);
    // Northern zones enter daylight time in the first half of the year, southern ones leave it.
    const time_t toDaylight = dstJan ? second : first;
    const time_t toStandard = dstJan ? first : second;
    // Each rule is written in the clock that runs until the change, hence the standard offset for
    // the start of daylight time and the daylight offset for its end.
    tz->DaylightDate = RuleFor(toDaylight, standard);
    tz->StandardDate = RuleFor(toStandard, daylight);
    return dstNow ? TIME_ZONE_ID_DAYLIGHT : TIME_ZONE_ID_STANDARD;
}

// The instant (ticks, in the local clock the rule is written in) of a rule in a year.
int64_t RuleTicks(const SYSTEMTIME& rule, int year)
{
    int64_t day;
    if (rule.wYear != 0) {
        day = DaysFromCivil(year, rule.wMonth, rule.wDay);
    } else {
        const int64_t first = DaysFromCivil(year, rule.wMonth, 1);
        const unsigned firstWeekDay = WeekDay(first);
        // Finds the first matching weekday, then moves on by whole weeks. For the last Sunday of
        // October 2026 the 1st is a Thursday (4), so the first Sunday is the 4th, and four weeks
        // on is the 32nd. The loop below steps back to the 25th.
        int64_t d = first + (rule.wDayOfWeek + 7 - firstWeekDay) % 7 + 7 * (rule.wDay - 1);
        const int64_t limit = first + DaysInMonth(year, rule.wMonth);
        while (d >= limit)
            d -= 7;
        day = d;
    }
    const int64_t seconds = (day + kUnixEpochSeconds / 86400) * 86400 + rule.wHour * 3600 + rule.wMinute * 60 + rule.wSecond;
    return seconds * kTicksPerSecond + rule.wMilliseconds * 10000;
}

bool HasDaylight(const TIME_ZONE_INFORMATION& tz) { return tz.DaylightDate.wMonth != 0 && tz.StandardDate.wMonth != 0; }

// Whether a UTC instant falls in the zone's daylight time.
bool InDaylight(const TIME_ZONE_INFORMATION& tz, int64_t utc)
{
    if (!HasDaylight(tz))
        return false;
    // The rules are worked out for the year of the local date, which can differ from the UTC year
    // around New Year.
    const int year = SystemTimeFromTicks(utc - int64_t{tz.Bias} * 60 * kTicksPerSecond).wYear;
    const int64_t minute = 60 * kTicksPerSecond;
    // Brings each rule from its own local clock to UTC. With Bias and DaylightBias both -60, a
    // start at 02:00 and an end at 03:00 both become 01:00 UTC.
    const int64_t start = RuleTicks(tz.DaylightDate, year) + int64_t{tz.Bias + tz.StandardBias} * minute;
    const int64_t end = RuleTicks(tz.StandardDate, year) + int64_t{tz.Bias + tz.DaylightBias} * minute;
    // In the south daylight time runs across New Year, so start lies after end and the instant
    // counts if it is on either outer side.
    return start < end ? (utc >= start && utc < end) : (utc >= start || utc < end);
}

} // namespace

FILETIME FileTimeFromUnix(int64_t seconds, int64_t nanoseconds)
{
    // Fractions below 100 ns are dropped. Zero seconds gives 116444736000000000 ticks.
    return FileTimeOf((seconds + kUnixEpochSeconds) * kTicksPerSecond + nanoseconds / 100);
}

void UnixFromFileTime(const FILETIME& ft, int64_t* seconds, int64_t* nanoseconds)
{
    const int64_t ticks = TicksOf(ft);
    // The remainder is taken on the count from 1601, so nanoseconds stay positive before 1970:
    // half a second earlier gives -1 s and 500000000 ns.
    int64_t s = ticks / kTicksPerSecond - kUnixEpochSeconds;
    int64_t ns = ticks % kTicksPerSecond * 100;
    *seconds = s;
    *nanoseconds = ns;
}

} // namespace kobu::kernel

using namespace kobu::kernel;

BOOL FileTimeToSystemTime(const FILETIME* fileTime, LPSYSTEMTIME systemTime)
{
    if (!fileTime || !systemTime)
        return Fail(ERROR_INVALID_PARAMETER);
    const int64_t ticks = TicksOf(*fileTime);
    if (ticks < 0)
        return Fail(ERROR_INVALID_PARAMETER);
    *systemTime = SystemTimeFromTicks(ticks);
    return TRUE;
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* systemTime, LPFILETIME fileTime)
{
    int64_t ticks;
    // The null tests come first, because the last operand dereferences systemTime.
    if (!systemTime || !fileTime || !TicksFromSystemTime(*systemTime, &ticks))
        return Fail(ERROR_INVALID_PARAMETER);
    *fileTime = FileTimeOf(ticks);
    return TRUE;
}

BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, LPFILETIME localFileTime)
{
    if (!fileTime || !localFileTime)
        return Fail(ERROR_INVALID_PARAMETER);
    // The offset applied below is the one in force now, not the one at the file's time. A January
    // time converted in July is shifted by July's offset.
    tzset();
    *localFileTime = FileTimeOf(TicksOf(*fileTime) + int64_t{OffsetAt(NowSeconds())} * kTicksPerSecond);
    return TRUE;
}

BOOL LocalFileTimeToFileTime(const FILETIME* localFileTime, LPFILETIME fileTime)
{
    if (!fileTime || !localFileTime)
        return Fail(ERROR_INVALID_PARAMETER);
    // Subtracts the present offset as well, so it undoes FileTimeToLocalFileTime as long as the
    // offset has not changed in between.
    tzset();
    *fileTime = FileTimeOf(TicksOf(*localFileTime) - int64_t{OffsetAt(NowSeconds())} * kTicksPerSecond);
    return TRUE;
}

BOOL SystemTimeToTzSpecificLocalTime(const TIME_ZONE_INFORMATION* timeZone, const SYSTEMTIME* universalTime,
                                     LPSYSTEMTIME localTime)
{
    int64_t utc;
    if (!universalTime || !localTime || !TicksFromSystemTime(*universalTime, &utc))
        return Fail(ERROR_INVALID_PARAMETER);
    int64_t local;
    if (!timeZone) {
        tzset();
        // Here the offset is that of the instant being converted, so a January time gets January's
        // offset at any time of year.
        const time_t t = static_cast<time_t>(utc / kTicksPerSecond - kUnixEpochSeconds);
        local = utc + int64_t{OffsetAt(t)} * kTicksPerSecond;
    } else {
        const LONG bias = timeZone->Bias + (InDaylight(*timeZone, utc) ? timeZone->DaylightBias : timeZone->StandardBias);
        local = utc - int64_t{bias} * 60 * kTicksPerSecond;
    }
    // West of Greenwich the first hours of 1601 fall before tick 0, which SystemTimeFromTicks
    // cannot take.
    if (local < 0)
        return Fail(ERROR_INVALID_PARAMETER);
    *localTime = SystemTimeFromTicks(local);
    return TRUE;
}

BOOL TzSpecificLocalTimeToSystemTime(const TIME_ZONE_INFORMATION* timeZone, const SYSTEMTIME* localTime,
                                     LPSYSTEMTIME universalTime)
{
    int64_t local;
    if (!universalTime || !localTime || !TicksFromSystemTime(*localTime, &local))
        return Fail(ERROR_INVALID_PARAMETER);
    int64_t utc;
    if (!timeZone) {
        tzset();
        struct tm tm{};
        tm.tm_year = localTime->wYear - 1900;
        tm.tm_mon = localTime->wMonth - 1;
        tm.tm_mday = localTime->wDay;
        tm.tm_hour = localTime->wHour;
        tm.tm_min = localTime->wMinute;
        tm.tm_sec = localTime->wSecond;
        // SYSTEMTIME does not say whether daylight time applies; -1 leaves that to mktime.
        tm.tm_isdst = -1;
        const time_t t = mktime(&tm);
        // struct tm has no fraction of a second, so the milliseconds are added afterwards.
        utc = (static_cast<int64_t>(t) + kUnixEpochSeconds) * kTicksPerSecond + localTime->wMilliseconds * 10000;
    } else {
        const int64_t minute = 60 * kTicksPerSecond;
        // Tries standard time first and redoes the sum if that instant falls in daylight time.
        // With both biases -60, 12:00 in July gives 11:00 UTC, then 10:00. In the hour repeated in
        // autumn the first try is already past the end, so it is read as standard time.
        utc = local + int64_t{timeZone->Bias + timeZone->StandardBias} * minute;
        if (InDaylight(*timeZone, utc))
            utc = local + int64_t{timeZone->Bias + timeZone->DaylightBias} * minute;
    }
    if (utc < 0)
        return Fail(ERROR_INVALID_PARAMETER);
    *universalTime = SystemTimeFromTicks(utc);
    return TRUE;
}

BOOL SystemTimeToTzSpecificLocalTimeEx(const DYNAMIC_TIME_ZONE_INFORMATION* timeZone, const SYSTEMTIME* universalTime,
                                       LPSYSTEMTIME localTime)
{
    if (!timeZone)
        return SystemTimeToTzSpecificLocalTime(nullptr, universalTime, localTime);
    TIME_ZONE_INFORMATION tz;
    // The dynamic structure begins with the same fields as TIME_ZONE_INFORMATION, so its leading
    // bytes are a complete zone. The key name and the fields after it play no part.
    std::memcpy(&tz, timeZone, sizeof tz);
    return SystemTimeToTzSpecificLocalTime(&tz, universalTime, localTime);
}

BOOL TzSpecificLocalTimeToSystemTimeEx(const DYNAMIC_TIME_ZONE_INFORMATION* timeZone, const SYSTEMTIME* localTime,
                                       LPSYSTEMTIME universalTime)
{
    if (!timeZone)
        return TzSpecificLocalTimeToSystemTime(nullptr, localTime, universalTime);
    TIME_ZONE_INFORMATION tz;
    std::memcpy(&tz, timeZone, sizeof tz);
    return TzSpecificLocalTimeToSystemTime(&tz, localTime, universalTime);
}

DWORD GetTimeZoneInformation(LPTIME_ZONE_INFORMATION timeZoneInformation)
{
    if (!timeZoneInformation)
        return Fail(ERROR_INVALID_PARAMETER), TIME_ZONE_ID_INVALID;
    return FillZone(timeZoneInformation);
}

DWORD GetDynamicTimeZoneInformation(PDYNAMIC_TIME_ZONE_INFORMATION timeZoneInformation)
{
    if (!timeZoneInformation)
        return Fail(ERROR_INVALID_PARAMETER), TIME_ZONE_ID_INVALID;
    TIME_ZONE_INFORMATION tz;
    const DWORD id = FillZone(&tz);
    // Cleared first, so that the members behind the copied zone, such as the flag that disables
    // dynamic daylight time, are zero.
    std::memset(timeZoneInformation, 0, sizeof *timeZoneInformation);
    std::memcpy(timeZoneInformation, &tz, sizeof tz);
    const char* key = std::getenv("TZ");
    // TZ may carry a leading colon, which is not part of the name: ":Europe/Paris" gives
    // "Europe/Paris". If TZ is unset or empty, the name is "localtime".
    WriteName(timeZoneInformation->TimeZoneKeyName, 128, key && *key ? (*key == ':' ? key + 1 : key) : "localtime");
    return id;
}

void GetSystemTimeAsFileTime(LPFILETIME fileTime)
{
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    *fileTime = FileTimeFromUnix(ts.tv_sec, ts.tv_nsec);
}

// CLOCK_REALTIME already has nanosecond fields, so both calls share one reading.
void GetSystemTimePreciseAsFileTime(LPFILETIME fileTime) { GetSystemTimeAsFileTime(fileTime); }

void GetSystemTime(LPSYSTEMTIME systemTime)
{
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    *systemTime = SystemTimeFromTicks(TicksOf(ft));
}

void GetLocalTime(LPSYSTEMTIME systemTime)
{
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    tzset();
    // The offset is taken for the same second that was read, so the two agree even at a change of
    // daylight time.
    const int64_t local = (static_cast<int64_t>(ts.tv_sec) + OffsetAt(ts.tv_sec) + kUnixEpochSeconds) * kTicksPerSecond +
                          ts.tv_nsec / 100;
    *systemTime = SystemTimeFromTicks(local);
}

LONG CompareFileTime(const FILETIME* fileTime1, const FILETIME* fileTime2)
{
    // Compared as unsigned, so a value with its top bit set sorts last and not as negative.
    const uint64_t a = (uint64_t{fileTime1->dwHighDateTime} << 32) | fileTime1->dwLowDateTime;
    const uint64_t b = (uint64_t{fileTime2->dwHighDateTime} << 32) | fileTime2->dwLowDateTime;
    return a < b ? -1 : a > b ? 1 : 0;
}

ULONGLONG GetTickCount64()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // The monotonic clock does not jump when the date is set, which keeps differences between two
    // readings meaningful.
    return static_cast<ULONGLONG>(ts.tv_sec) * 1000 + static_cast<ULONGLONG>(ts.tv_nsec) / 1000000;
}

// Keeps the low 32 bits, which wrap after about 49.7 days. An unsigned difference of two readings
// stays right across one wrap.
DWORD GetTickCount() { return static_cast<DWORD>(GetTickCount64()); }

DWORD timeGetTime() { return GetTickCount(); }

BOOL QueryPerformanceCounter(LARGE_INTEGER* performanceCount)
{
    if (!performanceCount)
        return Fail(ERROR_NOACCESS);
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Counts in the unit that QueryPerformanceFrequency reports; the two must change together,
    // because callers divide one by the other to get seconds.
    performanceCount->QuadPart = static_cast<LONGLONG>(ts.tv_sec) * kTicksPerSecond + ts.tv_nsec / 100;
    return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency)
{
    if (!frequency)
        return Fail(ERROR_NOACCESS);
    frequency->QuadPart = kTicksPerSecond;
    return TRUE;
}
