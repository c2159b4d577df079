/*
 * Builds a memory device context with a DIB section selected into it, so that text drawn through
 * GDI lands in pixels that can be read directly. Create() has to succeed before Select() and
 * Text() have an effect; without a context they do nothing. Free() undoes Create() at whatever
 * stage it stopped, which lets a failed creation, a repeated one and the destructor share it.
 */
#include "core/graph/PanelSurface.h"

bool CPanelSurface::Create(int32_t width, int32_t height, int32_t bitCount, int32_t fontHeight)
{
    Free();
    m_dc = CreateCompatibleDC(nullptr);
    auto font = [&](int h, const char* face) {
        return CreateFont(h, 0, 0, 0, FW_BOLD, 0, 0, 0, ANSI_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                          ANTIALIASED_QUALITY, DEFAULT_PITCH, face);
    };
    m_fonts[ItemFont] = font(fontHeight, "Courier New");
    // Integer division drops the fraction: an item height of 32 gives 18 here and 13 for the
    // label, and -14 gives -8 and -5.
    m_fonts[MarkFont] = font(fontHeight * 7 / 12, "Arial");
    m_fonts[LabelFont] = font(fontHeight * 5 / 12, "Arial");
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    // A positive height makes the DIB bottom-up, so the first byte of the bits belongs to the
    // lowest row.
    info.bmiHeader.biHeight = height < 0 ? -height : height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = WORD(bitCount ? bitCount : 32);
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    if (m_dc)
        m_bitmap = CreateDIBSection(m_dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!m_dc || !m_fonts[ItemFont] || !m_fonts[MarkFont] || !m_fonts[LabelFont] || !m_bitmap || !bits) {
        Free();
        return false;
    }
    m_bits = static_cast<BYTE*>(bits);
    // Rows are padded to whole 32-bit units: 5 pixels at 24 bits are 15 bytes and take 16.
    m_bytes = size_t((info.bmiHeader.biBitCount * width + 31) / 32 * 4) * size_t(info.bmiHeader.biHeight);
    m_oldBitmap = SelectObject(m_dc, m_bitmap);
    GdiFlush();
    SetTextColor(m_dc, RGB(255, 0, 0));
    SetBkColor(m_dc, RGB(0, 0, 0));
    m_oldFont = SelectObject(m_dc, m_fonts[ItemFont]);
    SIZE size{};
    TEXTMETRIC item{}, mark{};
    GetTextExtentPoint32(m_dc, "00:00:00", 8, &size);
    m_timeWidth = size.cx;
    GetTextMetrics(m_dc, &item);
    SelectObject(m_dc, m_fonts[MarkFont]);
    GetTextMetrics(m_dc, &mark);
    GetTextExtentPoint32(m_dc, "AM", 2, &size);
    m_markWidth = size.cx + 2;
    SelectObject(m_dc, m_fonts[ItemFont]);
    // Added to the y of item text, this puts both fonts on one baseline: ascents of 26 and 15 give
    // 11.
    m_markDrop = item.tmAscent - mark.tmAscent;
    return true;
}

void CPanelSurface::Free()
{
    // GDI objects must not be deleted while selected, so the original bitmap and font go back in
    // before anything is deleted.
    if (m_dc) {
        if (m_oldBitmap)
            SelectObject(m_dc, m_oldBitmap);
        if (m_oldFont)
            SelectObject(m_dc, m_oldFont);
    }
    for (HFONT& f : m_fonts) {
        if (f)
            DeleteObject(f);
        f = nullptr;
    }
    if (m_bitmap)
        DeleteObject(m_bitmap);
    if (m_dc)
        DeleteDC(m_dc);
    m_dc = nullptr;
    m_bitmap = nullptr;
    m_oldBitmap = m_oldFont = nullptr;
    m_bits = nullptr;
    m_bytes = 0;
}

void CPanelSurface::Select(Font font)
{
    if (m_dc)
        SelectObject(m_dc, m_fonts[font]);
}

void CPanelSurface::Text(int32_t x, int32_t y, const std::string& text)
{
    if (m_dc)
        TextOut(m_dc, x, y, text.c_str(), int(text.size()));
}
