// The panels' font for a width: 43 of its characters fit the panel, as large as the panel asks
// for where they do.

#include "core/graph/PanelFontFit.h"

#include "gdi/WinGdi.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

LONG GridWidth(int32_t height)
{
    HDC dc = CreateCompatibleDC(nullptr);
    HFONT font = CreateFont(height, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                            CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH, "Courier New");
    HGDIOBJ old = SelectObject(dc, font);
    const std::string grid(43, '0');
    SIZE size{};
    GetTextExtentPoint32(dc, grid.c_str(), int(grid.size()), &size);
    SelectObject(dc, old);
    DeleteObject(font);
    DeleteDC(dc);
    return size.cx;
}

} // namespace

TEST(PanelFontFit, FortyThreeCharactersFitThePanelAtTheLargestHeightThatFits)
{
    const struct {
        int32_t asked;
        int32_t width;
    } kCases[] = {{32, 768}, {32, 720}, {31, 720}, {29, 640}, {32, 800}, {-14, 384}, {-14, 350}, {32, 320}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::to_string(c.asked) + " for " + std::to_string(c.width));
        const int32_t height = PanelFontHeightFor(c.asked, c.width);
        EXPECT_EQ(height < 0, c.asked < 0);
        EXPECT_LE(std::abs(height), std::abs(c.asked));
        EXPECT_LE(GridWidth(height), c.width - 2);
        if (height != c.asked) {
            EXPECT_GT(GridWidth(height + (height < 0 ? -1 : 1)), c.width - 2);
        }
    }
    // A panel wide enough keeps the height it asks for.
    EXPECT_EQ(PanelFontHeightFor(32, 1200), 32);
    EXPECT_EQ(PanelFontHeightFor(-14, 1200), -14);
}
