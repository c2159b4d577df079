#pragma once
// The drawing of an alpha overlay frame: a colour surface that takes the texts in the text grey
// and a mask surface that takes their outlines (or boxes) in the opacity grey, whose blue bytes
// become the colour's alpha. Outside the band of rows that can hold items the colour keeps its
// first fill (outline grey, alpha 0), so those rows cost nothing per frame. The overlay may be
// cropped to the box that holds its items.

#include "core/overlay/OverlayAspect.h"
#include "core/overlay/OverlayItemLayout.h"
#include "core/overlay/OverlaySurface.h"
#include "core/overlay/OverlayTextPainter.h"

#include <cstddef>
#include <vector>

class COverlayAlphaCanvas {
public:
    // Lays the items out on a width x height frame (surface rows at least surfaceWidth pixels),
    // cropped to their box when asked, and makes both surfaces; false with nothing made when that
    // fails.
    bool Lay(COverlayItemLayout& layout, const COverlayItems& items, int width, int height, int surfaceWidth,
             OverlayAspect aspect, bool crop, int outlineLevel, int opacity);
    void Release();
    bool Exists() const { return m_colour.Exists() && m_mask.Exists(); }
    int Width() const { return m_colour.Width(); }
    int Height() const { return m_colour.Height(); }

    // Draws the texts on a cleared band and copies the overlay (bottom-up rows of 32-bit pixels)
    // into frame, at most frameBytes.
    void Draw(const OverlayTextStyle& style, int opacity, const std::vector<OverlayText>& texts, BYTE* frame,
              size_t frameBytes);

private:
    COverlaySurface m_colour, m_mask;
    int m_bandTop = 0, m_bandBottom = 0;
    int m_outlineLevel = 0;
};
