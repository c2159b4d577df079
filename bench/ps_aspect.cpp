// The program-stream 4:3/16:9 fix as a command, whole process: a copy of a recording with every
// sequence header's display aspect set to 16:9, written beside the output and put in its place
// once complete and synced.
//
//   bench_ps_aspect [FILE] [--out=OUT] [--folder=DIR] [--megabytes=N]
//       fixes FILE into OUT (default: FILE.fixed.mpg); prints MB/s and the peak memory
//
// Without FILE a recording of about N MB (default 1024) is made as bench_ps_demux makes its own.
// Peers (bench/run pairs them): ffmpeg -i FILE -c copy -bsf:v mpeg2_metadata=display_aspect_ratio=16/9
// -f vob OUT, and cp FILE OUT with a sync of OUT.

#include "BenchInput.h"
#include "DemuxBench.h"

#include "fixtures/PsWriter.h"
#include "mpegps/PSAspectFixer.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace fs = std::filesystem;

namespace {

bool MakeRecording(const fs::path& out, double megabytes)
{
    fixtures::PsClipPlan plan;
    plan.seconds = 20;
    plan.videoKbits = 8000;
    std::string error;
    const auto clip = fixtures::PsClip(plan, &error);
    if (!clip) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    const fixtures::PsBytes recorded = fixtures::InsertCameraRecords(
        fixtures::LoadBytes(*clip), [](int) { return std::optional<fixtures::AriRecordValues>(fixtures::AriRecordValues{}); });
    return fixtures::WriteRepeatedPs(recorded, int64_t(megabytes * 1048576), out);
}

} // namespace

int main(int argc, char** argv)
{
    benchinput::CommandLine args;
    if (!args.Parse(argc, argv, 1, {"--out", "--folder", "--megabytes"},
                    "bench_ps_aspect [--out=OUT] [--folder=DIR] [--megabytes=N] [FILE]"))
        return 2;
    const double megabytes = args.Number("--megabytes", 1024);
    const fs::path file = benchinput::GivenOrMade(args.file, args.Text("--folder"), "ps_aspect_bench.mpg",
                                                  [&](const fs::path& p) { return MakeRecording(p, megabytes); });
    if (file.empty())
        return 1;
    const fs::path out = args.Text("--out", file.string() + ".fixed.mpg");
    const auto start = std::chrono::steady_clock::now();
    CPSAspectFixer fixer;
    fixer.m_wide = true;
    if (!fixer.Open(file.c_str()) || !fixer.Start(out.c_str())) {
        std::fprintf(stderr, "cannot fix %s: kind %d, error %u\n", file.c_str(), fixer.GetErrorKind(),
                     unsigned(fixer.GetSystemError()));
        return 1;
    }
    while (fixer.IsRunning())
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (fixer.GetErrorKind() != 0) {
        std::fprintf(stderr, "fix failed: kind %d, error %u\n", fixer.GetErrorKind(), unsigned(fixer.GetSystemError()));
        return 1;
    }
    const double mb = double(fs::file_size(file)) / 1048576.0;
    std::printf("%.0f MB in %.2f s: %.0f MB/s, peak %.1f MB\n", mb, seconds, mb / seconds, demuxbench::PeakMegabytes());
    return 0;
}
