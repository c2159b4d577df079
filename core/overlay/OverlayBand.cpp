/*
 * Finds the byte ranges of the rows an overlay touches and runs one frame through them. The ranges
 * hold for both the frame and the drawing surface, as the two share one layout. Painting copies
 * those bytes to the surface, has the logo and then the texts drawn over them, and brings the
 * result back, so each stage works on the picture left by the one before.
 */
#include "core/overlay/OverlayBand.h"

#include "core/overlay/OverlayAlphaMask.h"
#include "core/picture/RgbBlend.h"

#include <algorithm>
#include <cstring>

OverlayBand OverlayBandOfRows(int top, int bottom, int height, size_t rowBytes, bool topDown)
{
    OverlayBand band;
    if (bottom <= top || height <= 0)
        return band;
    band.top = top;
    band.bottom = bottom;
    band.size = rowBytes * size_t(bottom - top);
    // In a bottom-up picture of 1080 rows, rows 900 to 1000 start 80 rows into the buffer.
    band.offset = rowBytes * size_t(topDown ? top : height - bottom);
    if (top < 0 || bottom > height || band.offset + band.size > rowBytes * size_t(height)) {
        band.top = 0;
        band.bottom = height;
        band.offset = 0;
        band.size = rowBytes * size_t(height);
    }
    return band;
}

std::vector<OverlayBand> OverlayBandsOfSpans(std::vector<std::pair<int, int>> spans, int height, size_t rowBytes,
                                             bool topDown)
{
    std::vector<OverlayBand> bands;
    std::erase_if(spans, [](const std::pair<int, int>& s) { return s.second <= s.first; });
    if (spans.empty() || height <= 0)
        return bands;
    std::sort(spans.begin(), spans.end());
    // Sorting puts the lowest start first, but the largest end may belong to any span, so it is
    // searched for.
    if (spans.front().first < 0 || std::max_element(spans.begin(), spans.end(), [](auto& a, auto& b) {
                                       return a.second < b.second;
                                   })->second > height) {
        bands.push_back(OverlayBandOfRows(0, height, height, rowBytes, topDown));
        return bands;
    }
    std::vector<std::pair<int, int>> joined{spans.front()};
    // The first span meets itself here and changes nothing. Spans 10 to 20, 20 to 30 and 40 to 50
    // become 10 to 30 and 40 to 50.
    for (const auto& s : spans) {
        if (s.first <= joined.back().second)
            joined.back().second = std::max(joined.back().second, s.second);
        else
            joined.push_back(s);
    }
    for (const auto& s : joined)
        bands.push_back(OverlayBandOfRows(s.first, s.second, height, rowBytes, topDown));
    return bands;
}

void PaintOverlayBand(const OverlayBandPaint& p)
{
    if (p.band.size == 0 || !p.frame || !p.surface)
        return;
    const std::vector<OverlayBand> whole{p.band};
    const std::vector<OverlayBand>& bands = p.parts && !p.parts->empty() ? *p.parts : whole;
    const size_t step = size_t(p.bytesPerPixel);
    auto each = [&](auto&& work) {
        for (const OverlayBand& b : bands)
            work(p.frame + b.offset, p.surface + b.offset, b.size);
    };
    // GDI batches its calls, so they are flushed before the pixels are read or written directly.
    GdiFlush();
    each([](BYTE* frame, BYTE* surface, size_t size) { std::memcpy(surface, frame, size); });
    if (p.logo && p.logo->Has()) {
        p.logo->Draw(p.dc, int(p.logoAt.x), int(p.logoAt.y));
        GdiFlush();
        each([&](BYTE* frame, BYTE* surface, size_t size) {
            if (p.logoTransparency > 0) {
                BlendRgbRows(frame, surface, size, step, p.logoTransparency);
                // The surface takes the mixed pixels back, or the texts' step would carry the
                // unmixed logo into the frame.
                std::memcpy(surface, frame, size);
            } else {
                std::memcpy(frame, surface, size);
            }
        });
    }
    if (p.drawTexts)
        p.drawTexts();
    GdiFlush();
    each([&](BYTE* frame, BYTE* surface, size_t size) {
        // This covers whole parts, not just the drawn pixels, and comes before the surface goes
        // back to the frame.
        if (p.opaqueAlpha && step == 4)
            MakeOverlayOpaque(surface, size / 4);
        if (p.textTransparency > 0)
            BlendRgbRows(frame, surface, size, step, p.textTransparency);
        else
            std::memcpy(frame, surface, size);
    });
}
