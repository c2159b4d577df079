// Program-stream demultiplexing throughput: a recording played through the reader into null
// renderers on its three pins without a clock, whole process, to pair with
// "ffmpeg -v error -i FILE -map 0 -c copy -f null -" (paired-bench):
//
//   bench_ps_demux [FILE] [--folder=DIR]       plays FILE (made when none is given); prints MB/s and
//                                              the peak memory
//   bench_ps_demux --make FILE [--megabytes=N] writes a recording of about N MB (default 2048)
//   bench_ps_demux --reader-only [FILE]        the reader's pack walk alone, on this thread, with
//                                              nothing connected (no samples delivered)
//
// The recording is twenty seconds of PAL MPEG-2 at 8 Mbit/s with AC-3 and a camera record in front
// of every GOP, made once by ffmpeg and repeated with its time stamps running on.

#include "BenchInput.h"
#include "DemuxBench.h"
#include "com/ComPtr.h"
#include "dshow/base/DShow.h"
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
    benchinput::CommandLine args;
    if (!args.Parse(argc, argv, 1, {"--make", "--reader-only", "--megabytes", "--folder"},
                    "bench_ps_demux [--reader-only] [--folder=DIR] [--megabytes=N] [FILE] | --make FILE "
                    "[--megabytes=N]"))
        return 2;
    const double megabytes = args.Number("--megabytes", 2048);
    const bool walkOnly = args.Has("--reader-only");
    if (args.Has("--make"))
        return args.file.empty() ? 2 : Make(args.file.c_str(), megabytes);
    const std::filesystem::path file =
        benchinput::GivenOrMade(args.file, args.Text("--folder"), "ps_demux_bench.mpg",
                                [&](const std::filesystem::path& p) { return Make(p.c_str(), megabytes) == 0; });
    if (file.empty())
        return 1;
    const auto start = std::chrono::steady_clock::now();
    if (!(walkOnly ? WalkOnly(file.c_str()) : PlayThrough(file.c_str())))
        return 1;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double mb = double(std::filesystem::file_size(file)) / 1048576.0;
    std::printf("%.0f MB in %.2f s: %.0f MB/s, peak %.1f MB\n", mb, seconds, mb / seconds, PeakMegabytes());
    return 0;
}
