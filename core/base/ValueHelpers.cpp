/*
 * Converts small values between the forms the program reads, computes with and shows: hex and CSV
 * text, file-name dates, ratios, shutter values and local time. Only SystemTimeToLocal keeps
 * anything between calls, the system function it looks up once. Both name parsers check the layout
 * with HasShape before they scan the digits, and both number formatters print plain digits first
 * and hand them to FormatNumberText for the user's separators. Input that breaks a parser's rules
 * is reported by its return value: null, zero or false.
 */
#include "core/base/ValueHelpers.h"

#include "win32/Kernel.h"
#include "win32/Locale.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>

namespace {

constexpr std::array<uint32_t, 28> kShutter60Hz{2,   3,   4,   6,    8,    12,   15,   24,   30,   48,
                                                60,  90,  100, 125,  180,  250,  350,  500,  725,  1000,
                                                1500, 2000, 3000, 4000, 6000, 8000, 10000, 15000};
constexpr std::array<uint32_t, 29> kShutter50Hz{2,   3,   6,    12,   24,   25,   48,   50,   60,   100,
                                                120, 150, 215,  250,  300,  425,  500,  600,  1000, 1250,
                                                1750, 2000, 2500, 3500, 4000, 6000, 8000, 10000, 16000};
// SnapShutterSpeed finds its neighbours by binary search, which needs ascending tables; an entry
// added out of order stops the build.
static_assert(std::is_sorted(kShutter60Hz.begin(), kShutter60Hz.end()));
static_assert(std::is_sorted(kShutter50Hz.begin(), kShutter50Hz.end()));

constexpr int32_t kDaysBeforeMonth[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

// The cast matters: isspace is undefined for a negative char, which bytes from 0x80 up become
// where char is signed.
bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Digits everywhere in the text but at the given punctuation positions.
bool HasShape(const char* name, const char* shape)
{
    const size_t n = std::strlen(shape);
    // Equal lengths let the loop below index name and shape together without passing either end.
    if (!name || std::strlen(name) != n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (shape[i] == 'd' ? !IsDigit(name[i]) : name[i] != shape[i])
            return false;
    return true;
}

} // namespace

// Reads into 64 bits so that signed and unsigned 32-bit spellings both fit: "FFFFFFFF" reads as
// 4294967295 and is stored as -1, just as "-1" is. On failure value keeps its old content.
bool ParseHexValue(const char* text, int32_t& value)
{
    if (!text)
        return false;
    const char* begin = text;
    while (*begin && IsSpace(*begin))
        ++begin;
    const char* end = begin + std::strlen(begin);
    while (end > begin && IsSpace(end[-1]))
        --end;
    if (begin == end)
        return false;
    const std::string digits(begin, end);
    errno = 0;
    char* stop = nullptr;
    const long long v = std::strtoll(digits.c_str(), &stop, 16);
    // The scan must use up all the digits, so "12G", where it stops at G, is refused.
    if (errno == ERANGE || stop != digits.c_str() + digits.size())
        return false;
    if (v < std::numeric_limits<int32_t>::min() || v > static_cast<long long>(std::numeric_limits<uint32_t>::max()))
        return false;
    value = static_cast<int32_t>(static_cast<uint32_t>(v));
    return true;
}

// A field longer than the buffer comes out in pieces: "abcdef,g" with 4 bytes gives "abc" and
// returns "def,g". The last field returns a pointer to the terminator, and the call after that
// returns null. Two bytes are the least that let a call advance.
const char* NextCsvField(const char* position, char* buffer, size_t bufferSize)
{
    if (!position || !*position || !buffer || bufferSize == 0)
        return nullptr;
    size_t n = 0;
    const char* p = position;
    while (*p && *p != ',' && n + 1 < bufferSize)
        buffer[n++] = *p++;
    buffer[n] = '\0';
    if (*p == ',')
        return p + 1;
    return p;
}

const char* FindGpggaSentence(const char* text)
{
    static constexpr char kTag[] = "$GPGGA";
    constexpr size_t kTagLength = sizeof(kTag) - 1;
    if (!text)
        return nullptr;
    const size_t n = std::strlen(text);
    // At least one character beyond the tag's six is needed, so a text of just "$GPGGA" gives
    // null.
    if (n < kTagLength + 1)
        return nullptr;
    // Runs backwards from the last place the tag fits (n - 6), so the first match is the last in
    // the text.
    for (size_t i = n - kTagLength + 1; i-- > 0;)
        if (std::memcmp(text + i, kTag, kTagLength) == 0)
            return text + i;
    return nullptr;
}

// Euclid's remainders, which take the dividend's sign, so a negative input can give a negative
// result: 4 and -6 give -2.
int32_t GcdSigned(int32_t a, int32_t b)
{
    if (a < b)
        std::swap(a, b);
    if (b == 0)
        return 1;
    while (b != 0) {
        const int32_t r = a % b;
        a = b;
        b = r;
    }
    return a;
}

uint32_t Gcd(uint32_t a, uint32_t b)
{
    if (a < b)
        std::swap(a, b);
    // A zero input gives 1, not the other number, so the result is never zero and can be divided
    // by.
    if (b == 0)
        return 1;
    while (b != 0) {
        const uint32_t r = a % b;
        a = b;
        b = r;
    }
    return a;
}

void ScaleDown64(int64_t& x, int64_t& y)
{
    // A negative number keeps its sign bits when shifted and never clears its upper half, so the
    // count ends the loop. Low bits are lost: 2^33 and 3 take two shifts and become 2^31 and 0.
    for (int i = 0; i < 33 && ((static_cast<uint64_t>(x) >> 32) != 0 || (static_cast<uint64_t>(y) >> 32) != 0); ++i) {
        x >>= 1;
        y >>= 1;
    }
}

int32_t DayOfWeek(int32_t day, int32_t month, int32_t year)
{
    // January and February count as months 13 and 14 of the year before, which puts the leap day
    // at the end of the counted year. 1 January 2000 becomes month 13 of 1999; the sum is 2519,
    // and 2519 % 7 = 6, Saturday.
    if (month < 3) {
        month += 12;
        --year;
    }
    return (year + year / 4 + 2 * month + (3 * month + 3) / 5 + year / 400 + day - year / 100 + 1) % 7;
}

// A month outside 1 to 12 counts as the nearest one. 1 March 2016 gives 1 + 59 + 1 = 61, the last
// 1 being the leap day.
int32_t DayOfYear(int32_t day, int32_t month, int32_t year)
{
    const int32_t m = std::clamp(month, 1, 12);
    const bool leap = year % 400 == 0 || (year % 4 == 0 && year % 100 != 0);
    return day + kDaysBeforeMonth[m - 1] + (leap && m > 2 ? 1 : 0);
}

// The shape check ensures all six fields are read. The year stays two digits, and values aren't
// range-checked.
int ParseDateTimeFromName(const char* name, uint32_t& year, uint32_t& month, uint32_t& day, uint32_t& hour,
                          uint32_t& minute, uint32_t& second)
{
    if (!HasShape(name, "dd-dd-dd dd.dd.dd"))
        return 0;
    return std::sscanf(name, "%2u-%2u-%2u %2u.%2u.%2u", &year, &month, &day, &hour, &minute, &second);
}

int ParseDateFromName(const char* name, uint32_t& year, uint32_t& month, uint32_t& day)
{
    if (!HasShape(name, "dd-dd-dd"))
        return 0;
    return std::sscanf(name, "%2u-%2u-%2u", &year, &month, &day);
}

void InitShutterSpeedSets() {}

uint32_t SnapShutterSpeed(uint32_t value, int32_t rateCode, double linePeriod)
{
    // Values 1 to 3 have fixed speeds, whatever the rate code and line period.
    switch (value) {
    case 1: return 10000;
    case 2: return 6000;
    case 3: return 4000;
    default: break;
    }
    // A zero value carries no shutter speed; it must not reach the division.
    if (value == 0 || !(linePeriod > 0))
        return 0;
    // The exposure lasts value lines; adding 0.5 makes the cast round to nearest. An exposure of
    // 0.008 s gives 125.5, cut to 125.
    const double exact = 1.0 / (value * linePeriod) + 0.5;
    // Converting a double too large for the integer type is undefined, so the value is capped
    // first.
    const uint64_t d = exact < 4294967295.0 ? static_cast<uint32_t>(exact) : std::numeric_limits<uint32_t>::max();
    const bool hz50 = rateCode == 2 || rateCode == 6;
    const uint32_t* first = hz50 ? kShutter50Hz.data() : kShutter60Hz.data();
    const uint32_t* last = first + (hz50 ? kShutter50Hz.size() : kShutter60Hz.size());
    const uint32_t* up = std::lower_bound(first, last, d);
    const uint64_t upper = up != last ? *up : std::numeric_limits<uint32_t>::max();
    const uint64_t lower = up != first ? up[-1] : 0;
    // The nearer neighbour wins and a tie goes to the lower. In the 60 Hz table 110 lies 15 below
    // 125 and 10 above 100, so it gives 100.
    return static_cast<uint32_t>(upper - d < d - lower ? upper : lower);
}

void SystemTimeToLocal(const SYSTEMTIME& utc, SYSTEMTIME& local)
{
    using ExConversion = BOOL (*)(const DYNAMIC_TIME_ZONE_INFORMATION*, const SYSTEMTIME*, LPSYSTEMTIME);
    static ExConversion extended = nullptr;
    static std::once_flag lookedUp;
    // Looked up by name because the platform may lack it; call_once makes threads arriving
    // together share one lookup.
    std::call_once(lookedUp, [] {
        if (HMODULE kernel = GetModuleHandle("kernel32.dll"))
            extended = reinterpret_cast<ExConversion>(GetProcAddress(kernel, "SystemTimeToTzSpecificLocalTimeEx"));
    });
    if (extended) {
        DYNAMIC_TIME_ZONE_INFORMATION zone{};
        if (GetDynamicTimeZoneInformation(&zone) != TIME_ZONE_ID_INVALID && extended(&zone, &utc, &local))
            return;
    }
    // Reached when the extended function is missing or fails; a null zone means the currently
    // active one.
    SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local);
}

namespace {

// The user's digit grouping by threes with the user's separators; empty when formatting fails.
std::string FormatNumberText(const char* plain, unsigned digits, size_t limit)
{
    char decimal[32] = {}, thousand[32] = {};
    GetLocaleInfo(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, decimal, static_cast<int>(sizeof decimal));
    GetLocaleInfo(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, thousand, static_cast<int>(sizeof thousand));
    NUMBERFMT format{};
    format.NumDigits = digits;
    // No zero before the decimal separator: 0.5 shows as ".5" where the separator is a point.
    format.LeadingZero = 0;
    format.Grouping = 3;
    format.lpDecimalSep = decimal;
    format.lpThousandSep = thousand;
    format.NegativeOrder = 1;
    std::string out(limit, '\0');
    const int n = GetNumberFormat(LOCALE_USER_DEFAULT, 0, plain, &format, out.data(), static_cast<int>(limit));
    if (n <= 0)
        return {};
    // Cuts the buffer at the terminator, which would otherwise stay in the string with the unused
    // rest.
    out.resize(std::strlen(out.c_str()));
    return out;
}

} // namespace

std::string FormatUInt64Grouped(uint64_t value)
{
    char plain[32];
    std::snprintf(plain, sizeof plain, "%llu", static_cast<unsigned long long>(value));
    // The largest value has 20 digits and 6 separators, 27 characters with the terminator when
    // separators are one character each.
    return FormatNumberText(plain, 0, 48);
}

std::string FormatDoubleLocale(int digits, double value)
{
    char plain[512];
    // snprintf returns the length the full text needs, so 512 or more means it was cut. A negative
    // precision would be taken as the default of six digits, so it is refused first.
    if (digits < 0 || std::snprintf(plain, sizeof plain, "%.*f", digits, value) >= static_cast<int>(sizeof plain))
        return {};
    return FormatNumberText(plain, static_cast<unsigned>(digits), 64);
}
