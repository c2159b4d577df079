#pragma once
// The GPS cells of a table row and the GPS texts of a cue, from the values a camera record gives:
// positions in signed decimal degrees ("%.6f", cues "%.5f") or degrees, minutes, seconds and
// letter; altitude, speed and track with their units, which a cue puts after the number.

#include "core/export/ExportSettings.h"

#include <cstdint>
#include <string>

// A latitude or longitude: degrees and minutes whole, seconds at most 59.9, the letter as stored.
struct GpsPosition {
    bool valid = false;
    double decimal = 0;        // signed decimal degrees
    int32_t degrees = -1, minutes = -1;
    double seconds = -1;
    char ref = ' ';

    bool SameAngle(const GpsPosition& o) const
    {
        return valid == o.valid && ref == o.ref && degrees == o.degrees && minutes == o.minutes && seconds == o.seconds;
    }
};

struct GpsCellValues {
    GpsPosition latitude, longitude;
    bool altitudeValid = false;
    double altitude = 0;       // metres
    bool speedValid = false;
    double speed = 0;
    char speedUnit = ' ';      // 'K', 'M', 'N'
    bool trackValid = false;
    double track = 0;
    char trackRef = ' ';       // 'T', 'M'
};

struct GpsCells {
    std::string latitude, longitude, altitude, altitudeUnits, speed, speedUnits, track, trackRef;
};

GpsCells MakeGpsCells(const GpsCellValues& values, const MetaExportSettings& settings, bool cue);
