#pragma once
// What the demultiplexer benchmarks share: a loaded demultiplexer with null renderers on the chosen
// pins (or another renderer on the camera-data pin), no reference clock, played to the end; and
// the peak memory of the process.

#include "com/ComPtr.h"
#include "dshow/BaseFilter.h"
#include "dshow/DShow.h"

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
inline bool RunToCompletion(IGraphBuilder* graph)
{
    CComQIPtr<IMediaControl> control(graph);
    CComQIPtr<IMediaEventEx> events(graph);
    if (FAILED(control->Run()))
        return false;
    LONG code = 0;
    LONG_PTR p1, p2;
    bool ok = false;
    while (events->GetEvent(&code, &p1, &p2, INFINITE) == S_OK) {
        events->FreeEventParams(code, p1, p2);
        if (code == EC_COMPLETE) {
            ok = true;
            break;
        }
        if (code == EC_ERRORABORT || code == EC_USERABORT)
            break;
    }
    control->Stop();
    return ok;
}

// Plays the demultiplexer's pins 0 to 2 (those asked for) to the end; false (with the reason on
// stderr) when it cannot.
inline bool PlayDemultiplexor(CBaseFilter* demux, const char* name, const bool connect[3],
                              IBaseFilter* metaRenderer = nullptr)
{
    CComPtr<IGraphBuilder> graph;
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph))))
        return false;
    CComQIPtr<IMediaFilter>(graph)->SetSyncSource(nullptr);
    graph->AddFilter(demux, name);
    for (int i = 0; i < 3; ++i) {
        if (!connect[i])
            continue;
        CComPtr<IBaseFilter> renderer(i == 2 && metaRenderer ? metaRenderer : nullptr);
        if (!renderer && FAILED(CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER,
                                                 IID_PPV_ARGS(&renderer))))
            return false;
        graph->AddFilter(renderer, nullptr);
        CComPtr<IEnumPins> pins;
        CComPtr<IPin> in;
        renderer->EnumPins(&pins);
        pins->Next(1, &in, nullptr);
        if (FAILED(graph->ConnectDirect(demux->GetPin(i), in, nullptr))) {
            std::fprintf(stderr, "pin %d does not connect\n", i);
            return false;
        }
    }
    return RunToCompletion(graph);
}

} // namespace demuxbench
