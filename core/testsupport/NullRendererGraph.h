#pragma once
// A loaded demultiplexer in a graph without a clock, its pins 0 to 2 (those asked for) each into a
// "Null Renderer" (or the pin 2 into another renderer given), run to its end: what the
// demultiplexers' fuzz targets and benchmarks play. Header only, so that fuzz builds take it as it is.

#include "com/ComPtr.h"
#include "dshow/base/BaseFilter.h"
#include "dshow/base/DShow.h"

namespace testsupport {

// Runs a graph until every renderer has ended (true) or it aborts, then stops it; false as well
// when it cannot run or no event comes within the wait.
inline bool RunGraphToEnd(IGraphBuilder* graph, LONG waitMilliseconds = INFINITE)
{
    CComQIPtr<IMediaControl> control(graph);
    CComQIPtr<IMediaEventEx> events(graph);
    if (!control || !events || FAILED(control->Run()))
        return false;
    LONG code = 0;
    LONG_PTR p1, p2;
    bool complete = false;
    while (events->GetEvent(&code, &p1, &p2, waitMilliseconds) == S_OK) {
        events->FreeEventParams(code, p1, p2);
        if (code == EC_COMPLETE || code == EC_ERRORABORT || code == EC_USERABORT) {
            complete = code == EC_COMPLETE;
            break;
        }
    }
    control->Stop();
    return complete;
}

class NullRendererGraph {
public:
    // False when the graph or a renderer cannot be made, or (strict) a pin asked for does not
    // connect: a fuzz target plays what connects.
    bool Build(CBaseFilter* demux, const char* name, const bool connect[3] = nullptr,
               IBaseFilter* metaRenderer = nullptr, bool strict = true)
    {
        if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph))))
            return false;
        CComQIPtr<IMediaFilter>(graph)->SetSyncSource(nullptr);
        graph->AddFilter(demux, name);
        for (int i = 0; i < 3; ++i) {
            if (connect && !connect[i])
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
            if (FAILED(graph->ConnectDirect(demux->GetPin(i), in, nullptr)) && strict)
                return false;
        }
        control = CComQIPtr<IMediaControl>(graph);
        events = CComQIPtr<IMediaEventEx>(graph);
        return control && events;
    }

    // Runs until every renderer has ended (true) or the reader gave up, then stops.
    bool RunToEnd(LONG waitMilliseconds = INFINITE) { return RunGraphToEnd(graph, waitMilliseconds); }

    CComPtr<IGraphBuilder> graph;
    CComPtr<IMediaControl> control;
    CComPtr<IMediaEventEx> events;
};

} // namespace testsupport
