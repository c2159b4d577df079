// The DV metadata rewrite as a command, whole process: the user bits of every frame of a DV AVI
// rewritten into a new file.
//
//   bench_dv_modify [FILE] [--out=OUT] [--folder=DIR] [--megabytes=N]
//       rewrites FILE into OUT (default: FILE.modified.avi); prints MB/s
//
// Without FILE a PAL DV AVI of type 1 of about N MB (default 1024) is made. Peer (bench/run pairs
// them): cp FILE OUT

#include "BenchInput.h"
#include "DvBenchFile.h"
#include "dv/DVModifyJob.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fs = std::filesystem;

int main(int argc, char** argv)
{
    benchinput::CommandLine args;
    if (!args.Parse(argc, argv, 1, {"--out", "--folder", "--megabytes"},
                    "bench_dv_modify [--out=OUT] [--folder=DIR] [--megabytes=N] [FILE]"))
        return 2;
    const double megabytes = args.Number("--megabytes", 1024);
    const auto frames = int64_t(megabytes * 1024 * 1024 / 144000);
    const fs::path file = benchinput::GivenOrMade(args.file, args.Text("--folder"), "dv_modify_bench.avi",
                                                  [&](const fs::path& p) { return dvbench::MakeDvAvi(p, frames); });
    if (file.empty())
        return 1;
    const fs::path out = args.Text("--out", file.string() + ".modified.avi");
    CDVModifyJob job;
    job.SetUserBits(true, 0x12, 0x34, 0x56, 0x78);
    job.SetInputFile(file.c_str());
    job.SetOutputFile(out.c_str());
    const auto start = std::chrono::steady_clock::now();
    if (!job.OpenInput() || !job.Start() || !job.Wait()) {
        std::fprintf(stderr, "%s\n", job.GetErrorText().c_str());
        return 1;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double mb = double(fs::file_size(file)) / (1024.0 * 1024.0);
    std::printf("%.0f MB in %.3f s: %.0f MB/s\n", mb, seconds, mb / seconds);
    return 0;
}
