/*
 * Turns the entries of a frame's tag table into display texts for clock, date, time code,
 * exposure, focus, white balance and position. CAvcItemTexts::Text picks the item, hands clock and
 * shutter to their own methods, and decides at its end what an item without a value shows. The
 * overlay setting runs through all of it: the overlay is stricter about doubtful data and gets an
 * empty text, while the panel gets a placeholder. Text also changes the object, because the AM/PM
 * mark and the last shutter speed are kept in members. The free functions need only the table.
 */
#include "avchd/AvcItemTexts.h"

#include "core/base/ValueHelpers.h"

#include <algorithm>
#include <array>
#include <cstdio>

// F-numbers times ten, indexed by the low six bits of the exposure entry's first byte: code 8
// holds 20, which is f2.0. Codes 61 to 63 have no element and must be handled before indexing.
const std::array<int, 61> kAvcIrisFNumber = {
    10,  11,  12,  13,  14,  16,  17,  18,  20,  22,  24,  26,  28,  31,  34,  37,  40,   44,   48,   52,   56,
    62,  68,  73,  80,  87,  96,  100, 110, 120, 130, 150, 160, 170, 190, 210, 230, 250,  270,  290,  320,  350,
    380, 410, 450, 490, 540, 590, 640, 700, 760, 830, 910, 990, 1080, 1170, 1280, 1400, 1520, 1660, 1810};
// Indexed by a four-bit code in steps of 3 dB from -3, so code 3 is 6 dB. Code 15 has no element.
const std::array<int, 15> kAvcGainDb = {-3, 0, 3, 6, 9, 12, 15, 18, 21, 24, 27, 30, 33, 36, 39};

namespace {

// The text is cut at 95 characters. Formats are passed at run time, so each must match its
// arguments in number and type.
template <class... Args>
std::string Format(const char* format, Args... args)
{
    char text[96];
    std::snprintf(text, sizeof text, format, args...);
    return text;
}

unsigned Be16(const BYTE* p) { return unsigned(p[0]) << 8 | p[1]; }

// A big-endian numerator and denominator; a zero denominator gives 0.
double Ratio(const MetaTagEntry& e)
{
    const unsigned d = Be16(e.data + 2);
    return d == 0 ? 0.0 : double(Be16(e.data)) / d;
}

// Drops the fraction: 95/2 gives 47. A zero denominator gives 0 here too.
unsigned IntegerRatio(const MetaTagEntry& e)
{
    const unsigned d = Be16(e.data + 2);
    return d == 0 ? 0u : Be16(e.data) / d;
}

struct Dms {
    unsigned degrees = 0, minutes = 0;
    double seconds = 0;
    bool negative = false;
    char ref = 0;
};

// Degrees, minutes and seconds sit in three consecutive tags, and all three must be present. A
// missing reference is no failure: ref stays 0 and the value counts as positive.
bool ReadDms(const MetaTagTable& t, bool latitude, Dms* out)
{
    const BYTE first = latitude ? MdpmTag::Latitude : MdpmTag::Longitude;
    const MetaTagEntry* d = t.Find(first);
    const MetaTagEntry* m = t.Find(BYTE(first + 1));
    const MetaTagEntry* s = t.Find(BYTE(first + 2));
    if (!d || !m || !s)
        return false;
    out->degrees = IntegerRatio(*d);
    out->minutes = IntegerRatio(*m);
    // The cap keeps a one-decimal text from rounding up to 60.0 seconds: 59.97 becomes 59.9.
    out->seconds = std::min(Ratio(*s), 59.9);
    const MetaTagEntry* ref = t.Find(latitude ? MdpmTag::LatitudeRef : MdpmTag::LongitudeRef);
    out->ref = ref ? char(ref->data[0]) : 0;
    out->negative = out->ref == (latitude ? 'S' : 'W');
    return true;
}

double Decimal(const Dms& p)
{
    // 48 degrees, 30 minutes and 36 seconds give 48 + 1836/3600 = 48.51; south and west turn the
    // sign.
    const double v = p.degrees + (p.minutes * 60 + p.seconds) / 3600.0;
    return p.negative ? -v : v;
}

const char* WhiteBalancePreset(int code)
{
    static const char* const names[] = {"CANDLE", "INCAND", "FLU-LO", "FLU-HI", "SUNLGT", "CLOUDY"};
    return code >= 0 && code < 6 ? names[code] : nullptr;
}

} // namespace

// Year and month come from one tag, day and clock from the other, so both are required. On failure
// *date is left as it was. The digits are not checked for range.
bool DecodeMdpmDate(const MetaTagTable& tags, SYSTEMTIME* date)
{
    const MetaTagEntry* d = tags.Find(MdpmTag::DateZone);
    const MetaTagEntry* t = tags.Find(MdpmTag::Time);
    if (!d || !t)
        return false;
    SYSTEMTIME s{};
    // Two packed decimal bytes make the year: 0x20 and 0x24 give 2000 + 0 + 20 + 4 = 2024.
    s.wYear = WORD((d->data[1] >> 4) * 1000 + (d->data[1] & 0x0F) * 100 + (d->data[2] >> 4) * 10 + (d->data[2] & 0x0F));
    s.wMonth = WORD(MdpmBcd(d->data[3], 0x10));
    s.wDay = WORD(MdpmBcd(t->data[0], 0x30));
    s.wHour = WORD(MdpmBcd(t->data[1], 0x30));
    s.wMinute = WORD(MdpmBcd(t->data[2], 0x70));
    s.wSecond = WORD(MdpmBcd(t->data[3], 0x70));
    *date = s;
    return true;
}

bool MdpmPosition(const MetaTagTable& tags, bool latitude, double* degrees)
{
    Dms p;
    if (!ReadDms(tags, latitude, &p))
        return false;
    *degrees = Decimal(p);
    return true;
}

bool MdpmPositionText(const MetaTagTable& tags, std::string* text)
{
    // One missing tag in the run is enough to refuse, so an incomplete position gives no text
    // instead of a zero coordinate.
    for (int tag = MdpmTag::GpsVersion; tag <= 0xB8; ++tag)
        if (!tags.Find(BYTE(tag)))
            return false;
    double latitude = 0, longitude = 0;
    MdpmPosition(tags, true, &latitude);
    MdpmPosition(tags, false, &longitude);
    *text = Format("%.6f,%.6f", latitude, longitude);
    return true;
}

// The dashes follow the look of the real text, including the date order and the degree format, so
// a panel field keeps its shape when its value is missing. The time stamp has none, as Text
// returns it directly.
std::string CAvcItemTexts::Placeholder(AvcTextItem item) const
{
    switch (item) {
    case AvcTextTimeCode:
    case AvcTextUserBits: return "--:--:--:--";
    case AvcTextDate: return m_settings.dateOrder == 3 ? "----------" : "--/--/----";
    case AvcTextTime: return "--:--:--";
    case AvcTextShutter: return "----";
    case AvcTextIris: return "f---";
    case AvcTextExposure: return "----";
    case AvcTextGain: return "--dB";
    case AvcTextFocusDistance:
    case AvcTextFocusMode: return "----";
    case AvcTextWhiteBalance: return "------";
    case AvcTextStabiliser: return "~---";
    case AvcTextLatitude:
    case AvcTextLongitude: return m_settings.decimalDegrees ? "---------" : "----------------";
    case AvcTextAltitude: return "------";
    case AvcTextSpeed:
    case AvcTextTrack: return "--------";
    case AvcTextTimeStamp: return "";
    }
    return "";
}

bool CAvcItemTexts::CameraItems() const
{
    // Camera items go with the embedded date source only. The overlay needs nothing more, while
    // the panel also wants dateValid. Clock, date and time stamp do not pass through this test.
    return m_settings.dateMode == DateSourceEmbedded && (m_settings.overlay || m_settings.dateValid);
}

std::string CAvcItemTexts::Time(const AvcTextFrame& f)
{
    // Cleared first, so that an early return or a 24-hour text does not leave the mark of an
    // earlier frame.
    m_timeMark = nullptr;
    const AvcTextSettings& s = m_settings;
    int hour = 0, minute = 0, second = 0;
    if (s.dateMode == DateSourceEmbedded) {
        const MetaTagEntry* t = f.tags ? f.tags->Find(MdpmTag::Time) : nullptr;
        const bool dated = f.tags && f.tags->Find(MdpmTag::DateZone);
        // The overlay also refuses a clock without its date tag, or one whose last seconds digit
        // is above 9 and so no decimal digit.
        if (!t || (s.overlay && (!dated || (t->data[3] & 0x0F) > 9)))
            return {};
        // The decoded date wins over the raw digits when both tags are there, so the clock agrees
        // with the date shown beside it.
        if (f.date && dated) {
            hour = f.date->wHour;
            minute = f.date->wMinute;
            second = f.date->wSecond;
        } else {
            // The panel shows the camera's time even when the date is missing.
            hour = MdpmBcd(t->data[1], 0x30);
            minute = MdpmBcd(t->data[2], 0x70);
            second = MdpmBcd(t->data[3], 0x70);
        }
    } else if ((s.dateMode == DateSourcePlaylist || s.dateMode == DateSourceCreation ||
                s.dateMode == DateSourceLastWrite) && f.date) {
        hour = f.date->wHour;
        minute = f.date->wMinute;
        second = f.date->wSecond;
    } else {
        return {};
    }
    if (!s.twelveHour)
        return Format("%02d:%02d:%02d", hour, minute, second);
    // Hour 0 becomes 12 AM, 12 stays 12 PM and 13 becomes 01 PM.
    const int h12 = hour % 12 == 0 ? 12 : hour % 12;
    const char* mark = hour < 12 ? "AM" : "PM";
    // The overlay carries the mark inside the text; otherwise it is left in m_timeMark, apart from
    // the digits.
    if (s.overlay)
        return Format("%02d:%02d:%02d%s", h12, minute, second, mark);
    m_timeMark = mark;
    return Format("%02d:%02d:%02d", h12, minute, second);
}

std::string CAvcItemTexts::Shutter(const MetaTagTable& t)
{
    const MetaTagEntry* e = t.Find(MdpmTag::Shutter);
    if (!e || (e->data[2] == 0xFF && e->data[3] == 0xFF)) {
        m_shutterValue = 0x7FFF;
        return {};
    }
    // The value is stored low byte first and its top bit is dropped: bytes 0x34 and 0x92 give
    // 0x1234. 0x7FFF means no value.
    const uint32_t value = (uint32_t(e->data[3]) << 8 | e->data[2]) & 0x7FFF;
    if (value == 0x7FFF) {
        m_shutterValue = 0x7FFF;
        return {};
    }
    // The speed is worked out again only when the raw value changes. Rate kind and line period are
    // not compared, so new settings alone do not renew it; m_shutterValue has to be reset for
    // that.
    if (value != m_shutterValue) {
        m_shutterValue = value;
        m_shutterSpeed = SnapShutterSpeed(value, m_settings.rateKind, m_settings.linePeriod);
    }
    return Format("%d", int(m_shutterSpeed));
}

// Clock, date and time stamp come first because they do not depend on CameraItems. A branch that
// finds no usable value leaves the text empty, and the end of the method settles what is returned.
std::string CAvcItemTexts::Text(AvcTextItem item, const AvcTextFrame& f)
{
    const AvcTextSettings& s = m_settings;
    std::string text;
    const MetaTagTable* t = f.tags;
    if (item == AvcTextTime) {
        text = Time(f);
    } else if (item == AvcTextDate) {
        bool shown = false;
        if (f.date && s.dateMode == DateSourceEmbedded && t) {
            const MetaTagEntry* clock = t->Find(MdpmTag::Time);
            // The same conditions as for the clock, so that the overlay shows or drops date and
            // time together.
            shown = t->Find(MdpmTag::DateZone) && clock && (!s.overlay || (clock->data[3] & 0x0F) <= 9);
        } else if (f.date) {
            shown = s.dateMode == DateSourcePlaylist || s.dateMode == DateSourceCreation ||
                    s.dateMode == DateSourceLastWrite;
        }
        if (shown) {
            const SYSTEMTIME& d = *f.date;
            if (s.dateOrder == 3)
                text = Format("%04d-%02d-%02d", d.wYear, d.wMonth, d.wDay);
            else if (s.dateOrder == 2)
                text = Format("%02d/%02d/%04d", d.wMonth, d.wDay, d.wYear);
            else
                text = Format("%02d/%02d/%04d", d.wDay, d.wMonth, d.wYear);
        }
    } else if (item == AvcTextTimeStamp) {
        // The time is taken modulo 2^33, the range of a stream time stamp, which also brings a
        // negative value into range.
        const uint64_t pts = uint64_t(f.pts90k) & ((uint64_t(1) << 33) - 1);
        // Adding 45 ticks, half a millisecond, rounds to the nearest: 6006 ticks are 66.73 ms and
        // give 67. The full range exceeds 26 hours, so the hours below wrap at 24.
        const uint64_t ms = (pts + 45) * 1000 / 90000;
        const int type = f.pictureType & 0x0F;
        const char letter = type == 0 ? 'I' : type == 1 ? 'P' : type == 2 ? 'B' : type == 15 ? '-' : '?';
        return Format("%02d:%02d:%02d.%03d%c", int(ms / 3600000 % 24), int(ms / 60000 % 60), int(ms / 1000 % 60),
                      int(ms % 1000), letter);
    } else if (t && CameraItems()) {
        switch (item) {
        case AvcTextTimeCode:
            // The entry counts as empty when its first two bytes are both 0xFF.
            if (const MetaTagEntry* e = t->Find(MdpmTag::TimeCode); e && !(e->data[0] == 0xFF && e->data[1] == 0xFF)) {
                const BYTE* b = e->data;
                // Without ntsc the separators are all colons. With it, dropNotation 1 makes them
                // all semicolons, and other values change only the one before the frames.
                const char* format = !s.ntsc                ? "%d%d:%d%d:%d%d:%d%d"
                                     : s.dropNotation == 1 ? "%d%d;%d%d;%d%d;%d%d"
                                                           : "%d%d:%d%d:%d%d;%d%d";
                // Frames are stored first, so the bytes print from last to first, and the masks
                // remove flag bits above the tens digits. Bytes 12 34 56 01 in hex give
                // 01:56:34:12.
                text = Format(format, (b[3] & 0x30) >> 4, b[3] & 0x0F, (b[2] & 0x70) >> 4, b[2] & 0x0F,
                              (b[1] & 0x70) >> 4, b[1] & 0x0F, (b[0] & 0x30) >> 4, b[0] & 0x0F);
            }
            break;
        case AvcTextUserBits:
            if (const MetaTagEntry* e = t->Find(MdpmTag::UserBits)) {
                const BYTE* b = e->data;
                // All eight hex digits are printed, last byte first, with no bits masked off.
                text = Format("%X%X:%X%X:%X%X:%X%X", b[3] >> 4, b[3] & 0x0F, b[2] >> 4, b[2] & 0x0F, b[1] >> 4,
                              b[1] & 0x0F, b[0] >> 4, b[0] & 0x0F);
            }
            break;
        case AvcTextShutter: text = Shutter(*t); break;
        case AvcTextIris: {
            const MetaTagEntry* e = t->Find(MdpmTag::Exposure);
            // A missing entry is treated as code 63, which sends the search on to the separate
            // f-number tag.
            const int code = e ? e->data[0] & 0x3F : 63;
            if (code == 61) {
                text = "f<1";
            } else if (code == 62) {
                text = "CLOSE";
            } else if (code < 61) {
                const int v = kAvcIrisFNumber[size_t(code)];
                // 28 prints as f2.8 and 110 as f11. Table values from 100 up are multiples of ten,
                // so no decimal is lost.
                text = v < 100 ? Format("f%d.%d", v / 10, v % 10) : Format("f%d", v / 10);
            } else if (const MetaTagEntry* a = t->Find(MdpmTag::FNumber)) {
                const unsigned n = Be16(a->data);
                // A zero denominator counts as 1 here, so the division below is defined.
                const unsigned d = Be16(a->data + 2) == 0 ? 1 : Be16(a->data + 2);
                if (n == 0xFFFE)
                    text = "CLOSE";
                else if (n != 0xFFFF)
                    text = n / d > 9 ? Format("f%d", int(n / d)) : Format("f%.1f", double(n) / d);
            }
            break;
        }
        case AvcTextExposure:
            if (const MetaTagEntry* e = t->Find(MdpmTag::Exposure)) {
                static const char* const modes[] = {"AUTO", "GAIN", "SHUT", "IRIS", "MANL"};
                const int mode = e->data[1] >> 4;
                // Modes 5 to 14 have no name: the panel shows question marks to set them apart
                // from a missing value, and the overlay shows nothing. Mode 15 means no value.
                if (mode < 5)
                    text = modes[mode];
                else if (mode != 15 && !s.overlay)
                    return "????";
            }
            break;
        case AvcTextGain:
            // The test for 15 also keeps the index inside the gain table.
            if (const MetaTagEntry* e = t->Find(MdpmTag::Exposure); e && (e->data[1] & 0x0F) < 15)
                text = Format("%ddB", kAvcGainDb[e->data[1] & 0x0F]);
            break;
        case AvcTextFocusDistance:
            if (const MetaTagEntry* e = t->Find(MdpmTag::Exposure); e && e->data[3] != 0xFF) {
                const BYTE b = e->data[3];
                // The top bit belongs to the focus mode, so only the other seven decide on
                // infinity.
                if ((b & 0x7F) == 0x7F) {
                    text = "INF";
                } else {
                    // Bits 2 to 6 hold a number and bits 0 and 1 a power of ten, in centimetres.
                    // 0x31 is 12 times 10, or 1.2 m; 0x32 is 12 times 100, or 12 m. Nearer
                    // distances get more decimals.
                    double metres = (b >> 2) & 0x1F;
                    for (int i = 0; i < (b & 3); ++i)
                        metres *= 10;
                    metres /= 100;
                    text = Format(metres < 1 ? "%.2f" : metres < 10 ? "%.1f" : "%.0f", metres);
                }
            }
            break;
        case AvcTextFocusMode:
            if (const MetaTagEntry* e = t->Find(MdpmTag::Exposure); e && e->data[3] != 0xFF)
                text = e->data[3] & 0x80 ? "MANL" : "AUTO";
            break;
        case AvcTextWhiteBalance:
            if (const MetaTagEntry* e = t->Find(MdpmTag::Exposure)) {
                // The top three bits give the kind, and the low five matter only for kind 3, the
                // presets.
                const int kind = e->data[2] >> 5, preset = e->data[2] & 0x1F;
                const char* named = kind == 0 ? "AWB" : kind == 1 ? "HOLD" : kind == 2 ? "1-PUSH" : nullptr;
                if (kind == 3)
                    named = WhiteBalancePreset(preset);
                if (named)
                    text = named;
                else if (!s.overlay && kind != 7 && !(kind == 3 && preset == 31))
                    return "??????";
            }
            break;
        case AvcTextStabiliser:
            if (const MetaTagEntry* e = t->Find(MdpmTag::Stabiliser))
                text = e->data[1] & 0x80 ? "~OFF" : "~ON";
            break;
        default: {
            const MetaTagEntry* version = t->Find(MdpmTag::GpsVersion);
            // GPS items need the version tag. The overlay accepts only entries starting with 2, 2;
            // the panel takes any version.
            if (!version || (s.overlay && !(version->data[0] == 2 && version->data[1] == 2)))
                break;
            if (item == AvcTextLatitude || item == AvcTextLongitude) {
                Dms p;
                if (!ReadDms(*t, item == AvcTextLatitude, &p))
                    break;
                // The two escaped bytes are the degree sign in UTF-8. The overlay gets six
                // decimals, the panel five.
                if (s.decimalDegrees)
                    text = Format(s.overlay ? "%.6f\xC2\xB0" : "%.5f\xC2\xB0", Decimal(p));
                else
                    text = Format("%02d\xC2\xB0 %02d' %04.1f\" %c", int(p.degrees), int(p.minutes), p.seconds, p.ref);
            } else if (item == AvcTextAltitude) {
                if (const MetaTagEntry* e = t->Find(MdpmTag::Altitude)) {
                    const MetaTagEntry* ref = t->Find(MdpmTag::AltitudeRef);
                    double metres = Ratio(*e);
                    // The stored ratio has no sign; a nonzero reference makes the altitude
                    // negative, and a missing one leaves it positive.
                    if (ref && ref->data[0] != 0)
                        metres = -metres;
                    text = s.imperialUnits ? Format("%.1f %s", metres * 3.28083989501, "ft")
                                           : Format("%.1f %s", metres, "m");
                }
            } else if (item == AvcTextSpeed) {
                if (const MetaTagEntry* e = t->Find(MdpmTag::Speed)) {
                    const MetaTagEntry* ref = t->Find(MdpmTag::SpeedRef);
                    const char unit = ref ? char(ref->data[0]) : 0;
                    double v = Ratio(*e);
                    const char* name = "";
                    // Imperial units turn km/h and knots into miles: 100 km/h gives 62.1 mi/h and
                    // 10 knots give 11.5. A speed stored in miles stays so under both settings,
                    // and an unknown unit prints the number without a name.
                    if (unit == 'K') {
                        name = s.imperialUnits ? "mi/h" : "km/h";
                        if (s.imperialUnits)
                            v /= 1.609344;
                    } else if (unit == 'M') {
                        name = "mi/h";
                    } else if (unit == 'N') {
                        name = s.imperialUnits ? "mi/h" : "knots";
                        if (s.imperialUnits)
                            v /= 0.868976242;
                    }
                    text = Format("%.1f %s", v, name);
                }
            } else if (item == AvcTextTrack) {
                if (const MetaTagEntry* e = t->Find(MdpmTag::Track)) {
                    const MetaTagEntry* ref = t->Find(MdpmTag::TrackRef);
                    const char r = ref ? char(ref->data[0]) : 0;
                    text = Format("%.1f\xC2\xB0 %s", Ratio(*e), r == 'M' ? "M" : r == 'T' ? "T" : "");
                }
            }
            break;
        }
        }
    }
    // Runs after every branch that did not return early, so a missing tag, a refused value and a
    // disabled item all end the same way.
    if (text.empty() && !s.overlay)
        return Placeholder(item);
    return text;
}
