#pragma once
// The CSV table of the metadata exports: the 21-column header and the rows. A row names its cells;
// what a family does not fill stays empty, so the date-only row (progress, date and time) and the
// rows of the .THM and GPS variants are the same row with other cells filled. The date-only row
// has 20 fields, the rows of the MP4/MOV date sources 13.

#include <string>

inline constexpr char kMetaCsvHeader[] =
    "File progress,Timecode,User Bits,Rec Date,Rec Time,Shutter Speed,Iris,Image Stabilizer,Gain (dB),"
    "Exposure Mode,White Balance,Focus,Focus Mode,GPS Latitude,GPS Longitude,GPS Altitude,GPS Altitude Units,"
    "GPS Speed,GPS Speed Units,GPS Track,GPS Track Ref\r\n";

// The DV table has no GPS: its rows end with the audio sampling and lock cells, and its header names
// those 15 columns, so that a reader by column name never takes the audio for a position.
inline constexpr char kDvCsvHeader[] =
    "File progress,Timecode,User Bits,Rec Date,Rec Time,Shutter Speed,Iris,Image Stabilizer,Gain (dB),"
    "Exposure Mode,White Balance,Focus,Focus Mode,Audio sampling freq,Audio locked/unlocked\r\n";

struct MetaCsvRow {
    static constexpr int kColumns = 21;
    static constexpr int kDateOnlyColumns = 20;
    static constexpr int kDateColumns = 13;   // up to "Focus Mode"

    std::string progress, timeCode, userBits, date, time;
    std::string shutter, iris, stabiliser, gain, exposure, whiteBalance, focus, focusMode;
    std::string latitude, longitude, altitude, altitudeUnits, speed, speedUnits, track, trackRef;

    // The first columns joined by commas, ended by CR LF.
    std::string Line(int columns = kColumns) const;
};
