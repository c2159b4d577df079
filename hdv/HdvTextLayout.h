#pragma once
// HdvTextLayout: where the HDV burn-in filters draw their items. The fixed layout puts them in the
// five-column, three-row block at the bottom of an 80 or 90 % text area; the advanced layout puts
// every item at its own percentages in the user's font. The rows of the 90 % block stay part of the
// text block in both. The pixel aspect (4:3 for 1440x1080) narrows the characters; a frame drawn
// at another size than the recording's scales it.

#include "core/overlay/OverlayGrid.h"
#include "core/overlay/OverlayPositions.h"
#include "core/overlay/OverlayTextPainter.h"
#include "hdv/HdvItemTexts.h"
#include "win32/WinTypes.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct HdvLayoutItem {
    HdvItem item;
    OverlayGridCell cell;
    BYTE x, y;   // default position in percent (Y from the bottom)
};
constexpr int kHdvLayoutItems = 14;
extern const std::array<HdvLayoutItem, kHdvLayoutItems> kHdvLayoutItemTable;
// The index in the table of the item; -1 for an item without a place (the stream clock).
int HdvLayoutIndex(HdvItem item);

// Which items are drawn, by their index in the table, and whether the custom text is.
struct HdvLayoutUse {
    std::array<bool, kHdvLayoutItems> on{};
    bool customText = false;
    bool customFormats = false;   // a custom date or time format is on
};

class HdvTextLayout {
public:
    HdvTextLayout();

    // 0 advanced, 1 fixed at 80 %, 2 fixed at 90 % (other values count as 2).
    void SetMode(int32_t mode) { m_mode = mode == 0 ? 0 : mode == 1 ? 1 : 2; }
    int32_t Mode() const { return m_mode; }
    bool Fixed() const { return m_mode != 0; }
    void SetFourThree(bool on) { m_fourThree = on; }
    // The 64-byte position table (X and Y of each item at twice its bit); null keeps the defaults.
    void SetPositions(const BYTE* table);
    // X in bits 8-15, Y in bits 0-7.
    void SetCustomPosition(uint32_t packed);
    void SetFont(const char* face, int32_t size, int32_t style);
    void SetRotation(int degrees) { m_rotation = degrees; }
    // The recording's pixels are shown x/y times as wide as high.
    void SetPixelAspect(int64_t x, int64_t y);
    void SetNativeSize(int32_t width, int32_t height);
    // The aspect factors for a frame of the size (the native size counts as the frame's when unset).
    OverlayAspect AspectFor(int width, int height) const;

    // Makes the font on the surface and places the items for a width x height frame.
    bool LayoutFixed(COverlaySurface& surface, int width, int height, const HdvLayoutUse& use);
    bool LayoutAdvanced(COverlaySurface& surface, int width, int height, const HdvLayoutUse& use);

    // The first and last row any text can touch.
    void TextBlock(int* top, int* bottom) const;
    // The box a text-block output keeps: the used columns and rows (fixed), or the text block's rows
    // from the leftmost item to the frame's edge or the last item's reach (advanced).
    RECT CropBox() const;
    // Moves every place.
    void Shift(int dx, int dy);

    POINT Place(int index) const { return m_places[size_t(index)]; }
    POINT CustomPlace() const { return m_custom; }
    BYTE X(int index) const { return m_x[size_t(index)]; }
    BYTE Y(int index) const { return m_y[size_t(index)]; }
    int CellWidth() const { return Fixed() ? m_grid.CellWidth() : m_positions.CellWidth(); }
    int CellHeight() const { return Fixed() ? m_grid.CellHeight() : m_positions.CellHeight(); }
    int FontHeight() const { return Fixed() ? m_grid.FontHeight() : m_positions.FontHeight(); }
    int TextAreaWidth() const { return m_grid.BlockWidth(); }
    int Column(int c) const { return m_grid.Column(c); }
    int Row(int r) const { return m_grid.Row(r); }
    int Outline() const { return 2; }
    int Margin() const { return CellHeight() / 6; }

    // The texts at their places (texts by table index; the custom text last); the rec date and
    // time mirrored for a right-to-left locale.
    std::vector<OverlayText> Texts(const std::array<std::string, kHdvLayoutItems>& texts, const std::string& custom,
                                   bool rightToLeft) const;

private:
    int32_t m_mode = 2;
    bool m_fourThree = false;
    int m_rotation = 0;
    OverlayAspect m_pixelAspect{4, 3};
    int32_t m_nativeWidth = 0, m_nativeHeight = 0;
    std::array<BYTE, kHdvLayoutItems> m_x{}, m_y{};
    BYTE m_customX = 5, m_customY = 90;
    COverlayGrid m_grid;
    COverlayPositions m_positions;
    HdvLayoutUse m_use;
    std::array<POINT, kHdvLayoutItems> m_places{};
    POINT m_custom{0, 0};
    int m_width = 0, m_height = 0;
};
