#pragma once
// GPS fixes from the NMEA sentences in the samples of a "text" track.

#include "core/camera/GpsFixValues.h"
#include "win32/WinError.h"

#include <cstdint>

class Mp4Track;

class Mp4NmeaReader {
public:
    explicit Mp4NmeaReader(Mp4Track& track) : m_track(track) {}

    // The track's first sync sample holds NMEA sentences.
    bool Probe();
    // The fix of the sentences in the sync sample at or before n.
    HRESULT ReadFix(int32_t n, GpsFixValues* fix);

private:
    Mp4Track& m_track;
};
