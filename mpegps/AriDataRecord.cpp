/*
 * Decodes single values from the raw bytes of a camera record, each at its fixed offset. The GPS
 * readers first test the block's presence byte, then their own reference byte or rationals, and
 * return false when something is absent. Position, altitude, speed and direction share two helpers
 * that do these checks. No reader takes a length, so the caller must supply a full record of 247
 * bytes.
 */
#include "mpegps/AriDataRecord.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace {

uint16_t ReadBE16(const BYTE* p) { return uint16_t((p[0] << 8) | p[1]); }
uint32_t ReadBE32(const BYTE* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// Degrees, minutes and seconds are three rationals four bytes apart. Stored 51/1, 25/1 and 84/10
// give 51 + (1500 + 8.4) / 3600 = 51.419. The output is written only on success.
bool ReadPosition(const BYTE* r, int32_t refField, int32_t field, char negative, AriPosition* position)
{
    if (!AriRecord::HasGps(r) || r[refField] == 0xFF)
        return false;
    const AriRational d = ReadAriRational(r + field);
    const AriRational m = ReadAriRational(r + field + 4);
    const AriRational s = ReadAriRational(r + field + 8);
    if (d.absent || m.absent || s.absent)
        return false;
    AriPosition p;
    p.degrees = d.IntegerValue();
    p.minutes = m.IntegerValue();
    // The cap comes before the decimal value is worked out, so 59.99 seconds count as 59.9 there
    // too.
    p.seconds = std::min(s.Value(), 59.9);
    p.ref = char(r[refField]);
    p.decimal = p.degrees + (p.minutes * 60 + p.seconds) / 3600.0;
    // Only the given letter, S or W, makes the value negative; any other reference leaves it
    // positive.
    if (p.ref == negative)
        p.decimal = -p.decimal;
    *position = p;
    return true;
}

bool ReadRational(const BYTE* r, int32_t field, double* value)
{
    if (!AriRecord::HasGps(r))
        return false;
    const AriRational v = ReadAriRational(r + field);
    // Absent is not the same as zero: a rational with denominator 0 is accepted and reads as 0.
    if (v.absent)
        return false;
    *value = v.Value();
    return true;
}

} // namespace

AriRational ReadAriRational(const BYTE* p)
{
    AriRational v;
    v.absent = ReadBE32(p) == 0xFFFFFFFFu;
    v.numerator = ReadBE16(p);
    v.denominator = ReadBE16(p + 2);
    return v;
}

namespace AriRecord {

bool TimeZone(const BYTE* r, int32_t* minutes)
{
    if (r[AriField::TimeZone] == 0xFF)
        return false;
    // The offset is a 12-bit two's complement number: 0x21C is 540 minutes, and 0xED4 is 3796 -
    // 4096 = -300.
    const int32_t raw = ((r[AriField::TimeZone] & 0x0F) << 8) | r[AriField::TimeZone + 1];
    *minutes = raw >= 0x800 ? raw - 0x1000 : raw;
    return true;
}

void DateTime(const BYTE* r, SYSTEMTIME* time)
{
    const BYTE* b = r + AriField::DateTime;
    *time = SYSTEMTIME{};
    // Five bytes hold 14 bits of year, 4 of month, 5 of day, 5 of hour, 6 of minute and 6 of
    // second, without gaps. The year 2012 is 31 in the first byte and 28 in the top six bits of
    // the second: 31 * 64 + 28.
    time->wYear = WORD((b[0] << 6) | (b[1] >> 2));
    time->wMonth = WORD(((b[1] & 3) << 2) | (b[2] >> 6));
    time->wDay = WORD((b[2] >> 1) & 0x1F);
    time->wHour = WORD(((b[2] & 1) << 4) | (b[3] >> 4));
    time->wMinute = WORD(((b[3] & 0x0F) << 2) | (b[4] >> 6));
    time->wSecond = WORD(b[4] & 0x3F);
}

int32_t ShutterSpeed(const BYTE* r)
{
    const int32_t divisor = ReadBE16(r + AriField::ShutterDivisor);
    const int32_t value = ReadBE16(r + AriField::ShutterValue);
    // A divisor of 0 or 1 leaves the value as it is, which also avoids dividing by zero; 2000 with
    // divisor 10 gives 200.
    return divisor > 1 ? value / divisor : value;
}

bool FocusDistance(const BYTE* r, double* distance)
{
    const uint32_t denominator = ReadBE32(r + AriField::FocusDenominator);
    if (denominator == 0)
        return false;
    // A numerator of 5 over 2 gives 5000 / 2 = 2500.
    const uint32_t scaled = ReadBE32(r + AriField::FocusNumerator) * 1000u;
    *distance = double(scaled) / double(denominator);
    return true;
}

bool HasGps(const BYTE* r) { return r[AriField::GpsPresent] != 0xFF; }

bool Latitude(const BYTE* r, AriPosition* position)
{
    return ReadPosition(r, AriField::LatitudeRef, AriField::Latitude, 'S', position);
}

bool Longitude(const BYTE* r, AriPosition* position)
{
    return ReadPosition(r, AriField::LongitudeRef, AriField::Longitude, 'W', position);
}

bool Altitude(const BYTE* r, double* metres)
{
    if (!ReadRational(r, AriField::Altitude, metres))
        return false;
    // Any reference other than 0 means a negative altitude.
    if (r[AriField::AltitudeRef] != 0)
        *metres = -*metres;
    return true;
}

bool Speed(const BYTE* r, double* value, char* ref)
{
    // The reference is tested first, so the value stays untouched when the reference is absent.
    if (r[AriField::SpeedRef] == 0xFF || !ReadRational(r, AriField::Speed, value))
        return false;
    *ref = char(r[AriField::SpeedRef]);
    return true;
}

bool Direction(const BYTE* r, double* degrees, char* ref)
{
    if (r[AriField::DirectionRef] == 0xFF || !ReadRational(r, AriField::Direction, degrees))
        return false;
    *ref = char(r[AriField::DirectionRef]);
    return true;
}

bool GpsTime(const BYTE* r, int32_t* hours, int32_t* minutes, double* seconds)
{
    if (!HasGps(r))
        return false;
    const AriRational h = ReadAriRational(r + AriField::GpsTime);
    const AriRational m = ReadAriRational(r + AriField::GpsTime + 4);
    const AriRational s = ReadAriRational(r + AriField::GpsTime + 8);
    if (h.absent || m.absent || s.absent)
        return false;
    *hours = h.IntegerValue();
    *minutes = m.IntegerValue();
    *seconds = s.Value();
    return true;
}

bool GpsDate(const BYTE* r, int32_t* year, int32_t* month, int32_t* day)
{
    const BYTE* d = r + AriField::GpsDate;
    // The zero after the ten characters ends the text, which bounds the sscanf below.
    if (d[0] == 0xFF || d[10] != 0 || d[4] != ':' || d[7] != ':')
        return false;
    // Digits are tested one by one because sscanf would also take blanks and signs; the ranges of
    // month and day are not checked.
    for (int i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (!std::isdigit(d[i]))
            return false;
    unsigned y = 0, m = 0, dd = 0;
    if (std::sscanf(reinterpret_cast<const char*>(d), "%4u:%2u:%2u", &y, &m, &dd) != 3)
        return false;
    *year = int32_t(y);
    *month = int32_t(m);
    *day = int32_t(dd);
    return true;
}

bool PositionText(const BYTE* r, std::string* text)
{
    AriPosition lat, lon;
    if (!Latitude(r, &lat) || !Longitude(r, &lon))
        return false;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.6f,%.6f", lat.decimal, lon.decimal);
    *text = buffer;
    return true;
}

} // namespace AriRecord
