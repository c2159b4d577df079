/*
 * Gives the drawing tests a DIB section selected into a memory DC, so that they draw through GDI
 * and read the result straight from memory. The constructor creates and selects the bitmap, and
 * the destructor undoes this in reverse order. Picture coordinates run from the top left; Row
 * turns them into addresses for either row order, and the pixel helpers rely on it. InkBox scans
 * such a picture and reports the drawn area with inclusive edges.
 */
#pragma once
// A DIB section selected into a memory DC, and pixel helpers, for the drawing tests.

#include "gdi/WinGdi.h"

#include <QImage>

#include <cstring>
#include <vector>

namespace gditest {

struct DibDc {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    // Stays null when no bitmap was created or selected; the destructor then skips the restore.
    HGDIOBJ oldBitmap = nullptr;
    void* bits = nullptr;
    int width = 0;
    int height = 0;
    int bpp = 0;
    bool bottomUp = true;
    int stride = 0;

    DibDc(int w, int h, int bitCount = 32, bool bottomUpRows = true, const std::vector<RGBQUAD>& colors = {})
        : width(w), height(h), bpp(bitCount), bottomUp(bottomUpRows)
    {
        // Room for the header and 256 colours, so the colour list must not be longer than that.
        std::vector<BYTE> info(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD));
        auto* bi = reinterpret_cast<BITMAPINFO*>(info.data());
        bi->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        bi->bmiHeader.biWidth = w;
        // A negative height is how a DIB asks for top-down rows.
        bi->bmiHeader.biHeight = bottomUpRows ? h : -h;
        bi->bmiHeader.biPlanes = 1;
        bi->bmiHeader.biBitCount = WORD(bitCount);
        bi->bmiHeader.biCompression = BI_RGB;
        bi->bmiHeader.biClrUsed = DWORD(colors.size());
        if (!colors.empty())
            std::memcpy(bi->bmiColors, colors.data(), colors.size() * sizeof(RGBQUAD));
        stride = int(DibRowBytes(w, WORD(bitCount)));
        dc = CreateCompatibleDC(nullptr);
        bitmap = CreateDIBSection(dc, bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (bitmap)
            oldBitmap = SelectObject(dc, bitmap);
    }
    ~DibDc()
    {
        // GDI does not delete a bitmap that is still selected into a DC, so the old one goes back
        // first.
        if (oldBitmap)
            SelectObject(dc, oldBitmap);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    DibDc(const DibDc&) = delete;
    DibDc& operator=(const DibDc&) = delete;

    // Memory address of picture row y.
    BYTE* Row(int y) const
    {
        // In a bottom-up picture of height 40, row 0 is memory row 39.
        return static_cast<BYTE*>(bits) + size_t(bottomUp ? height - 1 - y : y) * size_t(stride);
    }
    // Colour at picture (x, y) as COLORREF (blue, green, red from memory).
    COLORREF At(int x, int y) const
    {
        // Meant for 24 and 32 bits, as three colour bytes are read per pixel.
        const BYTE* p = Row(y) + size_t(x) * size_t(bpp / 8);
        return RGB(p[2], p[1], p[0]);
    }
    // Valid for 32-bit pictures only.
    BYTE AlphaAt(int x, int y) const { return Row(y)[size_t(x) * 4 + 3]; }
    void Fill(COLORREF c)
    {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                BYTE* p = Row(y) + size_t(x) * size_t(bpp / 8);
                p[0] = GetBValue(c);
                p[1] = GetGValue(c);
                p[2] = GetRValue(c);
                if (bpp == 32)
                    p[3] = 0;
            }
    }
    // A top-down picture of the memory, for looking at and for comparing.
    QImage Picture() const
    {
        QImage img(width, height, QImage::Format_RGB32);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const COLORREF c = At(x, y);
                img.setPixel(x, y, qRgb(GetRValue(c), GetGValue(c), GetBValue(c)));
            }
        return img;
    }
};

struct Box {
    int left = 0, top = 0, right = -1, bottom = -1; // inclusive; empty when right < left
    bool Empty() const { return right < left; }
    int Width() const { return right - left + 1; }
    int Height() const { return bottom - top + 1; }
};

// Bounding box of the pixels that differ from the background colour.
inline Box InkBox(const DibDc& d, COLORREF background)
{
    // Starts inside out, so the first differing pixel sets all four edges. With none, right stays
    // -1 and the box is Empty.
    Box b{d.width, d.height, -1, -1};
    for (int y = 0; y < d.height; ++y)
        for (int x = 0; x < d.width; ++x)
            if (d.At(x, y) != background) {
                b.left = std::min(b.left, x);
                b.top = std::min(b.top, y);
                b.right = std::max(b.right, x);
                b.bottom = std::max(b.bottom, y);
            }
    return b;
}

} // namespace gditest
