#pragma once
// The DV engines the main window's tools run, alone: the AVI type conversion (type 1 to 2, type 2
// to 1) and the audio extraction, built as the window's commands build them, for the benchmarks that
// pair the commands, or ffmpeg, with them.

#include "GraphRun.h"

#include "dv/AVIDemultiplexor.h"
#include "dv/DVAVIConvertGraph.h"
#include "dv/DVAudioExtractGraph.h"

#include <cstdio>

namespace dvengines {

using graphrun::Clock;
using graphrun::RunToEnd;

// *seconds from Run to the end, or from the start with the build when fromBuild.
inline int Convert(const char* path, const char* out, double* seconds, bool fromBuild = false)
{
    const auto begin = Clock::now();
    int32_t type = 0;
    {
        AVIDemultiplexor probe;
        probe.AddRef();
        int32_t reason = 0;
        if (FAILED(probe.Load(path, &reason)))
            return 1;
        type = probe.GetFileType();
    }
    CDVAVIConvertGraph graph;
    if (FAILED(graph.Build(path, out, type == 1 ? 2 : 1, 0))) {
        std::fprintf(stderr, "%s\n", graph.GetErrorText().c_str());
        return 1;
    }
    return RunToEnd(graph, fromBuild ? begin : Clock::now(), seconds);
}

// The audio of a DV AVI into a WAV; *seconds from the start with the build.
inline int ExtractAudio(const char* path, const char* out, double* seconds)
{
    const auto begin = Clock::now();
    CDVAudioExtractGraph graph;
    if (FAILED(graph.Build(path, out, false))) {
        std::fprintf(stderr, "%s\n", graph.GetErrorText().c_str());
        return 1;
    }
    return RunToEnd(graph, begin, seconds);
}

} // namespace dvengines
