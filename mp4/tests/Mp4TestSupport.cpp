/*
 * Supplies the clips of the tests and a small DirectShow graph that records what the demultiplexer
 * delivers. Clip makes a file from a named ffmpeg plan; CameraClip takes one such file apart
 * through the demultiplexer's own movie reader and writes its pictures into a new file beside
 * metadata tracks. DemuxGraph opens a file, connects a recorder to each output pin and keeps the
 * first failure in built, which a test must check before running it. The recorders then hold the
 * samples that StartTimes and MetaSamples turn into comparable values.
 */
#include "Mp4TestSupport.h"

#include "codecs/CodecIds.h"
#include "core/graph/GraphPins.h"
#include "dshow/base/Guids.h"
#include "core/testsupport/Mp4TestFixtures.h"
#include "fixtures/Tools.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>

namespace mp4play {

namespace {

using Args = std::vector<std::string>;

// The rate is passed to ffmpeg as text, so that 30000/1001 stays an exact fraction.
Args Picture(const std::string& rate, const std::string& duration = "1", const std::string& size = "160x120")
{
    return {"-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=" + rate + ":duration=" + duration};
}

Args Sound(const std::string& duration = "1", int frequency = 440)
{
    return {"-f", "lavfi", "-i", "sine=frequency=" + std::to_string(frequency) + ":sample_rate=48000:duration=" + duration};
}

Args Cat(std::initializer_list<Args> parts)
{
    Args out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// At most 12 pictures separate key pictures, and up to two B pictures in a row make decoding order
// differ from display order, so composition offsets are exercised.
const Args kX264{"-c:v", "libx264", "-pix_fmt", "yuv420p", "-preset", "veryfast", "-g", "12", "-bf", "2"};

struct ClipPlan {
    std::string name;
    Args args;
    std::string extension;
};

// The list is built on the first call and shared afterwards. In two-mono the explicit maps are
// needed because ffmpeg would otherwise keep a single sound stream. In edit-delay the offset
// applies to the input after it, so the sound starts 0.2 s after the picture.
const std::vector<ClipPlan>& Plans()
{
    static const std::vector<ClipPlan> plans = {
        {"h264-aac-2997", Cat({Picture("30000/1001", "2"), Sound("2"), kX264, {"-c:a", "aac", "-b:a", "48k", "-ac", "1"}}), "mp4"},
        {"h264-23976", Cat({Picture("24000/1001", "2.5"), kX264}), "mp4"},
        {"h264-24", Cat({Picture("24", "2.5"), kX264}), "mp4"},
        {"h264-48", Cat({Picture("48", "2.5"), kX264}), "mp4"},
        {"h264-25", Cat({Picture("25"), kX264}), "mp4"},
        {"h264-25-long", Cat({Picture("25", "2.5"), kX264}), "mp4"},
        {"h264-25-faststart", Cat({Picture("25", "2"), kX264, {"-movflags", "+faststart"}}), "mp4"},
        {"h264-50", Cat({Picture("50"), kX264}), "mp4"},
        {"h264-5994", Cat({Picture("60000/1001"), kX264}), "mp4"},
        {"hevc-ac3",
         Cat({Picture("25"), Sound(), {"-c:v", "libx265", "-pix_fmt", "yuv420p", "-x265-params", "log-level=error:keyint=12",
                                       "-tag:v", "hvc1", "-c:a", "ac3", "-b:a", "96k"}}),
         "mp4"},
        {"mpeg4-pcm", Cat({Picture("25"), Sound(), {"-c:v", "mpeg4", "-g", "12", "-bf", "2", "-c:a", "pcm_s16le"}}), "mov"},
        {"mpeg2-aac", Cat({Picture("25"), Sound(), {"-c:v", "mpeg2video", "-g", "12", "-bf", "2", "-c:a", "aac"}}), "mp4"},
        {"two-mono",
         Cat({Picture("25", "0.6"), Sound("0.6", 440), Sound("0.5", 880), kX264,
              {"-map", "0:v", "-map", "1:a", "-map", "2:a", "-c:a", "pcm_s16le"}}),
         "mov"},
        {"edit-delay",
         Cat({Picture("25", "0.6"), {"-itsoffset", "0.2"}, Sound("0.6"), kX264,
              {"-map", "0", "-map", "1", "-c:a", "aac"}}),
         "mp4"},
        {"video-only", Cat({Picture("25", "0.6"), kX264}), "mp4"},
    };
    return plans;
}

// Null means no decoder is known for the subtype; DemuxGraph then connects the pin straight to its
// recorder.
const CLSID* DecoderFor(const GUID& subtype)
{
    if (subtype == MEDIASUBTYPE_AVC1 || subtype == MEDIASUBTYPE_H264)
        return &CLSID_KobuH264VideoDecoder;
    if (subtype == MEDIASUBTYPE_HVC1 || subtype == MEDIASUBTYPE_H265)
        return &CLSID_KobuHevcVideoDecoder;
    if (subtype == MEDIASUBTYPE_MP4V)
        return &CLSID_KobuMpeg4VideoDecoder;
    if (subtype == MEDIASUBTYPE_MPEG2_VIDEO)
        return &CLSID_KobuMpeg2VideoDecoder;
    return nullptr;
}

} // namespace

// A failed ffmpeg run or an unknown name is recorded as a test failure here and gives an empty
// result, so callers only need to stop.
std::optional<std::filesystem::path> Clip(const std::string& name)
{
    for (const auto& p : Plans())
        if (p.name == name) {
            std::string error;
            auto path = fixtures::FfmpegClip(p.args, p.extension, &error);
            EXPECT_TRUE(path) << name << ": " << error;
            return path;
        }
    ADD_FAILURE() << "no clip " << name;
    return std::nullopt;
}

std::vector<std::string> ClipNames()
{
    std::vector<std::string> names;
    for (const auto& p : Plans())
        names.push_back(p.name);
    return names;
}

// Copies the first H.264 track of the 25 fps clip sample by sample, without encoding again, and
// puts the extra tracks after it. Any unreadable part gives an empty result, without a test
// failure of its own except where Clip records one.
std::optional<std::filesystem::path> CameraClip(const std::string& name, std::vector<fixtures::Mp4TrackSpec> extra,
                                                std::vector<fixtures::Mp4Box> moovBoxes, int rotation)
{
    auto source = Clip("h264-25");
    if (!source)
        return std::nullopt;
    auto movie = mp4test::OpenMovie(*source);
    if (!movie)
        return std::nullopt;
    for (auto& t : movie->tracks) {
        if (!t->TrackBox() || t->GetKind() != Mp4KindH264)
            continue;
        const auto& f = *t->Format();
        std::vector<ByteRange> units;
        int32_t spsCount = 0;
        if (!AvcConfigNalUnits(f.configuration.Data(), f.configurationLength, &units, &spsCount))
            return std::nullopt;
        std::vector<fixtures::Bytes> sps, pps;
        // The configuration lists its sequence parameter sets first: with spsCount 1 and two
        // units, unit 0 goes to sps and unit 1 to pps.
        for (size_t i = 0; i < units.size(); ++i)
            (int32_t(i) < spsCount ? sps : pps).emplace_back(units[i].Data(), units[i].Data() + units[i].Size());
        fixtures::Mp4TrackSpec video;
        video.handler = "vide";
        video.timeScale = uint32_t(t->TimeScale());
        video.sampleEntry = fixtures::VisualSampleEntry("avc1", uint16_t(f.width), uint16_t(f.height));
        video.sampleEntry.Add(fixtures::AvcC(sps, pps));
        video.width = uint32_t(f.width);
        video.matrix = fixtures::RotationMatrix(rotation);
        video.height = uint32_t(f.height);
        auto& time = *t->TimeTable();
        for (int32_t i = 0; i < t->Index()->sampleCount; ++i) {
            fixtures::Mp4Sample smp;
            smp.data.resize(size_t(t->Index()->SampleSize(i)));
            int32_t got = 0;
            if (FAILED(t->ReadSample(i, smp.data.data(), int32_t(smp.data.size()), &got)))
                return std::nullopt;
            int64_t num = 0, den = 1;
            time.GetSampleDurationFraction(i, &num, &den);
            // Turns 100 ns units into track units, multiplying before dividing to keep precision:
            // 400,000 at a time scale of 12,800 becomes 512.
            smp.duration = uint32_t(num * video.timeScale / den / 10000000);
            // Same conversion, but signed, since an offset may be negative; 800,000 at 12,800
            // becomes 1,024.
            smp.compositionOffset = int32_t(time.CompositionOffsetOf(i) * video.timeScale / 10000000);
            smp.sync = t->SyncTable()->IsSyncSample(i);
            video.samples.push_back(std::move(smp));
        }
        // The edit list hides the delay of the reordered pictures, as ffmpeg writes it.
        const int64_t total = time.TotalDuration();
        // The edit's length is in milliseconds (10,000,000 becomes 1,000), while its start is in
        // track units and equals the first picture's offset, so that picture is shown at time 0.
        video.edits.push_back({total / 10000, video.samples.empty() ? 0 : video.samples[0].compositionOffset, 1.0});
        fixtures::Mp4MovieSpec plan;
        plan.creationTime = 3700000000u;
        plan.tracks.push_back(std::move(video));
        for (auto& e : extra)
            plan.tracks.push_back(std::move(e));
        plan.extraMoovBoxes = std::move(moovBoxes);
        // The name alone decides folder and file, so two clips that must exist together need
        // different names.
        const auto path = fixtures::ScratchDir("mp4play-" + name) / (name + ".mp4");
        if (!fixtures::WriteMovie(path, plan))
            return std::nullopt;
        return path;
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> RotatedClip(int degrees)
{
    return CameraClip("rotate-" + std::to_string(degrees), {}, {}, degrees);
}

// Returns early on failure with the error in built; pins after the failing one then have no
// recorder.
DemuxGraph::DemuxGraph(const std::filesystem::path& path, bool decode)
{
    CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph));
    graph->QueryInterface(IID_PPV_ARGS(&control));
    graph->QueryInterface(IID_PPV_ARGS(&events));
    graph->QueryInterface(IID_PPV_ARGS(&seeking));
    CComPtr<IMediaFilter> filter;
    graph->QueryInterface(IID_PPV_ARGS(&filter));
    // With no reference clock the samples are not held back until their times, so a run goes as
    // fast as the data can be handled.
    filter->SetSyncSource(nullptr);

    CComPtr<IBaseFilter> source;
    CoCreateInstance(CLSID_AsyncReader, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&source));
    graph->AddFilter(source, path.string().c_str());
    CComQIPtr<IFileSourceFilter> load(source);
    // If the source has no file interface, built keeps its initial E_FAIL; otherwise it takes the
    // result of the load.
    if (!load || FAILED(built = load->Load(path.string().c_str(), nullptr)))
        return;
    demux = new Mpeg4Demultiplexor();
    // The reference held here keeps the filter alive for as long as the raw pointer beside it is
    // used.
    demuxRef = demux;
    graph->AddFilter(demux, "MP4 Demux");
    CComPtr<IPin> out, in;
    source->FindPin("Output", &out);
    // When no pin is found under the name Output, the first pin of the source is taken.
    if (!out) {
        CComPtr<IEnumPins> pins;
        source->EnumPins(&pins);
        pins->Next(1, &out, nullptr);
    }
    if (FAILED(built = graph->ConnectDirect(out, demux->GetPin(0), nullptr)))
        return;
    // Pin 0 is the input connected above, so the output pins start at 1.
    for (int i = 1; i < demux->GetPinCount(); ++i) {
        CBasePin* pin = demux->GetPin(i);
        CMediaType mt;
        pin->GetMediaType(0, &mt);
        auto* sink = new testsupport::SampleSink();
        sinks.push_back(sink);
        sinkRefs.emplace_back(sink);
        graph->AddFilter(sink, (std::string("Sink ") + std::to_string(i)).c_str());
        HRESULT hr = S_OK;
        // Only video is decoded; sound and metadata reach their recorders as the demultiplexer
        // delivers them.
        const CLSID* decoder = decode && mt.majortype == MEDIATYPE_Video ? DecoderFor(mt.subtype) : nullptr;
        if (decoder) {
            CComPtr<IBaseFilter> filter;
            hr = CoCreateInstance(*decoder, nullptr, CLSCTX_ALL, IID_PPV_ARGS(&filter));
            if (SUCCEEDED(hr))
                hr = graph->AddFilter(filter, "Video Decoder");
            // Each step runs only if the one before succeeded, so hr keeps the first error and the
            // check below sees it.
            if (SUCCEEDED(hr))
                hr = ConnectPinToFilterDirect(graph, pin, filter);
            CComPtr<IPin> decoded;
            if (SUCCEEDED(hr))
                hr = FindFilterPin(filter, PINDIR_OUTPUT, &decoded);
            if (SUCCEEDED(hr))
                hr = graph->ConnectDirect(decoded, sink->GetPin(0), nullptr);
        } else {
            hr = graph->ConnectDirect(pin, sink->GetPin(0), nullptr);
        }
        if (FAILED(hr)) {
            built = hr;
            return;
        }
        // The major type sorts the recorders: video and interleaved go to video, stream to meta
        // and the rest to audio. With several video pins the last one wins.
        if (mt.majortype == MEDIATYPE_Video || mt.majortype == MEDIATYPE_Interleaved)
            video = sink;
        else if (mt.majortype == MEDIATYPE_Stream)
            meta = sink;
        else
            audio.push_back(sink);
    }
    built = S_OK;
}

DemuxGraph::~DemuxGraph()
{
    // The graph must stop streaming before the members release the filters and recorders.
    if (control)
        control->Stop();
}

// Collects event codes until completion or an abort. On a timeout the codes gathered so far are
// returned, so a test must look for EC_COMPLETE itself; a failed start gives an empty list.
std::vector<LONG> DemuxGraph::RunToEnd(LONG timeoutMs)
{
    std::vector<LONG> codes;
    if (FAILED(control->Run()))
        return codes;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool done = false;
    while (!done && std::chrono::steady_clock::now() < deadline) {
        LONG code;
        LONG_PTR p1, p2;
        // The 20 ms wait keeps the outer loop from spinning, and the queue is emptied even after
        // the ending event, so codes behind it are kept too.
        while (events->GetEvent(&code, &p1, &p2, 20) == S_OK) {
            codes.push_back(code);
            events->FreeEventParams(code, p1, p2);
            if (code == EC_COMPLETE || code == EC_ERRORABORT)
                done = true;
        }
    }
    control->Stop();
    return codes;
}

void DemuxGraph::Pause()
{
    control->Pause();
    // Pausing may finish later than the call; this waits up to five seconds for it, so that the
    // first samples have normally arrived on return.
    OAFilterState state;
    control->GetState(5000, &state);
}

void DemuxGraph::Stop() { control->Stop(); }

void DemuxGraph::ClearRecorders()
{
    for (auto* s : sinks)
        s->Reset();
}

std::vector<int64_t> FfprobeFrameTimes(const std::filesystem::path& path)
{
    auto r = fixtures::RunProgram({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                   "frame=best_effort_timestamp_time", "-of", "csv=p=0", path.string()});
    std::vector<int64_t> times;
    for (const std::string& line : fixtures::OutputLines(r.out))
        if (!line.empty() && line != "N/A")
            times.push_back(std::llround(std::stod(line) * 1e7));
    return times;
}

std::vector<int64_t> StartTimes(const std::vector<testsupport::Captured>& samples)
{
    std::vector<int64_t> times;
    for (const auto& s : samples)
        times.push_back(s.start);
    return times;
}

// Samples of any other size are left out, so the result can be shorter than the input and the
// indexes need not match.
std::vector<Mp4MetaSample> MetaSamples(const std::vector<testsupport::Captured>& samples)
{
    std::vector<Mp4MetaSample> out;
    for (const auto& s : samples) {
        Mp4MetaSample m{};
        if (s.data.size() == sizeof m) {
            std::memcpy(&m, s.data.data(), sizeof m);
            out.push_back(m);
        }
    }
    return out;
}

} // namespace mp4play
