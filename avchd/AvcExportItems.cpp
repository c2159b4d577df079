/*
 * Turns the tag table of one AVCHD frame into typed values, and those values into the texts of CSV
 * cells and subtitle cues. ReadAvcExportItems decodes the camera tags and calls ReadAvcGpsValues
 * for the GPS ones; AvcItemTexts later formats the result, and two comparison methods tell whether
 * one frame differs from another. An item without its tag keeps its default, and codes that mean
 * no value leave the cell empty.
 */
#include "avchd/AvcExportItems.h"

#include "avchd/AvcItemTexts.h"
#include "core/base/ValueHelpers.h"
#include "core/export/ExportTexts.h"
#include "core/export/GpsCellTexts.h"
#include "core/text/Printf.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace {

// Each is the first of three consecutive tags: hour, minute and second from 0xBB, the characters
// of the date from 0xCA.
constexpr BYTE kGpsTime = 0xBB, kGpsDate = 0xCA;

unsigned Be16(const BYTE* p) { return unsigned(p[0]) << 8 | p[1]; }

// A rational of 16-bit numerator and denominator; false for a zero denominator or an absent tag.
bool Rational(const MetaTagTable& t, BYTE tag, double* value)
{
    // Bytes 00 2D 00 0A give 45 / 10 = 4.5. On failure the caller's value stays as it was.
    const MetaTagEntry* e = t.Find(tag);
    if (!e || Be16(e->data + 2) == 0)
        return false;
    *value = double(Be16(e->data)) / Be16(e->data + 2);
    return true;
}

bool WholeRational(const MetaTagTable& t, BYTE tag, int32_t* value)
{
    const MetaTagEntry* e = t.Find(tag);
    if (!e || Be16(e->data + 2) == 0)
        return false;
    *value = int32_t(Be16(e->data) / Be16(e->data + 2));
    return true;
}

// Reads the reference letter at refTag and degrees, minutes and seconds from the three tags after
// it; if one is missing, the default position is returned. 10 degrees 30 minutes 36 seconds give
// 10 + 1836 / 3600 = 10.51, or -10.51 when the letter equals negative.
AvcGpsPosition ReadPosition(const MetaTagTable& t, BYTE refTag, char negative)
{
    AvcGpsPosition p;
    const MetaTagEntry* ref = t.Find(refTag);
    int32_t degrees = 0, minutes = 0;
    double seconds = 0;
    if (!ref || !WholeRational(t, BYTE(refTag + 1), &degrees) || !WholeRational(t, BYTE(refTag + 2), &minutes) ||
        !Rational(t, BYTE(refTag + 3), &seconds))
        return p;
    p.valid = true;
    p.ref = char(ref->data[0]);
    p.degrees = degrees;
    p.minutes = minutes;
    // Capped so that seconds shown with one decimal never read 60.0.
    p.seconds = std::min(seconds, 59.9);
    p.decimal = degrees + (minutes * 60 + p.seconds) / 3600.0;
    if (p.ref == negative)
        p.decimal = -p.decimal;
    return p;
}

void ReadGpsDate(const MetaTagTable& t, AvcGpsValues* g)
{
    const MetaTagEntry* a = t.Find(kGpsDate);
    const MetaTagEntry* b = t.Find(BYTE(kGpsDate + 1));
    const MetaTagEntry* c = t.Find(BYTE(kGpsDate + 2));
    if (!a || !b || !c)
        return;
    // The date is ten characters, YYYY:MM:DD, split 4, 4 and 2 over the three tags.
    char text[11] = {char(a->data[0]), char(a->data[1]), char(a->data[2]), char(a->data[3]), char(b->data[0]),
                     char(b->data[1]), char(b->data[2]), char(b->data[3]), char(c->data[0]), char(c->data[1]), 0};
    if (text[4] != ':' || text[7] != ':')
        return;
    // sscanf alone would accept signs and blanks before the numbers, so the digits are checked
    // first.
    for (int i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            return;
    unsigned y = 0, m = 0, d = 0;
    if (std::sscanf(text, "%4u:%2u:%2u", &y, &m, &d) != 3)
        return;
    g->year = int32_t(y);
    g->month = int32_t(m);
    g->day = int32_t(d);
}

} // namespace

AvcGpsValues ReadAvcGpsValues(const MetaTagTable& t)
{
    AvcGpsValues g;
    // Without the version tag the other GPS tags are ignored.
    if (!t.Find(MdpmTag::GpsVersion))
        return g;
    g.present = true;
    g.latitude = ReadPosition(t, MdpmTag::LatitudeRef, 'S');
    g.longitude = ReadPosition(t, MdpmTag::LongitudeRef, 'W');
    double v = 0;
    if (Rational(t, MdpmTag::Altitude, &v)) {
        const MetaTagEntry* ref = t.Find(MdpmTag::AltitudeRef);
        g.altitude = ref && ref->data[0] != 0 ? -v : v;
    }
    if (Rational(t, MdpmTag::Speed, &v)) {
        const MetaTagEntry* unit = t.Find(MdpmTag::SpeedRef);
        g.speedValid = true;
        g.speed = v;
        // A blank unit makes WriteGpxPoint leave the speed out, since it takes only 'K'.
        g.speedUnit = unit ? char(unit->data[0]) : ' ';
    }
    if (Rational(t, MdpmTag::Track, &v)) {
        const MetaTagEntry* ref = t.Find(MdpmTag::TrackRef);
        g.trackValid = true;
        g.track = v;
        g.trackRef = ref ? char(ref->data[0]) : ' ';
    }
    int32_t h = 0, m = 0;
    double s = 0;
    if (WholeRational(t, kGpsTime, &h) && WholeRational(t, BYTE(kGpsTime + 1), &m) &&
        Rational(t, BYTE(kGpsTime + 2), &s)) {
        g.hour = h;
        g.minute = m;
        g.seconds = std::min(s, 59.9);
    }
    ReadGpsDate(t, &g);
    return g;
}

namespace {

std::string IrisText(const AvcExportItems& i, bool cue)
{
    const char* f = cue ? "f" : "";
    if (i.iris == 61)
        return cue ? "f<1" : "<1";
    if (i.iris == 62)
        return "CLOSE";
    if (i.iris < 61) {
        // The table holds tenths: 28 reads 2.8, and from 100 on the tenth is dropped, so 110 reads
        // 11.
        const int v = kAvcIrisFNumber[size_t(i.iris)];
        return v < 100 ? Printf("%s%d.%d", f, v / 10, v % 10) : Printf("%s%d", f, v / 10);
    }
    if (!i.irisValueValid)
        return {};
    // Code 63 takes the value from a fraction of two 16-bit halves: 0x0038000A is 56 / 10, shown
    // as 5.6. A zero denominator counts as 1, and from 10 up the decimals are cut.
    const uint32_t top = i.irisValue >> 16, bottom = i.irisValue & 0xFFFF;
    if (top == 0xFFFE)
        return "CLOSE";
    if (i.irisValue >= 0xFFFF0000u)
        return {};
    const double value = double(top) / (bottom ? bottom : 1);
    return value < 10 ? f + FixedText(value, 1) : Printf("%s%d", f, int(value));
}

std::string WhiteBalanceText(int32_t v)
{
    if (v > 127)
        return {};
    // Bits 5 and 6 choose the mode and, when they are 3, the low five bits the preset: 100 is 3 *
    // 32 + 4, SUNLGT.
    switch (v >> 5) {
    case 0: return "AWB";
    case 1: return "HOLD";
    case 2: return "1-PUSH";
    default: {
        static const char* const presets[] = {"CANDLE", "INCAND", "FLU-LO", "FLU-HI", "SUNLGT", "CLOUDY"};
        const int32_t preset = v & 0x1F;
        return preset < 6 ? presets[preset] : "";
    }
    }
}

std::string FocusText(int32_t v)
{
    if (v == 127)
        return "INF";
    // Bits 2 to 6 are a number and the low two bits a power of ten, in centimetres: 42 is 10 * 100
    // cm, shown as 10 metres. The top bit, automatic or manual, is masked off.
    double metres = (v >> 2) & 0x1F;
    for (int k = 0; k < (v & 3); ++k)
        metres *= 10;
    metres /= 100;
    return FixedText(metres, metres < 1 ? 2 : metres < 10 ? 1 : 0);
}

} // namespace

// The iris value and user bits count only while valid. Time code and GPS are left out;
// WriteCsvFrame checks them with TimeCodeBroke and SameGps.
bool AvcExportItems::SameCameraItems(const AvcExportItems& o) const
{
    return shutter == o.shutter && iris == o.iris && irisValueValid == o.irisValueValid &&
           (!irisValueValid || irisValue == o.irisValue) && gain == o.gain && exposure == o.exposure &&
           stabiliser == o.stabiliser && whiteBalance == o.whiteBalance && focus == o.focus &&
           userBitsValid == o.userBitsValid && (!userBitsValid || std::equal(userBits, userBits + 4, o.userBits));
}

// The GPS date and time are not compared, so a fix whose clock alone has moved on is no change.
bool AvcExportItems::SameGps(const AvcExportItems& o) const
{
    const AvcGpsValues &a = gps, &b = o.gps;
    return a.latitude.SameAngle(b.latitude) && a.longitude.SameAngle(b.longitude) && a.altitude == b.altitude &&
           a.speedValid == b.speedValid && a.speedUnit == b.speedUnit && a.speed == b.speed &&
           a.trackValid == b.trackValid && a.trackRef == b.trackRef && a.track == b.track;
}

AvcExportItems ReadAvcExportItems(const MetaTagTable& t)
{
    AvcExportItems i;
    if (const MetaTagEntry* e = t.Find(MdpmTag::TimeCode); e && !(e->data[0] == 0xFF && e->data[1] == 0xFF)) {
        i.timeCodeValid = true;
        std::copy(e->data, e->data + 4, i.timeCode);
    }
    if (const MetaTagEntry* e = t.Find(MdpmTag::UserBits)) {
        i.userBitsValid = true;
        std::copy(e->data, e->data + 4, i.userBits);
    }
    if (const MetaTagEntry* e = t.Find(MdpmTag::Exposure)) {
        i.iris = e->data[0] & 0x3F;
        // The second byte packs two codes: 0x23 is gain 3 and exposure 2, shown as SHUT. Above
        // 0x4F the exposure becomes 15, which has no text.
        i.gain = e->data[1] & 0x0F;
        i.exposure = e->data[1] > 0x4F ? 15 : e->data[1] >> 4;
        i.whiteBalance = e->data[2];
        i.focus = e->data[3];
    }
    // Must follow the exposure tag, whose iris code of 63 says that the F-number is to be used.
    if (const MetaTagEntry* a = t.Find(MdpmTag::FNumber); a && i.iris == 63) {
        i.irisValueValid = true;
        i.irisValue = uint32_t(a->data[0]) << 24 | uint32_t(a->data[1]) << 16 | uint32_t(a->data[2]) << 8 | a->data[3];
    }
    // Stored low byte first, unlike the F-number, and the top bit is dropped: bytes 64 80 give
    // 0x8064 & 0x7FFF = 100.
    if (const MetaTagEntry* e = t.Find(MdpmTag::Shutter); e && !(e->data[2] == 0xFF && e->data[3] == 0xFF))
        i.shutter = (uint32_t(e->data[3]) << 8 | e->data[2]) & 0x7FFF;
    if (const MetaTagEntry* e = t.Find(MdpmTag::Stabiliser))
        i.stabiliser = e->data[1] & 0x80 ? 0 : 1;
    i.gps = ReadAvcGpsValues(t);
    return i;
}

void AvcTimeCodeFields(const AvcExportItems& i, int32_t* hours, int32_t* minutes, int32_t* seconds, int32_t* frames)
{
    *hours = MdpmBcd(i.timeCode[3], 0x30);
    *minutes = MdpmBcd(i.timeCode[2], 0x70);
    *seconds = MdpmBcd(i.timeCode[1], 0x70);
    *frames = MdpmBcd(i.timeCode[0], 0x30);
}

AvcItemCells AvcItemTexts(const AvcExportItems& i, const AvcTextContext& c, bool cue)
{
    const MetaExportSettings& s = *c.settings;
    AvcItemCells t;
    if (i.timeCodeValid) {
        const BYTE* b = i.timeCode;
        const char* format = !c.dropFrame              ? "%d%d:%d%d:%d%d:%d%d"
                             : s.dropFrameSemicolons ? "%d%d;%d%d;%d%d;%d%d"
                                                     : "%d%d:%d%d:%d%d;%d%d";
        t.timeCode = Printf(format, (b[3] & 0x30) >> 4, b[3] & 0x0F, (b[2] & 0x70) >> 4, b[2] & 0x0F,
                            (b[1] & 0x70) >> 4, b[1] & 0x0F, (b[0] & 0x30) >> 4, b[0] & 0x0F);
    }
    // Printed from the last byte to the first: 12 34 56 78 reads 78:56:34:12.
    if (i.userBitsValid) {
        const BYTE* b = i.userBits;
        t.userBits = Printf("%X%X:%X%X:%X%X:%X%X", b[3] >> 4, b[3] & 0x0F, b[2] >> 4, b[2] & 0x0F, b[1] >> 4,
                            b[1] & 0x0F, b[0] >> 4, b[0] & 0x0F);
    }
    if (i.shutter != 0x7FFF)
        t.shutter = Printf("%d", int(SnapShutterSpeed(i.shutter, c.shutterSeries, c.linePeriod)));
    t.iris = IrisText(i, cue);
    if (i.stabiliser != 15)
        t.stabiliser = std::string(cue ? "~" : "") + (i.stabiliser ? "ON" : "OFF");
    if (i.gain != 15)
        t.gain = Printf(cue ? "%ddB" : "%d", kAvcGainDb[size_t(i.gain)]);
    static const char* const modes[] = {"AUTO", "GAIN", "SHUT", "IRIS", "MANL"};
    if (i.exposure < 5)
        t.exposure = modes[i.exposure];
    if (i.whiteBalance != 255)
        t.whiteBalance = WhiteBalanceText(i.whiteBalance);
    if (i.focus != 255) {
        t.focus = FocusText(i.focus);
        t.focusMode = i.focus & 0x80 ? "MANL" : "AUTO";
    }
    const AvcGpsValues& g = i.gps;
    GpsCellValues v;
    v.latitude = g.latitude;
    v.longitude = g.longitude;
    v.altitudeValid = g.HasAltitude();
    v.altitude = g.altitude;
    v.speedValid = g.speedValid;
    v.speed = g.speed;
    v.speedUnit = g.speedUnit;
    v.trackValid = g.trackValid;
    v.track = g.track;
    v.trackRef = g.trackRef;
    // Assigns only the GpsCells base of the result, so the cells filled above stay.
    static_cast<GpsCells&>(t) = MakeGpsCells(v, s, cue);
    return t;
}
