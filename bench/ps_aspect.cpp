// The program-stream 4:3/16:9 fix as a command, whole process: a copy of a recording with every
// sequence header's display aspect set to 16:9, written beside the output and put in its place
// once complete and synced.
//
//   bench_ps_aspect FILE [--out=OUT]
//       fixes FILE into OUT (default: FILE.fixed.mpg); prints MB/s and the peak memory
//
// bench/run gives it a recording of 1 GB made by bench_ps_demux --make.
// Peers (bench/run pairs them): ffmpeg -i FILE -c copy -bsf:v mpeg2_metadata=display_aspect_ratio=16/9
// -f vob OUT, and cp FILE OUT with a sync of OUT.

#include "BenchInput.h"
#include "DemuxBench.h"

#include "mpegps/PSAspectFixer.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace fs = std::filesystem;

int main(int argc, char** argv)
{
    benchinput::CommandLine args;
    if (!args.Parse(argc, argv, 1, {"--out"}, "bench_ps_aspect FILE [--out=OUT]") || args.file.empty())
        return 2;
    const fs::path file = args.file;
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
