#pragma once
// The values a metadata export reads from a program stream's camera record (AriDataRecord), with
// the "absent" value of each, and their texts in the CSV table and in subtitles.

#include "core/export/ExportSettings.h"
#include "core/export/GpsCellTexts.h"
#include "win32/WinTypes.h"

#include <cstdint>
#include <string>

using PsExportPosition = GpsPosition;

struct PsRecordValues {
    bool present = false;          // the frame has a record
    SYSTEMTIME date{};             // after the user's correction
    int64_t unixTime = 0;
    uint32_t iris = 0xFFFF;        // hundredths of the f-number
    uint32_t shutter = 0xFFFF;
    int32_t gain = 255;            // dB, signed
    int32_t exposure = 255;
    int32_t stabiliser = 15;       // 1 on, 0 off
    int32_t whiteBalance = 255;
    double focus = -1;             // metres; -2 infinity
    int32_t focusMode = 255;
    PsExportPosition latitude, longitude;
    double altitude = -1111111.0;  // metres
    char speedRef = ' ';
    double speed = -1;
    char trackRef = ' ';
    double track = -1;
    // The track's own values.
    int32_t gpsHour = -1, gpsMinute = -1;
    double gpsSeconds = -1;
    int32_t gpsYear = -1, gpsMonth = -1, gpsDay = -1;

    bool HasAltitude() const { return altitude > -1000000; }
    // The values a change export compares (all but the date).
    bool SameItems(const PsRecordValues& o) const;
};

// Decodes a 247-byte record; the correction is added to its date when active.
PsRecordValues DecodeAriDataRecord(const BYTE* record, const DateTimeAdjust& adjust);

struct PsRecordTexts : GpsCells {
    std::string shutter, iris, stabiliser, gain, exposure, whiteBalance, focus, focusMode;
};
// The texts of a record's values: table cells, or the subtitles' ("f" before the iris, "~" before
// the stabiliser, GPS values with their units and five decimals).
PsRecordTexts MakePsRecordTexts(const PsRecordValues& values, const MetaExportSettings& settings, bool cue);
