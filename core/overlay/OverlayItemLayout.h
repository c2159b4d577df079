#pragma once
// Where a burn-in overlay draws its items: the grid (80 or 90 percent) or the user's positions, the
// places of the enabled items and of the custom text, the band of rows they cover and, for a
// cropped overlay, the box that holds them; and the texts of one frame at those places.

#include "core/overlay/OverlayGrid.h"
#include "core/overlay/OverlayItems.h"
#include "core/overlay/OverlayPositions.h"
#include "core/overlay/OverlayTextPainter.h"

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class COverlayItemLayout {
public:
    // grid: a family's own grid rules (character sizes); null for the common ones.
    explicit COverlayItemLayout(std::unique_ptr<COverlayGrid> grid = nullptr);

    // 0 the user's positions, 1 the grid at 80 %, any other the grid at 90 %.
    void SetMode(int32_t mode) { m_mode = mode == 0 ? 0 : mode == 1 ? 1 : 2; }
    int32_t Mode() const { return m_mode; }
    bool Grid() const { return m_mode != 0; }
    void SetFourThree(bool on) { m_fourThree = on; }
    // The user's font: face, character height in tenths of a percent of the frame, style bits.
    void SetFont(const char* face, int32_t size, int32_t style);
    COverlayPositions& Positions() { return m_positions; }
    // Families whose date and time are mirrored for a right-to-left locale in the grid too.
    void MirrorDatesInGrid(bool on) { m_mirrorGridDates = on; }
    // A family whose item sits or reaches elsewhere in the grid than the table says.
    void SetCell(int item, const OverlayGridCell& cell) { m_cells[size_t(item)] = cell; }

    // Makes the font on the surface and places the enabled items of a width x height frame.
    bool Lay(COverlaySurface& surface, int width, int height, const COverlayItems& items, OverlayAspect aspect,
             int rotation);
    // The rows the items (and the logo) can touch.
    void BandRows(const COverlayItems& items, const RECT* logo, int* top, int* bottom) const;
    // The box that holds the enabled items, for an overlay cropped to them (in the user's positions
    // with reference rows: the band's rows, from the leftmost item).
    RECT CropBox(const COverlayItems& items) const;
    void Shift(int dx, int dy);

    POINT Place(int item) const { return m_places[size_t(item)]; }
    POINT CustomPlace() const { return m_custom; }
    int CellWidth() const { return Grid() ? m_grid->CellWidth() : m_positions.CellWidth(); }
    int CellHeight() const { return Grid() ? m_grid->CellHeight() : m_positions.CellHeight(); }
    int FontHeight() const { return Grid() ? m_grid->FontHeight() : m_positions.FontHeight(); }
    int Outline() const { return 2; }
    int Margin() const { return CellHeight() / 6; }

    // The texts of the enabled items (text(item) gives each; an empty one draws nothing), time and
    // date mirrored for a right-to-left locale in the user's positions, the custom text last.
    std::vector<OverlayText> Texts(const COverlayItems& items, const std::function<std::string(int)>& text) const;

private:
    int32_t m_mode = 2;
    bool m_fourThree = false;
    bool m_mirrorGridDates = false;
    std::unique_ptr<COverlayGrid> m_grid;
    COverlayPositions m_positions;
    std::array<OverlayGridCell, kOverlayItems> m_cells{};
    std::array<POINT, kOverlayItems> m_places{};
    POINT m_custom{0, 0};
};
