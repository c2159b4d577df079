/*
 * Reads camera values, recording time and GPS from one metadata sample held in memory. The
 * sample's first bytes give the offset and length of an area of KLV items; NextKlvItem steps
 * through it, RtmdSetOf sorts items by key, and the tags inside a known set go to RtmdLocalItem.
 * The two hemisphere letters are kept aside during that walk and applied as signs after it.
 * IsRtmdPayload and RtmdPayloadHasGps are tests that store nothing.
 */
#include "core/camera/RtmdPayload.h"

#include "core/base/ByteOrder.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr BYTE kRtmdPrefix[12] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0C, 0x02, 0x01, 0x01};
// The last four key bytes tell the sets apart; the index here is what RtmdSetOf returns, so
// kRtmdGpsSet must follow any reordering.
constexpr BYTE kRtmdSets[3][4] = {{0x01, 0x01, 0x00, 0x00}, {0x02, 0x01, 0x00, 0x00}, {0x7F, 0x01, 0x00, 0x00}};
constexpr int kRtmdGpsSet = 2;

// One KLV item of the area [at, end): key at 'at', value at *value for *length bytes. False when the
// item does not fit.
bool NextKlvItem(const BYTE* b, int64_t at, int64_t end, int64_t* value, int64_t* length)
{
    // 17 is the 16-byte key and at least one length byte.
    if (at + 17 > end)
        return false;
    int64_t p = at + 16;
    const BYTE first = b[p++];
    int64_t len;
    if (first < 0x80) {
        len = first;
    } else {
        // Long form: the low bits count the length bytes that follow, so 83 00 01 20 means 288.
        // Allowing four at most keeps the length within 32 bits.
        const int k = first - 0x80;
        if (k > 4 || p + k > end)
            return false;
        len = 0;
        for (int i = 0; i < k; ++i)
            len = len << 8 | b[p++];
    }
    if (len > end - p)
        return false;
    *value = p;
    *length = len;
    return true;
}

// The known set of a key, -1 for another key with the prefix, -2 without the prefix.
int RtmdSetOf(const BYTE* key)
{
    if (std::memcmp(key, kRtmdPrefix, sizeof kRtmdPrefix) != 0)
        return -2;
    for (int i = 0; i < 3; ++i)
        if (std::memcmp(key + 12, kRtmdSets[i], 4) == 0)
            return i;
    return -1;
}

int Bcd(BYTE b) { return (b >> 4) * 10 + (b & 0x0F); }

// The denominator is signed, so one with its top bit set comes out negative and fails the
// greater-than-zero tests just like zero does.
struct Rational {
    uint32_t num;
    int32_t den;
};
Rational RationalAt(const BYTE* p) { return {ReadBE32(p), int32_t(ReadBE32(p + 4))}; }

// Three rationals in a row, 24 bytes. Degrees and minutes drop their fractions, seconds keep
// theirs, and a part without a positive denominator counts as 0: 35/1, 30/1, 1250/100 gives
// 127812.5.
double DmsSeconds(const BYTE* p)
{
    const Rational d = RationalAt(p), m = RationalAt(p + 8), s = RationalAt(p + 16);
    const int64_t degrees = d.den > 0 ? int64_t(d.num) / d.den : 0;
    const int64_t minutes = m.den > 0 ? int64_t(m.num) / m.den : 0;
    const double seconds = s.den > 0 ? double(s.num) / s.den : 0.0;
    return double(degrees) * 3600 + double(minutes) * 60 + seconds;
}

// The caller has checked that n bytes are readable at d. Each case tests n for its own minimum,
// and a shorter item is passed over without touching its value.
void RtmdLocalItem(uint16_t tag, const BYTE* d, int64_t n, RtmdValues* values, GpsFixValues* fix, char* latRef,
                   char* lonRef)
{
    switch (tag) {
    case 0x8109:
        if (n >= 8) {
            const Rational r = RationalAt(d);
            if (r.den > 0) {
                values->tag8109 = float(double(r.num) / r.den);
                values->tag8109Valid = true;
            }
        }
        break;
    case 0x8501:
        if (n >= 1)
            *latRef = char(d[0]);
        break;
    case 0x8502:
        if (n >= 24) {
            fix->latitude = DmsSeconds(d);
            fix->latitudeValid = true;
        }
        break;
    case 0x8503:
        if (n >= 1)
            *lonRef = char(d[0]);
        break;
    case 0x8504:
        if (n >= 24) {
            fix->longitude = DmsSeconds(d);
            fix->longitudeValid = true;
        }
        break;
    case 0x8506:
        if (n >= 8) {
            const Rational r = RationalAt(d);
            if (r.den >= 1) {
                fix->altitude = double(r.num) / r.den;
                fix->altitudeValid = true;
            }
        }
        break;
    case 0x8507:
        if (n >= 24) {
            const Rational h = RationalAt(d), m = RationalAt(d + 8), s = RationalAt(d + 16);
            // The hour alone decides whether the time is valid; a minute or second without a
            // positive denominator becomes 0.
            if (h.den > 0) {
                fix->hour = int32_t(int64_t(h.num) / h.den);
                fix->timeValid = true;
            }
            fix->minute = m.den > 0 ? int32_t(int64_t(m.num) / m.den) : 0;
            fix->seconds = s.den > 0 ? double(s.num) / s.den : 0.0;
        }
        break;
    case 0x850D:
        if (n >= 8) {
            const Rational r = RationalAt(d);
            if (r.den > 0) {
                fix->speed = double(r.num) / r.den;
                fix->speedValid = true;
            }
        }
        break;
    case 0x850F:
        if (n >= 8) {
            const Rational r = RationalAt(d);
            if (r.den > 0) {
                fix->course = double(r.num) / r.den;
                fix->courseValid = true;
            }
        }
        break;
    case 0x851D:
        if (n >= 10) {
            // The ten characters carry no terminator, so they are copied to where one can be added
            // before sscanf runs.
            char text[11];
            std::memcpy(text, d, 10);
            text[10] = 0;
            int y, mo, dd;
            if (std::sscanf(text, "%4d:%2d:%2d", &y, &mo, &dd) == 3) {
                values->gpsYear = y;
                values->gpsMonth = mo;
                values->gpsDay = dd;
                values->gpsDateValid = true;
            }
        }
        break;
    case 0xE304:
        if (n >= 8) {
            values->dateTimeValid = true;
            const BYTE z = d[0];
            // Bits 1 to 4 hold hours, bit 0 a half hour and bit 5 the minus sign: 0x13 gives 570
            // minutes, 0x2A gives -300. All four hour bits set means no zone, and the date below
            // is read all the same.
            if ((z & 0x1E) != 0x1E) {
                int32_t zone = ((z >> 1) & 0x0F) * 60 + (z & 1) * 30;
                values->timeZone = (z & 0x20) ? -zone : zone;
                values->timeZoneValid = true;
            }
            values->year = Bcd(d[1]) * 100 + Bcd(d[2]);
            // The masks keep just the bits a tens digit can use, so flags sharing the byte do not
            // get into the number.
            values->month = ((d[3] >> 4) & 1) * 10 + (d[3] & 0x0F);
            values->day = ((d[4] >> 4) & 3) * 10 + (d[4] & 0x0F);
            values->hour = ((d[5] >> 4) & 3) * 10 + (d[5] & 0x0F);
            values->minute = ((d[6] >> 4) & 7) * 10 + (d[6] & 0x0F);
            values->seconds = ((d[7] >> 4) & 7) * 10 + (d[7] & 0x0F);
        }
        break;
    default:
        break;
    }
}

} // namespace

bool IsRtmdPayload(const BYTE* b, int32_t size)
{
    if (size < 8)
        return false;
    const int64_t o = ReadSignedBE16(b);
    // Leaving 64 bytes after the offset keeps the comparison inside the sample; a sample under 64
    // bytes fails for any offset.
    return o >= 0 && o <= size - 64 && std::memcmp(b + o, kRtmdPrefix, sizeof kRtmdPrefix) == 0;
}

bool RtmdPayloadHasGps(const BYTE* b, int32_t size)
{
    if (size < 8)
        return false;
    const int64_t o = ReadSignedBE16(b), l = ReadSignedBE16(b + 4);
    if (o < 0 || l < 0 || o > size - 64 || o + l > size - 16)
        return false;
    const int64_t end = o + l;
    // Unlike ReadRtmdPayload, this walk answers false at the first malformed item, even if earlier
    // ones were sound.
    for (int64_t at = o; at < end - 1;) {
        int64_t value, length;
        if (!NextKlvItem(b, at, end, &value, &length))
            return false;
        const int set = RtmdSetOf(b + at);
        if (set == -2)
            return false;
        if (set == kRtmdGpsSet) {
            for (int64_t p = value; p + 4 <= value + length;) {
                const uint16_t tag = ReadBE16(b + p);
                const int64_t n = ReadBE16(b + p + 2);
                if (p + 4 + n > value + length)
                    return false;
                // Tags with the high byte 0x85 are the GPS ones, and a single one is enough.
                if ((tag >> 8) == 0x85)
                    return true;
                p += 4 + n;
            }
        }
        at = value + length;
    }
    return false;
}

bool ReadRtmdPayload(const BYTE* b, int32_t size, RtmdValues* values, GpsFixValues* fix)
{
    if (size < 8)
        return false;
    const int64_t o = ReadSignedBE16(b), l = ReadSignedBE16(b + 4);
    if (o < 0 || l < 0 || o > size - 64 || o + l > size - 16)
        return false;

    // The offset test makes sure the header bytes read here, up to 23, lie in front of the KLV
    // area.
    if (o > 27 && b[8] == 0xF0 && b[9] == 0x01) {
        values->headerValid = values->headerValuesValid = true;
        values->header[0] = b[13];
        values->header[1] = b[14];
        values->header[2] = b[15];
        values->header[3] = ReadSignedBE16(b + 16);
        for (int i = 0; i < 4; ++i)
            values->header[4 + i] = b[20 + i];
    }

    // Without reference items the position stays north and east, that is positive.
    char latRef = 'N', lonRef = 'E';
    const int64_t end = o + l;
    bool stop = false;
    for (int64_t at = o; at < end - 1 && !stop;) {
        int64_t value, length;
        if (!NextKlvItem(b, at, end, &value, &length))
            break;
        // A key that has the prefix but names another set gives -1 and is stepped over; one
        // without the prefix ends the walk. What was read up to then is kept and the result is
        // still true.
        const int set = RtmdSetOf(b + at);
        if (set == -2)
            break;
        if (set >= 0) {
            for (int64_t p = value; p < value + length;) {
                if (p + 4 > value + length) {
                    stop = true;
                    break;
                }
                const uint16_t tag = ReadBE16(b + p);
                const int64_t itemLength = ReadBE16(b + p + 2);
                // Measured against the end of the whole area, not of the set as in
                // RtmdPayloadHasGps.
                if (p + 4 + itemLength > end) {
                    stop = true;
                    break;
                }
                RtmdLocalItem(tag, b + p + 4, itemLength, values, fix, &latRef, &lonRef);
                p += 4 + itemLength;
            }
        }
        at = value + length;
    }
    // Signs wait until here because a reference may come before or after its coordinate.
    if (latRef == 'S')
        fix->latitude = -fix->latitude;
    if (lonRef == 'W')
        fix->longitude = -fix->longitude;
    return true;
}
