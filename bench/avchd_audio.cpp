// AVCHD sound extraction as a command, whole process: the AC-3 of a clip written unchanged to a
// raw AC-3 file.
//
//   bench_avchd_audio [FILE] [--out=OUT] [--folder=DIR] [--megabytes=N]
//       extracts FILE's sound into OUT (default: FILE.ac3); prints MB/s of the clip and the peak
//       memory
//
// Without FILE the 2 GB clip of bench_avchd_demux is made (or taken from the folder). Peer:
//   ffmpeg -i FILE -map 0:a -c copy -f ac3 OUT

#include "AvchdGraph.h"
#include "BenchInput.h"

#include "avchd/AVCAudioGraph.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace fs = std::filesystem;

int main(int argc, char** argv)
{
    benchinput::CommandLine args;
    if (!args.Parse(argc, argv, 1, {"--out", "--folder", "--megabytes"},
                    "bench_avchd_audio [--out=OUT] [--folder=DIR] [--megabytes=N] [FILE]"))
        return 2;
    const double megabytes = args.Number("--megabytes", 2048);
    const fs::path file = benchinput::GivenOrMade(args.file, args.Text("--folder"), "avchd_demux_bench.m2ts",
                                                  [&](const fs::path& p) {
                                                      fixtures::AvchdClipPlan plan;
                                                      plan.video = fixtures::AvchdVideo::Mbaff1080i;
                                                      plan.frames = 300;
                                                      plan.gop = 15;
                                                      plan.qp = 22;
                                                      plan.mdpm = fixtures::DefaultCameraTable();
                                                      plan.minimumBytes = int64_t(megabytes * 1048576);
                                                      return avchdbench::MakeClip(plan, p.c_str()) == 0;
                                                  });
    if (file.empty())
        return 1;
    const std::string out = args.Text("--out", file.string() + ".ac3");
    CAVCAudioGraph graph;
    if (FAILED(graph.Build(file.c_str(), out.c_str()))) {
        std::fprintf(stderr, "%s\n", graph.LastError().c_str());
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    if (FAILED(graph.Run()))
        return 1;
    LONG code = 0;
    LONG_PTR param = 0;
    while (!graph.GetEvent(&code, &param))
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    graph.Stop();
    const double mb = double(fs::file_size(file)) / 1048576.0;
    std::printf("%.0f MB in %.2f s: %.0f MB/s, peak %.1f MB\n", mb, seconds, mb / seconds,
                avchdbench::PeakMegabytes());
    return code == EC_COMPLETE ? 0 : 1;
}
