// The DV burn-in as a command, whole process: time code, recording time and date drawn in the block
// layout into every frame of a PAL DV AVI (decoded, drawn, encoded again), written to a new file.
//
//   bench_dv_burnin [FILE] [--out=OUT] [--folder=DIR] [--seconds=N]
//       burns FILE into OUT (default: FILE.burned.avi); prints frames per second
//   bench_dv_burnin --peer-filter [FILE]
//       prints the ffmpeg filter that draws what the burn-in draws (the same texts, font, size,
//       outline, levels and places), for the peer
//
// Without FILE a 2-minute (N seconds) PAL DV AVI of type 1 is made. Peer (bench/run pairs them):
//   ffmpeg -i FILE -filter_script:v FILTER -c:v dvvideo -c:a copy OUT.avi

#include "BenchFonts.h"
#include "BenchInput.h"
#include "DvBenchFile.h"
#include "GraphRun.h"
#include "dv/DVBurnInGraph.h"
#include "dv/DvBurnInOverlay.h"

#include "core/camera/DvPackTable.h"
#include "fixtures/DvFrameWriter.h"
#include "win32/Kernel.h"

#include <QGuiApplication>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace fs = std::filesystem;

namespace {

// Frame 0's date and time: the clips carry none of their own.
const SYSTEMTIME kBase{2021, 5, 4, 6, 7, 8, 9, 0};
constexpr long long kBaseUnixSeconds = 1620284889;  // 2021-05-06 07:08:09 UTC

void SetUp(CDvBurnInOverlay& overlay)
{
    overlay.SetItems((1u << DvSlotTimecode) | (1u << DvSlotRecTime) | (1u << DvSlotRecDate), false);
    overlay.SetOpacity(100, 0, 0, false);
    FILETIME ft{};
    SystemTimeToFileTime(&kBase, &ft);
    overlay.SetBaseTime(int64_t{ft.dwHighDateTime} << 32 | ft.dwLowDateTime);
}

int Burn(const fs::path& path, const fs::path& out)
{
    CDVBurnInGraph graph;
    SetUp(graph.Overlay());
    if (FAILED(graph.Build(path.c_str(), out.c_str(), nullptr))) {
        std::fprintf(stderr, "%s\n", graph.GetErrorText().c_str());
        return 1;
    }
    graph.SetFrameRange(-1, -1);
    return graphrun::RunPrintingFrames(graph);
}

// The places the burn-in draws its three texts at on a PAL frame, and its font, as drawtext filters.
int PeerFilter()
{
    CDvBurnInOverlay overlay;
    SetUp(overlay);
    fixtures::DvFrameDesc desc = fixtures::RecordingFrame(fixtures::DvSystem::Pal, 0, {1, 2, 3, 4, false}, 2021, 5,
                                                          6, 7, 8, 9);
    metaBufferEntry entry{};
    entry.flag = 1;
    entry.packs.Reset();
    const std::vector<uint8_t> frame = fixtures::MakeDvFrame(desc);
    GatherDvPacks(entry.packs, frame.data(), frame.size());
    const int width = 720, height = 576;
    std::vector<BYTE> picture(size_t(width) * height * 3);
    if (!overlay.DrawPreview(entry, kBase, picture.data(), width, height, 3)) {
        std::fprintf(stderr, "the overlay draws nothing\n");
        return 1;
    }
    // The block layout's font is "Courier New" (Liberation Mono here), bold, of a cell height whose
    // em is 2048 / 2320 of it; the outline is 2 pixels of the edge level (0), the text at level 235.
    const int em = int(std::lround(overlay.CellHeight() * 2048.0 / 2320.0));
    const std::string common = "fontfile='" + benchfonts::FontFile("Courier New:bold") +
                               "':fontsize=" + std::to_string(em) + ":fontcolor=0xEBEBEB:borderw=2:bordercolor=black";
    auto at = [&](int slot) {
        const POINT p = overlay.SlotPixel(slot);
        return ":x=" + std::to_string(p.x) + ":y=" + std::to_string(p.y);
    };
    const std::string gmtime = "%{pts\\:gmtime\\:" + std::to_string(kBaseUnixSeconds) + "\\:";
    std::printf("drawtext=%s%s:timecode='01\\:02\\:03\\:04':rate=25,"
                "drawtext=%s%s:text='%s%%H\\\\\\:%%M\\\\\\:%%S}',"
                "drawtext=%s%s:text='%s%%d/%%m/%%Y}'\n",
                common.c_str(), at(DvSlotTimecode).c_str(), common.c_str(), at(DvSlotRecTime).c_str(),
                gmtime.c_str(), common.c_str(), at(DvSlotRecDate).c_str(), gmtime.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    benchinput::CommandLine args;
    if (!args.Parse(argc, argv, 1, {"--out", "--folder", "--seconds", "--peer-filter"},
                    "bench_dv_burnin [--peer-filter] [--out=OUT] [--folder=DIR] [--seconds=N] [FILE]"))
        return 2;
    // The overlay draws its text with the application's fonts.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    if (args.Has("--peer-filter"))
        return PeerFilter();
    const double seconds = args.Number("--seconds", 120);
    const fs::path file = benchinput::GivenOrMade(
        args.file, args.Text("--folder"), "dv_burnin_bench.avi",
        [&](const fs::path& p) { return dvbench::MakeDvAvi(p, int64_t(seconds * 25)); });
    if (file.empty())
        return 1;
    return Burn(file, args.Text("--out", file.string() + ".burned.avi"));
}
