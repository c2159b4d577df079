/*
 * Turns GPS numbers into display texts and lays them out as rows. The single-value functions take
 * a value in the parts a camera records; Mp4GpsPageValues takes a fix in arc seconds and reuses
 * the coordinate and time texts. An invalid value of a fix stays an empty string, and GpsPageRows
 * still shows its label.
 */
#include "propsmap/GpsPageTexts.h"

#include "core/text/Printf.h"

#include <cmath>

// The UTF-8 degree sign, a macro so that it joins the format literals beside it.
#define DEGREE "\xC2\xB0"

std::string GpsCoordinateText(int32_t degrees, int32_t minutes, double seconds, char reference)
{
    // Without the cap, 59.97 would be rounded to 60.0 by the one-decimal format.
    return Printf("%d" DEGREE " %d' %.1f\" %c", degrees, minutes, seconds > 59.9 ? 59.9 : seconds, reference);
}

std::string GpsAltitudeText(double metres, bool belowSeaLevel)
{
    return Printf("%.1f m", belowSeaLevel ? -metres : metres);
}

std::string GpsTimeText(int32_t hour, int32_t minute, double seconds, bool twelveHour)
{
    if (!twelveHour)
        return Printf("%02d:%02d:%06.3f UTC", hour, minute, seconds);
    // Hours 0 and 12 both show as 12: 0 is 12 AM, 12 is 12 PM and 13 is 01 PM.
    const int32_t shown = hour % 12 == 0 ? 12 : hour % 12;
    return Printf("%02d:%02d:%06.3f %s UTC", shown, minute, seconds, hour < 12 ? "AM" : "PM");
}

std::string GpsSpeedText(double value, char unit)
{
    const char* name = unit == 'K' ? "km/h" : unit == 'M' ? "mi/h" : unit == 'N' ? "knots" : "";
    return Printf("%.1f %s", value, name);
}

std::string GpsTrackText(double value, char reference)
{
    const char* name = reference == 'M' ? "magnetic" : reference == 'T' ? "true" : "";
    return Printf("%.1f" DEGREE " %s", value, name);
}

std::string GpsCameraDateText(const std::string& d, int32_t dateFormat)
{
    if (d.size() < 10)
        return {};
    // The parts are cut by position and the separators are not checked: "2011:07:04" in format 1
    // gives 04/07/2011.
    const std::string year = d.substr(0, 4), month = d.substr(5, 2), day = d.substr(8, 2);
    switch (dateFormat) {
    case 1: return day + "/" + month + "/" + year;
    case 2: return month + "/" + day + "/" + year;
    case 3: return year + "-" + month + "-" + day;
    default: return {};
    }
}

namespace {

std::string ArcSecondsText(double arcSeconds, char positive, char negative)
{
    // 185100.8 gives 51 degrees, leaves 1500.8, then gives 25 minutes and 0.8 seconds. The sign
    // only picks the letter; zero takes the positive one.
    const double s = std::fabs(arcSeconds);
    const double degrees = std::floor(s / 3600);
    const double minutes = std::floor((s - 3600 * degrees) / 60);
    return GpsCoordinateText(int32_t(degrees), int32_t(minutes), s - 3600 * degrees - 60 * minutes,
                             arcSeconds >= 0 ? positive : negative);
}

} // namespace

GpsPageValues Mp4GpsPageValues(const GpsFixValues& fix, int32_t dateFormat, bool twelveHour)
{
    GpsPageValues v;
    if (fix.latitudeValid)
        v.latitude = ArcSecondsText(fix.latitude, 'N', 'S');
    if (fix.longitudeValid)
        v.longitude = ArcSecondsText(fix.longitude, 'E', 'W');
    if (fix.altitudeValid)
        v.altitude = Printf("%.1f m", fix.altitude);
    if (fix.speedValid)
        v.speed = Printf("%.2f km/h", fix.speed);
    if (fix.courseValid)
        v.track = Printf("%.1f" DEGREE " true", fix.course);
    // The cap keeps the three-decimal format from rounding up to 60.000.
    if (fix.timeValid)
        v.time = GpsTimeText(fix.hour, fix.minute, fix.seconds > 59.999 ? 59.999 : fix.seconds, twelveHour);
    // The row is there even without a valid date or with a format other than 1 to 3; its text is
    // then empty.
    v.dateRow = true;
    if (fix.dateValid) {
        switch (dateFormat) {
        case 1: v.date = Printf("%02d/%02d/%04d", fix.day, fix.month, fix.year); break;
        case 2: v.date = Printf("%02d/%02d/%04d", fix.month, fix.day, fix.year); break;
        case 3: v.date = Printf("%04d-%02d-%02d", fix.year, fix.month, fix.day); break;
        default: break;
        }
    }
    return v;
}

PropertyRows GpsPageRows(const GpsPageValues& v)
{
    // Pairs of empty strings are blank spacer rows.
    PropertyRows rows{{"Latitude:", v.latitude}, {"Longitude:", v.longitude}, {"Altitude:", v.altitude},
                      {"", ""},                  {"Speed:", v.speed},         {"Track:", v.track},
                      {"Image Direction:", v.direction},                      {"", ""},
                      {"GPS Time:", v.time}};
    if (v.dateRow)
        rows.push_back({"GPS Date:", v.date});
    if (!v.logFile.empty()) {
        rows.push_back({"", ""});
        rows.push_back({"GPS log file:", v.logFile});
    }
    return rows;
}
