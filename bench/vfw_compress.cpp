// Compressing through the "codecbridge" filter as another program does (the library registered and
// loaded through its InprocServer32 key, the compressor chosen by its description):
//
//     bench_vfw_compress [--folder=DIR] [--frames=1000] [--codec=ffv1|mjpeg] [--out=FILE]
//                        [--library=libcodecbridge.so] [FRAMES]
//
// writes FRAMES (a raw file of 25 1920x1080 RGB32 pictures whose rows run bottom up, as RGB32
// samples lay them out; ffmpeg makes it when none is given) over and over through the filter into
// "AVI Mux" and a file. Pair it with `ffmpeg -stream_loop ... -f rawvideo -pix_fmt bgr0 ... -vf vflip`
// and the same encoder with the same threads (bench/run does). --library registers and uses another
// build of the library (an earlier one, to compare two builds under one program).

#include "BenchInput.h"

#include "codecbridge/IVideoForWindowsFilter.h"
#include "com/ComPtr.h"
#include "dshow/base/Streams.h"
#include "dshow/base/VideoFormats.h"
#include "fixtures/Tools.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace {

// In units of 100 ns, so 400000 is 40 ms a picture, or 25 pictures a second.
constexpr REFERENCE_TIME kFrame = 400000;
// The pictures that MakeFrames writes and after which FillBuffer wraps round. A FRAMES file given
// by hand must hold at least this many, or a read past its end fails the stream.
constexpr int kLoopFrames = 25;
constexpr LONG kWidth = 1920, kHeight = 1080;

KOBU_DEFINE_GUID(CLSID_BenchVfwSource, 0x7A1B0312, 0x1111, 0x4222, 0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x61);

// Pushes the raw pictures downstream from the base class's streaming thread. The descriptor is
// borrowed: main opens and closes it, so it must stay open until the graph has stopped.
class FramePin : public CSourceStream {
public:
    // The sample size of the media type serves as buffer size, read length and distance between
    // pictures in the file, so all three agree: 1920 x 1080 x 4 = 8294400 bytes.
    FramePin(CSource* filter, HRESULT* phr, const CMediaType& mt, int fd, int frames)
        : CSourceStream("Frames", phr, filter, "Out"), m_type(mt), m_size(LONG(mt.GetSampleSize())), m_fd(fd),
          m_frames(frames)
    {
    }
    HRESULT GetMediaType(CMediaType* pmt) override
    {
        *pmt = m_type;
        return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override
    {
        // Several buffers let the source read ahead while filters downstream still hold earlier
        // pictures.
        props->cBuffers = 4;
        props->cbBuffer = m_size;
        props->cbAlign = 16;
        ALLOCATOR_PROPERTIES actual{};
        return alloc->SetProperties(props, &actual);
    }
    HRESULT OnThreadStartPlay() override
    {
        // Each start of the streaming thread begins again at the first picture and at time zero.
        m_next = 0;
        return S_OK;
    }
    HRESULT FillBuffer(IMediaSample* sample) override
    {
        // S_FALSE tells the base class that the stream is over. It then sends the end of stream
        // that lets the graph finish with EC_COMPLETE.
        if (m_next >= m_frames)
            return S_FALSE;
        BYTE* p = nullptr;
        sample->GetPointer(&p);
        // The picture number wraps within the file while the time stamps run on: picture 27 is
        // read from offset 2 x 8294400 = 16588800. A short read counts as a failure.
        if (pread(m_fd, p, size_t(m_size), off_t(m_next % kLoopFrames) * m_size) != m_size)
            return E_FAIL;
        sample->SetActualDataLength(m_size);
        // Each stop is the next start, so the stream has no gaps: picture 3 runs from 1200000 to
        // 1600000.
        REFERENCE_TIME start = m_next * kFrame, stop = start + kFrame;
        sample->SetTime(&start, &stop);
        sample->SetSyncPoint(TRUE);
        ++m_next;
        return S_OK;
    }

private:
    CMediaType m_type;
    LONG m_size;
    int m_fd;
    int m_frames;
    int m_next = 0;
};

class FrameSource : public CSource {
public:
    FrameSource(HRESULT* phr, const CMediaType& mt, int fd, int frames) : CSource("Frames", nullptr, CLSID_BenchVfwSource)
    {
        // The pointer isn't kept because the pin's base constructor adds it to this filter, which
        // owns and deletes it. Output() finds it there as the first stream.
        new FramePin(this, phr, mt, fd, frames);
    }
    IPin* Output() { return m_paStreams[0]; }
};

// Gives the first pin of the wanted direction, or null if there is none.
IPin* PinOf(IBaseFilter* filter, PIN_DIRECTION dir)
{
    CComPtr<IEnumPins> pins;
    filter->EnumPins(&pins.p);
    // Next() writes straight into pin.p, so the pointer is cleared after each turn to release the
    // pin before it is overwritten.
    for (CComPtr<IPin> pin; pins->Next(1, &pin.p, nullptr) == S_OK; pin = nullptr) {
        PIN_DIRECTION d;
        pin->QueryDirection(&d);
        if (d == dir)
            return pin;   // the filter keeps it alive
    }
    return nullptr;
}

bool MakeFrames(const benchinput::fs::path& path)
{
    return fixtures::RunProgram({"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                                 "testsrc2=s=1920x1080:r=25", "-frames:v", std::to_string(kLoopFrames), "-vf", "vflip",
                                 "-pix_fmt", "bgr0", "-f", "rawvideo", path.string()})
               .exitCode == 0;
}

// Loads the library just to call its registration entry, then lets go of it; CoCreateInstance
// later finds the filter through what was registered. A missing library, a missing entry or any
// result but S_OK gives false.
bool Register(const char* library)
{
    void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    auto entry = handle ? reinterpret_cast<HRESULT (*)()>(dlsym(handle, "DllRegisterServer")) : nullptr;
    const bool ok = entry && entry() == S_OK;
    if (handle)
        dlclose(handle);
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    benchinput::CommandLine cl;
    if (!cl.Parse(argc, argv, 1, {"--folder", "--frames", "--codec", "--out", "--library"},
                  "bench_vfw_compress [--folder=DIR] [--frames=N] [--codec=ffv1|mjpeg] [--out=FILE] "
                  "[--library=FILE] [FRAMES]"))
        return 2;
    const benchinput::fs::path folder = cl.Text("--folder", "");
    // The registration goes into a store of the benchmark's own, not the user's.
    const benchinput::fs::path store = (folder.empty() ? benchinput::fs::temp_directory_path() : folder) / "vfw_config";
    benchinput::fs::create_directories(store);
    // Must come before Register and the CoCreateInstance calls, so that writing and looking up use
    // the same store. The final 1 replaces a value inherited from the environment.
    setenv("KOBU_CONFIG_DIR", store.c_str(), 1);
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    const benchinput::fs::path frames = benchinput::GivenOrMade(cl.file, folder, "vfw_frames_1080p_bottom_up.bgr0", MakeFrames);
    const int fd = frames.empty() ? -1 : open(frames.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "no input\n");
        return 1;
    }
    const std::string library = cl.Text("--library", KOBU_CODECBRIDGE_PATH);
    if (!Register(library.c_str())) {
        std::fprintf(stderr, "cannot register %s\n", library.c_str());
        return 1;
    }
    const std::string codec = cl.Text("--codec", "ffv1");
    // Any value other than "mjpeg" selects FFV1.
    const char16_t* description =
        codec == "mjpeg" ? u"KOBU Motion JPEG Video Compressor" : u"KOBU FFV1 Lossless Video Compressor";
    const int count = int(cl.Number("--frames", 1000));
    const std::string out = cl.Text("--out", frames.string() + ".kobu.avi");
    // Making the input and registering are left out of the time; building, running and releasing
    // the graph are in it.
    const auto started = std::chrono::steady_clock::now();
    LONG code = 0;
    {
        // This block ends before the descriptor is closed, so the source filter is released while
        // its file is still open.
        CComPtr<IGraphBuilder> graph;
        CComPtr<IBaseFilter> compressor, mux, writer;
        CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph.p));
        CoCreateInstance(CLSID_VideoForWindowsFilter, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&compressor.p));
        CoCreateInstance(CLSID_AviDest, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&mux.p));
        CoCreateInstance(CLSID_FileWriter, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&writer.p));
        CComQIPtr<IVideoForWindowsFilter> vfw(compressor);
        CComQIPtr<IFileSinkFilter2> sink(writer);
        // A filter that could not be created, or lacks the interface asked for, shows up here as a
        // null pointer. The compressor is chosen before its pins are connected, since its output
        // format depends on it.
        if (!graph || !vfw || !mux || !sink || !vfw->SetCompressor(description)) {
            std::fprintf(stderr, "cannot make the graph\n");
            return 1;
        }
        sink->SetFileName(out.c_str(), nullptr);
        sink->SetMode(AM_FILE_OVERWRITE);
        CMediaType type;
        KobuFillVideoType(&type, MEDIASUBTYPE_RGB32, kWidth, kHeight, kFrame);
        HRESULT hr = S_OK;
        auto* source = new FrameSource(&hr, type, fd, count);
        // Holds the source by a counted reference before the graph adds and releases its own.
        CComPtr<IBaseFilter> sourceRef(source);
        // Without a reference clock nothing waits for the time stamps, so the run goes as fast as
        // the filters can work.
        CComQIPtr<IMediaFilter>(graph)->SetSyncSource(nullptr);
        graph->AddFilter(source, "Frames");
        graph->AddFilter(compressor, "codecbridge");
        graph->AddFilter(mux, "AVI Mux");
        graph->AddFilter(writer, "Writer");
        // Connected from the source downwards, because the compressor needs its input format
        // before it can offer an output. ConnectDirect puts no converter in between.
        if (FAILED(graph->ConnectDirect(source->Output(), PinOf(compressor, PINDIR_INPUT), nullptr)) ||
            FAILED(graph->ConnectDirect(PinOf(compressor, PINDIR_OUTPUT), PinOf(mux, PINDIR_INPUT), nullptr)) ||
            FAILED(graph->ConnectDirect(PinOf(mux, PINDIR_OUTPUT), PinOf(writer, PINDIR_INPUT), nullptr))) {
            std::fprintf(stderr, "cannot connect the graph\n");
            return 1;
        }
        CComQIPtr<IMediaControl> control(graph);
        CComQIPtr<IMediaEventEx> events(graph);
        control->Run();
        LONG_PTR p1, p2;
        // The ten minutes limit each wait for an event, not the whole run. Other events are freed
        // and passed over.
        while (events->GetEvent(&code, &p1, &p2, 600000) == S_OK) {
            events->FreeEventParams(code, p1, p2);
            if (code == EC_COMPLETE || code == EC_ERRORABORT || code == EC_USERABORT)
                break;
        }
        // Ends the streaming thread before the filters are released.
        control->Stop();
    }
    close(fd);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (code != EC_COMPLETE) {
        std::fprintf(stderr, "the graph ended with event %ld\n", long(code));
        return 1;
    }
    std::printf("%d frames in %.2f s (%.1f frames a second) into %s\n", count, seconds, count / seconds, out.c_str());
    return 0;
}
