// The AVCHD panel's GPS feed to the map window: at most one GpsFixMessage a wall-clock second while
// running (or the first frame after a start, flush or seek while paused), only when the position
// changed. The map window deletes what it receives; everything not posted is deleted here.

#include "avchd/AVCVideoMetaTrans.h"

void CAVCVideoMetaTrans::FillFixMessage(GpsFixMessage* message, AvcTextItem item, const std::string& text)
{
    // Only a formatted value, never a placeholder.
    if (text.size() < 2 || text[1] == '-')
        return;
    double degrees = 0;
    switch (item) {
    case AvcTextLatitude:
        message->latitudeValid = 1;
        message->latitude = MdpmPosition(m_tags, true, &degrees) ? degrees : 0.0;
        SetGpsFixText(message->latitudeText, text);
        break;
    case AvcTextLongitude:
        message->longitudeValid = 1;
        message->longitude = MdpmPosition(m_tags, false, &degrees) ? degrees : 0.0;
        SetGpsFixText(message->longitudeText, text);
        break;
    case AvcTextAltitude: SetGpsFixText(message->altitudeText, text); break;
    case AvcTextSpeed: SetGpsFixText(message->speedText, text); break;
    case AvcTextTrack: SetGpsFixText(message->directionText, text); break;
    default: break;
    }
}

void CAVCVideoMetaTrans::FillFixFromTable(GpsFixMessage* message, bool withTrack)
{
    for (AvcTextItem item : {AvcTextLatitude, AvcTextLongitude, AvcTextAltitude, AvcTextSpeed, AvcTextTrack})
        if (item != AvcTextTrack || withTrack)
            FillFixMessage(message, item, m_texts.Text(item, Frame()));
}

void CAVCVideoMetaTrans::PostOrDropPending()
{
    GpsFixMessage* message = m_pending;
    m_pending = nullptr;
    if (!message)
        return;
    const std::time_t now = std::time(nullptr);
    const bool post = m_notifyWindow &&
                      (message->latitude != m_postedLatitude || message->longitude != m_postedLongitude) &&
                      ((m_State == State_Running && now != m_lastPostSecond) ||
                       (m_State == State_Paused && m_samples == 1));
    if (post && PostMessage(m_notifyWindow, WM_GPS_FIX, WPARAM(message), 0)) {
        m_lastPostSecond = now;
        m_postedLatitude = message->latitude;
        m_postedLongitude = message->longitude;
        return;
    }
    delete message;
}

void CAVCVideoMetaTrans::SetNotifyWindow(HWND window)
{
    // The table lock first, as in Transform: the first record reads the current camera table.
    CAutoLock table(&m_tableLock);
    CAutoLock notify(&m_notifyLock);
    if (m_notifyWindow) {
        if (window) {
            DiscardGpsFixMessages(m_notifyWindow);
        } else {
            m_notify = false;
            DiscardGpsFixMessages(nullptr);
        }
        m_notifyWindow = window;
        return;
    }
    if (!window)
        return;
    m_notify = true;
    m_notifyWindow = window;
    m_postedLatitude = m_postedLongitude = 999.0;
    auto* message = new (std::nothrow) GpsFixMessage();
    if (!message)
        return;
    FillFixFromTable(message, false);
    m_lastPostSecond = std::time(nullptr);
    m_postedLatitude = message->latitude;
    m_postedLongitude = message->longitude;
    if (!PostMessage(window, WM_GPS_FIX, WPARAM(message), 0))
        delete message;
}
