#pragma once
// A locale's day and month names, AM/PM designators and date formats, fetched once per locale for
// the time formatter. Text is UTF-8; a name the platform does not give stays null.

#include "win32/WinTypes.h"

#include <array>
#include <memory>

class CLocaleNames {
public:
    static constexpr int kFormatBufferChars = 128;

    CLocaleNames() = default;
    ~CLocaleNames();
    CLocaleNames(const CLocaleNames&) = delete;
    CLocaleNames& operator=(const CLocaleNames&) = delete;

    // Forgets the previous strings and fetches every one of the locale; true.
    bool Load(LCID lcid);
    void Clear();

    LCID LocaleId() const { return m_lcid; }
    // Day of week 0 = Sunday; month 0 = January. Null when absent or out of range.
    const char* DayName(int dayOfWeek) const;
    const char* AbbrevDayName(int dayOfWeek) const;
    const char* MonthName(int month) const;
    const char* AbbrevMonthName(int month) const;
    const char* AmDesignator() const { return m_strings[kAm].get(); }
    const char* PmDesignator() const { return m_strings[kPm].get(); }
    const char* ShortDateFormat() const { return m_strings[kShortDate].get(); }
    const char* LongDateFormat() const { return m_strings[kLongDate].get(); }
    // The formats as copied into the fixed buffers that formatting uses (empty when absent).
    const char* ShortDateBuffer() const { return m_shortDateBuffer; }
    const char* LongDateBuffer() const { return m_longDateBuffer; }

private:
    enum : int {
        kDays = 0,
        kAbbrevDays = 7,
        kMonths = 14,
        kAbbrevMonths = 26,
        kAm = 38,
        kPm = 39,
        kShortDate = 40,
        kLongDate = 41,
        kCount = 42,
    };

    LCID m_lcid = 0;
    std::array<std::unique_ptr<char[]>, kCount> m_strings;
    char m_shortDateBuffer[kFormatBufferChars] = {};
    char m_longDateBuffer[kFormatBufferChars] = {};
};
