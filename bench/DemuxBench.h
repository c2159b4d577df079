#pragma once
// What the demultiplexer benchmarks share: a loaded demultiplexer with null renderers on the chosen
// pins (or another renderer on the camera-data pin), no reference clock, played to the end; and
// the peak memory of the process.

#include "core/testsupport/NullRendererGraph.h"

#include <sys/resource.h>

#include <cstdio>

namespace demuxbench {

// Peak resident memory of this process, in MB.
inline double PeakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// Runs the graph until it completes; false when it aborts or cannot run.
inline bool RunToCompletion(IGraphBuilder* graph) { return testsupport::RunGraphToEnd(graph); }

// Plays the demultiplexer's pins 0 to 2 (those asked for) to the end; false (with the reason on
// stderr) when it cannot.
inline bool PlayDemultiplexor(CBaseFilter* demux, const char* name, const bool connect[3],
                              IBaseFilter* metaRenderer = nullptr)
{
    testsupport::NullRendererGraph graph;
    if (!graph.Build(demux, name, connect, metaRenderer)) {
        std::fprintf(stderr, "the pins do not connect\n");
        return false;
    }
    return graph.RunToEnd();
}

} // namespace demuxbench
