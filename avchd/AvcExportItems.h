#pragma once
// The camera items of one AVCHD frame as the metadata exports read them from its MDPM table, and
// their texts in the CSV table and in subtitles. Absent items keep their "absent" values and give
// empty texts.

#include "avchd/AvcMetaSample.h"
#include "core/export/ExportSettings.h"
#include "core/export/GpsCellTexts.h"

#include <cstdint>
#include <string>

using AvcGpsPosition = GpsPosition;

struct AvcGpsValues {
    bool present = false;          // tag 0xB0
    AvcGpsPosition latitude, longitude;
    double altitude = -1111111;    // metres; -1111111 when absent
    char speedUnit = ' ';          // 'K', 'M', 'N'
    bool speedValid = false;
    double speed = -1;
    char trackRef = ' ';           // 'T', 'M'
    bool trackValid = false;
    double track = -1;
    int32_t hour = -1, minute = -1;
    double seconds = -1;           // at most 59.9
    int32_t year = -1, month = -1, day = -1;

    bool HasAltitude() const { return altitude > -1000000; }
};

struct AvcExportItems {
    bool timeCodeValid = false;
    BYTE timeCode[4] = {};         // tag 0x13 as stored: frames, seconds, minutes, hours
    bool userBitsValid = false;
    BYTE userBits[4] = {};
    int32_t iris = 63;             // tag 0x70 code; 63 absent
    uint32_t irisValue = 0;        // tag 0xA1 when the code is 63
    bool irisValueValid = false;
    uint32_t shutter = 0x7FFF;     // raw; 0x7FFF absent
    int32_t gain = 15;
    int32_t exposure = 15;
    int32_t stabiliser = 15;       // 1 on, 0 off
    int32_t whiteBalance = 255;
    int32_t focus = 255;
    AvcGpsValues gps;

    // The camera items that a change export compares (all but time code and date).
    bool SameCameraItems(const AvcExportItems& o) const;
    bool SameGps(const AvcExportItems& o) const;
};

// Reads the items of a table.
AvcExportItems ReadAvcExportItems(const MetaTagTable& tags);
// The GPS values alone.
AvcGpsValues ReadAvcGpsValues(const MetaTagTable& tags);

// Time-code fields as numbers.
void AvcTimeCodeFields(const AvcExportItems& items, int32_t* hours, int32_t* minutes, int32_t* seconds,
                       int32_t* frames);

// What the texts need of the clip.
struct AvcTextContext {
    const MetaExportSettings* settings = nullptr;
    bool dropFrame = false;
    int32_t shutterSeries = 4;      // 2 for the 50 Hz family
    double linePeriod = 0.000029546;
};

struct AvcItemCells : GpsCells {
    std::string timeCode, userBits, shutter, iris, stabiliser, gain, exposure, whiteBalance, focus, focusMode;
};
// The texts of the items: cue flavour (the "f" before the iris, "dB" after the gain, "~" before
// the stabiliser, GPS values with their units and five decimals) or table flavour.
AvcItemCells AvcItemTexts(const AvcExportItems& items, const AvcTextContext& context, bool cue);
