#pragma once
// A drawing surface of a burn-in overlay: a memory device context with a DIB section of the frame's
// size and pixel format, the overlay's font and a solid brush selected into it, text drawn in
// pixels (MM_TEXT) on a transparent background. Made once and kept for every frame.

#include "gdi/WinGdi.h"
#include "win32/WinTypes.h"

#include <cstddef>
#include <cstdint>
#include <string>

struct OverlayFontChoice {
    std::string face = "Courier New";
    int height = 0;       // the character height in pixels (the font is asked for -height)
    int width = 0;        // 0: the face's own width
    int weight = FW_BOLD;
    bool italic = false;
    int angle = 0;        // degrees counter-clockwise (escapement and orientation)
};

class COverlaySurface {
public:
    COverlaySurface() = default;
    ~COverlaySurface() { Release(); }
    COverlaySurface(const COverlaySurface&) = delete;
    COverlaySurface& operator=(const COverlaySurface&) = delete;

    // The device context and a DIB section of width x height pixels of bitsPerPixel (24 or 32;
    // other depths are drawn as 24), rows top-down or bottom-up as the frame stores them.
    bool Create(int width, int height, int bitsPerPixel, bool topDown);
    // Makes the font and selects it (the previous one is deleted).
    bool SelectFont(const OverlayFontChoice& font);
    // Makes a solid brush of the colour and selects it (the previous one is deleted).
    bool SelectBrush(COLORREF color);
    // The extent of "8" in the selected font.
    SIZE MeasureCell();
    void Release();

    bool Exists() const { return m_dc != nullptr; }
    HDC Dc() const { return m_dc; }
    HBRUSH Brush() const { return m_brush; }
    BYTE* Bits() const { return m_bits; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    int BytesPerPixel() const { return m_bytesPerPixel; }
    bool TopDown() const { return m_topDown; }
    size_t Stride() const { return m_stride; }
    size_t ImageBytes() const { return m_stride * size_t(m_height); }
    const OverlayFontChoice& Font() const { return m_fontChoice; }

private:
    HDC m_dc = nullptr;
    HBITMAP m_dib = nullptr;
    HFONT m_font = nullptr;
    HBRUSH m_brush = nullptr;
    HGDIOBJ m_oldBitmap = nullptr, m_oldFont = nullptr, m_oldBrush = nullptr;
    BYTE* m_bits = nullptr;
    int m_width = 0, m_height = 0, m_bytesPerPixel = 3;
    bool m_topDown = false;
    size_t m_stride = 0;
    OverlayFontChoice m_fontChoice;
};
