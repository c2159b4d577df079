// File > Properties as a command: the open file's pages probed (every page the sheet would show,
// Geotagging included) and their rows printed, to pair with `mediainfo FILE` (bench/run props):
//
//   bench_file_properties FILE            prints the rows, then the time and peak memory on stderr
//   bench_file_properties --make=KIND [--folder=DIR] [--megabytes=N]
//                                         writes (once) a recording of about N MB (default 2048) of the
//                                         kind (dv, hdv, avchd, ps, mp4) into DIR (default
//                                         build/bench) and prints "input: PATH"
//
// The recordings are short clips repeated with their time stamps running on (DV: an OpenDML AVI).

#include "BenchInput.h"
#include "DvBenchFile.h"

#include "core/videofile/VideoFile.h"
#include "fixtures/AvchdClipWriter.h"
#include "fixtures/HdvClipWriter.h"
#include "fixtures/PsWriter.h"
#include "fixtures/Tools.h"
#include "propsmap/FilePropPage.h"
#include "propsmap/FilePropertiesCommand.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <sys/resource.h>

namespace {

namespace fs = std::filesystem;

bool Make(const std::string& kind, const fs::path& path, double megabytes)
{
    const int64_t bytes = int64_t(megabytes * 1048576);
    std::string error;
    bool ok = false;
    if (kind == "dv") {
        ok = dvbench::MakeDvAvi(path, bytes / 144000);
    } else if (kind == "hdv") {
        fixtures::HdvClipPlan plan;
        plan.frames = 250;
        plan.qscale = 3;
        plan.pcrPid = 0x134;
        plan.camera = fixtures::DefaultHdvCameraTable(plan.rateNum, plan.rateDen);
        plan.minimumBytes = bytes;
        ok = fixtures::WriteHdvClip(plan, path, &error).has_value();
    } else if (kind == "avchd") {
        fixtures::AvchdClipPlan plan;
        plan.frames = 300;
        plan.qp = 20;
        plan.mdpm = fixtures::DefaultCameraTable();
        plan.minimumBytes = bytes;
        ok = fixtures::WriteAvchdClip(plan, path, &error).has_value();
    } else if (kind == "ps") {
        fixtures::PsClipPlan plan;
        plan.seconds = 10;
        plan.videoKbits = 9000;
        const auto clip = fixtures::PsClip(plan, &error);
        std::ifstream in(clip ? *clip : fs::path());
        ok = clip && fixtures::WriteRepeatedPs(fixtures::PsBytes(std::istreambuf_iterator<char>(in), {}), bytes, path);
    } else if (kind == "mp4") {
        // Ten seconds of 1080p H.264 and AAC, copied again and again into one movie.
        const auto clip = fixtures::FfmpegClip({"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25:duration=10",
                                                "-f", "lavfi", "-i", "sine=frequency=440:duration=10", "-c:v",
                                                "libx264", "-preset", "ultrafast", "-b:v", "20M", "-c:a", "aac"},
                                               "mp4", &error);
        ok = clip && fixtures::RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-y", "-stream_loop", "-1", "-i",
                                           clip->string(), "-c", "copy", "-fs", std::to_string(bytes), "-f", "mp4", path.string()})
                             .exitCode == 0;
    } else {
        error = "no kind " + kind;
    }
    if (!ok)
        std::fprintf(stderr, "%s\n", error.c_str());
    return ok;
}

double PeakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

} // namespace

int main(int argc, char** argv)
{
    benchinput::CommandLine args;
    if (!args.Parse(argc, argv, 1, {"--make", "--folder", "--megabytes"},
                    "bench_file_properties FILE | --make=dv|hdv|avchd|ps|mp4 [--folder=DIR] [--megabytes=N]"))
        return 2;
    if (args.Has("--make")) {
        const std::string kind = args.Text("--make");
        const fs::path folder = args.Text("--folder", "build/bench");
        fs::create_directories(folder);
        const fs::path path = folder / ("file_properties_bench." + kind + (kind == "dv" ? ".avi" : kind == "mp4" ? ".mp4" : ".mts"));
        // Made once and kept; a half-made file never takes its name.
        if (!fs::exists(path)) {
            const fs::path part = path.string() + ".part";
            if (!Make(kind, part, args.Number("--megabytes", 2048)))
                return 1;
            fs::rename(part, path);
        }
        std::printf("input: %s\n", path.c_str());
        return 0;
    }
    if (args.file.empty())
        return 2;

    const auto start = std::chrono::steady_clock::now();
    CVideoFile file;
    int32_t type = 0;
    HANDLE handle = file.Open(args.file.c_str(), false, nullptr, &type);
    if (!handle) {
        std::fprintf(stderr, "%s: no recording the program opens\n", args.file.c_str());
        return 1;
    }
    FilePropertiesInput input;
    input.readHandle = handle;
    input.family = type;
    input.videoFile = &file;
    input.path = args.file.string();
    FilePropertiesPages pages(input);
    for (int i = 0; i < pages.Count(); ++i) {
        for (const PropertyRow& row : pages.Page(i)->ProbeRows())
            if (!row.label.empty())
                std::printf("%-24s %s\n", row.label.c_str(), row.value.c_str());
        std::printf("\n");
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::fprintf(stderr, "%s, %.0f MB: %.3f s, peak %.1f MB\n", GetFileTypeShortName(type),
                 double(fs::file_size(args.file)) / 1048576.0, seconds, PeakMegabytes());
    return 0;
}
