// The burn-in converters' speed at 1080 lines, whole process: raw 1920×1080 frames read from a
// file in turn through the YUY2 to RGB32 converter ("CSC") or the RGB32 to NV12 converter
// ("RGBtoNV12") into a null renderer, without a clock.
//
//   bench_convert yuy2|rgb32 [FILE] [--frames=N] [--folder=DIR]
//
// yuy2 converts YUY2 frames to RGB32, rgb32 converts RGB32 frames to NV12. FILE holds eight raw
// frames of the input format (made when none is given), read in turn for N frames (default 600).
// Peer (bench/run pairs them): ffmpeg converting the same frames on the same cores:
//   ffmpeg -stream_loop -1 -f rawvideo -pix_fmt yuyv422|bgra -video_size 1920x1080 -i FILE
//          -frames:v N -vf format=bgra|nv12 -f null -

#include "BenchInput.h"
#include "com/Com.h"
#include "dshow/base/Streams.h"
#include "dshow/base/VideoFormats.h"
#include "writers/RGBtoNV12.h"
#include "writers/YUY2toRGB.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFileFrames = 8;
KOBU_DEFINE_GUID(CLSID_ConvertBenchSource, 0x7A1B0311, 0x1111, 0x4222, 0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x51);

// Reads the file's frames in turn, as many as asked.
class FramePin : public CSourceStream {
public:
    FramePin(CSource* filter, HRESULT* phr, const fs::path& path, bool yuy2, int frames)
        : CSourceStream("Convert bench pin", phr, filter, "Out"), m_yuy2(yuy2), m_frames(frames),
          m_size(kWidth * kHeight * (yuy2 ? 2 : 4))
    {
        m_fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (m_fd < 0)
            *phr = E_FAIL;
    }
    ~FramePin() override
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    HRESULT GetMediaType(CMediaType* pmt) override
    {
        KobuFillVideoType(pmt, m_yuy2 ? MEDIASUBTYPE_YUY2 : MEDIASUBTYPE_RGB32, kWidth, kHeight, 400000);
        return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override
    {
        props->cBuffers = 4;
        props->cbBuffer = m_size;
        props->cbAlign = 16;
        ALLOCATOR_PROPERTIES actual{};
        return alloc->SetProperties(props, &actual);
    }
    HRESULT OnThreadStartPlay() override
    {
        m_next = 0;
        return DeliverNewSegment(0, MAX_TIME, 1.0);
    }
    HRESULT FillBuffer(IMediaSample* sample) override
    {
        if (m_next >= m_frames)
            return S_FALSE;
        BYTE* p = nullptr;
        sample->GetPointer(&p);
        if (pread(m_fd, p, size_t(m_size), off_t(m_next % kFileFrames) * m_size) != m_size)
            return E_FAIL;
        REFERENCE_TIME start = m_next * 400000LL, stop = start + 400000;
        sample->SetTime(&start, &stop);
        sample->SetActualDataLength(m_size);
        sample->SetSyncPoint(TRUE);
        ++m_next;
        return S_OK;
    }

private:
    int m_fd = -1;
    bool m_yuy2;
    int m_frames;
    LONG m_size;
    int m_next = 0;
};

class FrameSource : public CSource {
public:
    FrameSource(HRESULT* phr, const fs::path& path, bool yuy2, int frames)
        : CSource("Convert bench source", nullptr, CLSID_ConvertBenchSource)
    {
        new FramePin(this, phr, path, yuy2, frames);
    }
};

IPin* FreePin(IBaseFilter* filter, PIN_DIRECTION want)
{
    CComPtr<IEnumPins> pins;
    filter->EnumPins(&pins);
    CComPtr<IPin> pin;
    while (pins->Next(1, &pin, nullptr) == S_OK) {
        PIN_DIRECTION dir;
        pin->QueryDirection(&dir);
        CComPtr<IPin> peer;
        if (dir == want && pin->ConnectedTo(&peer) == VFW_E_NOT_CONNECTED)
            return pin;
        pin.Release();
    }
    return nullptr;
}

// Eight frames of moving gradients in the input format.
bool MakeFrames(const fs::path& path, bool yuy2)
{
    std::ofstream out(path, std::ios::binary);
    std::vector<uint8_t> frame(size_t(kWidth) * kHeight * (yuy2 ? 2 : 4));
    for (int f = 0; f < kFileFrames && out; ++f) {
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const int v = (x + y + f * 40) & 0xFF;
                uint8_t* p = &frame[(size_t(y) * kWidth + size_t(x)) * (yuy2 ? 2 : 4)];
                if (yuy2) {
                    p[0] = uint8_t(16 + v * 219 / 255);
                    p[1] = uint8_t(x & 1 ? 128 + (y & 63) : 128 - (x & 63));
                } else {
                    p[0] = uint8_t(v);
                    p[1] = uint8_t(255 - v);
                    p[2] = uint8_t((x * 255) / kWidth);
                    p[3] = 255;
                }
            }
        out.write(reinterpret_cast<const char*>(frame.data()), std::streamsize(frame.size()));
    }
    return bool(out);
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    benchinput::CommandLine args;
    const char* usage = "bench_convert yuy2|rgb32 [--frames=N] [--folder=DIR] [FILE]";
    if ((mode != "yuy2" && mode != "rgb32") || !args.Parse(argc, argv, 2, {"--frames", "--folder"}, usage)) {
        std::fprintf(stderr, "usage: %s\n", usage);
        return 2;
    }
    const bool yuy2 = mode == "yuy2";
    const int frames = int(args.Number("--frames", 600));
    const fs::path file = benchinput::GivenOrMade(args.file, args.Text("--folder"),
                                                  yuy2 ? "convert_frames.yuy2" : "convert_frames.bgra",
                                                  [yuy2](const fs::path& p) { return MakeFrames(p, yuy2); });
    if (file.empty())
        return 1;
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    {
        CComPtr<IGraphBuilder> graph;
        CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph));
        CComPtr<IMediaFilter> mediaFilter;
        graph->QueryInterface(IID_PPV_ARGS(&mediaFilter));
        mediaFilter->SetSyncSource(nullptr);
        HRESULT hr = S_OK;
        CComPtr<IBaseFilter> source(new FrameSource(&hr, file, yuy2, frames));
        CComPtr<IBaseFilter> converter;
        if (yuy2) {
            auto* csc = new CYUY2toRGB(&hr);
            converter = csc;
        } else {
            converter = new CRGBtoNV12(&hr);
        }
        CComPtr<IBaseFilter> sink;
        CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&sink));
        graph->AddFilter(source, "Source");
        graph->AddFilter(converter, yuy2 ? "CSC" : "RGBtoNV12");
        graph->AddFilter(sink, "Null Renderer");
        if (FAILED(hr) || FAILED(graph->ConnectDirect(FreePin(source, PINDIR_OUTPUT), FreePin(converter, PINDIR_INPUT),
                                                      nullptr))) {
            std::fprintf(stderr, "bench_convert: the converter refused the frames\n");
            return 1;
        }
        // RGB32 out of the YUY2 converter (its fourth type), NV12 out of the other.
        CComPtr<IPin> out = FreePin(converter, PINDIR_OUTPUT);
        CMediaType wanted;
        if (yuy2) {
            CComPtr<IEnumMediaTypes> types;
            out->EnumMediaTypes(&types);
            AM_MEDIA_TYPE* type = nullptr;
            while (types->Next(1, &type, nullptr) == S_OK) {
                const bool rgb32 = type->subtype == MEDIASUBTYPE_RGB32 && type->formattype == FORMAT_VideoInfo;
                if (rgb32)
                    wanted = *type;
                DeleteMediaType(type);
            }
        }
        if (FAILED(graph->ConnectDirect(out, FreePin(sink, PINDIR_INPUT), yuy2 ? &wanted : nullptr))) {
            std::fprintf(stderr, "bench_convert: no connection to the null renderer\n");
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
        while (events->GetEvent(&code, &p1, &p2, 120000) == S_OK && code != EC_COMPLETE && code != EC_ERRORABORT)
            events->FreeEventParams(code, p1, p2);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        control->Stop();
        if (code != EC_COMPLETE) {
            std::fprintf(stderr, "bench_convert: the run ended with event %ld\n", long(code));
            return 1;
        }
        std::printf("%d frames in %.3f s: %.0f frames/s\n", frames, seconds, frames / seconds);
    }
    CoUninitialize();
    return 0;
}
