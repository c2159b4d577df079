#include "core/overlay/OverlayBand.h"

#include "core/overlay/OverlayAlphaMask.h"
#include "core/picture/RgbBlend.h"

#include <cstring>

OverlayBand OverlayBandOfRows(int top, int bottom, int height, size_t rowBytes, bool topDown)
{
    OverlayBand band;
    if (bottom <= top || height <= 0)
        return band;
    band.top = top;
    band.bottom = bottom;
    band.size = rowBytes * size_t(bottom - top);
    band.offset = rowBytes * size_t(topDown ? top : height - bottom);
    if (top < 0 || bottom > height || band.offset + band.size > rowBytes * size_t(height)) {
        band.top = 0;
        band.bottom = height;
        band.offset = 0;
        band.size = rowBytes * size_t(height);
    }
    return band;
}

void PaintOverlayBand(const OverlayBandPaint& p)
{
    if (p.band.size == 0 || !p.frame || !p.surface)
        return;
    BYTE* frame = p.frame + p.band.offset;
    BYTE* surface = p.surface + p.band.offset;
    const size_t step = size_t(p.bytesPerPixel);
    GdiFlush();
    std::memcpy(surface, frame, p.band.size);
    if (p.logo && p.logo->Has()) {
        p.logo->Draw(p.dc, int(p.logoAt.x), int(p.logoAt.y));
        GdiFlush();
        if (p.logoTransparency > 0) {
            BlendRgbRows(frame, surface, p.band.size, step, p.logoTransparency);
            std::memcpy(surface, frame, p.band.size);
        } else {
            std::memcpy(frame, surface, p.band.size);
        }
    }
    if (p.drawTexts)
        p.drawTexts();
    GdiFlush();
    if (p.opaqueAlpha && step == 4)
        MakeOverlayOpaque(surface, p.band.size / 4);
    if (p.textTransparency > 0)
        BlendRgbRows(frame, surface, p.band.size, step, p.textTransparency);
    else
        std::memcpy(frame, surface, p.band.size);
}
