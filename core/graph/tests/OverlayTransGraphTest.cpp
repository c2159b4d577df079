// The bases of the burn-in overlay filters in running graphs: the alpha overlay's frame and time
// handling (order, range end, display duration, undrawable frames) and the layer's input types and
// timestamp repairs, each through a small family of the test's own.

#include "core/graph/AlphaOverlayTrans.h"
#include "core/graph/LayerOverlayTrans.h"
#include "core/testsupport/LayerTestSupport.h"

#include "dshow/base/Guids.h"
#include "dshow/base/VideoFormats.h"
#include "dshow/testsupport/ScriptedFilters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace scripted;

namespace {

// Runs the two overlay base classes through derived classes with trivial drawing, so that what
// reaches the end of the graph shows the bases' own handling. RunAlpha sends scripted metadata
// samples through a TestAlpha to a capturing renderer, and RunLayer sends raw RGB24 pictures with
// given times through a TestLayer. Rates, range ends and durations are set before the run; the
// captured frames and the filter's counters are read after it. Each of those tests holds its own
// reference, so the filter outlives the graph and can still be asked. The media type checks are
// called directly, without a graph.
KOBU_DEFINE_GUID(CLSID_TestAlpha, 0x7A1B0301, 0x1111, 0x4222, 0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x41);
KOBU_DEFINE_GUID(CLSID_TestLayer, 0x7A1B0302, 0x1111, 0x4222, 0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x42);

constexpr int kW = 32, kH = 16;
// 40 ms in units of 100 ns, which is one frame at 25 frames per second.
constexpr REFERENCE_TIME kD = 400000;

// A "Meta" sample of the test family: position, key flag, progress.
std::vector<BYTE> Meta(int64_t position, bool key, int64_t progress)
{
    // Position at offset 0, key flag at 8, progress at 9, 17 bytes in all. The progress is not
    // aligned, hence memcpy; ReadFacts takes the sample apart by the same offsets, so both must
    // change together.
    std::vector<BYTE> b(17);
    std::memcpy(b.data(), &position, 8);
    b[8] = key ? 1 : 0;
    std::memcpy(b.data() + 9, &progress, 8);
    return b;
}

// Draws every byte 0xAB, or nothing where told.
class TestAlpha : public CAlphaOverlayTrans {
public:
    TestAlpha() : CAlphaOverlayTrans("Test alpha", CLSID_TestAlpha) { SetOverlaySize(kW, kH); }
    bool prepares = true;
    std::vector<int64_t> undrawable;

protected:
    bool ReadFacts(const BYTE* data, int32_t length, SampleFacts* facts) override
    {
        // Checked before any field is read, since the progress reaches up to byte 16.
        if (length < 17)
            return false;
        std::memcpy(&facts->position, data, 8);
        facts->keyPicture = data[8] != 0;
        std::memcpy(&facts->progress, data + 9, 8);
        return true;
    }
    bool PrepareSurfaces(int32_t, int32_t) override { return prepares; }
    bool DrawOverlay(const BYTE*, int32_t, int64_t frame, REFERENCE_TIME, BYTE* out) override
    {
        // Returns before touching the buffer, so an empty picture for such a frame can only come
        // from the base class.
        for (int64_t n : undrawable)
            if (n == frame)
                return false;
        std::memset(out, 0xAB, ImageBytes());
        return true;
    }
};

struct AlphaRun {
    std::vector<Received> frames;
    LONG end = 0;
};

// If a connection fails, the result has end 0 and no frames, so a test that checks either one
// fails cleanly on a bad set-up.
AlphaRun RunAlpha(TestAlpha* alpha, std::vector<Sample> script)
{
    CComPtr<IBaseFilter> alphaRef(alpha);
    CMediaType meta;
    meta.SetType(&MEDIATYPE_Stream);
    meta.SetSubtype(&MEDIASUBTYPE_None);
    HRESULT hr = S_OK;
    auto* source = new ScriptSource(&hr, meta, std::move(script), 2, 64);
    CComPtr<IBaseFilter> sourceRef(source);
    auto* sink = new CaptureRenderer(&hr);
    CComPtr<IBaseFilter> sinkRef(sink);
    Graph graph;
    graph.Add(source, "Source");
    graph.Add(alpha, "Alpha");
    graph.Add(sink, "Sink");
    AlphaRun r;
    if (FAILED(graph.Connect(source->Output(), PinOf(alpha, PINDIR_INPUT))) ||
        FAILED(graph.Connect(PinOf(alpha, PINDIR_OUTPUT), sink->Input())))
        return r;
    r.end = graph.RunToEnd();
    r.frames = sink->Samples();
    return r;
}

// With the default, frames 0, 5 and 10 are key pictures, at positions 0, 5000 and 10000. Every
// sample lasts a single unit, so full-length frames at the output must get their stop time from
// the filter.
std::vector<Sample> Frames(int count, int keyEvery = 5)
{
    std::vector<Sample> script;
    for (int i = 0; i < count; ++i)
        script.push_back(Timed(Meta(1000 * i, i % keyEvery == 0, 10 + i), i * kD, i * kD + 1));
    return script;
}

bool AllBytes(const std::vector<BYTE>& data, BYTE value)
{
    // The size, 32 * 16 * 4 = 2048 bytes, is checked first because all_of is true for an empty
    // buffer.
    return data.size() == size_t(kW * kH * 4) &&
           std::all_of(data.begin(), data.end(), [&](BYTE b) { return b == value; });
}

TEST(AlphaOverlayTransGraph, FramesLastOneFrameAndOutOfOrderOnesAreCounted)
{
    auto* alpha = new TestAlpha;
    CComPtr<IBaseFilter> alphaRef(alpha);
    alpha->SetFrameRate(25, 1);
    std::vector<Sample> script = Frames(4);
    // Comes after the frame at 2 * kD but starts at kD / 2. Its progress of 99 would be the
    // highest of all if the dropped sample were taken into account.
    script.insert(script.begin() + 3, Timed(Meta(1500, false, 99), kD / 2, kD / 2 + 1));   // late
    script.push_back(Timed(Meta(9000, false, 5), -kD, 0));                                 // before the start
    const AlphaRun r = RunAlpha(alpha, std::move(script));
    ASSERT_EQ(r.end, EC_COMPLETE);
    ASSERT_EQ(r.frames.size(), 4u);
    for (size_t i = 0; i < r.frames.size(); ++i) {
        EXPECT_EQ(r.frames[i].start, REFERENCE_TIME(i) * kD);
        EXPECT_EQ(r.frames[i].stop, REFERENCE_TIME(i + 1) * kD);
        EXPECT_TRUE(r.frames[i].syncPoint);
        EXPECT_TRUE(AllBytes(r.frames[i].data, 0xAB));
    }
    // Six samples went in and four came out, yet only one of the two dropped ones counts as out of
    // order.
    EXPECT_EQ(alpha->OutOfOrderCount(), 1);
    // The last regular frame, number 3, carries 10 + 3.
    EXPECT_EQ(alpha->HighestProgress(), 13);
}

TEST(AlphaOverlayTransGraph, RangeEndsAfterItsKeyPictureAndTheFramesAfterIt)
{
    struct Case {
        int64_t end;
        int64_t extra;
        bool atFirst;
        size_t frames;
    };
    // The output runs up to and including the key picture that ends the range, then goes on for
    // the extra frames. For an end of 2000 that is frames 0 to 5, which is 6, plus 2, so 8. An end
    // of 5000 lies on the key picture itself, which is enough to end there: 6 frames. In the third
    // case frame 0 ends the range, and 1 + 3 gives 4.
    const Case cases[] = {
        {2000, 2, false, 8},   // the key picture at 5000 (frame 5), two more
        {5000, 0, false, 6},
        {0, 3, true, 4},       // one group of pictures: the first frame ends it
        {-1, 3, false, 12},    // no end
    };
    for (const Case& c : cases) {
        auto* alpha = new TestAlpha;
        CComPtr<IBaseFilter> alphaRef(alpha);
        alpha->SetRangeEnd(c.end, c.extra, c.atFirst);
        const AlphaRun r = RunAlpha(alpha, Frames(12));
        EXPECT_EQ(r.end, EC_COMPLETE);
        EXPECT_EQ(r.frames.size(), c.frames) << c.end << " " << c.extra;
        EXPECT_EQ(alpha->Ended(), c.end >= 0);
    }
}

TEST(AlphaOverlayTransGraph, DisplayDurationAndUndrawableFramesGoOutTransparent)
{
    // Five seconds at 30000/1001: 149 frames carry the items.
    TestAlpha limited;
    // 5 * 30000 / 1001 is 149.85, and only whole frames count.
    limited.SetDisplayDuration(true, 5, false);
    limited.SetFrameRate(30000, 1001);
    EXPECT_EQ(limited.DisplayFrames(), 149);

    auto* alpha = new TestAlpha;
    CComPtr<IBaseFilter> alphaRef(alpha);
    // With true the 3 counts frames, not seconds: frames 0 to 2 are within the duration, while 3
    // and 4 go out empty.
    alpha->SetDisplayDuration(true, 3, true);
    alpha->undrawable = {1};
    const AlphaRun r = RunAlpha(alpha, Frames(5));
    ASSERT_EQ(r.frames.size(), 5u);
    // The frame that could not be drawn is empty, never the buffer's earlier picture.
    const BYTE expected[] = {0xAB, 0, 0xAB, 0, 0};
    for (size_t i = 0; i < 5; ++i)
        EXPECT_TRUE(AllBytes(r.frames[i].data, expected[i])) << i;

    auto* unprepared = new TestAlpha;
    CComPtr<IBaseFilter> unpreparedRef(unprepared);
    // Failed preparation costs the pictures but not the samples: all three frames still arrive,
    // filled with zeros.
    unprepared->prepares = false;
    const AlphaRun u = RunAlpha(unprepared, Frames(3));
    ASSERT_EQ(u.frames.size(), 3u);
    for (const Received& f : u.frames)
        EXPECT_TRUE(AllBytes(f.data, 0));
}

TEST(AlphaOverlayTransGraph, OffersArgb32OfTheOverlaySize)
{
    auto* alpha = new TestAlpha;
    CComPtr<IBaseFilter> ref(alpha);
    CMediaType type;
    EXPECT_EQ(alpha->GetMediaType(0, &type), E_UNEXPECTED);   // not connected
    CMediaType meta;
    meta.SetType(&MEDIATYPE_Stream);
    meta.SetSubtype(&MEDIASUBTYPE_None);
    EXPECT_EQ(alpha->CheckInputType(&meta), S_OK);
    CMediaType video;
    KobuFillVideoType(&video, MEDIASUBTYPE_ARGB32, kW, kH, kD);
    EXPECT_EQ(alpha->CheckInputType(&video), E_FAIL);
    EXPECT_EQ(alpha->CheckTransform(&meta, &video), S_OK);
    // Each differs from the accepted type in one point: small is one pixel narrower, and rgb has
    // the same size and depth but no alpha channel.
    CMediaType small, rgb;
    KobuFillVideoType(&small, MEDIASUBTYPE_ARGB32, kW - 1, kH, kD);
    KobuFillVideoType(&rgb, MEDIASUBTYPE_RGB32, kW, kH, kD);
    EXPECT_EQ(alpha->CheckTransform(&meta, &small), VFW_E_TYPE_NOT_ACCEPTED);
    EXPECT_EQ(alpha->CheckTransform(&meta, &rgb), VFW_E_TYPE_NOT_ACCEPTED);
}

// Draws nothing; the base's time handling is what is looked at.
class TestLayer : public CLayerOverlayTrans {
public:
    TestLayer() : CLayerOverlayTrans("Test layer", CLSID_TestLayer) {}
    // Counts the frames that got as far as drawing, which tells a frame dropped beforehand from
    // one drawn and then lost.
    int drawn = 0;
    void SetTextLayout(int32_t, const BYTE*, bool) override {}
    void SetDisplayItems(uint32_t, bool) override {}
    void SetTextFormats(const LayerTextFormats&) override {}

protected:
    bool PrepareLayer(const LayerFrameFormat&) override { return true; }
    HRESULT DrawVideoFrame(BYTE*, REFERENCE_TIME, REFERENCE_TIME, int64_t) override
    {
        ++drawn;
        return S_OK;
    }
};

using testsupport::LayerRun;

LayerRun RunLayer(TestLayer* layer, testsupport::LayerTimes times)
{
    // A row of 32 pixels takes 96 bytes, already a multiple of four, so the picture needs no row
    // padding.
    const testsupport::RawFrames frames{kW, kH, 3, {std::vector<BYTE>(size_t(kW * kH * 3), 7)}};
    return testsupport::RunLayerGraph(layer, frames, MEDIASUBTYPE_RGB24, kD, std::move(times));
}

TEST(LayerOverlayTransGraph, BrokenFirstSampleAbortsTheGraph)
{
    auto* layer = new TestLayer;
    CComPtr<IBaseFilter> layerRef(layer);
    layer->SetFrameRate(25, 1);
    // The first sample lasts 5 units and counts as broken, while the first sample of 100 units in
    // the next test is repaired. The good second sample does not save the run.
    const LayerRun r = RunLayer(layer, {{0, 5}, {kD, 2 * kD}});
    EXPECT_EQ(r.end, EC_ERRORABORT);
    EXPECT_TRUE(layer->Aborted());
    EXPECT_EQ(layer->drawn, 0);
}

TEST(LayerOverlayTransGraph, ShortSamplesAreRestampedOneFrameLong)
{
    struct Case {
        const char* name;
        std::vector<std::pair<REFERENCE_TIME, REFERENCE_TIME>> in, out;
    };
    // A short sample keeps its start and gets a stop one frame later: {0, 100} becomes {0, kD}. A
    // first sample that is too long keeps its stop instead, and its start moves to one frame
    // before it: {0, 3 * kD} becomes {2 * kD, 3 * kD}, which still meets the next sample. A short
    // sample later in the stream is repaired like a short first one.
    const Case cases[] = {
        // (A one-unit first sample at 0 is a broken one: see above.)
        {"one unit", {{kD, kD + 1}, {2 * kD, 2 * kD + 1}, {3 * kD, 3 * kD + 1}, {4 * kD, 4 * kD + 1}},
         {{kD, 2 * kD}, {2 * kD, 3 * kD}, {3 * kD, 4 * kD}, {4 * kD, 5 * kD}}},
        {"short first", {{0, 100}, {kD, kD + 100}, {2 * kD, 3 * kD}}, {{0, kD}, {kD, 2 * kD}, {2 * kD, 3 * kD}}},
        {"long first", {{0, 3 * kD}, {3 * kD, 4 * kD}}, {{2 * kD, 3 * kD}, {3 * kD, 4 * kD}}},
        {"fields later", {{0, kD}, {kD, 2 * kD}, {2 * kD, 2 * kD + 50}, {3 * kD, 4 * kD}},
         {{0, kD}, {kD, 2 * kD}, {2 * kD, 3 * kD}, {3 * kD, 4 * kD}}},
    };
    for (const Case& c : cases) {
        auto* layer = new TestLayer;
        CComPtr<IBaseFilter> layerRef(layer);
        layer->SetFrameRate(25, 1);
        const LayerRun r = RunLayer(layer, c.in);
        ASSERT_EQ(r.end, EC_COMPLETE) << c.name;
        ASSERT_EQ(r.frames.size(), c.out.size()) << c.name;
        for (size_t i = 0; i < c.out.size(); ++i) {
            EXPECT_EQ(r.frames[i].start, c.out[i].first) << c.name << " " << i;
            EXPECT_EQ(r.frames[i].stop, c.out[i].second) << c.name << " " << i;
        }
        // The stream times are those after the repair, so the long first sample gives 2 * kD here
        // and not 0.
        EXPECT_EQ(layer->FirstStreamTime(), c.out.front().first) << c.name;
        EXPECT_EQ(layer->LastStreamTime(), c.out.back().first) << c.name;
    }
}

TEST(LayerOverlayTransGraph, OutOfOrderFramesAreDroppedAndCounted)
{
    auto* layer = new TestLayer;
    CComPtr<IBaseFilter> layerRef(layer);
    layer->SetFrameRate(25, 1);
    EXPECT_EQ(layer->FirstStreamTime(), CLayerOverlayTrans::kNoTime);
    // The third sample starts at kD, after one at 2 * kD has passed, and is dropped before
    // drawing. The fourth is later than both and goes through.
    const LayerRun r = RunLayer(layer, {{0, kD}, {2 * kD, 3 * kD}, {kD, 2 * kD}, {3 * kD, 4 * kD}});
    ASSERT_EQ(r.frames.size(), 3u);
    EXPECT_EQ(layer->OutOfOrderCount(), 1);
    EXPECT_EQ(layer->drawn, 3);
}

TEST(LayerOverlayTransGraph, TakesOnlyItsSubtypeBottomUp)
{
    // Lives on the stack, so nothing here may take and release a reference to it: the last release
    // would delete it.
    TestLayer layer;
    layer.m_inputSubtype = MEDIASUBTYPE_RGB32;
    // One frame is 10000000 * 1001 / 30000 = 333666.67 units, cut to 333666. The types below are
    // made with a duration of 0, so that value can only come from the filter.
    layer.SetFrameRate(30000, 1001);
    CMediaType rgb32, rgb24, topDown;
    KobuFillVideoType(&rgb32, MEDIASUBTYPE_RGB32, 1920, 1088, 0);
    KobuFillVideoType(&rgb24, MEDIASUBTYPE_RGB24, 1920, 1088, 0);
    // A negative height marks a top-down picture.
    KobuFillVideoType(&topDown, MEDIASUBTYPE_RGB32, 1920, -1088, 0);
    EXPECT_EQ(layer.CheckInputType(nullptr), E_POINTER);
    EXPECT_EQ(layer.CheckInputType(&rgb24), VFW_E_TYPE_NOT_ACCEPTED);
    EXPECT_EQ(layer.CheckInputType(&topDown), VFW_E_TYPE_NOT_ACCEPTED);
    ASSERT_EQ(layer.CheckInputType(&rgb32), S_OK);
    // The filter's frame duration goes into the type.
    EXPECT_EQ(reinterpret_cast<const VIDEOINFOHEADER*>(rgb32.Format())->AvgTimePerFrame, 333666);
    // No pin was connected, so it is the accepting CheckInputType call that filled in the format.
    EXPECT_EQ(layer.Format().stride, 1920 * 4);
    EXPECT_EQ(layer.Format().height, 1088);
    EXPECT_FALSE(layer.Format().alpha);
}

} // namespace
