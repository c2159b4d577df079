#pragma once
// What the timed metadata tracks of MP4/MOV files give: GPS fixes, the camera values of real-time
// metadata samples, the per-track state of the metadata readers, and the DV stream information of
// DV tracks. The readers themselves are members of Mp4Track (Mp4MetaTrack.cpp).

#include "core/base/UtcFields.h"
#include "win32/WinTypes.h"

#include <cstdint>
#include <string>
#include <vector>

struct DVINFO;

// One GPS fix. Latitude and longitude in seconds of arc (south and west negative), altitude in
// metres, course in degrees clockwise from north, speed in km/h. Each value counts only with its
// flag set.
struct GpsFixValues {
    double latitude = 0;
    bool latitudeValid = false;
    double longitude = 0;
    bool longitudeValid = false;
    double altitude = 0;
    bool altitudeValid = false;
    double course = 0;
    bool courseValid = false;
    double speed = 0;
    bool speedValid = false;
    int32_t hour = 0, minute = 0;
    double seconds = 0;
    bool timeValid = false;
    int32_t year = 0, month = 0, day = 0;
    bool dateValid = false;

    void Clear() { *this = GpsFixValues{}; }
    bool HasPosition() const { return latitudeValid && longitudeValid; }
};

// The camera values of a real-time metadata ("rtmd") sample besides its fix.
struct RtmdValues {
    bool headerValid = false, headerValuesValid = false;
    // Sample bytes 13, 14, 15, the signed 16-bit value at 16 and bytes 20 to 23.
    int32_t header[8] = {};
    bool dateTimeValid = false;
    int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0;
    double seconds = 0;
    bool timeZoneValid = false;
    int32_t timeZone = 0;
    bool tag8109Valid = false;
    float tag8109 = 0;
    bool gpsDateValid = false;
    int32_t gpsYear = 0, gpsMonth = 0, gpsDay = 0;

    void Clear() { *this = RtmdValues{}; }
};

// The last GPMF sample parsed, so that per-frame look-ups parse each sample once.
struct Mp4GpmfCache {
    std::vector<BYTE> buffer;
    int32_t sample = -1;
    int32_t bytes = 0;          // bytes of the sample held
    int64_t gps5Offset = -1;    // in buffer; -1: no usable GPS5
    int32_t entrySize = 0;
    int32_t entryCount = 0;
    int64_t start = 0;          // 100 ns
    int64_t duration = 0;       // 100 ns
    int64_t fixPeriod = 555555; // 100 ns, about 18 fixes a second
    uint32_t scale[4] = {10000000, 10000000, 1000, 1000};
    int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0;
    double seconds = 0;
};

// What the metadata-kind detection of a track found, and the state its readers keep.
struct Mp4TrackMetadata {
    bool nmea = false;
    bool dateText = false;
    bool rtmd = false;
    bool rtmdGps = false;
    bool gpmf = false;
    bool camm = false;
    // Seconds since 1904-01-01 of the camera's wall-clock time (from a date-text track); 0: none.
    int64_t recordingDate = 0;
    std::string cameraName;
    Mp4GpmfCache gpmfCache;

    bool Any() const { return nmea || dateText || rtmd || gpmf || camm; }
};

// The DV stream information of a frame of sequences 12,000-byte DIF sequences; false when the first
// half carries no AAUX source pack with audio. Pack values that were not found are -1.
bool BuildDvStreamInfo(const BYTE* frame, int32_t sequences, DVINFO* info);
// The same for the track's probe, which hands the frame's size too.
bool BuildDvStreamInfoBytes(const BYTE* frame, int32_t size, int32_t sequences, BYTE info[32]);

// Seconds from 1904-01-01 to 1970-01-01.
constexpr int64_t kMp4EpochTo1970 = 2082844800;
