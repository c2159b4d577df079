// The MP4/MOV panel's layout and drawing, and its GPS feed to the map window.

#include "mp4/MP4VideoMetaTrans.h"

#include "core/graph/PanelFontFit.h"

#include "win32/Kernel.h"
#include "win32/Messages.h"

#include <cmath>
#include <cstdio>
#include <cstring>

// Places the rows at thirds of the height and the columns at 43rds of the width, so the grid
// scales with the panel: at 720 wide, mode 0 has columns at 2, 219, 420, 521 and 621. Text widths
// and ascents count as 0 until the canvas is created, so positions built on them are right only
// when this runs after that.
void CMP4VideoMetaTrans::SetPanelLayout()
{
    const int32_t w = m_panelWidth, h = m_panelHeight;
    m_rowHeight = PanelFontHeightFor(w < 720 ? 29 : 32, w);
    m_rowY[0] = 0;
    m_rowY[1] = h / 3;
    m_rowY[2] = (h / 3) * 2;
    m_columnX[0] = 2;
    const int32_t timeWidth = m_canvas.Created() ? m_canvas.timeWidth : 0;
    if (m_panelMode == 0) {
        m_columnX[1] = w * 13 / 43 + 2;
        m_columnX[2] = w * 25 / 43 + 2;
        m_columnX[3] = w * 31 / 43 + 2;
        m_columnX[4] = w * 37 / 43 + 2;
        // The time stands in column 1 here and in column 0 in the other mode; either way the mark
        // starts 4 pixels past the time's width.
        m_ampmX = timeWidth + w * 13 / 43 + 6;
    } else {
        m_columnX[1] = w * 14 / 43 + 2;
        m_columnX[2] = m_columnX[3] = m_columnX[4] = w * 31 / 43 + 2;
        m_ampmX = timeWidth + 6;
    }
    const int32_t amWidth = m_canvas.Created() ? m_canvas.amWidth + 2 : 0;
    // With a 12-hour clock the label moves right to clear the mark; otherwise it starts near the
    // mark's place.
    m_labelX = m_texts.Settings().twelveHour ? m_ampmX + amWidth + 4 : m_ampmX + 4;
    m_labelY = 2;
    // The difference of the ascents puts the medium mark on the baseline of the large time beside
    // it.
    m_ampmY = m_canvas.Created() ? m_canvas.largeAscent - m_canvas.mediumAscent : 0;
}

// While a GPS message is pending, fetching a text also copies it into that message, so drawing the
// panel fills the message as a side effect.
std::string CMP4VideoMetaTrans::Item(Mp4TextItem item)
{
    std::string text = m_texts.Text(item, m_sample, m_hasDate ? &m_date : nullptr);
    if (m_pending)
        FillFix(item, text);
    return text;
}

void CMP4VideoMetaTrans::DrawPanel()
{
    const bool gpsPanel = m_panelMode != 0;
    COLORREF colour = 0;
    const char* label = Mp4SourceLabel(m_texts.Settings().dateSource, m_texts.Settings().timeSource, gpsPanel, &colour);
    m_canvas.SelectSmall();
    m_canvas.SetColour(colour);
    // Without m_adjust only the first three characters are drawn, so a label needs at least three.
    m_canvas.Text(m_labelX, m_labelY, std::string(label, m_adjust ? std::strlen(label) : 3));
    m_canvas.SelectLarge();
    auto at = [&](int column, int row, const std::string& text) { m_canvas.Text(m_columnX[column], m_rowY[row], text); };

    const std::string time = Item(Mp4TextTime);
    const char* mark = m_texts.TimeMark();
    if (!gpsPanel) {
        at(0, 0, Item(Mp4TextTimeCode));
        at(1, 0, time);
        at(2, 0, Item(Mp4TextShutter));
        at(3, 0, Item(Mp4TextGain));
        at(4, 0, Item(Mp4TextWhiteBalance));
        at(0, 1, "--:--:--:--");
        at(1, 1, Item(Mp4TextDate));
        at(2, 1, Item(Mp4TextFNumber));
        at(3, 1, Item(Mp4TextDistance));
        at(4, 1, "~---");
        at(2, 2, Item(Mp4TextProgram));
        at(3, 2, "----");
    } else {
        at(0, 0, time);
        at(1, 0, Item(Mp4TextLatitude));
        at(2, 0, Item(Mp4TextSpeed));
        at(0, 1, Item(Mp4TextDate));
        at(1, 1, Item(Mp4TextLongitude));
        at(2, 1, Item(Mp4TextCourse));
        at(1, 2, Item(Mp4TextAltitude));
    }
    if (mark) {
        m_canvas.SelectMedium();
        m_canvas.Text(m_ampmX, m_rowY[0] + m_ampmY, mark);
        m_canvas.SelectLarge();
    }
    m_canvas.SetColour(RGB(128, 128, 128));
    at(0, 2, Item(Mp4TextFilePosition));
    // This panel draws no GPS items, so they are fetched just for what Item writes into the
    // pending message; the course is not among them.
    if (!gpsPanel && m_pending)
        for (Mp4TextItem item : {Mp4TextLatitude, Mp4TextLongitude, Mp4TextAltitude, Mp4TextSpeed})
            Item(item);
}

// ---- GPS feed

void CMP4VideoMetaTrans::FillFix(Mp4TextItem item, const std::string& text)
{
    // A dash in second place marks a text without a value, and the message field stays as it was.
    // A minus sign before a digit still passes.
    if (text.size() < 2 || text[1] == '-')
        return;
    const std::string cut = text.substr(0, 18);
    switch (item) {
    case Mp4TextLatitude:
        m_pending->latitudeValid = 1;
        // The sample's value is divided from seconds of arc into degrees, so 162000 gives 45, and
        // then held within the valid range.
        m_pending->latitude = std::fmax(-90.0, std::fmin(90.0, m_sample.latitude / 3600));
        SetGpsFixText(m_pending->latitudeText, cut);
        break;
    case Mp4TextLongitude:
        m_pending->longitudeValid = 1;
        m_pending->longitude = std::fmax(-180.0, std::fmin(180.0, m_sample.longitude / 3600));
        SetGpsFixText(m_pending->longitudeText, cut);
        break;
    case Mp4TextAltitude: SetGpsFixText(m_pending->altitudeText, cut); break;
    case Mp4TextSpeed: SetGpsFixText(m_pending->speedText, cut); break;
    case Mp4TextCourse: SetGpsFixText(m_pending->directionText, cut); break;
    default: break;
    }
}

namespace {

std::string SixDecimals(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", v);
    return text;
}

} // namespace

// Ends the life of the pending message: a successful post hands it to the window, and every other
// path deletes it. m_pending is cleared first, so later Item calls cannot touch it.
void CMP4VideoMetaTrans::PostOrDropPending()
{
    GpsFixMessage* message = m_pending;
    m_pending = nullptr;
    if (!message)
        return;
    const std::string latitude = SixDecimals(message->latitude), longitude = SixDecimals(message->longitude);
    // Time is cut into half-second slots, and a running graph posts at most once per slot: 1499 ms
    // lies in slot 2, 1500 ms in slot 3.
    const uint64_t slot = GetTickCount64() / 500;
    const bool changed = latitude != m_postedLatitude || longitude != m_postedLongitude;
    const bool due = (m_State == State_Running && slot != m_lastSlot) || (m_State == State_Paused && m_frameCounter == 1);
    // PostMessage stands last so that it runs only when the other conditions hold. Slot and
    // position are stored only after success, so a failed post leaves the same position eligible
    // next time.
    if (m_notifyWindow && changed && due && PostMessage(m_notifyWindow, WM_GPS_FIX, WPARAM(message), 0)) {
        m_lastSlot = slot;
        m_postedLatitude = latitude;
        m_postedLongitude = longitude;
        return;
    }
    delete message;
}

// Lends a new message to Item through m_pending and then takes it back; the caller owns the
// result, which is null when memory runs out.
GpsFixMessage* CMP4VideoMetaTrans::FixOfCurrentSample()
{
    auto* message = new (std::nothrow) GpsFixMessage();
    if (!message)
        return nullptr;
    m_pending = message;
    // The texts as the GPS panel shows them, whatever the panel mode.
    for (Mp4TextItem item : {Mp4TextLatitude, Mp4TextLongitude, Mp4TextAltitude, Mp4TextSpeed})
        Item(item);
    m_pending = nullptr;
    return message;
}

void CMP4VideoMetaTrans::SetNotifyWindow(HWND window)
{
    CAutoLock stream(&m_streamLock);
    CAutoLock notify(&m_notifyLock);
    // Swapping or clearing an existing window sends no fix and keeps the last posted position, so
    // a replacement window hears of the next change.
    if (m_notifyWindow) {
        DiscardGpsFixMessages(window ? m_notifyWindow : nullptr);
        m_notify = window != nullptr;
        m_notifyWindow = window;
        return;
    }
    if (!window)
        return;
    m_notify = true;
    m_notifyWindow = window;
    m_postedLatitude.clear();
    m_postedLongitude.clear();
    GpsFixMessage* message = FixOfCurrentSample();
    if (!message)
        return;
    m_lastSlot = GetTickCount64() / 500;
    // The texts are taken before the post, because afterwards the message belongs to the receiver
    // and may already be gone.
    m_postedLatitude = SixDecimals(message->latitude);
    m_postedLongitude = SixDecimals(message->longitude);
    if (!PostMessage(window, WM_GPS_FIX, WPARAM(message), 0))
        delete message;
}
