#pragma once
// GPS fixes from the GPMF track ("gpmd") of GoPro recordings: each sample holds the GPS5 entries of
// about a second, spread evenly from the sample's GPS time to the next sample's, so that the fixes'
// times never run back at a sample boundary (the receiver's second is not the track's).

#include "core/camera/GpsFixValues.h"
#include "win32/WinError.h"
#include "win32/WinTypes.h"

#include <cstdint>
#include <vector>

class Mp4Track;

// The last GPMF sample parsed, so that per-frame look-ups parse each sample once.
struct Mp4GpmfCache {
    std::vector<BYTE> buffer;
    int32_t sample = -1;
    int32_t bytes = 0;          // bytes of the sample held
    int64_t gps5Offset = -1;    // in buffer; -1: no usable GPS5
    int32_t entrySize = 0;
    int32_t entryCount = 0;
    int64_t start = 0;          // 100 ns
    int64_t duration = 0;       // 100 ns
    int64_t fixPeriod = 555555; // 100 ns, about 18 fixes a second
    uint32_t scale[4] = {10000000, 10000000, 1000, 1000};
    int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0;
    double seconds = 0;
    // Seconds from the GPS time of sample spanSample to the next sample's; its buffer.
    int32_t spanSample = -1;
    double span = 0;
    bool spanToNext = false;   // the span ends at the next sample's GPS time
    std::vector<BYTE> nextBuffer;
};

class Mp4GpmfReader {
public:
    Mp4GpmfReader(Mp4Track& track, Mp4GpmfCache& cache) : m_track(track), m_cache(cache) {}

    // The track's first sync sample holds a stream with a GPS time; the fix period comes from the
    // first sample's GPS5 entries.
    bool Probe();
    // The sample and the GPS5 entry showing at time t; S_FALSE when none shows.
    HRESULT PositionAt(int64_t t, int32_t* sample, int32_t* fixIndex);
    // The fix showing at time t; S_FALSE when none shows.
    HRESULT FixAt(int64_t t, GpsFixValues* fix);
    // Entry m of sample n; S_FALSE when there is none.
    HRESULT EntryFix(int32_t n, int32_t m, GpsFixValues* fix);
    // The number of GPS5 entries of sample n (0 when it has none).
    int32_t FixCount(int32_t n);

private:
    HRESULT Load(int32_t n, bool timeLookup, int64_t t);
    void Fix(int32_t entry, double secondsIntoSample, GpsFixValues* fix) const;
    // The seconds over which the loaded sample's fixes are spread.
    double Span();

    Mp4Track& m_track;
    Mp4GpmfCache& m_cache;
};
