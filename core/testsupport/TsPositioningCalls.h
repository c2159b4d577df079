#pragma once
// The positioning calls the transport-stream demultiplexers' fuzz targets make on a loaded clip of
// the length given: the GOP index at and past its ends, frame times, start and stop positions,
// steps both ways, a seek and the last frame. Header only, so that fuzz builds take it as it is.

#include "core/ts/TsDemultiplexor.h"

#include <cstdint>

namespace testsupport {

template <class Demux>
void MakeTsPositioningCalls(Demux* demux, int64_t length)
{
    TsGopLocation where;
    for (int64_t p : {int64_t(0), length / 3, length / 2, length - 1, length, length + 1000})
        demux->LocateFrame(p, &where);
    demux->GetGopFramePts(-1);
    demux->GetGopFramePts(3);
    demux->SetStartPosition(length / 2, 3);
    demux->StepFrame(true);
    demux->StepFrame(false);
    demux->StepGop(true);
    demux->StepGop(false);
    demux->SetStopPosition(length * 3 / 4, 2);
    demux->SeekToPositions(length / 4, length, 1.0);
    demux->SeekToLastFrame();
}

} // namespace testsupport
