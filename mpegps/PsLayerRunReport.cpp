// What the program-stream layer reports after a run for the writers' metadata: the first frame's
// date and the span drawn, the camera's time zone and the first GPS fix.

#include "mpegps/PSLayerTrans.h"

#include "mpegps/AriDataRecord.h"
#include "win32/Kernel.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

int64_t FileTimeOf(const SYSTEMTIME& st)
{
    FILETIME ft{};
    if (!SystemTimeToFileTime(&st, &ft))
        return 0;
    return int64_t(uint64_t(ft.dwHighDateTime) << 32 | ft.dwLowDateTime);
}

} // namespace

void CPSLayerTrans::TakeGps(const BYTE* r)
{
    if (m_gpsTaken || !r || !AriRecord::HasGps(r))
        return;
    if (double metres = 0; AriRecord::Altitude(r, &metres))
        m_altitude = metres;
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
        m_gpsTime = FileTimeOf(st);
    }
    AriPosition latitude, longitude;
    if (AriRecord::Latitude(r, &latitude) && AriRecord::Longitude(r, &longitude)) {
        m_latitude = latitude.decimal;
        m_longitude = longitude.decimal;
        m_gpsTaken = true;
    }
}

bool CPSLayerTrans::GetRunReport(int64_t* creation, int64_t* modification, int32_t* zoneMinutes, int64_t* gpsTime,
                                 double* latitude, double* longitude, double* altitude, int32_t* dateSource) const
{
    const int64_t created = m_haveFirstDate ? FileTimeOf(m_firstDate) : 0;
    const REFERENCE_TIME first = FirstStreamTime(), last = LastStreamTime();
    int32_t zone = INT_MAX;
    int32_t minutes = 0;
    if (m_haveFirstRecord && m_firstRecord.hasRecord && !m_texts.baseGiven &&
        m_texts.Settings().dateSource == PsDateCamera && AriRecord::TimeZone(m_firstRecord.record, &minutes))
        zone = minutes;
    if (creation)
        *creation = created;
    if (modification)
        *modification = created != 0 && first != kNoTime && last >= first ? created + (last - first) : created;
    if (zoneMinutes)
        *zoneMinutes = zone;
    if (gpsTime)
        *gpsTime = m_gpsTime;
    if (latitude)
        *latitude = m_latitude;
    if (longitude)
        *longitude = m_longitude;
    if (altitude)
        *altitude = m_altitude;
    if (dateSource)
        *dateSource = m_texts.Settings().dateSource;
    return true;
}
