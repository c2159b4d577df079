#pragma once
// Raw video frames read in turn from a file into a graph without a clock, for the benchmarks that
// time one filter between such a source and a null renderer; and the wiring and timed run they share.

#include "com/Com.h"
#include "dshow/base/Streams.h"
#include "dshow/base/VideoFormats.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>

namespace rawframes {

struct Format {
    GUID subtype;
    int width = 0, height = 0;
    LONG frameBytes = 0;
    REFERENCE_TIME frameTime = 0;
    LONG align = 1;
};

KOBU_DEFINE_GUID(CLSID_RawFrameSource, 0x7A1B0311, 0x1111, 0x4222, 0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x51);

// The file's frames in turn, stamped one frame apart, until count are sent.
class FramePin : public CSourceStream {
public:
    FramePin(CSource* filter, HRESULT* phr, const std::filesystem::path& path, const Format& format, int64_t count)
        : CSourceStream("Frame pin", phr, filter, "Out"), m_format(format), m_count(count)
    {
        m_fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        std::error_code error;
        const auto size = std::filesystem::file_size(path, error);
        m_inFile = m_fd < 0 || error ? 0 : int64_t(size / size_t(format.frameBytes));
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
        KobuFillVideoType(pmt, m_format.subtype, m_format.width, m_format.height, m_format.frameTime);
        return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override
    {
        props->cBuffers = 4;
        props->cbBuffer = m_format.frameBytes;
        props->cbAlign = m_format.align;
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
        if (m_next >= m_count)
            return S_FALSE;
        const LONG size = m_format.frameBytes;
        BYTE* p = nullptr;
        sample->GetPointer(&p);
        if (pread(m_fd, p, size_t(size), off_t(m_next % m_inFile) * size) != size)
            return E_FAIL;
        REFERENCE_TIME start = m_next * m_format.frameTime, stop = start + m_format.frameTime;
        sample->SetTime(&start, &stop);
        sample->SetActualDataLength(size);
        sample->SetSyncPoint(TRUE);
        ++m_next;
        return S_OK;
    }

private:
    const Format m_format;
    int m_fd = -1;
    int64_t m_inFile = 0, m_count = 0, m_next = 0;
};

class FrameSource : public CSource {
public:
    FrameSource(HRESULT* phr, const std::filesystem::path& path, const Format& format, int64_t count)
        : CSource("Frame source", nullptr, CLSID_RawFrameSource)
    {
        new FramePin(this, phr, path, format, count);
    }
};

// The filter's first pin of that direction not yet connected.
inline IPin* FreePin(IBaseFilter* filter, PIN_DIRECTION want)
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

// A filter graph without a clock, so that its filters run as fast as they can.
inline CComPtr<IGraphBuilder> ClocklessGraph()
{
    CComPtr<IGraphBuilder> graph;
    CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph));
    CComPtr<IMediaFilter> mediaFilter;
    graph->QueryInterface(IID_PPV_ARGS(&mediaFilter));
    mediaFilter->SetSyncSource(nullptr);
    return graph;
}

// Runs the graph until it completes, fails or sends no event for timeoutMs, then stops it; the
// seconds it ran, and in *lastEvent the event that ended it (EC_COMPLETE when it completed).
inline double RunAndTime(IGraphBuilder* graph, long timeoutMs, LONG* lastEvent)
{
    CComPtr<IMediaControl> control;
    CComPtr<IMediaEvent> events;
    graph->QueryInterface(IID_PPV_ARGS(&control));
    graph->QueryInterface(IID_PPV_ARGS(&events));
    const auto begin = std::chrono::steady_clock::now();
    control->Run();
    LONG code = 0;
    LONG_PTR p1, p2;
    while (events->GetEvent(&code, &p1, &p2, timeoutMs) == S_OK && code != EC_COMPLETE && code != EC_ERRORABORT)
        events->FreeEventParams(code, p1, p2);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    control->Stop();
    *lastEvent = code;
    return seconds;
}

} // namespace rawframes
