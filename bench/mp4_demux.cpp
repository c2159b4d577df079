// MP4/MOV demultiplexing throughput: a file played through the file source and the demultiplexer
// into null renderers on every pin (video, audio, the camera-data "Meta" pin) without a clock,
// whole process, to pair with "ffmpeg -v error -i FILE -map 0 -c copy -f null -" (paired-bench):
//
//   bench_mp4_demux FILE                          plays FILE; prints MB/s and the peak memory
//   bench_mp4_demux [--folder=DIR] [--megabytes=N] makes an H.264 + AAC MP4 of about N MB (default
//                                                 2048) once in DIR (default build/bench) and prints
//                                                 "input: PATH"
//
// The file is thirty seconds of 720p H.264 at 40 Mbit/s with AAC, made by ffmpeg and looped with
// its time stamps running on (stream copy).

#include "DemuxBench.h"
#include "com/ComPtr.h"
#include "dshow/base/DShow.h"
#include "fixtures/Tools.h"
#include "mp4/Mpeg4Demultiplexor.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

int Make(const fs::path& folder, double megabytes)
{
    const fs::path out = folder / "mp4_demux_bench.mp4";
    if (!fs::exists(out)) {
        fs::create_directories(folder);
        const fs::path base = folder / "mp4_demux_base.mp4";
        auto r = fixtures::RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                       "testsrc2=size=1280x720:rate=30000/1001:duration=30", "-f", "lavfi", "-i",
                                       "sine=frequency=440:sample_rate=48000:duration=30", "-c:v", "libx264",
                                       "-preset", "ultrafast", "-b:v", "40M", "-g", "30", "-bf", "2", "-c:a", "aac",
                                       "-b:a", "192k", base.string()});
        if (r.exitCode != 0) {
            std::fprintf(stderr, "%s", r.err.c_str());
            return 1;
        }
        const auto loops = int(megabytes * 1048576.0 / double(fs::file_size(base)) + 0.5);
        const fs::path partial = folder / "mp4_demux_bench.partial.mp4";
        r = fixtures::RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-y", "-stream_loop", std::to_string(loops - 1),
                                  "-i", base.string(), "-map", "0", "-c", "copy", partial.string()});
        fs::remove(base);
        if (r.exitCode != 0) {
            std::fprintf(stderr, "%s", r.err.c_str());
            return 1;
        }
        fs::rename(partial, out);
    }
    std::printf("input: %s\n", out.c_str());
    return 0;
}

bool PlayThrough(const char* path)
{
    CComPtr<IGraphBuilder> graph;
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph))))
        return false;
    CComQIPtr<IMediaFilter>(graph)->SetSyncSource(nullptr);
    CComPtr<IBaseFilter> source;
    CoCreateInstance(CLSID_AsyncReader, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&source));
    graph->AddFilter(source, path);
    if (FAILED(CComQIPtr<IFileSourceFilter>(source)->Load(path, nullptr)))
        return false;
    auto* demux = new Mpeg4Demultiplexor();
    CComPtr<IBaseFilter> demuxRef(demux);
    graph->AddFilter(demux, "MP4 Demux");
    CComPtr<IEnumPins> pins;
    CComPtr<IPin> out;
    source->EnumPins(&pins);
    pins->Next(1, &out, nullptr);
    if (FAILED(graph->ConnectDirect(out, demux->GetPin(0), nullptr))) {
        std::fprintf(stderr, "not an MP4/MOV file\n");
        return false;
    }
    for (int i = 1; i < demux->GetPinCount(); ++i) {
        CComPtr<IBaseFilter> renderer;
        CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&renderer));
        graph->AddFilter(renderer, nullptr);
        CComPtr<IEnumPins> rendererPins;
        CComPtr<IPin> in;
        renderer->EnumPins(&rendererPins);
        rendererPins->Next(1, &in, nullptr);
        if (FAILED(graph->ConnectDirect(demux->GetPin(i), in, nullptr))) {
            std::fprintf(stderr, "pin %d does not connect\n", i);
            return false;
        }
    }
    return demuxbench::RunToCompletion(graph);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 1 || std::strncmp(argv[1], "--", 2) == 0) {
        fs::path folder = "build/bench";
        double megabytes = 2048;
        for (int i = 1; i < argc; ++i) {
            if (std::strncmp(argv[i], "--folder=", 9) == 0)
                folder = argv[i] + 9;
            else if (std::strncmp(argv[i], "--megabytes=", 12) == 0)
                megabytes = std::atof(argv[i] + 12);
        }
        return Make(folder, megabytes);
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE | [--folder=DIR] [--megabytes=N]\n", argv[0]);
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    if (!PlayThrough(argv[1]))
        return 1;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double megabytes = double(fs::file_size(argv[1])) / 1048576.0;
    std::printf("%.0f MB in %.2f s: %.0f MB/s, peak %.1f MB\n", megabytes, seconds, megabytes / seconds,
                demuxbench::PeakMegabytes());
    return 0;
}
