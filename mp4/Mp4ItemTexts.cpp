/*
 * Turns one frame's record, the clip settings and an optional date into display strings, one item
 * per call. Text first decides whether the date source and the frame's valid flags allow the item,
 * then formats it or falls back to Placeholder, which is empty for the overlay. DateShown and
 * GpsShown hold the rules for the date and GPS items. The one state kept between calls is the
 * AM/PM mark, so TimeMark is to be read after the time item has been formatted.
 */
#include "mp4/Mp4ItemTexts.h"

#include "core/camera/ExifItemTexts.h"
#include "core/text/Printf.h"
#include "core/text/TimeCode.h"
#include "gdi/WinGdi.h"

#include <cmath>
#include <cstdio>

// The degree sign in UTF-8. It is a macro so that it joins neighbouring literals, and a separate
// literal so that its hex escape cannot swallow characters that follow it.
#define DEGREE "\xC2\xB0"

namespace {

// The mask drops bit 7, so 130 reads as 'B' just as 2 does, while the unknown type 255 becomes 127
// and gives '?'.
char PictureLetter(int32_t type)
{
    switch (type & 0x7F) {
    case 0: return 'I';
    case 1: return 'P';
    case 2: return 'B';
    case 3: return 'S';
    default: return '?';
    }
}

} // namespace

const char* Mp4SourceLabel(int32_t dateSource, int32_t timeSource, bool gpsPanel, COLORREF* colour)
{
    switch (dateSource) {
    case 3:
        *colour = RGB(255, 32, 32);
        return timeSource == 2 ? "HDA\xC2\xB1" : "HDR\xC2\xB1";
    case 4:
        if (gpsPanel) {
            *colour = RGB(180, 180, 0);
            return "MOI\xC2\xB1";
        }
        // Without the GPS panel, source 4 gets the same label and colour as the sources not
        // listed.
        break;
    case 6: *colour = RGB(180, 180, 0); return "THM\xC2\xB1";
    case 7: *colour = RGB(128, 128, 128); return "DTC\xC2\xB1";
    case 8: *colour = RGB(128, 128, 128); return "DTM\xC2\xB1";
    default: break;
    }
    *colour = RGB(255, 32, 32);
    return "EMB\xC2\xB1";
}

bool CMp4ItemTexts::DateShown() const
{
    const Mp4TextSettings& s = m_settings;
    if (!s.dateFound)
        return false;
    // Source 3 counts only once a time source is chosen. Sources not named here show no date on
    // the panel, even when dateFound is set.
    return (s.dateSource == 3 && s.timeSource != 0) || s.dateSource == 6 || s.dateSource == 7 || s.dateSource == 8;
}

bool CMp4ItemTexts::GpsShown(const Mp4MetaSample& f) const
{
    // The overlay does not need a found date, but both flavours need date source 3 or 6 and a
    // frame that carries GPS data.
    return (m_settings.overlay || m_settings.dateFound) && (m_settings.dateSource == 3 || m_settings.dateSource == 6) && f.gps;
}

std::string CMp4ItemTexts::Placeholder(Mp4TextItem item) const
{
    if (m_settings.overlay)
        return "";
    switch (item) {
    case Mp4TextTime: return "--:--:--";
    case Mp4TextDate: return m_settings.dateOrder == 3 ? "----------" : "--/--/----";
    case Mp4TextTimeCode: return "--:--:--:--";
    case Mp4TextShutter: return "----";
    case Mp4TextFNumber: return "f---";
    case Mp4TextProgram: return "----";
    case Mp4TextGain: return "----";
    case Mp4TextDistance: return "----";
    case Mp4TextWhiteBalance: return "------";
    case Mp4TextLatitude:
    case Mp4TextLongitude: return m_settings.decimalDegrees ? "---------" : "----------------";
    case Mp4TextAltitude: return "------";
    case Mp4TextSpeed: return "--------";
    case Mp4TextCourse: return "--------";
    default: return "";
    }
}

// Converts seconds of arc to text. 175830 is 48.84167 in decimal degrees on the panel, or 48
// degrees, 50 minutes and 30.0 seconds N.
std::string CMp4ItemTexts::Position(const Mp4MetaSample& f, bool latitude) const
{
    const double value = latitude ? f.latitude : f.longitude;
    if (m_settings.decimalDegrees)
        return Printf(m_settings.overlay ? "%.6f" DEGREE : "%.5f" DEGREE, value / 3600);
    // Split from the absolute value, since the letter carries the sign; exactly zero counts as N
    // or E.
    double a = std::fabs(value) / 3600;
    const int degrees = int(std::floor(a));
    a = (a - degrees) * 60;
    const int minutes = int(std::floor(a));
    double seconds = (a - minutes) * 60;
    // One decimal would round 59.96 up to "60.0", which is no valid seconds value.
    if (seconds > 59.9)
        seconds = 59.9;
    const char letter = latitude ? (value >= 0 ? 'N' : 'S') : (value >= 0 ? 'E' : 'W');
    return Printf("%02d" DEGREE " %02d' %04.1f\" %c", degrees, minutes, seconds, letter);
}

std::string CMp4ItemTexts::Text(Mp4TextItem item, const Mp4MetaSample& f, const SYSTEMTIME* date)
{
    const Mp4TextSettings& s = m_settings;
    // The exposure values belong to the clip, not the frame, so this one test serves all the
    // exposure items.
    const bool exposure = (s.overlay || s.dateFound) && s.exposurePresent;
    // The overlay's frame has a date exactly when its source gives one.
    const bool dated = date && (s.overlay || DateShown());
    const Mp4ExposureValues& e = s.exposure;
    switch (item) {
    case Mp4TextTime: {
        // Cleared first, so a missing date or the 24-hour clock does not leave the mark of an
        // earlier frame.
        m_timeMark = nullptr;
        if (!dated)
            return Placeholder(item);
        int hour = date->wHour;
        if (s.twelveHour) {
            m_timeMark = hour < 12 ? "AM" : "PM";
            // Hour 0 becomes 12 AM, 12 stays 12 PM and 13 becomes 1 PM. The mark is chosen before
            // the hour is reduced.
            hour %= 12;
            if (hour == 0)
                hour = 12;
        }
        // The overlay has the mark within its text; the panel fetches it through TimeMark and
        // draws it separately.
        if (s.overlay)
            return Printf("%02d:%02d:%02d%s", hour, date->wMinute, date->wSecond, m_timeMark ? m_timeMark : "");
        return Printf("%02d:%02d:%02d", hour, date->wMinute, date->wSecond);
    }
    case Mp4TextDate:
        if (!dated)
            return Placeholder(item);
        if (s.dateOrder == 1)
            return Printf("%02d/%02d/%04d", date->wDay, date->wMonth, date->wYear);
        if (s.dateOrder == 2)
            return Printf("%02d/%02d/%04d", date->wMonth, date->wDay, date->wYear);
        return Printf("%04d-%02d-%02d", date->wYear, date->wMonth, date->wDay);
    case Mp4TextTimeCode:
        // The time code is shown for date source 2 alone, and only from a frame whose metadata
        // gave one.
        if (s.dateSource != 2 || !f.timeCodeValid)
            return Placeholder(item);
        if (s.dropFrame)
            return Printf(s.dropNotation == 1 ? "%02d;%02d;%02d;%02d" : "%02d:%02d:%02d;%02d", f.timeCode[0],
                          f.timeCode[1], f.timeCode[2], f.timeCode[3]);
        return Printf("%02d:%02d:%02d:%02d", f.timeCode[0], f.timeCode[1], f.timeCode[2], f.timeCode[3]);
    // This item has no placeholder. It shows the frame number if asked for, else a time code if
    // the frame rate is known, else a clock time from the frame duration.
    case Mp4TextFilePosition: {
        const char letter = PictureLetter(f.pictureType);
        if (s.frameNumbers)
            return Printf("%11llu%c", (unsigned long long)f.frameNumber, letter);
        if (s.frameRateCode > 0) {
            int32_t h = 0, m = 0, sec = 0, fr = 0;
            FramesToTimecode(s.frameRateCode, f.frameNumber, h, m, sec, fr);
            if (s.frameRateCode == FrameRate2997Drop || s.frameRateCode == FrameRate5994Drop)
                return Printf(s.dropNotation == 1 ? "%02d;%02d;%02d;%02d%c" : "%02d:%02d:%02d;%02d%c", h, m, sec, fr,
                              letter);
            return Printf("%02d:%02d:%02d:%02d%c", h, m, sec, fr, letter);
        }
        // The duration is in units of 100 ns, so 10000 make a millisecond: frame 100 at 400000
        // each is 4000 ms, shown as 00:00:04.000. Hours wrap at 24.
        const int64_t ms = f.frameNumber * s.frameDuration / 10000;
        return Printf("%02d:%02d:%02d.%03d%c", int(ms / 3600000 % 24), int(ms / 60000 % 60), int(ms / 1000 % 60),
                      int(ms % 1000), letter);
    }
    case Mp4TextShutter:
        if (!exposure || e.exposureTime == 0)
            return Placeholder(item);
        // Times up to half a second show as the rounded reciprocal, so 0.004 s reads "250"; longer
        // ones read as seconds, such as "0.8s".
        if (e.exposureTime <= 0.5f)
            return Printf("%d", int(1 / e.exposureTime + 0.5));
        return Printf("%3.1fs", e.exposureTime);
    case Mp4TextFNumber:
        // Written as a negation so that a NaN also gets the placeholder.
        if (!exposure || !(e.fNumber > 0))
            return Placeholder(item);
        return Printf("f%3.1f", e.fNumber);
    case Mp4TextProgram: {
        if (!exposure)
            return Placeholder(item);
        // A set exposure program says more than the mode, so the mode is used only when the
        // program is 0 or less.
        if (e.exposureProgram >= 1)
            return ExifExposureProgramText(e.exposureProgram);
        if (e.exposureMode < 0)
            return Placeholder(item);
        static const char* const kModes[] = {"AUTO", "MANL", "BRKT"};
        return e.exposureMode <= 2 ? kModes[e.exposureMode] : "????";
    }
    case Mp4TextGain: {
        static const char* const kGains[] = {"LOUP", "HIUP", "LODN", "HIDN"};
        // The range test also guards the table index below; 0 has no text of its own.
        if (!exposure || e.gainControl < 1 || e.gainControl > 4)
            return Placeholder(item);
        return kGains[e.gainControl - 1];
    }
    case Mp4TextDistance:
        if (!exposure || e.subjectDistance == 0)
            return Placeholder(item);
        // Zero has already been taken as no value, and anything from 10000 metres up reads as
        // infinity.
        if (e.subjectDistance >= 10000)
            return "INF";
        return ExifDistanceText(e.subjectDistance);
    case Mp4TextWhiteBalance: {
        if (!exposure)
            return Placeholder(item);
        // A named light source takes precedence over the plain automatic or manual setting.
        if (e.lightSource >= 1)
            return ExifLightSourceText(e.lightSource);
        if (e.whiteBalance < 0)
            return "------";
        return e.whiteBalance == 0 ? "AWB" : "MANUAL";
    }
    case Mp4TextLatitude:
        return GpsShown(f) && f.latitudeValid ? Position(f, true) : Placeholder(item);
    case Mp4TextLongitude:
        return GpsShown(f) && f.longitudeValid ? Position(f, false) : Placeholder(item);
    case Mp4TextAltitude:
        if (!GpsShown(f) || !f.altitudeValid)
            return Placeholder(item);
        // The stored value is in metres: 100 gives "328.1 ft" in imperial units.
        return s.imperialUnits ? Printf("%.1f %s", f.altitude * 3.28083989501, "ft") : Printf("%.1f %s", f.altitude, "m");
    case Mp4TextSpeed:
        if (!GpsShown(f) || !f.speedValid)
            return Placeholder(item);
        // The stored value is in km/h: 100 gives "62.1 mi/h".
        return s.imperialUnits ? Printf("%.1f %s", f.speed * 0.6213711922, "mi/h") : Printf("%.1f %s", f.speed, "km/h");
    case Mp4TextCourse:
        if (!GpsShown(f) || !f.courseValid)
            return Placeholder(item);
        return Printf("%.1f" DEGREE " T", f.course);
    }
    return "";
}
