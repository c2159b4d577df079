// DV decoding speed through the media graph: a raw DV file read frame by frame → "DV Splitter" →
// "DV Decoder" (RGB32, as a player shows it) → "Null Renderer", the splitter's audio into a second
// null renderer, no clock; beside it `ffmpeg -i FILE -f null -` on the same file. The graph's rate
// should be 0.9 of ffmpeg's or better ("ratio").
//
// KOBU_DV_BENCH_SECONDS sets the length of the PAL and NTSC test recordings (default 20 s).

#include "com/Com.h"
#include "com/ComPtr.h"
#include "dshow/DvDif.h"
#include "dshow/Streams.h"
#include "fixtures/Tools.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <string>
#include <vector>
#include <unistd.h>

namespace {

KOBU_DEFINE_GUID(CLSID_BenchDvReader, 0x7A1B0311, 0x1111, 0x4222, 0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x51);

int Seconds()
{
    const char* s = std::getenv("KOBU_DV_BENCH_SECONDS");
    const int n = s ? std::atoi(s) : 0;
    return n > 0 ? n : 20;
}

std::string Recording(bool pal)
{
    static std::map<bool, std::string> made;
    auto it = made.find(pal);
    if (it != made.end())
        return it->second;
    const std::string size = pal ? "720x576" : "720x480";
    const std::string rate = pal ? "25" : "30000/1001";
    auto path = fixtures::FfmpegClip({"-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=" + rate, "-f", "lavfi",
                                      "-i", "aevalsrc=0.5*sin(2*PI*440*t)|0.3*sin(2*PI*660*t):s=48000", "-t",
                                      std::to_string(Seconds()), "-target", pal ? "pal-dv" : "ntsc-dv"},
                                     ".dv");
    return made[pal] = path ? path->string() : std::string();
}

// Reads the DV frames of a raw file one after the other, as interleaved DV with its DVINFO.
class ReaderPin : public CSourceStream {
public:
    ReaderPin(CSource* pFilter, HRESULT* phr, const std::string& path) : CSourceStream("DV reader pin", phr, pFilter, "Out")
    {
        m_fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        BYTE first[dvdif::kFrameSize625];
        if (m_fd < 0 || pread(m_fd, first, sizeof first, 0) < dvdif::kFrameSize525) {
            *phr = E_FAIL;
            return;
        }
        m_pal = dvdif::IsPal(first);
        m_frameSize = dvdif::FrameSize(m_pal);
        dvdif::ReadDvInfo(first, m_frameSize, &m_info);
    }
    ~ReaderPin() override
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    HRESULT GetMediaType(CMediaType* pmt) override
    {
        pmt->InitMediaType();
        pmt->SetType(&MEDIATYPE_Interleaved);
        pmt->SetSubtype(&MEDIASUBTYPE_dvsd);
        pmt->SetFormatType(&FORMAT_DvInfo);
        pmt->SetSampleSize(1);
        pmt->SetFormat(reinterpret_cast<const BYTE*>(&m_info), sizeof(m_info));
        return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) override
    {
        pProps->cBuffers = 8;
        pProps->cbBuffer = dvdif::kFrameSize625;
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
        BYTE* p = nullptr;
        pSample->GetPointer(&p);
        const ssize_t n = pread(m_fd, p, size_t(m_frameSize), off_t(m_next) * m_frameSize);
        if (n != m_frameSize)
            return S_FALSE;
        const REFERENCE_TIME duration = m_pal ? dvdif::kFrameTime625 : dvdif::kFrameTime525;
        REFERENCE_TIME start = m_next * duration, stop = start + duration;
        pSample->SetTime(&start, &stop);
        pSample->SetActualDataLength(m_frameSize);
        pSample->SetSyncPoint(TRUE);
        ++m_next;
        return S_OK;
    }
    LONGLONG Frames() const { return m_next; }

private:
    int m_fd = -1;
    bool m_pal = true;
    LONG m_frameSize = 0;
    DVINFO m_info{};
    LONGLONG m_next = 0;
};

class Reader : public CSource {
public:
    Reader(HRESULT* phr, const std::string& path) : CSource("DV reader", nullptr, CLSID_BenchDvReader)
    {
        m_pin = new ReaderPin(this, phr, path);
    }
    IPin* Output() { return m_pin; }
    LONGLONG Frames() const { return m_pin->Frames(); }

private:
    ReaderPin* m_pin;
};

IPin* Pin(IBaseFilter* filter, PIN_DIRECTION dir, int index)
{
    CComPtr<IEnumPins> pins;
    filter->EnumPins(&pins);
    CComPtr<IPin> pin;
    int n = 0;
    while (pins->Next(1, &pin, nullptr) == S_OK) {
        PIN_DIRECTION d;
        pin->QueryDirection(&d);
        if (d == dir && n++ == index)
            return pin;
        pin.Release();
    }
    return nullptr;
}

// Decodes the file once through the graph; the frames decoded and the seconds taken.
bool DecodeThroughGraph(const std::string& path, LONGLONG* frames, double* seconds)
{
    CComPtr<IGraphBuilder> graph;
    CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph));
    CComPtr<IMediaFilter> mediaFilter;
    graph->QueryInterface(IID_PPV_ARGS(&mediaFilter));
    HRESULT hr = S_OK;
    auto* reader = new Reader(&hr, path);
    CComPtr<IBaseFilter> readerRef(reader);
    if (FAILED(hr))
        return false;
    CComPtr<IBaseFilter> splitter, decoder, video, audio;
    CoCreateInstance(CLSID_DVSplitter, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&splitter));
    CoCreateInstance(CLSID_DVVideoCodec, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&decoder));
    CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&video));
    CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&audio));
    graph->AddFilter(reader, "Raw DV Reader");
    graph->AddFilter(splitter, "DV Splitter");
    graph->AddFilter(decoder, "DV Decoder");
    graph->AddFilter(video, "Null Renderer");
    graph->AddFilter(audio, "Audio Null Renderer");
    if (FAILED(graph->ConnectDirect(reader->Output(), Pin(splitter, PINDIR_INPUT, 0), nullptr)) ||
        FAILED(graph->ConnectDirect(Pin(splitter, PINDIR_OUTPUT, 0), Pin(decoder, PINDIR_INPUT, 0), nullptr)) ||
        FAILED(graph->ConnectDirect(Pin(decoder, PINDIR_OUTPUT, 0), Pin(video, PINDIR_INPUT, 0), nullptr)) ||
        FAILED(graph->ConnectDirect(Pin(splitter, PINDIR_OUTPUT, 1), Pin(audio, PINDIR_INPUT, 0), nullptr)))
        return false;
    mediaFilter->SetSyncSource(nullptr);
    CComPtr<IMediaControl> control;
    CComPtr<IMediaEvent> events;
    graph->QueryInterface(IID_PPV_ARGS(&control));
    graph->QueryInterface(IID_PPV_ARGS(&events));
    const auto t0 = std::chrono::steady_clock::now();
    control->Run();
    LONG code = 0;
    const bool completed = events->WaitForCompletion(600000, &code) == S_OK && code == EC_COMPLETE;
    *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    control->Stop();
    *frames = reader->Frames();
    return completed;
}

double FfmpegSeconds(const std::string& path, bool firstFrameOnly = false)
{
    std::vector<std::string> argv = {"ffmpeg", "-hide_banner", "-nostdin", "-v", "error", "-i", path};
    if (firstFrameOnly)
        argv.insert(argv.end(), {"-frames:v", "1"});
    argv.insert(argv.end(), {"-f", "null", "-"});
    const auto t0 = std::chrono::steady_clock::now();
    auto r = fixtures::RunProgram(argv);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return r.exitCode == 0 ? seconds : 0;
}

void DvDecode(benchmark::State& state)
{
    const bool pal = state.range(0) != 0;
    const std::string path = Recording(pal);
    if (path.empty() || !fixtures::HaveProgram("ffmpeg")) {
        state.SkipWithError("no ffmpeg to make the recording");
        return;
    }
    double graphFrames = 0, graphSeconds = 0, ffmpegSeconds = 0, ffmpegStart = 0;
    for (auto _ : state) {
        // Both on the same file in the same run, ffmpeg first so that both find it in the cache.
        const double f = FfmpegSeconds(path);
        ffmpegStart += FfmpegSeconds(path, true);
        LONGLONG frames = 0;
        double seconds = 0;
        if (f <= 0 || !DecodeThroughGraph(path, &frames, &seconds)) {
            state.SkipWithError("decoding failed");
            return;
        }
        ffmpegSeconds += f;
        graphSeconds += seconds;
        graphFrames += double(frames);
        state.SetIterationTime(seconds);
    }
    const double graphFps = graphFrames / graphSeconds;
    const double ffmpegFps = graphFrames / ffmpegSeconds;
    state.counters["frames"] = graphFrames / double(state.iterations());
    state.counters["graph_fps"] = graphFps;
    state.counters["ffmpeg_fps"] = ffmpegFps;
    state.counters["ratio"] = graphFps / ffmpegFps;
    // ffmpeg's rate without its start-up (a run that stops after one frame).
    if (ffmpegSeconds > ffmpegStart) {
        const double netFps = graphFrames / (ffmpegSeconds - ffmpegStart);
        state.counters["ffmpeg_net_fps"] = netFps;
        state.counters["ratio_net"] = graphFps / netFps;
    }
}

} // namespace

BENCHMARK(DvDecode)->Arg(1)->Arg(0)->ArgName("pal")->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
