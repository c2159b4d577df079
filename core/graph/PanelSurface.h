#pragma once
// The drawing surface of a metadata panel: a memory device context with a DIB section the panel is
// drawn into, made once and kept for every frame, and the three bold, antialiased fonts the panels
// write with: "Courier New" for the items, "Arial" at 7/12 of that height for AM/PM and at 5/12 for
// the date source's label. It measures what the panel layout needs beside the time.

#include "gdi/WinGdi.h"
#include "win32/WinTypes.h"

#include <cstddef>
#include <cstdint>
#include <string>

class CPanelSurface {
public:
    enum Font { ItemFont, MarkFont, LabelFont };

    CPanelSurface() = default;
    ~CPanelSurface() { Free(); }
    CPanelSurface(const CPanelSurface&) = delete;
    CPanelSurface& operator=(const CPanelSurface&) = delete;

    // A surface of width x height pixels (bottom-up) at the bit count (32 when 0), fonts of the item
    // height (a negative height is a character height); false, with nothing kept, when any part
    // cannot be made. Red text on black is selected with the item font.
    bool Create(int32_t width, int32_t height, int32_t bitCount, int32_t fontHeight);
    void Free();
    bool Exists() const { return m_dc != nullptr; }

    HDC Dc() const { return m_dc; }
    BYTE* Bits() const { return m_bits; }
    size_t Bytes() const { return m_bytes; }
    void Select(Font font);
    void Text(int32_t x, int32_t y, const std::string& text);

    // Measured at creation: the width of "00:00:00" in the item font, of "AM" in the mark font plus
    // 2, and how far the mark font's ascent lies below the item font's.
    int32_t TimeWidth() const { return m_timeWidth; }
    int32_t MarkWidth() const { return m_markWidth; }
    int32_t MarkDrop() const { return m_markDrop; }

private:
    HDC m_dc = nullptr;
    HFONT m_fonts[3] = {};
    HBITMAP m_bitmap = nullptr;
    HGDIOBJ m_oldBitmap = nullptr, m_oldFont = nullptr;
    BYTE* m_bits = nullptr;
    size_t m_bytes = 0;
    int32_t m_timeWidth = 0, m_markWidth = 0, m_markDrop = 0;
};
