/*
 * Turns a raw camera record into typed values and those values into export texts.
 * DecodeAriDataRecord reads the fields, using Position for coordinates and Value to reject
 * unusable rationals, and MakePsRecordTexts later formats the result for table cells or subtitle
 * cues. Absence travels between the two as marker values, such as -2 for focus or a blank
 * reference letter, so both sides must agree on them. SameItems compares two decoded records for
 * exports that write only changes.
 */
#include "mpegps/PsExportValues.h"

#include "core/base/DateAdjust.h"
#include "core/export/ExportTexts.h"
#include "core/text/Printf.h"
#include "mpegps/AriDataRecord.h"

#include <algorithm>

namespace {

uint32_t Be16(const BYTE* p) { return uint32_t(p[0]) << 8 | p[1]; }

// A rational's value; false when it is absent (all ones) or its denominator is zero.
bool Value(const BYTE* p, double* value)
{
    const AriRational r = ReadAriRational(p);
    if (r.absent || r.denominator == 0)
        return false;
    *value = r.Value();
    return true;
}

// Needs three rationals, four bytes apart, and a reference letter; if one is unusable the whole
// position stays invalid. 48 degrees, 30 minutes and 36 seconds give 48 + (1800 + 36) / 3600 =
// 48.51, negated when the letter equals negative.
PsExportPosition Position(const BYTE* r, int32_t refField, int32_t field, char negative)
{
    PsExportPosition p;
    double d = 0, m = 0, s = 0;
    if (!AriRecord::HasGps(r) || r[refField] == 0xFF || !Value(r + field, &d) || !Value(r + field + 4, &m) ||
        !Value(r + field + 8, &s))
        return p;
    p.valid = true;
    p.ref = char(r[refField]);
    p.degrees = ReadAriRational(r + field).IntegerValue();
    p.minutes = ReadAriRational(r + field + 4).IntegerValue();
    // The cap keeps seconds below 60 even when they are rounded to one decimal.
    p.seconds = std::min(s, 59.9);
    p.decimal = p.degrees + (p.minutes * 60 + p.seconds) / 3600.0;
    if (p.ref == negative)
        p.decimal = -p.decimal;
    return p;
}

// Shows a code without a name as hex and a question mark: 7 becomes "07?".
std::string Hex(int32_t v) { return Printf("%02x?", v); }

} // namespace

// Dates, GPS time and presence are left out, so a running clock alone is no difference.
// WriteFrameWithRecord tests the recording time and presence separately.
bool PsRecordValues::SameItems(const PsRecordValues& o) const
{
    return shutter == o.shutter && iris == o.iris && gain == o.gain && exposure == o.exposure &&
           stabiliser == o.stabiliser && whiteBalance == o.whiteBalance && focus == o.focus &&
           focusMode == o.focusMode && latitude.SameAngle(o.latitude) && longitude.SameAngle(o.longitude) &&
           altitude == o.altitude && speedRef == o.speedRef && speed == o.speed && trackRef == o.trackRef &&
           track == o.track;
}

// No length is passed, so the caller must supply a complete record.
PsRecordValues DecodeAriDataRecord(const BYTE* r, const DateTimeAdjust& adjust)
{
    PsRecordValues v;
    v.present = true;
    AriRecord::DateTime(r, &v.date);
    // The shift comes before unixTime is computed, so comparisons by second see the adjusted date.
    if (adjust.Active())
        AdjustSystemTime(v.date, adjust.years, adjust.months, adjust.days, adjust.hours, adjust.minutes, adjust.seconds);
    v.unixTime = UnixSecondsOf(v.date);
    v.iris = Be16(r + AriField::Iris);
    v.shutter = uint32_t(AriRecord::ShutterSpeed(r));
    // The byte is signed: 0xFD is a gain of -3.
    v.gain = int8_t(r[AriField::Gain]);
    v.exposure = r[AriField::ExposureMode];
    // The bit is inverted: a set low bit gives 0, shown as OFF, and a clear one gives 1, shown as
    // ON.
    v.stabiliser = (r[AriField::Stabiliser] & 1) ? 0 : 1;
    v.whiteBalance = r[AriField::WhiteBalance];
    if (!AriRecord::FocusDistance(r, &v.focus))
        v.focus = -2;
    v.focusMode = r[AriField::FocusMode];
    v.latitude = Position(r, AriField::LatitudeRef, AriField::Latitude, 'S');
    v.longitude = Position(r, AriField::LongitudeRef, AriField::Longitude, 'W');
    if (!AriRecord::HasGps(r))
        return v;
    // A zero denominator leaves a value absent, below sea level too.
    if (Value(r + AriField::Altitude, &v.altitude) && r[AriField::AltitudeRef] != 0)
        v.altitude = -v.altitude;
    // The reference letter is stored only once the number has decoded, so a letter other than a
    // blank vouches for the speed. The direction below follows the same rule.
    if (r[AriField::SpeedRef] != 0xFF && Value(r + AriField::Speed, &v.speed))
        v.speedRef = char(r[AriField::SpeedRef]);
    if (r[AriField::DirectionRef] != 0xFF && Value(r + AriField::Direction, &v.track))
        v.trackRef = char(r[AriField::DirectionRef]);
    double h = 0, m = 0, s = 0;
    // Hour, minute and second are taken separately, so one may be missing while the others are
    // set; users such as TrackPoint test each for a negative value.
    if (Value(r + AriField::GpsTime, &h))
        v.gpsHour = ReadAriRational(r + AriField::GpsTime).IntegerValue();
    if (Value(r + AriField::GpsTime + 4, &m))
        v.gpsMinute = ReadAriRational(r + AriField::GpsTime + 4).IntegerValue();
    if (Value(r + AriField::GpsTime + 8, &s))
        v.gpsSeconds = std::min(s, 59.9);
    AriRecord::GpsDate(r, &v.gpsYear, &v.gpsMonth, &v.gpsDay);
    return v;
}

PsRecordTexts MakePsRecordTexts(const PsRecordValues& v, const MetaExportSettings& s, bool cue)
{
    PsRecordTexts t;
    if (!v.present)
        return t;
    if (v.shutter != 0xFFFF)
        t.shutter = Printf("%d", int(v.shutter));
    const char* f = cue ? "f" : "";
    // The iris is in hundredths: 280 prints as 2.8, and from 1000 on only the whole part is kept,
    // so 1100 prints as 11. Both 0 and 0xFFFF leave the text empty.
    if (v.iris == 0xFFFE)
        t.iris = "CLOSE";
    else if (v.iris != 0 && v.iris != 0xFFFF)
        t.iris = v.iris < 1000 ? f + FixedText(v.iris / 100.0, 1) : Printf("%s%d", f, int(v.iris / 100));
    if (v.stabiliser == 0 || v.stabiliser == 1)
        t.stabiliser = std::string(cue ? "~" : "") + (v.stabiliser ? "ON" : "OFF");
    t.gain = Printf("%d", v.gain);
    switch (v.exposure) {
    case 1: t.exposure = "MANL"; break;
    case 2: t.exposure = "AUTO"; break;
    case 255: break;
    default: t.exposure = Hex(v.exposure); break;
    }
    // Code 255 leaves the cell empty, while an unlisted code is shown through Hex so that it is
    // not lost.
    switch (v.whiteBalance) {
    case 0: t.whiteBalance = "AWB"; break;
    case 1: t.whiteBalance = "HOLD"; break;
    case 2: t.whiteBalance = "1-PUSH"; break;
    case 16: t.whiteBalance = "CANDLE"; break;
    case 17: t.whiteBalance = "INCAND"; break;
    case 18: t.whiteBalance = "FLU-LO"; break;
    case 19: t.whiteBalance = "FLU-HI"; break;
    case 20: t.whiteBalance = "SUNLGT"; break;
    case 21: t.whiteBalance = "CLOUDY"; break;
    case 255: break;
    default: t.whiteBalance = Hex(v.whiteBalance); break;
    }
    // Precision falls with distance: 0.25 keeps two decimals, 2.5 one and 12 none. Negative values
    // other than -2 give no text.
    if (v.focus == -2)
        t.focus = "INF";
    else if (v.focus >= 0)
        t.focus = FixedText(v.focus, v.focus < 1 ? 2 : v.focus < 10 ? 1 : 0);
    switch (v.focusMode) {
    case 0: t.focusMode = "AUTO"; break;
    case 1: t.focusMode = "MANL"; break;
    case 255: break;
    default: t.focusMode = Hex(v.focusMode); break;
    }
    GpsCellValues g;
    g.latitude = v.latitude;
    g.longitude = v.longitude;
    g.altitudeValid = v.HasAltitude();
    g.altitude = v.altitude;
    g.speedValid = v.speedRef != ' ';
    g.speed = v.speed;
    g.speedUnit = v.speedRef;
    g.trackValid = v.trackRef != ' ';
    g.track = v.track;
    g.trackRef = v.trackRef;
    // Assigns only the GpsCells base part of t, so the camera texts set above are kept.
    static_cast<GpsCells&>(t) = MakeGpsCells(g, s, cue);
    return t;
}
