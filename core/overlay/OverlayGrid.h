#pragma once
// The grid layout of the burn-in overlays: the camera items in a block of five columns and three
// rows near the bottom of the frame, 80 or 90 percent of its width, the GPS items in three rows
// above; "Courier New" bold whose height follows the frame. A family changes the font height and
// the character-width rules where its grid differs, and lays out the items by their cells.

#include "core/overlay/OverlayAspect.h"
#include "core/overlay/OverlaySurface.h"
#include "win32/WinTypes.h"

#include <array>
#include <vector>

// Columns from the left: the first, the picture-type column, then four more.
enum OverlayGridColumn : int { GridC0, GridType, GridC2, GridC3, GridC4, GridC5, kGridColumns };
// Rows from the top: the three GPS rows above the three camera rows.
enum OverlayGridRow : int { GridG1, GridG2, GridG3, GridR1, GridR2, GridR3, kGridRows };

// Where an item sits and how far right its text reaches (for the crop box).
struct OverlayGridCell {
    int column = GridC0;
    int row = GridR1;
    int left = GridC0;    // the column the crop box takes as its left edge for the item
    int reach = GridC0;   // the last column the text covers; the box ends where the next one begins
};

class COverlayGrid {
public:
    virtual ~COverlayGrid() = default;

    // 80 or 90 (any other value counts as 90).
    int percent = 90;
    bool fourThree = false;    // characters and block as for a 4:3 picture
    OverlayAspect aspect;

    // Makes the font on the surface and places the columns and rows for a width x height frame.
    bool Lay(COverlaySurface& surface, int width, int height);

    POINT Place(const OverlayGridCell& cell) const
    {
        return POINT{m_columns[size_t(cell.column)], m_rows[size_t(cell.row)]};
    }
    int Column(int c) const { return m_columns[size_t(c)]; }
    int Row(int r) const { return m_rows[size_t(r)]; }
    int CellWidth() const { return m_cw; }
    int CellHeight() const { return m_ch; }
    int FontHeight() const { return m_fontHeight; }
    int BlockWidth() const { return m_blockWidth; }

    // The rows the drawing can touch: from the highest used row (never below the first camera
    // row) to the bottom of the last camera row, outline pixels around them.
    void BandRows(const std::vector<OverlayGridCell>& used, int outline, int* top, int* bottom) const;
    // The box that holds the used cells (each row down to the next, each column across to the one
    // after its reach), outline + 2 pixels around it; empty when nothing is used.
    RECT CropBox(const std::vector<OverlayGridCell>& used, int outline) const;
    // Moves every column and row.
    void Shift(int dx, int dy);

protected:
    // The character height for the frame.
    virtual int GridFontHeight(int width, int height) const;
    // The character width (cw measured on the face's own width) and the block width.
    virtual int GridCharacterWidth(int width, int height, int cw) const;
    virtual int GridBlockWidth(int width, int height) const;
    int Percent() const { return percent == 80 ? 80 : 90; }

private:
    std::array<int, kGridColumns> m_columns{};
    std::array<int, kGridRows> m_rows{};
    int m_cw = 0, m_ch = 0, m_fontHeight = 0, m_blockWidth = 0;
    int m_width = 0, m_height = 0;
};
