#pragma once
// A transform filter whose frames are worked on by KobuFrameWorkers (the DV decoder and encoder):
// the end of the stream waits for the frames in work, a flush lets them go undelivered, and the
// last frame delivered is kept to stand in for one that could not be made.

#include "dshow/filters/FrameWorkers.h"
#include "dshow/base/Transform.h"

class CKobuFrameWorkerFilter : public CTransformFilter {
public:
    using CTransformFilter::CTransformFilter;

    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;

protected:
    // Stops the workers (what they hold goes nowhere) and lets the last frame go.
    void StopFrameWorkers();
    // Delivers a job's output of size bytes (not while flushing) and keeps it as the last frame; the
    // job's reference passes to it.
    HRESULT DeliverAndKeep(KobuFrameWorkers::Job& job, LONG size, bool flushing);

    KobuFrameWorkers m_frameWorkers;
    IMediaSample* m_pLast = nullptr;  // the last frame delivered
};
