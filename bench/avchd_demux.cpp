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
    double megabytes = 2048;
    std::filesystem::path file, folder;
    bool make = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--make") == 0)
            make = true;
        else if (std::strncmp(argv[i], "--megabytes=", 12) == 0)
            megabytes = std::atof(argv[i] + 12);
        else if (std::strncmp(argv[i], "--folder=", 9) == 0)
            folder = argv[i] + 9;
        else if (argv[i][0] != '-')
            file = argv[i];
        else {
            std::fprintf(stderr, "usage: %s [--folder=DIR] [--megabytes=N] [FILE] | --make FILE [--megabytes=N]\n",
                         argv[0]);
            return 2;
        }
    }
    if (make)
        return file.empty() ? 2 : avchdbench::MakeClip(Plan(megabytes), file.c_str());
    file = benchinput::GivenOrMade(file, folder, "avchd_demux_bench.m2ts", [&](const std::filesystem::path& p) {
        return avchdbench::MakeClip(Plan(megabytes), p.c_str()) == 0;
    });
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
