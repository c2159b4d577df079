// The MP4/MOV overlay AVI as a command, whole process: the items of a 10-minute 1080p clip (frame
// counter, picture type, recording time and date of the file's creation time) drawn on a
// transparent full frame in the 90 % grid, compressed with FFV1, written to a new AVI.
//
//   bench_mp4_overlay [FILE] [--out=OUT] [--folder=DIR] [--seconds=N]
//       writes FILE's overlay to OUT (default: FILE.overlay.avi); prints frames per second and the
//       peak memory
//   bench_mp4_overlay --peer-filter FILE
//       prints the ffmpeg filter that draws the same items (texts, font, size, outline, places) on
//       a transparent canvas, for the peer; --frames FILE prints the clip's frame count
//
// Without FILE a clip of N seconds (default 600) is made: 30 s of 1080p H.264 at 29.97 frames a
// second looped with its time stamps running on. Peer (bench/run pairs them):
//   ffmpeg -f lavfi -i color=c=black@0:s=1920x1080:r=30000/1001,format=bgra -frames:v COUNT
//          -filter_script:v FILTER -c:v ffv1 -level 3 -slices 16 -pix_fmt bgra OUT.avi

#include "BenchInput.h"
#include "OverlayBench.h"

#include "core/overlay/OverlayGrid.h"
#include "core/overlay/OverlayItems.h"
#include "fixtures/Tools.h"
#include "mp4/MP4AlphaTrans.h"
#include "mp4/MP4AviBurnGraph.h"

#include <QGuiApplication>

#include <cmath>
#include <cstdio>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kItems = (1u << OverlayBitCounter) | (1u << OverlayBitPictureType) | (1u << OverlayBitTime) |
                            (1u << OverlayBitDate);

bool MakeClip(const fs::path& out, double seconds)
{
    const fs::path base = out.string() + ".base.mp4";
    auto r = fixtures::RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                   "testsrc2=size=1920x1080:rate=30000/1001:duration=30", "-c:v", "libx264",
                                   "-preset", "ultrafast", "-b:v", "8M", "-g", "30", "-bf", "2", base.string()});
    if (r.exitCode != 0) {
        std::fprintf(stderr, "%s", r.err.c_str());
        return false;
    }
    const int loops = std::max(1, int(std::lround(seconds / 30)));
    r = fixtures::RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-y", "-stream_loop", std::to_string(loops - 1), "-i",
                              base.string(), "-map", "0", "-c", "copy", "-f", "mp4", out.string()});
    fs::remove(base);
    if (r.exitCode != 0)
        std::fprintf(stderr, "%s", r.err.c_str());
    return r.exitCode == 0;
}

int Burn(const fs::path& path, const fs::path& out)
{
    CMP4AviBurnGraph graph;
    graph.m_itemMask = kItems;
    graph.m_dateSource = 7;
    graph.SetLevels(100, 0, 0, false);
    int32_t code = 0;
    if (FAILED(graph.Build(path.c_str(), out.c_str(), GUID_NULL, "", GUID_NULL, "",
                           "KOBU FFV1 Lossless Video Compressor", false, false, false, &code))) {
        std::fprintf(stderr, "%s\n", graph.LastError().c_str());
        return 1;
    }
    return overlaybench::RunTimed(graph);
}

// The grid's items of the clip's first frame at their places, as drawtext filters.
int PeerFilter(const fs::path& file)
{
    COverlaySurface surface;
    COverlayGrid grid;
    if (!surface.Create(1920, 1080, 32, false) || !grid.Lay(surface, 1920, 1080))
        return 1;
    FILETIME created{};
    SYSTEMTIME date{};
    CMP4AviBurnGraph probe;
    if (!probe.UseFileCreationTime(file.c_str()))
        return 1;
    const int64_t t = probe.DateBase();
    created = FILETIME{DWORD(uint64_t(t)), DWORD(uint64_t(t) >> 32)};
    SYSTEMTIME utc{};
    FileTimeToSystemTime(&created, &utc);
    SystemTimeToTzSpecificLocalTime(nullptr, &utc, &date);
    char time[32], day[32];
    std::snprintf(time, sizeof time, "%02d\\\\\\:%02d\\\\\\:%02d", date.wHour, date.wMinute, date.wSecond);
    std::snprintf(day, sizeof day, "%02d/%02d/%04d", date.wDay, date.wMonth, date.wYear);
    overlaybench::DrawTextChain chain(grid.CellHeight());
    chain.AddItems(grid, kItems, {":timecode='00\\:00\\:00\\;00':rate=30000/1001", "P", time, day});
    return chain.Print();
}

}  // namespace

int main(int argc, char** argv)
{
    benchinput::CommandLine args;
    if (!args.Parse(argc, argv, 1, {"--out", "--folder", "--seconds", "--peer-filter", "--frames"},
                    "bench_mp4_overlay [--peer-filter] [--frames] [--out=OUT] [--folder=DIR] [--seconds=N] [FILE]"))
        return 2;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    const double seconds = args.Number("--seconds", 600);
    const fs::path file = benchinput::GivenOrMade(args.file, args.Text("--folder"), "mp4_overlay_bench.mp4",
                                                  [&](const fs::path& p) { return MakeClip(p, seconds); });
    if (file.empty())
        return 1;
    if (args.Has("--peer-filter"))
        return PeerFilter(file);
    if (args.Has("--frames")) {
        const auto r = fixtures::RunProgram({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                             "stream=nb_frames", "-of", "default=nw=1:nk=1", file.string()});
        std::printf("frames: %s", r.out.c_str());
        return r.exitCode == 0 ? 0 : 1;
    }
    return Burn(file, args.Text("--out", file.string() + ".overlay.avi"));
}
