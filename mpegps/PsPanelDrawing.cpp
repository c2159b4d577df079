// The program-stream panel's layout and drawing: three rows of items in five columns (camera mode)
// or three (GPS mode), the source tag, AM/PM beside the time and the stream clock.

#include "mpegps/PSVideoMetaTrans.h"

#include <cstdio>
#include <cstring>

// Lays out and paints the metadata panel from the current camera record and decoded date. ItemText
// turns both into one item's text, and while a map fix is pending it also copies that text into
// the fix, so drawing an item feeds the map. DrawPanel paints the source tag, then the items by
// column and row for the current mode, then the AM/PM mark and the stream clock.
void CPSVideoMetaTrans::UpdatePanelLayout()
{
    // The last argument agrees with the column where DrawPanel puts the time: 2 in camera mode, 1
    // in GPS mode.
    LayOut(m_panelMode, m_texts.Settings().twelveHour, m_panelMode == 0 ? 2 : 1);
}

std::string CPSVideoMetaTrans::ItemText(PsTextItem item)
{
    // A record shorter than 247 bytes is passed as null, as is a date not yet decoded, so the
    // formatter must cope with either.
    const PsTextFrame frame{m_record.size() >= size_t(kAriRecordSize) ? m_record.data() : nullptr,
                            m_dateDecoded ? &m_date : nullptr};
    std::string text = m_texts.Text(item, frame);
    if (GpsFixMessage* fix = m_gps.Pending())
        FillFixMessage(fix, item, text);
    return text;
}

void CPSVideoMetaTrans::DrawPanel()
{
    SetTextColor(m_canvas.Dc(), RGB(255, 32, 32));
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
    SetTextColor(m_canvas.Dc(), tagColour);
    // Each tag is three letters plus the two UTF-8 bytes of the sign, so a length of 3 cuts the
    // sign off whole.
    m_canvas.Text(m_labelX, m_labelY, std::string(tag, m_adjust ? std::strlen(tag) : 3));
    m_canvas.SelectLarge();
    SetTextColor(m_canvas.Dc(), RGB(255, 32, 32));

    if (m_panelMode == 0) {
        DrawItemText(1, 1, "--:--:--:--");
        DrawItemText(1, 2, "--:--:--:--");
        DrawItemText(2, 1, ItemText(PsTextTime));
    } else {
        DrawItemText(1, 1, ItemText(PsTextTime));
    }
    const char* mark = m_texts.TimeMark();
    if (m_panelMode == 0) {
        DrawItemText(2, 2, ItemText(PsTextDate));
        DrawItemText(3, 1, ItemText(PsTextShutter));
        DrawItemText(3, 2, ItemText(PsTextIris));
        DrawItemText(3, 3, ItemText(PsTextExposure));
        DrawItemText(4, 1, ItemText(PsTextGain));
        DrawItemText(4, 2, ItemText(PsTextFocusDistance));
        DrawItemText(4, 3, ItemText(PsTextFocusMode));
        DrawItemText(5, 1, ItemText(PsTextWhiteBalance));
        DrawItemText(5, 2, ItemText(PsTextStabiliser));
    } else {
        DrawItemText(1, 2, ItemText(PsTextDate));
        DrawItemText(2, 1, ItemText(PsTextLatitude));
        DrawItemText(2, 2, ItemText(PsTextLongitude));
        DrawItemText(2, 3, ItemText(PsTextAltitude));
        DrawItemText(3, 1, ItemText(PsTextSpeed));
        DrawItemText(3, 2, ItemText(PsTextDirection));
    }
    if (mark) {
        m_canvas.SelectMedium();
        // Exactly two bytes are taken, so a non-null mark must hold at least two.
        m_canvas.Text(m_markX, m_markY, std::string(mark, 2));
        m_canvas.SelectLarge();
    }

    // The stream clock and the picture type.
    SetTextColor(m_canvas.Dc(), RGB(128, 128, 128));
    // Adding 45, half of the 90 ticks in a millisecond, rounds to the nearest: 90044 gives 1000
    // ms, 90045 gives 1001.
    const int64_t ms = (m_pts90k + 45) * 1000 / 90000;
    const char type = m_pictureType == 1 ? 'I' : m_pictureType == 2 ? 'P' : m_pictureType == 3 ? 'B' : '-';
    char clock[48];
    std::snprintf(clock, sizeof clock, "%02d:%02d:%02d.%03d%c", int(ms / 3600000 % 24), int(ms / 60000 % 60),
                  int(ms / 1000 % 60), int(ms % 1000), type);
    DrawItemText(1, 3, clock);

    // Camera mode draws no position items, so they are formatted here only for ItemText's side
    // effect on the pending fix; the returned texts are dropped.
    if (m_panelMode == 0 && m_gps.Pending()) {
        for (PsTextItem item : {PsTextLatitude, PsTextLongitude, PsTextAltitude, PsTextSpeed})
            ItemText(item);
    }
}
