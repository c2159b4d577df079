#pragma once
// The camera values and GPS fixes of the real-time metadata ("rtmd") track of XAVC recordings.

#include "core/camera/RtmdPayload.h"
#include "win32/WinError.h"

#include <cstdint>
#include <vector>

class Mp4Track;

class Mp4RtmdReader {
public:
    explicit Mp4RtmdReader(Mp4Track& track) : m_track(track) {}

    // The track's first sync sample is real-time metadata.
    bool Probe();
    // ... and carries GPS.
    bool HasGps();
    // The values and the fix of the sync sample at or before n.
    HRESULT ReadValues(int32_t n, RtmdValues* values, GpsFixValues* fix);

private:
    // The first sync sample into buffer; false when the track cannot hold real-time metadata.
    bool ReadFirst(std::vector<BYTE>& buffer, int32_t* size);

    Mp4Track& m_track;
};
