#pragma once
// What the metadata-kind detection of a timed metadata track found, and the state its readers keep.
// The readers go by kind: Mp4NmeaReader, Mp4DateTextReader, Mp4RtmdReader, Mp4CammReader,
// Mp4GpmfReader; the payload parsers under them are in core/camera.

#include "core/camera/GpsFixValues.h"
#include "core/camera/RtmdPayload.h"
#include "core/mp4/Mp4GpmfReader.h"

#include <cstdint>
#include <string>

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

// Seconds from 1904-01-01 to 1970-01-01.
constexpr int64_t kMp4EpochTo1970 = 2082844800;
