#pragma once
// The GPX 1.0 track of the GPS exports: the header, one track whose segments break where the
// position is missing, the points, and the end (with a warning comment when the recording had GPS
// data but never a position). The writer returns text for the exporter to write and counts the
// points and segments.

#include "core/export/ExportSettings.h"

#include <atomic>
#include <cstdint>
#include <string>

struct GpxPoint {
    double latitude = 0, longitude = 0;   // signed decimal degrees
    int decimals = 6;
    bool hasElevation = false;
    double elevation = 0;                 // metres
    std::string time;                     // GpxTimeText, or empty
    bool hasCourse = false;
    double course = 0;                    // degrees
    bool hasSpeed = false;
    double speed = 0;                     // metres per second
};

// "%d-%02d-%02dT%02d:%02d:%02dZ"; with milliseconds the seconds as "%06.3f".
std::string GpxTimeText(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second);
std::string GpxTimeTextMs(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, double seconds);
// The whole-second time after the user's correction (when active) of all six fields.
std::string GpxCorrectedTimeText(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second,
                                 const DateTimeAdjust& adjust);

class CGpxTrackWriter {
public:
    static std::string Header();
    // The point, after the opening of a segment when none is open.
    std::string Point(const GpxPoint& p);
    // The end of the open segment, if any.
    std::string Gap();
    // The end of the file.
    std::string End();

    int64_t PointsWritten() const { return m_points.load(); }
    int32_t Segments() const { return m_segments; }

private:
    bool m_segmentOpen = false;
    int32_t m_segments = 0;
    std::atomic<int64_t> m_points{0};
};
