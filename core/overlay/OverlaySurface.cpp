/*
 * Builds a GDI memory device context over a DIB section whose pixels can also be reached directly,
 * and keeps one font and one brush selected into it. Create comes first, since selecting a font or
 * brush fails without a context; it begins with Release, so a surface can be made again at another
 * size. The objects the context held at first are remembered and put back before ours are deleted,
 * because GDI objects must not be deleted while selected.
 */
#include "core/overlay/OverlaySurface.h"

bool COverlaySurface::Create(int width, int height, int bitsPerPixel, bool topDown)
{
    Release();
    if (width <= 0 || height <= 0)
        return false;
    m_dc = CreateCompatibleDC(nullptr);
    if (!m_dc)
        return false;
    m_bytesPerPixel = bitsPerPixel == 32 ? 4 : 3;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    // A negative biHeight makes the rows of a DIB run top-down, a positive one bottom-up.
    info.bmiHeader.biHeight = topDown ? -height : height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = WORD(m_bytesPerPixel * 8);
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    m_dib = CreateDIBSection(m_dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!m_dib || !bits) {
        Release();
        return false;
    }
    m_bits = static_cast<BYTE*>(bits);
    m_oldBitmap = SelectObject(m_dc, m_dib);
    GdiFlush();
    SetMapMode(m_dc, MM_TEXT);
    SetBkMode(m_dc, TRANSPARENT);
    m_width = width;
    m_height = height;
    m_topDown = topDown;
    // DIB rows are padded to four bytes: 101 pixels of 3 bytes are 303, rounded up to 304.
    m_stride = (size_t(width) * size_t(m_bytesPerPixel) + 3) & ~size_t(3);
    return true;
}

bool COverlaySurface::SelectFont(const OverlayFontChoice& choice)
{
    if (!m_dc)
        return false;
    // Escapement and orientation are in tenths of a degree, so an angle of 90 is passed as 900.
    HFONT font = CreateFont(-choice.height, choice.width, choice.angle * 10, choice.angle * 10, choice.weight,
                            choice.italic ? 1 : 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, 0, ANTIALIASED_QUALITY, 0,
                            choice.face.c_str());
    if (!font)
        return false;
    HGDIOBJ old = SelectObject(m_dc, font);
    // Only the first selection returns the context's own font; later ones return ours, which is
    // deleted once the new one has replaced it.
    if (!m_oldFont)
        m_oldFont = old;
    if (m_font)
        DeleteObject(m_font);
    m_font = font;
    m_fontChoice = choice;
    return true;
}

bool COverlaySurface::SelectBrush(COLORREF color)
{
    if (!m_dc)
        return false;
    HBRUSH brush = CreateSolidBrush(color);
    if (!brush)
        return false;
    HGDIOBJ old = SelectObject(m_dc, brush);
    if (!m_oldBrush)
        m_oldBrush = old;
    if (m_brush)
        DeleteObject(m_brush);
    m_brush = brush;
    return true;
}

SIZE COverlaySurface::MeasureCell()
{
    RECT rc{0, 0, 0, 0};
    // DT_CALCRECT only sizes the rectangle and draws nothing; without a context the extent stays 0
    // by 0.
    if (m_dc)
        DrawText(m_dc, "8", 1, &rc, DT_CALCRECT);
    return SIZE{rc.right - rc.left, rc.bottom - rc.top};
}

void COverlaySurface::Release()
{
    if (m_dc) {
        if (m_oldBrush)
            SelectObject(m_dc, m_oldBrush);
        if (m_oldFont)
            SelectObject(m_dc, m_oldFont);
        if (m_oldBitmap)
            SelectObject(m_dc, m_oldBitmap);
        DeleteDC(m_dc);
    }
    if (m_font)
        DeleteObject(m_font);
    if (m_dib)
        DeleteObject(m_dib);
    if (m_brush)
        DeleteObject(m_brush);
    m_dc = nullptr;
    m_dib = nullptr;
    m_font = nullptr;
    m_brush = nullptr;
    m_oldBitmap = m_oldFont = m_oldBrush = nullptr;
    m_bits = nullptr;
    m_width = m_height = 0;
    m_stride = 0;
}
