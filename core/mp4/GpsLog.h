#pragma once
// The GPS log files some camcorders write beside their MP4 recordings (one NMEA file per recording,
// in the card folder PRIVATE/SONY/GPS or next to a copied clip): finding the log of a recording,
// reading its fixes keyed by time, and answering which fix belongs to a moment of the video.

#include "core/mp4/Mp4TrackMetadata.h"
#include "win32/WinTypes.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct GpsLogFix {
    int32_t index = 0;
    int32_t hour = 0, minute = 0;
    int32_t day = 0, month = 0, year = 0;
    double seconds = 0;
    double latitude = 0, longitude = 0;
    double altitude = 0;
    double course = 0;
    double speed = 0;
    bool timeValid = false, dateValid = false, latitudeValid = false, longitudeValid = false,
         altitudeValid = false, courseValid = false, speedValid = false;
};

class CGpsLog {
public:
    CGpsLog();
    ~CGpsLog();
    CGpsLog(const CGpsLog&) = delete;
    CGpsLog& operator=(const CGpsLog&) = delete;

    // Finds the log of the recording at videoPath that started at creationTime (seconds since
    // 1904-01-01 UTC, the movie header's) and reads it; true when at least one fix was stored.
    bool Load(const char* videoPath, uint64_t creationTime);
    std::string GetFileName() const { return m_path; }

    // Keys are 100-ns units since the log's first fix.
    int32_t FixIndexAt(int64_t t) const;
    HRESULT Lookup(int64_t t, GpsFixValues* fix) const;
    // The fix stored as index; E_FAIL outside the log.
    HRESULT LookupIndex(int32_t index, GpsFixValues* fix) const;
    int32_t FixCount() const { return m_fixCount; }
    int64_t KeyAt(int32_t index) const;

    // Reads the fixes of a whole log text (modified in place) whose first "$GPGGA" lies at firstTime
    // (time of day, 100 ns).
    void ParseLines(char* text, int64_t firstTime);
    void ClearFixes();
    void CloseFile();

    int64_t FirstTime() const { return m_firstTime; }
    int64_t LastTime() const { return m_lastTime; }

private:
    bool Search(const std::string& folder, const std::string& pattern, const std::string& stamp);
    const GpsLogFix* FixAt(int64_t t) const;

    std::map<int64_t, std::unique_ptr<GpsLogFix>> m_fixes;
    std::vector<int64_t> m_keys;
    std::string m_path;
    HANDLE m_file = nullptr;
    std::unique_ptr<char[]> m_buffer;
    int64_t m_fileSize = 0;
    int64_t m_firstTime = 0;
    int64_t m_lastTime = 0;
    int32_t m_fixCount = 0;
};

// The time of day (100 ns) of a "$GPGGA" sentence; false when its time field does not read.
bool GpggaTimeOfDay(const char* sentence, int64_t* time);
