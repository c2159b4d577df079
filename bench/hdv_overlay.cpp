// The HDV overlay AVI as a command, whole process: the camera items of a 2-minute 1440x1080i tape
// drawn on a transparent full frame in the 90 % block, compressed with FFV1, written to a new AVI.
//
//   bench_hdv_overlay [FILE] [--out=OUT] [--folder=DIR] [--seconds=N]
//       writes FILE's overlay to OUT (default: FILE.overlay.avi); prints frames per second and the
//       peak memory
//   bench_hdv_overlay --peer-filter
//       prints the ffmpeg filter that draws the same items (texts, font, size, outline, places) on
//       a transparent canvas, for the peer; --frames prints the tape's frame count
//
// Without FILE a tape of N seconds (default 120) is made. Peer (bench/run pairs them):
//   ffmpeg -f lavfi -i color=c=black@0:s=1440x1080:r=25,format=bgra -frames:v COUNT
//          -filter_script:v FILTER -c:v ffv1 -level 3 -slices 16 -pix_fmt bgra OUT.avi

#include "BenchInput.h"
#include "OverlayBench.h"

#include "fixtures/HdvClipWriter.h"
#include "hdv/HdvTextLayout.h"
#include "hdv/M2TAlphaTrans.h"
#include "hdv/M2TAviBurnGraph.h"

#include <QGuiApplication>

#include <cstdio>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr int kFramesMade = 250;

fixtures::HdvClipPlan Plan()
{
    fixtures::HdvClipPlan plan;
    plan.format = fixtures::HdvFormat::Hdv1080i;
    plan.rateNum = 25;
    plan.rateDen = 1;
    plan.frames = kFramesMade;
    plan.gop = 15;
    plan.qscale = 12;
    plan.audio = false;
    plan.camera = fixtures::DefaultHdvCameraTable(25, 1);
    return plan;
}

int64_t FramesOf(double seconds) { return std::max<int64_t>(kFramesMade, std::llround(seconds * 25)); }

bool Make(const fs::path& path, double seconds)
{
    // Ten seconds encoded once, then repeated with the time stamps running on to the length asked.
    fixtures::HdvClipPlan plan = Plan();
    std::string error;
    const fs::path probe = path.string() + ".probe";
    auto once = fixtures::WriteHdvClip(plan, probe, &error);
    if (!once) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    const int64_t tenSeconds = int64_t(fs::file_size(probe));
    fs::remove(probe);
    plan.minimumBytes = tenSeconds * FramesOf(seconds) / kFramesMade;
    return fixtures::WriteHdvClip(plan, path, &error).has_value();
}

int Burn(const fs::path& path, const fs::path& out)
{
    CM2TAviBurnGraph graph;
    graph.m_itemMask = 0x77FF;
    graph.SetTextLevels(100, 0, 0, false);
    if (FAILED(graph.Build(path.c_str(), out.c_str(), "KOBU FFV1 Lossless Video Compressor", false, false, false))) {
        std::fprintf(stderr, "%s\n", graph.LastError().c_str());
        return 1;
    }
    return overlaybench::RunTimed(graph);
}

// The 90 % block's items of the tape's first frame at their places, as drawtext filters.
int PeerFilter()
{
    COverlaySurface surface;
    HdvTextLayout layout;
    COverlayItems items;
    items.SetDisplayItems(0x77FF, false);
    if (!surface.Create(1440, 1080, 32, false) || !layout.Layout(surface, 1440, 1080, items))
        return 1;
    struct Text {
        int bit;
        const char* text;
    };
    // The fixture's first frame; time code and progress run.
    const Text texts[] = {{1, "87 65 43 21"}, {3, "I"},      {4, "10\\\\\\:20\\\\\\:30"}, {5, "14/08/2007"},
                          {6, "1/100"},       {7, "F2.8"},   {8, "STBL ON"},              {9, "3dB"},
                          {10, "AUTO"},       {12, "AUTO"},  {13, "AUTO"},                {14, "0.90"}};
    overlaybench::DrawTextChain chain(layout.CellHeight());
    auto add = [&](int bit, const std::string& text) {
        const POINT at = layout.Place(OverlayItemOfBit(bit));
        chain.Add(at.x, at.y, text);
    };
    add(0, ":timecode='01\\:02\\:03\\:00':rate=25");
    add(2, ":timecode='00\\:00\\:00\\:00':rate=25");
    for (const Text& t : texts)
        add(t.bit, std::string(":text='") + t.text + "'");
    return chain.Print();
}

}  // namespace

int main(int argc, char** argv)
{
    benchinput::CommandLine args;
    if (!args.Parse(argc, argv, 1, {"--out", "--folder", "--seconds", "--peer-filter", "--frames"},
                    "bench_hdv_overlay [--peer-filter] [--frames] [--out=OUT] [--folder=DIR] [--seconds=N] [FILE]"))
        return 2;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    if (args.Has("--peer-filter"))
        return PeerFilter();
    const double seconds = args.Number("--seconds", 120);
    const fs::path file = benchinput::GivenOrMade(args.file, args.Text("--folder"), "hdv_overlay_bench.m2t",
                                                  [&](const fs::path& p) { return Make(p, seconds); });
    if (file.empty())
        return 1;
    if (args.Has("--frames")) {
        const std::string command =
            "ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets -of csv=p=0 '" +
            file.string() + "'";
        long long frames = 0;
        if (FILE* p = popen(command.c_str(), "r")) {
            if (std::fscanf(p, "%lld", &frames) != 1)
                frames = 0;
            pclose(p);
        }
        std::printf("frames: %lld\n", frames);
        return frames > 0 ? 0 : 1;
    }
    return Burn(file, args.Text("--out", file.string() + ".overlay.avi"));
}
