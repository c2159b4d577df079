#pragma once
// HdvTextLayout: where the HDV burn-in filters draw their items: the shared fixed block (80 or 90 %)
// or the user's positions, with HDV's differences: the rows of the 90 % block stay part of the text
// block (and of a cut-down overlay) in both layouts, the rec date and time are mirrored for a
// right-to-left locale in both, and the characters follow the recording's pixel aspect (4:3 for
// 1440x1080), scaled when the frame is drawn at another size than the recording's.

#include "core/overlay/OverlayAspect.h"
#include "core/overlay/OverlayItemLayout.h"

#include <cstdint>

class HdvTextLayout : public COverlayItemLayout {
public:
    HdvTextLayout();

    // The recording's pixels are shown x/y times as wide as high.
    void SetPixelAspect(int64_t x, int64_t y);
    void SetNativeSize(int32_t width, int32_t height);
    // The aspect factors for a frame of the size (the native size counts as the frame's when unset).
    OverlayAspect AspectFor(int width, int height) const;

    // Makes the font on the surface and places the items for a width x height frame.
    bool Layout(COverlaySurface& surface, int width, int height, const COverlayItems& items, int rotation = 0)
    {
        return Lay(surface, width, height, items, AspectFor(width, height), rotation);
    }

    // How its texts are drawn: text and background greys, boxes or outlines, on a frame of the
    // width; a right-to-left date or time longer than its 12-character place grows leftwards.
    OverlayTextStyle Style(int textLevel, int backgroundLevel, bool box, int frameWidth) const;

private:
    OverlayAspect m_pixelAspect{4, 3};
    int32_t m_nativeWidth = 0, m_nativeHeight = 0;
};
