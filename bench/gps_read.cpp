// Every GPS fix of an hour-long GPMF track (18 fixes a second) and of an hour-long NMEA track (one
// fix a second), read through the MP4 raw reader, beside exiftool extracting the same fixes
// (exiftool -ee -n -GPSLatitude -GPSLongitude FILE). The reader runs in process and as its own
// process (started the way exiftool is, so that both pay their start-up).
//
//   bench_gps_read [--minutes=N] [--folder=DIR] [benchmark options]
//   bench_gps_read --read FILE      (counts the fixes of one file)

#include "core/mp4/Mp4RawReader.h"
#include "fixtures/GpsFixtures.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;
using namespace Mpeg4DemuxNamespace;

namespace {

fs::path g_self;
struct Subject {
    explicit Subject(const char* n) : name(n) {}
    const char* name;
    fs::path file;
    int64_t fixes = 0;
    double reader = 0, readerProcess = 0, exiftool = 0;  // best seconds
};
Subject g_gpmf("GPMF"), g_nmea("NMEA");

fixtures::GpsPoint PointAt(double seconds)
{
    fixtures::GpsPoint p;
    p.latitude = 47.3 + 0.01 * std::sin(seconds / 600);
    p.longitude = 8.5 + 0.01 * std::cos(seconds / 600);
    p.altitude = 400 + 20 * std::sin(seconds / 300);
    p.speed = 5 + std::fmod(seconds, 7);
    p.course = std::fmod(seconds * 3, 360);
    p.year = 2021;
    p.month = 6;
    p.day = 15;
    const int whole = int(seconds);
    p.hour = 8 + whole / 3600;
    p.minute = whole / 60 % 60;
    p.second = std::fmod(seconds, 60);
    return p;
}

bool WriteFiles(const fs::path& folder, int minutes)
{
    const int seconds = minutes * 60;
    fixtures::Mp4MovieSpec gpmf;
    gpmf.tracks.push_back(fixtures::PlaceholderVideoTrack(1, 1000, uint32_t(seconds) * 1000));
    std::vector<fixtures::Bytes> samples;
    for (int s = 0; s < seconds; ++s) {
        fixtures::GpmfGps g;
        const fixtures::GpsPoint p = PointAt(s);
        char gpsu[32];
        std::snprintf(gpsu, sizeof gpsu, "210615%02d%02d%06.3f", p.hour, p.minute, p.second);
        g.gpsu = gpsu;
        for (int k = 0; k < 18; ++k)
            g.entries.push_back(fixtures::Gps5Entry(PointAt(s + k / 18.0)));
        samples.push_back(fixtures::GpmfSample(g));
    }
    gpmf.tracks.push_back(fixtures::MetadataTrack("meta", "gpmd", samples));
    g_gpmf.file = folder / "gps_read_gpmf.mp4";
    g_gpmf.fixes = int64_t(seconds) * 18;

    fixtures::Mp4MovieSpec nmea;
    nmea.tracks.push_back(fixtures::PlaceholderVideoTrack(1, 1000, uint32_t(seconds) * 1000));
    samples.clear();
    for (int s = 0; s < seconds; ++s) {
        const fixtures::GpsPoint p = PointAt(s);
        samples.push_back(fixtures::TextSample(fixtures::NmeaRmc(p) + "\r\n" + fixtures::NmeaGga(p) + "\r\n"));
    }
    nmea.tracks.push_back(fixtures::MetadataTrack("text", "text", samples));
    g_nmea.file = folder / "gps_read_nmea.mov";
    g_nmea.fixes = seconds;
    return fixtures::WriteMovie(g_gpmf.file, gpmf) && fixtures::WriteMovie(g_nmea.file, nmea);
}

// Opens the file and reads every fix of its metadata track; the number of fixes with a position.
int64_t ReadAllFixes(const fs::path& path, double* checksum)
{
    CMP4RawReader reader;
    if (FAILED(reader.OpenFile(path.c_str())) || !reader.MetaTrack())
        return -1;
    Mp4Track& track = *reader.MetaTrack();
    const int32_t samples = track.Index()->sampleCount;
    int64_t count = 0;
    double sum = 0;
    GpsFixValues fix;
    if (track.Metadata().gpmf) {
        for (int32_t n = 0; n < samples; ++n)
            for (int32_t m = 0, fixes = track.GpmfFixCount(n); m < fixes; ++m)
                if (track.ParseGpmfGps5(n, m, &fix) == S_OK && fix.HasPosition())
                    ++count, sum += fix.latitude + fix.longitude;
    } else {
        for (int32_t n = 0; n < samples; ++n)
            if (reader.GetNmeaFix(n, &fix) == S_OK && fix.HasPosition())
                ++count, sum += fix.latitude + fix.longitude;
    }
    if (checksum)
        *checksum = sum;
    return count;
}

// Runs a program with its output thrown away (or counted in lines when lines is given).
double Spawn(const std::vector<std::string>& argv, int64_t* lines = nullptr)
{
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int pipeFds[2] = {-1, -1};
    if (lines && pipe(pipeFds) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (lines) {
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (lines) {
        close(pipeFds[1]);
        *lines = 0;
        char buffer[65536];
        for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
            for (ssize_t i = 0; i < n; ++i)
                *lines += buffer[i] == '\n';
        close(pipeFds[0]);
    }
    if (spawned != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Best(double& best, double seconds)
{
    if (best == 0 || seconds < best)
        best = seconds;
}

void SetRate(benchmark::State& state, const Subject& s)
{
    state.counters["fixes/s"] =
        benchmark::Counter(double(s.fixes) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Reader(benchmark::State& state, Subject* s)
{
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        double sum = 0;
        if (ReadAllFixes(s->file, &sum) != s->fixes) {
            state.SkipWithError("the reader did not read every fix");
            return;
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        Best(s->reader, seconds);
        benchmark::DoNotOptimize(sum);
    }
    SetRate(state, *s);
}

void BM_ReaderProcess(benchmark::State& state, Subject* s)
{
    for (auto _ : state) {
        const double seconds = Spawn({g_self.string(), "--read", s->file.string()});
        if (seconds < 0) {
            state.SkipWithError("reader process failed");
            return;
        }
        state.SetIterationTime(seconds);
        Best(s->readerProcess, seconds);
    }
    SetRate(state, *s);
}

void BM_ExifTool(benchmark::State& state, Subject* s)
{
    for (auto _ : state) {
        const double seconds = Spawn({"exiftool", "-ee", "-n", "-GPSLatitude", "-GPSLongitude", s->file.string()});
        if (seconds < 0) {
            state.SkipWithError("exiftool failed");
            return;
        }
        state.SetIterationTime(seconds);
        Best(s->exiftool, seconds);
    }
    SetRate(state, *s);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--read") == 0) {
        double sum = 0;
        const int64_t n = ReadAllFixes(argv[2], &sum);
        std::printf("%lld fixes\n", static_cast<long long>(n));
        return n > 0 ? 0 : 1;
    }
    g_self = fs::canonical("/proc/self/exe");
    int minutes = 60;
    fs::path folder = g_self.parent_path();
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--minutes=", 10) == 0)
            minutes = std::atoi(argv[i] + 10);
        else if (std::strncmp(argv[i], "--folder=", 9) == 0)
            folder = argv[i] + 9;
        else
            rest.push_back(argv[i]);
    }
    int restCount = static_cast<int>(rest.size());
    benchmark::Initialize(&restCount, rest.data());
    if (!WriteFiles(folder, minutes))
        return 1;

    // Both read the same fixes: exiftool prints one latitude and one longitude line per fix.
    for (Subject* s : {&g_gpmf, &g_nmea}) {
        int64_t lines = 0;
        Spawn({"exiftool", "-ee", "-n", "-GPSLatitude", "-GPSLongitude", s->file.string()}, &lines);
        std::printf("%s: %lld fixes in %.1f MB; exiftool printed %lld lines\n", s->name,
                    static_cast<long long>(s->fixes), double(fs::file_size(s->file)) / 1048576.0,
                    static_cast<long long>(lines));
    }

    benchmark::RegisterBenchmark("GPMF/raw reader", BM_Reader, &g_gpmf)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("GPMF/raw reader process", BM_ReaderProcess, &g_gpmf)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("GPMF/exiftool", BM_ExifTool, &g_gpmf)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("NMEA/raw reader", BM_Reader, &g_nmea)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("NMEA/raw reader process", BM_ReaderProcess, &g_nmea)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("NMEA/exiftool", BM_ExifTool, &g_nmea)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\n");
    for (Subject* s : {&g_gpmf, &g_nmea}) {
        if (s->exiftool > 0 && s->reader > 0 && s->readerProcess > 0)
            std::printf("%s, %lld fixes: raw reader %.3f s in process, %.3f s as a process; exiftool %.3f s; "
                        "exiftool/reader %.0fx (process), %.0fx (in process)\n",
                        s->name, static_cast<long long>(s->fixes), s->reader, s->readerProcess, s->exiftool,
                        s->exiftool / s->readerProcess, s->exiftool / s->reader);
        std::error_code ec;
        fs::remove(s->file, ec);
    }
    return 0;
}
