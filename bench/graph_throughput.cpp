// How many samples per second the media-graph engine moves through source -> in-place transform
// -> null renderer without a clock, and the time each sample costs; the engine must never be the
// bottleneck of a graph. A copying transform and the tee are measured beside it.

#include "com/Com.h"
#include "dshow/Streams.h"

#include <benchmark/benchmark.h>

#include <cstring>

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

class BenchPin : public CSourceStream {
public:
    BenchPin(CSource* pFilter, HRESULT* phr, LONGLONG samples, LONG size)
        : CSourceStream("Bench pin", phr, pFilter, "Out"), m_samples(samples), m_size(size)
    {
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
        if (m_next >= m_samples)
            return S_FALSE;
        REFERENCE_TIME start = m_next * 400000, stop = start + 400000;
        pSample->SetTime(&start, &stop);
        pSample->SetActualDataLength(m_size);
        pSample->SetSyncPoint(TRUE);
        ++m_next;
        return S_OK;
    }

private:
    LONGLONG m_samples;
    LONGLONG m_next = 0;
    LONG m_size;
};

class BenchSource : public CSource {
public:
    BenchSource(HRESULT* phr, LONGLONG samples, LONG size) : CSource("Bench source", nullptr, CLSID_BenchSource)
    {
        new BenchPin(this, phr, samples, size);
    }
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

IPin* FirstPin(IBaseFilter* pFilter, PIN_DIRECTION want)
{
    CComPtr<IEnumPins> pins;
    pFilter->EnumPins(&pins);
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

enum class Middle { InPlace, Copy, Tee };

// Builds source -> middle -> null renderer(s), runs it to the end and returns the seconds it took.
double RunGraph(Middle middle, LONGLONG samples, LONG size)
{
    CComPtr<IGraphBuilder> graph;
    CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph));
    CComPtr<IMediaFilter> mediaFilter;
    graph->QueryInterface(IID_PPV_ARGS(&mediaFilter));
    mediaFilter->SetSyncSource(nullptr);
    HRESULT hr = S_OK;
    CComPtr<IBaseFilter> source(new BenchSource(&hr, samples, size));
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
    graph->ConnectDirect(FirstPin(source, PINDIR_OUTPUT), FirstPin(transform, PINDIR_INPUT), nullptr);
    graph->ConnectDirect(FirstPin(transform, PINDIR_OUTPUT), FirstPin(null1, PINDIR_INPUT), nullptr);
    if (middle == Middle::Tee) {
        CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&null2));
        graph->AddFilter(null2, "Null Renderer 2");
        graph->ConnectDirect(FirstPin(transform, PINDIR_OUTPUT), FirstPin(null2, PINDIR_INPUT), nullptr);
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
    return std::chrono::duration<double>(end - begin).count();
}

void Measure(benchmark::State& state, Middle middle)
{
    const LONGLONG samples = state.range(0);
    const LONG size = static_cast<LONG>(state.range(1));
    double seconds = 0;
    for (auto _ : state) {
        double s = RunGraph(middle, samples, size);
        state.SetIterationTime(s);
        seconds += s;
    }
    const double total = static_cast<double>(samples) * static_cast<double>(state.iterations());
    state.SetItemsProcessed(static_cast<int64_t>(total));
    state.counters["samples_per_s"] = benchmark::Counter(total / seconds);
    state.counters["us_per_sample"] = benchmark::Counter(seconds * 1e6 / total);
}

void InPlace(benchmark::State& state) { Measure(state, Middle::InPlace); }
void Copy(benchmark::State& state) { Measure(state, Middle::Copy); }
void Tee(benchmark::State& state) { Measure(state, Middle::Tee); }

}  // namespace

// Samples of 64 bytes (the engine's own cost) and of a DV frame (144000 bytes).
BENCHMARK(InPlace)->Args({100000, 64})->Args({20000, 144000})->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Copy)->Args({100000, 64})->Args({20000, 144000})->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Tee)->Args({100000, 64})->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
