#pragma once
// The camera data of one MP4/MOV video frame as the demultiplexer's "Meta" pin sends it: 208 bytes
// per frame. The panel, the overlay filters and the burn-in program read these bytes, so the layout
// is fixed here.

#include <cstddef>
#include <cstdint>

// Picture types of the frame; 255 when the scan found none.
enum Mp4PictureType : int32_t {
    Mp4PictureI = 0,
    Mp4PictureP = 1,
    Mp4PictureB = 2,
    Mp4PictureS = 3,
    Mp4PictureUnknown = 255,
};

struct Mp4MetaSample {
    int64_t frameNumber;      // presentation order
    int64_t time;             // presentation time (100 ns) divided by the playback rate
    int32_t pictureType;      // Mp4PictureType
    uint8_t timeCodeValid;    // camera group 1 of the real-time camera metadata
    int32_t timeCode[4];      // hours, minutes, seconds, frames
    uint8_t group2Valid;
    int32_t group2[4];
    uint8_t dateValid;
    int32_t year, month, day, hour, minute;
    double seconds;
    uint8_t zoneValid;
    int32_t zoneMinutes;
    uint8_t reservedFlag;
    int32_t reserved;
    uint8_t cameraValueValid;
    float cameraValue;
    uint8_t gps;              // the frame carries GPS data
    uint8_t fixedLocation;    // the position is the movie's fixed location
    uint8_t latitudeValid, longitudeValid, altitudeValid, courseValid, speedValid, gpsTimeValid, gpsDateValid;
    double latitude;          // seconds of arc, north positive
    double longitude;         // seconds of arc, east positive
    double altitude;          // metres
    double course;            // degrees
    double speed;             // km/h
    int32_t gpsHour, gpsMinute;
    double gpsSeconds;
    int32_t gpsYear, gpsMonth, gpsDay;
};

static_assert(sizeof(Mp4MetaSample) == 208);
static_assert(offsetof(Mp4MetaSample, time) == 8 && offsetof(Mp4MetaSample, pictureType) == 16 &&
              offsetof(Mp4MetaSample, timeCodeValid) == 20 && offsetof(Mp4MetaSample, timeCode) == 24 &&
              offsetof(Mp4MetaSample, group2Valid) == 40 && offsetof(Mp4MetaSample, group2) == 44 &&
              offsetof(Mp4MetaSample, dateValid) == 60 && offsetof(Mp4MetaSample, year) == 64 &&
              offsetof(Mp4MetaSample, minute) == 80 && offsetof(Mp4MetaSample, seconds) == 88 &&
              offsetof(Mp4MetaSample, zoneValid) == 96 && offsetof(Mp4MetaSample, zoneMinutes) == 100 &&
              offsetof(Mp4MetaSample, reservedFlag) == 104 && offsetof(Mp4MetaSample, reserved) == 108 &&
              offsetof(Mp4MetaSample, cameraValueValid) == 112 && offsetof(Mp4MetaSample, cameraValue) == 116 &&
              offsetof(Mp4MetaSample, gps) == 120 && offsetof(Mp4MetaSample, fixedLocation) == 121 &&
              offsetof(Mp4MetaSample, latitudeValid) == 122 && offsetof(Mp4MetaSample, gpsDateValid) == 128 &&
              offsetof(Mp4MetaSample, latitude) == 136 && offsetof(Mp4MetaSample, longitude) == 144 &&
              offsetof(Mp4MetaSample, altitude) == 152 && offsetof(Mp4MetaSample, course) == 160 &&
              offsetof(Mp4MetaSample, speed) == 168 && offsetof(Mp4MetaSample, gpsHour) == 176 &&
              offsetof(Mp4MetaSample, gpsMinute) == 180 && offsetof(Mp4MetaSample, gpsSeconds) == 184 &&
              offsetof(Mp4MetaSample, gpsYear) == 192 && offsetof(Mp4MetaSample, gpsDay) == 200);

constexpr int32_t kMp4MetaSampleBytes = int32_t(sizeof(Mp4MetaSample));

// One frame's record on its way from the video pin to the "Meta" pin.
struct Mp4FrameRecord {
    bool endMarker = false;   // closes the stream; nothing else of it is used
    int64_t start = 0, stop = 0;
    bool syncPoint = false, preroll = false, discontinuity = false;
    Mp4MetaSample sample{};
};
