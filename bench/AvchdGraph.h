#pragma once
// The AVCHD demultiplexer's graph the benchmarks run: the demultiplexer with null renderers on the
// chosen pins (or another renderer on the camera-data pin), no reference clock, played to the end.

#include "avchd/AvcDemultiplexor.h"
#include "com/ComPtr.h"
#include "dshow/DShow.h"
#include "fixtures/AvchdClipWriter.h"

#include <sys/resource.h>

#include <cstdio>

namespace avchdbench {

// Peak resident memory of this process, in MB.
inline double PeakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// Writes a clip for a benchmark and tells what it holds; the exit code of --make.
inline int MakeClip(const fixtures::AvchdClipSpec& spec, const char* path)
{
    std::string error;
    const auto clip = fixtures::WriteAvchdClip(spec, path, &error);
    if (!clip) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::printf("%s: %.0f MB, %zu frames\n", path, double(clip->streamBytes) / 1048576.0, clip->units.size());
    return 0;
}

// Plays the clip through the graph; false (with the reason on stderr) when it cannot.
inline bool PlayThrough(const char* path, const bool connect[3], IBaseFilter* metaRenderer = nullptr)
{
    CComPtr<IGraphBuilder> graph;
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph))))
        return false;
    auto* demux = new AVCDemultiplexor();
    CComPtr<IBaseFilter> demuxRef(demux);
    const int32_t reason = demux->Load(path);
    if (reason != AvcLoaded) {
        std::fprintf(stderr, "Could not load AVC file (reason %d)\n", reason);
        return false;
    }
    CComQIPtr<IMediaFilter>(graph)->SetSyncSource(nullptr);
    graph->AddFilter(demux, "AVC Demultiplexor");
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

} // namespace avchdbench
