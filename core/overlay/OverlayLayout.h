#pragma once
// Where a burn-in overlay draws its items: the grid (80 or 90 percent) or the user's positions,
// the places of the enabled items and of the custom text, the band of rows they cover and, for a
// cropped overlay, the box that holds them. A family describes its items (cells, positions, which
// are on) and may lay the grid by its own rules.

#include "core/overlay/OverlayGrid.h"
#include "core/overlay/OverlayPositions.h"

#include <memory>
#include <vector>

struct OverlayLayoutItem {
    OverlayGridCell cell;
    int x = 0, y = 0;           // percent, Y from the bottom
    bool on = false;
    int extraCharacters = 0;    // wider than the 12 characters the crop box counts
};

struct OverlayLayoutItems {
    std::vector<OverlayLayoutItem> items;
    bool customOn = false;
    int customX = 5, customY = 90;
    // The crop box keeps the frame's right edge (texts whose width cannot be foreseen).
    bool fullWidth = false;
};

class COverlayLayout {
public:
    // grid: the family's grid rules; null for the common ones.
    explicit COverlayLayout(std::unique_ptr<COverlayGrid> grid = nullptr);

    // 0 the user's positions, 1 the grid at 80 %, any other the grid at 90 %.
    void SetMode(int32_t mode) { m_mode = mode == 0 ? 0 : mode == 1 ? 1 : 2; }
    int32_t Mode() const { return m_mode; }
    bool Grid() const { return m_mode != 0; }
    void SetFourThree(bool on) { m_fourThree = on; }
    // The user's font: face, character height in tenths of a percent of the frame, style bits.
    void SetFont(const char* face, int32_t size, int32_t style);
    COverlayPositions& Positions() { return m_positions; }
    const COverlayGrid& GridRules() const { return *m_grid; }

    // Makes the font on the surface and places the items of a width x height frame.
    bool Lay(COverlaySurface& surface, int width, int height, const OverlayLayoutItems& items, OverlayAspect aspect,
             int rotation);
    // The rows the enabled items (and the logo) can touch.
    void BandRows(const OverlayLayoutItems& items, const RECT* logo, int* top, int* bottom) const;
    // The box that holds the enabled items, for an overlay cropped to them; empty for none.
    RECT CropBox(const OverlayLayoutItems& items) const;
    void Shift(int dx, int dy);

    POINT Place(int item) const { return m_places[size_t(item)]; }
    POINT CustomPlace() const { return m_custom; }
    int CellWidth() const { return Grid() ? m_grid->CellWidth() : m_positions.CellWidth(); }
    int CellHeight() const { return Grid() ? m_grid->CellHeight() : m_positions.CellHeight(); }
    int Outline() const { return 2; }
    int Margin() const { return CellHeight() / 6; }

private:
    int32_t m_mode = 2;
    bool m_fourThree = false;
    std::unique_ptr<COverlayGrid> m_grid;
    COverlayPositions m_positions;
    std::vector<POINT> m_places;
    POINT m_custom{0, 0};
};
