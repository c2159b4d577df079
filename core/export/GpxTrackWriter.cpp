/*
 * Produces a GPX track piece by piece as text. Header comes first, then Point for each position
 * and Gap where positions are missing, and End last. The open-segment flag links them: Point opens
 * a segment when needed, and Gap or End closes it, so repeated gaps never create empty segments.
 */
#include "core/export/GpxTrackWriter.h"

#include "core/base/DateAdjust.h"
#include "core/export/ExportTexts.h"
#include "core/text/Printf.h"
#include "resources/VersionInfo.h"

std::string GpxTimeText(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second)
{
    return Printf("%d-%02d-%02dT%02d:%02d:%02dZ", year, month, day, hour, minute, second);
}

std::string GpxTimeTextMs(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, double seconds)
{
    // Width 6 counts the point and three decimals, so 5.25 seconds become "05.250".
    return Printf("%d-%02d-%02dT%02d:%02d:", year, month, day, hour, minute) + FixedText(seconds, 3, 6) + "Z";
}

std::string GpxCorrectedTimeText(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second,
                                 const DateTimeAdjust& a)
{
    // The fields are by-value parameters, so the correction changes only these copies and the
    // caller's date stays as it was.
    if (a.Active())
        AdjustDateTimeFields(year, month, day, hour, minute, second, a.years, a.months, a.days, a.hours, a.minutes,
                             a.seconds);
    return GpxTimeText(year, month, day, hour, minute, second);
}

std::string CGpxTrackWriter::Header()
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
           "<gpx\r\n"
           " version=\"1.0\"\r\n"
           " creator=\"KOBU Pro " KOBU_VERSION_TEXT " - " KOBU_WEB_ADDRESS "\"\r\n"
           " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\r\n"
           " xmlns=\"http://www.topografix.com/GPX/1/0\"\r\n"
           " xsi:schemaLocation=\"http://www.topografix.com/GPX/1/0 http://www.topografix.com/GPX/1/0/gpx.xsd\">\r\n"
           "  <trk>\r\n";
}

std::string CGpxTrackWriter::Point(const GpxPoint& p)
{
    std::string text;
    // Opened only when a point exists, so a track without positions has no segment at all.
    if (!m_segmentOpen) {
        m_segmentOpen = true;
        ++m_segments;
        text = "    <trkseg>\r\n";
    }
    text += "      <trkpt lat=\"" + FixedText(p.latitude, p.decimals) + "\" lon=\"" + FixedText(p.longitude, p.decimals) +
            "\">\r\n";
    if (p.hasElevation)
        text += "        <ele>" + FixedText(p.elevation, 2) + "</ele>\r\n";
    if (!p.time.empty())
        text += "        <time>" + p.time + "</time>\r\n";
    // Course and speed are point elements of GPX 1.0 that 1.1 no longer has, so they depend on the
    // namespace in Header. The 1.0 schema also fixes this order: elevation, time, course, speed.
    if (p.hasCourse)
        text += "        <course>" + FixedText(p.course, 1) + "</course>\r\n";
    if (p.hasSpeed)
        text += "        <speed>" + FixedText(p.speed, 2) + "</speed>\r\n";
    text += "      </trkpt>\r\n";
    ++m_points;
    return text;
}

std::string CGpxTrackWriter::Gap()
{
    if (!m_segmentOpen)
        return {};
    m_segmentOpen = false;
    return "    </trkseg>\r\n";
}

std::string CGpxTrackWriter::End()
{
    std::string text;
    // Gap never lowers the segment count, so zero means that no point was ever written.
    if (m_segments == 0)
        text = "    <!-- Warning: The video file has GPS headers but no actual GPS coordinates -->\r\n";
    text += Gap();
    text += "  </trk>\r\n</gpx>\r\n";
    return text;
}
