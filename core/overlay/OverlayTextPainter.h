#pragma once
// Drawing the item texts of a burn-in overlay: every text with an outline (drawn eight times
// around it, two pixels aside and the outline offset up and down) or on a box, then the text
// itself; texts marked mirrored (the date and time of a right-to-left locale) are placed from the
// frame's right edge with the device context's right-to-left layout. Levels are greys 0..235.

#include "gdi/WinGdi.h"
#include "win32/WinTypes.h"

#include <string>
#include <vector>

struct OverlayText {
    POINT at{0, 0};
    std::string text;     // UTF-8; an empty text draws nothing
    bool mirrored = false;
};

struct OverlayTextStyle {
    int textLevel = 235;
    int outlineLevel = 0;
    bool boxed = false;   // a box of the outline level behind each text instead of the outline
    int outline = 2;      // the outline's vertical offset
    int margin = 0;       // the box's side margin
    int frameWidth = 0;   // for mirrored texts
    // A mirrored text wider than this (0: no limit) keeps its right edge where this width ends and
    // grows leftwards, as right-to-left text reads, instead of running over the items to its right.
    int mirroredWidth = 0;
};

// Whether the locale lays text out right to left (the right-to-left bit of its font signature).
bool IsRightToLeftLocale(LCID lcid);

class COverlayTextPainter {
public:
    explicit COverlayTextPainter(const OverlayTextStyle& style) : m_style(style) {}

    // Onto one surface (the frame's own pixels): outlines or boxes (with the brush) in the
    // outline grey, then the texts in the text grey.
    void Paint(HDC dc, HBRUSH boxBrush, const std::vector<OverlayText>& texts) const;
    // Onto the colour and the mask surface of an alpha overlay: the texts in the text grey into
    // the colour surface; the outlines in the opacity grey, or the boxes with the opacity brush,
    // into the mask, whose blue bytes become the alpha.
    void PaintWithMask(HDC colour, HDC mask, HBRUSH opacityBrush, int opacity,
                       const std::vector<OverlayText>& texts) const;

private:
    // Draws one text shifted by (dx, dy), its box first when a brush is given.
    void DrawOne(HDC dc, HDC boxDc, HBRUSH box, const OverlayText& t, int dx, int dy) const;
    void Outline(HDC dc, const std::vector<OverlayText>& texts) const;

    OverlayTextStyle m_style;
};
