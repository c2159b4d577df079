#include "mpegps/PsItemTexts.h"

#include "core/camera/ExifItemTexts.h"
#include "mpegps/AriDataRecord.h"

#include <cstdarg>
#include <cstdio>

namespace {

#define DEGREE "\xC2\xB0"

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...)
{
    char buffer[128];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

const char* WhiteBalanceName(int32_t v)
{
    switch (v) {
    case 0: return "AWB";
    case 1: return "HOLD";
    case 2: return "1-PUSH";
    case 16: return "CANDLE";
    case 17: return "INCAND";
    case 18: return "FLU-LO";
    case 19: return "FLU-HI";
    case 20: return "SUNLGT";
    case 21: return "CLOUDY";
    default: return nullptr;
    }
}

} // namespace

std::string PsDistanceText(double d) { return ExifDistanceText(d); }

std::string CPsItemTexts::Placeholder(PsTextItem item) const
{
    if (m_settings.overlay)
        return {};
    switch (item) {
    case PsTextTime: return "--:--:--";
    case PsTextDate: return m_settings.dateOrder == 1 || m_settings.dateOrder == 2 ? "--/--/----" : "----------";
    case PsTextIris: return "f---";
    case PsTextShutter:
    case PsTextExposure:
    case PsTextGain:
    case PsTextFocusDistance:
    case PsTextFocusMode: return "----";
    case PsTextWhiteBalance: return "------";
    case PsTextStabiliser: return "~---";
    case PsTextLatitude:
    case PsTextLongitude: return m_settings.decimalDegrees ? "---------" : "----------------";
    case PsTextAltitude: return "------";
    case PsTextSpeed:
    case PsTextDirection: return "--------";
    }
    return "";
}

std::string CPsItemTexts::Text(PsTextItem item, const PsTextFrame& f)
{
    switch (item) {
    case PsTextTime: return Time(f);
    case PsTextDate: return Date(f);
    case PsTextIris: return Iris(f);
    case PsTextShutter: return Shutter(f);
    case PsTextExposure: return Exposure(f);
    case PsTextGain: return Gain(f);
    case PsTextWhiteBalance: return WhiteBalance(f);
    case PsTextFocusDistance: return FocusDistance(f);
    case PsTextFocusMode: return FocusMode(f);
    case PsTextStabiliser: return Stabiliser(f);
    case PsTextLatitude: return Position(f, true);
    case PsTextLongitude: return Position(f, false);
    case PsTextAltitude: return Altitude(f);
    case PsTextSpeed: return Speed(f);
    case PsTextDirection: return Direction(f);
    }
    return "";
}

const BYTE* CPsItemTexts::CameraRecord(const PsTextFrame& f) const
{
    return m_settings.dateSource == PsDateCamera && m_settings.dateSourceValid ? f.record : nullptr;
}

bool CPsItemTexts::FromThm() const { return m_settings.dateSource == PsDateThm && m_settings.dateSourceValid; }

std::string CPsItemTexts::Time(const PsTextFrame& f)
{
    m_timeMark = nullptr;
    if (!f.date)
        return Placeholder(PsTextTime);
    int hour = f.date->wHour;
    if (m_settings.twelveHour) {
        m_timeMark = hour < 12 ? "AM" : "PM";
        hour %= 12;
        if (hour == 0)
            hour = 12;
    }
    return Format("%02d:%02d:%02d", hour, int(f.date->wMinute), int(f.date->wSecond));
}

std::string CPsItemTexts::Date(const PsTextFrame& f) const
{
    if (!f.date)
        return Placeholder(PsTextDate);
    const int y = f.date->wYear, m = f.date->wMonth, d = f.date->wDay;
    switch (m_settings.dateOrder) {
    case 1: return Format("%02d/%02d/%04d", d, m, y);
    case 2: return Format("%02d/%02d/%04d", m, d, y);
    default: return Format("%04d-%02d-%02d", y, m, d);
    }
}

std::string CPsItemTexts::Iris(const PsTextFrame& f) const
{
    if (const BYTE* r = CameraRecord(f)) {
        const int v = (r[AriField::Iris] << 8) | r[AriField::Iris + 1];
        if (v == 0)
            return Placeholder(PsTextIris);
        if (v >= 0xFFFE)
            return "CLOSE";
        if (v >= 1000)
            return Format("f%d", v / 100);
        return Format("f%.1f", v / 100.0);
    }
    if (FromThm() && m_settings.thm.fNumber > 0)
        return Format("f%3.1f", double(m_settings.thm.fNumber));
    return Placeholder(PsTextIris);
}

std::string CPsItemTexts::Shutter(const PsTextFrame& f) const
{
    if (const BYTE* r = CameraRecord(f))
        return Format("%d", AriRecord::ShutterSpeed(r));
    if (FromThm() && m_settings.thm.exposureTime > 0) {
        const double t = m_settings.thm.exposureTime;
        if (t <= 0.5)
            return Format("%d", int(1.0 / t + 0.5));
        return Format("%3.1fs", t);
    }
    return Placeholder(PsTextShutter);
}

std::string CPsItemTexts::Exposure(const PsTextFrame& f) const
{
    if (const BYTE* r = CameraRecord(f)) {
        const int v = r[AriField::ExposureMode];
        if (v == 1)
            return "MANL";
        if (v == 2)
            return "AUTO";
        return Format("%02x?", v);
    }
    if (FromThm()) {
        const JpegExifValues& t = m_settings.thm;
        if (t.exposureProgram >= 1)
            return ExifExposureProgramText(t.exposureProgram);
        switch (t.exposureMode) {
        case 0: return "AUTO";
        case 1: return "MANL";
        case 2: return "BRKT";
        default: return t.exposureMode < 0 ? Placeholder(PsTextExposure) : "????";
        }
    }
    return Placeholder(PsTextExposure);
}

std::string CPsItemTexts::Gain(const PsTextFrame& f) const
{
    if (const BYTE* r = CameraRecord(f))
        return Format("%ddB", int(int8_t(r[AriField::Gain])));
    if (m_settings.dateSource == PsDateCamera && m_settings.dateSourceValid)
        return m_settings.overlay ? "" : "--dB";
    if (FromThm()) {
        static const char* const names[] = {"LOUP", "HIUP", "LODN", "HIDN"};
        const int v = m_settings.thm.gainControl;
        return v >= 1 && v <= 4 ? names[v - 1] : Placeholder(PsTextGain);
    }
    return Placeholder(PsTextGain);
}

std::string CPsItemTexts::WhiteBalance(const PsTextFrame& f) const
{
    if (const BYTE* r = CameraRecord(f)) {
        const int v = r[AriField::WhiteBalance];
        if (const char* name = WhiteBalanceName(v))
            return name;
        return Format("%02x?", v);
    }
    if (FromThm()) {
        const JpegExifValues& t = m_settings.thm;
        if (t.lightSource >= 1) {
            const std::string name = ExifLightSourceText(t.lightSource);
            return name == "------" ? Placeholder(PsTextWhiteBalance) : name;
        }
        if (t.whiteBalance < 0)
            return Placeholder(PsTextWhiteBalance);
        return t.whiteBalance == 0 ? "AWB" : "MANUAL";
    }
    return Placeholder(PsTextWhiteBalance);
}

std::string CPsItemTexts::FocusDistance(const PsTextFrame& f) const
{
    if (const BYTE* r = CameraRecord(f)) {
        double d = 0;
        if (!AriRecord::FocusDistance(r, &d))
            return "INF";
        return PsDistanceText(d);
    }
    if (FromThm() && m_settings.thm.subjectDistance > 0) {
        const double d = m_settings.thm.subjectDistance;
        return d >= 10000 ? "INF" : PsDistanceText(d);
    }
    return Placeholder(PsTextFocusDistance);
}

std::string CPsItemTexts::FocusMode(const PsTextFrame& f) const
{
    if (const BYTE* r = CameraRecord(f)) {
        const int v = r[AriField::FocusMode];
        if (v == 0)
            return "AUTO";
        if (v == 1)
            return "MANL";
        return Format("%02x?", v);
    }
    return Placeholder(PsTextFocusMode);
}

std::string CPsItemTexts::Stabiliser(const PsTextFrame& f) const
{
    if (const BYTE* r = CameraRecord(f))
        return (r[AriField::Stabiliser] & 1) ? "~OFF" : "~ON";
    return Placeholder(PsTextStabiliser);
}

std::string CPsItemTexts::Position(const PsTextFrame& f, bool latitude) const
{
    const PsTextItem item = latitude ? PsTextLatitude : PsTextLongitude;
    const BYTE* r = CameraRecord(f);
    AriPosition p;
    if (!r || !(latitude ? AriRecord::Latitude(r, &p) : AriRecord::Longitude(r, &p)))
        return Placeholder(item);
    if (m_settings.decimalDegrees)
        return m_settings.overlay ? Format("%.6f" DEGREE, p.decimal) : Format("%.5f" DEGREE, p.decimal);
    return Format("%02d" DEGREE " %02d' %04.1f\" %c", p.degrees, p.minutes, p.seconds, p.ref);
}

std::string CPsItemTexts::Altitude(const PsTextFrame& f) const
{
    const BYTE* r = CameraRecord(f);
    double metres = 0;
    if (!r || !AriRecord::Altitude(r, &metres))
        return Placeholder(PsTextAltitude);
    if (m_settings.imperialUnits)
        return Format("%.1f %s", metres * 3.28083989501, "ft");
    return Format("%.1f %s", metres, "m");
}

std::string CPsItemTexts::Speed(const PsTextFrame& f) const
{
    const BYTE* r = CameraRecord(f);
    double v = 0;
    char ref = 0;
    if (!r || !AriRecord::Speed(r, &v, &ref))
        return Placeholder(PsTextSpeed);
    const bool imperial = m_settings.imperialUnits;
    switch (ref) {
    case 'K': return imperial ? Format("%.1f %s", v / 1.609344, "mi/h") : Format("%.1f %s", v, "km/h");
    case 'M': return Format("%.1f %s", v, "mi/h");
    case 'N': return imperial ? Format("%.1f %s", v / 0.868976242, "mi/h") : Format("%.1f %s", v, "knots");
    default: return Format("%.1f %s", v, "");
    }
}

std::string CPsItemTexts::Direction(const PsTextFrame& f) const
{
    const BYTE* r = CameraRecord(f);
    double v = 0;
    char ref = 0;
    if (!r || !AriRecord::Direction(r, &v, &ref))
        return Placeholder(PsTextDirection);
    return Format("%.1f" DEGREE " %s", v, ref == 'T' ? "T" : ref == 'M' ? "M" : "");
}
