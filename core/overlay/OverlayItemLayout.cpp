/*
 * Gives each overlay item a place on the surface, either in the grid's cells or at free percent
 * positions, and pairs the chosen ones with their texts. Lay has to run first, because the band,
 * the crop box and the texts are built from what it stores. When the overlay is cropped, Shift
 * follows CropBox, and Texts then returns the moved places.
 */
#include "core/overlay/OverlayItemLayout.h"

// A null grid is replaced by the plain one, so later code uses m_grid unchecked, even when items
// are placed freely.
COverlayItemLayout::COverlayItemLayout(std::unique_ptr<COverlayGrid> grid)
    : m_grid(grid ? std::move(grid) : std::make_unique<COverlayGrid>())
{
    for (int i = 0; i < kOverlayItems; ++i)
        m_cells[size_t(i)] = kOverlayItemTable[size_t(i)].cell;
}

void COverlayItemLayout::SetFont(const char* face, int32_t size, int32_t style)
{
    // The font set here reaches only the free positions; the grid selects its own face.
    m_positions.face = face && *face ? face : "Courier New";
    m_positions.sizePermille = size;
    m_positions.style = style;
}

bool COverlayItemLayout::Lay(COverlaySurface& surface, int width, int height, const COverlayItems& items,
                             OverlayAspect aspect, int rotation)
{
    if (Grid()) {
        // The settings go in before the grid's Lay, which computes from them. Mode 1 gives 80
        // percent, any other grid mode 90, and rotation has no effect in this branch.
        m_grid->percent = m_mode == 1 ? 80 : 90;
        m_grid->fourThree = m_fourThree;
        m_grid->aspect = aspect;
        if (!m_grid->Lay(surface, width, height))
            return false;
        for (int i = 0; i < kOverlayItems; ++i)
            m_places[size_t(i)] = m_grid->Place(m_cells[size_t(i)]);
        // The grid has no cell for a custom text, so a place from an earlier free layout is
        // cleared.
        m_custom = POINT{0, 0};
        return true;
    }
    m_positions.aspect = aspect;
    m_positions.rotation = rotation;
    if (!m_positions.Lay(surface, width, height))
        return false;
    for (int i = 0; i < kOverlayItems; ++i)
        m_places[size_t(i)] = m_positions.Anchor(items.X(i), items.Y(i));
    m_custom = m_positions.Anchor(items.CustomX(), items.CustomY());
    return true;
}

void COverlayItemLayout::BandRows(const COverlayItems& items, const RECT* logo, int* top, int* bottom) const
{
    if (Grid()) {
        std::vector<OverlayGridCell> used;
        for (int i = 0; i < kOverlayItems; ++i)
            if (items.On(i))
                used.push_back(m_cells[size_t(i)]);
        // The grid takes cells rather than places, and the logo's box plays no part.
        m_grid->BandRows(used, Outline(), top, bottom);
        return;
    }
    std::vector<POINT> texts;
    for (int i = 0; i < kOverlayItems; ++i)
        if (items.On(i))
            texts.push_back(m_places[size_t(i)]);
    if (items.CustomTextOn())
        texts.push_back(m_custom);
    m_positions.BandRows(texts, logo, Outline(), top, bottom);
}

RECT COverlayItemLayout::CropBox(const COverlayItems& items) const
{
    if (Grid()) {
        std::vector<OverlayGridCell> used;
        for (int i = 0; i < kOverlayItems; ++i)
            if (items.On(i))
                used.push_back(m_cells[size_t(i)]);
        return m_grid->CropBox(used, Outline());
    }
    std::vector<COverlayPositions::CropText> texts;
    for (int i = 0; i < kOverlayItems; ++i)
        if (items.On(i))
            texts.push_back({m_places[size_t(i)], items.ExtraCharacters(i)});
    if (items.CustomTextOn())
        texts.push_back({m_custom, 0});
    const bool fullWidth = items.CustomTextOn() || items.HasCustomFormat();
    if (!m_positions.referenceRows)
        return m_positions.CropBox(texts, fullWidth, Outline());
    // With reference rows the box takes its top and bottom from the band, without a logo; with no
    // texts it spans the full width.
    RECT box = texts.empty() ? RECT{0, 0, m_positions.Width(), 0} : m_positions.CropBox(texts, fullWidth, Outline());
    int top = 0, bottom = 0;
    BandRows(items, nullptr, &top, &bottom);
    box.top = top;
    box.bottom = bottom;
    return box;
}

void COverlayItemLayout::Shift(int dx, int dy)
{
    for (POINT& p : m_places) {
        p.x += dx;
        p.y += dy;
    }
    m_custom.x += dx;
    m_custom.y += dy;
    // The grid keeps its own columns and rows, so they have to move along with the copies in
    // m_places.
    m_grid->Shift(dx, dy);
}

std::vector<OverlayText> COverlayItemLayout::Texts(const COverlayItems& items,
                                                   const std::function<std::string(int)>& text) const
{
    std::vector<OverlayText> texts;
    // In the grid, mirroring needs m_mirrorGridDates as well as right-to-left items.
    const bool mirrorDates = (!Grid() || m_mirrorGridDates) && items.RightToLeft();
    for (int i = 0; i < kOverlayItems; ++i) {
        if (!items.On(i))
            continue;
        // The callback gets the item's table index, not its bit, and runs only for items that are
        // on; an empty result leaves the item out.
        std::string t = text(i);
        if (t.empty())
            continue;
        const int bit = items.Bit(i);
        texts.push_back(OverlayText{m_places[size_t(i)], std::move(t),
                                    mirrorDates && (bit == OverlayBitTime || bit == OverlayBitDate)});
    }
    // The custom text goes last in the list and is not mirrored.
    if (!Grid())
        if (std::string custom = items.CustomText(); !custom.empty())
            texts.push_back(OverlayText{m_custom, std::move(custom), false});
    return texts;
}
