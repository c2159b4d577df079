#pragma once
// What the program-stream reader's tests share: streams written into the test's own folder, a
// renderer that records every sample, the reader in a graph with a recorder on each pin run without
// a clock, ffprobe's view of a stream, and the Meta samples read back as records.

#include "com/ComPtr.h"
#include "dshow/DShow.h"
#include "dshow/Renderer.h"
#include "fixtures/PsWriter.h"
#include "mpegps/PSDemultiplexor.h"

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace pstest {

struct Captured {
    bool timed = false;
    REFERENCE_TIME start = 0, stop = 0;
    bool discontinuity = false, preroll = false;
    std::vector<BYTE> data;
};

// A renderer that keeps a copy of every sample (preroll ones too) and counts its ends of stream.
class SampleSink : public CBaseRenderer {
public:
    explicit SampleSink(const CLSID& clsid = GUID_NULL);

    HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
    HRESULT DoRenderSample(IMediaSample*) override { return S_OK; }
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT EndOfStream() override;

    std::vector<Captured> Samples();
    int EndsOfStream();
    // The segment the pin was told last.
    REFERENCE_TIME SegmentStart();
    REFERENCE_TIME SegmentStop();
    void Clear();

private:
    std::mutex m_mutex;
    std::vector<Captured> m_samples;
    int m_ends = 0;
};

// The reader in a graph with a recorder on each pin it was asked for.
class DemuxGraph {
public:
    explicit DemuxGraph(bool video = true, bool audio = true, bool meta = true, const CLSID& videoClsid = GUID_NULL);
    ~DemuxGraph();

    // Loads the file and connects the recorders; the load reason.
    int32_t Load(const std::filesystem::path& path);
    // Pauses, runs until every recorder has its end of stream or an error arrives, and stops. The
    // event codes seen.
    std::vector<LONG> Run(LONG timeoutMs = 60000);
    // Pauses and waits for the graph to settle (the reader keeps its worker).
    void Pause();
    void Stop();
    void Clear();

    PSDemultiplexor* demux = nullptr;
    SampleSink* sinks[3] = {};
    CComPtr<IGraphBuilder> graph;
    CComPtr<IMediaControl> control;
    CComPtr<IMediaEventEx> events;
    CComPtr<IMediaSeeking> seeking;
    std::vector<LONG_PTR> errors;

private:
    CComPtr<IBaseFilter> m_demuxRef;
    CComPtr<IBaseFilter> m_sinkRefs[3];
    bool m_want[3];
};

// The bytes saved as name in a fresh folder of the test.
std::filesystem::path SaveStream(const std::string& test, const std::string& name, const fixtures::PsBytes& bytes);

// ffprobe's presentation times of the video frames, in order (empty when ffprobe is missing).
std::vector<int64_t> FfprobeFramePts(const std::filesystem::path& path);

struct MetaRecord {
    REFERENCE_TIME time = 0;
    int64_t streamPts = 0;
    int64_t position = 0;
    int64_t recordPosition = 0;
    int32_t sinceI = 0;
    int32_t pictureType = 0;
    int32_t frameRateCode = 0;
    int32_t recordLength = 0;
    std::vector<BYTE> record;
};
std::vector<MetaRecord> MetaRecords(const std::vector<Captured>& samples);

// Concatenated payload bytes of samples.
std::vector<BYTE> Joined(const std::vector<Captured>& samples);

} // namespace pstest
