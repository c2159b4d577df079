#pragma once
// The DV AVI type conversion's engine alone (type 1 to 2, type 2 to 1), as the main window's
// command builds it: for the benchmarks that pair the command, or ffmpeg, with it.

#include "dv/AVIDemultiplexor.h"
#include "dv/DVAVIConvertGraph.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace dvconvertengine {

// 0 when the conversion completed; *seconds from Run to its end, or from the start with the build
// when fromBuild.
inline int Convert(const char* path, const char* out, double* seconds, bool fromBuild = false)
{
    const auto begin = std::chrono::steady_clock::now();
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
    const auto start = fromBuild ? begin : std::chrono::steady_clock::now();
    if (FAILED(graph.Run()))
        return 1;
    LONG code = 0;
    LONG_PTR param = 0;
    while (!graph.CheckCompletion(&code, &param))
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    graph.Stop();
    return code == EC_COMPLETE ? 0 : 1;
}

} // namespace dvconvertengine
