// The AVCHD panel's layout and drawing: three rows of camera items in five columns, or the GPS items
// in three; the date source's label, AM/PM beside the time and the stream clock.

#include "avchd/AVCVideoMetaTrans.h"

#include <cstdlib>
#include <cstring>

void CAVCVideoMetaTrans::SetPanelLayout()
{
    LayOut(m_panelMode, m_texts.Settings().twelveHour, m_panelMode == 0 ? 2 : 1);
}

std::string CAVCVideoMetaTrans::ItemText(AvcTextItem item)
{
    std::string text = m_texts.Text(item, Frame());
    if (GpsFixMessage* fix = m_gps.Pending())
        FillFixMessage(fix, item, text);
    return text;
}

void CAVCVideoMetaTrans::DrawItem(int column, int row, AvcTextItem item)
{
    DrawItemText(column, row, ItemText(item));
}

void CAVCVideoMetaTrans::DrawPanel()
{
    SetTextColor(m_canvas.Dc(), RGB(255, 32, 32));
    // The date source's label; "±" when the user's adjustment applies. Its colour stays for the items.
    const char* label = "EMB\xC2\xB1";
    switch (m_texts.Settings().dateMode) {
    case DateSourcePlaylist:
        label = "MPL\xC2\xB1";
        SetTextColor(m_canvas.Dc(), RGB(180, 180, 0));
        break;
    case DateSourceCreation:
        label = "DTC\xC2\xB1";
        SetTextColor(m_canvas.Dc(), RGB(128, 128, 128));
        break;
    case DateSourceLastWrite:
        label = "DTM\xC2\xB1";
        SetTextColor(m_canvas.Dc(), RGB(128, 128, 128));
        break;
    default: break;
    }
    m_canvas.SelectSmall();
    m_canvas.Text(m_labelX, m_labelY, std::string(label, m_dateSettings.adjust ? std::strlen(label) : 3));
    m_canvas.SelectLarge();

    if (m_panelMode == 0) {
        DrawItem(1, 1, AvcTextTimeCode);
        DrawItem(1, 2, AvcTextUserBits);
        DrawItem(2, 1, AvcTextTime);
    } else {
        DrawItem(1, 1, AvcTextTime);
    }
    if (const char* mark = m_texts.TimeMark()) {
        m_canvas.SelectMedium();
        m_canvas.Text(m_markX, m_markY, std::string(mark, 2));
        m_canvas.SelectLarge();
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
    SetTextColor(m_canvas.Dc(), RGB(128, 128, 128));
    DrawItem(1, 3, AvcTextTimeStamp);

    // The camera layout does not show the position; the map window still wants it.
    if (m_panelMode == 0 && m_gps.Pending())
        for (AvcTextItem item : {AvcTextLatitude, AvcTextLongitude, AvcTextAltitude, AvcTextSpeed})
            ItemText(item);
}
