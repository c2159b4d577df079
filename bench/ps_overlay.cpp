// The program-stream overlay AVI as a command, whole process: the items of a 10-minute PAL
// recording with a camera record in front of every picture group (frame counter, picture type,
// recording time and date from the records) drawn on a transparent full frame in the 90 % grid,
// compressed with FFV1, written to a new AVI.
//
//   bench_ps_overlay FILE [--out=OUT]
//       writes FILE's overlay to OUT (default: FILE.overlay.avi); prints frames per second and the
//       peak memory
//   bench_ps_overlay --peer-filter
//       prints the ffmpeg filter that draws the same items (texts, font, size, outline, places) on
//       a transparent canvas, for the peer
//
// bench/run gives it ten minutes of bench_ps_demux's recording (PAL MPEG-2 with AC-3 and a camera
// record in front of every picture group). Peer (bench/run pairs them):
//   ffmpeg -f lavfi -i color=c=black@0:s=720x576:r=25,format=bgra -frames:v COUNT
//          -filter_script:v FILTER -c:v ffv1 -level 3 -slices 16 -pix_fmt bgra OUT.avi

#include "BenchInput.h"
#include "OverlayBench.h"

#include "core/overlay/OverlayItems.h"
#include "core/overlay/OverlaySurface.h"
#include "mpegps/PSAlphaTrans.h"
#include "mpegps/PSAviBurnGraph.h"
#include "mpegps/PsOverlayGrid.h"

#include <QGuiApplication>

#include <cstdio>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kItems = (1u << OverlayBitCounter) | (1u << OverlayBitPictureType) | (1u << OverlayBitTime) |
                            (1u << OverlayBitDate);

int Burn(const fs::path& path, const fs::path& out)
{
    CPSAviBurnGraph graph;
    graph.m_itemMask = kItems;
    graph.m_dateSource = 2;
    graph.SetTextLevels(100, 0, 0, false);
    if (FAILED(graph.Build(path.c_str(), out.c_str(), GUID_NULL, "", "KOBU FFV1 Lossless Video Compressor", false,
                           false, false))) {
        std::fprintf(stderr, "%s\n", graph.LastError().c_str());
        return 1;
    }
    return overlaybench::RunTimed(graph);
}

// The grid's items of the first picture at their places, as drawtext filters.
int PeerFilter()
{
    COverlaySurface surface;
    CPsOverlayGrid grid;
    if (!surface.Create(720, 576, 32, false) || !grid.Lay(surface, 720, 576))
        return 1;
    // The recording's records run from 14:30:00 on 15 July 2010, a second a picture group.
    const char* time = "14\\\\\\:30\\\\\\:00";
    const char* day = "15/07/2010";
    overlaybench::DrawTextChain chain(grid.CellHeight());
    chain.AddItems(grid, kItems, {":timecode='00\\:00\\:00\\:00':rate=25", "I", time, day});
    return chain.Print();
}

}  // namespace

int main(int argc, char** argv)
{
    benchinput::CommandLine args;
    if (!args.Parse(argc, argv, 1, {"--out", "--peer-filter"}, "bench_ps_overlay --peer-filter | FILE [--out=OUT]"))
        return 2;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    if (args.Has("--peer-filter"))
        return PeerFilter();
    if (args.file.empty())
        return 2;
    const fs::path file = args.file;
    return Burn(file, args.Text("--out", file.string() + ".overlay.avi"));
}
