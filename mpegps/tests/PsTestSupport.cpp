#include "PsTestSupport.h"

#include "fixtures/Tools.h"
#include "mpegps/PSDemuxOutputPin.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <sstream>

namespace pstest {

SampleSink::SampleSink(const CLSID& clsid) : CBaseRenderer(clsid, "Sample Sink", nullptr, nullptr) {}

HRESULT SampleSink::Receive(IMediaSample* sample)
{
    Captured c;
    REFERENCE_TIME start = 0, stop = 0;
    c.timed = SUCCEEDED(sample->GetTime(&start, &stop));
    c.start = start;
    c.stop = stop;
    c.discontinuity = sample->IsDiscontinuity() == S_OK;
    c.preroll = sample->IsPreroll() == S_OK;
    BYTE* p = nullptr;
    sample->GetPointer(&p);
    c.data.assign(p, p + sample->GetActualDataLength());
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_samples.push_back(std::move(c));
    }
    return CBaseRenderer::Receive(sample);
}

HRESULT SampleSink::EndOfStream()
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        ++m_ends;
    }
    return CBaseRenderer::EndOfStream();
}

std::vector<Captured> SampleSink::Samples()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_samples;
}

int SampleSink::EndsOfStream()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_ends;
}

REFERENCE_TIME SampleSink::SegmentStart() { return m_pInputPin->CurrentStartTime(); }
REFERENCE_TIME SampleSink::SegmentStop() { return m_pInputPin->CurrentStopTime(); }

void SampleSink::Clear()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_samples.clear();
    m_ends = 0;
}

DemuxGraph::DemuxGraph(bool video, bool audio, bool meta, const CLSID& videoClsid) : m_want{video, audio, meta}
{
    EXPECT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph)));
    graph.QueryInterface(&control);
    graph.QueryInterface(&events);
    CComPtr<IMediaFilter> filter;
    graph.QueryInterface(&filter);
    filter->SetSyncSource(nullptr);
    demux = new PSDemultiplexor();
    m_demuxRef = demux;
    for (int i = 0; i < 3; ++i) {
        sinks[i] = new SampleSink(i == 0 ? videoClsid : GUID_NULL);
        m_sinkRefs[i] = sinks[i];
    }
}

DemuxGraph::~DemuxGraph()
{
    if (control)
        control->Stop();
}

int32_t DemuxGraph::Load(const std::filesystem::path& path)
{
    int32_t reason = -1;
    EXPECT_EQ(S_OK, demux->Load(path.c_str(), &reason));
    if (reason != 0)
        return reason;
    EXPECT_EQ(S_OK, graph->AddFilter(demux, "PS Reader"));
    for (int i = 0; i < 3; ++i) {
        if (!m_want[i])
            continue;
        static const char* const names[] = {"Video Sink", "Audio Sink", "Meta Sink"};
        EXPECT_EQ(S_OK, graph->AddFilter(sinks[i], names[i]));
        IPin* in = sinks[i]->GetPin(0);
        EXPECT_EQ(S_OK, graph->ConnectDirect(demux->GetPin(i), in, nullptr)) << i;
    }
    graph.QueryInterface(&seeking);
    return reason;
}

void DemuxGraph::Pause()
{
    control->Pause();
    OAFilterState state;
    control->GetState(5000, &state);
}

void DemuxGraph::Stop() { control->Stop(); }

std::vector<LONG> DemuxGraph::Run(LONG timeoutMs)
{
    std::vector<LONG> codes;
    Pause();
    control->Run();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        LONG code;
        LONG_PTR p1, p2;
        while (events->GetEvent(&code, &p1, &p2, 0) == S_OK) {
            codes.push_back(code);
            if (code == EC_ERRORABORT)
                errors.push_back(p1);
            events->FreeEventParams(code, p1, p2);
        }
        bool done = !errors.empty();
        if (!done) {
            done = true;
            for (int i = 0; i < 3; ++i)
                if (m_want[i] && sinks[i]->EndsOfStream() == 0)
                    done = false;
        }
        if (done || std::chrono::steady_clock::now() > deadline)
            break;
        LONG code2;
        LONG_PTR a, b;
        if (events->GetEvent(&code2, &a, &b, 20) == S_OK) {
            codes.push_back(code2);
            if (code2 == EC_ERRORABORT)
                errors.push_back(a);
            events->FreeEventParams(code2, a, b);
        }
    }
    control->Stop();
    return codes;
}

void DemuxGraph::Clear()
{
    for (SampleSink* s : sinks)
        s->Clear();
    errors.clear();
}

std::filesystem::path SaveStream(const std::string& test, const std::string& name, const fixtures::PsBytes& bytes)
{
    const std::filesystem::path dir = fixtures::ScratchDir(test);
    const std::filesystem::path path = dir / name;
    EXPECT_TRUE(fixtures::SaveBytes(path, bytes));
    return path;
}

std::vector<int64_t> FfprobeFramePts(const std::filesystem::path& path)
{
    std::vector<int64_t> pts;
    if (!fixtures::HaveProgram("ffprobe"))
        return pts;
    const fixtures::ProgramResult r =
        fixtures::RunProgram({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "frame=pts",
                              "-of", "csv=p=0", path.string()});
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty() && line != "N/A")
            pts.push_back(std::stoll(line));
    return pts;
}

std::vector<MetaRecord> MetaRecords(const std::vector<Captured>& samples)
{
    std::vector<MetaRecord> out;
    for (const Captured& c : samples) {
        if (c.data.size() < size_t(MetaField::Header))
            continue;
        MetaSample307 m;
        std::memcpy(m.bytes, c.data.data(), std::min(c.data.size(), sizeof m.bytes));
        MetaRecord r;
        r.time = c.start;
        r.streamPts = m.Get<int64_t>(MetaField::StreamPts);
        r.position = m.Get<int64_t>(MetaField::Position);
        r.recordPosition = m.Get<int64_t>(MetaField::RecordPosition);
        r.sinceI = m.Get<int32_t>(MetaField::SinceI);
        r.pictureType = m.Get<int32_t>(MetaField::PictureType);
        r.frameRateCode = m.Get<int32_t>(MetaField::FrameRateCode);
        r.recordLength = m.RecordLength();
        if (c.data.size() > size_t(MetaField::Header))
            r.record.assign(c.data.begin() + MetaField::Header, c.data.end());
        out.push_back(std::move(r));
    }
    return out;
}

std::vector<BYTE> Joined(const std::vector<Captured>& samples)
{
    std::vector<BYTE> out;
    for (const Captured& c : samples)
        out.insert(out.end(), c.data.begin(), c.data.end());
    return out;
}

} // namespace pstest
