#pragma once
// The C locale for the calling thread while the object lives. The readers under the exports parse
// numbers from the files with the C library (NMEA sentences, GPS logs, ISO 6709 locations), and Qt
// gives the process the user's locale, in which a decimal point may be a comma.

#include <clocale>
#include <locale.h>

class ScopedCLocale {
public:
    ScopedCLocale()
    {
        static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
        if (c)
            m_previous = uselocale(c);
    }
    ~ScopedCLocale()
    {
        if (m_previous)
            uselocale(m_previous);
    }
    ScopedCLocale(const ScopedCLocale&) = delete;
    ScopedCLocale& operator=(const ScopedCLocale&) = delete;

private:
    locale_t m_previous = locale_t(nullptr);
};
