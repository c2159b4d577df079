/*
 * Fills a table of strings for one locale, laid out in fixed runs of slots that the getters index
 * by day or month, and keeps shortened copies of the two date formats in fixed buffers. Load
 * clears what the previous locale left before it queries, so a name pointer from a getter holds
 * only until the next Load or Clear, or the object's end.
 */
#include "core/text/LocaleNames.h"

#include "win32/Kernel.h"
#include "win32/Locale.h"

#include <cstring>

namespace {

// Copies at most size - 1 bytes, cut at a character boundary, and terminates.
void CopyCut(char* dst, size_t size, const char* src)
{
    size_t n = std::strlen(src);
    // src[n] is the first byte left out; while it is a continuation byte (10xxxxxx) the cut lies
    // inside a character and moves back.
    if (n > size - 1) {
        n = size - 1;
        while (n > 0 && (static_cast<unsigned char>(src[n]) & 0xC0) == 0x80)
            --n;
    }
    std::memcpy(dst, src, n);
    dst[n] = 0;
}

} // namespace

CLocaleNames::~CLocaleNames()
{
    Clear();
}

void CLocaleNames::Clear()
{
    for (auto& s : m_strings)
        s.reset();
    m_shortDateBuffer[0] = 0;
    m_longDateBuffer[0] = 0;
}

bool CLocaleNames::Load(LCID lcid)
{
    Clear();
    m_lcid = lcid;
    LCTYPE items[kCount];
    // Sunday first: the platform numbers Monday 1 to Sunday 7.
    items[kDays] = LOCALE_SDAYNAME7;
    items[kAbbrevDays] = LOCALE_SABBREVDAYNAME7;
    // Slot 1, Monday, takes name 1 and slot 6, Saturday, name 6.
    for (int i = 1; i < 7; ++i) {
        items[kDays + i] = LOCALE_SDAYNAME1 + LCTYPE(i - 1);
        items[kAbbrevDays + i] = LOCALE_SABBREVDAYNAME1 + LCTYPE(i - 1);
    }
    for (int i = 0; i < 12; ++i) {
        items[kMonths + i] = LOCALE_SMONTHNAME1 + LCTYPE(i);
        items[kAbbrevMonths + i] = LOCALE_SABBREVMONTHNAME1 + LCTYPE(i);
    }
    items[kAm] = LOCALE_S1159;
    items[kPm] = LOCALE_S2359;
    items[kShortDate] = LOCALE_SSHORTDATE;
    items[kLongDate] = LOCALE_SLONGDATE;
    for (int i = 0; i < kCount; ++i) {
        // Without a buffer the call returns the size needed, terminator included.
        const int size = GetLocaleInfo(lcid, items[i], nullptr, 0);
        if (size <= 0) {
            // A failed string leaves its slot null and the last error set; the remaining strings
            // are still fetched.
            SetLastError(ERROR_OUTOFMEMORY);
            continue;
        }
        auto text = std::make_unique<char[]>(size_t(size));
        if (GetLocaleInfo(lcid, items[i], text.get(), size) <= 0) {
            SetLastError(ERROR_OUTOFMEMORY);
            continue;
        }
        m_strings[size_t(i)] = std::move(text);
    }
    if (m_strings[kShortDate])
        CopyCut(m_shortDateBuffer, sizeof m_shortDateBuffer, m_strings[kShortDate].get());
    if (m_strings[kLongDate])
        CopyCut(m_longDateBuffer, sizeof m_longDateBuffer, m_strings[kLongDate].get());
    return true;
}

const char* CLocaleNames::DayName(int dayOfWeek) const
{
    return dayOfWeek >= 0 && dayOfWeek < 7 ? m_strings[size_t(kDays + dayOfWeek)].get() : nullptr;
}

const char* CLocaleNames::AbbrevDayName(int dayOfWeek) const
{
    return dayOfWeek >= 0 && dayOfWeek < 7 ? m_strings[size_t(kAbbrevDays + dayOfWeek)].get() : nullptr;
}

const char* CLocaleNames::MonthName(int month) const
{
    return month >= 0 && month < 12 ? m_strings[size_t(kMonths + month)].get() : nullptr;
}

const char* CLocaleNames::AbbrevMonthName(int month) const
{
    return month >= 0 && month < 12 ? m_strings[size_t(kAbbrevMonths + month)].get() : nullptr;
}
