// The HDV layer in a graph as the burn-in program runs it: ffmpeg's decoded frames of a tape in RGB,
// each frame's compact record in an M2TFrameMetaMap the test fills from the demultiplexer's Meta
// samples; the items drawn into the band only and where the layout puts them, each frame from its
// own record, logos on turned frames, the text transparency, broken and odd stamps, the aspect of
// padded frames, and the recording times the writers get after the run.

#include "HdvTestSupport.h"

#include "core/testsupport/LayerTestSupport.h"
#include "core/testsupport/OverlayAviChecks.h"
#include "dshow/testsupport/ScriptedFilters.h"
#include "fixtures/Tools.h"
#include "gdi/AtlImage.h"
#include "hdv/M2TFrameMetaRecord.h"
#include "hdv/M2TLayerTrans.h"
#include "ui/UiTest.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstring>

namespace {

namespace fs = std::filesystem;
using namespace hdvtest;
using namespace scripted;
using testsupport::DecodeRawFrames;
using testsupport::LayerRun;
using testsupport::RawFrames;

// The length of one frame in 100 ns units, 40 ms at 25 frames per second. Maps built by hand key
// record n at n * kD, so the value has to agree with the stamps the graph puts on its samples.
constexpr REFERENCE_TIME kD = 400000;

const fixtures::HdvClip& Tape()
{
    // The tests decode at most the first three frames of this tape, and none of them uses its
    // sound.
    fixtures::HdvClipPlan plan = Plan1080();
    plan.frames = 12;
    plan.audio = false;
    return Clip("layer1080", plan);
}

// The compact record of every frame the demultiplexer describes, by its sample time.
std::vector<std::pair<REFERENCE_TIME, M2TFrameMeta>> TapeRecords()
{
    // The static is filled by the first call, so the demultiplexer graph runs once per process.
    // Each call returns its own copy, so take iterators from one named copy and not from two
    // calls.
    static const auto records = [] {
        std::vector<std::pair<REFERENCE_TIME, M2TFrameMeta>> r;
        DemuxGraph g(fixtures::HdvFormat::Hdv1080i, false, false, true);
        // A failed load leaves the list empty for the rest of the process. The maps then hold no
        // records, and the tests that expect drawn frames fail on their comparisons.
        if (g.Load(Tape().path) != HdvLoaded)
            return r;
        g.Run();
        for (const MetaRecord& m : MetaRecords(g.sinks[2]->Samples())) {
            // A new set for every sample, so that packs of one frame cannot carry over into the
            // record of the next.
            HdvPackSet set;
            CollectPacks1080(set, m.header, m.payload.data(), int32_t(m.payload.size()), m.header.place);
            // A frame flagged as having no metadata gets no entry at all, which the layer meets as
            // a missing record.
            if (!m.header.noMetadata)
                r.push_back({m.time, M2TFrameMetaOf(m.header, set.main, set.frame, set.shortPayload, set.rateType)});
        }
        return r;
    }();
    return records;
}

void FillMap(M2TFrameMetaMap& map, size_t frames)
{
    // Only records stamped before the end of the wanted frames go in. With frames = 3 the limit is
    // 1200000, so the stamps 0, 400000 and 800000 pass and 1200000 does not. The date source mode
    // 2 is the one NewLayer also gives the layer.
    map.SetEnabled(true);
    map.SetDateSourceMode(2);
    for (const auto& [time, record] : TapeRecords())
        if (time < REFERENCE_TIME(frames) * kD)
            map.Add(time, record);
}

using Times = testsupport::LayerTimes;

LayerRun RunLayer(CM2TLayerTrans* layer, const RawFrames& d, const GUID& subtype, Times times = {})
{
    return testsupport::RunLayerGraph(layer, d, subtype, kD, std::move(times));
}

CM2TLayerTrans* NewLayer(M2TFrameMetaMap* map)
{
    // The layer keeps a plain pointer to the map. Callers therefore declare the map before the
    // CComPtr that holds the layer, so that the layer is released first. They wrap the returned
    // pointer at once, before the graph takes references of its own.
    HRESULT hr = E_FAIL;
    auto* layer = new CM2TLayerTrans(&hr);
    EXPECT_EQ(hr, S_OK);
    layer->m_metaMap = map;
    layer->SetFrameDuration(kD);
    layer->SetDateSource(2, false, 0);
    return layer;
}

RawFrames Grey(int width, int height, int frames)
{
    // One byte value fills a whole frame, 0x40 for frame 0 and 0x41 for frame 1, so whatever is
    // drawn shows as a changed byte. The widths used here (320, 1440, 1920) give rows of a
    // multiple of 4 bytes, so no row padding is needed.
    RawFrames d{width, height, 3, {}};
    for (int n = 0; n < frames; ++n)
        d.frames.emplace_back(size_t(width) * size_t(height) * 3, BYTE(0x40 + n));
    return d;
}

uint32_t Bits(std::initializer_list<HdvItem> items)
{
    // The enumerator's value is the bit number: items with the values 0 and 2 give 1 + 4 = 5.
    // Naming an item twice changes nothing, as the bits are or-ed.
    uint32_t mask = 0;
    for (HdvItem i : items)
        mask |= 1u << int(i);
    return mask;
}

// Each enabled item's text (at most 12 characters) with its outline around it, as shown.
std::vector<QRect> ItemBoxes(const CM2TLayerTrans& layer)
{
    std::vector<QRect> boxes;
    const HdvTextLayout& l = layer.Layout();
    // At least 3 pixels to each side, more where the layout's own margin is wider. With a margin
    // of 5 and cells 20 wide, the box starts 6 left of the text and is 12 * 20 + 2 * 6 = 252 wide.
    const int margin = std::max(3, l.Margin() + 1);
    // Items that are switched off get no box, so a pixel drawn for one of them counts as stray.
    // The places are read after the run, from the layout the layer really used.
    for (int i = 0; i < kOverlayItems; ++i)
        if (layer.Items().On(i)) {
            const POINT at = l.Place(i);
            boxes.push_back(QRect(at.x - margin, at.y - 3, 12 * l.CellWidth() + 2 * margin, l.CellHeight() + 6));
        }
    return boxes;
}

TEST(HdvLayerGraph, DrawsOnlyInsideTheBandWhereTheLayoutPutsTheItems)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    struct Case {
        const char* name;
        const char* format;
        // Kept as an address because the byte loop recognises the ARGB32 case by comparing
        // pointers, not GUID contents.
        const GUID* subtype;
        bool topDown;
    };
    const Case cases[] = {
        {"rgb24", "bgr24", &MEDIASUBTYPE_RGB24, false},
        {"rgb32", "bgr0", &MEDIASUBTYPE_RGB32, false},
        {"argb32", "bgra", &MEDIASUBTYPE_ARGB32, false},
        {"rgb24 top-down", "bgr24", &MEDIASUBTYPE_RGB24, true},
    };
    const int W = 1440, H = 1080;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RawFrames d = DecodeRawFrames(Tape().path, 3, W, H, c.format, c.topDown);
        ASSERT_EQ(d.frames.size(), 3u);
        M2TFrameMetaMap map;
        FillMap(map, 3);
        auto* layer = NewLayer(&map);
        CComPtr<IBaseFilter> keep(layer);
        // The input's subtype, row order and reference size are set by hand before the graph runs,
        // and must describe the frames in d.
        layer->m_inputSubtype = *c.subtype;
        layer->m_topDown = c.topDown;
        layer->m_referenceWidth = W;
        layer->m_referenceHeight = H;
        layer->SetTextLevels(235, 0, 0, false);
        // The mask 0x77FF switches on the items of bits 0 to 10 and 12 to 14, and leaves bits 11
        // and 15 clear.
        layer->SetDisplayItems(0x77FF, false);
        const LayerRun r = RunLayer(layer, d, *c.subtype);
        ASSERT_EQ(r.end, EC_COMPLETE);
        ASSERT_EQ(r.frames.size(), 3u);
        ASSERT_GT(r.band.size, 0u);
        const std::vector<QRect> boxes = ItemBoxes(*layer);
        // Bytes per stored row, without padding: 1440 * 3 = 4320 for the 24-bit cases and 1440 * 4
        // = 5760 for the 32-bit ones.
        const size_t step = size_t(d.bytesPerPixel), row = size_t(W) * step;
        int drawn = 0, stray = 0;
        for (size_t n = 0; n < 3; ++n) {
            const auto& in = d.frames[n];
            const auto& out = r.frames[n].data;
            ASSERT_EQ(out.size(), in.size());
            for (size_t i = 0; i < in.size(); ++i) {
                // The band is a half-open byte range in the stored frame, so the byte at offset +
                // size already has to be unchanged.
                const bool inBand = i >= r.band.offset && i < r.band.offset + r.band.size;
                if (!inBand) {
                    ASSERT_EQ(out[i], in[i]) << "frame " << n << " byte " << i;
                } else if (c.subtype == &MEDIASUBTYPE_ARGB32 && i % 4 == 3) {
                    // Alpha is checked by itself and kept out of the drawn count, since an opaque
                    // alpha byte says nothing about where text was put.
                    ASSERT_EQ(out[i], 255) << "frame " << n << " byte " << i;
                } else if (out[i] != in[i] && i % step < 3) {
                    // This counts changed colour bytes, not pixels, so one pixel can add up to
                    // three. The fourth byte of RGB32 is passed over by the i % step test.
                    ++drawn;
                    const int x = int(i % row / step), stored = int(i / row);
                    const int y = c.topDown ? stored : H - 1 - stored;
                    stray += std::none_of(boxes.begin(), boxes.end(), [&](const QRect& b) { return b.contains(x, y); });
                }
            }
        }
        // Without a minimum the stray count would also be zero for a layer that draws nothing.
        EXPECT_GT(drawn, 1000);
        EXPECT_EQ(stray, 0);
    }
}

// The band reaches from a text at the top down to the reference rows a tape's layout keeps drawn;
// the rows between them are neither copied nor made opaque.
TEST(HdvLayerGraph, RowsBetweenATopTextAndTheReferenceRowsAreLeftAlone)
{
    const int W = 1440, H = 1080;
    RawFrames d{W, H, 4, {}};
    // Both frames are identical, colour 0x40 and alpha 0, so a row the layer worked on shows by
    // its alpha even where no text covers it. It also lets frame 0 serve as the reference for both
    // outputs.
    for (int n = 0; n < 2; ++n) {
        std::vector<uint8_t> frame(size_t(W) * H * 4, 0x40);
        for (size_t i = 3; i < frame.size(); i += 4)
            frame[i] = 0;  // an alpha the layer makes opaque wherever it works
        d.frames.push_back(std::move(frame));
    }
    M2TFrameMetaMap map;
    FillMap(map, 2);
    auto* layer = NewLayer(&map);
    CComPtr<IBaseFilter> keep(layer);
    layer->m_inputSubtype = MEDIASUBTYPE_ARGB32;
    layer->m_topDown = true;
    layer->m_referenceWidth = W;
    layer->m_referenceHeight = H;
    layer->SetTextLevels(235, 0, 0, false);
    // The time code 5 % from the left and 95 % from the bottom: at the top.
    BYTE positions[64] = {};
    // Two bytes belong to each item, the horizontal percentage first. The other items keep zeros,
    // which does not matter here because only the time code is switched on.
    positions[2 * HdvItemTimecode] = 5;
    positions[2 * HdvItemTimecode + 1] = 95;
    layer->SetLayout(0, positions, false);
    layer->SetDisplayItems(Bits({HdvItemTimecode}), false);
    const LayerRun r = RunLayer(layer, d, MEDIASUBTYPE_ARGB32);
    ASSERT_EQ(r.end, EC_COMPLETE);
    ASSERT_EQ(r.frames.size(), 2u);
    const size_t row = size_t(W) * 4;
    // The frames are top-down, so dividing a byte offset by the row length gives the picture line
    // directly, with no flip.
    const int bandTop = int(r.band.offset / row), bandBottom = int((r.band.offset + r.band.size) / row);
    const int text = int(layer->Layout().Place(HdvItemTimecode).y);
    ASSERT_LT(text, H / 4);
    ASSERT_GT(bandBottom, H * 3 / 4) << "the band reaches the reference rows";
    // Looks at every alpha byte across the full width, so a row counts as opaque only if the layer
    // worked on all of it and not just under the text.
    auto opaque = [&](const std::vector<uint8_t>& f, int y) {
        for (size_t i = size_t(y) * row + 3; i < size_t(y + 1) * row; i += 4)
            if (f[i] != 255)
                return false;
        return true;
    };
    for (const auto& f : r.frames) {
        const auto& out = f.data;
        ASSERT_EQ(out.size(), d.frames[0].size());
        // One row through the middle of the text and the last row of the band stand for the two
        // regions that must be worked on.
        EXPECT_TRUE(opaque(out, text + layer->Layout().CellHeight() / 2));
        EXPECT_TRUE(opaque(out, bandBottom - 1));
        int untouched = 0;
        // A row counts as untouched only if all its bytes equal the input, the zero alpha
        // included. Of a band of 900 rows, more than 300 must come through like this.
        for (int y = bandTop; y < bandBottom; ++y)
            untouched += std::equal(out.begin() + std::ptrdiff_t(size_t(y) * row),
                                    out.begin() + std::ptrdiff_t(size_t(y + 1) * row),
                                    d.frames[0].begin() + std::ptrdiff_t(size_t(y) * row));
        EXPECT_GT(untouched, (bandBottom - bandTop) / 3) << "band rows " << bandTop << " to " << bandBottom;
    }
}

// One picture shown four times: each frame draws the time code of its own record; a frame whose
// record is missing passes untouched.
TEST(HdvLayerGraph, EachFrameDrawsItsOwnRecordAndFramesWithoutOneStayUntouched)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    const RawFrames one = DecodeRawFrames(Tape().path, 1, 1440, 1080, "bgr24", false);
    ASSERT_EQ(one.frames.size(), 1u);
    RawFrames d = one;
    // With the same picture in all five frames, any difference between outputs comes from the
    // records. Frames 3 and 4 start at 1200000 and 1600000, beyond what FillMap(map, 3) takes in,
    // so they have no record.
    d.frames.assign(5, one.frames[0]);
    M2TFrameMetaMap map;
    FillMap(map, 3);
    auto* layer = NewLayer(&map);
    CComPtr<IBaseFilter> keep(layer);
    layer->SetDisplayItems(Bits({HdvItemTimecode}), false);
    const LayerRun r = RunLayer(layer, d, MEDIASUBTYPE_RGB24);
    ASSERT_EQ(r.frames.size(), 5u);
    for (size_t a = 0; a < 3; ++a) {
        EXPECT_NE(r.frames[a].data, one.frames[0]) << a;
        // The pairs 0-1, 0-2 and 1-2 must all differ, which catches a layer that draws one record
        // on every frame.
        for (size_t b = a + 1; b < 3; ++b)
            EXPECT_NE(r.frames[a].data, r.frames[b].data) << a << " " << b;
    }
    EXPECT_EQ(r.frames[3].data, one.frames[0]);
    EXPECT_EQ(r.frames[4].data, one.frames[0]);
    // The first frame's record is the one stamped at its time.
    const auto records = TapeRecords();
    // Searched by time and not taken as the first element, so the check does not depend on the
    // order in which the demultiplexer delivered the records.
    const auto atZero = std::find_if(records.begin(), records.end(), [](const auto& r) { return r.first == 0; });
    ASSERT_NE(atZero, records.end());
    M2TFrameMeta first{};
    ASSERT_TRUE(layer->FirstRecord(&first));
    // Compares every byte of the struct, any padding too, so the record must come back from the
    // layer exactly as the map was given it.
    EXPECT_EQ(std::memcmp(&first, &atZero->second, sizeof first), 0);
}

TEST(HdvLayerGraph, FullTextTransparencyLeavesEveryFrameAsItWas)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    const RawFrames d = DecodeRawFrames(Tape().path, 2, 1440, 1080, "bgr24", false);
    ASSERT_EQ(d.frames.size(), 2u);
    M2TFrameMetaMap map;
    FillMap(map, 2);
    auto* layer = NewLayer(&map);
    CComPtr<IBaseFilter> keep(layer);
    // The third argument is the text transparency in percent; the tests that expect visible text
    // pass 0.
    layer->SetTextLevels(235, 0, 100, false);
    const LayerRun r = RunLayer(layer, d, MEDIASUBTYPE_RGB24);
    ASSERT_EQ(r.frames.size(), 2u);
    // A band that is not empty shows that the layer had something to work on, so equal frames are
    // not just the result of an idle layer.
    ASSERT_GT(r.band.size, 0u);
    EXPECT_EQ(r.frames[0].data, d.frames[0]);
    EXPECT_EQ(r.frames[1].data, d.frames[1]);
}

M2TFrameMeta DatedRecord(BYTE zone, int64_t frame)
{
    // Every record carries the same date and time, 14 August 2007 at 10:20:30, with the digits
    // stored as BCD; only the time code, the stream time, the position and the picture type vary.
    // The frame number goes in as a plain byte, which reads the same in BCD for 0 to 9. Callers
    // use 0 to 2.
    DvPackTable main;
    main.Reset();
    const BYTE date[5] = {0x62, zone, 0x14, 0x08, 0x07};
    const BYTE time[5] = {0x63, 0xFF, 0x30, 0x20, 0x10};
    const BYTE timecode[5] = {0x13, BYTE(frame), 0x00, 0x00, 0x00};
    main.Store(date);
    main.Store(time);
    main.Store(timecode);
    DvPackTable none;
    none.Reset();
    M2TMetaHeader header{};
    // Stream times count 90 kHz ticks: one second plus 3600 per frame, the same 40 ms as kD.
    // Positions advance by 40 packets, so frame 2 lies at 15040.
    header.streamTime = 90000 + frame * 3600;
    header.position = frame * 188 * 40;
    header.chunk = int32_t(frame);
    header.pictureType = frame == 0 ? 1 : 2;
    return M2TFrameMetaOf(header, main, none, false, 2);
}

TEST(HdvLayerGraph, StampsAbortSkipOrDrawAsTheyCome)
{
    struct Case {
        const char* name;
        Times times;
        LONG end;
        // Compared only for runs that complete; an abort leaves open how many frames have already
        // reached the renderer.
        size_t delivered;
        int64_t skipped;
    };
    // Each pair is a sample's start and end. In the second case the starts are 0, kD, kD, 0 and 2
    // * kD. The third sample repeats the last start and is still drawn, the fourth goes back and
    // is dropped, which makes four delivered and one skipped.
    const Case cases[] = {
        {"broken first sample", {{0, 5}, {kD, 2 * kD}}, EC_ERRORABORT, 1, 0},
        {"equal start drawn, earlier dropped", {{0, kD}, {kD, 2 * kD}, {kD, 2 * kD}, {0, kD}, {2 * kD, 3 * kD}},
         EC_COMPLETE, 4, 1},
    };
    // A single grey picture, so each output can be held against d.frames[0] whatever stamp it
    // carries.
    const RawFrames d = Grey(320, 240, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        M2TFrameMetaMap map;
        map.SetEnabled(true);
        // Records at 0, kD and 2 * kD cover every start in the second case, so each delivered
        // frame has something to draw.
        for (int n = 0; n < 3; ++n)
            map.Add(n * kD, DatedRecord(0x09, n));
        auto* layer = NewLayer(&map);
        CComPtr<IBaseFilter> keep(layer);
        const LayerRun r = RunLayer(layer, d, MEDIASUBTYPE_RGB24, c.times);
        EXPECT_EQ(r.end, c.end);
        EXPECT_EQ(layer->EndSignalled(), c.end == EC_ERRORABORT);
        EXPECT_EQ(layer->SkippedFrames(), c.skipped);
        if (c.end == EC_ERRORABORT) {
            // Whatever reached the renderer before the abort is undrawn.
            for (const Received& f : r.frames)
                EXPECT_EQ(f.data, d.frames[0]);
            continue;
        }
        ASSERT_EQ(r.frames.size(), c.delivered);
        for (const Received& f : r.frames)
            EXPECT_NE(f.data, d.frames[0]);
        // The last frame drawn starts at 2 * kD, which is position 2, although four frames were
        // delivered.
        EXPECT_EQ(layer->ProgressPosition(), 2);
    }
}

TEST(HdvLayerGraph, FramesOfAnotherSizeKeepTheRecordingsAspect)
{
    struct Case {
        const char* name;
        int width, height;
        int32_t nativeWidth, nativeHeight;
        int64_t f1, f2;
    };
    // Frames of 1440 by 1080 shown at 16:9 have pixels of 4:3, as 1440 * 4 / 3 = 1920. The eight
    // extra lines of a 1088-line frame must not alter that: counted in, they would give about
    // 1.343 instead of 1.333. A native size of 0 by 0 leaves the layer to go by the first frame.
    const Case cases[] = {
        {"1080 as decoded, 1088 lines", 1440, 1088, 1440, 1080, 4, 3},
        {"1080 as recorded", 1440, 1080, 1440, 1080, 4, 3},
        {"1080 scaled to square pixels", 1920, 1080, 1440, 1080, 1, 1},
        {"first frame's size", 1440, 1080, 0, 0, 4, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        M2TFrameMetaMap map;
        map.SetEnabled(true);
        map.Add(0, DatedRecord(0x09, 0));
        auto* layer = NewLayer(&map);
        CComPtr<IBaseFilter> keep(layer);
        layer->m_referenceWidth = c.nativeWidth;
        layer->m_referenceHeight = c.nativeHeight;
        const LayerRun r = RunLayer(layer, Grey(c.width, c.height, 1), MEDIASUBTYPE_RGB24);
        ASSERT_EQ(r.frames.size(), 1u);
        const OverlayAspect a = layer->Aspect();
        // Multiplied crosswise, so a ratio that is not reduced passes as well: 8:6 against 4:3
        // gives 24 on both sides.
        EXPECT_EQ(a.f1 * c.f2, a.f2 * c.f1) << a.f1 << ":" << a.f2;
    }
}

// What the writers learn of the run: the first frame's date, the span drawn and the camera's zone.
TEST(HdvLayerGraph, RecordingTimesWithTheCamerasZone)
{
    struct Case {
        const char* name;
        BYTE zone;
        int32_t mode;
        int32_t minutes;
    };
    // The zone byte is read as BCD hours. 0x09 gives 9 * 60 = 540 minutes; 0x13 is 13, which wraps
    // to 13 - 24 = -11 hours or -660 minutes. 25 is no hour of the day, and 0x7FFFFFFF reports
    // that no zone is known. Mode 8 reports none even though the record has a valid zone byte.
    const Case cases[] = {
        {"nine hours east", 0x09, 2, 540},
        {"13 hours: 11 west", 0x13, 2, -660},
        {"25 hours: none", 0x25, 2, 0x7FFFFFFF},
        {"no zone byte", 0xFF, 2, 0x7FFFFFFF},
        {"file times", 0x09, 8, 0x7FFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        M2TFrameMetaMap map;
        map.SetEnabled(true);
        for (int n = 0; n < 3; ++n)
            map.Add(n * kD, DatedRecord(c.zone, n));
        auto* layer = NewLayer(&map);
        CComPtr<IBaseFilter> keep(layer);
        layer->SetDateSource(c.mode, false, 0);
        const LayerRun r = RunLayer(layer, Grey(320, 240, 3), MEDIASUBTYPE_RGB24);
        ASSERT_EQ(r.frames.size(), 3u);
        int64_t start = -1, end = -1;
        int32_t minutes = 0, mode = 0;
        layer->GetRecordingTimes(&start, &end, &minutes, &mode);
        EXPECT_EQ(minutes, c.minutes);
        EXPECT_EQ(mode, c.mode);
        // The expected date below is the one in the records, so it applies only to mode 2.
        if (c.mode != 2)
            continue;
        SYSTEMTIME st{};
        st.wYear = 2007;
        st.wMonth = 8;
        st.wDay = 14;
        st.wHour = 10;
        st.wMinute = 20;
        st.wSecond = 30;
        FILETIME ft{};
        ASSERT_TRUE(SystemTimeToFileTime(&st, &ft));
        // SystemTimeToFileTime applies no time zone, so the start is the camera's clock time as
        // recorded, whatever the zone byte says.
        EXPECT_EQ(start, int64_t((uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime));
        // FILETIME and sample times share the 100 ns unit. The records all hold the same second,
        // so the span comes from the stamps: it runs to the start of the third frame, 2 * kD, and
        // not to its end.
        EXPECT_EQ(end - start, 2 * kD);
    }
}

fs::path PngLogo(const fs::path& dir)
{
    QImage logo(160, 80, QImage::Format_ARGB32);
    logo.fill(Qt::transparent);
    QPainter painter(&logo);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(30, 160, 60));
    painter.drawRoundedRect(0, 0, 160, 80, 20, 20);
    painter.setBrush(QColor(250, 250, 250));
    // The circle sits at the left end, from 10 to 70 of 160 pixels, so a turned or mirrored logo
    // can be told apart in the saved pictures.
    painter.drawEllipse(10, 10, 60, 60);
    painter.end();
    const fs::path path = dir / "logo.png";
    logo.save(QString::fromStdString(path.string()));
    return path;
}

QImage Shown(const std::vector<BYTE>& bottomUpBgr, int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        const BYTE* row = &bottomUpBgr[size_t(height - 1 - y) * size_t(width) * 3];
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(row[x * 3 + 2], row[x * 3 + 1], row[x * 3]));
    }
    // Stretches the 1440 stored columns to 1080 * 16 / 9 = 1920, so the saved picture has the
    // shape a viewer sees.
    return image.scaled(height * 16 / 9, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// Turned frames with the user's positions and a logo, shown at 16:9, for the eye.
TEST(HdvLayerGraph, LogosOnTurnedFrames)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    const RawFrames d = DecodeRawFrames(Tape().path, 1, 1440, 1080, "bgr24", false);
    ASSERT_EQ(d.frames.size(), 1u);
    CImage logo;
    // Loaded once, outside the loop, so the image outlives each of the four layers that are handed
    // its address.
    ASSERT_EQ(logo.Load(PngLogo(fixtures::ScratchDir("hdv-layer-logos")).c_str()), S_OK);
    for (int degrees : {0, 90, 180, 270}) {
        SCOPED_TRACE(degrees);
        M2TFrameMetaMap map;
        FillMap(map, 1);
        auto* layer = NewLayer(&map);
        CComPtr<IBaseFilter> keep(layer);
        layer->m_rotation = degrees;
        layer->SetLayout(0, nullptr, false);
        layer->SetTextLevels(235, 0, 0, false);
        layer->SetFont("Arial", 45, 1);
        layer->SetDisplayItems(Bits({HdvItemTimecode, HdvItemRecDate, HdvItemRecTime, HdvItemIris}), false);
        layer->SetCustomText(Tape().path.c_str(), true, 0x055A, "@F");
        layer->SetLogo(&logo, 0x1E28, 120, 0);
        const LayerRun r = RunLayer(layer, d, MEDIASUBTYPE_RGB24);
        ASSERT_EQ(r.frames.size(), 1u);
        // The automatic check asks only that something was drawn. Whether the logo and the texts
        // stand right is judged from the pictures, one saved for each rotation.
        EXPECT_NE(r.frames[0].data, d.frames[0]);
        EXPECT_TRUE(Shown(r.frames[0].data, 1440, 1080)
                        .save(QString::fromStdString(
                            KobuScreenshotPath("hdv-layer-logo-" + std::to_string(degrees) + ".png"))));
    }
}

} // namespace
