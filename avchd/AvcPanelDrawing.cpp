// The AVCHD panel's layout and drawing: three rows of camera items in five columns, or the GPS items
// in three; the date source's label, AM/PM beside the time and the stream clock.

#include "avchd/AVCVideoMetaTrans.h"

#include <cstdlib>
#include <cstring>

void CAVCVideoMetaTrans::SetPanelLayout()
{
    const int32_t w = m_panelWidth, h = m_panelHeight;
    m_fontHeight = h == 100 ? 32 : -14;
    m_columnX[0] = 2;
    m_rowY[0] = 0;
    m_rowY[1] = h / 3;
    m_rowY[2] = (h / 3) * 2;
    if (m_panelMode == 0) {
        m_columnX[1] = w * 13 / 43 + 2;
        m_columnX[2] = w * 25 / 43 + 2;
        m_columnX[3] = w * 31 / 43 + 2;
        m_columnX[4] = w * 37 / 43 + 2;
        m_ampmX = m_timeWidth + w * 13 / 43 + 6;
    } else {
        m_columnX[1] = w * 14 / 43 + 2;
        m_columnX[2] = m_columnX[3] = m_columnX[4] = w * 31 / 43 + 2;
        m_ampmX = m_timeWidth + 6;
    }
    m_labelX = m_ampmX + (m_texts.Settings().twelveHour ? m_amWidth : 0) + 4;
}

bool CAVCVideoMetaTrans::CreatePanelSurface()
{
    FreePanelSurface();
    BITMAPINFOHEADER format;
    std::memcpy(&format, m_outputFormat + offsetof(VIDEOINFOHEADER, bmiHeader), sizeof format);
    m_dc = CreateCompatibleDC(nullptr);
    auto font = [&](int height, const char* face) {
        return CreateFont(height, 0, 0, 0, FW_BOLD, 0, 0, 0, ANSI_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                          ANTIALIASED_QUALITY, DEFAULT_PITCH, face);
    };
    m_mainFont = font(m_fontHeight, "Courier New");
    m_middleFont = font(m_fontHeight * 7 / 12, "Arial");
    m_smallFont = font(m_fontHeight * 5 / 12, "Arial");
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = m_surfaceWidth;
    info.bmiHeader.biHeight = std::abs(m_panelHeight);
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = format.biBitCount ? format.biBitCount : 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    if (m_dc)
        m_bitmap = CreateDIBSection(m_dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!m_dc || !m_mainFont || !m_middleFont || !m_smallFont || !m_bitmap || !bits) {
        FreePanelSurface();
        return false;
    }
    m_bits = static_cast<BYTE*>(bits);
    m_oldBitmap = SelectObject(m_dc, m_bitmap);
    GdiFlush();
    SetTextColor(m_dc, RGB(255, 0, 0));
    SetBkColor(m_dc, RGB(0, 0, 0));
    m_oldFont = SelectObject(m_dc, m_mainFont);
    SIZE size{};
    TEXTMETRIC mainMetrics{}, middleMetrics{};
    GetTextExtentPoint32(m_dc, "00:00:00", 8, &size);
    m_timeWidth = size.cx;
    GetTextMetrics(m_dc, &mainMetrics);
    SelectObject(m_dc, m_middleFont);
    GetTextMetrics(m_dc, &middleMetrics);
    GetTextExtentPoint32(m_dc, "AM", 2, &size);
    m_amWidth = size.cx + 2;
    SelectObject(m_dc, m_mainFont);
    m_ampmY = m_rowY[0] + mainMetrics.tmAscent - middleMetrics.tmAscent;
    m_labelY = m_rowY[0] + 2;
    m_surface = true;
    return true;
}

void CAVCVideoMetaTrans::FreePanelSurface()
{
    if (m_dc) {
        if (m_oldBitmap)
            SelectObject(m_dc, m_oldBitmap);
        if (m_oldFont)
            SelectObject(m_dc, m_oldFont);
    }
    for (HGDIOBJ object : {HGDIOBJ(m_mainFont), HGDIOBJ(m_middleFont), HGDIOBJ(m_smallFont), HGDIOBJ(m_bitmap)})
        if (object)
            DeleteObject(object);
    if (m_dc)
        DeleteDC(m_dc);
    m_dc = nullptr;
    m_mainFont = m_middleFont = m_smallFont = nullptr;
    m_bitmap = nullptr;
    m_oldBitmap = m_oldFont = nullptr;
    m_bits = nullptr;
    m_surface = false;
}

std::string CAVCVideoMetaTrans::ItemText(AvcTextItem item)
{
    std::string text = m_texts.Text(item, Frame());
    if (m_pending)
        FillFixMessage(m_pending, item, text);
    return text;
}

void CAVCVideoMetaTrans::DrawItem(int column, int row, AvcTextItem item)
{
    const std::string text = ItemText(item);
    TextOut(m_dc, m_columnX[column - 1], m_rowY[row - 1], text.c_str(), int(text.size()));
}

void CAVCVideoMetaTrans::DrawPanel()
{
    SetTextColor(m_dc, RGB(255, 32, 32));
    // The date source's label; "±" when the user's adjustment applies. Its colour stays for the items.
    const char* label = "EMB\xC2\xB1";
    switch (m_texts.Settings().dateMode) {
    case DateSourcePlaylist:
        label = "MPL\xC2\xB1";
        SetTextColor(m_dc, RGB(180, 180, 0));
        break;
    case DateSourceCreation:
        label = "DTC\xC2\xB1";
        SetTextColor(m_dc, RGB(128, 128, 128));
        break;
    case DateSourceLastWrite:
        label = "DTM\xC2\xB1";
        SetTextColor(m_dc, RGB(128, 128, 128));
        break;
    default: break;
    }
    SelectObject(m_dc, m_smallFont);
    TextOut(m_dc, m_labelX, m_labelY, label, m_adjust ? int(std::strlen(label)) : 3);
    SelectObject(m_dc, m_mainFont);

    if (m_panelMode == 0) {
        DrawItem(1, 1, AvcTextTimeCode);
        DrawItem(1, 2, AvcTextUserBits);
        DrawItem(2, 1, AvcTextTime);
    } else {
        DrawItem(1, 1, AvcTextTime);
    }
    if (const char* mark = m_texts.TimeMark()) {
        SelectObject(m_dc, m_middleFont);
        TextOut(m_dc, m_ampmX, m_ampmY, mark, 2);
        SelectObject(m_dc, m_mainFont);
    }
    if (m_panelMode == 0) {
        DrawItem(2, 2, AvcTextDate);
        DrawItem(3, 1, AvcTextShutter);
        DrawItem(3, 2, AvcTextIris);
        DrawItem(3, 3, AvcTextExposure);
        DrawItem(4, 1, AvcTextGain);
        DrawItem(4, 2, AvcTextFocusDistance);
        DrawItem(4, 3, AvcTextFocusMode);
        DrawItem(5, 1, AvcTextWhiteBalance);
        DrawItem(5, 2, AvcTextStabiliser);
    } else {
        DrawItem(1, 2, AvcTextDate);
        DrawItem(2, 1, AvcTextLatitude);
        DrawItem(2, 2, AvcTextLongitude);
        DrawItem(2, 3, AvcTextAltitude);
        DrawItem(3, 1, AvcTextSpeed);
        DrawItem(3, 2, AvcTextTrack);
    }
    SetTextColor(m_dc, RGB(128, 128, 128));
    DrawItem(1, 3, AvcTextTimeStamp);

    // The camera layout does not show the position; the map window still wants it.
    if (m_panelMode == 0 && m_pending)
        for (AvcTextItem item : {AvcTextLatitude, AvcTextLongitude, AvcTextAltitude, AvcTextSpeed})
            ItemText(item);
}
