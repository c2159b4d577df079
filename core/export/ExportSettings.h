#pragma once
// What a metadata export is asked to write: the kind of file, which frames get a line, the texts'
// formats, the recording-date source and correction. The owners (main window, batch, map) fill it
// from the option values; every family's exporter takes it as its public settings.

#include <cstdint>
#include <limits>

enum MetaExportMode : int32_t {
    ExportCsvEveryFrame = 0,
    ExportCsvAnyChange = 1,
    ExportCsvSceneChange = 2,
    ExportSubtitles = 3,
    ExportGpsTrack = 4,
};

// Bits of the scene-change mask ("SceneDetect") a scene-change export watches.
namespace ExportChange {
constexpr int32_t TimeCode = 0x1;
constexpr int32_t UserBits = 0x2;
constexpr int32_t DateTime = 0x10;
constexpr int32_t Shutter = 0x40;
constexpr int32_t Iris = 0x80;
constexpr int32_t Stabiliser = 0x100;
constexpr int32_t Gain = 0x200;
constexpr int32_t Exposure = 0x400;
constexpr int32_t WhiteBalance = 0x1000;
constexpr int32_t Focus = 0x4000;
} // namespace ExportChange

// The user's correction of every recording date; all six offsets zero means none.
struct DateTimeAdjust {
    bool enable = false;
    int32_t years = 0, months = 0, days = 0, hours = 0, minutes = 0, seconds = 0;

    bool Active() const { return enable && (years || months || days || hours || minutes || seconds); }
};

struct MetaExportSettings {
    int32_t mode = ExportCsvEveryFrame;       // MetaExportMode
    bool writeHeader = false;                 // CSV modes: the header line first
    int32_t subtitleLayout = 0;               // 0 to 5, as the Export Subtitles page numbers them
    int32_t sceneMask = ExportChange::DateTime;
    int32_t dateSource = 9;                   // DateSourceMode; the exporter replaces it by the resolved one
    bool subtractDuration = true;             // last-write time: the recording ends then
    DateTimeAdjust adjust;
    int32_t dateFormat = 0;                   // 1 day/month/year, 2 month/day/year, other year-month-day
    bool twelveHour = false;
    bool decimalDegrees = false;
    bool imperialUnits = false;
    bool dropFrameSemicolons = false;         // drop-frame time codes with ';' between all fields
    bool progressAsFrameCount = true;         // "File progress" is the frame number, not a time code
};

// A part of a recording addressed as the byte position of the GOP start and a frame index in that
// GOP (the transport- and program-stream families); a start below 0 means the whole recording.
struct ExportRange {
    int64_t startPosition = -1;
    int32_t startFrame = 0;
    int64_t endPosition = std::numeric_limits<int64_t>::max();
    int32_t endFrame = 10240;
};
