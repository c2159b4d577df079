/*
 * Turns overlay texts into 32-bit pixels whose alpha comes from a second drawing. Lay has to
 * succeed before Draw: it sizes both surfaces, gives them the same font, finds the rows that items
 * can touch and fills everything once. Draw then clears, paints and merges just those rows, but
 * copies the whole surface to the caller.
 */
#include "core/overlay/OverlayAlphaCanvas.h"

#include "core/overlay/OverlayAlphaMask.h"

#include <algorithm>
#include <cstring>

void COverlayAlphaCanvas::Release()
{
    m_colour.Release();
    m_mask.Release();
}

bool COverlayAlphaCanvas::Lay(COverlayItemLayout& layout, const COverlayItems& items, int width, int height,
                              int surfaceWidth, OverlayAspect aspect, bool crop, int outlineLevel, int opacity)
{
    Release();
    if (width <= 0 || height <= 0)
        return false;
    m_outlineLevel = outlineLevel;
    if (!m_colour.Create(std::max(width, surfaceWidth), height, 32, false) ||
        !layout.Lay(m_colour, width, height, items, aspect, 0)) {
        Release();
        return false;
    }
    layout.BandRows(items, nullptr, &m_bandTop, &m_bandBottom);
    if (crop) {
        // The box and the font choice are taken before Create replaces the surface the items were
        // laid out on. Shift then moves the places by the box's corner: an item at x 100 in a box
        // starting at 90 is drawn at 10.
        const RECT box = layout.CropBox(items);
        const int w = int(box.right - box.left), h = int(box.bottom - box.top);
        const OverlayFontChoice font = m_colour.Font();
        if (w <= 0 || h <= 0 || !m_colour.Create(w, h, 32, false) || !m_colour.SelectFont(font)) {
            Release();
            return false;
        }
        layout.Shift(-int(box.left), -int(box.top));
        m_bandTop = 0;
        m_bandBottom = h;
    }
    // Multiplying by 0x010101 puts the opacity into all three colour bytes: 128 gives 0x808080,
    // and the blue byte read by the merge holds 128.
    if (!m_mask.Create(m_colour.Width(), m_colour.Height(), 32, false) || !m_mask.SelectFont(m_colour.Font()) ||
        !m_mask.SelectBrush(COLORREF(opacity) * 0x010101u)) {
        Release();
        return false;
    }
    m_bandTop = std::clamp(m_bandTop, 0, m_colour.Height());
    m_bandBottom = std::clamp(m_bandBottom, m_bandTop, m_colour.Height());
    GdiFlush();
    std::memset(m_mask.Bits(), 0, m_mask.ImageBytes());
    std::memset(m_colour.Bits(), outlineLevel, m_colour.ImageBytes());
    MergeOverlayMask(m_colour.Bits(), m_mask.Bits(), m_colour.ImageBytes() / 4);
    return true;
}

void COverlayAlphaCanvas::Draw(const OverlayTextStyle& style, int opacity, const std::vector<OverlayText>& texts,
                               BYTE* frame, size_t frameBytes)
{
    // The rows are bottom-up: the band's top row lies nearer the end of the buffer.
    const size_t stride = m_colour.Stride();
    // With 480 rows and a band of 400 to 460, the band starts 20 rows into the buffer and covers
    // 60.
    const size_t offset = stride * size_t(m_colour.Height() - m_bandBottom);
    const size_t bytes = stride * size_t(m_bandBottom - m_bandTop);
    GdiFlush();
    std::memset(m_colour.Bits() + offset, m_outlineLevel, bytes);
    std::memset(m_mask.Bits() + offset, 0, bytes);
    if (!texts.empty())
        COverlayTextPainter(style).PaintWithMask(m_colour.Dc(), m_mask.Dc(), m_mask.Brush(), opacity, texts);
    GdiFlush();
    MergeOverlayMask(m_colour.Bits() + offset, m_mask.Bits() + offset, bytes / 4);
    std::memcpy(frame, m_colour.Bits(), std::min(m_colour.ImageBytes(), frameBytes));
}
