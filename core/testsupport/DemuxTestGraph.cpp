/*
 * Runs a demultiplexer in a filter graph and records what leaves its pins. Each recorder's input
 * pin passes samples, new segments and ends of stream to its sink, which stores them under
 * m_dataLock, so a test can ask for them while the graph streams. Connect has to come before Run
 * or Pause. Before a second Run the sinks need Clear, as an old end of stream would count as the
 * new one and stop the graph at once.
 */
#include "core/testsupport/DemuxTestGraph.h"

#include "fixtures/Tools.h"

#include <gtest/gtest.h>

#include <chrono>

namespace testsupport {

class SampleSink::Pin : public CRenderedInputPin {
public:
    Pin(SampleSink* sink, CCritSec* lock, HRESULT* phr) : CRenderedInputPin("SinkPin", sink, lock, phr, "In"), m_sink(sink) {}
    HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
    HRESULT Receive(IMediaSample* sample) override
    {
        // The base class turns samples away while the pin is flushing; its result goes back
        // upstream unchanged and the sample is not recorded.
        HRESULT hr = CBaseInputPin::Receive(sample);
        if (hr != S_OK)
            return hr;
        m_sink->Record(sample);
        return S_OK;
    }
    HRESULT EndOfStream() override
    {
        // Counted before the base class is told, because that call can raise EC_COMPLETE: whoever
        // sees the event finds the count already up.
        m_sink->Ended();
        return CRenderedInputPin::EndOfStream();
    }
    HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override
    {
        m_sink->Segment(start, stop);
        return CBasePin::NewSegment(start, stop, rate);
    }

private:
    SampleSink* m_sink;
};

SampleSink::SampleSink(const CLSID& clsid) : CBaseFilter("SampleSink", nullptr, &m_lock, clsid)
{
    HRESULT hr = S_OK;
    m_pin = new Pin(this, &m_lock, &hr);
}

SampleSink::~SampleSink() { delete m_pin; }

CBasePin* SampleSink::GetPin(int n) { return n == 0 ? m_pin : nullptr; }

void SampleSink::Record(IMediaSample* sample)
{
    Captured c;
    REFERENCE_TIME start = 0, stop = 0;
    // A sample with a start but no stop gives VFW_S_NO_STOP_TIME, a success code, so it still
    // counts as timed.
    c.timed = SUCCEEDED(sample->GetTime(&start, &stop));
    c.start = start;
    c.stop = stop;
    LONGLONG a = 0, b = 0;
    c.mediaTimed = sample->GetMediaTime(&a, &b) == S_OK;
    c.mediaStart = a;
    c.mediaStop = b;
    c.discontinuity = sample->IsDiscontinuity() == S_OK;
    c.preroll = sample->IsPreroll() == S_OK;
    c.syncPoint = sample->IsSyncPoint() == S_OK;
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    // Copied because the allocator reuses the sample's buffer once it is released. The lock is
    // taken only afterwards, for the push alone.
    c.data.assign(data, data + sample->GetActualDataLength());
    std::lock_guard<std::mutex> guard(m_dataLock);
    m_samples.push_back(std::move(c));
}

void SampleSink::Ended()
{
    std::lock_guard<std::mutex> guard(m_dataLock);
    ++m_ends;
}

void SampleSink::Segment(REFERENCE_TIME start, REFERENCE_TIME stop)
{
    std::lock_guard<std::mutex> guard(m_dataLock);
    ++m_segments;
    m_segmentStart = start;
    m_segmentStop = stop;
}

std::vector<Captured> SampleSink::Samples()
{
    std::lock_guard<std::mutex> guard(m_dataLock);
    return m_samples;
}

void SampleSink::Reset()
{
    std::lock_guard<std::mutex> guard(m_dataLock);
    m_samples.clear();
    // The bounds of the last segment stay as they were.
    m_ends = m_segments = 0;
}

int SampleSink::EndsOfStream()
{
    std::lock_guard<std::mutex> guard(m_dataLock);
    return m_ends;
}

int SampleSink::Segments()
{
    std::lock_guard<std::mutex> guard(m_dataLock);
    return m_segments;
}

REFERENCE_TIME SampleSink::SegmentStart()
{
    std::lock_guard<std::mutex> guard(m_dataLock);
    return m_segmentStart;
}

REFERENCE_TIME SampleSink::SegmentStop()
{
    std::lock_guard<std::mutex> guard(m_dataLock);
    return m_segmentStop;
}

DemuxTestGraph::DemuxTestGraph(CByteDemultiplexor* demux, bool video, bool audio, bool meta, const CLSID& videoClsid)
    : m_demux(demux), m_demuxRef(demux), m_want{video, audio, meta}
{
    CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph));
    graph->QueryInterface(IID_PPV_ARGS(&control));
    graph->QueryInterface(IID_PPV_ARGS(&events));
    CComPtr<IMediaFilter> filter;
    graph->QueryInterface(IID_PPV_ARGS(&filter));
    // Without a clock no renderer waits for a sample's time, so the graph runs as fast as it can.
    filter->SetSyncSource(nullptr);
    for (int i = 0; i < 3; ++i) {
        sinks[i] = new SampleSink(i == 0 ? videoClsid : GUID_NULL);
        // A new filter starts with a reference count of zero; this reference keeps it alive, while
        // sinks holds the plain pointer.
        m_sinkRefs[i] = sinks[i];
    }
}

DemuxTestGraph::~DemuxTestGraph()
{
    if (control)
        control->Stop();
}

void DemuxTestGraph::Connect(const char* name)
{
    graph->AddFilter(m_demux, name);
    static const char* names[3] = {"Video", "Audio", "Meta"};
    for (int i = 0; i < 3; ++i) {
        if (!m_want[i])
            continue;
        graph->AddFilter(sinks[i], names[i]);
        // The index is both the demultiplexer's pin number and the place in m_want and sinks: 0
        // video, 1 audio, 2 meta.
        EXPECT_EQ(graph->ConnectDirect(m_demux->GetPin(i), sinks[i]->GetPin(0), nullptr), S_OK) << names[i];
    }
}

void DemuxTestGraph::Pause()
{
    control->Pause();
    OAFilterState state;
    // Pause can return before the filters have changed state; GetState waits for that, at most 5
    // seconds.
    control->GetState(5000, &state);
}

void DemuxTestGraph::Stop() { control->Stop(); }

std::vector<LONG> DemuxTestGraph::Run(LONG timeoutMs)
{
    std::vector<LONG> codes;
    if (control->Run() != S_OK && control->Run() != S_FALSE)
        return codes;
    auto take = [&](LONG wait) {
        LONG code;
        LONG_PTR p1, p2;
        bool end = false;
        // The wait starts anew for each event, and the queue is emptied even past a closing event.
        while (events->GetEvent(&code, &p1, &p2, wait) == S_OK) {
            codes.push_back(code);
            if (code == EC_ERRORABORT)
                errors.push_back(p1);
            events->FreeEventParams(code, p1, p2);
            end = end || code == EC_COMPLETE || code == EC_ERRORABORT;
        }
        return end;
    };
    auto ended = [&] {
        // A pin that is not wanted or not connected is not waited for.
        for (int i = 0; i < 3; ++i)
            if (m_want[i] && m_demux->GetPin(i)->IsConnected() && sinks[i]->EndsOfStream() == 0)
                return false;
        return true;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // EC_COMPLETE alone ends the loop, but after EC_ERRORABORT errors is not empty, so it goes on
    // until the sinks have their ends or the deadline passes. Errors kept from an earlier run act
    // the same way.
    bool completed = false;
    // Done when every recorder has its end of stream (EC_COMPLETE may still be on its way). An error
    // event can come before the ends of stream, which pass through the pins' queues.
    while (!ended() && !(completed && errors.empty()) && std::chrono::steady_clock::now() < deadline)
        completed = take(20) || completed;
    // Stopping waits for the reader thread, which raises its error event after the last end of
    // stream; nothing is posted after that.
    control->Stop();
    take(0);
    return codes;
}

void DemuxTestGraph::Clear()
{
    for (SampleSink* s : sinks)
        s->Reset();
    errors.clear();
}

std::vector<int64_t> FfprobeFramePts(const std::filesystem::path& path)
{
    // A picture whose packet carries no time stamp takes the one ffmpeg infers from its neighbours.
    auto r = fixtures::RunProgram({"ffprobe", "-v", "error", "-select_streams", "v", "-show_entries",
                                   "frame=best_effort_timestamp", "-of", "csv=p=0", path.string()});
    std::vector<int64_t> pts;
    for (const std::string& line : fixtures::OutputLines(r.out)) {
        // A frame's line may end in a comma; a frame without a time stamp reads "N/A".
        const std::string value = line.substr(0, line.find(','));
        // Frames without a time are left out, so the list can be shorter than the number of
        // frames. Values count in the stream's time base: "3600," gives 3600.
        if (!value.empty() && value != "N/A")
            pts.push_back(std::stoll(value));
    }
    return pts;
}

} // namespace testsupport
