#pragma once
// Running a built engine graph to its end as a benchmark does: its run, a poll of its completion
// every 2 ms, its stop.

#include "dshow/base/Errors.h"
#include "win32/WinError.h"
#include "win32/WinTypes.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace graphrun {

using Clock = std::chrono::steady_clock;

// 0 when the graph completed; *seconds from start to its end, before the stop.
template <class Graph>
int RunToEnd(Graph& graph, Clock::time_point start, double* seconds)
{
    if (FAILED(graph.Run()))
        return 1;
    LONG code = 0;
    LONG_PTR param = 0;
    while (!graph.CheckCompletion(&code, &param))
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    *seconds = std::chrono::duration<double>(Clock::now() - start).count();
    graph.Stop();
    return code == EC_COMPLETE ? 0 : 1;
}

// The same for a graph that counts the frames it wrote, printing them and the rate.
template <class Graph>
int RunPrintingFrames(Graph& graph)
{
    double seconds = 0;
    const int result = RunToEnd(graph, Clock::now(), &seconds);
    if (seconds > 0) {
        const auto frames = graph.GetFramesWritten();
        std::printf("%lld frames in %.3f s: %.0f frames/s\n", static_cast<long long>(frames), seconds,
                    double(frames) / seconds);
    }
    return result;
}

} // namespace graphrun
