/*
 * Builds the GPS strings of one record for a table row or a cue. MakeGpsCells starts from empty
 * cells and fills each only when its value is marked valid, so a missing value stays blank.
 */
#include "core/export/GpsCellTexts.h"

#include "core/export/ExportTexts.h"

namespace {

std::string Position(const GpsPosition& p, bool decimalDegrees, bool cue)
{
    if (!p.valid)
        return {};
    if (decimalDegrees)
        return FixedText(p.decimal, cue ? 5 : 6);
    return cue ? DmsCueText(p.degrees, p.minutes, p.seconds, p.ref) : DmsCellText(p.degrees, p.minutes, p.seconds, p.ref);
}

} // namespace

GpsCells MakeGpsCells(const GpsCellValues& v, const MetaExportSettings& s, bool cue)
{
    GpsCells t;
    t.latitude = Position(v.latitude, s.decimalDegrees, cue);
    t.longitude = Position(v.longitude, s.decimalDegrees, cue);
    // A cue carries the unit inside the value text, so its separate unit cell is emptied to avoid
    // showing it twice.
    auto put = [cue](const ValueWithUnit& x, std::string* value, std::string* unit) {
        *value = cue ? x.Joined() : x.value;
        *unit = cue ? "" : x.unit;
    };
    if (v.altitudeValid)
        put(AltitudeTexts(v.altitude, s.imperialUnits), &t.altitude, &t.altitudeUnits);
    if (v.speedValid)
        put(SpeedTexts(v.speed, v.speedUnit, s.imperialUnits), &t.speed, &t.speedUnits);
    if (v.trackValid) {
        // Letters other than T and M are dropped, while the number is still shown.
        const std::string ref = v.trackRef == 'T' ? "T" : v.trackRef == 'M' ? "M" : "";
        t.track = cue ? FixedText(v.track, 1) + "\xC2\xB0 " + ref : FixedText(v.track, 1);
        t.trackRef = cue ? "" : ref;
    }
    return t;
}
