// The full pack scan of a DV AVI (index, every frame's packs, change sets) as a whole process.
// bench/run pairs it with `cat FILE` and ffmpeg demultiplexing the same file's video:
//
//   bench_dv_scan [--megabytes=N] [--folder=DIR] [FILE]
//
// Without FILE it writes DIR/dv_scan_bench.avi (type 2, OpenDML with RIFF AVIX extensions, 625/50,
// a recording break every 1000 frames, about N megabytes, default 2048; DIR defaults to the
// program's folder), prints "input: PATH" and scans that. The file is kept for the paired runs.

#include "core/videofile/VideoFile.h"
#include "fixtures/DvFileWriter.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

bool Scan(const fs::path& path, int64_t* frames, size_t* breaks)
{
    CVideoFile file;
    if (!file.Open(path.c_str(), false) || !file.ScanWithProgress(nullptr))
        return false;
    *frames = file.GetFrameCount();
    *breaks = file.GetSceneSet().size();
    return true;
}

bool WriteFile(const fs::path& path, double megabytes)
{
    using namespace fixtures;
    const DvSystem system = DvSystem::Pal;
    const double perFrame = 144000 + 7680 + 32;
    const int64_t count = static_cast<int64_t>(megabytes * 1024 * 1024 / perFrame) + 1;
    std::vector<uint8_t> blank = MakeBlankDvFrame(system);
    DvFileOptions options;
    options.container = DvContainer::Avi2;
    options.index = DvAviIndex::OpenDml;
    std::string error;
    const bool ok = WriteDvFile(
        path, system, count,
        [&](int64_t n, std::vector<uint8_t>& frame) {
            const int64_t recording = n / 1000;
            frame = blank;
            WriteDvPacks(frame.data(), RecordingFrame(system, n % 1000, {static_cast<int>(recording % 24), 0, 0, 0}, 2005,
                                                      3, 1 + static_cast<int>(recording % 28), 10, 0, 0));
        },
        options, &error);
    if (!ok)
        std::fprintf(stderr, "%s\n", error.c_str());
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    double megabytes = 2048;
    fs::path folder, file;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--megabytes=", 12) == 0)
            megabytes = std::atof(argv[i] + 12);
        else if (std::strncmp(argv[i], "--folder=", 9) == 0)
            folder = argv[i] + 9;
        else if (std::strcmp(argv[i], "--scan-only") == 0)
            continue;  // the older spelling of a plain scan
        else if (argv[i][0] != '-')
            file = argv[i];
        else {
            std::fprintf(stderr, "usage: bench_dv_scan [--megabytes=N] [--folder=DIR] [FILE]\n");
            return 2;
        }
    }
    if (file.empty()) {
        if (folder.empty())
            folder = fs::canonical("/proc/self/exe").parent_path();
        file = folder / "dv_scan_bench.avi";
        // Made once and kept: a file written just before it is read would still be going to disk.
        std::error_code ec;
        const bool made = fs::exists(file, ec) && double(fs::file_size(file, ec)) >= megabytes * 1048576 * 0.99;
        if (!made && !WriteFile(file, megabytes)) {
            fs::remove(file);
            return 1;
        }
        std::printf("input: %s\n", file.c_str());
        std::fflush(stdout);
    }
    const auto start = std::chrono::steady_clock::now();
    int64_t frames = 0;
    size_t breaks = 0;
    if (!Scan(file, &frames, &breaks)) {
        std::fprintf(stderr, "bench_dv_scan: scanning %s failed\n", file.c_str());
        return 1;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::fprintf(stderr, "%lld frames, %zu scenes in %.3f s\n", static_cast<long long>(frames), breaks, seconds);
    return 0;
}
