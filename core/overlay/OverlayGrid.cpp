/*
 * Places overlay items on columns and rows computed from the frame size and a monospaced font. Lay
 * picks the font, measures its cell and derives the positions; the band and the crop box are read
 * off these afterwards. Shift moves the positions but not the stored frame size that both are
 * clamped to, so they are to be taken before it.
 */
#include "core/overlay/OverlayGrid.h"

#include <algorithm>

int COverlayGrid::GridFontHeight(int, int height) const { return (height * 55 + 500) / 1000; }

int COverlayGrid::GridCharacterWidth(int width, int height, int cw) const
{
    const int64_t W = width, H = height, f1 = aspect.f1, f2 = aspect.f2;
    // For square pixels a 4:3 layout scales the measured width by 4H / 3W: 35 at 1920 x 1080 gives
    // 26.
    if (aspect.Square())
        return fourThree ? int((W * 3 / 2 + H * cw * 4) / (W * 3)) : cw;
    if (fourThree)
        return int(H * cw * 4 * f2 * f2 / (3 * W * f1 * f1));
    return int((f2 * cw + f1 / 2) / f1);
}

int COverlayGrid::GridBlockWidth(int width, int height) const
{
    const int64_t W = width, H = height, P = Percent(), f1 = aspect.f1, f2 = aspect.f2;
    if (!fourThree)
        return int((W * P + 50) / 100);
    if (aspect.Square())
        return int((H * P * 4 + 150) / 300);
    return int((f1 * 150 + H * f2 * P * 4) / (f1 * 300));
}

bool COverlayGrid::Lay(COverlaySurface& surface, int width, int height)
{
    OverlayFontChoice font;
    font.face = "Courier New";
    font.height = GridFontHeight(width, height);
    font.weight = FW_BOLD;
    if (!surface.SelectFont(font))
        return false;
    SIZE cell = surface.MeasureCell();
    const int wanted = GridCharacterWidth(width, height, int(cell.cx));
    // The first font has the face's own width. A second is made only when the rules want another
    // width, and is measured again because the columns need the resulting cell.
    if (wanted != cell.cx && wanted > 0) {
        font.width = wanted;
        if (!surface.SelectFont(font))
            return false;
        cell = surface.MeasureCell();
    }
    m_width = width;
    m_height = height;
    m_cw = int(cell.cx);
    m_ch = int(cell.cy);
    m_fontHeight = font.height;
    m_blockWidth = GridBlockWidth(width, height);

    const int L = (width - m_blockWidth) / 2;
    const int d = (width - 43 * m_cw) / 2;
    // K, taken once more for each column from the third on, closes or widens the gaps so that six
    // characters after the last column end near the block's right edge. At width 1920 with a block
    // of 1728 and characters of 35, L is 96, d is 207 and K is -55: the third column moves right
    // by 55, the last by 220.
    const int K = d < L ? ((L - d) * 2 + 3) / 4 : -((d - L) * 2 / 4);
    m_columns = {L, L + 11 * m_cw + 6, 13 * m_cw + L - K, 25 * m_cw + L - 2 * K, 31 * m_cw + L - 3 * K,
                 37 * m_cw + L - 4 * K};
    const int P = Percent();
    // The last row ends at 95 percent of the height for a 90 percent block, and at 90 for 80.
    const int r3 = height * (P + (100 - P) / 2) / 100 - m_ch;
    const int A = m_fontHeight;
    m_rows = {r3 - 5 * A, r3 - 4 * A, r3 - 3 * A, r3 - 2 * A, r3 - A, r3};
    return true;
}

void COverlayGrid::BandRows(const std::vector<OverlayGridCell>& used, int outline, int* top, int* bottom) const
{
    int highest = GridR1;
    for (const OverlayGridCell& c : used)
        highest = std::min(highest, c.row);
    *top = std::max(m_rows[size_t(highest)] - outline - 2, 0);
    *bottom = std::min(m_rows[GridR3] + m_ch + outline + 2, m_height);
}

RECT COverlayGrid::CropBox(const std::vector<OverlayGridCell>& used, int outline) const
{
    if (used.empty())
        return RECT{0, 0, 0, 0};
    int left = kGridColumns, reach = 0, top = kGridRows, lowest = 0;
    for (const OverlayGridCell& c : used) {
        left = std::min(left, c.left);
        reach = std::max(reach, c.reach);
        top = std::min(top, c.row);
        lowest = std::max(lowest, c.row);
    }
    // The last column has no next one to end at, so 12 characters are allowed for it.
    const int right = reach + 1 < kGridColumns ? m_columns[size_t(reach + 1)] : m_columns[GridC5] + 12 * m_cw;
    const int bottom = lowest + 1 < kGridRows ? m_rows[size_t(lowest + 1)] : m_rows[GridR3] + m_ch;
    const int pad = outline + 2;
    return RECT{m_columns[size_t(left)] - pad, m_rows[size_t(top)] - pad, std::min(right, m_width) + pad,
                bottom + pad};
}

void COverlayGrid::Shift(int dx, int dy)
{
    for (int& c : m_columns)
        c += dx;
    for (int& r : m_rows)
        r += dy;
}
