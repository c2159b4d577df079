#pragma once
// What a video renderer tells through IQualProp: the frames it drew while the graph ran, how far
// from their time (the average and deviation of the offset), how evenly (the jitter of the gaps
// between them), and the frames that came late: more than half a frame after their time.

#include "dshow/base/MediaTypes.h"

#include <cstdint>
#include <mutex>

class KobuRenderStatistics {
public:
    // A frame drawn at clock time now that was due at due, both in 100 ns; frameTime its duration.
    void Drawn(REFERENCE_TIME now, REFERENCE_TIME due, REFERENCE_TIME frameTime);

    int FramesDrawn() const;
    int LateFrames() const;
    int AverageFrameRate() const;    // frames per 100 s
    int Jitter() const;              // ms
    int AverageSyncOffset() const;   // ms, positive: late
    int SyncOffsetDeviation() const; // ms

private:
    mutable std::mutex m_mutex;
    int64_t m_drawn = 0, m_late = 0;
    double m_offsetSum = 0, m_offsetSquares = 0;  // ms
    double m_gapSum = 0, m_gapSquares = 0;        // ms
    REFERENCE_TIME m_first = 0, m_last = 0;
};
