// Program-stream demultiplexing throughput: a recording played through the reader into null
// renderers on its three pins without a clock, whole process, to pair with
// "ffmpeg -v error -i FILE -map 0 -c copy -f null -" (paired-bench):
//
//   bench_ps_demux FILE                        plays FILE; prints MB/s and the peak memory
//   bench_ps_demux --make FILE [--megabytes=N] writes a recording of about N MB (default 2048)
//   bench_ps_demux --reader-only FILE          the reader's pack walk alone, on this thread, with
//                                              nothing connected (no samples delivered)
//
// The recording is twenty seconds of PAL MPEG-2 at 8 Mbit/s with AC-3 and a camera record in front
// of every GOP, made once by ffmpeg and repeated with its time stamps running on.

#include "DemuxBench.h"
#include "com/ComPtr.h"
#include "dshow/DShow.h"
#include "fixtures/PsWriter.h"
#include "mpegps/PSDemultiplexor.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

using demuxbench::PeakMegabytes;

int Make(const char* path, double megabytes)
{
    fixtures::PsClipPlan plan;
    plan.seconds = 20;
    plan.videoKbits = 8000;
    std::string error;
    const auto clip = fixtures::PsClip(plan, &error);
    if (!clip) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const fixtures::PsBytes recorded = fixtures::InsertCameraRecords(fixtures::LoadBytes(*clip), [](int gop) {
        fixtures::AriRecordValues v;
        v.second = gop % 60;
        return std::optional<fixtures::AriRecordValues>(v);
    });
    if (!fixtures::WriteRepeatedPs(recorded, int64_t(megabytes * 1048576), path)) {
        std::fprintf(stderr, "cannot write %s\n", path);
        return 1;
    }
    std::printf("%s: %.0f MB\n", path, double(std::filesystem::file_size(path)) / 1048576.0);
    return 0;
}

bool WalkOnly(const char* path)
{
    auto* demux = new PSDemultiplexor();
    CComPtr<IBaseFilter> demuxRef(demux);
    int32_t reason = -1;
    demux->Load(path, &reason);
    if (reason != PsLoaded)
        return false;
    demux->ThreadMain();
    return true;
}

bool PlayThrough(const char* path)
{
    auto* demux = new PSDemultiplexor();
    CComPtr<IBaseFilter> demuxRef(demux);
    int32_t reason = -1;
    demux->Load(path, &reason);
    if (reason != PsLoaded) {
        std::fprintf(stderr, "Could not load PS file (reason %d)\n", reason);
        return false;
    }
    const bool connect[3] = {true, true, true};
    return demuxbench::PlayDemultiplexor(demux, "PS Reader", connect);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "--make") == 0) {
        double megabytes = 2048;
        for (int i = 3; i < argc; ++i)
            if (std::strncmp(argv[i], "--megabytes=", 12) == 0)
                megabytes = std::atof(argv[i] + 12);
        return Make(argv[2], megabytes);
    }
    const bool walkOnly = argc == 3 && std::strcmp(argv[1], "--reader-only") == 0;
    if (walkOnly) {
        argv[1] = argv[2];
        argc = 2;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE | --make FILE [--megabytes=N]\n", argv[0]);
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    if (!(walkOnly ? WalkOnly(argv[1]) : PlayThrough(argv[1])))
        return 1;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double megabytes = double(std::filesystem::file_size(argv[1])) / 1048576.0;
    std::printf("%.0f MB in %.2f s: %.0f MB/s, peak %.1f MB\n", megabytes, seconds, megabytes / seconds,
                PeakMegabytes());
    return 0;
}
