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

#include "BenchFonts.h"
#include "BenchInput.h"
#include "DemuxBench.h"

#include "com/Com.h"
#include "core/overlay/OverlayGrid.h"
#include "core/overlay/OverlayItems.h"
#include "core/videofile/FrameMetaMap.h"
#include "dshow/base/Streams.h"
#include "dshow/base/VideoFormats.h"
#include "mp4/MP4LayerTrans.h"
#include "mp4/Mp4MetaSample.h"

#include <QGuiApplication>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

KOBU_DEFINE_GUID(CLSID_LayerBenchSource, 0x7A1B0311, 0x1111, 0x4222, 0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x51);

// Frames of the file in turn, stamped one frame apart, until count are sent.
class FramePin : public CSourceStream {
public:
    FramePin(CSource* pFilter, HRESULT* phr, const fs::path& path, int64_t count)
        : CSourceStream("Frame pin", phr, pFilter, "Out"), m_count(count)
    {
        m_fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        m_inFile = m_fd < 0 ? 0 : int64_t(fs::file_size(path) / size_t(kFrameBytes));
        if (m_inFile <= 0)
            *phr = E_FAIL;
    }
    ~FramePin() override
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    HRESULT GetMediaType(CMediaType* pmt) override
    {
        KobuFillVideoType(pmt, MEDIASUBTYPE_RGB24, kWidth, kHeight, kFrame);
        return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) override
    {
        pProps->cBuffers = 4;
        pProps->cbBuffer = kFrameBytes;
        pProps->cbAlign = 1;
        ALLOCATOR_PROPERTIES actual{};
        return pAlloc->SetProperties(pProps, &actual);
    }
    HRESULT OnThreadStartPlay() override
    {
        m_next = 0;
        return DeliverNewSegment(0, MAX_TIME, 1.0);
    }
    HRESULT FillBuffer(IMediaSample* pSample) override
    {
        if (m_next >= m_count)
            return S_FALSE;
        BYTE* p = nullptr;
        pSample->GetPointer(&p);
        if (pread(m_fd, p, size_t(kFrameBytes), off_t(m_next % m_inFile) * kFrameBytes) != kFrameBytes)
            return E_FAIL;
        REFERENCE_TIME start = m_next * kFrame, stop = start + kFrame;
        pSample->SetTime(&start, &stop);
        pSample->SetActualDataLength(kFrameBytes);
        pSample->SetSyncPoint(TRUE);
        ++m_next;
        return S_OK;
    }

private:
    int m_fd = -1;
    int64_t m_inFile = 0, m_count = 0, m_next = 0;
};

class FrameSource : public CSource {
public:
    FrameSource(HRESULT* phr, const fs::path& path, int64_t count)
        : CSource("Frame source", nullptr, CLSID_LayerBenchSource)
    {
        new FramePin(this, phr, path, count);
    }
};

IPin* FreePin(IBaseFilter* pFilter, PIN_DIRECTION want)
{
    CComPtr<IEnumPins> pins;
    pFilter->EnumPins(&pins);
    CComPtr<IPin> pin;
    while (pins->Next(1, &pin, nullptr) == S_OK) {
        PIN_DIRECTION dir;
        pin->QueryDirection(&dir);
        if (dir == want)
            return pin;
        pin.Release();
    }
    return nullptr;
}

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
        CComPtr<IGraphBuilder> graph;
        CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph));
        CComPtr<IMediaFilter> clockless;
        graph->QueryInterface(IID_PPV_ARGS(&clockless));
        clockless->SetSyncSource(nullptr);
        HRESULT hr = S_OK;
        CComPtr<IBaseFilter> source(new FrameSource(&hr, file, frames));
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
        CComPtr<IMediaControl> control;
        CComPtr<IMediaEvent> events;
        graph->QueryInterface(IID_PPV_ARGS(&control));
        graph->QueryInterface(IID_PPV_ARGS(&events));
        const auto begin = std::chrono::steady_clock::now();
        control->Run();
        LONG code = 0;
        LONG_PTR p1, p2;
        while (events->GetEvent(&code, &p1, &p2, 60000) == S_OK && code != EC_COMPLETE && code != EC_ERRORABORT)
            events->FreeEventParams(code, p1, p2);
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        control->Stop();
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
    const int em = int(std::lround(grid.CellHeight() * 2048.0 / 2320.0));
    const std::string common = "fontfile='" + benchfonts::FontFile("Courier New:bold") +
                               "':fontsize=" + std::to_string(em) + ":fontcolor=0xEBEBEB:borderw=2:bordercolor=black";
    const std::string gmtime = "%{pts\\:gmtime\\:" + std::to_string(kStartUnixSeconds) + "\\:";
    std::string filter;
    for (const OverlayItem& item : kOverlayItemTable) {
        if (!((kItems >> item.bit) & 1))
            continue;
        const POINT at = grid.Place(item.cell);
        std::string text;
        if (item.bit == OverlayBitCounter)
            text = ":timecode='00\\:00\\:00\\;00':rate=30000/1001";
        else if (item.bit == OverlayBitTime)
            text = ":text='" + gmtime + "%H\\\\\\:%M\\\\\\:%S}'";
        else
            text = ":text='" + gmtime + "%d/%m/%Y}'";
        filter += (filter.empty() ? "" : ",") + std::string("drawtext=") + common + ":x=" + std::to_string(at.x) +
                  ":y=" + std::to_string(at.y) + text;
    }
    std::printf("%s\n", filter.c_str());
    return 0;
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
