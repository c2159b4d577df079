/*
 * Converts text to and from the record's fixed UTF-16 fields and frees records still queued for a
 * window.
 */
#include "core/graph/GpsFixMessage.h"

#include "win32/Kernel.h"

void SetGpsFixText(WCHAR (&field)[20], const std::string& text)
{
    const std::u16string wide = KobuUtf8ToUtf16(text);
    size_t n = std::min<size_t>(wide.size(), 19);
    // A cut right after a high surrogate drops it too, leaving 18 units instead of 19.
    if (n > 0 && n < wide.size() && wide[n - 1] >= 0xD800 && wide[n - 1] <= 0xDBFF)
        --n;
    wide.copy(field, n);
    field[n] = 0;
}

std::string GpsFixText(const WCHAR (&field)[20])
{
    size_t n = 0;
    while (n < 20 && field[n])
        ++n;
    return KobuUtf16ToUtf8(std::u16string_view(field, n));
}

void DiscardGpsFixMessages(HWND window)
{
    MSG msg;
    while (PeekMessage(&msg, window, WM_GPS_FIX, WM_GPS_FIX, PM_REMOVE))
        delete reinterpret_cast<GpsFixMessage*>(msg.wParam);
}
