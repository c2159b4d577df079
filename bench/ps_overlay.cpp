// The program-stream overlay AVI as a command, whole process: the items of a 10-minute PAL
// recording with a camera record in front of every picture group (frame counter, picture type,
// recording time and date from the records) drawn on a transparent full frame in the 90 % grid,
// compressed with FFV1, written to a new AVI.
//
//   bench_ps_overlay [FILE] [--out=OUT] [--folder=DIR] [--seconds=N]
//       writes FILE's overlay to OUT (default: FILE.overlay.avi); prints frames per second and the
//       peak memory
//   bench_ps_overlay --peer-filter
//       prints the ffmpeg filter that draws the same items (texts, font, size, outline, places) on
//       a transparent canvas, for the peer
//
// Without FILE a recording of N seconds (default 600) is made: 30 s of PAL MPEG-2 with AC-3 and
// the records, repeated with its time stamps running on. Peer (bench/run pairs them):
//   ffmpeg -f lavfi -i color=c=black@0:s=720x576:r=25,format=bgra -frames:v COUNT
//          -filter_script:v FILTER -c:v ffv1 -level 3 -slices 16 -pix_fmt bgra OUT.avi

#include "BenchFonts.h"
#include "BenchInput.h"
#include "DemuxBench.h"

#include "core/overlay/OverlayItems.h"
#include "core/overlay/OverlaySurface.h"
#include "fixtures/PsWriter.h"
#include "fixtures/Tools.h"
#include "mpegps/PSAlphaTrans.h"
#include "mpegps/PSAviBurnGraph.h"
#include "mpegps/PsOverlayGrid.h"

#include <QGuiApplication>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kItems = (1u << OverlayBitCounter) | (1u << OverlayBitPictureType) | (1u << OverlayBitTime) |
                            (1u << OverlayBitDate);

bool MakeRecording(const fs::path& out, double seconds)
{
    fixtures::PsClipPlan plan;
    plan.seconds = 30;
    std::string error;
    const auto clip = fixtures::PsClip(plan, &error);
    if (!clip) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    // Every group carries the same record: the peer draws fixed texts.
    const fixtures::PsBytes recorded = fixtures::InsertCameraRecords(
        fixtures::LoadBytes(*clip), [](int) { return std::optional<fixtures::AriRecordValues>(fixtures::AriRecordValues{}); });
    const double loops = std::max(1.0, std::round(seconds / plan.seconds));
    return fixtures::WriteRepeatedPs(recorded, int64_t(double(recorded.size()) * (loops - 0.5)), out);
}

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
    const auto start = std::chrono::steady_clock::now();
    if (FAILED(graph.Run()))
        return 1;
    LONG end = 0;
    LONG_PTR param = 0;
    while (!graph.GetEvent(&end, &param))
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    graph.Stop();
    const long long frames = graph.Alpha()->FrameCounter() + 1;
    std::printf("%lld frames in %.3f s: %.0f frames/s, peak %.1f MB\n", frames, seconds, double(frames) / seconds,
                demuxbench::PeakMegabytes());
    return end == EC_COMPLETE ? 0 : 1;
}

// The grid's items of the first picture at their places, as drawtext filters.
int PeerFilter()
{
    COverlaySurface surface;
    CPsOverlayGrid grid;
    if (!surface.Create(720, 576, 32, false) || !grid.Lay(surface, 720, 576))
        return 1;
    const fixtures::AriRecordValues v;
    char time[32], day[32];
    std::snprintf(time, sizeof time, "%02d\\\\\\:%02d\\\\\\:%02d", v.hour, v.minute, v.second);
    std::snprintf(day, sizeof day, "%02d/%02d/%04d", v.day, v.month, v.year);
    const int em = int(std::lround(grid.CellHeight() * 2048.0 / 2320.0));
    const std::string common = "fontfile='" + benchfonts::FontFile("Courier New:bold") +
                               "':fontsize=" + std::to_string(em) + ":fontcolor=0xEBEBEB:borderw=2:bordercolor=black";
    std::string filter;
    for (const OverlayItem& item : kOverlayItemTable) {
        if (!((kItems >> item.bit) & 1))
            continue;
        const POINT at = grid.Place(item.cell);
        std::string text;
        if (item.bit == OverlayBitCounter)
            text = ":timecode='00\\:00\\:00\\:00':rate=25";
        else if (item.bit == OverlayBitPictureType)
            text = ":text='I'";
        else
            text = std::string(":text='") + (item.bit == OverlayBitTime ? time : day) + "'";
        filter += (filter.empty() ? "" : ",") + std::string("drawtext=") + common + ":x=" + std::to_string(at.x) +
                  ":y=" + std::to_string(at.y) + text;
    }
    std::printf("%s\n", filter.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    benchinput::CommandLine args;
    if (!args.Parse(argc, argv, 1, {"--out", "--folder", "--seconds", "--peer-filter"},
                    "bench_ps_overlay [--peer-filter] [--out=OUT] [--folder=DIR] [--seconds=N] [FILE]"))
        return 2;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    if (args.Has("--peer-filter"))
        return PeerFilter();
    const double seconds = args.Number("--seconds", 600);
    const fs::path file = benchinput::GivenOrMade(args.file, args.Text("--folder"), "ps_overlay_bench.mpg",
                                                  [&](const fs::path& p) { return MakeRecording(p, seconds); });
    if (file.empty())
        return 1;
    return Burn(file, args.Text("--out", file.string() + ".overlay.avi"));
}
