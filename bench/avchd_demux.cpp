// AVCHD demultiplexing throughput: a clip played through the demultiplexer into null renderers on
// all three pins without a clock, whole process, to pair with
// "ffmpeg -v error -i FILE -map 0 -c copy -f null -" (paired-bench):
//
//   bench_avchd_demux [FILE] [--folder=DIR]     plays FILE (made when none is given); prints MB/s and
//                                               the peak memory
//   bench_avchd_demux --make FILE [--megabytes=N]
//                                               writes a 1080i clip of about N MB (default 2048)
//
// The clip is ten seconds of 1080i (MBAFF, B pictures, AC-3, camera data in every frame) encoded
// once by ffmpeg and repeated with its timestamps running on.

#include "AvchdGraph.h"
#include "BenchInput.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

fixtures::AvchdClipPlan Plan(double megabytes)
{
    fixtures::AvchdClipPlan plan;
    plan.video = fixtures::AvchdVideo::Mbaff1080i;
    plan.frames = 300;
    plan.gop = 15;
    plan.qp = 22;
    plan.mdpm = fixtures::DefaultCameraTable();
    plan.minimumBytes = int64_t(megabytes * 1024 * 1024);
    return plan;
}

}  // namespace

int main(int argc, char** argv)
{
    benchinput::CommandLine args;
    if (!args.Parse(argc, argv, 1, {"--make", "--megabytes", "--folder"},
                    "bench_avchd_demux [--folder=DIR] [--megabytes=N] [FILE] | --make FILE [--megabytes=N]"))
        return 2;
    const double megabytes = args.Number("--megabytes", 2048);
    if (args.Has("--make"))
        return args.file.empty() ? 2 : avchdbench::MakeClip(Plan(megabytes), args.file.c_str());
    const std::filesystem::path file = benchinput::GivenOrMade(
        args.file, args.Text("--folder"), "avchd_demux_bench.m2ts",
        [&](const std::filesystem::path& p) { return avchdbench::MakeClip(Plan(megabytes), p.c_str()) == 0; });
    if (file.empty())
        return 1;
    const bool all[3] = {true, true, true};
    const auto start = std::chrono::steady_clock::now();
    if (!avchdbench::PlayThrough(file.c_str(), all))
        return 1;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double mb = double(std::filesystem::file_size(file)) / 1048576.0;
    std::printf("%.0f MB in %.2f s: %.0f MB/s, peak %.1f MB\n", mb, seconds, mb / seconds,
                avchdbench::PeakMegabytes());
    return 0;
}
