/*
 * Places overlay items by one of two engines, the grid or the user's positions, chosen by the mode
 * at each call. Lay has to run first: it hands the settings to the chosen engine and stores one
 * place per item, which BandRows, CropBox and Shift then work from. The item list passed later
 * must keep the order it had in Lay, because places are matched to items by index alone.
 */
#include "core/overlay/OverlayLayout.h"

// A null argument is replaced by the common grid, so the other methods can use m_grid without a
// check, even in the user's positions.
COverlayLayout::COverlayLayout(std::unique_ptr<COverlayGrid> grid)
    : m_grid(grid ? std::move(grid) : std::make_unique<COverlayGrid>())
{
}

// Takes effect at the next Lay, and only in the user's positions, as the grid is not given this
// font.
void COverlayLayout::SetFont(const char* face, int32_t size, int32_t style)
{
    m_positions.face = face && *face ? face : "Courier New";
    m_positions.sizePermille = size;
    m_positions.style = style;
}

bool COverlayLayout::Lay(COverlaySurface& surface, int width, int height, const OverlayLayoutItems& items,
                         OverlayAspect aspect, int rotation)
{
    // Items that are off get a place too, which keeps the indices equal to those of the item list.
    m_places.assign(items.items.size(), POINT{0, 0});
    if (Grid()) {
        m_grid->percent = m_mode == 1 ? 80 : 90;
        m_grid->fourThree = m_fourThree;
        m_grid->aspect = aspect;
        if (!m_grid->Lay(surface, width, height))
            return false;
        for (size_t i = 0; i < items.items.size(); ++i)
            m_places[i] = m_grid->Place(items.items[i].cell);
        // The grid has no cell for the custom text, and the grid branches below leave it out.
        m_custom = POINT{0, 0};
        return true;
    }
    m_positions.aspect = aspect;
    m_positions.rotation = rotation;
    if (!m_positions.Lay(surface, width, height))
        return false;
    for (size_t i = 0; i < items.items.size(); ++i)
        m_places[i] = m_positions.Anchor(items.items[i].x, items.items[i].y);
    m_custom = m_positions.Anchor(items.customX, items.customY);
    return true;
}

void COverlayLayout::BandRows(const OverlayLayoutItems& items, const RECT* logo, int* top, int* bottom) const
{
    if (Grid()) {
        std::vector<OverlayGridCell> used;
        for (const OverlayLayoutItem& item : items.items)
            if (item.on)
                used.push_back(item.cell);
        m_grid->BandRows(used, Outline(), top, bottom);
        return;
    }
    std::vector<POINT> texts;
    // The second bound covers a list that has grown since Lay: items without a place are skipped.
    for (size_t i = 0; i < items.items.size() && i < m_places.size(); ++i)
        if (items.items[i].on)
            texts.push_back(m_places[i]);
    if (items.customOn)
        texts.push_back(m_custom);
    m_positions.BandRows(texts, logo, Outline(), top, bottom);
}

RECT COverlayLayout::CropBox(const OverlayLayoutItems& items) const
{
    if (Grid()) {
        std::vector<OverlayGridCell> used;
        for (const OverlayLayoutItem& item : items.items)
            if (item.on)
                used.push_back(item.cell);
        return m_grid->CropBox(used, Outline());
    }
    std::vector<COverlayPositions::CropText> texts;
    for (size_t i = 0; i < items.items.size() && i < m_places.size(); ++i)
        if (items.items[i].on)
            texts.push_back({m_places[i], items.items[i].extraCharacters});
    if (items.customOn)
        texts.push_back({m_custom, 0});
    // The custom text is counted with no extra characters although it may be long, so its presence
    // stretches the box to the frame's right edge.
    return m_positions.CropBox(texts, items.customOn || items.fullWidth, Outline());
}

void COverlayLayout::Shift(int dx, int dy)
{
    for (POINT& p : m_places) {
        p.x += dx;
        p.y += dy;
    }
    m_custom.x += dx;
    m_custom.y += dy;
    // The grid works out its band and box from its own state, so it has to move along with the
    // stored places.
    m_grid->Shift(dx, dy);
}
