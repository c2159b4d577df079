#include "core/graph/PanelFontFit.h"

#include "gdi/WinGdi.h"

#include <cstdlib>

namespace {

constexpr int kGridColumns = 43;
// The first column starts 2 pixels in.
constexpr int kLeftMargin = 2;

// The width of the grid's characters in the panel's font of that height; 0 when it cannot be made.
int32_t GridWidth(HDC dc, int32_t height)
{
    HFONT font = CreateFont(height, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                            CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH, "Courier New");
    if (!font)
        return 0;
    HGDIOBJ old = SelectObject(dc, font);
    char digits[kGridColumns];
    for (char& c : digits)
        c = '0';
    SIZE size{};
    const BOOL measured = GetTextExtentPoint32(dc, digits, kGridColumns, &size);
    SelectObject(dc, old);
    DeleteObject(font);
    return measured ? size.cx : 0;
}

} // namespace

int32_t PanelFontHeightFor(int32_t height, int32_t panelWidth)
{
    if (height == 0 || panelWidth <= kLeftMargin)
        return height;
    HDC dc = CreateCompatibleDC(nullptr);
    if (!dc)
        return height;
    const int32_t sign = height < 0 ? -1 : 1;
    int32_t size = std::abs(height);
    for (; size > 6; --size) {
        const int32_t width = GridWidth(dc, sign * size);
        if (width > 0 && width <= panelWidth - kLeftMargin)
            break;
    }
    DeleteDC(dc);
    return sign * size;
}
