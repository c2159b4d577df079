#pragma once
// The drawing surface of a camera-data panel filter: a memory DC with a DIB section of the panel's
// size and the three bold, antialiased fonts the panels write with ("Courier New" of the row height
// for the items, "Arial" of 7/12 of it for AM/PM and of 5/12 for the source label), and the text
// measures the layouts need.

#include "gdi/WinGdi.h"
#include "win32/WinTypes.h"

#include <cstdint>
#include <string>

class CPanelCanvas {
public:
    CPanelCanvas() = default;
    ~CPanelCanvas() { Free(); }
    CPanelCanvas(const CPanelCanvas&) = delete;
    CPanelCanvas& operator=(const CPanelCanvas&) = delete;

    // Makes the surface (freeing any earlier one); false, with nothing kept, when a part cannot be
    // made. The large font is selected, text red on black.
    bool Create(int32_t width, int32_t height, int32_t bitCount, int32_t rowHeight);
    void Free();
    bool Created() const { return m_bits != nullptr; }

    BYTE* Bits() const { return m_bits; }
    HDC Dc() const { return m_dc; }
    void SelectLarge() { SelectObject(m_dc, m_large); }
    void SelectMedium() { SelectObject(m_dc, m_medium); }
    void SelectSmall() { SelectObject(m_dc, m_small); }
    void SetColour(COLORREF colour) { SetTextColor(m_dc, colour); }
    void Text(int32_t x, int32_t y, const std::string& text) { TextOut(m_dc, x, y, text.c_str(), int(text.size())); }

    // Measured at creation.
    int32_t timeWidth = 0;     // "00:00:00" in the large font
    int32_t amWidth = 0;       // "AM" in the medium font
    int32_t largeAscent = 0;
    int32_t mediumAscent = 0;

private:
    HDC m_dc = nullptr;
    HFONT m_large = nullptr, m_medium = nullptr, m_small = nullptr;
    HBITMAP m_bitmap = nullptr;
    HGDIOBJ m_oldBitmap = nullptr, m_oldFont = nullptr;
    BYTE* m_bits = nullptr;
};
