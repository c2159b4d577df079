// The AVCHD GPS track: each access unit with GPS data gives a fix; a fix that repeats the date,
// time, position and altitude of the one before adds no point.

#include "avchd/AVCMetaExport.h"

#include "avchd/AvcItemTexts.h"
#include "core/export/ExportTexts.h"

void CAVCMetaExport::ParseGpsFix()
{
    m_fix = ReadAvcGpsValues(m_tags);
    if (m_fix.year >= 0)
        return;
    // Without its own date the fix takes the camera's, which is local time.
    const MetaTagEntry* d = m_tags.Find(MdpmTag::DateZone);
    const MetaTagEntry* t = m_tags.Find(MdpmTag::Time);
    SYSTEMTIME camera;
    if (!d || !t || (d->data[3] & 0x0F) > 9 || (t->data[3] & 0x0F) > 9 || !DecodeMdpmDate(m_tags, &camera))
        return;
    int32_t year = camera.wYear, month = camera.wMonth, day = camera.wDay;
    if (m_fix.hour >= 0 && m_zoneKnown)
        GpsDateFromCameraDate(&year, &month, &day, m_fix.hour, m_fix.minute, m_fix.seconds, m_zoneSeconds);
    m_fix.year = year;
    m_fix.month = month;
    m_fix.day = day;
}

void CAVCMetaExport::WriteGpxPoint()
{
    const AvcGpsValues &a = m_fix, &b = m_previousFix;
    if (a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour && a.minute == b.minute &&
        int32_t(a.seconds) == int32_t(b.seconds) && a.latitude.SameAngle(b.latitude) &&
        a.longitude.SameAngle(b.longitude) && a.altitude == b.altitude)
        return;
    if (!a.latitude.valid || !a.longitude.valid) {
        Write(m_gpx.Gap());
        return;
    }
    GpxPoint p;
    p.latitude = a.latitude.decimal;
    p.longitude = a.longitude.decimal;
    p.hasElevation = a.HasAltitude();
    p.elevation = a.altitude;
    if (a.year >= 0 && a.hour >= 0 && a.minute >= 0 && a.seconds >= 0)
        p.time = GpxCorrectedTimeText(a.year, a.month, a.day, a.hour, a.minute, int32_t(a.seconds), adjust);
    p.hasCourse = a.trackValid && a.trackRef == 'T';
    p.course = a.track;
    p.hasSpeed = a.speedValid && a.speedUnit == 'K';
    p.speed = a.speed * 1000 / 3600;
    Write(m_gpx.Point(p));
}
