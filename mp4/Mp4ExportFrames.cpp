// The MP4/MOV metadata export's rows and cues: the GPS path (the clip's own date, or none, with the
// frame's fix) and the date path (.THM date or file times, with the .THM's exposure).

#include "mp4/MP4MetaExport.h"

#include "core/camera/AvcDateSource.h"
#include "core/export/ExportTexts.h"
#include "core/export/MetaCsvLayout.h"
#include "core/export/SubtitleCueLayout.h"

namespace {

constexpr double kMilesPerKilometre = 0.6213711922;
constexpr double kFeetPerMetre = 3.28083989501;

// Two missing values are equal whatever numbers they hold; a missing and a present value always
// differ.
bool SameValue(bool aValid, double a, bool bValid, double b) { return aValid == bValid && (!aValid || a == b); }

struct FixTexts {
    std::string latitude, longitude, altitude, altitudeUnits, speed, speedUnits, track, trackRef;
};

// Builds the texts for both outputs; a value the fix lacks stays an empty string. Positions come
// in arc seconds, altitude in metres and speed in km/h: 127,800 is formatted as 35.5 degrees, and
// in imperial units 100 km/h as about 62.1 mi/h.
FixTexts MakeFixTexts(const GpsFixValues& f, const MetaExportSettings& s, bool cue)
{
    FixTexts t;
    auto position = [&](bool valid, double arcSeconds, bool latitude) -> std::string {
        if (!valid)
            return {};
        if (s.decimalDegrees)
            return FixedText(arcSeconds / 3600, 7);
        const DmsParts p = DmsOfArcSeconds(arcSeconds, latitude);
        return cue ? DmsCueText(p.degrees, p.minutes, p.seconds, p.ref) : DmsCellText(p.degrees, p.minutes, p.seconds, p.ref);
    };
    t.latitude = position(f.latitudeValid, f.latitude, true);
    t.longitude = position(f.longitudeValid, f.longitude, false);
    if (f.altitudeValid) {
        t.altitude = FixedText(s.imperialUnits ? f.altitude * kFeetPerMetre : f.altitude, 1);
        t.altitudeUnits = s.imperialUnits ? "ft" : "m";
    }
    if (f.speedValid) {
        t.speed = FixedText(s.imperialUnits ? f.speed * kMilesPerKilometre : f.speed, 1);
        t.speedUnits = s.imperialUnits ? "mi/h" : "km/h";
    }
    if (f.courseValid) {
        t.track = FixedText(f.course, 1);
        t.trackRef = "T";
    }
    // A cue gets the unit inside the value's text, while a CSV row takes value and unit from
    // separate fields. This must follow the conversions above, since it appends to their results.
    if (cue) {
        if (f.altitudeValid)
            t.altitude += " " + t.altitudeUnits;
        if (f.speedValid)
            t.speed += " " + t.speedUnits;
        // The two bytes are the degree sign in UTF-8.
        if (f.courseValid)
            t.track += "\xC2\xB0 T";
    }
    return t;
}

} // namespace

std::string CMP4MetaExport::Progress() const
{
    return ProgressText(GetProgress(), progressAsFrameCount, m_rateType, dropFrameSemicolons, m_rateNum, m_rateDen);
}

std::string CMP4MetaExport::DateText() const
{
    // Without a valid date the text is empty, as in TimeText, so stale fields of m_date do not
    // reach the output.
    return m_dateValid ? ExportDateText(dateFormat, m_date.wYear, m_date.wMonth, m_date.wDay) : std::string();
}

std::string CMP4MetaExport::TimeText(bool cue) const
{
    // The twelve-hour setting applies to cues only; CSV rows pass false whatever the setting is.
    return m_dateValid ? ExportTimeText(m_date.wHour, m_date.wMinute, m_date.wSecond, cue && twelveHour) : std::string();
}

// Writes a cue or a CSV row for one frame, or nothing, depending on the mode. It reads
// m_previousUnixTime but does not update it, so the caller must do that between frames.
void CMP4MetaExport::WriteGpsFrame(const GpsFixValues& fix)
{
    const bool first = GetProgress() == 0;
    if (mode == ExportSubtitles) {
        // Frames within the same second share one cue: at 25 fps a steady clock opens a new cue
        // about every 25 frames.
        if (first || m_unixTime != m_previousUnixTime) {
            const FixTexts f = MakeFixTexts(fix, *this, true);
            CueTexts t;
            t.time = TimeText(true);
            t.date = DateText();
            t.progress = Progress();
            t.latitude = f.latitude;
            t.longitude = f.longitude;
            t.altitude = f.altitude;
            t.speed = f.speed;
            t.track = f.track;
            // The cue starts at the frame's place in the clip, not at its recorded time, so gaps
            // in the recording do not shift the subtitles.
            const int64_t start = FrameMilliseconds(GetProgress(), m_rateNum, m_rateDen);
            Write(m_cues.Open(start, SubtitleCueLines(subtitleLayout, CueFlavour::Gps, t, decimalDegrees)));
        }
        return;
    }
    const GpsFixValues& b = m_previousFix;
    // A normal clock stays or advances by one second: after 100, both 100 and 101 are no jump, but
    // 99 and 102 are.
    const bool jump = m_unixTime < m_previousUnixTime || m_unixTime > m_previousUnixTime + 1;
    bool write = first || mode == ExportCsvEveryFrame;
    if (!write && mode == ExportCsvAnyChange)
        write = jump || !SameValue(fix.latitudeValid, fix.latitude, b.latitudeValid, b.latitude) ||
                !SameValue(fix.longitudeValid, fix.longitude, b.longitudeValid, b.longitude) ||
                !SameValue(fix.altitudeValid, fix.altitude, b.altitudeValid, b.altitude) ||
                !SameValue(fix.speedValid, fix.speed, b.speedValid, b.speed) ||
                !SameValue(fix.courseValid, fix.course, b.courseValid, b.course);
    else if (!write)
        write = (sceneMask & ExportChange::DateTime) && jump;
    // Stored even when no row is written, so a change is measured against the frame before and not
    // against the last row.
    m_previousFix = fix;
    if (!write)
        return;
    const FixTexts f = MakeFixTexts(fix, *this, false);
    MetaCsvRow row;
    row.progress = Progress();
    row.date = DateText();
    row.time = TimeText(false);
    row.latitude = f.latitude;
    row.longitude = f.longitude;
    row.altitude = f.altitude;
    row.altitudeUnits = f.altitudeUnits;
    row.speed = f.speed;
    row.speedUnits = f.speedUnits;
    row.track = f.track;
    row.trackRef = f.trackRef;
    Write(row.Line());
}

// The counterpart of WriteGpsFrame for clips dated without a fix. Cues again follow the second,
// but CSV rows do not look for changes: either every frame gets a row or only the first does.
void CMP4MetaExport::WriteDateFrame()
{
    const bool first = GetProgress() == 0;
    const bool thm = dateSource == DateSourceThm;
    if (mode == ExportSubtitles) {
        if (!first && m_unixTime == m_previousUnixTime)
            return;
        CueTexts t;
        t.time = TimeText(true);
        t.date = DateText();
        t.progress = Progress();
        // Exposure texts exist only for the .THM source; cues and CSV rows each draw on their own
        // prepared set.
        if (thm)
            PutThmTexts(m_thmCues, &t);
        const int64_t start = FrameMilliseconds(GetProgress(), m_rateNum, m_rateDen);
        Write(m_cues.Open(start, SubtitleCueLines(subtitleLayout, thm ? CueFlavour::Thm : CueFlavour::DateOnly, t,
                                                  decimalDegrees)));
        return;
    }
    if (!first && mode != ExportCsvEveryFrame)
        return;
    MetaCsvRow row;
    row.progress = Progress();
    row.date = DateText();
    row.time = TimeText(false);
    if (thm)
        PutThmTexts(m_thmCells, &row);
    Write(row.Line(MetaCsvRow::kDateColumns));
}
