// The AVCHD overlay AVI as a command, whole process: the camera items of a 2-minute 1080i clip drawn
// on a transparent full frame in the 90 % grid, compressed with FFV1, written to a new AVI.
//
//   bench_avchd_overlay [FILE] [--out=OUT] [--folder=DIR] [--seconds=N]
//       writes FILE's overlay to OUT (default: FILE.overlay.avi); prints frames per second and the
//       peak memory
//   bench_avchd_overlay --peer-filter
//       prints the ffmpeg filter that draws the same items (texts, font, size, outline, places) on
//       a transparent canvas, for the peer; --frames prints the clip's frame count
//
// Without FILE a clip of N seconds (default 120) is made. Peer (bench/run pairs them):
//   ffmpeg -f lavfi -i color=c=black@0:s=1920x1080:r=30000/1001,format=bgra -frames:v COUNT
//          -filter_script:v FILTER -c:v ffv1 -level 3 -slices 16 -pix_fmt bgra OUT.avi

#include "AvchdGraph.h"
#include "BenchInput.h"
#include "OverlayBench.h"

#include "avchd/AVCAlphaTrans.h"
#include "avchd/AVCAviBurnGraph.h"
#include "avchd/AvcOverlayItems.h"
#include "core/codecs/MFTAudioDecoderFilter.h"
#include "core/overlay/OverlayGrid.h"
#include "win32/Kernel.h"

#include <QGuiApplication>

#include <cmath>
#include <cstdio>
#include <string>

namespace fs = std::filesystem;

namespace {

fixtures::AvchdClipPlan Plan(double seconds)
{
    fixtures::AvchdClipPlan plan;
    plan.video = fixtures::AvchdVideo::Mbaff1080i;
    plan.frames = 300;
    plan.gop = 15;
    plan.qp = 30;
    plan.mdpm = fixtures::DefaultCameraTable();
    plan.repeat = std::max(1, int(std::lround(seconds * 30000 / 1001 / 300)));
    return plan;
}

int Burn(const fs::path& path, const fs::path& out)
{
    CAVCAviBurnGraph graph;
    graph.m_itemMask = 0x77FF;
    graph.SetTextLevels(100, 0, 0, false);
    if (FAILED(graph.Build(path.c_str(), out.c_str(), CLSID_MFTAudioDecoderFilter, "",
                           "KOBU FFV1 Lossless Video Compressor", false, false, false))) {
        std::fprintf(stderr, "%s\n", graph.LastError().c_str());
        return 1;
    }
    return overlaybench::RunTimed(graph);
}

// The grid's items of the clip's first frame at their places, as drawtext filters.
int PeerFilter()
{
    COverlaySurface surface;
    COverlayGrid grid;
    if (!surface.Create(1920, 1080, 32, false) || !grid.Lay(surface, 1920, 1080))
        return 1;
    // The texts of the fixture's first frame, item by item of the table (time code and counter run).
    const char* texts[kOverlayItems] = {"", "", "", "I", "14\\\\\\:30\\\\\\:00", "17/05/2024", "60", "f8.0",
                                           "~ON", "0dB", "AUTO", "AWB", "AUTO", "0.90", "", "", "", "", ""};
    overlaybench::DrawTextChain chain(grid.CellHeight());
    for (int i = 0; i < kOverlayItems; ++i) {
        const OverlayItem& item = kOverlayItemTable[size_t(i)];
        if (!((0x77FFu >> item.bit) & 1))
            continue;
        const POINT at = grid.Place(item.cell);
        std::string text;
        if (item.bit == OverlayBitTimeCode || item.bit == OverlayBitCounter)
            text = ":timecode='01\\:00\\:00\\;00':rate=30000/1001";
        else if (*texts[i])
            text = std::string(":text='") + texts[i] + "'";
        else
            continue;
        chain.Add(at.x, at.y, text);
    }
    return chain.Print();
}

}  // namespace

int main(int argc, char** argv)
{
    benchinput::CommandLine args;
    if (!args.Parse(argc, argv, 1, {"--out", "--folder", "--seconds", "--peer-filter", "--frames"},
                    "bench_avchd_overlay [--peer-filter] [--frames] [--out=OUT] [--folder=DIR] [--seconds=N] [FILE]"))
        return 2;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    if (args.Has("--peer-filter"))
        return PeerFilter();
    const double seconds = args.Number("--seconds", 120);
    const fs::path file = benchinput::GivenOrMade(
        args.file, args.Text("--folder"), "avchd_overlay_bench.m2ts",
        [&](const fs::path& p) { return avchdbench::MakeClip(Plan(seconds), p.c_str()) == 0; });
    if (file.empty())
        return 1;
    if (args.Has("--frames")) {
        auto* demux = new AVCDemultiplexor();
        CComPtr<IBaseFilter> ref(demux);
        if (demux->Load(file.c_str()) != AvcLoaded)
            return 1;
        std::printf("frames: %lld\n", (long long)Plan(seconds).frames * Plan(seconds).repeat);
        return 0;
    }
    return Burn(file, args.Text("--out", file.string() + ".overlay.avi"));
}
