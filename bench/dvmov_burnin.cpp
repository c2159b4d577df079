// The DV-in-MOV burn-in as a command, whole process: time code, recording time and date drawn in
// the block layout into every frame of a PAL DV MOV (decoded, drawn, encoded again), written to a
// copy in which only the video blocks differ.
//
//   bench_dvmov_burnin [FILE] [--out=OUT] [--folder=DIR] [--seconds=N]
//       burns FILE into OUT (default: FILE.burned.mov); prints frames per second
//
// Without FILE a 2-minute (N seconds) PAL DV MOV is made: the DV AVI of bench_dv_burnin with its
// frames and sound copied into a MOV. The items, font and places are those of bench_dv_burnin,
// whose --peer-filter gives the drawtext filters of the peer (bench/run pairs them):
//   ffmpeg -i FILE -filter_script:v FILTER -c:v dvvideo -c:a copy OUT.mov

#include "BenchInput.h"
#include "DvBenchFile.h"
#include "GraphRun.h"
#include "dv/DvBurnInOverlay.h"
#include "dv/MP4DVBurnGraph.h"

#include "fixtures/Tools.h"
#include "win32/Kernel.h"

#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace fs = std::filesystem;

namespace {

// Frame 0's date and time, as bench_dv_burnin draws it.
const SYSTEMTIME kBase{2021, 5, 4, 6, 7, 8, 9, 0};

bool MakeDvMov(const fs::path& out, int64_t frames)
{
    const fs::path avi = out.string() + ".avi";
    if (!dvbench::MakeDvAvi(avi, frames))
        return false;
    const auto r = fixtures::RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", avi.string(), "-map", "0",
                                         "-c", "copy", "-f", "mov", out.string()});
    fs::remove(avi);
    if (r.exitCode != 0)
        std::fprintf(stderr, "%s", r.err.c_str());
    return r.exitCode == 0;
}

int Burn(const fs::path& path, const fs::path& out)
{
    CMP4DVBurnGraph graph;
    graph.SetDisplayItems((1u << DvSlotTimecode) | (1u << DvSlotRecTime) | (1u << DvSlotRecDate), false);
    graph.SetLevels(100, 0, 0, false);
    FILETIME ft{};
    SystemTimeToFileTime(&kBase, &ft);
    graph.SetStartOffset(int64_t{ft.dwHighDateTime} << 32 | ft.dwLowDateTime);
    if (FAILED(graph.Build(path.c_str(), out.c_str(), nullptr))) {
        std::fprintf(stderr, "%s\n", graph.GetErrorText().c_str());
        return 1;
    }
    graph.SetRange(-1, -1);
    return graphrun::RunPrintingFrames(graph);
}

}  // namespace

int main(int argc, char** argv)
{
    benchinput::CommandLine args;
    if (!args.Parse(argc, argv, 1, {"--out", "--folder", "--seconds"},
                    "bench_dvmov_burnin [--out=OUT] [--folder=DIR] [--seconds=N] [FILE]"))
        return 2;
    // The overlay draws its text with the application's fonts.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    const double seconds = args.Number("--seconds", 120);
    const fs::path file = benchinput::GivenOrMade(args.file, args.Text("--folder"), "dvmov_burnin_bench.mov",
                                                  [&](const fs::path& p) { return MakeDvMov(p, int64_t(seconds * 25)); });
    if (file.empty())
        return 1;
    return Burn(file, args.Text("--out", file.string() + ".burned.mov"));
}
