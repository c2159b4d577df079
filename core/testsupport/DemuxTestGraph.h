#pragma once
// What the tests of the byte-positioning demultiplexers (transport streams, program streams)
// share: a renderer that records every sample it receives, the demultiplexer in a graph with a
// recorder on each chosen pin run without a clock, and ffprobe's view of a file.

#include "com/ComPtr.h"
#include "core/graph/ByteDemultiplexor.h"
#include "dshow/base/DShow.h"

#include <filesystem>
#include <mutex>
#include <vector>

namespace testsupport {

struct Captured {
    bool timed = false;
    REFERENCE_TIME start = 0, stop = 0;
    bool mediaTimed = false;
    LONGLONG mediaStart = 0, mediaStop = 0;
    bool discontinuity = false, preroll = false, syncPoint = false;
    std::vector<BYTE> data;
};

// A renderer that keeps a copy of every sample, the new segments and the ends of stream.
class SampleSink : public CBaseFilter {
public:
    explicit SampleSink(const CLSID& clsid = GUID_NULL);
    ~SampleSink() override;
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override;

    std::vector<Captured> Samples();
    void Reset();
    int EndsOfStream();
    int Segments();
    // The segment told last.
    REFERENCE_TIME SegmentStart();
    REFERENCE_TIME SegmentStop();
    void Record(IMediaSample* sample);
    void Ended();
    void Segment(REFERENCE_TIME start, REFERENCE_TIME stop);

private:
    CCritSec m_lock;
    std::mutex m_dataLock;
    class Pin;
    Pin* m_pin;
    std::vector<Captured> m_samples;
    int m_ends = 0;
    int m_segments = 0;
    REFERENCE_TIME m_segmentStart = 0, m_segmentStop = 0;
};

// A demultiplexer (loaded by the family's test) in a graph with a recorder on each chosen pin.
class DemuxTestGraph {
public:
    // videoClsid: the class id the video recorder answers (a decoder the demultiplexer knows).
    DemuxTestGraph(CByteDemultiplexor* demux, bool video, bool audio, bool meta, const CLSID& videoClsid);
    ~DemuxTestGraph();

    // Adds the loaded demultiplexer under the name and connects the recorders.
    void Connect(const char* name);
    // Runs until every connected recorder has its end of stream (or an error event), then stops.
    // The event codes seen.
    std::vector<LONG> Run(LONG timeoutMs = 60000);
    // Pauses and waits for the graph to settle.
    void Pause();
    void Stop();
    // Forgets what the recorders and the event list hold.
    void Clear();

    SampleSink* sinks[3] = {};
    CComPtr<IGraphBuilder> graph;
    CComPtr<IMediaControl> control;
    CComPtr<IMediaEventEx> events;
    std::vector<LONG_PTR> errors;   // the first parameter of each EC_ERRORABORT

private:
    CByteDemultiplexor* m_demux;
    CComPtr<IBaseFilter> m_demuxRef;
    CComPtr<IBaseFilter> m_sinkRefs[3];
    bool m_want[3];
};

// ffprobe's presentation times of the video frames, in order.
std::vector<int64_t> FfprobeFramePts(const std::filesystem::path& path);

} // namespace testsupport
