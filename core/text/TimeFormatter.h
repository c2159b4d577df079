#pragma once
// Date and time text in strftime style for the overlays: the conversions use the locale's names
// and date and time formats (CLocaleNames) and an optional UTC offset.
//
// Text is UTF-8. A formatted text holds at most MaxChars - 1 characters (code points); the output
// buffer of Format must hold OutputSize bytes.

#include "core/text/LocaleNames.h"

#include <ctime>

class CTimeFormatter {
public:
    static constexpr int MaxChars = 256;
    static constexpr size_t OutputSize = size_t(MaxChars) * 4;

    CLocaleNames& Names() { return m_names; }
    const CLocaleNames& Names() const { return m_names; }

    void SetUtcOffset(int minutes);
    void ClearUtcOffset() { m_utcOffsetSet = false; }
    bool HasUtcOffset() const { return m_utcOffsetSet; }

    // Formats into output (OutputSize bytes, terminated); "%c" when format is null. Returns the
    // length in bytes.
    int Format(char* output, const char* format, const struct tm* time);
    // The conversion loop: writes the text (no terminator) and returns its end; never writes at or
    // past outputEnd and never splits a character.
    char* Expand(const char* format, const struct tm* time, char* output, char* outputEnd);

private:
    CLocaleNames m_names;
    bool m_utcOffsetSet = false;
    int m_utcOffsetHours = 0;    // offset minutes / 60, truncated toward zero
    int m_utcOffsetMinutes = 0;  // |offset minutes| % 60
    bool m_utcOffsetNegative = false;
};
