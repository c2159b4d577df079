#pragma once
// The looks the families' overlay-AVI tests lay over a recording for the eye: a layout, the items,
// outline or box, a locale with its own date format, a custom text; set on any overlay-AVI graph.

#include "win32/WinTypes.h"

#include <cstdint>

namespace testsupport {

struct OverlayLook {
    int32_t type;             // 0 user positions, 1 grid 80 %, 2 grid 90 %
    uint32_t mask;
    bool box;
    LCID locale;              // 0: the default
    const char* dateFormat;   // null: the default
    const char* customText;   // null: none
};

// White text with a black outline (or box) in Arial, as the look asks.
template <class Graph>
void ApplyOverlayLook(Graph& g, const OverlayLook& look)
{
    g.m_positionType = look.type;
    g.m_itemMask = look.mask;
    g.SetTextLevels(100, 0, 0, look.box);
    g.SetFont("Arial", 45, 1);
    if (look.locale) {
        g.m_locale = look.locale;
        g.m_localeSet = true;
    }
    if (look.dateFormat)
        g.SetDateFormat(look.dateFormat);
    if (look.customText)
        g.SetCustomText(true, 0x055A, look.customText);
}

} // namespace testsupport
