// Fuzz target: the reader thread's packet walk. A file that loads as an AVCHD clip is played into
// three null renderers without a clock (video, audio and camera data all connected), from the start
// and again from the middle of the clip with a stop position set.

#include "avchd/AvcDemultiplexor.h"
#include "com/ComPtr.h"
#include "dshow/DShow.h"
#include "tests/fixtures/MemoryFile.h"

#include <cstdint>

namespace {

constexpr size_t kMaxInput = 4u << 20;
constexpr LONG kRunMilliseconds = 20000;

// Runs the graph until every renderer has ended or the reader gave up with an error.
void RunToEnd(IMediaControl* control, IMediaEventEx* events)
{
    if (FAILED(control->Run()))
        return;
    LONG code;
    LONG_PTR p1, p2;
    while (events->GetEvent(&code, &p1, &p2, kRunMilliseconds) == S_OK) {
        events->FreeEventParams(code, p1, p2);
        if (code == EC_COMPLETE || code == EC_ERRORABORT || code == EC_USERABORT)
            break;
    }
    control->Stop();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const fixtures::MemoryFile input("avchd-reader-input");
    if (size > kMaxInput || !input.Fill(data, size))
        return 0;
    CComPtr<IGraphBuilder> graph;
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph))))
        return 0;
    auto* demux = new AVCDemultiplexor();
    CComPtr<IBaseFilter> demuxRef(demux);
    if (demux->Load(input.path.c_str()) != AvcLoaded)
        return 0;
    CComQIPtr<IMediaFilter> filter(graph);
    filter->SetSyncSource(nullptr);
    graph->AddFilter(demux, "AVC Demultiplexor");
    for (int i = 0; i < 3; ++i) {
        CComPtr<IBaseFilter> renderer;
        if (FAILED(CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&renderer))))
            return 0;
        graph->AddFilter(renderer, nullptr);
        CComPtr<IEnumPins> pins;
        CComPtr<IPin> in;
        renderer->EnumPins(&pins);
        pins->Next(1, &in, nullptr);
        graph->ConnectDirect(demux->GetPin(i), in, nullptr);
    }
    CComQIPtr<IMediaControl> control(graph);
    CComQIPtr<IMediaEventEx> events(graph);
    RunToEnd(control, events);
    const int64_t length = demux->ClipLength();
    demux->SetStartPosition(length / 2, 2);
    demux->SetStopPosition(length * 3 / 4, 1);
    RunToEnd(control, events);
    return 0;
}
