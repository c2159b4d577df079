/*
 * Formats the values of a recording as strings and does the date and frame-rate arithmetic behind
 * them. No function here keeps state of its own, so there is no call order. FixedText carries the
 * fractional numbers of the position, altitude and speed texts, because std::to_chars ignores the
 * locale; Printf is handed only integers and strings. FrameDuration100ns yields durations in the
 * unit that FrameRateTypeOfDuration classifies.
 */
#include "core/export/ExportTexts.h"

#include "core/base/DateAdjust.h"
#include "core/base/UtcFields.h"
#include "core/base/Utf8Chars.h"
#include "core/base/ValueHelpers.h"
#include "core/text/NumericDate.h"
#include "core/text/Printf.h"
#include "core/text/TimeCode.h"
#include "win32/Kernel.h"

#include <algorithm>
#include <charconv>
#include <cmath>

std::string FixedText(double value, int decimals, int width)
{
    // The largest double has 309 digits before the point, so 400 characters also hold the sign,
    // the point and up to 89 decimals. Beyond that the result is an empty text.
    char buffer[400];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    if (r.ec != std::errc())
        return {};
    std::string text(buffer, r.ptr);
    if (int(text.size()) < width && std::isfinite(value)) {
        // Zeros go in after the sign: -5 with 1 decimal and width 6 becomes "-005.0". Infinity and
        // NaN stay unpadded.
        const size_t sign = text[0] == '-' ? 1 : 0;
        text.insert(sign, size_t(width) - text.size(), '0');
    }
    return text;
}

std::string PadRight(std::string_view text, size_t width)
{
    size_t chars = 0;
    // Steps from lead byte to lead byte, so a two-byte degree sign counts as one character. The
    // min keeps a sequence cut off at the end from carrying the index past the text.
    for (size_t at = 0; at < text.size(); ++chars)
        at += std::min(Utf8CharLength(static_cast<unsigned char>(text[at])), text.size() - at);
    std::string out(text);
    if (chars < width)
        out.append(width - chars, ' ');
    return out;
}

std::string ProgressText(int64_t frame, bool asFrameCount, int32_t rateType, bool semicolons, int64_t rateNum,
                         int64_t rateDen)
{
    if (asFrameCount)
        return Printf("%llu", static_cast<unsigned long long>(frame));
    if (rateType < FrameRate24 || rateType > FrameRate5994Drop) {
        // Frame 100 at 30000/1001 is 3336 ms, shown as "00:00:03.336"; hours wrap at 24.
        const int64_t ms = FrameMilliseconds(frame, rateNum, rateDen);
        return Printf("%02d:%02d:%02d.%03d", int(ms / 3600000 % 24), int(ms / 60000 % 60), int(ms / 1000 % 60),
                      int(ms % 1000));
    }
    int32_t h = 0, m = 0, s = 0, f = 0;
    FramesToTimecode(rateType, frame, h, m, s, f);
    const bool drop = rateType == FrameRate2997Drop || rateType == FrameRate5994Drop;
    const char* format = !drop ? "%02d:%02d:%02d:%02d" : semicolons ? "%02d;%02d;%02d;%02d" : "%02d:%02d:%02d;%02d";
    return Printf(format, h, m, s, f);
}

std::string ExportTimeText(int32_t hour, int32_t minute, int32_t second, bool twelveHour)
{
    if (!twelveHour)
        return Printf("%02d:%02d:%02d", hour, minute, second);
    // Midnight and noon both leave remainder 0 and must show 12: 0 gives 12 AM, 12 gives 12 PM, 13
    // gives 01 PM.
    const int32_t h12 = hour % 12 == 0 ? 12 : hour % 12;
    return Printf("%02d:%02d:%02d%s", h12, minute, second, hour < 12 ? "AM" : "PM");
}

std::string ExportDateText(int32_t order, int32_t year, int32_t month, int32_t day)
{
    return NumericDateText(order, year, month, day);
}

std::string DmsCellText(int32_t degrees, int32_t minutes, double seconds, char ref)
{
    // Without the cap, 59.97 would round to "60.0" in the one-decimal text.
    return Printf("%02d %02d ", degrees, minutes) + FixedText(std::min(seconds, 59.9), 1, 4) + ' ' + ref;
}

std::string DmsCueText(int32_t degrees, int32_t minutes, double seconds, char ref)
{
    return Printf("%02d\xC2\xB0 %02d' ", degrees, minutes) + FixedText(std::min(seconds, 59.9), 1, 4) + "\" " + ref;
}

DmsParts DmsOfArcSeconds(double arcSeconds, bool latitude)
{
    DmsParts p;
    p.ref = arcSeconds < 0 ? (latitude ? 'S' : 'W') : (latitude ? 'N' : 'E');
    const double v = std::fabs(arcSeconds);
    // For latitude -45296.5: 12 whole degrees leave 2096.5, 34 minutes leave 56.5 seconds, and the
    // letter is S.
    const double degrees = std::floor(v / 3600);
    const double rest = v - degrees * 3600;
    const double minutes = std::floor(rest / 60);
    // The cap keeps a huge value within the range of int32_t before the cast.
    p.degrees = int32_t(std::min(degrees, 1e9));
    p.minutes = int32_t(minutes);
    p.seconds = std::min(rest - minutes * 60, 59.9);
    return p;
}

ValueWithUnit AltitudeTexts(double metres, bool imperial)
{
    if (imperial)
        return {FixedText(metres * 3.28083989501, 1), "ft"};
    return {FixedText(metres, 1), "m"};
}

ValueWithUnit SpeedTexts(double value, char unit, bool imperial)
{
    // The divisors are kilometres and knots per mile: 100 km/h becomes 62.1 mi/h, 10 knots become
    // 11.5 mi/h.
    switch (unit) {
    case 'K': return imperial ? ValueWithUnit{FixedText(value / 1.609344, 1), "mi/h"} : ValueWithUnit{FixedText(value, 1), "km/h"};
    case 'M': return {FixedText(value, 1), "mi/h"};
    case 'N':
        return imperial ? ValueWithUnit{FixedText(value / 0.868976242, 1), "mi/h"} : ValueWithUnit{FixedText(value, 1), "knots"};
    default: return {FixedText(value, 1), ""};
    }
}

std::string CueTimeText(int64_t ms)
{
    // A negative time would put minus signs into the fields, since % keeps the sign of the
    // dividend.
    if (ms < 0)
        ms = 0;
    return Printf("%02d:%02d:%02d,%03d", int(ms / 3600000 % 24), int(ms / 60000 % 60), int(ms / 1000 % 60),
                  int(ms % 1000));
}

int64_t FrameMilliseconds(int64_t frame, int64_t rateNum, int64_t rateDen)
{
    if (rateNum <= 0)
        return 0;
    // The 128-bit product cannot overflow before the division; the result is truncated, not
    // rounded.
    return int64_t(__int128(frame) * rateDen * 1000 / rateNum);
}

void GpsDateFromCameraDate(int32_t* year, int32_t* month, int32_t* day, int32_t hour, int32_t minute, double seconds,
                           int32_t zoneSeconds)
{
    // This sum is the local time of day. At 02:00 UTC with a zone of -18000 it is -10800: the
    // camera is still on the previous evening, so the GPS date is one day later than the camera's.
    const double s = (double(hour) * 60 + minute) * 60 + seconds + zoneSeconds;
    int32_t shift = 0;
    if (s < 0)
        shift = 1;
    else if (s >= 86400)
        shift = -1;
    if (!shift)
        return;
    // The adjustment needs time fields too; zeros let the day shift change the date alone.
    int32_t h = 0, m = 0, sec = 0;
    AdjustDateTimeFields(*year, *month, *day, h, m, sec, 0, 0, shift, 0, 0, 0);
}

bool DerivedFrameDate(int32_t mode, int64_t base, int64_t elapsed, const DateTimeAdjust& adjust, SYSTEMTIME* date)
{
    if (mode < 4 || mode > 8)
        return false;
    // Added as unsigned because signed overflow is undefined; a sum with the top bit set is
    // refused below. The output date is written only after the conversion has succeeded.
    const uint64_t at = uint64_t(base) + uint64_t(elapsed);
    FILETIME ft;
    ft.dwLowDateTime = DWORD(at);
    ft.dwHighDateTime = DWORD(at >> 32);
    SYSTEMTIME t;
    if (int64_t(at) < 0 || !FileTimeToSystemTime(&ft, &t))
        return false;
    if (mode == 7 || mode == 8)
        SystemTimeToLocal(t, *date);
    else
        *date = t;
    if (adjust.Active())
        AdjustSystemTime(*date, adjust.years, adjust.months, adjust.days, adjust.hours, adjust.minutes, adjust.seconds);
    return true;
}

int64_t UnixSecondsOf(const SYSTEMTIME& d)
{
    return UtcFieldsToUnixSeconds(d.wYear, d.wMonth, d.wDay, d.wHour, d.wMinute, d.wSecond);
}

int32_t FrameRateTypeOfDuration(int64_t d, int32_t otherwise)
{
    // 24 frames a second last 416666.67 units and 24000/1001 last 417083.33, so both the truncated
    // and the rounded-up values are accepted.
    if (d == 417083 || d == 417084 || d == 416666 || d == 416667)
        return FrameRate24;
    if (d >= 399999 && d <= 400001)
        return FrameRate25;
    if (d == 333666 || d == 333667)
        return FrameRate2997Drop;
    if (d == 333333 || d == 333334)
        return FrameRate30;
    if (d == 208333 || d == 208334)
        return FrameRate48;
    if (d >= 199999 && d <= 200001)
        return FrameRate50;
    if (d >= 166832 && d <= 166834)
        return FrameRate5994Drop;
    if (d == 166666 || d == 166667)
        return FrameRate60;
    return otherwise;
}

int64_t FrameDuration100ns(int64_t rateNum, int64_t rateDen)
{
    if (rateNum <= 0)
        return 0;
    // Adding half the divisor rounds to nearest: 30000/1001 gives 333667, which
    // FrameRateTypeOfDuration maps to FrameRate2997Drop.
    return int64_t((__int128(rateDen) * 20000000 + rateNum) / (2 * __int128(rateNum)));
}
