#pragma once
// The camera's wall-clock time from the 24-byte date-text samples of a "text" track.

#include "win32/WinError.h"

#include <cstdint>

class Mp4Track;

class Mp4DateTextReader {
public:
    explicit Mp4DateTextReader(Mp4Track& track) : m_track(track) {}

    // The track's first sync sample is a date text; *recordingDate gets its seconds since 1904
    // (left alone when that is not after 1904).
    bool Probe(int64_t* recordingDate);
    // The date and time of sample n; *valid false (and E_FAIL) when the sample is no date text.
    HRESULT ReadDate(int32_t n, int32_t* year, int32_t* month, int32_t* day, int32_t* hour, int32_t* minute,
                     double* seconds, bool* valid);

private:
    Mp4Track& m_track;
};
