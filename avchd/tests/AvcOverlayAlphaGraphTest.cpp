// What the AVCHD overlay AVI's pictures hold, decoded by ffmpeg: alpha only around the chosen items
// with the opacity of the outline, items where the position table puts them, the layouts laid over
// the clip's own frames to look at, a marked range and the display duration.

#include "AvcBurnTestSupport.h"
#include "AvchdTestSupport.h"

#include "avchd/AVCAlphaTrans.h"
#include "avchd/AvcOverlayItems.h"
#include "core/testsupport/OverlayLook.h"
#include "core/testsupport/PlayerTestSupport.h"
#include "fixtures/Tools.h"
#include "ui/UiTest.h"

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>

namespace {

namespace fs = std::filesystem;
using namespace avchdtest;

const fixtures::AvchdClip& FullHdClip()
{
    fixtures::AvchdClipPlan plan;
    plan.video = fixtures::AvchdVideo::Progressive1080p;
    plan.frames = 12;
    // Without B frames the pictures are stored in the order they are shown.
    plan.bFrames = 0;
    plan.mdpm = fixtures::DefaultCameraTable();
    return Clip("alpha1080p", plan);
}

fs::path OutputOf(const std::string& name)
{
    // Static, so all tests of the run share one scratch folder; output names must therefore
    // differ, or the earlier file must be gone.
    static const fs::path dir = fixtures::ScratchDir("avchd-overlay-alpha");
    return dir / (name + ".avi");
}

using testsupport::AlphaPixels;
using testsupport::ReadAlphaPixels;

TEST(AvcOverlayAlphaGraph, AlphaOnlyAroundTheItemsWithTheOutlinesOpacity)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    const fixtures::AvchdClip& clip = FullHdClip();
    const uint32_t mask = (1u << OverlayBitTimeCode) | (1u << OverlayBitTime) | (1u << OverlayBitDate) | (1u << OverlayBitShutter) |
                          (1u << OverlayBitGain) | (1u << OverlayBitWhiteBalance);
    struct Case {
        // Transparency is a percentage and opacity its opposite on a scale to 255, cut to a whole
        // number: 50 gives 127.5 and so 127.
        int transparency, opacity;
        bool box;
    };
    for (const Case c : {Case{0, 255, false}, Case{50, 127, false}, Case{100, 0, false}, Case{50, 127, true}}) {
        SCOPED_TRACE(c.transparency);
        // Both cases with transparency 50 share this name, which works because each pass removes
        // its file at the end.
        const fs::path out = OutputOf("opacity" + std::to_string(c.transparency));
        std::vector<QRect> allowed;
        OverlayAviJob job;
        job.compressor = "Uncompressed";
        job.setUp = [&](CAVCAviBurnGraph& g) {
            g.m_positionType = 0;
            g.m_itemMask = mask;
            g.SetTextLevels(100, 0, c.transparency, c.box);
        };
        // The item places are asked for after the run, while the graph still exists. The
        // rectangles are kept outside the lambda for the pixel check that follows.
        job.afterRun = [&](CAVCAviBurnGraph& g) {
            CAVCAlphaTrans* a = g.Alpha();
            EXPECT_EQ(a->Opacity(), c.opacity);
            // Each item's text (at most 12 characters) with its outline or box around it.
            for (int bit : {OverlayBitTimeCode, OverlayBitTime, OverlayBitDate, OverlayBitShutter, OverlayBitGain, OverlayBitWhiteBalance}) {
                const POINT at = a->ItemPlace(OverlayItemOfBit(bit));
                // The outline's reach grows with the letters but is at least 3 pixels: a cell
                // height of 36 gives 36 / 6 + 1 = 7.
                const int margin = std::max(3, a->CellHeight() / 6 + 1);
                allowed.push_back(QRect(at.x - margin, at.y - 3, 12 * a->CellWidth() + 2 * margin,
                                        a->CellHeight() + 6));
            }
        };
        const OverlayAviResult r = RunOverlayAvi(clip.path, out, job);
        ASSERT_EQ(r.build, S_OK) << r.error;
        ASSERT_EQ(r.end, EC_COMPLETE);
        const QImage frame = OverlayFrame(out, 3, 1920, 1080);
        ASSERT_FALSE(frame.isNull());
        const AlphaPixels p = ReadAlphaPixels(frame, allowed);
        // No pixel beyond the rectangles may have any alpha, and the highest alpha within them
        // must be exactly the opacity.
        EXPECT_EQ(p.outside, 0);
        EXPECT_EQ(p.highest, c.opacity);
        // At opacity 0 the highest value is 0 as well, so counting the pixels that reach it would
        // prove nothing.
        if (c.opacity > 0) {
            EXPECT_GT(p.atHighest, 500);
        }
        fs::remove(out);
    }
}

TEST(AvcOverlayAlphaGraph, MovingAnItemInThePositionTableMovesItsPixels)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    const fixtures::AvchdClip& clip = FullHdClip();
    QRect boxes[2];
    const BYTE places[2][2] = {{35, 15}, {50, 40}};
    for (int i = 0; i < 2; ++i) {
        // The graph is handed the array itself and not a copy made here, so static storage keeps
        // it valid for the whole run.
        static BYTE table[64];
        std::fill(std::begin(table), std::end(table), BYTE(5));
        // Each item has two bytes at twice its bit number: first the horizontal place in percent,
        // then the vertical one.
        table[2 * OverlayBitDate] = places[i][0];
        table[2 * OverlayBitDate + 1] = places[i][1];
        const fs::path out = OutputOf("moved" + std::to_string(i));
        OverlayAviJob job;
        job.setUp = [&](CAVCAviBurnGraph& g) {
            g.m_positionType = 0;
            g.m_positionTable = table;
            g.m_itemMask = 1u << OverlayBitDate;
        };
        const OverlayAviResult r = RunOverlayAvi(clip.path, out, job);
        ASSERT_EQ(r.build, S_OK) << r.error;
        // The whole picture is allowed, as just the box around the drawn pixels matters here.
        boxes[i] = ReadAlphaPixels(OverlayFrame(out, 0, 1920, 1080), {QRect(0, 0, 1920, 1080)}).box;
        ASSERT_FALSE(boxes[i].isEmpty());
        fs::remove(out);
    }
    // Percentages become pixels with rounding: 960 - 672 = 288 pixels to the right.
    EXPECT_EQ(boxes[1].left() - boxes[0].left(), (1920 * 50 + 50) / 100 - (1920 * 35 + 50) / 100);
    // The vertical percentage counts from the bottom, so the terms are swapped: going from 15 to
    // 40 moves the text up, 162 - 432 = -270.
    EXPECT_EQ(boxes[1].top() - boxes[0].top(), (1080 * 15 + 50) / 100 - (1080 * 40 + 50) / 100);
    EXPECT_EQ(boxes[1].size(), boxes[0].size());
}

// Laid over the clip's own frame, for the eye. The drawn pixels are written uncompressed: the
// lossless compressor's first picture alone costs seconds, and the overlay AVI tests judge it.
TEST(AvcOverlayAlphaGraph, LayoutsOverTheClip)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    const fixtures::AvchdClip& clip = FullHdClip();
    struct Case {
        const char* name;
        testsupport::OverlayLook look;
    };
    // Bits 19 to 23, which lie outside the mask 0x77FF and so have to be added for the last case.
    const uint32_t gps = (1u << 19) | (1u << 20) | (1u << 21) | (1u << 22) | (1u << 23);
    const Case cases[] = {
        {"grid90", {2, 0x77FF, false, 0, nullptr, nullptr}},
        {"grid80", {1, 0x77FF, false, 0, nullptr, nullptr}},
        {"user", {0, 0x77FF, false, 0, nullptr, "@F"}},
        {"rtl", {0, (1u << 4) | (1u << 5) | 1u, false, 0x040D, "%A %d %B %Y", nullptr}},
        {"boxes", {0, 0x77FF, true, 0, nullptr, nullptr}},
        {"gps", {2, 0x77FF | gps, false, 0, nullptr, nullptr}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path out = OutputOf(std::string("look-") + c.name);
        OverlayAviJob job;
        job.compressor = "Uncompressed";
        job.setUp = [&](CAVCAviBurnGraph& g) { testsupport::ApplyOverlayLook(g, c.look); };
        const OverlayAviResult r = RunOverlayAvi(clip.path, out, job);
        ASSERT_EQ(r.build, S_OK) << r.error;
        ASSERT_EQ(r.end, EC_COMPLETE);
        const QImage look = testsupport::Composite(clip.path, out, 5, 1920, 1080);
        ASSERT_FALSE(look.isNull());
        // The test asserts that a picture was produced and saved; how the layout looks is left to
        // the viewer.
        EXPECT_TRUE(
            look.save(QString::fromStdString(KobuScreenshotPath(std::string("avchd-overlay-") + c.name + ".png"))));
        // Uncompressed pictures of this size take about 8 MB each at four bytes a pixel, so the
        // file goes before the next case.
        fs::remove(out);
    }
}

// The group-of-pictures positions of the clip's I pictures, in file order.
std::vector<int64_t> GopPositions(const fixtures::AvchdClip& clip)
{
    std::vector<int64_t> gops;
    for (const auto& u : clip.units)
        if (u.pictureType == 0)
            gops.push_back(u.position);
    return gops;
}

// Exports the clip once whole and then in marked parts, and finds the part's first and last
// pictures in the whole by their checksums.
TEST(AvcOverlayAlphaGraph, MarkedRangeIsTheWholeClipsFramesBetweenTheMarks)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    const fixtures::AvchdClip& clip = Clip("alphaRange", SmallPlan());
    const auto gops = GopPositions(clip);
    // The cases below use groups 1 and 2, so at least three are needed.
    ASSERT_GE(gops.size(), 3u);
    // The counter is left out so that equal frames give equal checksums wherever its count begins.
    const uint32_t noCounter = 0x77FF & ~(1u << OverlayBitCounter);
    auto run = [&](const std::string& name, std::function<void(CAVCAviBurnGraph&)> range) {
        const fs::path out = OutputOf(name);
        OverlayAviJob job;
        job.compressor = "Uncompressed";
        job.setUp = [&](CAVCAviBurnGraph& g) { g.m_itemMask = noCounter; };
        job.beforeRun = range;
        const OverlayAviResult r = RunOverlayAvi(clip.path, out, job);
        EXPECT_EQ(r.end, EC_COMPLETE);
        // The checksums have to be taken before the file is removed.
        auto sums = FrameChecksums(out);
        fs::remove(out);
        return sums;
    };
    const auto whole = run("whole", nullptr);
    ASSERT_EQ(whole.size(), 36u);
    // Marks are a group and a frame within it. With 12 frames to a group, group 1 frame 3 is 12 +
    // 3 = 15 and group 2 frame 4 is 24 + 4 = 28; both ends are included, so 14 frames come out.
    struct Case {
        const char* name;
        int inGop, inIndex, outGop, outIndex;
        size_t first, last;   // frames of the whole clip
    };
    for (const Case c : {Case{"across", 1, 3, 2, 4, 15, 28}, Case{"one gop", 1, 2, 1, 8, 14, 20}}) {
        SCOPED_TRACE(c.name);
        int64_t chunks = 0;
        const auto part = run(c.name, [&](CAVCAviBurnGraph& g) {
            g.SetRange(gops[size_t(c.inGop)], c.inIndex, gops[size_t(c.outGop)], c.outIndex);
            // Asked for after the range is set; a short range must still report at least 1.
            g.GetDuration(&chunks);
        });
        EXPECT_GE(chunks, 1);
        ASSERT_EQ(part.size(), c.last - c.first + 1);
        EXPECT_EQ(part.front(), whole[c.first]);
        EXPECT_EQ(part.back(), whole[c.last]);
    }
}

TEST(AvcOverlayAlphaGraph, AfterTheDisplayDurationTheFramesAreTransparent)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    fixtures::AvchdClipPlan plan = SmallPlan();
    plan.frames = 60;
    // 60 frames three times over make 180, enough to run well past five seconds.
    plan.repeat = 3;
    const fixtures::AvchdClip& clip = Clip("alphaDisplay", plan);
    const fs::path out = OutputOf("display");
    OverlayAviJob job;
    job.compressor = "Uncompressed";
    job.setUp = [](CAVCAviBurnGraph& g) {
        g.m_itemMask = 0x77FF;
        g.SetOptions(1, 5, 0);   // five seconds
    };
    const OverlayAviResult r = RunOverlayAvi(clip.path, out, job);
    ASSERT_EQ(r.end, EC_COMPLETE);
    const auto sums = FrameChecksums(out);
    ASSERT_GE(sums.size(), 170u);
    // Frame 148 is the last one drawn, so 149 frames carry items. This fits five seconds at 29.97
    // frames a second: 149.85, cut to 149.
    const QImage last = OverlayFrame(out, 148, 320, 240), first = OverlayFrame(out, 149, 320, 240);
    EXPECT_GT(ReadAlphaPixels(last, {QRect(0, 0, 320, 240)}).highest, 0);
    EXPECT_EQ(ReadAlphaPixels(first, {}).highest, 0);
    // Beyond zero alpha the colour bytes must be zero too, so no trace of the last text is left in
    // the transparent pictures.
    EXPECT_TRUE(std::all_of(first.constBits(), first.constBits() + first.sizeInBytes(), [](uchar b) { return b == 0; }));
    // Frame 149 was shown to be empty, so an equal checksum proves the same for each frame up to
    // the end without decoding it to an image.
    for (size_t i = 149; i < sums.size(); ++i)
        EXPECT_EQ(sums[i], sums[149]) << i;
    fs::remove(out);
}

} // namespace
