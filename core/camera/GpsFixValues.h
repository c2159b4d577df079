#pragma once
// One GPS fix as the camera metadata readers give it, whatever carried it (MP4 metadata tracks, GPS
// log files, transport-stream packs).

#include <cstdint>

// Latitude and longitude in seconds of arc (south and west negative), altitude in metres, course in
// degrees clockwise from north, speed in km/h. Each value counts only with its flag set.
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
