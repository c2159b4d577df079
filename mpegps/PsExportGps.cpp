// The program-stream GPS track: every camera record gives a fix; one that repeats the date, time,
// position and altitude of the record before adds no point.

#include "mpegps/PSMetaExport.h"

#include "core/export/ExportTexts.h"
#include "mpegps/AriDataRecord.h"

void CPSMetaExport::TrackPoint(const BYTE* record)
{
    PsRecordValues& f = m_fix;
    f = DecodeAriDataRecord(record, DateTimeAdjust{});
    if (f.gpsYear < 0) {
        // Without its own date the fix takes the recording's, which is the camera's local time.
        int32_t year = f.date.wYear, month = f.date.wMonth, day = f.date.wDay;
        if (f.gpsHour >= 0) {
            if (!m_zoneKnown)
                m_zoneKnown = AriRecord::TimeZone(record, &m_zoneMinutes);
            GpsDateFromCameraDate(&year, &month, &day, f.gpsHour, std::max(f.gpsMinute, 0), std::max(f.gpsSeconds, 0.0),
                                  m_zoneKnown ? m_zoneMinutes * 60 : 0);
        }
        f.gpsYear = year;
        f.gpsMonth = month;
        f.gpsDay = day;
    }
    const PsRecordValues& b = m_previousFix;
    const bool same = f.gpsYear == b.gpsYear && f.gpsMonth == b.gpsMonth && f.gpsDay == b.gpsDay &&
                      f.gpsHour == b.gpsHour && f.gpsMinute == b.gpsMinute &&
                      int32_t(f.gpsSeconds) == int32_t(b.gpsSeconds) && f.latitude.SameAngle(b.latitude) &&
                      f.longitude.SameAngle(b.longitude) && f.altitude == b.altitude;
    m_previousFix = f;
    if (same)
        return;
    if (!f.latitude.valid || !f.longitude.valid) {
        Write(m_gpx.Gap());
        return;
    }
    GpxPoint p;
    p.latitude = f.latitude.decimal;
    p.longitude = f.longitude.decimal;
    p.hasElevation = f.HasAltitude();
    p.elevation = f.altitude;
    if (f.gpsYear >= 0 && f.gpsHour >= 0 && f.gpsMinute >= 0 && f.gpsSeconds > -1)
        p.time = GpxCorrectedTimeText(f.gpsYear, f.gpsMonth, f.gpsDay, f.gpsHour, f.gpsMinute, int32_t(f.gpsSeconds), adjust);
    p.hasCourse = f.trackRef == 'T';
    p.course = f.track;
    p.hasSpeed = f.speedRef == 'K';
    p.speed = f.speed * 1000 / 3600;
    Write(m_gpx.Point(p));
}
