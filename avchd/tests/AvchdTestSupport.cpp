#include "AvchdTestSupport.h"

#include "core/testsupport/H264TestStreams.h"
#include "fixtures/H264Nal.h"
#include "fixtures/Tools.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <map>
#include <sstream>
#include <thread>

namespace avchdtest {

class SampleSink::Pin : public CRenderedInputPin {
public:
    Pin(SampleSink* sink, CCritSec* lock, HRESULT* phr) : CRenderedInputPin("SinkPin", sink, lock, phr, "In"), m_sink(sink) {}
    HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
    HRESULT Receive(IMediaSample* sample) override
    {
        HRESULT hr = CBaseInputPin::Receive(sample);
        if (hr != S_OK)
            return hr;
        m_sink->Record(sample);
        return S_OK;
    }
    HRESULT EndOfStream() override
    {
        m_sink->Ended();
        return CRenderedInputPin::EndOfStream();
    }
    HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override
    {
        m_sink->Segment();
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
    const HRESULT timed = sample->GetTime(&start, &stop);
    c.timed = SUCCEEDED(timed);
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
    c.data.assign(data, data + sample->GetActualDataLength());
    std::lock_guard<std::mutex> guard(m_dataLock);
    m_samples.push_back(std::move(c));
}

void SampleSink::Ended()
{
    std::lock_guard<std::mutex> guard(m_dataLock);
    ++m_ends;
}

void SampleSink::Segment()
{
    std::lock_guard<std::mutex> guard(m_dataLock);
    ++m_segments;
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

DemuxGraph::DemuxGraph(bool video, bool audio, bool meta, const CLSID& videoClsid) : m_want{video, audio, meta}
{
    CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph));
    graph->QueryInterface(IID_PPV_ARGS(&control));
    graph->QueryInterface(IID_PPV_ARGS(&events));
    CComPtr<IMediaFilter> filter;
    graph->QueryInterface(IID_PPV_ARGS(&filter));
    filter->SetSyncSource(nullptr);
    demux = new AVCDemultiplexor();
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

int32_t DemuxGraph::Load(const std::filesystem::path& path, bool pcmOutput)
{
    demux->SetPcmOutput(pcmOutput);
    const int32_t reason = demux->Load(path.c_str());
    if (reason != AvcLoaded)
        return reason;
    graph->AddFilter(demux, "AVC Demultiplexor");
    static const char* names[3] = {"Video", "Audio", "Meta"};
    for (int i = 0; i < 3; ++i) {
        if (!m_want[i])
            continue;
        graph->AddFilter(sinks[i], names[i]);
        EXPECT_EQ(graph->ConnectDirect(demux->GetPin(i), sinks[i]->GetPin(0), nullptr), S_OK) << names[i];
    }
    return reason;
}

std::vector<LONG> DemuxGraph::Run(LONG timeoutMs)
{
    std::vector<LONG> codes;
    if (control->Run() != S_OK && control->Run() != S_FALSE)
        return codes;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool done = false;
    while (!done && std::chrono::steady_clock::now() < deadline) {
        LONG code;
        LONG_PTR p1, p2;
        while (events->GetEvent(&code, &p1, &p2, 20) == S_OK) {
            codes.push_back(code);
            if (code == EC_ERRORABORT)
                errors.push_back(p1);
            events->FreeEventParams(code, p1, p2);
            if (code == EC_COMPLETE || code == EC_ERRORABORT)
                done = true;
        }
        // Recorders that all have their end of stream are done too (EC_COMPLETE may still be on
        // its way).
        bool ended = true;
        for (int i = 0; i < 3; ++i)
            if (m_want[i] && demux->GetPin(i)->IsConnected() && sinks[i]->EndsOfStream() == 0)
                ended = false;
        done = done || ended;
    }
    // Let an error event raised with the last end of stream arrive.
    LONG code;
    LONG_PTR p1, p2;
    while (events->GetEvent(&code, &p1, &p2, 50) == S_OK) {
        codes.push_back(code);
        if (code == EC_ERRORABORT)
            errors.push_back(p1);
        events->FreeEventParams(code, p1, p2);
    }
    control->Stop();
    return codes;
}

void DemuxGraph::Clear()
{
    for (SampleSink* s : sinks)
        s->Reset();
    errors.clear();
}

bool HaveFfmpeg() { return fixtures::HaveProgram("ffmpeg") && fixtures::HaveProgram("ffprobe"); }

const fixtures::AvchdClip& Clip(const std::string& name, const fixtures::AvchdClipSpec& spec)
{
    static std::map<std::string, fixtures::AvchdClip> clips;
    static std::mutex lock;
    std::lock_guard<std::mutex> guard(lock);
    auto it = clips.find(name);
    if (it != clips.end())
        return it->second;
    static const std::filesystem::path dir = fixtures::ScratchDir("avchd");
    std::string error;
    auto clip = fixtures::WriteAvchdClip(spec, dir / (name + ".mts"), &error);
    if (!clip) {
        ADD_FAILURE() << "clip " << name << ": " << error;
        clip = fixtures::AvchdClip{};
    }
    return clips.emplace(name, std::move(*clip)).first->second;
}

const fixtures::AvchdClip& Clip(const ClipCase& c)
{
    fixtures::AvchdClipSpec spec;
    spec.video = c.video;
    spec.packetSize = c.packetSize;
    spec.junkPrefix = c.junk;
    spec.bFrames = c.bFrames;
    spec.openGop = c.openGop;
    spec.mdpm = fixtures::DefaultCameraTable();
    return Clip(c.name, spec);
}

std::vector<int64_t> FfprobeFramePts(const std::filesystem::path& path)
{
    auto r = fixtures::RunProgram({"ffprobe", "-v", "error", "-select_streams", "v", "-show_entries", "frame=pts",
                                   "-of", "csv=p=0", path.string()});
    std::vector<int64_t> pts;
    for (const std::string& line : fixtures::OutputLines(r.out))
        if (line != "N/A")
            pts.push_back(std::stoll(line));
    return pts;
}

std::vector<MetaRecord> MetaRecords(const std::vector<Captured>& samples)
{
    std::vector<MetaRecord> records;
    for (const Captured& c : samples) {
        AvcMetaSample s{};
        std::memcpy(&s, c.data.data(), std::min(c.data.size(), sizeof s));
        MetaRecord r;
        r.time = c.start;
        r.rawPts = s.rawPts;
        r.position = s.position;
        r.pictureType = s.pictureType;
        r.picturesSinceI = s.picturesSinceI;
        r.pastStop = s.pastStop;
        const int count = s.listLength > 0 ? s.list[0] : 0;
        for (int i = 0; i < count && 1 + 5 * (i + 1) <= s.listLength; ++i) {
            fixtures::MdpmEntry e;
            std::memcpy(e.data(), s.list + 1 + 5 * i, 5);
            r.entries.push_back(e);
        }
        records.push_back(std::move(r));
    }
    return records;
}

int64_t FirstShownPts(const std::vector<MetaRecord>& records)
{
    for (const MetaRecord& r : records)
        if (r.time >= 0)
            return r.rawPts;
    return -1;
}

fixtures::AvchdClipSpec SmallSpec(int packetSize)
{
    fixtures::AvchdClipSpec spec;
    spec.video = fixtures::AvchdVideo::Small;
    spec.packetSize = packetSize;
    spec.frames = 36;
    spec.mdpm = fixtures::DefaultCameraTable();
    return spec;
}

std::vector<SyntheticUnit> WriteSynthetic(const SyntheticSpec& spec, const std::filesystem::path& path)
{
    using fixtures::Bytes;
    fixtures::TsWriter::Options options;
    options.packetSize = spec.packetSize;
    fixtures::TsWriter ts(options);
    ts.AddStream(0x1011, fixtures::TsH264Video);
    ts.AddStream(0x1100, fixtures::TsAc3Audio);
    ts.WritePsi();
    h264test::SpsSpec sps;
    sps.timeScale = 60000;
    sps.unitsInTick = 1001;
    sps.frameMbsOnly = false;
    sps.mbAdaptive = true;
    const Bytes spsNal = h264test::WithStartCode(h264test::MakeSps(sps));
    const Bytes ppsNal{0, 0, 0, 1, 0x68, 0xCE, 0x38, 0x80};
    Bytes ac3(1024, 0);
    const BYTE header[] = {0x0B, 0x77, 0x12, 0x34, 0x18, 0x40, 0x43, 0xE0};
    std::copy(std::begin(header), std::end(header), ac3.begin());
    const Bytes lpcm6 = fixtures::HdmvLpcmFrame(6, 0);

    // Decoding order of one GOP: I, then each reference followed by its B pictures.
    std::vector<int> types;
    for (int i = 0; i < spec.gopFrames;) {
        types.push_back(i == 0 ? 0 : 1);
        ++i;
        for (int b = 0; b < spec.bFrames && i < spec.gopFrames; ++b, ++i)
            types.push_back(2);
    }
    std::vector<SyntheticUnit> units;
    int display = 0;
    int pendingRef = -1;
    int audioCount = 0;
    const int total = spec.gops * spec.gopFrames;
    std::vector<int> displayOf(size_t(total), 0);
    for (int n = 0; n < total; ++n) {
        const int type = types[size_t(n % spec.gopFrames)];
        if (type == 2) {
            displayOf[size_t(n)] = display++;
        } else {
            if (pendingRef >= 0)
                displayOf[size_t(pendingRef)] = display++;
            pendingRef = n;
        }
    }
    if (pendingRef >= 0)
        displayOf[size_t(pendingRef)] = display++;
    for (int n = 0; n < total; ++n) {
        const int type = types[size_t(n % spec.gopFrames)];
        Bytes es;
        if (spec.delimiters)
            es = {0, 0, 0, 1, 0x09, BYTE(type << 5 | 0x10)};
        const Bytes slice{0, 0, 1, BYTE(type == 0 ? 0x65 : 0x41)};
        if (type == 0 && spec.sequenceHeader && !spec.sequenceAfterSlice) {
            es.insert(es.end(), spsNal.begin(), spsNal.end());
            es.insert(es.end(), ppsNal.begin(), ppsNal.end());
        }
        if (spec.mdpm) {
            const Bytes sei = fixtures::MdpmSeiNal(spec.mdpm(n));
            es.insert(es.end(), sei.begin(), sei.end());
        }
        es.insert(es.end(), slice.begin(), slice.end());
        if (type == 0 && spec.sequenceHeader && spec.sequenceAfterSlice) {
            es.insert(es.end(), spsNal.begin(), spsNal.end());
            es.insert(es.end(), ppsNal.begin(), ppsNal.end());
        }
        const int bytes = spec.bytesOf ? spec.bytesOf(n) : spec.unitBytes;
        if (int(es.size()) < bytes)
            es.resize(size_t(bytes), 0xAA);
        SyntheticUnit u;
        u.type = type;
        u.display = displayOf[size_t(n)];
        u.pts = spec.firstPts + int64_t(u.display) * 3003;
        auto writeAudio = [&] {
            fixtures::TsWriter::PesOptions a;
            a.streamId = 0xBD;
            a.pts = spec.firstPts + int64_t(audioCount++) * 2880;
            ts.WritePes(0x1100, spec.audio == SyntheticAudio::Lpcm6Channels ? lpcm6 : ac3, a);
        };
        if (spec.audio == SyntheticAudio::Ac3BeforeVideoOnly && n == 0)
            writeAudio();
        fixtures::TsWriter::PesOptions o;
        o.pts = u.pts;
        o.unboundedLength = true;
        u.position = ts.WritePes(0x1011, es, o);
        units.push_back(u);
        if ((spec.audio == SyntheticAudio::Ac3 || spec.audio == SyntheticAudio::Lpcm6Channels) && n % 3 == 0)
            writeAudio();
    }
    ts.Save(path);
    return units;
}

} // namespace avchdtest
