// AVCHD demultiplexing throughput: a clip played through the demultiplexer into null renderers on
// all three pins without a clock, whole process, to pair with
// "ffmpeg -v error -i FILE -map 0 -c copy -f null -" (paired-bench):
//
//   bench_avchd_demux FILE                      plays FILE; prints MB/s and the peak memory
//   bench_avchd_demux --make FILE [--megabytes=N]
//                                               writes a 1080i clip of about N MB (default 2048)
//
// The clip is ten seconds of 1080i (MBAFF, B pictures, AC-3, camera data in every frame) encoded
// once by ffmpeg and repeated with its timestamps running on.

#include "AvchdGraph.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>

int main(int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "--make") == 0) {
        double megabytes = 2048;
        for (int i = 3; i < argc; ++i)
            if (std::strncmp(argv[i], "--megabytes=", 12) == 0)
                megabytes = std::atof(argv[i] + 12);
        fixtures::AvchdClipPlan plan;
        plan.video = fixtures::AvchdVideo::Mbaff1080i;
        plan.frames = 300;
        plan.gop = 15;
        plan.qp = 22;
        plan.mdpm = fixtures::DefaultCameraTable();
        plan.minimumBytes = int64_t(megabytes * 1024 * 1024);
        return avchdbench::MakeClip(plan, argv[2]);
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE | --make FILE [--megabytes=N]\n", argv[0]);
        return 2;
    }
    const bool all[3] = {true, true, true};
    const auto start = std::chrono::steady_clock::now();
    if (!avchdbench::PlayThrough(argv[1], all))
        return 1;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double megabytes = double(std::filesystem::file_size(argv[1])) / 1048576.0;
    std::printf("%.0f MB in %.2f s: %.0f MB/s, peak %.1f MB\n", megabytes, seconds, megabytes / seconds,
                avchdbench::PeakMegabytes());
    return 0;
}
