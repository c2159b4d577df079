// The program-stream panel's GPS feed to the map window: at most one GpsFixMessage a wall-clock
// second while running (or the first picture after a seek while paused), only when the position
// changed. The map window deletes what it receives; everything not posted is deleted here.

#include "mpegps/PSVideoMetaTrans.h"

#include "mpegps/AriDataRecord.h"

GpsFixMessage* CPSVideoMetaTrans::NewFixMessage() const { return new (std::nothrow) GpsFixMessage(); }

void CPSVideoMetaTrans::FillFixMessage(GpsFixMessage* message, PsTextItem item, const std::string& text)
{
    if (text.size() < 2 || text[1] == '-')
        return;
    const BYTE* record = m_record.size() >= size_t(kAriRecordSize) ? m_record.data() : nullptr;
    AriPosition position;
    switch (item) {
    case PsTextLatitude:
        message->latitudeValid = 1;
        message->latitude = record && AriRecord::Latitude(record, &position) ? position.decimal : 0.0;
        SetGpsFixText(message->latitudeText, text);
        break;
    case PsTextLongitude:
        message->longitudeValid = 1;
        message->longitude = record && AriRecord::Longitude(record, &position) ? position.decimal : 0.0;
        SetGpsFixText(message->longitudeText, text);
        break;
    case PsTextAltitude: SetGpsFixText(message->altitudeText, text); break;
    case PsTextSpeed: SetGpsFixText(message->speedText, text); break;
    case PsTextDirection: SetGpsFixText(message->directionText, text); break;
    default: break;
    }
}

void CPSVideoMetaTrans::FillFixFromRecord(GpsFixMessage* message)
{
    const PsTextFrame frame{m_record.size() >= size_t(kAriRecordSize) ? m_record.data() : nullptr, nullptr};
    for (PsTextItem item : {PsTextLatitude, PsTextLongitude, PsTextAltitude, PsTextSpeed})
        FillFixMessage(message, item, m_texts.Text(item, frame));
}

void CPSVideoMetaTrans::PostOrDropPending()
{
    GpsFixMessage* message = m_pending;
    m_pending = nullptr;
    if (!message)
        return;
    const std::time_t now = std::time(nullptr);
    bool post = m_notifyWindow &&
                (message->latitude != m_postedLatitude || message->longitude != m_postedLongitude) &&
                ((m_State == State_Running && now != m_lastPostSecond) ||
                 (m_State == State_Paused && m_frameCounter == 1));
    if (post && PostMessage(m_notifyWindow, WM_GPS_FIX, WPARAM(message), 0)) {
        m_lastPostSecond = now;
        m_postedLatitude = message->latitude;
        m_postedLongitude = message->longitude;
        return;
    }
    delete message;
}

void CPSVideoMetaTrans::SetNotifyWindow(HWND window)
{
    // The first fix reads the current record, which the streaming thread changes under the stream
    // lock; the stream lock comes before the notify lock, as in Transform.
    CAutoLock stream(&m_streamLock);
    CAutoLock notify(&m_notifyLock);
    if (m_notifyWindow) {
        if (!window) {
            m_feedActive = false;
            DiscardGpsFixMessages(nullptr);
        } else {
            DiscardGpsFixMessages(m_notifyWindow);
            m_feedActive = true;
        }
        m_notifyWindow = window;
        return;
    }
    if (!window)
        return;
    m_feedActive = true;
    m_notifyWindow = window;
    m_postedLatitude = m_postedLongitude = 1000.0;
    GpsFixMessage* message = NewFixMessage();
    if (!message)
        return;
    FillFixFromRecord(message);
    m_lastPostSecond = std::time(nullptr);
    m_postedLatitude = message->latitude;
    m_postedLongitude = message->longitude;
    if (!PostMessage(window, WM_GPS_FIX, WPARAM(message), 0))
        delete message;
}
