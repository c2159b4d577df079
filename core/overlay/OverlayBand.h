#pragma once
// The band of a burn-in layer: the rows of a frame that hold the items and the logo. Only these
// rows are copied into the drawing surface, drawn on and copied (or blended) back, so the rest of
// the frame is never touched.

#include "core/overlay/OverlayLogo.h"
#include "gdi/WinGdi.h"
#include "win32/WinTypes.h"

#include <cstddef>
#include <functional>
#include <vector>

struct OverlayBand {
    int top = 0, bottom = 0;   // rows from the top of the picture
    size_t offset = 0;         // of the band's first byte in the picture
    size_t size = 0;
};

// The rows [top, bottom) of a picture of height rows of rowBytes each, stored top-down or
// bottom-up; the whole picture when the rows would pass its end; empty for no rows.
OverlayBand OverlayBandOfRows(int top, int bottom, int height, size_t rowBytes, bool topDown);

// The bands of the row spans [top, bottom) given (in any order, overlapping or not): the spans
// joined where they touch, each a band of the picture as OverlayBandOfRows makes it; the one band
// of all rows from the first to the last when a span would pass the picture.
std::vector<OverlayBand> OverlayBandsOfSpans(std::vector<std::pair<int, int>> spans, int height, size_t rowBytes,
                                             bool topDown);

// One frame drawn through the band: the frame's band into the surface; the logo drawn there and
// mixed into the frame (transparency percent: the share the frame keeps where the logo changed a
// pixel); the texts drawn; the alpha of 32-bit ARGB frames made opaque; the surface's band mixed
// into the frame by the text transparency, or copied. Given bands inside it (the rows the items
// really touch), only those go to the surface and back.
struct OverlayBandPaint {
    BYTE* frame = nullptr;
    BYTE* surface = nullptr;        // the DIB section, laid out as the frame
    HDC dc = nullptr;               // the surface's device context
    OverlayBand band;
    const std::vector<OverlayBand>* parts = nullptr;
    int bytesPerPixel = 3;
    const COverlayLogo* logo = nullptr;
    POINT logoAt{0, 0};
    int logoTransparency = 0;
    std::function<void()> drawTexts;
    bool opaqueAlpha = false;
    int textTransparency = 0;
};
void PaintOverlayBand(const OverlayBandPaint& paint);
