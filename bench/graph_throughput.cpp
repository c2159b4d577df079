// How fast the media-graph engine moves samples: a file read in samples of a fixed size, through
// source -> in-place transform (or a copying transform, or the tee) -> null renderer without a
// clock, whole process; the engine must never be the bottleneck of a graph.
//
//   bench_graph_throughput [FILE] [--size=BYTES] [--middle=inplace|copy|tee] [--folder=DIR]
//                          [--megabytes=N]
//
// Without FILE one of N MB (default 64) is made. Peer (bench/run pairs them): ffmpeg reading the
// same file as raw frames of the same size and copying them to the null muxer:
//   ffmpeg -f rawvideo -pix_fmt gray -video_size WxH -i FILE -c copy -f null -

#include "BenchInput.h"
#include "RawFrameSource.h"
#include "com/Com.h"
#include "dshow/base/Streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

KOBU_FOURCC_GUID(SUBTYPE_BENCH, 0x48434E42);  // 'BNCH'
KOBU_DEFINE_GUID(CLSID_BenchSource, 0x7A1B0301, 0x1111, 0x4222, 0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x41);
KOBU_DEFINE_GUID(CLSID_BenchInPlace, 0x7A1B0302, 0x1111, 0x4222, 0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x42);
KOBU_DEFINE_GUID(CLSID_BenchCopy, 0x7A1B0303, 0x1111, 0x4222, 0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x43);

CMediaType BenchType()
{
    CMediaType mt;
    mt.SetType(&MEDIATYPE_Video);
    mt.SetSubtype(&SUBTYPE_BENCH);
    mt.SetFormatType(&FORMAT_None);
    return mt;
}

// Reads the file in samples of the size, one after the other.
class BenchPin : public CSourceStream {
public:
    BenchPin(CSource* pFilter, HRESULT* phr, const fs::path& path, LONG size)
        : CSourceStream("Bench pin", phr, pFilter, "Out"), m_size(size)
    {
        m_fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (m_fd < 0)
            *phr = E_FAIL;
    }
    ~BenchPin() override
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    HRESULT GetMediaType(CMediaType* pmt) override
    {
        *pmt = BenchType();
        return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) override
    {
        pProps->cBuffers = 4;
        pProps->cbBuffer = m_size;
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
        if (pread(m_fd, p, size_t(m_size), off_t(m_next) * m_size) != m_size)
            return S_FALSE;
        REFERENCE_TIME start = m_next * 400000, stop = start + 400000;
        pSample->SetTime(&start, &stop);
        pSample->SetActualDataLength(m_size);
        pSample->SetSyncPoint(TRUE);
        ++m_next;
        return S_OK;
    }

    LONGLONG Samples() const { return m_next; }

private:
    int m_fd = -1;
    LONGLONG m_next = 0;
    LONG m_size;
};

class BenchSource : public CSource {
public:
    BenchSource(HRESULT* phr, const fs::path& path, LONG size) : CSource("Bench source", nullptr, CLSID_BenchSource)
    {
        m_pin = new BenchPin(this, phr, path, size);
    }
    BenchPin* m_pin;
};

class BenchInPlace : public CTransInPlaceFilter {
public:
    explicit BenchInPlace(HRESULT* phr) : CTransInPlaceFilter("Bench in place", nullptr, CLSID_BenchInPlace, phr, true) {}
    HRESULT CheckInputType(const CMediaType*) override { return S_OK; }
    HRESULT Transform(IMediaSample* pSample) override
    {
        BYTE* p = nullptr;
        pSample->GetPointer(&p);
        p[0] ^= 1;
        return S_OK;
    }
};

class BenchCopy : public CTransformFilter {
public:
    BenchCopy() : CTransformFilter("Bench copy", nullptr, CLSID_BenchCopy) {}
    HRESULT Transform(IMediaSample* pIn, IMediaSample* pOut) override
    {
        BYTE *a = nullptr, *b = nullptr;
        pIn->GetPointer(&a);
        pOut->GetPointer(&b);
        std::memcpy(b, a, static_cast<size_t>(pIn->GetActualDataLength()));
        pOut->SetActualDataLength(pIn->GetActualDataLength());
        return S_OK;
    }
    HRESULT CheckInputType(const CMediaType*) override { return S_OK; }
    HRESULT CheckTransform(const CMediaType*, const CMediaType*) override { return S_OK; }
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) override
    {
        ALLOCATOR_PROPERTIES in{};
        m_pInput->PeekAllocator()->GetProperties(&in);
        pProps->cBuffers = 4;
        pProps->cbBuffer = in.cbBuffer;
        pProps->cbAlign = 1;
        ALLOCATOR_PROPERTIES actual{};
        return pAlloc->SetProperties(pProps, &actual);
    }
    HRESULT GetMediaType(int iPosition, CMediaType* pmt) override
    {
        if (iPosition > 0)
            return VFW_S_NO_MORE_ITEMS;
        *pmt = m_pInput->CurrentMediaType();
        return S_OK;
    }
};

using rawframes::FreePin;

enum class Middle { InPlace, Copy, Tee };

// Builds source -> middle -> null renderer(s), runs it to the end and returns the seconds it took.
double RunGraph(Middle middle, const fs::path& path, LONG size, LONGLONG* samples)
{
    CComPtr<IGraphBuilder> graph = rawframes::ClocklessGraph();
    HRESULT hr = S_OK;
    auto* bench = new BenchSource(&hr, path, size);
    CComPtr<IBaseFilter> source(bench);
    if (FAILED(hr))
        return -1;
    CComPtr<IBaseFilter> transform;
    if (middle == Middle::InPlace)
        transform = new BenchInPlace(&hr);
    else if (middle == Middle::Copy)
        transform = new BenchCopy();
    else
        CoCreateInstance(CLSID_InfTee, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&transform));
    CComPtr<IBaseFilter> null1, null2;
    CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&null1));
    graph->AddFilter(source, "Source");
    graph->AddFilter(transform, "Transform");
    graph->AddFilter(null1, "Null Renderer");
    graph->ConnectDirect(FreePin(source, PINDIR_OUTPUT), FreePin(transform, PINDIR_INPUT), nullptr);
    graph->ConnectDirect(FreePin(transform, PINDIR_OUTPUT), FreePin(null1, PINDIR_INPUT), nullptr);
    if (middle == Middle::Tee) {
        CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&null2));
        graph->AddFilter(null2, "Null Renderer 2");
        graph->ConnectDirect(FreePin(transform, PINDIR_OUTPUT), FreePin(null2, PINDIR_INPUT), nullptr);
    }
    CComPtr<IMediaControl> control;
    CComPtr<IMediaEvent> events;
    graph->QueryInterface(IID_PPV_ARGS(&control));
    graph->QueryInterface(IID_PPV_ARGS(&events));
    auto begin = std::chrono::steady_clock::now();
    control->Run();
    LONG code = 0;
    LONG_PTR p1, p2;
    while (events->GetEvent(&code, &p1, &p2, 60000) == S_OK && code != EC_COMPLETE)
        ;
    auto end = std::chrono::steady_clock::now();
    control->Stop();
    *samples = bench->m_pin->Samples();
    return std::chrono::duration<double>(end - begin).count();
}

bool MakeFile(const fs::path& path, int megabytes)
{
    std::ofstream out(path, std::ios::binary);
    std::vector<char> block(1 << 20);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = char(i * 131);
    for (int i = 0; i < megabytes && out; ++i)
        out.write(block.data(), std::streamsize(block.size()));
    return bool(out);
}

}  // namespace

int main(int argc, char** argv)
{
    benchinput::CommandLine args;
    if (!args.Parse(argc, argv, 1, {"--size", "--middle", "--folder", "--megabytes"},
                    "bench_graph_throughput [--size=BYTES] [--middle=inplace|copy|tee] [--folder=DIR] "
                    "[--megabytes=N] [FILE]"))
        return 2;
    const LONG size = LONG(args.Number("--size", 144000));
    const int megabytes = int(args.Number("--megabytes", 64));
    const std::string kind = args.Text("--middle", "inplace");
    const Middle middle = kind == "copy" ? Middle::Copy : kind == "tee" ? Middle::Tee : Middle::InPlace;
    if (size <= 0)
        return 2;
    const std::string name = "graph_throughput_" + std::to_string(megabytes) + "mb.bin";
    const fs::path file = benchinput::GivenOrMade(args.file, args.Text("--folder"), name.c_str(),
                                                  [&](const fs::path& p) { return MakeFile(p, megabytes); });
    if (file.empty())
        return 1;
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    LONGLONG samples = 0;
    const double seconds = RunGraph(middle, file, size, &samples);
    CoUninitialize();
    if (seconds < 0 || samples == 0)
        return 1;
    std::printf("%lld samples of %ld bytes in %.3f s: %.0f samples/s, %.2f us each\n", static_cast<long long>(samples),
                static_cast<long>(size), seconds, double(samples) / seconds, seconds * 1e6 / double(samples));
    return 0;
}
