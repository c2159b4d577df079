// The DV sources as commands, each paired by bench/run with the ffmpeg command
// that does the same work:
//
//   bench_dv_sources make FILE [--megabytes=N]  writes a 625/50 DV AVI of type 1 (OpenDML, RIFF AVIX
//                                               extensions) of about N MB (default 1024) from an
//                                               ffmpeg clip with pictures and sound
//   bench_dv_sources play [FILE]                every pin of the AVI demultiplexer (video, audio, the
//                                               frames' packs) into null renderers without a clock;
//                                               prints frames per second
//   bench_dv_sources convert [FILE] [--out=OUT] the type conversion of the DV AVI file (type 1 to 2,
//                                               type 2 to 1) through the DV splitter or multiplexer
//
// Without FILE (and --folder=DIR, --megabytes=N) the file of make is made and named "input: PATH".
//
// Peers: ffmpeg -v error -i FILE -map 0 -c copy -f null -   and   ffmpeg -v error -y -i FILE -c copy OUT.avi

#include "BenchInput.h"
#include "DvBenchFile.h"
#include "DvEngines.h"
#include "dv/AVIDemultiplexor.h"
#include "tests/NullRenderedSource.h"

#include "com/ComPtr.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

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
    double seconds = 0;
    const int result = dvengines::Convert(path, out, &seconds);
    if (seconds > 0)
        std::printf("converted in %.3f s\n", seconds);
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    const char* usage = "bench_dv_sources make FILE [--megabytes=N] | play [FILE] | convert [FILE] [--out=OUT] "
                        "[--folder=DIR] [--megabytes=N]";
    benchinput::CommandLine args;
    if (!args.Parse(argc, argv, 2, {"--out", "--folder", "--megabytes"}, usage))
        return 2;
    const auto frames = int64_t(args.Number("--megabytes", 1024) * 1024 * 1024 / 144000);
    if (command == "make" && !args.file.empty())
        return dvbench::MakeDvAvi(args.file, frames) ? 0 : 1;
    if (command != "play" && command != "convert") {
        std::fprintf(stderr, "usage: %s\n", usage);
        return 2;
    }
    const fs::path file = benchinput::GivenOrMade(args.file, args.Text("--folder"), "dv_sources_bench.avi",
                                                  [&](const fs::path& p) { return dvbench::MakeDvAvi(p, frames); });
    if (file.empty())
        return 1;
    if (command == "play")
        return Play(file.c_str());
    return Convert(file.c_str(), args.Text("--out", file.string() + ".converted.avi").c_str());
}
