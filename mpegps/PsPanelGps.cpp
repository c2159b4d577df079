// How the program-stream panel fills the map window's fix: from the items it draws, and on
// attaching from the current camera record.

#include "mpegps/PSVideoMetaTrans.h"

#include "mpegps/AriDataRecord.h"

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

void CPSVideoMetaTrans::SetNotifyWindow(HWND window)
{
    // The first fix reads the current record, which the streaming thread changes under the stream
    // lock; the stream lock comes before the notify lock, as in Transform.
    CAutoLock stream(&m_streamLock);
    CAutoLock notify(&m_notifyLock);
    m_gps.SetWindow(window, [this](GpsFixMessage* message) { FillFixFromRecord(message); });
}
