#pragma once
// GPS fixes from the camera motion metadata ("camm") track.

#include "core/camera/GpsFixValues.h"
#include "win32/WinError.h"

#include <cstdint>

class Mp4Track;

class Mp4CammReader {
public:
    explicit Mp4CammReader(Mp4Track& track) : m_track(track) {}

    // A GPS packet within the track's first second.
    bool Probe();
    // The first GPS packet of the samples from the sync sample at or before a up to b; S_OK with an
    // empty fix when there is none.
    HRESULT ReadFix(int32_t a, int32_t b, GpsFixValues* fix);

private:
    Mp4Track& m_track;
};
