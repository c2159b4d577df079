#pragma once
// The texts of the Geotagging pages: coordinates, altitude, speed, track, GPS time and date, from a
// camera's record (AVCHD, program stream) or from an MP4/MOV fix, and the page's rows.

#include "core/camera/GpsFixValues.h"
#include "propsmap/PropertyRows.h"

#include <cstdint>
#include <string>

// The texts a Geotagging page shows; empty where the recording says nothing.
struct GpsPageValues {
    std::string latitude, longitude, altitude, speed, track, direction, time;
    std::string date;          // AVCHD and program stream: the camera's "yyyy:mm:dd"; MP4: the shown date
    bool dateRow = false;      // the date row is there (always for MP4, with a date text otherwise)
    std::string logFile;       // MP4: the GPS log file the fix came from
};

// "51° 25' 0.8" N"; seconds above 59.9 show as 59.9.
std::string GpsCoordinateText(int32_t degrees, int32_t minutes, double seconds, char reference);
std::string GpsAltitudeText(double metres, bool belowSeaLevel);
// "13:05:07.500 UTC" or, with the 12-hour clock, "01:05:07.500 PM UTC".
std::string GpsTimeText(int32_t hour, int32_t minute, double seconds, bool twelveHour);
// "36.0 km/h" by the unit letter K, M or N.
std::string GpsSpeedText(double value, char unit);
// "123.4° true" by the reference letter T or M.
std::string GpsTrackText(double value, char reference);
// The camera's "yyyy:mm:dd" by the date-format option (1 d/m/y, 2 m/d/y, 3 y-m-d); empty otherwise.
std::string GpsCameraDateText(const std::string& cameraDate, int32_t dateFormat);

// The page's texts of an MP4/MOV fix: only the values its flags say are valid.
GpsPageValues Mp4GpsPageValues(const GpsFixValues& fix, int32_t dateFormat, bool twelveHour);

// The rows of every Geotagging page.
PropertyRows GpsPageRows(const GpsPageValues& values);
