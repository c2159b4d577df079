// 1080i H.264 decoding through the media graph, for pairing with ffmpeg:
//
//     bench_h264_decode [FILE]
//
// FILE's H.264 video (a 10 s 1080i AVCHD-like transport stream made with ffmpeg when none is
// given) runs through the stream source -> "KOBU H.264 Video Decoder" -> a renderer that drops the
// NV12 pictures, with no clock, as fast as it decodes.
// Prints the frames decoded and frames per second. The decoder's threads follow the processors
// the process may use, so run it under taskset beside `ffmpeg -threads N -i FILE -f null -` on the
// same cores (bench/run does, through paired-bench). Without FILE it prints "input: PATH".

#include "codecs/CodecIds.h"
#include "codecs/testsupport/AvStreamSource.h"
#include "com/ComPtr.h"
#include "dshow/base/Streams.h"
#include "fixtures/Tools.h"
#include "win32/ProcessorAffinity.h"

#include <chrono>
#include <cstdio>
#include <string>

namespace {

std::string MakeClip()
{
    const auto clip = fixtures::FfmpegClip(
        {"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25:duration=10", "-vf", "setfield=tff", "-c:v", "libx264",
         "-preset", "veryfast", "-b:v", "16M", "-pix_fmt", "yuv420p", "-flags", "+ildct+ilme", "-x264opts", "tff=1"},
        "ts");
    return clip ? clip->string() : std::string();
}

} // namespace

int main(int argc, char** argv)
{
    const std::string path = argc > 1 ? argv[1] : MakeClip();
    if (path.empty()) {
        std::fprintf(stderr, "no input\n");
        return 1;
    }
    if (argc <= 1) {
        std::printf("input: %s\n", path.c_str());
        std::fflush(stdout);
    }
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    HRESULT hr = S_OK;
    auto* source = new codectest::CAvStreamSource(path, codectest::StreamOptions{}, &hr);
    CComPtr<IBaseFilter> sourceRef(source);
    if (FAILED(hr)) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return 1;
    }
    CComPtr<IGraphBuilder> graph;
    CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph));
    CComPtr<IMediaFilter> mediaFilter;
    graph->QueryInterface(IID_PPV_ARGS(&mediaFilter));
    mediaFilter->SetSyncSource(nullptr);
    CComPtr<IBaseFilter> decoder;
    CoCreateInstance(CLSID_KobuH264VideoDecoder, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&decoder));
    auto* sink = new codectest::CGrabRenderer(MEDIATYPE_Video, MEDIASUBTYPE_NV12, nullptr, &hr);
    CComPtr<IBaseFilter> renderer(sink);
    graph->AddFilter(source, "Source");
    graph->AddFilter(decoder, "Video Decoder");
    graph->AddFilter(renderer, "Renderer");
    auto pinOf = [](IBaseFilter* f, PIN_DIRECTION dir) {
        CComPtr<IEnumPins> e;
        f->EnumPins(&e);
        CComPtr<IPin> p;
        while (e->Next(1, &p, nullptr) == S_OK) {
            PIN_DIRECTION d;
            p->QueryDirection(&d);
            if (d == dir)
                return p;
            p.Release();
        }
        return CComPtr<IPin>();
    };
    if (FAILED(graph->ConnectDirect(source->Output(), pinOf(decoder, PINDIR_INPUT), nullptr)) ||
        FAILED(graph->ConnectDirect(pinOf(decoder, PINDIR_OUTPUT), pinOf(renderer, PINDIR_INPUT), nullptr))) {
        std::fprintf(stderr, "cannot connect the graph\n");
        return 1;
    }
    CComPtr<IMediaControl> control;
    CComPtr<IMediaEventEx> events;
    graph->QueryInterface(IID_PPV_ARGS(&control));
    graph->QueryInterface(IID_PPV_ARGS(&events));
    const auto start = std::chrono::steady_clock::now();
    control->Run();
    LONG code = 0;
    LONG_PTR p1, p2;
    while (events->GetEvent(&code, &p1, &p2, 600000) == S_OK) {
        events->FreeEventParams(code, p1, p2);
        if (code == EC_COMPLETE || code == EC_ERRORABORT || code == EC_USERABORT)
            break;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    control->Stop();
    const int frames = sink->Rendered();
    std::printf("%s: %d frames in %.3f s, %.1f frames/s, %d decoding threads\n", code == EC_COMPLETE ? "done" : "failed",
                frames, seconds, frames / seconds, KobuAffinityProcessorCount());
    return code == EC_COMPLETE ? 0 : 1;
}
