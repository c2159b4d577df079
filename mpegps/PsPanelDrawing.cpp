// The program-stream panel's layout and drawing: three rows of items in five columns (camera mode)
// or three (GPS mode), the source tag, AM/PM beside the time and the stream clock.

#include "mpegps/PSVideoMetaTrans.h"

#include <cstdio>
#include <cstring>

void CPSVideoMetaTrans::UpdatePanelLayout()
{
    const int32_t w = m_panelWidth, h = m_panelHeight;
    m_fontHeight = h == 100 ? 32 : -14;
    m_columnX[0] = 2;
    if (m_panelMode == 0) {
        m_columnX[1] = w * 13 / 43 + 2;
        m_columnX[2] = w * 25 / 43 + 2;
        m_columnX[3] = w * 31 / 43 + 2;
        m_columnX[4] = w * 37 / 43 + 2;
    } else {
        m_columnX[1] = w * 14 / 43 + 2;
        m_columnX[2] = m_columnX[3] = m_columnX[4] = w * 31 / 43 + 2;
    }
    m_rowY[0] = 0;
    m_rowY[1] = h / 3;
    m_rowY[2] = 2 * (h / 3);
    m_ampmX = m_columnX[m_panelMode == 0 ? 1 : 0] + m_timeWidth + 4;
    m_tagX = m_ampmX + 4 + (m_texts.Settings().twelveHour ? m_amWidth : 0);
}

bool CPSVideoMetaTrans::CreatePanelBitmap()
{
    BITMAPINFOHEADER format;
    std::memcpy(&format, m_outputFormat + offsetof(VIDEOINFOHEADER, bmiHeader), sizeof m_outputFormat - 48);
    if (!m_canvas.Create(m_widthInUse, m_panelHeight, format.biBitCount, m_fontHeight))
        return false;
    m_timeWidth = m_canvas.timeWidth;
    m_amWidth = m_canvas.amWidth + 2;
    m_ampmY = m_rowY[0] + m_canvas.largeAscent - m_canvas.mediumAscent;
    m_tagY = m_rowY[0] + 2;
    return true;
}

void CPSVideoMetaTrans::FreePanelBitmap() { m_canvas.Free(); }

void CPSVideoMetaTrans::DrawText(int column, int row, const std::string& text)
{
    m_canvas.Text(m_columnX[column - 1], m_rowY[row - 1], text);
}

std::string CPSVideoMetaTrans::ItemText(PsTextItem item)
{
    const PsTextFrame frame{m_record.size() >= size_t(kAriRecordSize) ? m_record.data() : nullptr,
                            m_dateDecoded ? &m_date : nullptr};
    std::string text = m_texts.Text(item, frame);
    if (m_pending)
        FillFixMessage(m_pending, item, text);
    return text;
}

void CPSVideoMetaTrans::DrawPanel()
{
    m_canvas.SetColour(RGB(255, 32, 32));
    // The date source's tag, with "±" when the user's adjustment applies.
    const char* tag = "EMB\xC2\xB1";
    COLORREF tagColour = RGB(255, 32, 32);
    switch (m_texts.Settings().dateSource) {
    case PsDateMoi: tag = "MOI\xC2\xB1"; tagColour = RGB(180, 180, 0); break;
    case PsDateThm: tag = "THM\xC2\xB1"; tagColour = RGB(180, 180, 0); break;
    case PsDateCreation: tag = "DTC\xC2\xB1"; tagColour = RGB(128, 128, 128); break;
    case PsDateLastWrite: tag = "DTM\xC2\xB1"; tagColour = RGB(128, 128, 128); break;
    default: break;
    }
    m_canvas.SelectSmall();
    m_canvas.SetColour(tagColour);
    m_canvas.Text(m_tagX, m_tagY, std::string(tag, m_adjust ? std::strlen(tag) : 3));
    m_canvas.SelectLarge();
    m_canvas.SetColour(RGB(255, 32, 32));

    if (m_panelMode == 0) {
        DrawText(1, 1, "--:--:--:--");
        DrawText(1, 2, "--:--:--:--");
        DrawText(2, 1, ItemText(PsTextTime));
    } else {
        DrawText(1, 1, ItemText(PsTextTime));
    }
    const char* mark = m_texts.TimeMark();
    if (m_panelMode == 0) {
        DrawText(2, 2, ItemText(PsTextDate));
        DrawText(3, 1, ItemText(PsTextShutter));
        DrawText(3, 2, ItemText(PsTextIris));
        DrawText(3, 3, ItemText(PsTextExposure));
        DrawText(4, 1, ItemText(PsTextGain));
        DrawText(4, 2, ItemText(PsTextFocusDistance));
        DrawText(4, 3, ItemText(PsTextFocusMode));
        DrawText(5, 1, ItemText(PsTextWhiteBalance));
        DrawText(5, 2, ItemText(PsTextStabiliser));
    } else {
        DrawText(1, 2, ItemText(PsTextDate));
        DrawText(2, 1, ItemText(PsTextLatitude));
        DrawText(2, 2, ItemText(PsTextLongitude));
        DrawText(2, 3, ItemText(PsTextAltitude));
        DrawText(3, 1, ItemText(PsTextSpeed));
        DrawText(3, 2, ItemText(PsTextDirection));
    }
    if (mark) {
        m_canvas.SelectMedium();
        m_canvas.Text(m_ampmX, m_ampmY, std::string(mark, 2));
        m_canvas.SelectLarge();
    }

    // The stream clock and the picture type.
    m_canvas.SetColour(RGB(128, 128, 128));
    const int64_t ms = (m_pts90k + 45) * 1000 / 90000;
    const char type = m_pictureType == 1 ? 'I' : m_pictureType == 2 ? 'P' : m_pictureType == 3 ? 'B' : '-';
    char clock[48];
    std::snprintf(clock, sizeof clock, "%02d:%02d:%02d.%03d%c", int(ms / 3600000 % 24), int(ms / 60000 % 60),
                  int(ms / 1000 % 60), int(ms % 1000), type);
    DrawText(1, 3, clock);

    if (m_panelMode == 0 && m_pending) {
        for (PsTextItem item : {PsTextLatitude, PsTextLongitude, PsTextAltitude, PsTextSpeed})
            ItemText(item);
    }
}
