// What the program-stream layer reports after a run for the writers' metadata: the first frame's
// date and the span drawn, the camera's time zone and the first GPS fix.

#include "mpegps/PSLayerTrans.h"

#include "mpegps/AriDataRecord.h"
#include "win32/Kernel.h"

#include <algorithm>
#include <climits>
#include <cmath>

void CPSLayerTrans::TakeGps(const BYTE* r)
{
    if (m_gps.taken || !r || !AriRecord::HasGps(r))
        return;
    if (double metres = 0; AriRecord::Altitude(r, &metres))
        m_gps.altitude = metres;
    int32_t hours = 0, minutes = 0;
    double seconds = 0;
    if (AriRecord::GpsTime(r, &hours, &minutes, &seconds)) {
        SYSTEMTIME st{};
        int32_t year = 1601, month = 1, day = 1;
        if (!AriRecord::GpsDate(r, &year, &month, &day))
            year = 1601, month = 1, day = 1;
        seconds = std::min(seconds, 59.999);
        st.wYear = WORD(year);
        st.wMonth = WORD(month);
        st.wDay = WORD(day);
        st.wHour = WORD(hours);
        st.wMinute = WORD(minutes);
        st.wSecond = WORD(seconds);
        st.wMilliseconds = WORD(std::lround((seconds - std::floor(seconds)) * 1000));
        m_gps.time = FileTimeOfDate(st);
    }
    AriPosition latitude, longitude;
    if (AriRecord::Latitude(r, &latitude) && AriRecord::Longitude(r, &longitude)) {
        m_gps.latitude = latitude.decimal;
        m_gps.longitude = longitude.decimal;
        m_gps.taken = true;
    }
}

bool CPSLayerTrans::GetRunReport(int64_t* creation, int64_t* modification, int32_t* zoneMinutes, int64_t* gpsTime,
                                 double* latitude, double* longitude, double* altitude, int32_t* dateSource) const
{
    const int64_t created = m_first.FileTime();
    int32_t zone = INT_MAX;
    int32_t minutes = 0;
    if (m_first.HasRecord() && m_first.RecordSeen().hasRecord && !m_texts.baseGiven &&
        m_texts.Settings().dateSource == PsDateCamera && AriRecord::TimeZone(m_first.RecordSeen().record, &minutes))
        zone = minutes;
    if (creation)
        *creation = created;
    if (modification)
        *modification = created != 0 ? created + DrawnSpan() : 0;
    if (zoneMinutes)
        *zoneMinutes = zone;
    if (gpsTime)
        *gpsTime = m_gps.time;
    if (latitude)
        *latitude = m_gps.latitude;
    if (longitude)
        *longitude = m_gps.longitude;
    if (altitude)
        *altitude = m_gps.altitude;
    if (dateSource)
        *dateSource = m_texts.Settings().dateSource;
    return true;
}
