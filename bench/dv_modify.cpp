// The DV metadata rewrite as a command for bench/run-dv-modify, paired there with cp of the same file:
//
//   bench_dv_modify modify FILE OUT   rewrites the user bits of every frame of the DV AVI into OUT;
//                                     prints MB/s
//
// Peer: cp FILE OUT.   The input comes from bench_dv_sources make.

#include "dv/DVModifyJob.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>

int main(int argc, char** argv)
{
    if (argc != 4 || std::strcmp(argv[1], "modify") != 0) {
        std::fprintf(stderr, "usage: bench_dv_modify modify FILE OUT\n");
        return 2;
    }
    CDVModifyJob job;
    job.SetUserBits(true, 0x12, 0x34, 0x56, 0x78);
    job.SetInputFile(argv[2]);
    job.SetOutputFile(argv[3]);
    const auto start = std::chrono::steady_clock::now();
    if (!job.OpenInput() || !job.Start() || !job.Wait()) {
        std::fprintf(stderr, "%s\n", job.GetErrorText().c_str());
        return 1;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double mb = double(std::filesystem::file_size(argv[2])) / (1024.0 * 1024.0);
    std::printf("%.0f MB in %.3f s: %.0f MB/s\n", mb, seconds, mb / seconds);
    return 0;
}
