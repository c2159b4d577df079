// The AVCHD layer in a graph as the burn-in program runs it: ffmpeg's decoded frames of a clip in
// RGB, each frame's camera record in a FrameMetaMap the test fills, the items drawn into the band
// only; logos on turned frames; the text transparency; broken and odd timestamps; and the report
// the writers get after the run.

#include "AvcBurnTestSupport.h"
#include "AvchdTestSupport.h"

#include "avchd/AVCLayerTrans.h"
#include "core/testsupport/LayerTestSupport.h"
#include "core/testsupport/OverlayAviChecks.h"
#include "avchd/AvcFrameMeta.h"
#include "avchd/AvcOverlayItems.h"
#include "core/videofile/FrameMetaMap.h"
#include "dshow/testsupport/ScriptedFilters.h"
#include "fixtures/Tools.h"
#include "gdi/tests/GifTestFile.h"
#include "ui/UiTest.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cstring>

namespace {

namespace fs = std::filesystem;
using namespace avchdtest;
using namespace scripted;
using testsupport::LayerRun;
using testsupport::LayerTimes;
using testsupport::RunLayerGraph;

// One frame at 30000/1001 fps in 100 ns units: 10,000,000 * 1001 / 30000 = 333666.67, with the
// fraction dropped.
constexpr REFERENCE_TIME kD = 333666;

MetaTagTable TableOf(const std::vector<fixtures::MdpmEntry>& entries)
{
    // Fill takes a byte list that starts with the number of entries, followed by five bytes for
    // each. The count is a single byte, so a list can hold 255 entries at most.
    std::vector<BYTE> list{BYTE(entries.size())};
    for (const auto& e : entries)
        list.insert(list.end(), e.begin(), e.end());
    MetaTagTable t;
    t.Fill(list.data(), int32_t(list.size()));
    return t;
}

using Decoded = testsupport::RawFrames;

// ffmpeg's decode of the clip's first frames as bgr24, bgr0 or bgra, rows bottom-up unless asked.
Decoded Decode(const fs::path& clip, int frames, int width, int height, const char* format, bool topDown)
{
    return testsupport::DecodeRawFrames(clip, frames, width, height, format, topDown);
}

// One record per frame, keyed by the frame's stream time.
void FillMap(FrameMetaMap& map, const fixtures::AvchdClip& clip, size_t frames)
{
    const auto shown = clip.Frames();
    // Stops at the shorter of the two counts, so asking for more frames than the clip has adds no
    // records beyond its end.
    for (size_t n = 0; n < frames && n < shown.size(); ++n) {
        AvcRecordFields f;
        // The key has to equal the start time that the graph run gives frame n, otherwise the
        // layer finds no record for the frame. The tests therefore use the same kD for both.
        f.time = int64_t(n) * kD;
        f.frameNumber = int64_t(n);
        f.position = shown[n]->position;
        f.pts90k = shown[n]->pts;
        f.pictureType = shown[n]->pictureType;
        AvcFrameRecord record;
        BuildAvcFrameRecord(f, TableOf(shown[n]->mdpm), &record);
        map.Add(&record);
    }
}

// An empty list of times leaves the samples on the regular kD grid; the timestamp test passes its
// own.
LayerRun RunLayer(CAVCLayerTrans* layer, const Decoded& d, const GUID& subtype, LayerTimes times = {})
{
    return RunLayerGraph(layer, d, subtype, kD, std::move(times));
}

const fixtures::AvchdClip& SmallClip() { return Clip("layerSmall", SmallPlan()); }

const fixtures::AvchdClip& FullHdClip()
{
    fixtures::AvchdClipPlan plan;
    plan.video = fixtures::AvchdVideo::Progressive1080p;
    plan.frames = 12;
    plan.bFrames = 0;
    plan.mdpm = fixtures::DefaultCameraTable();
    return Clip("layer1080p", plan);
}

// Compares each output byte with the decoded input, so a single changed byte outside the reported
// band fails the test, in each pixel format and row order.
TEST(AvcLayerGraph, DrawsOnlyInsideTheBandInEveryFormat)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    const fixtures::AvchdClip& clip = SmallClip();
    // The ffmpeg format and the media subtype of a row have to describe the same byte layout,
    // because the decoded bytes are passed to the layer as they are.
    struct Case {
        const char* name;
        const char* format;
        const GUID* subtype;
        bool topDown;
    };
    const Case cases[] = {
        {"rgb24", "bgr24", &MEDIASUBTYPE_RGB24, false}, {"rgb32", "bgr0", &MEDIASUBTYPE_RGB32, false},
        {"argb32", "bgra", &MEDIASUBTYPE_ARGB32, false}, {"rgb24 top-down", "bgr24", &MEDIASUBTYPE_RGB24, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded d = Decode(clip.path, 6, 320, 240, c.format, c.topDown);
        ASSERT_EQ(d.frames.size(), 6u);
        FrameMetaMap map;
        FillMap(map, clip, 6);
        auto* layer = new CAVCLayerTrans();
        // The layer is given only the address of the map, so the map has to outlive the run.
        layer->m_metaMap = &map;
        layer->m_inputSubtype = *c.subtype;
        layer->m_topDown = c.topDown;
        layer->SetFrameRate(30000, 1001);
        layer->SetTextLevels(235, 0, 0, false);
        layer->SetDisplayItems(0x77FF, false);
        const LayerRun r = RunLayer(layer, d, *c.subtype);
        ASSERT_EQ(r.end, EC_COMPLETE);
        ASSERT_EQ(r.frames.size(), 6u);
        // An empty band would make every byte count as outside, and the check for a drawing would
        // then fail without saying why.
        ASSERT_GT(r.band.size, 0u);
        const int step = d.bytesPerPixel;
        bool drawn = false;
        for (size_t n = 0; n < 6; ++n) {
            const auto& in = d.frames[n];
            const auto& out = r.frames[n].data;
            ASSERT_EQ(out.size(), in.size());
            for (size_t i = 0; i < in.size(); ++i) {
                // The band is a range of bytes in buffer order with its end excluded, so it needs
                // no knowledge of the row direction.
                const bool inBand = i >= r.band.offset && i < r.band.offset + r.band.size;
                if (!inBand)
                    ASSERT_EQ(out[i], in[i]) << "frame " << n << " byte " << i;
                else if (c.subtype == &MEDIASUBTYPE_ARGB32 && i % 4 == 3)
                    ASSERT_EQ(out[i], 255) << "frame " << n << " byte " << i;
                else
                    drawn |= out[i] != in[i] && i % size_t(step) < 3;
            }
        }
        EXPECT_TRUE(drawn);
        // The band lies where the grid is: the lower part of the picture as shown.
        const int bandTop =
            c.topDown ? int(r.band.offset / (320 * step)) : 240 - int((r.band.offset + r.band.size) / (320 * step));
        // In a bottom-up buffer the first row is the lowest on screen. The end of the band
        // therefore marks its top: a band over buffer rows 20 to 59 starts at 240 - 60 = 180 from
        // the top of the picture.
        EXPECT_GT(bandTop, 120);
    }
}

// The disc on the left and the bar on the right differ in shape and colour, so a turned or
// mirrored logo can be told from an upright one.
std::filesystem::path PngLogo(const fs::path& dir)
{
    QImage logo(120, 60, QImage::Format_ARGB32);
    logo.fill(Qt::transparent);
    QPainter painter(&logo);
    painter.setBrush(QColor(220, 40, 40));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(0, 0, 60, 60);
    painter.setBrush(QColor(40, 80, 220));
    painter.drawRect(60, 10, 60, 40);
    // The painter has to let go of the image before it is saved.
    painter.end();
    const auto path = dir / "logo.png";
    logo.save(QString::fromStdString(path.string()));
    return path;
}

std::filesystem::path GifLogo(const fs::path& dir)
{
    // A yellow arrow pointing up on the transparent colour.
    std::vector<uint8_t> indices(60 * 60, 0);
    // The head widens by one pixel to each side per row, so row 10 covers x 20 to 40. The shaft
    // below covers x 23 to 37. The single tip shows which way the logo was turned.
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 60; ++x)
            if ((y < 30 && std::abs(x - 30) <= y) || (y >= 30 && std::abs(x - 30) < 8))
                indices[size_t(y * 60 + x)] = 1;
    const auto path = dir / "logo.gif";
    giftest::WriteFile(path.string(), giftest::MakeGif(60, 60, {{0, 255, 0}, {250, 220, 20}}, indices, 0));
    return path;
}

// Turns a frame buffer into an upright picture for comparing and saving. It expects 24-bit rows
// without padding, which holds for a width of 1920 because 5760 bytes is a multiple of four.
QImage PictureOf(const std::vector<BYTE>& bottomUpBgr, int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        // The rows are stored from the bottom up, so picture row 0 is read from the end of the
        // buffer.
        const BYTE* row = &bottomUpBgr[size_t(height - 1 - y) * size_t(width) * 3];
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(row[x * 3 + 2], row[x * 3 + 1], row[x * 3]));
    }
    return image;
}

TEST(AvcLayerGraph, ResizedFramesKeepTheClipsShutterTiming)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    // A 1080-line 25 fps clip burned to a smaller size (a DVD's resizer comes before the layer): the
    // layer gets frames of fewer lines, the texts keep the clip's timing. Shutter value 565 on 1080
    // lines at 25 fps is 1/50; on a standard-definition frame's line period it would be 1/25.
    const fixtures::AvchdClip& clip = SmallClip();
    const Decoded d = Decode(clip.path, 3, 320, 240, "bgr24", false);
    ASSERT_EQ(d.frames.size(), 3u);
    // The last two bytes are the shutter value, low byte first: 0x0235 is 565. With the 1125 total
    // lines of a 1080-line frame at 25 fps, that is 565 / 28125 s, or about 1/50.
    const MetaTagTable tags = TableOf({{0x7F, 0x00, 0x00, 0x35, 0x02}});
    FrameMetaMap map;
    const auto shown = clip.Frames();
    ASSERT_GE(shown.size(), 3u);
    for (int n = 0; n < 3; ++n) {
        AvcRecordFields f;
        f.time = n * kD;
        f.frameNumber = n;
        f.position = shown[size_t(n)]->position;
        f.pts90k = shown[size_t(n)]->pts;
        f.pictureType = shown[size_t(n)]->pictureType;
        AvcFrameRecord record;
        BuildAvcFrameRecord(f, tags, &record);
        map.Add(&record);
    }
    // Used for the graph run and for the reference drawings alike, so that the line timing is the
    // only thing that can make the pictures differ.
    auto settings = [](CAVCLayerTrans& l) {
        l.m_inputSubtype = MEDIASUBTYPE_RGB24;
        l.m_topDown = false;
        l.SetFrameRate(30000, 1001);
        l.SetTextLevels(235, 0, 0, false);
        // Only the shutter item is switched on, so a difference between two pictures can only come
        // from its text.
        l.SetDisplayItems(1u << OverlayBitShutter, false);
    };
    auto* layer = new CAVCLayerTrans();
    settings(*layer);
    layer->m_metaMap = &map;
    // These two values describe the clip before resizing. 400000 units of 100 ns are 1/25 s, and
    // they have to win over the 240 lines and the 30000/1001 rate that the layer sees on its
    // input.
    layer->m_sourceHeight = 1080;
    layer->m_sourceFrameDuration = 400000;
    const LayerRun r = RunLayer(layer, d, MEDIASUBTYPE_RGB24);
    ASSERT_EQ(r.end, EC_COMPLETE);
    ASSERT_EQ(r.frames.size(), 3u);

    // Reference drawings of the same frame: the still path is told the video's height.
    auto still = [&](int32_t videoHeight) {
        // The still is drawn in place, so it works on a copy and the decoded frame stays unchanged
        // for the comparisons below.
        std::vector<BYTE> picture = d.frames[0];
        CAVCLayerTrans l;
        settings(l);
        l.SetFrameRate(25, 1);   // a still follows the layer's own rate
        EXPECT_EQ(l.DrawStill(picture.data(), 320, 240, 24, videoHeight, 0, 1, nullptr, tags), S_OK);
        return picture;
    };
    const std::vector<BYTE> at1080 = still(1080), at240 = still(240);
    // Both conditions are needed before the final comparison means anything. If no text were
    // drawn, or if both heights gave the same text, the last check would pass even with the wrong
    // timing.
    ASSERT_NE(at1080, d.frames[0]) << "the shutter is drawn";
    ASSERT_NE(at1080, at240) << "the two timings give other texts";
    EXPECT_TRUE(r.frames[0].data == at1080) << "the burned shutter is the clip's";
}

// Burns a PNG and a GIF logo together with texts at each of the four rotations. The test itself
// checks only that the picture changed; the exact places are left to the saved screenshots.
TEST(AvcLayerGraph, LogosOnTurnedFrames)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    const fixtures::AvchdClip& clip = FullHdClip();
    const Decoded d = Decode(clip.path, 1, 1920, 1080, "bgr24", false);
    ASSERT_EQ(d.frames.size(), 1u);
    const fs::path dir = fixtures::ScratchDir("avchd-layer-logos");
    struct Turn {
        int degrees;
        const char* name;
    };
    // Both logo files are written once, before the loops, and are then loaded again by a new layer
    // for each rotation.
    for (const auto& [logoName, logoPath] : {std::pair{"png", PngLogo(dir)}, std::pair{"gif", GifLogo(dir)}}) {
        for (const Turn t : {Turn{0, "0"}, Turn{90, "90"}, Turn{180, "180"}, Turn{270, "270"}}) {
            SCOPED_TRACE(std::string(logoName) + " " + t.name);
            FrameMetaMap map;
            FillMap(map, clip, 1);
            auto* layer = new CAVCLayerTrans();
            layer->m_metaMap = &map;
            layer->m_rotation = t.degrees;
            layer->SetFrameRate(30000, 1001);
            layer->SetTextMode(0, nullptr, false);
            layer->SetDisplayItems((1u << OverlayBitTime) | (1u << OverlayBitDate) | (1u << OverlayBitTimeCode), false);
            layer->SetCustomText(clip.path.c_str(), true, 0x055A, "@F");
            // LoadLogo returns 0 on success. A logo that failed to load would otherwise go
            // unnoticed, because the texts alone already change the picture.
            ASSERT_EQ(layer->LoadLogo(logoPath.c_str(), 0x1E28, 150, 0), 0u);
            const LayerRun r = RunLayer(layer, d, MEDIASUBTYPE_RGB24);
            ASSERT_EQ(r.frames.size(), 1u);
            const QImage shown = PictureOf(r.frames[0].data, 1920, 1080);
            EXPECT_NE(shown, PictureOf(d.frames[0], 1920, 1080));
            // The file name carries the logo kind and the angle, so the eight pictures do not
            // overwrite one another.
            EXPECT_TRUE(shown.save(QString::fromStdString(
                KobuScreenshotPath(std::string("avchd-layer-logo-") + logoName + "-" + t.name + ".png"))));
        }
    }
}

// Draws the same frames once opaque and once at 50 percent. The opaque result supplies the pure
// drawing colour, from which the mixed value can be worked out for each byte.
TEST(AvcLayerGraph, TextTransparencyMixesTheDrawingWithTheFrame)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    const fixtures::AvchdClip& clip = SmallClip();
    const Decoded d = Decode(clip.path, 2, 320, 240, "bgr24", false);
    std::vector<BYTE> drawn[2];
    for (int transparency : {0, 50}) {
        FrameMetaMap map;
        FillMap(map, clip, 2);
        auto* layer = new CAVCLayerTrans();
        layer->m_metaMap = &map;
        layer->SetFrameRate(30000, 1001);
        layer->SetTextLevels(235, 0, transparency, false);
        const LayerRun r = RunLayer(layer, d, MEDIASUBTYPE_RGB24);
        ASSERT_EQ(r.frames.size(), 2u);
        // Dividing by 50 maps the two transparencies to slots 0 and 1. The second frame is kept
        // from both runs, so the two pictures show the same record.
        drawn[transparency / 50] = r.frames[1].data;
    }
    const auto& in = d.frames[1];
    int mixed = 0;
    for (size_t i = 0; i < in.size(); ++i) {
        // Bytes that the opaque drawing left alone say nothing about the mix.
        if (drawn[0][i] == in[i])
            continue;
        // Per pixel: a changed pixel keeps half of the frame's own value.
        const size_t pixel = i - i % 3;
        if (drawn[0][pixel] == in[pixel] && drawn[0][pixel + 1] == in[pixel + 1] && drawn[0][pixel + 2] == in[pixel + 2])
            continue;
        // The mix is a whole-number average that rounds down. A frame value of 100 under a drawn
        // 235 gives (5000 + 11750) / 100 = 167.
        EXPECT_EQ(drawn[1][i], (50 * in[i] + 50 * drawn[0][i]) / 100) << i;
        ++mixed;
    }
    // Makes sure that a fair amount of drawing was compared, since the loop checks nothing when no
    // byte changed.
    EXPECT_GT(mixed, 100);
}

// Feeds the layer samples with odd times. A stop time that is only one unit after the start is
// repaired, a sample that goes back in time is dropped and counted, and a broken first sample ends
// the run.
TEST(AvcLayerGraph, TimestampsAreRepairedOrRefused)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    const fixtures::AvchdClip& clip = SmallClip();
    const Decoded d = Decode(clip.path, 4, 320, 240, "bgr24", false);
    struct Case {
        const char* name;
        std::vector<std::pair<REFERENCE_TIME, REFERENCE_TIME>> times;
        LONG end;
        size_t delivered;
        int64_t outOfOrder;
    };
    // In the first row the first sample lasts just 5 units, and the run is expected to abort. In
    // the last row the sample at kD comes after the one at 2 * kD, so three of the four samples
    // arrive and one is counted as out of order.
    const Case cases[] = {
        {"broken first sample", {{0, 5}, {kD, 2 * kD}}, EC_ERRORABORT, 1, 0},
        {"one-unit samples", {{kD, kD + 1}, {2 * kD, 2 * kD + 1}, {3 * kD, 3 * kD + 1}}, EC_COMPLETE, 3, 0},
        {"out of order", {{0, kD}, {2 * kD, 3 * kD}, {kD, 2 * kD}, {3 * kD, 4 * kD}}, EC_COMPLETE, 3, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameMetaMap map;
        FillMap(map, clip, 4);
        auto* layer = new CAVCLayerTrans();
        // The counters are read after the graph is gone, so the test needs a reference of its own
        // to keep the layer alive.
        CComPtr<IBaseFilter> keep(layer);
        layer->m_metaMap = &map;
        layer->SetFrameRate(30000, 1001);
        const LayerRun r = RunLayer(layer, d, MEDIASUBTYPE_RGB24, c.times);
        EXPECT_EQ(r.end, c.end);
        EXPECT_EQ(layer->Aborted(), c.end == EC_ERRORABORT);
        if (c.end == EC_COMPLETE) {
            ASSERT_EQ(r.frames.size(), c.delivered);
            // Every delivered frame has to last one full frame, which for the one-unit samples
            // means that the layer replaced their stop time.
            for (const Received& f : r.frames)
                EXPECT_EQ(f.stop - f.start, kD);
        }
        EXPECT_EQ(layer->OutOfOrderCount(), c.outOfOrder);
    }
}

// What the writers learn of the run.
TEST(AvcLayerGraph, RunReportOfMakeModelZoneAndSpan)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    const Decoded d = Decode(SmallClip().path, 3, 320, 240, "bgr24", false);
    // Builds an entry from plain byte arguments, so that the letters of the model name can be
    // written as characters.
    auto entry = [](BYTE tag, BYTE a, BYTE b, BYTE c, BYTE e) { return fixtures::MdpmEntry{tag, a, b, c, e}; };
    struct Case {
        const char* name;
        std::vector<fixtures::MdpmEntry> tags;
        int32_t mode;
        int32_t zone;
        const char* make;
        const char* model;
    };
    // Together these give 17 May 2024, 14:30:00. The first byte, 0x12, is the zone in half hours:
    // 18 * 30 = 540 minutes.
    const auto date = entry(0x18, 0x12, 0x20, 0x24, 0x05), clock = entry(0x19, 0x17, 0x14, 0x30, 0x00);
    // Bit 0x20 of the zone byte is the sign, so 0x32 gives -540. 0x1E and 0x3F hold no usable zone
    // and give 0x7FFFFFFF, as does the row that takes its dates from file times. The model is
    // joined from tags 0xE4 and 0xE5 and ends at the zero byte. Without 0xE4 it stays empty, even
    // though 0xE5 is there.
    const Case cases[] = {
        {"Sony with a model", {date, clock, entry(0xE0, 0x01, 0x08, 0, 0), entry(0xE4, 'H', 'D', 'R', '-'),
                               entry(0xE5, 'C', 'X', '7', 0)}, 2, 540, "Sony", "HDR-CX7"},
        {"Sony without E4", {date, clock, entry(0xE0, 0x01, 0x08, 0, 0), entry(0xE5, 'C', 'X', '7', 0)}, 2, 540,
         "Sony", ""},
        {"Panasonic", {entry(0x18, 0x32, 0x20, 0x24, 0x05), clock, entry(0xE0, 0x01, 0x03, 0, 0)}, 2, -540,
         "Panasonic", ""},
        {"Canon, no zone", {entry(0x18, 0x1E, 0x20, 0x24, 0x05), clock, entry(0xE0, 0x10, 0x11, 0, 0)}, 2,
         0x7FFFFFFF, "Canon", ""},
        {"no zone either", {entry(0x18, 0x3F, 0x20, 0x24, 0x05), clock}, 2, 0x7FFFFFFF, "", ""},
        {"file times", {date, clock}, 8, 0x7FFFFFFF, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameMetaMap map;
        for (int n = 0; n < 3; ++n) {
            AvcRecordFields f;
            f.time = n * kD;
            f.frameNumber = n;
            AvcFrameRecord record;
            BuildAvcFrameRecord(f, TableOf(c.tags), &record);
            map.Add(&record);
        }
        auto* layer = new CAVCLayerTrans();
        // Keeps the layer alive past the run, because the report is fetched only afterwards.
        CComPtr<IBaseFilter> keep(layer);
        layer->m_metaMap = &map;
        layer->SetFrameRate(30000, 1001);
        layer->SetDateSource(c.mode, false, 0);
        const LayerRun r = RunLayer(layer, d, MEDIASUBTYPE_RGB24);
        ASSERT_EQ(r.frames.size(), 3u);
        int64_t created = 0, modified = 0, source = 0;
        int32_t zone = 0, mode = 0;
        double latitude = 0, longitude = 0, altitude = 0;
        std::string make, model;
        EXPECT_TRUE(layer->GetRunReport(&created, &modified, &zone, &source, &latitude, &longitude, &altitude, &mode,
                                        &make, &model));
        EXPECT_EQ(zone, c.zone);
        EXPECT_EQ(make, c.make);
        EXPECT_EQ(model, c.model);
        EXPECT_EQ(mode, c.mode);
        // None of the rows has GPS entries. The report then holds 400 for the latitude, which no
        // real position can have, and -1e9 for the altitude.
        EXPECT_EQ(latitude, 400.0);
        EXPECT_EQ(altitude, -1e9);
        // The creation time is compared only where it comes from the embedded date. With file
        // times as the source the tags do not decide it.
        if (c.mode == 2) {
            SYSTEMTIME st{};
            st.wYear = 2024;
            st.wMonth = 5;
            st.wDay = 17;
            st.wHour = 14;
            st.wMinute = 30;
            FILETIME ft{};
            SystemTimeToFileTime(&st, &ft);
            // The two halves of the FILETIME are joined into one count of 100 ns units. The
            // camera's clock is expected as it stands, 14:30, without the 540 minutes of the zone
            // taken off.
            EXPECT_EQ(created, int64_t(uint64_t(ft.dwHighDateTime) << 32 | ft.dwLowDateTime));
            // All three records carry the same clock value, so the distance of two frames can only
            // come from the frames' stream times, which are in the same 100 ns units.
            EXPECT_EQ(modified - created, 2 * kD);
        }
    }
}

// Checks the geometry through the layer's own answers and not through pixels, so it does not
// depend on how the texts look.
TEST(AvcLayerGraph, AspectAndTurnedPlacesOfTheParts)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    // A 1920 x 1088 stream meant for 1920 x 1080 keeps square pixels; upside down an item at X 5,
    // Y 20 is drawn at 1824 across and 216 plus the font height down.
    const fixtures::AvchdClip& clip = FullHdClip();
    Decoded tall = Decode(clip.path, 1, 1920, 1080, "bgr24", false);
    ASSERT_EQ(tall.frames.size(), 1u);
    // Adds eight rows of an even dark value to the decoded 1080. The height has to be raised with
    // it, so that the buffer size and the frame format still agree.
    tall.frames[0].resize(size_t(1920) * 1088 * 3, 16);
    tall.height = 1088;
    FrameMetaMap map;
    FillMap(map, clip, 1);
    auto* layer = new CAVCLayerTrans();
    CComPtr<IBaseFilter> keep(layer);
    layer->m_metaMap = &map;
    // These describe the picture the stream is meant for. Without them the extra eight lines would
    // have to be taken as part of the shape.
    layer->m_referenceWidth = 1920;
    layer->m_referenceHeight = 1080;
    layer->m_rotation = 180;
    layer->SetTextMode(0, nullptr, false);
    layer->SetFrameRate(30000, 1001);
    ASSERT_EQ(RunLayer(layer, tall, MEDIASUBTYPE_RGB24).frames.size(), 1u);
    EXPECT_TRUE(layer->Aspect().Square());
    // The places are worked out during the run, so they are read only after a frame has passed
    // through the layer.
    const POINT at = layer->ItemPlace(OverlayItemOfBit(OverlayBitTimeCode));
    // Upside down, the X of 5 percent counts from the right edge: 1920 - 96 = 1824.
    EXPECT_EQ(at.x, 1824);
    // The percentages are taken from the real 1088 lines. The font height is 54900 / 1000 = 54 and
    // the offset is 21810 / 100 = 218, both rounded down after the half is added, which makes 272.
    EXPECT_EQ(at.y, (1088 * 50 + 500) / 1000 + (1088 * 20 + 50) / 100);
}

} // namespace
