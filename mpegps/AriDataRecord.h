#pragma once
// AriDataRecord: the 247-byte camera record that tapeless camcorders store in their program
// streams (private stream 1, sub-stream 0xFF, "ARI_DATA"), and the values read from it. Numbers
// are big-endian; the GPS block follows the EXIF GPS conventions with 16-bit rationals.

#include "win32/WinTypes.h"

#include <cstdint>
#include <string>

namespace AriField {
constexpr int32_t TimeZone = 0;
constexpr int32_t DateTime = 2;
constexpr int32_t Iris = 8;
constexpr int32_t ShutterDivisor = 10;
constexpr int32_t ShutterValue = 12;
constexpr int32_t ExposureMode = 14;
constexpr int32_t Gain = 15;
constexpr int32_t WhiteBalance = 24;
constexpr int32_t FocusMode = 26;
constexpr int32_t Stabiliser = 27;
constexpr int32_t FocusNumerator = 28;
constexpr int32_t FocusDenominator = 32;
constexpr int32_t GpsPresent = 92;
constexpr int32_t LatitudeRef = 96;
constexpr int32_t Latitude = 98;    // degrees, minutes, seconds: three rationals
constexpr int32_t LongitudeRef = 110;
constexpr int32_t Longitude = 112;
constexpr int32_t AltitudeRef = 124;
constexpr int32_t Altitude = 125;
constexpr int32_t GpsTime = 129;    // hours, minutes, seconds (UTC)
constexpr int32_t SpeedRef = 149;
constexpr int32_t Speed = 151;
constexpr int32_t DirectionRef = 155;
constexpr int32_t Direction = 157;
constexpr int32_t GpsDate = 176;    // "yyyy:mm:dd" and a 0 byte
constexpr int32_t Size = 247;
} // namespace AriField
static_assert(AriField::Longitude == AriField::Latitude + 14 && AriField::Altitude + 4 == AriField::GpsTime);
static_assert(AriField::GpsDate + 11 <= AriField::Size);

// A 16-bit numerator and a 16-bit denominator; all four bytes 0xFF: absent.
struct AriRational {
    uint16_t numerator = 0;
    uint16_t denominator = 0;
    bool absent = true;

    // numerator / denominator, 0 for a zero denominator.
    double Value() const { return denominator ? double(numerator) / denominator : 0.0; }
    int32_t IntegerValue() const { return denominator ? numerator / denominator : 0; }
};
AriRational ReadAriRational(const BYTE* p);

// A latitude or longitude of the record.
struct AriPosition {
    int32_t degrees = 0;
    int32_t minutes = 0;
    double seconds = 0;   // at most 59.9
    char ref = 0;         // 'N', 'S', 'E' or 'W' as stored
    double decimal = 0;   // signed decimal degrees
};

// A view of one record; every reader takes the record's first byte.
namespace AriRecord {
// Minutes east of UTC; false when the record carries no zone.
bool TimeZone(const BYTE* r, int32_t* minutes);
// The camera's local recording time (milliseconds 0, day of week 0).
void DateTime(const BYTE* r, SYSTEMTIME* time);
// The shown shutter denominator.
int32_t ShutterSpeed(const BYTE* r);
// numerator * 1000 / denominator (unsigned 32-bit product); false for denominator 0 (infinity).
bool FocusDistance(const BYTE* r, double* distance);

bool HasGps(const BYTE* r);
bool Latitude(const BYTE* r, AriPosition* position);
bool Longitude(const BYTE* r, AriPosition* position);
bool Altitude(const BYTE* r, double* metres);
bool Speed(const BYTE* r, double* value, char* ref);
bool Direction(const BYTE* r, double* degrees, char* ref);
// The UTC time of the GPS fix; false when a part is absent.
bool GpsTime(const BYTE* r, int32_t* hours, int32_t* minutes, double* seconds);
// The GPS date when present and well formed.
bool GpsDate(const BYTE* r, int32_t* year, int32_t* month, int32_t* day);

// "%.6f,%.6f" of the signed decimal latitude and longitude; false when either is missing.
bool PositionText(const BYTE* r, std::string* text);
} // namespace AriRecord
