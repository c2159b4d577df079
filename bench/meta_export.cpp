// A metadata export of a whole recording, whole process: the GPS track (GPX) or the CSV table of an
// AVCHD clip (GPS in every frame) or of an MP4/MOV file with a GPS track (bench_gps_read's GPMF and
// NMEA hours), written to /dev/null; bench/run pairs it with exiftool (-ee -p gpx.fmt for tracks,
// -ee -n for the table) and prints the peak memory of 10 and 60 minutes.
//
//   bench_meta_export [--gpx|--csv] [--minutes=N] [--folder=DIR] [FILE]
//
// Without FILE it writes DIR/meta_export_N.mts (N minutes, default 60, 320x240 at 29.97 with the
// camera table and GPS in every frame), prints "input: PATH" and exports it. It prints the frames
// or points written and its peak resident memory.

#include "BenchInput.h"
#include "avchd/AVCMetaExport.h"
#include "core/base/FileHelpers.h"
#include "fixtures/AvchdClipWriter.h"
#include "mp4/MP4MetaExport.h"
#include "mpegps/PSMetaExport.h"
#include "win32/Kernel.h"

#include <sys/resource.h>

#include <cctype>
#include <chrono>
#include <memory>
#include <thread>

namespace {

fixtures::AvchdClipPlan Plan(double minutes)
{
    fixtures::AvchdClipPlan plan;
    plan.video = fixtures::AvchdVideo::Small;
    plan.frames = 60;
    plan.gop = 15;
    plan.qp = 51;
    plan.audio = fixtures::AvchdAudio::None;
    plan.mdpm = fixtures::DefaultCameraTable();
    plan.repeat = int(minutes * 60 * 30000 / 1001 / plan.frames + 0.5);
    return plan;
}

std::unique_ptr<CMetaExportWorker> Opened(const benchinput::fs::path& file, bool gpx)
{
    std::string extension = file.extension().string();
    for (char& c : extension)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    auto set = [&](auto& e) -> std::unique_ptr<CMetaExportWorker> {
        e->mode = gpx ? ExportGpsTrack : ExportCsvEveryFrame;
        e->writeHeader = !gpx;
        if (!e->Open(file.c_str())) {
            std::fprintf(stderr, "%s: error kind %d\n", file.c_str(), e->GetErrorKind());
            return nullptr;
        }
        return std::move(e);
    };
    if (extension == ".mts" || extension == ".m2ts") {
        auto e = std::make_unique<CAVCMetaExport>();
        return set(e);
    }
    if (extension == ".mod" || extension == ".mpg") {
        auto e = std::make_unique<CPSMetaExport>();
        return set(e);
    }
    auto e = std::make_unique<CMP4MetaExport>();
    return set(e);
}

} // namespace

int main(int argc, char** argv)
{
    benchinput::CommandLine args;
    if (!args.Parse(argc, argv, 1, {"--gpx", "--csv", "--minutes", "--folder"},
                    "bench_meta_export [--gpx|--csv] [--minutes=N] [--folder=DIR] [FILE]"))
        return 2;
    const double minutes = args.Number("--minutes", 60);
    const std::string name = "meta_export_" + std::to_string(int(minutes)) + ".mts";
    const benchinput::fs::path file = benchinput::GivenOrMade(args.file, args.Text("--folder"), name.c_str(), [&](const auto& p) {
        return fixtures::WriteAvchdClip(Plan(minutes), p).has_value();
    });
    if (file.empty())
        return 1;
    std::unique_ptr<CMetaExportWorker> e = Opened(file, args.Has("--gpx"));
    if (!e)
        return 1;
    const HANDLE sink = CreateFile("/dev/null", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    e->outputFile = sink == INVALID_HANDLE_VALUE ? nullptr : sink;
    if (!e->outputFile || !e->Start()) {
        std::fprintf(stderr, "the export cannot start\n");
        return 1;
    }
    while (e->IsRunning())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::fprintf(stderr, "%lld of %lld, %lld points, error kind %d, peak %ld KB\n",
                 static_cast<long long>(e->GetProgress()), static_cast<long long>(e->GetProgressTotal()),
                 static_cast<long long>(e->GetGpxPointsWritten()), e->GetErrorKind(), usage.ru_maxrss);
    return e->GetErrorKind() == ExportErrorNone ? 0 : 1;
}
