/*
 * Turns percentages into pixel anchors for an upright or turned frame and works out the rows and
 * the box the texts cover. Lay comes first, since the other methods use the frame size, font
 * height and cell size it stores; aspect and rotation must stay unchanged after it. Anchors from
 * Anchor and LogoAnchor then go back in through BandRows and CropBox.
 */
#include "core/overlay/OverlayPositions.h"

#include <algorithm>

bool COverlayPositions::Lay(COverlaySurface& surface, int width, int height)
{
    OverlayFontChoice font;
    font.face = face.empty() ? "Courier New" : face;
    font.height = (height * sizePermille + 500) / 1000;
    font.weight = (style & 1) ? FW_BOLD : FW_NORMAL;
    font.italic = (style & 2) != 0;
    font.angle = rotation;
    if (!surface.SelectFont(font))
        return false;
    SIZE cell = surface.MeasureCell();
    // The rounded width of a character narrowed by f2/f1: a cell 32 wide at 3/4 gives 24. The font
    // is first made at its natural width, as that is known only by measuring.
    const int wanted = int((aspect.f2 * cell.cx + aspect.f1 / 2) / aspect.f1);
    if (wanted != cell.cx) {
        // Turned a quarter, the frame's width runs along the characters' height.
        if (rotation == 90 || rotation == 270) {
            // The height shrinks instead, from 54 to 41 at 3/4, and the width is pinned to the
            // measured one so that it does not shrink with it.
            font.height = int((aspect.f2 * font.height + aspect.f1 / 2) / aspect.f1);
            font.width = int(cell.cx);
        } else {
            font.width = wanted;
        }
        if (!surface.SelectFont(font))
            return false;
        const SIZE again = surface.MeasureCell();
        cell = SIZE{rotation == 90 || rotation == 270 ? cell.cx : wanted, again.cy};
    }
    // Stored only once the font is made, so a failed call leaves the earlier measures in place.
    m_width = width;
    m_height = height;
    m_fontHeight = font.height;
    m_cw = int(cell.cx);
    m_ch = int(cell.cy);
    return true;
}

namespace {

// The anchor of a thing lifted (or moved left) by its size: a text by the font height, a logo by
// its own width and height.
POINT Place(int64_t W, int64_t H, const OverlayAspect& a, int rotation, int64_t X, int64_t Y, int64_t lift,
            int64_t logoWidth, bool logo)
{
    // For 1920 x 1080, X 5, Y 90 and a font height of 54, the upright case gives x 96 and y 1080 -
    // 972 - 54 = 54, the top of the text. Half a turn gives 1824 and 1026, the same point seen
    // from the opposite corner.
    int64_t x = 0, y = 0;
    switch (rotation) {
    case 180:
        x = W - (W * X + 50) / 100 - logoWidth;
        y = logo ? (H * Y + 50) / 100 : lift + (H * Y + 50) / 100;
        break;
    case 90: {
        // Y is a share of the frame height but runs along its width, which is usually longer. Y
        // above 49 is therefore measured from the left edge and the rest from the right: with
        // square pixels in 1920 x 1080 and a lift of 54, Y 90 gives x 54 and Y 20 gives 1650.
        const int64_t base = Y > 49 ? H * a.f2 / a.f1 : W;
        x = base - Y * H * a.f2 / (a.f1 * 100) - (logo ? logoWidth : lift);
        y = H - W * a.f1 * X / (a.f2 * 100) - (logo ? lift : 0);
        break;
    }
    case 270: {
        // The mirror of the 90 degree case: Y above 49 keeps to the right edge, the rest to the
        // left.
        const int64_t base = Y > 49 ? W - H * a.f2 / a.f1 : 0;
        x = base + Y * H * a.f2 / (a.f1 * 100) + (logo ? 0 : lift);
        y = W * a.f1 * X / (a.f2 * 100);
        break;
    }
    default:
        x = (W * X + 50) / 100;
        y = H - (H * Y + 50) / 100 - lift;
        break;
    }
    return POINT{LONG(x), LONG(y)};
}

} // namespace

POINT COverlayPositions::Anchor(int xPercent, int yPercent) const
{
    return Place(m_width, m_height, aspect, rotation, xPercent, yPercent, m_fontHeight, 0, false);
}

POINT COverlayPositions::LogoAnchor(int xPercent, int yPercent, int logoWidth, int logoHeight) const
{
    return Place(m_width, m_height, aspect, rotation, xPercent, yPercent, logoHeight, logoWidth, true);
}

void COverlayPositions::BandRows(const std::vector<POINT>& texts, const RECT* logo, int outline, int* top,
                                 int* bottom) const
{
    if (rotation == 90 || rotation == 270) {
        // Turned a quarter, the texts run across the rows.
        const bool any = !texts.empty() || logo;
        *top = 0;
        *bottom = any ? m_height : 0;
        return;
    }
    // Starts as an inverted range, so the first thing covered sets both ends.
    int from = m_height, to = 0;
    auto cover = [&](int a, int b) {
        from = std::min(from, a);
        to = std::max(to, b);
    };
    // Upside down, a text hangs above its anchor.
    for (const POINT& p : texts)
        cover(rotation == 180 ? int(p.y) - m_ch : int(p.y), rotation == 180 ? int(p.y) : int(p.y) + m_ch);
    if (logo)
        cover(int(logo->top), int(logo->bottom));
    if (referenceRows) {
        // With 1080 rows, a cell of 60 and a font height of 54, this covers rows 804 to 972, or
        // 108 to 276 upside down.
        const int r2 = m_height * 90 / 100 - m_ch;
        const int r0 = r2 - 2 * m_fontHeight;
        cover(rotation == 180 ? m_height - r2 - m_ch : r0, rotation == 180 ? m_height - r0 : r2 + m_ch);
    }
    const int pad = outline + 2;
    from = std::max(from - pad, 0);
    to = std::min(to + pad, m_height);
    if (to <= from)
        from = to = 0;
    *top = from;
    *bottom = to;
}

RECT COverlayPositions::CropBox(const std::vector<CropText>& texts, bool fullWidth, int outline) const
{
    // Without this the inverted start values below would come out as a box.
    if (texts.empty())
        return RECT{0, 0, 0, 0};
    int left = m_width, right = 0, top = m_height, bottom = 0;
    for (const CropText& t : texts) {
        left = std::min(left, int(t.at.x));
        // Only the extra characters are added here, so a long text can set the right edge even if
        // another starts further right; the common 12 follow once, below.
        right = std::max(right, int(t.at.x) + t.extraCharacters * m_cw);
        top = std::min(top, int(t.at.y));
        bottom = std::max(bottom, int(t.at.y));
    }
    left = std::max(left - outline - 6, 0);
    // A text at x 96 with cells 32 wide and an outline of 2 ends at 96 + 384 + 4 = 484, or at 708
    // with 7 extra characters.
    right = fullWidth ? m_width : std::min(right + 12 * m_cw + outline + 2, m_width);
    top = std::max(top - outline - 2, 0);
    bottom = std::min(bottom + m_ch + outline + 2, m_height);
    return RECT{left, top, right, bottom};
}
