// How the AVCHD panel fills the map window's fix: from the items it draws, and on attaching from the
// current camera table.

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

void CAVCVideoMetaTrans::SetNotifyWindow(HWND window)
{
    // The table lock first, as in Transform: the first record reads the current camera table.
    CAutoLock table(&m_tableLock);
    CAutoLock notify(&m_notifyLock);
    m_gps.SetWindow(window, [this](GpsFixMessage* message) { FillFixFromTable(message, false); });
}
