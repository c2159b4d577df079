#pragma once
// The user-position layout of the burn-in overlays: every item at its own X and Y percentage of the
// frame (X from the left, Y from the bottom to the lower edge of the text) in the user's font, the
// frame possibly turned by a quarter, half or three-quarter turn. Positions are meant for the
// displayed picture: on pixels shown wider than high (the aspect factors) the characters narrow,
// and on turned frames the percentages run along the picture as the viewer sees it.

#include "core/overlay/OverlayAspect.h"
#include "core/overlay/OverlaySurface.h"
#include "win32/WinTypes.h"

#include <string>
#include <vector>

class COverlayPositions {
public:
    OverlayAspect aspect;
    int rotation = 0;              // 0, 90, 180 or 270
    std::string face = "Courier New";
    int sizePermille = 50;         // character height in thousandths of the frame height
    int style = 1;                 // bit 0 bold, bit 1 italic
    // The band always covers the rows of the 90 % grid (families whose reference rows stay drawn).
    bool referenceRows = false;

    // Makes the font on the surface for a width x height frame.
    bool Lay(COverlaySurface& surface, int width, int height);

    // Where a text (or a logo of the given size) at the percentages is drawn.
    POINT Anchor(int xPercent, int yPercent) const;
    POINT LogoAnchor(int xPercent, int yPercent, int logoWidth, int logoHeight) const;

    // The rows the texts at the anchors and the logo can touch, outline pixels around them; the
    // whole frame when turned by a quarter; top == bottom when nothing is drawn.
    void BandRows(const std::vector<POINT>& texts, const RECT* logo, int outline, int* top, int* bottom) const;

    // The box around the texts at the anchors, for an overlay cropped to its items: each text
    // counts 12 characters and its extra ones wide, outline pixels around; fullWidth keeps the
    // box as wide as the frame's right edge.
    struct CropText {
        POINT at;
        int extraCharacters = 0;
    };
    RECT CropBox(const std::vector<CropText>& texts, bool fullWidth, int outline) const;

    int FontHeight() const { return m_fontHeight; }
    int CellWidth() const { return m_cw; }
    int CellHeight() const { return m_ch; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }

private:
    int m_width = 0, m_height = 0;
    int m_fontHeight = 0, m_cw = 0, m_ch = 0;
};
