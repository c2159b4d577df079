// The MP4/MOV burn-in layer as a command, whole process: the frame counter, recording time and
// date of each frame's record drawn in the 90 % grid into 1920×1080 RGB24 frames read from a file,
// as the burn-in program's video graph does between decoder and encoder (source -> layer -> null
// renderer, no clock).
//
//   bench_mp4_layer [FILE] [--frames=N] [--folder=DIR]
//       draws into N frames (default 1800) read in turn from FILE; prints frames per second and
//       the peak memory
//   bench_mp4_layer --peer-filter
//       prints the ffmpeg filter that draws the same texts (font, size, outline, places), for the peer
//
// FILE holds raw bottom-up BGR frames of 1920×1080 (eight are made when none is given). Peer
// (bench/run pairs them): ffmpeg's drawtext drawing the same texts into the same frames:
//   ffmpeg -stream_loop -1 -f rawvideo -pix_fmt bgr24 -video_size 1920x1080 -i FILE -frames:v N
//          -filter_script:v FILTER -f null -

#include "BenchInput.h"
#include "OverlayBench.h"
#include "RawFrameSource.h"

#include "core/overlay/OverlayGrid.h"
#include "core/videofile/FrameMetaMap.h"
#include "mp4/MP4LayerTrans.h"
#include "mp4/Mp4MetaSample.h"

#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 1920, kHeight = 1080;
constexpr LONG kFrameBytes = kWidth * kHeight * 3;
constexpr REFERENCE_TIME kFrame = 333666;
constexpr uint32_t kItems = (1u << OverlayBitCounter) | (1u << OverlayBitTime) | (1u << OverlayBitDate);
// The clip's recording starts 2021-05-06 07:08:09.
constexpr long long kStartUnixSeconds = 1620284889;

// The record the burn-in program's grabber would store for frame n.
void AddRecord(FrameMetaMap& store, int64_t n)
{
    Mp4MetaSample s{};
    s.frameNumber = n;
    s.time = n * kFrame;
    s.dateValid = 1;
    const long long t = kStartUnixSeconds + n * 1001 / 30000;
    const std::time_t when = std::time_t(t);
    std::tm utc{};
    gmtime_r(&when, &utc);
    s.year = utc.tm_year + 1900, s.month = utc.tm_mon + 1, s.day = utc.tm_mday;
    s.hour = utc.tm_hour, s.minute = utc.tm_min, s.seconds = utc.tm_sec;
    AvcFrameRecord block{};
    block.streamTime = uint64_t(n * kFrame);
    std::memcpy(block.items, &s, sizeof s);
    store.Add(&block);
}

int Draw(const fs::path& file, int64_t frames)
{
    FrameMetaMap store;
    for (int64_t n = 0; n < frames; ++n)
        AddRecord(store, n);
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    double seconds = -1;
    int64_t drawn = 0;
    {
        using rawframes::FreePin;
        CComPtr<IGraphBuilder> graph = rawframes::ClocklessGraph();
        HRESULT hr = S_OK;
        CComPtr<IBaseFilter> source(
            new rawframes::FrameSource(&hr, file, {MEDIASUBTYPE_RGB24, kWidth, kHeight, kFrameBytes, kFrame, 1}, frames));
        auto* layer = new CMP4LayerTrans;
        CComPtr<IBaseFilter> layerRef(layer);
        layer->SetFrameRate(30000, 1001);
        layer->m_metaMap = &store;
        layer->SetDisplayItems(kItems, false);
        layer->SetTextLayout(2, nullptr, false);
        layer->SetTextLevels(235, 0, 0, false);
        layer->SetDateSource(3, false, false, 1.0, false, {});
        CComPtr<IBaseFilter> null;
        CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&null));
        graph->AddFilter(source, "Source");
        graph->AddFilter(layer, "Layer");
        graph->AddFilter(null, "Null Renderer");
        if (FAILED(hr) || FAILED(graph->ConnectDirect(FreePin(source, PINDIR_OUTPUT), FreePin(layer, PINDIR_INPUT), nullptr)) ||
            FAILED(graph->ConnectDirect(FreePin(layer, PINDIR_OUTPUT), FreePin(null, PINDIR_INPUT), nullptr))) {
            std::fprintf(stderr, "the graph cannot be built\n");
            return 1;
        }
        LONG code = 0;
        seconds = rawframes::RunAndTime(graph, 60000, &code);
        drawn = layer->FrameCounter() + 1;
        if (code != EC_COMPLETE)
            seconds = -1;
    }
    CoUninitialize();
    if (seconds < 0 || drawn != frames)
        return 1;
    std::printf("%lld frames in %.3f s: %.0f frames/s, peak %.1f MB\n", static_cast<long long>(drawn), seconds,
                double(drawn) / seconds, demuxbench::PeakMegabytes());
    return 0;
}

// The grid's three items at their places, as drawtext filters (time and date from the frame's time).
int PeerFilter()
{
    COverlaySurface surface;
    COverlayGrid grid;
    if (!surface.Create(kWidth, kHeight, 24, false) || !grid.Lay(surface, kWidth, kHeight))
        return 1;
    const std::string gmtime = "%{pts\\:gmtime\\:" + std::to_string(kStartUnixSeconds) + "\\:";
    overlaybench::DrawTextChain chain(grid.CellHeight());
    chain.AddItems(grid, kItems,
                   {":timecode='00\\:00\\:00\\;00':rate=30000/1001", "", gmtime + "%H\\\\\\:%M\\\\\\:%S}",
                    gmtime + "%d/%m/%Y}"});
    return chain.Print();
}

bool MakeFrames(const fs::path& path)
{
    // Eight frames of a soft gradient, so that each drawn frame lands on another picture.
    std::ofstream out(path, std::ios::binary);
    std::vector<char> frame(static_cast<size_t>(kFrameBytes));
    for (int n = 0; n < 8 && out; ++n) {
        for (size_t i = 0; i < frame.size(); ++i)
            frame[i] = char(i * 7 / 5 + size_t(n) * 31);
        out.write(frame.data(), std::streamsize(frame.size()));
    }
    return bool(out);
}

}  // namespace

int main(int argc, char** argv)
{
    benchinput::CommandLine args;
    if (!args.Parse(argc, argv, 1, {"--frames", "--folder", "--peer-filter"},
                    "bench_mp4_layer [--peer-filter] [--frames=N] [--folder=DIR] [FILE]"))
        return 2;
    // The layer draws its text with the application's fonts.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    if (args.Has("--peer-filter"))
        return PeerFilter();
    const fs::path file = benchinput::GivenOrMade(args.file, args.Text("--folder"), "mp4_layer_frames.bgr", MakeFrames);
    if (file.empty())
        return 1;
    return Draw(file, int64_t(args.Number("--frames", 1800)));
}
