// The MP4/MOV GPS track: the fixes of the clip's GPS source one after the other (the log's, the
// metadata track's samples, or every fix inside each GPMF sample); a fix with the date and time of
// the one before adds no point.

#include "mp4/MP4MetaExport.h"

#include "core/export/ExportTexts.h"

#include <cmath>

// Writes header, points and end in that order. Cancelling or a failed write inside the loop
// returns at once, without the closing part.
bool CMP4MetaExport::ExportTrack()
{
    if (!Write(CGpxTrackWriter::Header()))
        return false;
    Mp4Track* meta = m_reader->MetaTrack();
    // With last below first the loop does not run, so a clip without a metadata track gives a
    // track with no points.
    int64_t first = 0, last = -1;
    int32_t firstFix = 0, lastFix = -1;
    if (m_gpsSource == Mp4GpsLog) {
        last = INT64_MAX;   // the log ends at its first missing fix
    } else if (meta) {
        last = meta->Index()->sampleCount - 1;
    }
    // Turns the frame range into times, and these into entries of the GPS source. If either lookup
    // fails or the end lies before the start, the limits set above stay and the whole source is
    // exported.
    if (rangeFlag && m_reader->VideoTrack()) {
        const int64_t from = m_reader->GetVideoSampleTime(int32_t(std::max<int64_t>(0, firstFrame)));
        const int64_t to = m_reader->GetVideoSampleTime(int32_t(std::max<int64_t>(0, lastFrame)));
        int32_t a = -1, b = -1, fa = 0, fb = -1;
        const bool found = m_gpsSource == Mp4GpsLog
                               ? SUCCEEDED(m_reader->GetGpsLogEntryAt(from, &a)) &&
                                     SUCCEEDED(m_reader->GetGpsLogEntryAt(to, &b))
                               : SUCCEEDED(m_reader->GetMetaSampleAtTime(from, &a, &fa)) &&
                                     SUCCEEDED(m_reader->GetMetaSampleAtTime(to, &b, &fb));
        if (found && a >= 0 && b >= a) {
            first = a;
            last = b;
            firstFix = std::max(fa, 0);
            lastFix = fb;
        }
    }
    if (m_gpsSource == Mp4GpsLocation) {
        double latitude = 0, longitude = 0, altitude = 0;
        GpsFixValues fix;
        const int32_t n = m_reader->GetLocation(&latitude, &longitude, &altitude);
        fix.latitude = latitude;
        fix.longitude = longitude;
        fix.altitude = altitude;
        fix.latitudeValid = fix.longitudeValid = n >= 2;
        fix.altitudeValid = n >= 3;
        WriteTrackPoint(fix);
    } else if (m_gpsSource >= Mp4GpsNmea && m_gpsSource <= Mp4GpsLog) {
        for (int64_t index = first; index <= last; ++index) {
            const bool gpmf = m_gpsSource == Mp4GpsGpmf;
            // The fix limits apply only to the first and last GPMF sample. For a range from sample
            // 4, fix 10, to sample 6, fix 3, it takes sample 4 from fix 10 on, all of sample 5 and
            // fixes 0 to 3 of sample 6.
            const int32_t from = gpmf && index == first ? firstFix : 0;
            const int32_t to = gpmf && index == last && lastFix >= 0 ? lastFix : INT32_MAX;
            bool end = false;
            for (int32_t k = from; k <= to && !end; ++k) {
                if (Cancelled())
                    return false;
                GpsFixValues fix;
                // False alone ends this sample and goes on with the next; false with end set stops
                // the outer loop as well.
                if (!ReadTrackFix(index, k, &fix, &end))
                    break;
                WriteTrackPoint(fix);
                if (WriteFailed())
                    return false;
                // The other sources have one fix per index.
                if (!gpmf)
                    break;
            }
            if (end)
                break;
        }
    }
    Write(m_gpx.End());
    // Also covers the writes whose results were not tested, such as those in WriteTrackPoint.
    return !WriteFailed();
}

// Reads one fix and tells the loop how to go on. For the first three sources an unreadable fix is
// cleared and still returned as true, so it can become a gap in the track. For GPMF false means no
// further fix in this sample, and for the log it means the end of the source.
bool CMP4MetaExport::ReadTrackFix(int64_t index, int32_t fixInSample, GpsFixValues* fix, bool* end)
{
    // The log's loop has no real upper limit, so the index is capped before it is narrowed to 32
    // bits.
    const int32_t n = int32_t(std::min<int64_t>(index, INT32_MAX));
    switch (m_gpsSource) {
    case Mp4GpsNmea: return SUCCEEDED(m_reader->GetNmeaFix(n, fix)) || (fix->Clear(), true);
    case Mp4GpsRtmd: return SUCCEEDED(m_reader->GetRtmdGpsFix(n, fix)) || (fix->Clear(), true);
    case Mp4GpsCamm: return SUCCEEDED(m_reader->GetMetaTrackGpsFix(n, fix)) || (fix->Clear(), true);
    case Mp4GpsGpmf: return m_reader->MetaTrack()->ParseGpmfGps5(n, fixInSample, fix) == S_OK;
    case Mp4GpsLog:
        *end = FAILED(m_reader->GetGpsLogFixByIndex(n, fix));
        return !*end;
    default: return false;
    }
}

void CMP4MetaExport::WriteTrackPoint(const GpsFixValues& f)
{
    const GpsFixValues& b = m_previousTrackFix;
    // Only date and time are compared, not the position. Two fixes that both lack date and time
    // count as the same, so a run of them adds at most its first. The comparison must come before
    // the assignment below, because b refers to the stored fix.
    const bool same = m_havePreviousTrackFix && f.dateValid == b.dateValid && f.timeValid == b.timeValid &&
                      (!f.dateValid || (f.year == b.year && f.month == b.month && f.day == b.day)) &&
                      (!f.timeValid || (f.hour == b.hour && f.minute == b.minute && f.seconds == b.seconds));
    m_previousTrackFix = f;
    m_havePreviousTrackFix = true;
    if (same)
        return;
    if (!f.HasPosition()) {
        Write(m_gpx.Gap());
        return;
    }
    GpxPoint p;
    p.decimals = 7;
    p.latitude = f.latitude / 3600;
    p.longitude = f.longitude / 3600;
    // An altitude the source does not give is no elevation.
    p.hasElevation = f.altitudeValid && f.altitude > -1000000;
    p.elevation = f.altitude;
    // A point gets a time only if both date and time are valid. In the corrected text, position 19
    // is just behind the seconds of YYYY-MM-DDThh:mm:ss, so the zero milliseconds land before the
    // zone mark.
    if (f.timeValid && f.dateValid) {
        // A correction drops the milliseconds.
        if (adjust.Active())
            p.time = GpxCorrectedTimeText(f.year, f.month, f.day, f.hour, f.minute, int32_t(f.seconds), adjust)
                         .insert(19, ".000");
        else
            p.time = GpxTimeTextMs(f.year, f.month, f.day, f.hour, f.minute, f.seconds);
    }
    p.hasCourse = f.courseValid;
    p.course = f.course;
    p.hasSpeed = f.speedValid;
    // From km/h to the metres per second of GPX: 36 becomes 10.
    p.speed = f.speed * 1000 / 3600;
    Write(m_gpx.Point(p));
}
