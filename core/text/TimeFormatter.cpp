/*
 * Expands a strftime-style format into a bounded UTF-8 buffer, with day names, month names and
 * date patterns taken from m_names. Format sets the limits and terminates the text; Expand walks
 * the format, builds each conversion as a separate string, applies the case flags to it and
 * appends it through Put. Compound conversions such as %T call Expand again on a shorter format.
 * %z depends on the offset state that SetUtcOffset stores, so that call has to come before
 * formatting.
 */
#include "core/text/TimeFormatter.h"

#include "core/base/Utf8Chars.h"
#include "win32/Kernel.h"
#include "win32/Locale.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

char* Put(char* out, char* end, const std::string& text)
{
    return Utf8PutChars(out, end, text.data(), text.size());
}

std::string Number(const char* format, int value)
{
    // Room for any int in the short formats used here; format must hold exactly one int
    // conversion.
    char buf[32];
    std::snprintf(buf, sizeof buf, format, value);
    return buf;
}

SYSTEMTIME ToSystemTime(const struct tm& t)
{
    // struct tm counts years from 1900 and months from 0, SYSTEMTIME uses the full year and months
    // from 1. Both number the weekdays from Sunday as 0.
    SYSTEMTIME st{};
    st.wYear = WORD(t.tm_year + 1900);
    st.wMonth = WORD(t.tm_mon + 1);
    st.wDay = WORD(t.tm_mday);
    st.wHour = WORD(t.tm_hour);
    st.wMinute = WORD(t.tm_min);
    st.wSecond = WORD(t.tm_sec);
    st.wDayOfWeek = WORD(t.tm_wday);
    return st;
}

// ISO 8601 week number and its year, from the day of year (0-based) and day of week (0 Sunday).
void IsoWeek(const struct tm& t, int& isoYear, int& week)
{
    const int year = t.tm_year + 1900;
    const int weekdayMon = (t.tm_wday + 6) % 7; // Monday 0
    // The numerator is at least 0 - 6 + 10 = 4, so the lowest result is week 0, which means the
    // last week of the previous year. Friday 1 January 2021 gives (0 - 4 + 10) / 7 = 0 and ends up
    // as week 53 of 2020.
    week = (t.tm_yday - weekdayMon + 10) / 7;
    isoYear = year;
    auto weeksIn = [](int y, int jan1Mon) {
        // 53 weeks when the year starts on a Thursday, or on a Wednesday in a leap year.
        return jan1Mon == 3 || (jan1Mon == 2 && std::chrono::year{y}.is_leap()) ? 53 : 52;
    };
    // Weekday of 1 January, Monday 0. The second remainder is needed because the first can be
    // negative.
    const int jan1 = ((weekdayMon - t.tm_yday) % 7 + 7) % 7;
    if (week < 1) {
        isoYear = year - 1;
        const int prevDays = std::chrono::year{isoYear}.is_leap() ? 366 : 365;
        const int prevJan1 = ((jan1 - prevDays) % 7 + 7) % 7;
        week = weeksIn(isoYear, prevJan1);
    } else if (week > weeksIn(year, jan1)) {
        // The last days of December can belong to the next year: Tuesday 31 December 2024 gives
        // (365 - 1 + 10) / 7 = 53, but 2024 has 52 weeks, so it is week 1 of 2025.
        isoYear = year + 1;
        week = 1;
    }
}

} // namespace

void CTimeFormatter::SetUtcOffset(int minutes)
{
    // -90 is stored as -1 hour, 30 minutes and the negative flag.
    m_utcOffsetHours = minutes / 60;
    m_utcOffsetMinutes = std::abs(minutes) % 60;
    // The sign is kept apart: an offset above -60 minutes has no hours to carry it.
    m_utcOffsetNegative = minutes < 0;
    // Tells an offset of zero, printed as +00:00, from no offset, which prints nothing.
    m_utcOffsetSet = true;
}

// Returns the length in bytes without the terminator. output must have room for OutputSize bytes;
// a null output gives 0, and a null format counts as "%c".
int CTimeFormatter::Format(char* output, const char* format, const struct tm* time)
{
    if (!output)
        return 0;
    char* end = Expand(format ? format : "%c", time, output, output + OutputSize - 1);
    size_t n = size_t(end - output);
    n = Utf8CharsPrefix(output, n, MaxChars - 1); // a text that fills the buffer loses its last character
    output[n] = 0;
    return int(n);
}

// Writes no terminator and returns the new write position, so that Format and the nested calls can
// work out the length from it.
char* CTimeFormatter::Expand(const char* format, const struct tm* time, char* out, char* end)
{
    if (!format || !out || out >= end)
        return out;
    const LCID lcid = m_names.LocaleId();
    for (const char* p = format; *p && out < end;) {
        if (*p != '%') {
            const size_t len = Utf8CharLength(static_cast<unsigned char>(*p));
            // strnlen keeps a character cut short by the end of the format from being read past
            // the terminator.
            const size_t avail = strnlen(p, len);
            char* next = Utf8PutChars(out, end, p, avail);
            // Stops when the character did not fit; going on would skip it and might still append
            // a shorter one after the gap.
            if (next == out)
                break;
            out = next;
            p += avail;
            continue;
        }
        ++p;
        bool noPad = false, lower = false, upper = false;
        // Flags may come in any order and number; '~' is accepted without effect.
        for (;; ++p) {
            if (*p == '#')
                noPad = true;
            else if (*p == ',')
                lower = true;
            else if (*p == '^')
                upper = true;
            else if (*p != '~')
                break;
        }
        // A '%' at the very end gives nothing, and p must not step past the terminator.
        if (!*p)
            break;
        const char conv = *p++;
        // Without a time only the literal text is copied; even "%%" is dropped.
        if (!time)
            continue;
        const struct tm& t = *time;
        auto num = [&](const char* padded, int value) { return Number(noPad ? "%d" : padded, value); };
        // The inner format starts with flags of its own, so '#' on %D does not remove its zeros,
        // while the case flags still act on the finished piece. The string is as long as the space
        // left, which the loop condition keeps above zero.
        auto nested = [&](const char* fmt) {
            std::string s(size_t(end - out), '\0');
            char* e = Expand(fmt, time, s.data(), s.data() + s.size());
            s.resize(size_t(e - s.data()));
            return s;
        };
        // Building a std::string from a null pointer is undefined, so a missing name becomes empty
        // text.
        auto named = [](const char* s) { return std::string(s ? s : ""); };
        auto dateText = [&](bool longForm) {
            const SYSTEMTIME st = ToSystemTime(t);
            const char* fmt = longForm ? m_names.LongDateBuffer() : m_names.ShortDateBuffer();
            char buf[CLocaleNames::kFormatBufferChars * 4];
            // An empty stored pattern falls back to the locale's own long or short date. The flags
            // are 0 with an explicit pattern, because the API does not combine the two.
            int n = *fmt ? GetDateFormat(lcid, 0, &st, fmt, buf, int(sizeof buf))
                         : GetDateFormat(lcid, longForm ? DATE_LONGDATE : DATE_SHORTDATE, &st, nullptr, buf, int(sizeof buf));
            return n > 0 ? std::string(buf) : std::string();
        };
        auto timeText = [&]() {
            const SYSTEMTIME st = ToSystemTime(t);
            char buf[CLocaleNames::kFormatBufferChars * 4];
            const int n = GetTimeFormat(lcid, 0, &st, nullptr, buf, int(sizeof buf));
            return n > 0 ? std::string(buf) : std::string();
        };
        // Hours 0 and 12 both show as 12, and 13 shows as 1.
        const int hour12 = t.tm_hour % 12 == 0 ? 12 : t.tm_hour % 12;
        std::string piece;
        switch (conv) {
        case '%': piece = "%"; break;
        case 'a': piece = named(m_names.AbbrevDayName(t.tm_wday)); break;
        case 'A': piece = named(m_names.DayName(t.tm_wday)); break;
        case 'b':
        case 'h': piece = named(m_names.AbbrevMonthName(t.tm_mon)); break;
        case 'B': piece = named(m_names.MonthName(t.tm_mon)); break;
        case 'c': {
            // For %c and %x, '#' selects the long date instead of removing padding.
            piece = dateText(noPad) + " " + timeText();
            piece.resize(Utf8CharsPrefix(piece.data(), piece.size(), 127));
            break;
        }
        case 'C': piece = num("%02d", (t.tm_year + 1900) / 100); break;
        case 'd': piece = num("%02d", t.tm_mday); break;
        case 'D': piece = nested("%m/%d/%y"); break;
        case 'e': piece = Number("%2d", t.tm_mday); break;
        case 'F': piece = nested("%Y-%m-%d"); break;
        case 'G':
        case 'g':
        case 'V': {
            int isoYear, week;
            IsoWeek(t, isoYear, week);
            if (conv == 'G')
                piece = num("%04d", isoYear);
            else if (conv == 'g')
                piece = num("%02d", ((isoYear % 100) + 100) % 100);
            else
                piece = num("%02d", week);
            break;
        }
        case 'H': piece = num("%02d", t.tm_hour); break;
        case 'I': piece = num("%02d", hour12); break;
        case 'j': piece = num("%03d", t.tm_yday + 1); break;
        case 'k': piece = Number("%2d", t.tm_hour); break;
        case 'l': piece = Number("%2d", hour12); break;
        case 'm': piece = num("%02d", t.tm_mon + 1); break;
        case 'M': piece = num("%02d", t.tm_min); break;
        case 'n': piece = "\n"; break;
        case 'p':
        case 'P':
            piece = named(t.tm_hour < 12 ? m_names.AmDesignator() : m_names.PmDesignator());
            if (conv == 'P')
                lower = true;
            break;
        case 'r': piece = nested("%I:%M:%S %p"); break;
        case 'R': piece = nested("%H:%M"); break;
        case 'S': piece = num("%02d", t.tm_sec); break;
        case 't': piece = "\t"; break;
        case 'T': piece = nested("%H:%M:%S"); break;
        case 'u': piece = Number("%d", t.tm_wday == 0 ? 7 : t.tm_wday); break;
        // Days before the first Sunday are week 0. If 1 January is a Wednesday, it gives (0 - 3 +
        // 7) / 7 = 0 and Sunday the 5th gives (4 - 0 + 7) / 7 = 1. %W does the same with weeks
        // that start on Monday.
        case 'U': piece = num("%02d", (t.tm_yday - t.tm_wday + 7) / 7); break;
        case 'w': piece = Number("%d", t.tm_wday); break;
        case 'W': piece = num("%02d", (t.tm_yday - ((t.tm_wday + 6) % 7) + 7) / 7); break;
        case 'x': piece = dateText(noPad); break;
        case 'X': piece = timeText(); break;
        case 'y': piece = num("%02d", (((t.tm_year + 1900) % 100) + 100) % 100); break;
        case 'Y': piece = num("%04d", t.tm_year + 1900); break;
        case 'z':
            if (m_utcOffsetSet) {
                // The hours lose their zero with '#'; the minutes always keep two digits.
                piece = std::string(m_utcOffsetNegative ? "-" : "+") +
                        Number(noPad ? "%d" : "%02d", std::abs(m_utcOffsetHours)) + ":" +
                        Number("%02d", m_utcOffsetMinutes);
            }
            break;
        default: break; // '_' and anything unknown give nothing
        }
        if ((lower || upper) && !piece.empty()) {
            // Upper case wins if both flags are set, also over the lower case that %P asks for.
            const DWORD flags = (upper ? LCMAP_UPPERCASE : LCMAP_LOWERCASE) | LCMAP_LINGUISTIC_CASING;
            // The first call only measures. With a source length of -1 the size includes the
            // terminator, which the resize below removes. If either call fails, the piece keeps
            // its case.
            const int size = LCMapString(lcid, flags, piece.c_str(), -1, nullptr, 0);
            if (size > 0) {
                std::string mapped(size_t(size), '\0');
                if (LCMapString(lcid, flags, piece.c_str(), -1, mapped.data(), size) > 0) {
                    mapped.resize(std::strlen(mapped.c_str()));
                    piece = mapped;
                }
            }
        }
        out = Put(out, end, piece);
    }
    return out;
}
