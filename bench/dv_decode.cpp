// DV decoding through the media graph as a whole process: a raw DV file read frame by frame →
// "DV Splitter" → "DV Decoder" (YUY2, the decoder's own format, or RGB32) → "Null Renderer", the
// splitter's audio into a second null renderer, no clock. Its peer is ffmpeg decoding the same
// file to the same pixel format (bench/run pairs them):
//
//   bench_dv_decode [--yuy2|--rgb32] [--ntsc] [FILE.dv]
//
// Without FILE it makes a PAL (or NTSC) recording of KOBU_DV_BENCH_SECONDS (default 20) seconds,
// prints "input: PATH" and decodes that.

#include "com/Com.h"
#include "com/ComPtr.h"
#include "dshow/filters/DvDif.h"
#include "dshow/base/Streams.h"
#include "fixtures/Tools.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <string>
#include <vector>
#include <unistd.h>

namespace {

// The reader is created with new, so this class id only identifies the filter to its CSource base.
KOBU_DEFINE_GUID(CLSID_BenchDvReader, 0x7A1B0311, 0x1111, 0x4222, 0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x51);

// Unset, zero, negative or non-numeric values all fall back to 20; atoi takes leading digits, so
// "45s" gives 45.
int Seconds()
{
    const char* s = std::getenv("KOBU_DV_BENCH_SECONDS");
    const int n = s ? std::atoi(s) : 0;
    return n > 0 ? n : 20;
}

// Makes the clip at most once per system in a process and hands out the cached path afterwards. A
// failure is cached too, as an empty string, which main reports as an error.
std::string Recording(bool pal)
{
    static std::map<bool, std::string> made;
    auto it = made.find(pal);
    if (it != made.end())
        return it->second;
    const std::string size = pal ? "720x576" : "720x480";
    const std::string rate = pal ? "25" : "30000/1001";
    // Both lavfi sources are endless, so -t is what ends the clip. The two expressions separated
    // by | give a stereo track, 440 Hz left and 660 Hz right.
    auto path = fixtures::FfmpegClip({"-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=" + rate, "-f", "lavfi",
                                      "-i", "aevalsrc=0.5*sin(2*PI*440*t)|0.3*sin(2*PI*660*t):s=48000", "-t",
                                      std::to_string(Seconds()), "-target", pal ? "pal-dv" : "ntsc-dv"},
                                     ".dv");
    return made[pal] = path ? path->string() : std::string();
}

// Reads the DV frames of a raw file one after the other, as interleaved DV with its DVINFO.
class ReaderPin : public CSourceStream {
public:
    // Reads the first frame to learn the system, the frame size and the DVINFO that the media type
    // offers later. On failure it reports through phr, and the caller has to check that before
    // using the pin.
    ReaderPin(CSource* pFilter, HRESULT* phr, const std::string& path) : CSourceStream("DV reader pin", phr, pFilter, "Out")
    {
        m_fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        // Sized for the larger 625-line frame because the system is not known yet. A read that
        // fills only a 525-line frame is accepted, so an NTSC file holding a single frame still
        // opens.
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
    // Asks for 625-line buffers for either system; a 525-line frame leaves the tail unused, and
    // FillBuffer sets the real length on each sample.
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
        // Every start of streaming begins again at frame 0, so Frames() counts the latest run
        // only.
        m_next = 0;
        return DeliverNewSegment(0, MAX_TIME, 1.0);
    }
    // The frame number gives both the file offset and the time stamps: PAL frame 3 is read at 3 *
    // 144000 = 432000 and stamped 1200000 to 1600000 in 100 ns units.
    HRESULT FillBuffer(IMediaSample* pSample) override
    {
        BYTE* p = nullptr;
        pSample->GetPointer(&p);
        const ssize_t n = pread(m_fd, p, size_t(m_frameSize), off_t(m_next) * m_frameSize);
        // S_FALSE makes the base class send end of stream. The end of the file, an incomplete last
        // frame and a read error all end the run this way, and the partial frame is not counted.
        if (n != m_frameSize)
            return S_FALSE;
        const REFERENCE_TIME duration = m_pal ? dvdif::kFrameTime625 : dvdif::kFrameTime525;
        REFERENCE_TIME start = m_next * duration, stop = start + duration;
        pSample->SetTime(&start, &stop);
        pSample->SetActualDataLength(m_frameSize);
        // DV frames are coded independently of each other, so each one is a valid starting point.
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
        // The pin's base constructor adds it to this filter, and CSource deletes its pins on
        // destruction; m_pin is only a borrowed pointer.
        m_pin = new ReaderPin(this, phr, path);
    }
    IPin* Output() { return m_pin; }
    LONGLONG Frames() const { return m_pin->Frames(); }

private:
    ReaderPin* m_pin;
};

// Counts only pins of the wanted direction, so index 1 with PINDIR_OUTPUT is the second output
// wherever the inputs are listed. The returned pointer carries no reference: the filter must stay
// alive while it is used. Null when there are too few pins.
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
        // Next writes straight into the pointer, so the previous pin has to be let go first or its
        // reference would leak.
        pin.Release();
    }
    return nullptr;
}

// Decodes the file once through the graph; the frames decoded and the seconds taken.
bool DecodeThroughGraph(const std::string& path, const GUID& subtype, LONGLONG* frames, double* seconds)
{
    CComPtr<IGraphBuilder> graph;
    CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph));
    CComPtr<IMediaFilter> mediaFilter;
    graph->QueryInterface(IID_PPV_ARGS(&mediaFilter));
    HRESULT hr = S_OK;
    auto* reader = new Reader(&hr, path);
    // A new filter starts with no references; holding one here frees the reader on every return
    // path, including a failed open.
    CComPtr<IBaseFilter> readerRef(reader);
    if (FAILED(hr))
        return false;
    CComPtr<IBaseFilter> splitter, decoder, video, audio;
    CoCreateInstance(CLSID_DVSplitter, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&splitter));
    CoCreateInstance(CLSID_DVVideoCodec, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&decoder));
    CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&video));
    CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&audio));
    graph->AddFilter(reader, "Raw DV Reader");
    // Only major type and subtype are set. This partial type pins the decoder's output to the
    // requested pixel format and leaves size and the other details to the two pins.
    CMediaType picture;
    picture.SetType(&MEDIATYPE_Video);
    picture.SetSubtype(&subtype);
    graph->AddFilter(splitter, "DV Splitter");
    graph->AddFilter(decoder, "DV Decoder");
    graph->AddFilter(video, "Null Renderer");
    graph->AddFilter(audio, "Audio Null Renderer");
    // The operands run left to right, so each pin is looked up only after the links before it are
    // made, and the first failure skips the rest.
    if (FAILED(graph->ConnectDirect(reader->Output(), Pin(splitter, PINDIR_INPUT, 0), nullptr)) ||
        FAILED(graph->ConnectDirect(Pin(splitter, PINDIR_OUTPUT, 0), Pin(decoder, PINDIR_INPUT, 0), nullptr)) ||
        FAILED(graph->ConnectDirect(Pin(decoder, PINDIR_OUTPUT, 0), Pin(video, PINDIR_INPUT, 0), &picture)) ||
        FAILED(graph->ConnectDirect(Pin(splitter, PINDIR_OUTPUT, 1), Pin(audio, PINDIR_INPUT, 0), nullptr)))
        return false;
    // Without a clock the renderers do not wait for the time stamps; otherwise a 20 s clip would
    // take about 20 s whatever the decoder's speed.
    mediaFilter->SetSyncSource(nullptr);
    CComPtr<IMediaControl> control;
    CComPtr<IMediaEvent> events;
    graph->QueryInterface(IID_PPV_ARGS(&control));
    graph->QueryInterface(IID_PPV_ARGS(&events));
    // The time covers running the graph to completion, not making the clip or connecting the
    // filters.
    const auto t0 = std::chrono::steady_clock::now();
    control->Run();
    LONG code = 0;
    // Waits up to 600000 ms, ten minutes. A timeout or an event code other than EC_COMPLETE, such
    // as an abort on error, counts as failure.
    const bool completed = events->WaitForCompletion(600000, &code) == S_OK && code == EC_COMPLETE;
    *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // Stopping ends the reader's streaming thread, so the frame count read next can no longer
    // change.
    control->Stop();
    *frames = reader->Frames();
    return completed;
}

} // namespace

int main(int argc, char** argv)
{
    // Matters only when a recording is made: for a given file the reader takes the system from its
    // first frame.
    bool pal = true;
    GUID subtype = MEDIASUBTYPE_YUY2;
    std::string path;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--ntsc")
            pal = false;
        else if (a == "--rgb32")
            subtype = MEDIASUBTYPE_RGB32;
        else if (a == "--yuy2")
            subtype = MEDIASUBTYPE_YUY2;
        else if (!a.empty() && a[0] != '-')
            path = a;
        else {
            std::fprintf(stderr, "usage: bench_dv_decode [--yuy2|--rgb32] [--ntsc] [FILE.dv]\n");
            return 2;
        }
    }
    if (path.empty()) {
        path = Recording(pal);
        if (path.empty()) {
            std::fprintf(stderr, "bench_dv_decode: no ffmpeg to make the recording\n");
            return 1;
        }
        std::printf("input: %s\n", path.c_str());
    }
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    LONGLONG frames = 0;
    double seconds = 0;
    // All COM pointers live inside this call and are released on return, before CoUninitialize.
    const bool ok = DecodeThroughGraph(path, subtype, &frames, &seconds);
    CoUninitialize();
    if (!ok) {
        std::fprintf(stderr, "bench_dv_decode: decoding %s failed\n", path.c_str());
        return 1;
    }
    // The result goes to stderr, leaving only the input line on stdout.
    std::fprintf(stderr, "%lld frames in %.3f s (%.0f frames/s)\n", static_cast<long long>(frames), seconds,
                 double(frames) / seconds);
    return 0;
}
