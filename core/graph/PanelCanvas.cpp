/*
 * Builds and tears down the memory DC that the panels draw their text on. Create makes the DC, the
 * fonts and the bitmap, checks them together, and only then selects them and takes the text
 * measures. m_bits is set last, so Created() turns true only for a finished surface. Free copes
 * with a partly built one, which is how Create backs out of a failure.
 */
#include "core/graph/PanelCanvas.h"

#include <cstdlib>

bool CPanelCanvas::Create(int32_t width, int32_t height, int32_t bitCount, int32_t rowHeight)
{
    Free();
    m_dc = CreateCompatibleDC(nullptr);
    auto font = [](int h, const char* face) {
        return CreateFont(h, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                          ANTIALIASED_QUALITY, DEFAULT_PITCH, face);
    };
    m_large = font(rowHeight, "Courier New");
    // Integer division: a rowHeight of 24 gives 14 here and 10 for the small font.
    m_medium = font(rowHeight * 7 / 12, "Arial");
    m_small = font(rowHeight * 5 / 12, "Arial");
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    // A positive biHeight makes the DIB bottom-up, so m_bits points at the lowest row whatever the
    // sign of height.
    info.bmiHeader.biHeight = std::abs(height);
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = WORD(bitCount > 0 ? bitCount : 32);
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    if (m_dc && width > 0 && height != 0)
        m_bitmap = CreateDIBSection(m_dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!m_dc || !m_large || !m_medium || !m_small || !m_bitmap || !bits) {
        Free();
        return false;
    }
    m_oldBitmap = SelectObject(m_dc, m_bitmap);
    GdiFlush();
    SetTextColor(m_dc, RGB(255, 0, 0));
    SetBkColor(m_dc, RGB(0, 0, 0));
    m_oldFont = SelectObject(m_dc, m_large);
    SIZE size{};
    TEXTMETRIC metrics{};
    GetTextExtentPoint32(m_dc, "00:00:00", 8, &size);
    timeWidth = size.cx;
    GetTextMetrics(m_dc, &metrics);
    largeAscent = metrics.tmAscent;
    SelectObject(m_dc, m_medium);
    GetTextMetrics(m_dc, &metrics);
    mediumAscent = metrics.tmAscent;
    GetTextExtentPoint32(m_dc, "AM", 2, &size);
    amWidth = size.cx;
    SelectObject(m_dc, m_large);
    m_bits = static_cast<BYTE*>(bits);
    return true;
}

void CPanelCanvas::Free()
{
    // GDI does not delete a bitmap or font while a DC holds it, so the original objects go back in
    // first.
    if (m_dc) {
        if (m_oldBitmap)
            SelectObject(m_dc, m_oldBitmap);
        if (m_oldFont)
            SelectObject(m_dc, m_oldFont);
    }
    for (HGDIOBJ object : {HGDIOBJ(m_large), HGDIOBJ(m_medium), HGDIOBJ(m_small), HGDIOBJ(m_bitmap)})
        if (object)
            DeleteObject(object);
    if (m_dc)
        DeleteDC(m_dc);
    m_dc = nullptr;
    m_large = m_medium = m_small = nullptr;
    m_bitmap = nullptr;
    m_oldBitmap = m_oldFont = nullptr;
    m_bits = nullptr;
}
