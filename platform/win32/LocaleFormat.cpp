// Date, time and number formatting in the platform's picture syntax, and case mapping.

#include "win32/Kernel.h"
#include "win32/Locale.h"
#include "win32/LocaleData.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

#include <cstdio>
#include <cstring>

using namespace kobu::locale;

namespace {

// QString holds UTF-16, so text that has been through Qt returns to the file's std::string form
// here.
std::string Utf8(const QString& s) { return s.toUtf8().toStdString(); }

// Pads with zeros on the left up to width and never cuts: Number(5, 2) gives "05", Number(12, 1)
// gives "12". The buffer suits the small values passed here (days, months, two-digit years, clock
// fields).
std::string Number(int value, int width)
{
    char text[16];
    std::snprintf(text, sizeof text, "%0*d", width, value);
    return text;
}

// Reads the clock once, so date and time belong to the same instant even when the call falls on
// midnight.
SYSTEMTIME Now()
{
    const QDateTime now = QDateTime::currentDateTime();
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(now.date().year());
    st.wMonth = static_cast<WORD>(now.date().month());
    // Qt counts Monday 1 to Sunday 7, while SYSTEMTIME counts Sunday 0 to Saturday 6; the
    // remainder turns 7 into 0 and leaves the other days as they are.
    st.wDayOfWeek = static_cast<WORD>(now.date().dayOfWeek() % 7);
    st.wDay = static_cast<WORD>(now.date().day());
    st.wHour = static_cast<WORD>(now.time().hour());
    st.wMinute = static_cast<WORD>(now.time().minute());
    st.wSecond = static_cast<WORD>(now.time().second());
    st.wMilliseconds = static_cast<WORD>(now.time().msec());
    return st;
}

// Splits a picture into runs of one letter and literal text (quotes resolved: 'text' is text, ''
// is one quote). Runs of letters that are not fields (per isField) are literal too.
struct Run {
    // For literal text, letter and count are 0 and text holds the characters; for a field, text is
    // empty and count is the length of the run.
    bool literal;
    char letter;
    size_t count;
    std::string text;
};

// Fields holds the letters that count as fields, so the same letter can be a field in a time
// picture and plain text in a date picture. Example with the time letters: "h 'o''clock'" becomes
// the field h with count 1, then one literal " o'clock".
std::vector<Run> SplitPicture(const std::string& picture, const char* fields)
{
    std::vector<Run> runs;
    // Joins neighbouring literals into one run, so two literal runs never stand side by side.
    // FormatTime relies on this: a separator made of quoted and unquoted parts is dropped as a
    // whole.
    auto addText = [&runs](const std::string& text) {
        if (text.empty())
            return;
        if (!runs.empty() && runs.back().literal)
            runs.back().text += text;
        else
            runs.push_back({true, 0, 0, text});
    };
    for (size_t i = 0; i < picture.size();) {
        const char c = picture[i];
        if (c == '\'') {
            if (i + 1 < picture.size() && picture[i + 1] == '\'') {
                addText("'");
                i += 2;
                continue;
            }
            // Inside quotes a doubled quote stands for one quote and a single one ends the text.
            // Without a closing quote the rest of the picture is literal; j then stops at the end,
            // and i = j + 1 ends the outer loop.
            std::string text;
            size_t j = i + 1;
            while (j < picture.size()) {
                if (picture[j] == '\'') {
                    if (j + 1 < picture.size() && picture[j + 1] == '\'') {
                        text += '\'';
                        j += 2;
                        continue;
                    }
                    break;
                }
                text += picture[j++];
            }
            addText(text);
            i = j + 1;
            continue;
        }
        size_t n = 1;
        while (i + n < picture.size() && picture[i + n] == c)
            ++n;
        // strchr also finds the terminator of fields, so a NUL character in the picture has to be
        // ruled out separately or it would pass as a field.
        if (std::strchr(fields, c) && c != '\0')
            runs.push_back({false, c, n, {}});
        else
            addText(picture.substr(i, n));
        i += n;
    }
    return runs;
}

// The years are the range a SYSTEMTIME allows; QDate checks the day against its month, leap years
// included. wDayOfWeek is not looked at.
bool ValidDate(const SYSTEMTIME& st)
{
    return st.wYear >= 1601 && st.wYear <= 30827 && QDate::isValid(st.wYear, st.wMonth, st.wDay);
}

// The fields are unsigned WORDs, so upper bounds are enough. A leap second (60) is refused.
bool ValidTime(const SYSTEMTIME& st)
{
    return st.wHour < 24 && st.wMinute < 60 && st.wSecond < 60 && st.wMilliseconds < 1000;
}

// The result of TextItem is dropped, so callers can't tell an item that isn't known from one that
// is empty.
std::string ItemText(const Entry& e, LCTYPE item, bool genitive = false)
{
    std::string text;
    TextItem(e, item, genitive, text);
    return text;
}

// The text of a date picture, or false with the error.
bool FormatDate(const Entry& e, const SYSTEMTIME& st, const std::string& picture, std::string& out, DWORD& error)
{
    if (!ValidDate(st)) {
        error = ERROR_INVALID_PARAMETER;
        return false;
    }
    const std::vector<Run> runs = SplitPicture(picture, "dMyg");
    // Found in a pass of its own because the month may come before the day, as in "MMMM d". Only d
    // and dd count; ddd and dddd are weekday names and leave the month in its standalone form.
    bool dayNumber = false;
    for (const auto& r : runs)
        dayNumber = dayNumber || (!r.literal && r.letter == 'd' && r.count <= 2);
    // The weekday is worked out from the date, so a wrong or unset wDayOfWeek in the caller's
    // structure does no harm. The value less one is the offset from the Monday item: Wednesday is
    // 3 and takes LOCALE_SDAYNAME1 + 2.
    const int dayOfWeek = QDate(st.wYear, st.wMonth, st.wDay).dayOfWeek(); // 1 Monday .. 7 Sunday
    out.clear();
    for (const auto& r : runs) {
        if (r.literal) {
            out += r.text;
            continue;
        }
        switch (r.letter) {
        case 'd':
            if (r.count == 1)
                out += std::to_string(st.wDay);
            else if (r.count == 2)
                out += Number(st.wDay, 2);
            else if (r.count == 3)
                out += ItemText(e, LOCALE_SABBREVDAYNAME1 + static_cast<DWORD>(dayOfWeek - 1));
            else
                out += ItemText(e, LOCALE_SDAYNAME1 + static_cast<DWORD>(dayOfWeek - 1));
            break;
        case 'M':
            if (r.count == 1)
                out += std::to_string(st.wMonth);
            else if (r.count == 2)
                out += Number(st.wMonth, 2);
            else if (r.count == 3)
                out += ItemText(e, LOCALE_SABBREVMONTHNAME1 + st.wMonth - 1u);
            else // a month with a day number takes the form a date uses
                out += ItemText(e, LOCALE_SMONTHNAME1 + st.wMonth - 1u, dayNumber);
            break;
        // For 2005, y gives "5", yy gives "05", and three or more letters give "2005".
        case 'y':
            if (r.count == 1)
                out += std::to_string(st.wYear % 100);
            else if (r.count == 2)
                out += Number(st.wYear % 100, 2);
            else
                out += std::to_string(st.wYear);
            break;
        case 'g': out += "A.D."; break;
        default: break;
        }
    }
    return true;
}

enum class TimeField { Hour12, Hour24, Minute, Second, Marker, Literal };

// Works in three steps: the picture becomes a list of elements, the flags mark some of them as
// dropped, and the rest are written out. Dropping needs the whole list, since it reaches back to a
// separator already passed.
bool FormatTime(const Entry& e, DWORD flags, const SYSTEMTIME& st, const std::string& picture, std::string& out,
                DWORD& error)
{
    if (!ValidTime(st)) {
        error = ERROR_INVALID_PARAMETER;
        return false;
    }
    struct Element {
        TimeField field;
        size_t count;
        std::string text;
        // Marked rather than erased, so the indexes used by drop and the loop stay valid.
        bool dropped = false;
    };
    std::vector<Element> elements;
    for (const auto& r : SplitPicture(picture, "hHmst")) {
        if (r.literal) {
            elements.push_back({TimeField::Literal, 0, r.text});
            continue;
        }
        TimeField f = TimeField::Literal;
        switch (r.letter) {
        case 'h': f = TimeField::Hour12; break;
        case 'H': f = TimeField::Hour24; break;
        case 'm': f = TimeField::Minute; break;
        case 's': f = TimeField::Second; break;
        case 't': f = TimeField::Marker; break;
        default: break;
        }
        elements.push_back({f, r.count, {}});
    }
    // Leaving out a field leaves out the separator before it (after it, for a leading field).
    auto drop = [&elements](size_t i) {
        elements[i].dropped = true;
        if (i > 0 && elements[i - 1].field == TimeField::Literal)
            elements[i - 1].dropped = true;
        else if (i + 1 < elements.size() && elements[i + 1].field == TimeField::Literal)
            elements[i + 1].dropped = true;
    };
    for (size_t i = 0; i < elements.size(); ++i) {
        const TimeField f = elements[i].field;
        if ((f == TimeField::Second && (flags & (TIME_NOSECONDS | TIME_NOMINUTESORSECONDS))) ||
            (f == TimeField::Minute && (flags & TIME_NOMINUTESORSECONDS)) ||
            (f == TimeField::Marker && (flags & TIME_NOTIMEMARKER)))
            drop(i);
    }
    // Hour 12 already takes the afternoon marker and hour 0 the morning one.
    const std::string marker = ItemText(e, st.wHour < 12 ? LOCALE_S1159 : LOCALE_S2359);
    out.clear();
    for (const auto& el : elements) {
        if (el.dropped)
            continue;
        // Longer runs are treated as two letters: HHHH writes the hour with two digits.
        const size_t width = el.count >= 2 ? 2 : 1;
        switch (el.field) {
        case TimeField::Literal: out += el.text; break;
        // On the 12-hour clock 0 and 12 are both written as 12, and 13 as 1.
        // TIME_FORCE24HOURFORMAT falls through to the 24-hour case but leaves the marker in place;
        // only TIME_NOTIMEMARKER removes that.
        case TimeField::Hour12:
            if (!(flags & TIME_FORCE24HOURFORMAT)) {
                out += Number(st.wHour % 12 == 0 ? 12 : st.wHour % 12, static_cast<int>(width));
                break;
            }
            [[fallthrough]];
        case TimeField::Hour24: out += Number(st.wHour, static_cast<int>(width)); break;
        case TimeField::Minute: out += Number(st.wMinute, static_cast<int>(width)); break;
        case TimeField::Second: out += Number(st.wSecond, static_cast<int>(width)); break;
        case TimeField::Marker:
            if (el.count >= 2) {
                out += marker;
            } else {
                // A single t takes the first character of the marker. It is cut in UTF-16 rather
                // than in bytes, and a surrogate pair is kept whole, so the UTF-8 result is never
                // split inside a character. An empty marker stays empty.
                const QString m = QString::fromStdString(marker);
                out += Utf8(m.left(m.isEmpty() ? 0 : (m.at(0).isHighSurrogate() ? 2 : 1)));
            }
            break;
        }
    }
    return true;
}

// Null and an empty string both come back empty, so callers must test the pointer themselves where
// the difference matters.
std::string Narrow(LPCWSTR text)
{
    if (!text)
        return {};
    size_t n = 0;
    while (text[n])
        ++n;
    return QString::fromUtf16(text, static_cast<qsizetype>(n)).toUtf8().toStdString();
}

// The size of the result is in UTF-16 units, which is what the W functions count.
std::u16string Wide(const std::string& text)
{
    const QString q = QString::fromStdString(text);
    return std::u16string(reinterpret_cast<const char16_t*>(q.utf16()), static_cast<size_t>(q.size()));
}

// The text of GetDateFormat, or false with the last error set.
bool DateText(LCID Locale, DWORD dwFlags, const SYSTEMTIME* lpDate, const char* lpFormat, std::string& text)
{
    const Entry* e = Resolve(Locale);
    DWORD error = ERROR_SUCCESS;
    // The three flags that pick one of the locale's own pictures. At most one may be set, and none
    // together with a caller's picture.
    const DWORD kinds = dwFlags & (DATE_SHORTDATE | DATE_LONGDATE | DATE_YEARMONTH);
    if (!e)
        error = ERROR_INVALID_PARAMETER;
    else if ((lpFormat && kinds) || (kinds & (kinds - 1)) || (dwFlags & DATE_LTRREADING && dwFlags & DATE_RTLREADING))
        error = ERROR_INVALID_FLAGS;
    if (error == ERROR_SUCCESS) {
        // With no kind given, the short date is used. An empty picture from the caller is not the
        // same as null: it gives empty text.
        std::string picture = lpFormat ? std::string(lpFormat)
                                       : ItemText(*e, kinds == DATE_LONGDATE    ? LOCALE_SLONGDATE
                                                      : kinds == DATE_YEARMONTH ? LOCALE_SYEARMONTH
                                                                                : LOCALE_SSHORTDATE);
        const SYSTEMTIME st = lpDate ? *lpDate : Now();
        if (FormatDate(*e, st, picture, text, error))
            return true;
    }
    SetLastError(error);
    return false;
}

// The counterpart of DateText for times. Flags outside the listed ones are refused, but the TIME_
// flags may be combined with a caller's picture, as FormatTime applies them to either kind.
bool TimeText(LCID Locale, DWORD dwFlags, const SYSTEMTIME* lpTime, const char* lpFormat, std::string& text)
{
    const Entry* e = Resolve(Locale);
    DWORD error = ERROR_SUCCESS;
    if (!e)
        error = ERROR_INVALID_PARAMETER;
    else if (dwFlags & ~(TIME_NOMINUTESORSECONDS | TIME_NOSECONDS | TIME_NOTIMEMARKER | TIME_FORCE24HOURFORMAT |
                         LOCALE_NOUSEROVERRIDE | LOCALE_USE_CP_ACP))
        error = ERROR_INVALID_FLAGS;
    if (error == ERROR_SUCCESS) {
        const std::string picture = lpFormat ? std::string(lpFormat) : ItemText(*e, LOCALE_STIMEFORMAT);
        const SYSTEMTIME st = lpTime ? *lpTime : Now();
        if (FormatTime(*e, dwFlags, st, picture, text, error))
            return true;
    }
    SetLastError(error);
    return false;
}

} // namespace

int GetDateFormat(LCID Locale, DWORD dwFlags, const SYSTEMTIME* lpDate, LPCSTR lpFormat, LPSTR lpDateStr, int cchDate)
{
    std::string text;
    if (!DateText(Locale, dwFlags, lpDate, lpFormat, text))
        return 0;
    return Answer(text, lpDateStr, cchDate);
}

int GetDateFormatW(LCID Locale, DWORD dwFlags, const SYSTEMTIME* lpDate, LPCWSTR lpFormat, LPWSTR lpDateStr,
                   int cchDate)
{
    std::string text;
    const std::string format = Narrow(lpFormat);
    // Null must be passed on as null to select the locale's picture; the empty string from Narrow
    // would ask for empty text.
    if (!DateText(Locale, dwFlags, lpDate, lpFormat ? format.c_str() : nullptr, text))
        return 0;
    // The text is converted before it is measured, because UTF-8 bytes and WCHARs differ in number
    // outside ASCII.
    return AnswerW(Wide(text), lpDateStr, cchDate);
}

int GetTimeFormat(LCID Locale, DWORD dwFlags, const SYSTEMTIME* lpTime, LPCSTR lpFormat, LPSTR lpTimeStr, int cchTime)
{
    std::string text;
    if (!TimeText(Locale, dwFlags, lpTime, lpFormat, text))
        return 0;
    return Answer(text, lpTimeStr, cchTime);
}

int GetTimeFormatW(LCID Locale, DWORD dwFlags, const SYSTEMTIME* lpTime, LPCWSTR lpFormat, LPWSTR lpTimeStr,
                   int cchTime)
{
    std::string text;
    const std::string format = Narrow(lpFormat);
    if (!TimeText(Locale, dwFlags, lpTime, lpFormat ? format.c_str() : nullptr, text))
        return 0;
    return AnswerW(Wide(text), lpTimeStr, cchTime);
}

// Works on the decimal digits as text, never as a floating-point number, so long values keep every
// digit. The order matters: check, round, pad, strip leading zeros, settle the sign, group, then
// add the fraction and the sign.
int GetNumberFormat(LCID Locale, DWORD dwFlags, LPCSTR lpValue, const NUMBERFMT* lpFormat, LPSTR lpNumberStr,
                    int cchNumber)
{
    const Entry* e = Resolve(Locale);
    if (!e || !lpValue) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // A caller's format replaces the locale's settings, so flags such as LOCALE_NOUSEROVERRIDE are
    // refused beside it.
    if (lpFormat && (dwFlags & ~LOCALE_USE_CP_ACP)) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    NUMBERFMT fmt{};
    std::string decimal, thousand;
    if (lpFormat) {
        fmt = *lpFormat;
        // The separators must be checked before they are copied into strings below; an empty
        // separator is allowed, a null one isn't.
        if (!fmt.lpDecimalSep || !fmt.lpThousandSep || fmt.NegativeOrder > 4 || fmt.NumDigits > 9) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        decimal = fmt.lpDecimalSep;
        thousand = fmt.lpThousandSep;
    } else {
        fmt.NumDigits = 2;
        fmt.LeadingZero = 1;
        fmt.Grouping = 3;
        fmt.NegativeOrder = 1;
        decimal = ItemText(*e, LOCALE_SDECIMAL);
        thousand = ItemText(*e, LOCALE_STHOUSAND);
    }

    // The value: an optional minus, digits, an optional point with digits.
    std::string value = lpValue;
    bool negative = false;
    if (!value.empty() && value[0] == '-') {
        negative = true;
        value.erase(0, 1);
    }
    // Only the first point splits the value. A second one stays in the fraction and fails the
    // digit check, as do a plus sign, spaces and exponents. "5." and ".5" pass, but "." and "-"
    // have no digits and are refused.
    const size_t point = value.find('.');
    std::string whole = value.substr(0, point);
    std::string fraction = point == std::string::npos ? std::string() : value.substr(point + 1);
    const bool digitsOnly = whole.find_first_not_of("0123456789") == std::string::npos &&
                            fraction.find_first_not_of("0123456789") == std::string::npos;
    if (!digitsOnly || (whole.empty() && fraction.empty())) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Round half away from zero at the wanted digits.
    if (fraction.size() > fmt.NumDigits) {
        // The first dropped digit decides alone. For 2 digits, "2.345" becomes 2.35.
        const bool up = fraction[fmt.NumDigits] >= '5';
        fraction.resize(fmt.NumDigits);
        if (up) {
            // Whole and fraction are joined so that a carry can cross the decimal point. "9.995"
            // at 2 digits gives "999", which turns into "000"; the carry runs off the front and a
            // 1 is inserted, "1000", which splits into 10 and 00.
            std::string digits = whole + fraction;
            int i = static_cast<int>(digits.size()) - 1;
            for (; i >= 0; --i) {
                if (digits[static_cast<size_t>(i)] == '9') {
                    digits[static_cast<size_t>(i)] = '0';
                } else {
                    ++digits[static_cast<size_t>(i)];
                    break;
                }
            }
            if (i < 0)
                digits.insert(digits.begin(), '1');
            whole = digits.substr(0, digits.size() - fraction.size());
            fraction = digits.substr(digits.size() - fraction.size());
        }
    }
    // Rounding has already cut longer fractions, so this only pads: "5" becomes "50" at 2 digits.
    fraction.resize(fmt.NumDigits, '0');
    // For a whole part of zeros alone the search returns npos, and the minimum then erases all of
    // it.
    whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size()));
    // Without LeadingZero, 0.5 is written as ".50". With no fraction digits the zero is kept
    // anyway, or nothing would be left to show.
    if (whole.empty() && (fmt.LeadingZero || fmt.NumDigits == 0))
        whole = "0";
    // Tested after rounding, so "-0.001" at 2 digits comes out as "0.00" without a sign.
    if ((whole + fraction).find_first_not_of('0') == std::string::npos)
        negative = false;

    // Groups from the decimal point leftwards: "32" is three, then twos; a last 0 stops repeating.
    std::vector<int> groups;
    // Takes the decimal digits from the right and inserts each in front, so 32 becomes {3, 2}, and
    // 30 becomes {3, 0}, whose last 0 is removed below.
    for (UINT g = fmt.Grouping; g > 0; g /= 10)
        groups.insert(groups.begin(), static_cast<int>(g % 10));
    const bool repeat = fmt.Grouping % 10 != 0;
    if (!repeat && !groups.empty())
        groups.pop_back();
    std::string grouped;
    {
        size_t end = whole.size();
        size_t g = 0;
        while (end > 0) {
            // Past the end of the list the last size repeats, or 0 puts all the remaining digits
            // in one group. With 32, "1234567" gives 567, then 34, then 12: "12,34,567" with a
            // comma as separator. With 30 it gives "1234,567".
            const int size = groups.empty() ? 0 : (g < groups.size() ? groups[g] : (repeat ? groups.back() : 0));
            // Equality ends the loop too, so "123" in threes gets no separator in front.
            if (size <= 0 || static_cast<size_t>(size) >= end) {
                grouped.insert(0, whole.substr(0, end));
                break;
            }
            grouped.insert(0, thousand + whole.substr(end - static_cast<size_t>(size), static_cast<size_t>(size)));
            end -= static_cast<size_t>(size);
            ++g;
        }
    }
    std::string number = grouped;
    if (fmt.NumDigits > 0)
        number += decimal + fraction;
    if (negative) {
        switch (fmt.NegativeOrder) {
        case 0: number = "(" + number + ")"; break;
        case 1: number = "-" + number; break;
        case 2: number = "- " + number; break;
        case 3: number += "-"; break;
        case 4: number += " -"; break;
        default: break;
        }
    }
    return Answer(number, lpNumberStr, cchNumber);
}

// With cchSrc -1 the result is terminated and the terminator counted; with an explicit length
// neither happens. Mapping in place is refused, and bad parameters are reported ahead of bad
// flags.
int LCMapString(LCID Locale, DWORD dwMapFlags, LPCSTR lpSrcStr, int cchSrc, LPSTR lpDestStr, int cchDest)
{
    const Entry* e = Resolve(Locale);
    const DWORD kind = dwMapFlags & (LCMAP_LOWERCASE | LCMAP_UPPERCASE);
    if (!e || !lpSrcStr || cchSrc == 0 || cchSrc < -1 || cchDest < 0 || (cchDest > 0 && !lpDestStr) ||
        lpSrcStr == lpDestStr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Exactly one direction must be given; with both bits set, kind equals neither constant.
    if ((kind != LCMAP_LOWERCASE && kind != LCMAP_UPPERCASE) ||
        (dwMapFlags & ~(LCMAP_LOWERCASE | LCMAP_UPPERCASE | LCMAP_LINGUISTIC_CASING))) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    const bool terminated = cchSrc == -1;
    const QString source = terminated ? QString::fromUtf8(lpSrcStr) : QString::fromUtf8(lpSrcStr, cchSrc);
    // Plain casing is the same for every language; linguistic casing follows the locale's.
    const QLocale q = (dwMapFlags & LCMAP_LINGUISTIC_CASING) ? QtLocale(*e) : QLocale::c();
    std::string mapped = Utf8(kind == LCMAP_UPPERCASE ? q.toUpper(source) : q.toLower(source));
    if (terminated)
        return Answer(mapped, lpDestStr, cchDest);
    // Measured after mapping, since casing can change the length: uppercasing "ß" gives "SS".
    const int needed = static_cast<int>(mapped.size());
    if (cchDest == 0)
        return needed;
    if (cchDest < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(lpDestStr, mapped.data(), mapped.size());
    return needed;
}
