// The program-stream layer in a graph as the burn-in program builds it: the reader's video through
// the MPEG-2 decoder into the layer, its "Meta" pin into a grabber that fills the CPSMetaMap. Every
// frame carries its own record's date, the position and the report follow the recording; stamps
// are repaired, late frames dropped and counted; the display duration, fields and the end of a
// range; and the store's look-ups.

#include "PsBurnTestSupport.h"
#include "PsTestSupport.h"

#include "codecs/CodecIds.h"
#include "dshow/base/VideoFormats.h"
#include "dshow/testsupport/ScriptedFilters.h"
#include "fixtures/Tools.h"
#include "mpegps/AriDataRecord.h"
#include "mpegps/MetaSample307.h"
#include "mpegps/PSDemuxOutputPin.h"
#include "mpegps/PSDemultiplexor.h"
#include "mpegps/PSLayerTrans.h"
#include "ui/UiTest.h"
#include "win32/Kernel.h"

#include <gtest/gtest.h>

#include <QImage>

#include <climits>
#include <cstring>
#include <mutex>
#include <set>

namespace {

namespace fs = std::filesystem;
using namespace pstest;
using namespace scripted;

// {5A0C31E2-8D41-4C55-9E3B-6F1B2A7D9C01}
KOBU_DEFINE_GUID(CLSID_TestPsGrabber, 0x5A0C31E2, 0x8D41, 0x4C55, 0x9E, 0x3B, 0x6F, 0x1B, 0x2A, 0x7D, 0x9C, 0x01);

// One frame at 25 frames a second in units of 100 ns: 10,000,000 / 25 = 400,000.
constexpr REFERENCE_TIME kD = 400000;
// The overlay constants are bit numbers, so they are shifted to form the mask that SetItems takes.
constexpr uint32_t kDateAndTime = (1u << OverlayBitTime) | (1u << OverlayBitDate);

// A copy of a sample's start and bytes. The sample's buffer belongs to its allocator and may be
// reused once the renderer has returned.
struct MetaCopy {
    REFERENCE_TIME start = 0;
    std::vector<BYTE> bytes;
};

// The burn-in program's grabber on the "Meta" pin, ending the branch itself: each sample goes into
// the store and is kept for the test.
class MetaGrabber : public CBaseRenderer {
public:
    MetaGrabber(HRESULT* phr, CPSMetaMap* map)
        : CBaseRenderer(CLSID_TestPsGrabber, "PS grab", nullptr, phr), m_map(map)
    {
    }
    // Accepts byte streams alone; S_FALSE refuses the connection, so a wrongly wired pin fails at
    // Connect.
    HRESULT CheckMediaType(const CMediaType* pmt) override
    {
        return *pmt->Type() == MEDIATYPE_Stream ? S_OK : S_FALSE;
    }
    // Runs on the streaming thread. The bytes are copied before the lock is taken, which keeps the
    // lock short.
    HRESULT DoRenderSample(IMediaSample* sample) override
    {
        // Without a store the run just collects samples, as the reference run does.
        if (m_map)
            m_map->Put(sample);
        MetaCopy c;
        REFERENCE_TIME stop = 0;
        BYTE* p = nullptr;
        sample->GetPointer(&p);
        sample->GetTime(&c.start, &stop);
        c.bytes.assign(p, p + sample->GetActualDataLength());
        std::lock_guard<std::mutex> guard(m_lock);
        m_samples.push_back(std::move(c));
        return S_OK;
    }
    // Returns a copy under the lock, so the caller can walk it without racing the streaming
    // thread.
    std::vector<MetaCopy> Samples()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_samples;
    }

private:
    // Not owned: the store must outlive the graph that holds this filter.
    CPSMetaMap* m_map;
    std::mutex m_lock;
    std::vector<MetaCopy> m_samples;
};

// What one run leaves behind. An end of 0 means that the graph was not run, which fails the
// callers' check for EC_COMPLETE.
struct RecordingRun {
    LONG end = 0;
    std::vector<Received> frames;
    std::vector<MetaCopy> meta;
    LayerFrameFormat format;
};

// reader -> MPEG-2 decoder -> layer -> renderer, and the reader's "Meta" pin -> grabber.
RecordingRun RunRecording(const fs::path& clip, CPSLayerTrans* layer, CPSMetaMap* map)
{
    // A second reference beside the caller's own. The layer therefore survives this function and
    // can be asked for its report afterwards.
    CComPtr<IBaseFilter> layerRef(layer);
    RecordingRun r;
    auto* reader = new PSDemultiplexor();
    CComPtr<IBaseFilter> readerRef(reader);
    int32_t reason = -1;
    reader->Load(clip.c_str(), &reason);
    EXPECT_EQ(reason, 0);
    CComPtr<IBaseFilter> decoder;
    EXPECT_EQ(S_OK, CoCreateInstance(CLSID_KobuMpeg2VideoDecoder, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&decoder)));
    HRESULT hr = S_OK;
    auto* grabber = new MetaGrabber(&hr, map);
    CComPtr<IBaseFilter> grabberRef(grabber);
    auto* sink = new CaptureRenderer(&hr);
    CComPtr<IBaseFilter> sinkRef(sink);
    // The decoder is used below without a check, so a missing one has to end the run here.
    if (reason != 0 || !decoder)
        return r;
    // Declared after the filter references, so the graph is destroyed first, while the filters
    // still exist.
    Graph graph;
    graph.Add(reader, "PS reader");
    graph.Add(decoder, "MPEG Decoder Filter");
    graph.Add(layer, "PS layer");
    graph.Add(grabber, "PS grab");
    graph.Add(sink, "Sink");
    // Connected from the source downwards, because a transform filter settles its output type from
    // its connected input.
    EXPECT_EQ(S_OK, graph.Connect(reader->Pin(CByteDemultiplexor::VideoPin), PinOf(decoder, PINDIR_INPUT)));
    EXPECT_EQ(S_OK, graph.Connect(PinOf(decoder, PINDIR_OUTPUT), PinOf(layer, PINDIR_INPUT)));
    EXPECT_EQ(S_OK, graph.Connect(PinOf(layer, PINDIR_OUTPUT), sink->Input()));
    EXPECT_EQ(S_OK, graph.Connect(reader->Pin(CByteDemultiplexor::MetaPin), PinOf(grabber, PINDIR_INPUT)));
    r.end = graph.RunToEnd(60000);
    r.frames = sink->Samples();
    r.meta = grabber->Samples();
    r.format = layer->Format();
    return r;
}

const BurnClip& LayerClip()
{
    fixtures::PsClipPlan plan;
    plan.seconds = 1;
    plan.gop = 6;
    return RecordedClip("layerSmall", plan);
}

// The newest sample before the time + 1000, as the store finds it.
const MetaCopy* SampleAt(const std::vector<MetaCopy>& meta, REFERENCE_TIME t)
{
    // The margin is 1000 units, or 0.1 ms. The comparisons are strict and the list need not be
    // sorted; of two samples with the same start the first wins, just as the store drops the
    // second. The result is null when nothing is early enough, and it points into meta.
    const MetaCopy* found = nullptr;
    for (const MetaCopy& m : meta)
        if (m.start < t + 1000 && (!found || m.start > found->start))
            found = &m;
    return found;
}

bool HaveFfmpeg() { return fixtures::HaveProgram("ffmpeg") && fixtures::HaveProgram("ffprobe"); }

// The reference layer, the tested layer and the still layer share these settings. The test
// compares their pictures byte for byte, so a setting changed in one alone would break it.
void SetUpLayer(CPSLayerTrans* layer, uint32_t items)
{
    layer->m_inputSubtype = MEDIASUBTYPE_RGB32;
    layer->SetFrameRate(25, 1);
    layer->SetTextLevels(235, 0, 0, false);
    layer->SetItems(items, false);
    layer->SetDateSource(PsDateCamera, 0, false, nullptr);
}

// Gives the date in 100 ns units, the same unit as stream times, so the two can be added.
int64_t FileTimeOf(const SYSTEMTIME& t)
{
    FILETIME ft{};
    SystemTimeToFileTime(&t, &ft);
    return int64_t(uint64_t(ft.dwHighDateTime) << 32 | ft.dwLowDateTime);
}

// Runs the clip twice. The first run has no store and yields the bare pictures and the samples;
// the second draws on the pictures. Each picture of the second run is then rebuilt by hand from
// the first run's picture and the record that belongs to its start time, and must match exactly.
TEST(PsLayerGraph, EachFrameShowsItsOwnRecordsDate)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    const BurnClip& clip = LayerClip();
    ASSERT_TRUE(clip.made);
    // The frames as decoded: a layer without a store passes them unchanged.
    auto* plain = new CPSLayerTrans();
    CComPtr<IBaseFilter> plainRef(plain);
    SetUpLayer(plain, kDateAndTime);
    const RecordingRun reference = RunRecording(clip.path, plain, nullptr);
    ASSERT_EQ(reference.end, EC_COMPLETE);
    ASSERT_EQ(int(reference.frames.size()), ProbedFrames(clip.path));
    ASSERT_GE(reference.meta.size(), reference.frames.size());

    // Declared before the layer that points to it, so it is destroyed after that layer.
    CPSMetaMap map;
    // The records are in the store before their frames, as the reader sends them ahead.
    for (const MetaCopy& m : reference.meta)
        map.Put(m.start, m.bytes.data(), int32_t(m.bytes.size()));
    auto* layer = new CPSLayerTrans();
    CComPtr<IBaseFilter> layerRef(layer);
    SetUpLayer(layer, kDateAndTime);
    layer->m_metaMap = &map;
    // The grabber puts the same samples into the store again; a second sample of a time still held
    // is dropped there.
    const RecordingRun run = RunRecording(clip.path, layer, &map);
    ASSERT_EQ(run.end, EC_COMPLETE);
    ASSERT_EQ(run.frames.size(), reference.frames.size());

    const int W = run.format.width, H = run.format.height;
    ASSERT_EQ(W, 720);
    ASSERT_EQ(H, 576);
    std::set<int> seconds;
    const MetaCopy* last = nullptr;
    for (size_t n = 0; n < run.frames.size(); ++n) {
        SCOPED_TRACE("frame " + std::to_string(n));
        const MetaCopy* m = SampleAt(reference.meta, run.frames[n].start);
        ASSERT_NE(m, nullptr);
        ASSERT_EQ(int(m->bytes.size()), MetaField::Size);
        // After the loop this is the last frame's sample, which the position check needs.
        last = m;
        const BYTE* record = m->bytes.data() + MetaField::Header;
        SYSTEMTIME date{};
        AriRecord::DateTime(record, &date);
        seconds.insert(date.wSecond);
        // The same picture drawn alone with that record's date is the frame the layer passed on.
        auto* still = new CPSLayerTrans();
        CComPtr<IBaseFilter> stillRef(still);
        SetUpLayer(still, kDateAndTime);
        // DrawStill paints into the buffer it is given, so it gets a copy of the undrawn picture.
        std::vector<BYTE> expected = reference.frames[n].data;
        ASSERT_EQ(S_OK, still->DrawStill(expected.data(), W, H, 32, m->bytes.data(), record, &date));
        // Without this, a layer that draws nothing would pass the comparison on the next line.
        ASSERT_NE(expected, reference.frames[n].data);
        ASSERT_EQ(expected, run.frames[n].data);
    }
    // At least three different seconds, which shows that the date changes along the clip and not
    // just once at the start.
    EXPECT_GE(seconds.size(), 3u);

    int32_t block = 0;
    std::memcpy(&block, last->bytes.data() + MetaField::Block, sizeof block);
    EXPECT_EQ(layer->CurrentPosition(), block);
    EXPECT_EQ(layer->LostFrames(), 0);
    // The GPS time and the zone start at -1 while 0 is expected, so outputs left unwritten are
    // noticed.
    int64_t creation = 0, modification = 0, gpsTime = -1;
    int32_t zone = -1, source = 0;
    double latitude = 0, longitude = 0, altitude = 0;
    ASSERT_TRUE(layer->GetRunReport(&creation, &modification, &zone, &gpsTime, &latitude, &longitude, &altitude,
                                    &source));
    SYSTEMTIME first{};
    AriRecord::DateTime(SampleAt(reference.meta, run.frames[0].start)->bytes.data() + MetaField::Header, &first);
    EXPECT_EQ(creation, FileTimeOf(first));
    // The end of the recording is its first date plus the stream time from the first to the last
    // frame's start. With 25 steady frames that would be 24 x 400,000 units, or 0.96 s.
    EXPECT_EQ(modification, creation + (run.frames.back().start - run.frames[0].start));
    EXPECT_EQ(zone, 0);
    EXPECT_EQ(gpsTime, 0);   // the fixture's records carry no GPS time
    // The position is 35 degrees and 30.5 seconds north, or 35.008472.
    EXPECT_NEAR(latitude, 35 + 30.5 / 3600, 1e-9);
    EXPECT_NEAR(longitude, 139.75, 1e-9);
    EXPECT_NEAR(altitude, 12.5, 1e-9);
    EXPECT_EQ(source, PsDateCamera);

    // Looked at: the grid's date and time over the picture.
    QImage shown(run.frames[0].data.data(), W, H, W * 4, QImage::Format_RGB32);
    // RGB32 pictures arrive bottom row first while QImage expects the top row first, hence the
    // flip.
    EXPECT_TRUE(shown.mirrored().save(QString::fromStdString(KobuScreenshotPath("ps-layer-frame0.png"))));
}

// ---- Frames of a script: one grey picture per sample, the store filled by the test.

std::vector<BYTE> GreyPicture(int width, int height)
{
    // Three bytes a pixel without row padding. That is right for RGB24 as long as width x 3
    // divides by 4, as 160 x 3 = 480 does.
    return std::vector<BYTE>(size_t(width) * size_t(height) * 3, 0x60);
}

// A record per frame n at stream time n x kD: picture type I every fourth frame, byte position
// 10,000 x n, a camera record dated 14:30:n.
void FillStore(CPSMetaMap& map, int frames)
{
    for (int n = 0; n < frames; ++n) {
        MetaSample307 s;
        s.Set<int64_t>(MetaField::StreamPts, int64_t(n) * 3600);
        s.Set<int64_t>(MetaField::Position, int64_t(n) * 10000);
        s.Set<int32_t>(MetaField::Block, n);
        s.Set<int32_t>(MetaField::PictureType, n % 4 == 0 ? 1 : 2);
        s.Set<int32_t>(MetaField::RecordLength, kAriRecordSize);
        fixtures::AriRecordValues v;
        v.second = n;
        const fixtures::PsBytes record = fixtures::BuildAriRecord(v);
        std::memcpy(s.bytes + MetaField::Header, record.data(), record.size());
        map.Put(int64_t(n) * kD, s.bytes, s.Length());
    }
}

struct ScriptRun {
    LONG end = 0;
    std::vector<Received> frames;
};

ScriptRun RunScript(CPSLayerTrans* layer, const std::vector<std::pair<REFERENCE_TIME, REFERENCE_TIME>>& times,
                    int width = 160, int height = 120)
{
    CComPtr<IBaseFilter> layerRef(layer);
    CMediaType type;
    // The media type carries the layer's frame duration, so the frame rate must be set before this
    // function is called.
    KobuFillVideoType(&type, MEDIASUBTYPE_RGB24, width, height, layer->FrameDuration());
    std::vector<Sample> script;
    for (const auto& [start, stop] : times)
        script.push_back(Timed(GreyPicture(width, height), start, stop));
    HRESULT hr = S_OK;
    auto* source = new ScriptSource(&hr, type, std::move(script), 2, LONG(width * height * 3));
    CComPtr<IBaseFilter> sourceRef(source);
    auto* sink = new CaptureRenderer(&hr);
    CComPtr<IBaseFilter> sinkRef(sink);
    Graph graph;
    graph.Add(source, "Source");
    graph.Add(layer, "PS layer");
    graph.Add(sink, "Sink");
    ScriptRun r;
    EXPECT_EQ(S_OK, graph.Connect(source->Output(), PinOf(layer, PINDIR_INPUT)));
    EXPECT_EQ(S_OK, graph.Connect(PinOf(layer, PINDIR_OUTPUT), sink->Input()));
    r.end = graph.RunToEnd(20000);
    r.frames = sink->Samples();
    return r;
}

// Samples without gaps: number 2 runs from 800,000 to 1,200,000.
std::vector<std::pair<REFERENCE_TIME, REFERENCE_TIME>> Steady(int frames)
{
    std::vector<std::pair<REFERENCE_TIME, REFERENCE_TIME>> t;
    for (int n = 0; n < frames; ++n)
        t.push_back({n * kD, (n + 1) * kD});
    return t;
}

// One differing byte is enough. The comparison assumes the default size of RunScript, since a
// picture of another size would count as drawn.
bool Drawn(const Received& r) { return r.data != GreyPicture(160, 120); }

// Each case sends grey pictures with given stamps through a layer and checks which frames arrive,
// which of them are drawn on, with what stamps, and how many count as lost.
TEST(PsLayerGraph, StampsOrderDurationFieldsAndTheEndOfARange)
{
    struct Case {
        const char* name;
        std::vector<std::pair<REFERENCE_TIME, REFERENCE_TIME>> times;
        std::function<void(CPSLayerTrans&)> setUp;
        std::vector<bool> drawn;                                   // per frame delivered
        std::vector<std::pair<REFERENCE_TIME, REFERENCE_TIME>> out;   // empty: as sent
        int64_t lost;
    };
    const auto none = [](CPSLayerTrans&) {};
    const Case cases[] = {
        {"steady", Steady(3), none, {true, true, true}, {}, 0},
        {"one-unit samples anywhere",
         {{0, kD}, {kD, kD + 1}, {2 * kD, 2 * kD + 1}},
         none,
         {true, true, true},
         {{0, kD}, {kD, 2 * kD}, {2 * kD, 3 * kD}},
         0},
        {"a long first sample at 0 starts a frame before its end", {{0, 3 * kD}}, none, {true}, {{2 * kD, 3 * kD}}, 0},
        {"a short sample keeps its stamps", {{0, kD}, {kD, kD + 10}}, none, {true, true}, {}, 0},
        {"a late sample is dropped and counted",
         {{0, kD}, {2 * kD, 3 * kD}, {kD, 2 * kD}, {3 * kD, 4 * kD}},
         none,
         {true, true, true},
         {{0, kD}, {2 * kD, 3 * kD}, {3 * kD, 4 * kD}},
         1},
        {"a negative start is dropped", {{-kD, 0}, {0, kD}}, none, {true}, {{0, kD}}, 0},
        {"display duration of 2 frames",
         Steady(4),
         [](CPSLayerTrans& l) { l.SetDisplayDuration(1, 2, 1); },
         {true, true, false, false},
         {},
         0},
        {"display duration of 1 second at 2.5 frames a second",
         Steady(4),
         [](CPSLayerTrans& l) {
             // One second at 5/2 frames is 2.5, cut to 2 drawn frames. The stamps are still 40 ms
             // apart, so all four samples lie within a second of stream time; the limit must
             // therefore count frames. The rate is set after the duration, so the order of the two
             // calls must not matter.
             l.SetDisplayDuration(1, 1, 0);
             l.SetFrameRate(5, 2);
         },
         {true, true, false, false},
         {},
         0},
        {"fields: the second of each pair", Steady(4), [](CPSLayerTrans& l) { l.m_fields = true; },
         {false, true, false, true}, {}, 0},
        {"a range ending at the I picture at 40,000 and one frame more",
         Steady(7),
         [](CPSLayerTrans& l) { l.SetRangeEnd(35000, 1, false); },
         {true, true, true, true, true, true},
         {},
         0},
        {"a range within one group ends on its first frame",
         Steady(4),
         [](CPSLayerTrans& l) { l.SetRangeEnd(0, 2, true); },
         {true, true, true},
         {},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CPSMetaMap map;
        // Eight records cover the longest script, which has seven samples.
        FillStore(map, 8);
        auto* layer = new CPSLayerTrans();
        CComPtr<IBaseFilter> keep(layer);
        layer->m_metaMap = &map;
        layer->SetFrameRate(25, 1);
        layer->SetItems(kDateAndTime | (1u << OverlayBitCounter), false);
        // After the common settings, so that a case can override them, and before the run, which
        // reads the frame rate.
        c.setUp(*layer);
        const ScriptRun r = RunScript(layer, c.times);
        EXPECT_EQ(r.end, EC_COMPLETE);
        // Has to stop the test on a mismatch, as the loop uses the same index for both lists.
        ASSERT_EQ(r.frames.size(), c.drawn.size());
        for (size_t n = 0; n < r.frames.size(); ++n) {
            EXPECT_EQ(Drawn(r.frames[n]), c.drawn[n]) << "frame " << n;
            // The index into the sent times holds just when no earlier sample was dropped, so
            // cases that drop one must list their output stamps.
            const auto expected = c.out.empty() ? c.times[n] : c.out[n];
            EXPECT_EQ(r.frames[n].start, expected.first) << "frame " << n;
            EXPECT_EQ(r.frames[n].stop, expected.second) << "frame " << n;
        }
        EXPECT_EQ(layer->LostFrames(), c.lost);
    }
}

// The store is attached but stays empty, so the layer has nothing to draw and nothing to report.
TEST(PsLayerGraph, FramesWithoutARecordPassUnchanged)
{
    CPSMetaMap map;
    auto* layer = new CPSLayerTrans();
    CComPtr<IBaseFilter> keep(layer);
    layer->m_metaMap = &map;
    layer->SetFrameRate(25, 1);
    const ScriptRun r = RunScript(layer, Steady(2));
    ASSERT_EQ(r.frames.size(), 2u);
    EXPECT_FALSE(Drawn(r.frames[0]));
    EXPECT_FALSE(Drawn(r.frames[1]));
    EXPECT_EQ(layer->CurrentPosition(), 0);
    int64_t creation = -1;
    int32_t zone = 0;
    double latitude = 0;
    // Outputs the caller does not want may be null. Without a record the date is 0, the zone
    // INT_MAX and the latitude 400, a value outside the range of real latitudes.
    layer->GetRunReport(&creation, nullptr, &zone, nullptr, &latitude, nullptr, nullptr, nullptr);
    EXPECT_EQ(creation, 0);
    EXPECT_EQ(zone, INT_MAX);
    EXPECT_EQ(latitude, 400.0);
}

TEST(PsMetaMap, TakesTheNewestRecordBeforeTheTimeAndFreesTheOlderOnes)
{
    // Passes the header length alone, so these entries carry no camera record and hasRecord stays
    // 0.
    auto put = [](CPSMetaMap& map, int64_t key, BYTE type) {
        MetaSample307 s;
        s.Set<int32_t>(MetaField::PictureType, type);
        map.Put(key, s.bytes, MetaField::Header);
    };
    CPSMetaMap map;
    const PsFrameRecord* r = nullptr;
    EXPECT_FALSE(map.TakeUpTo(0, &r));
    put(map, 10000, 1);
    EXPECT_FALSE(map.TakeUpTo(9000, &r));   // 10,000 is not below 9,000 + 1,000
    ASSERT_TRUE(map.TakeUpTo(9001, &r));    // an entry 999 units later is taken
    EXPECT_EQ(r->key, 10000);
    put(map, 20000, 2);
    put(map, 30000, 3);
    put(map, 30000, 1);                     // a second sample of a time is dropped
    // The limit is 35,000 + 1,000, so 30,000 is the newest match. Its type of 3 shows that the
    // first sample of that time was kept.
    ASSERT_TRUE(map.TakeUpTo(35000, &r));
    EXPECT_EQ(r->key, 30000);
    EXPECT_EQ(r->frameType, 3);
    EXPECT_EQ(r->hasRecord, 0);
    EXPECT_EQ(map.Size(), 1u);              // the two older ones are gone
    // Clear also switches the store off: the following put is ignored, although 40,000 would be
    // well within the limit.
    map.Clear();
    put(map, 40000, 1);
    EXPECT_FALSE(map.TakeUpTo(50000, &r));  // cleared: disabled
}

TEST(PsMetaMap, ARecordHoldsTheSampleHeaderAndTheCameraRecord)
{
    MetaSample307 s;
    // This value and the position need more than 32 bits, as 5,000,000,000 is above 4,294,967,296,
    // so a field cut to 32 bits would show.
    s.Set<int64_t>(MetaField::StreamPts, 0x123456789LL);
    s.Set<int64_t>(MetaField::Position, 5000000000LL);
    s.Set<int32_t>(MetaField::Block, 50863);
    s.Set<int32_t>(MetaField::PictureType, 2);
    s.Set<int32_t>(MetaField::RecordLength, kAriRecordSize);
    for (int i = 0; i < kAriRecordSize; ++i)
        s.bytes[MetaField::Header + i] = BYTE(i);
    CPSMetaMap map;
    map.Put(777, s.bytes, s.Length());
    const PsFrameRecord* r = nullptr;
    ASSERT_TRUE(map.TakeUpTo(777, &r));
    // Read by raw offset and not by member name, which pins the memory layout of PsFrameRecord:
    // moving or resizing a member breaks this test. The block number is written as 32 bits and
    // read back as 64. The camera record starts at the odd offset 47, directly after its flag.
    const BYTE* raw = reinterpret_cast<const BYTE*>(r);
    int64_t v = 0;
    std::memcpy(&v, raw + 0, 8);
    EXPECT_EQ(v, 777);
    std::memcpy(&v, raw + 16, 8);
    EXPECT_EQ(v, 50863);
    std::memcpy(&v, raw + 24, 8);
    EXPECT_EQ(v, 5000000000LL);
    std::memcpy(&v, raw + 32, 8);
    EXPECT_EQ(v, 0x123456789LL);
    EXPECT_EQ(raw[44], 2);
    EXPECT_EQ(raw[46], 1);
    EXPECT_EQ(std::memcmp(raw + 47, s.bytes + MetaField::Header, size_t(kAriRecordSize)), 0);
    // A sample cut inside its record keeps what it carries and no more.
    CPSMetaMap cut;
    // The header still claims a full record, but just 10 bytes of it are passed. Byte 9 is the
    // last one carried; byte 10 must be 0 although the source holds 10 there.
    cut.Put(1, s.bytes, MetaField::Header + 10);
    ASSERT_TRUE(cut.TakeUpTo(1, &r));
    EXPECT_EQ(r->hasRecord, 1);
    EXPECT_EQ(r->record[9], 9);
    EXPECT_EQ(r->record[10], 0);
    cut.Put(2, s.bytes, MetaField::Header - 1);
    // One byte less than a header must not be stored. The older entry with key 1 may still be
    // returned, so the check is for key 2.
    EXPECT_FALSE(cut.TakeUpTo(2, &r) && r->key == 2);
}

} // namespace
