// The DV sources as commands for bench/run-dv-sources, each paired there with the ffmpeg command
// that does the same work:
//
//   bench_dv_sources make FILE [MEGABYTES]   writes a 625/50 DV AVI of type 1 (OpenDML, RIFF AVIX
//                                            extensions) of about that size (default 1024) from an
//                                            ffmpeg clip with pictures and sound
//   bench_dv_sources play FILE               every pin of the AVI demultiplexer (video, audio, the
//                                            frames' packs) into null renderers without a clock;
//                                            prints frames per second
//   bench_dv_sources convert FILE OUT        the type conversion of the DV AVI file (type 1 to 2,
//                                            type 2 to 1) through the DV splitter or multiplexer
//
// Peers: ffmpeg -v error -i FILE -map 0 -c copy -f null -   and   ffmpeg -v error -y -i FILE -c copy OUT.avi

#include "dv/AVIDemultiplexor.h"
#include "dv/DVAVIConvertGraph.h"
#include "fixtures/DvFileWriter.h"
#include "tests/NullRenderedSource.h"

#include "com/ComPtr.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

int Make(const char* path, double megabytes)
{
    std::string error;
    const auto clip = fixtures::FfmpegDvClip(fixtures::DvSystem::Pal, 2.0, "2021-05-06T07:08:09Z", "01:02:03:04",
                                             false, &error);
    if (!clip) {
        std::fprintf(stderr, "ffmpeg: %s\n", error.c_str());
        return 1;
    }
    const auto frames = fixtures::ReadDvFrames(*clip, fixtures::DvSystem::Pal);
    if (frames.empty())
        return 1;
    fixtures::DvFileOptions options;
    options.container = fixtures::DvContainer::Avi1;
    options.index = fixtures::DvAviIndex::OpenDml;
    const auto count = static_cast<int64_t>(megabytes * 1024 * 1024 / 144000);
    const bool ok = fixtures::WriteDvFile(
        path, fixtures::DvSystem::Pal, count,
        [&](int64_t n, std::vector<uint8_t>& frame) { frame = frames[static_cast<size_t>(n) % frames.size()]; },
        options, &error);
    if (!ok)
        std::fprintf(stderr, "%s\n", error.c_str());
    return ok ? 0 : 1;
}

int Play(const char* path)
{
    auto* demux = new AVIDemultiplexor;
    CComPtr<IBaseFilter> hold(demux);
    int32_t reason = 0;
    if (FAILED(demux->Load(path, &reason))) {
        std::fprintf(stderr, "cannot load %s (reason %d)\n", path, reason);
        return 1;
    }
    NullRenderedSource graph;
    if (!graph.Build(demux, "AVI Demux"))
        return 1;
    const auto start = std::chrono::steady_clock::now();
    const LONG code = graph.RunToEnd(INFINITE);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    graph.control->Stop();
    const auto frames = demux->GetStreamIndex(0).map.size();
    std::printf("%zu frames in %.3f s: %.0f frames/s\n", frames, seconds, double(frames) / seconds);
    return code == EC_COMPLETE ? 0 : 1;
}

int Convert(const char* path, const char* out)
{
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
    const auto start = std::chrono::steady_clock::now();
    if (FAILED(graph.Run()))
        return 1;
    LONG code = 0;
    LONG_PTR param = 0;
    while (!graph.CheckCompletion(&code, &param))
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    graph.Stop();
    std::printf("converted in %.3f s\n", seconds);
    return code == EC_COMPLETE ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "make" && argc >= 3)
        return Make(argv[2], argc > 3 ? std::atof(argv[3]) : 1024);
    if (command == "play" && argc >= 3)
        return Play(argv[2]);
    if (command == "convert" && argc >= 4)
        return Convert(argv[2], argv[3]);
    std::fprintf(stderr, "usage: %s make FILE [MEGABYTES] | play FILE | convert FILE OUT\n", argv[0]);
    return 2;
}
