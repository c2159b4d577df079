// The full pack scan of a long DV AVI (index, every frame's packs, change sets) beside ffmpeg
// demultiplexing the same file's video without decoding it. Both run as child processes for
// their peak memory; the scan also runs in process for its speed.
//
//   bench_dv_scan [--megabytes=N] [--folder=DIR] [benchmark options]
//   bench_dv_scan --count FILE      (frames and scenes of one file)
//
// The file (type 2, OpenDML with RIFF AVIX extensions, 625/50, a recording break every 1000
// frames) is written into DIR (default: the program's folder) and deleted at the end.

#include "core/videofile/VideoFile.h"
#include "fixtures/DvFileWriter.h"

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

fs::path g_file;
fs::path g_self;
int64_t g_frames = 0;
double g_megabytes = 0;

struct Figures {
    double seconds = 0;       // best wall time
    long peakKilobytes = 0;   // largest peak resident set of the child runs
};
Figures g_scan, g_scanProcess, g_ffmpeg;

struct ChildRun {
    bool ok = false;
    double seconds = 0;
    long peakKilobytes = 0;
};

ChildRun Spawn(const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ChildRun run;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
        return run;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        return run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.peakKilobytes = usage.ru_maxrss;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

bool Scan(const fs::path& path, int64_t* frames, size_t* breaks)
{
    CVideoFile file;
    if (!file.Open(path.c_str(), false) || !file.ScanWithProgress(nullptr))
        return false;
    *frames = file.GetFrameCount();
    *breaks = file.GetSceneSet().size();
    return true;
}

void Record(Figures& f, double seconds, long peak)
{
    if (f.seconds == 0 || seconds < f.seconds)
        f.seconds = seconds;
    f.peakKilobytes = std::max(f.peakKilobytes, peak);
}

void SetRates(benchmark::State& state)
{
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(g_frames) * static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate);
    state.counters["MB/s"] = benchmark::Counter(g_megabytes * static_cast<double>(state.iterations()),
                                                benchmark::Counter::kIsRate);
}

void BM_PackScan(benchmark::State& state)
{
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        int64_t frames = 0;
        size_t breaks = 0;
        if (!Scan(g_file, &frames, &breaks) || frames != g_frames) {
            state.SkipWithError("scan failed");
            return;
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        Record(g_scan, seconds, 0);
        benchmark::DoNotOptimize(breaks);
    }
    SetRates(state);
}

void BM_PackScanProcess(benchmark::State& state)
{
    for (auto _ : state) {
        const ChildRun run = Spawn({g_self.string(), "--scan-only", g_file.string()});
        if (!run.ok) {
            state.SkipWithError("scan process failed");
            return;
        }
        state.SetIterationTime(run.seconds);
        Record(g_scanProcess, run.seconds, run.peakKilobytes);
    }
    SetRates(state);
    state.counters["peak MB"] = static_cast<double>(g_scanProcess.peakKilobytes) / 1024.0;
}

void BM_FfmpegDemux(benchmark::State& state)
{
    for (auto _ : state) {
        const ChildRun run =
            Spawn({"ffmpeg", "-v", "error", "-i", g_file.string(), "-map", "0:v", "-c", "copy", "-f", "null", "-"});
        if (!run.ok) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
        state.SetIterationTime(run.seconds);
        Record(g_ffmpeg, run.seconds, run.peakKilobytes);
    }
    SetRates(state);
    state.counters["peak MB"] = static_cast<double>(g_ffmpeg.peakKilobytes) / 1024.0;
}

BENCHMARK(BM_PackScan)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PackScanProcess)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FfmpegDemux)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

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
    g_frames = count;
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && (std::strcmp(argv[1], "--scan-only") == 0 || std::strcmp(argv[1], "--count") == 0)) {
        int64_t frames = 0;
        size_t breaks = 0;
        const bool ok = Scan(argv[2], &frames, &breaks);
        if (ok && argv[1][2] == 'c')
            std::printf("%lld frames, %zu scenes\n", static_cast<long long>(frames), breaks);
        return ok ? 0 : 1;
    }
    g_self = fs::canonical("/proc/self/exe");
    double megabytes = 1100;
    fs::path folder = g_self.parent_path();
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--megabytes=", 12) == 0)
            megabytes = std::atof(argv[i] + 12);
        else if (std::strncmp(argv[i], "--folder=", 9) == 0)
            folder = argv[i] + 9;
        else
            rest.push_back(argv[i]);
    }
    int restCount = static_cast<int>(rest.size());
    benchmark::Initialize(&restCount, rest.data());

    g_file = folder / "dv_scan_bench.avi";
    std::printf("Writing %s ...\n", g_file.c_str());
    if (!WriteFile(g_file, megabytes)) {
        fs::remove(g_file);
        return 1;
    }
    g_megabytes = static_cast<double>(fs::file_size(g_file)) / (1024.0 * 1024.0);
    std::printf("%lld frames, %.0f MB\n", static_cast<long long>(g_frames), g_megabytes);

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::remove(g_file);

    if (g_scanProcess.seconds > 0 && g_ffmpeg.seconds > 0) {
        auto line = [](const char* name, const Figures& f) {
            std::printf("%-26s %8.0f frames/s %8.0f MB/s  best %7.3f s", name, static_cast<double>(g_frames) / f.seconds,
                        g_megabytes / f.seconds, f.seconds);
            if (f.peakKilobytes)
                std::printf("  peak %6.1f MB", static_cast<double>(f.peakKilobytes) / 1024.0);
            std::printf("\n");
        };
        std::printf("\nFile: %lld frames, %.0f MB\n", static_cast<long long>(g_frames), g_megabytes);
        line("pack scan (in process)", g_scan);
        line("pack scan (own process)", g_scanProcess);
        line("ffmpeg -c copy -f null", g_ffmpeg);
        std::printf("speed ratio scan/ffmpeg: %.2f (own process), %.2f (in process)\n",
                    g_ffmpeg.seconds / g_scanProcess.seconds, g_ffmpeg.seconds / g_scan.seconds);
    }
    return 0;
}
