/*
 * Draws overlay texts with GDI, onto one surface or onto a colour surface and a mask. Each drawing
 * goes through DrawOne, which handles the shift, the box and the mirrored placement; Outline runs
 * it eight times for each text. On one surface the outlines of the whole list come before the
 * first text, so no outline covers a neighbouring text.
 */
#include "core/overlay/OverlayTextPainter.h"

#include "win32/Locale.h"

#include <algorithm>

namespace {

constexpr int kOutlineOffsets[8][2] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}, {0, -1}, {0, 1}, {-1, 0}, {1, 0}};

// Repeats the level in the three colour bytes: 94 (0x5E) becomes 0x5E5E5E.
COLORREF Grey(int level) { return COLORREF(level) * 0x010101u; }

} // namespace

bool IsRightToLeftLocale(LCID lcid)
{
    LOCALESIGNATURE signature{};
    // Bit 27 of the fourth 32-bit word is bit 123 of the Unicode subset field, the mark of
    // right-to-left layout.
    return GetLocaleInfo(lcid, LOCALE_FONTSIGNATURE, reinterpret_cast<LPSTR>(&signature), sizeof signature) > 0 &&
           (signature.lsUsb[3] & (1u << 27)) != 0;
}

void COverlayTextPainter::DrawOne(HDC dc, HDC boxDc, HBRUSH box, const OverlayText& t, int dx, int dy) const
{
    if (t.text.empty())
        return;
    const int length = int(t.text.size());
    SIZE extent{0, 0};
    // Only the box and the mirrored placement need the extent, so plain texts skip the measuring.
    if (box || t.mirrored)
        GetTextExtentPoint32(dc, t.text.c_str(), length, &extent);
    int x = int(t.at.x) + dx;
    if (t.mirrored) {
        SetLayout(dc, LAYOUT_RTL);
        if (boxDc != dc)
            SetLayout(boxDc, LAYOUT_RTL);
        const int width = m_style.mirroredWidth > 0 ? std::min(int(extent.cx), m_style.mirroredWidth) : int(extent.cx);
        // In this layout x counts leftwards from the right edge. With a frame of 400, an anchor at
        // 20 and a width of 150, x is 230 and the text still covers 20 to 170 from the left; dx is
        // subtracted for the same reason.
        x = m_style.frameWidth - int(t.at.x) - width - dx;
    }
    const int y = int(t.at.y) + dy;
    if (box) {
        const RECT r{x - m_style.margin, y, x + extent.cx + m_style.margin, y + extent.cy};
        FillRect(boxDc, &r, box);
    }
    TextOut(dc, x, y, t.text.c_str(), length);
    if (t.mirrored) {
        // The layout belongs to the context, so without this reset the next plain text would be
        // placed from the right edge.
        SetLayout(dc, 0);
        if (boxDc != dc)
            SetLayout(boxDc, 0);
    }
}

void COverlayTextPainter::Outline(HDC dc, const std::vector<OverlayText>& texts) const
{
    for (const auto& offset : kOutlineOffsets)
        for (const OverlayText& t : texts)
            DrawOne(dc, dc, nullptr, t, offset[0] * 2, offset[1] * m_style.outline);
}

void COverlayTextPainter::Paint(HDC dc, HBRUSH boxBrush, const std::vector<OverlayText>& texts) const
{
    if (!m_style.boxed) {
        SetTextColor(dc, Grey(m_style.outlineLevel));
        Outline(dc, texts);
    }
    SetTextColor(dc, Grey(m_style.textLevel));
    for (const OverlayText& t : texts)
        DrawOne(dc, dc, m_style.boxed ? boxBrush : nullptr, t, 0, 0);
}

void COverlayTextPainter::PaintWithMask(HDC colour, HDC mask, HBRUSH opacityBrush, int opacity,
                                        const std::vector<OverlayText>& texts) const
{
    SetTextColor(colour, Grey(m_style.textLevel));
    for (const OverlayText& t : texts) {
        if (m_style.boxed)
            DrawOne(colour, mask, opacityBrush, OverlayText{t.at, t.text, t.mirrored}, 0, 0);
        else
            DrawOne(colour, colour, nullptr, t, 0, 0);
    }
    if (!m_style.boxed) {
        SetTextColor(mask, Grey(opacity));
        Outline(mask, texts);
    }
}
