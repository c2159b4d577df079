#pragma once
// A source filter in a graph without a clock, each of its output pins into a null renderer: how
// the benchmarks and fuzz targets run a source as fast as it delivers.

#include "dshow/base/Streams.h"

#include "com/ComPtr.h"

struct NullRenderedSource {
    CComPtr<IGraphBuilder> graph;
    CComPtr<IMediaControl> control;
    CComPtr<IMediaEvent> events;
    CComPtr<IMediaSeeking> seeking;

    // False when a step fails.
    bool Build(IBaseFilter* pSource, LPCSTR name)
    {
        if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph))))
            return false;
        CComPtr<IMediaFilter> filter;
        graph->QueryInterface(IID_PPV_ARGS(&control));
        graph->QueryInterface(IID_PPV_ARGS(&events));
        graph->QueryInterface(IID_PPV_ARGS(&seeking));
        graph->QueryInterface(IID_PPV_ARGS(&filter));
        if (!control || !events || !seeking || !filter || FAILED(filter->SetSyncSource(nullptr)) ||
            FAILED(graph->AddFilter(pSource, name)))
            return false;
        CComPtr<IEnumPins> pins;
        pSource->EnumPins(&pins);
        for (CComPtr<IPin> pin; pins && pins->Next(1, &pin, nullptr) == S_OK; pin.Release()) {
            PIN_DIRECTION direction;
            pin->QueryDirection(&direction);
            if (direction != PINDIR_OUTPUT)
                continue;
            CComPtr<IBaseFilter> renderer;
            if (FAILED(CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&renderer))) ||
                FAILED(graph->AddFilter(renderer, nullptr)))
                return false;
            CComPtr<IEnumPins> inputs;
            CComPtr<IPin> input;
            renderer->EnumPins(&inputs);
            if (!inputs || inputs->Next(1, &input, nullptr) != S_OK || FAILED(graph->ConnectDirect(pin, input, nullptr)))
                return false;
        }
        return true;
    }

    // Runs to the end: the code of the event that ended the run, 0 when none came in time.
    LONG RunToEnd(LONG timeoutMs)
    {
        if (FAILED(control->Run()))
            return 0;
        LONG code = 0;
        LONG_PTR p1, p2;
        while (events->GetEvent(&code, &p1, &p2, timeoutMs) == S_OK) {
            events->FreeEventParams(code, p1, p2);
            if (code == EC_COMPLETE || code == EC_ERRORABORT || code == EC_USERABORT)
                return code;
        }
        return 0;
    }
};
