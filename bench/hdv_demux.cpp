// HDV demultiplexing throughput: a file played through its demultiplexer into null renderers on
// all three pins without a clock, whole process, to pair with
// "ffmpeg -v error -i FILE -map 0 -c copy -f null -" (bench/run hdv-demux):
//
//   bench_hdv_demux [--720] [--folder=DIR] [--megabytes=N] [--make-only] [FILE]
//
// FILE is played (through the 720p demultiplexer with --720); it prints MB/s and the peak memory.
// Without FILE it makes (once) an HDV file of about N MB (default 2048) in DIR (default
// build/bench), prints "input: PATH" and plays that (or stops there with --make-only). The file is ten seconds of 1440x1080i at
// 25 Mbit/s (720p: 1280x720 at 59.94) with MPEG audio and the camera's packs, encoded once by ffmpeg
// and repeated with its timestamps running on.

#include "DemuxBench.h"
#include "fixtures/HdvClipWriter.h"
#include "hdv/M2TDemultiplexor.h"
#include "hdv/M2TDemultiplexor720.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

// The file of the benchmark, made when it is not there yet; empty when ffmpeg failed.
std::string Input(const std::string& folder, double megabytes, bool hd720)
{
    std::filesystem::create_directories(folder);
    const std::string path = folder + (hd720 ? "/hdv_demux_bench_720.m2t" : "/hdv_demux_bench.m2t");
    if (std::filesystem::exists(path))
        return path;
    fixtures::HdvClipPlan plan;
    plan.format = hd720 ? fixtures::HdvFormat::Hdv720p : fixtures::HdvFormat::Hdv1080i;
    plan.rateNum = hd720 ? 60000 : 25;
    plan.rateDen = hd720 ? 1001 : 1;
    plan.frames = hd720 ? 601 : 250;
    plan.gop = hd720 ? 6 : 15;
    plan.qscale = 3;
    plan.camera = fixtures::DefaultHdvCameraTable(plan.rateNum, plan.rateDen, hd720);
    plan.minimumBytes = int64_t(megabytes * 1024 * 1024);
    std::string error;
    const std::string temp = path + ".part";
    if (!fixtures::WriteHdvClip(plan, temp, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return {};
    }
    std::filesystem::rename(temp, path);
    return path;
}

} // namespace

int main(int argc, char** argv)
{
    bool hd720 = false, makeOnly = false;
    double megabytes = 2048;
    std::string folder = "build/bench", file;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--720") == 0)
            hd720 = true;
        else if (std::strcmp(argv[i], "--make-only") == 0)
            makeOnly = true;
        else if (std::strncmp(argv[i], "--megabytes=", 12) == 0)
            megabytes = std::atof(argv[i] + 12);
        else if (std::strncmp(argv[i], "--folder=", 9) == 0)
            folder = argv[i] + 9;
        else if (argv[i][0] != '-')
            file = argv[i];
        else {
            std::fprintf(stderr, "usage: %s [--720] [--folder=DIR] [--megabytes=N] [--make-only] [FILE]\n", argv[0]);
            return 2;
        }
    }
    if (file.empty()) {
        file = Input(folder, megabytes, hd720);
        if (file.empty())
            return 1;
        std::printf("input: %s\n", file.c_str());
        std::fflush(stdout);
        if (makeOnly)
            return 0;
    }
    const auto start = std::chrono::steady_clock::now();
    HdvDemultiplexor* demux = hd720 ? static_cast<HdvDemultiplexor*>(new M2TDemultiplexor720())
                                    : static_cast<HdvDemultiplexor*>(new M2TDemultiplexor());
    CComPtr<IBaseFilter> ref(demux);
    int32_t reason = 0;
    demux->Load(file.c_str(), &reason);
    if (reason != HdvLoaded) {
        std::fprintf(stderr, "Could not load M2T file (reason %d)\n", reason);
        return 1;
    }
    const bool all[3] = {true, true, true};
    if (!demuxbench::PlayDemultiplexor(demux, "M2T Reader", all))
        return 1;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double mb = double(std::filesystem::file_size(file)) / 1048576.0;
    std::printf("%.0f MB in %.2f s: %.0f MB/s, peak %.1f MB\n", mb, seconds, mb / seconds, demuxbench::PeakMegabytes());
    return 0;
}
