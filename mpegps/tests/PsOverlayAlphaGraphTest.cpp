// What the program-stream overlay AVI's pictures hold, decoded by ffmpeg: for a table of layouts
// (the user's positions, both blocks, cropped or not) alpha only in each enabled item's box at its
// place, with the outline's opacity and the text's level; the layouts over the recording and over
// a checkerboard to look at; and the display duration.

#include "PsBurnTestSupport.h"

#include "core/testsupport/OverlayLook.h"
#include "core/testsupport/PlayerTestSupport.h"
#include "fixtures/Tools.h"
#include "ui/UiTest.h"

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>

namespace {

namespace fs = std::filesystem;
using namespace pstest;

// The directory is made at the first call and shared by the tests of this file, so they must use
// different names. Each test removes its file, as uncompressed pictures with alpha are large.
fs::path OutputOf(const std::string& name)
{
    static const fs::path dir = fixtures::ScratchDir("ps-overlay-alpha");
    return dir / (name + ".avi");
}

// One second is enough: the pictures looked at go up to frame 5, and the display test asks for at
// least 20 frames. The wide aspect lets the look test show the stretch to 1024 by 576.
const BurnClip& WideClip()
{
    fixtures::PsClipPlan plan;
    plan.aspect = "16:9";
    plan.seconds = 1;
    return RecordedClip("alphaWide", plan);
}

bool HaveFfmpeg() { return fixtures::HaveProgram("ffmpeg") && fixtures::HaveProgram("ffprobe"); }

// The mask and the position table go by an item's bit, but Place() is asked with the item's row in
// kOverlayItemTable. This turns one into the other; a bit that isn't in the table gives -1, so the
// items tested must all be in it.
int ItemOf(int32_t bit)
{
    for (int i = 0; i < kOverlayItems; ++i)
        if (kOverlayItemTable[size_t(i)].bit == bit)
            return i;
    return -1;
}

struct Box {
    QRect rect;
    int pixels = 0;   // with alpha
};

// The test sets the positions, lets the run finish, asks the graph's own layout where the items
// went and then sorts the visible pixels of one decoded picture into those boxes. A visible pixel
// in no box, or a box with hardly any, means that drawing and layout disagree.
TEST(PsOverlayAlphaGraph, AlphaOnlyInEachItemsBoxWithTheOpacity)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    const BurnClip& clip = WideClip();
    ASSERT_TRUE(clip.made);
    // Items of the three rows, a GPS row, and their characters.
    struct Item {
        int32_t bit;
        int characters;
    };
    // The character counts give the width of the boxes, so they have to match the texts the items
    // draw from the clip's records.
    const Item items[] = {{OverlayBitCounter, 11}, {OverlayBitDate, 10}, {OverlayBitShutter, 2},
                          {OverlayBitWhiteBalance, 3}, {OverlayBitLatitude, 16}, {OverlayBitAltitude, 6}};
    uint32_t mask = 0;
    for (const Item& i : items)
        mask |= 1u << i.bit;
    // The graph gets a pointer to this table, so it must outlive the runs, which static storage
    // ensures. It's cleared here because a static keeps its values if the test is repeated in one
    // process.
    static BYTE table[64];
    std::fill(std::begin(table), std::end(table), BYTE(0));
    const BYTE places[][2] = {{3, 5}, {30, 12}, {60, 12}, {75, 30}, {10, 60}, {50, 80}};
    for (size_t i = 0; i < std::size(items); ++i) {
        // An item's two position bytes lie at twice its bit number and the byte after: bit 4 would
        // use table[8] and table[9]. The 64 bytes cover the bits 0 to 31.
        table[2 * items[i].bit] = places[i][0];
        table[2 * items[i].bit + 1] = places[i][1];
    }
    // The opacity is what the transparency in percent leaves of 255, rounded down: 50 leaves
    // 127.5, so 127, and 99 leaves 2.55, so 2.
    struct Case {
        const char* name;
        int32_t layout;
        bool crop;
        int transparency, opacity;
        bool box;
    };
    const Case cases[] = {
        {"user", 0, false, 0, 255, false},   {"user cropped", 0, true, 50, 127, false},
        {"grid 80", 1, false, 0, 255, true}, {"grid 90", 2, false, 99, 2, false},
        {"grid 90 cropped", 2, true, 0, 255, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path out = OutputOf(std::string("boxes-") + c.name);
        std::vector<Box> boxes;
        OverlayAviJob job;
        job.compressor = "Uncompressed";
        job.crop = c.crop;
        job.setUp = [&](CPSAviBurnGraph& g) {
            g.m_positionType = c.layout;
            g.m_positionTable = table;
            g.m_itemMask = mask;
            g.SetTextLevels(100, 0, c.transparency, c.box);
        };
        // The boxes are read from the graph after the run, so they follow the actual cell size and
        // cropping instead of repeating that arithmetic here.
        job.afterRun = [&](CPSAviBurnGraph& g) {
            CPSAlphaTrans* a = g.Alpha();
            EXPECT_EQ(a->Opacity(), c.opacity);
            const COverlayItemLayout& l = a->Layout();
            for (const Item& i : items) {
                const POINT at = l.Place(ItemOf(i.bit));
                // The outline reaches beyond the character cells, so the box is widened by the
                // layout's margin plus one pixel, and by at least 3.
                const int margin = std::max(3, l.Margin() + 1);
                // The margin counts on both sides: with cells 16 pixels wide, ten characters and a
                // margin of 3 the box is 166 wide. The height gets 3 pixels above and 3 below.
                boxes.push_back({QRect(int(at.x) - margin, int(at.y) - 3, i.characters * l.CellWidth() + 2 * margin,
                                       l.CellHeight() + 6)});
            }
        };
        const OverlayAviResult r = RunOverlayAvi(clip.path, out, job);
        ASSERT_EQ(r.build, S_OK) << r.error;
        ASSERT_EQ(r.end, EC_COMPLETE);
        // The exact cropped size isn't fixed here, just that the picture has become smaller.
        if (c.crop) {
            EXPECT_LT(r.width * r.height, 720 * 576);
        } else {
            EXPECT_EQ(r.width, 720);
            EXPECT_EQ(r.height, 576);
        }
        const QImage frame = OverlayFrame(out, 2, r.width, r.height);
        ASSERT_FALSE(frame.isNull());
        int outside = 0, highest = 0, textLevel = 0;
        for (int y = 0; y < frame.height(); ++y) {
            const QRgb* row = reinterpret_cast<const QRgb*>(frame.constScanLine(y));
            for (int x = 0; x < frame.width(); ++x) {
                const int alpha = qAlpha(row[x]);
                if (alpha == 0)
                    continue;
                highest = std::max(highest, alpha);
                textLevel = std::max(textLevel, qRed(row[x]));
                // The first box that holds the pixel gets it, so the places are chosen far enough
                // apart for the boxes not to share pixels.
                auto in = std::find_if(boxes.begin(), boxes.end(), [&](const Box& b) { return b.rect.contains(x, y); });
                if (in == boxes.end())
                    ++outside;
                else
                    ++in->pixels;
            }
        }
        EXPECT_EQ(outside, 0);
        // The highest alpha has to equal the opacity exactly: a lower one means the setting was
        // applied too strongly, a higher one that some pixel ignored it.
        EXPECT_EQ(highest, c.opacity);
        // The text level of 100 percent is video white, 235, and not 255.
        EXPECT_EQ(textLevel, 235);
        for (size_t i = 0; i < boxes.size(); ++i)
            EXPECT_GT(boxes[i].pixels, 20) << "item " << items[i].bit << " is not at its place";
        EXPECT_TRUE(OverCheckerboard(frame).save(
            QString::fromStdString(KobuScreenshotPath(std::string("ps-overlay-boxes-") + c.name + ".png"))));
        fs::remove(out);
    }
}

// Laid over the recording's own frame and over a checkerboard, for the eye.
// The drawn pixels are written uncompressed: the lossless compressor's first picture costs more
// than the rest of the run, and the overlay AVI tests judge it.
TEST(PsOverlayAlphaGraph, LayoutsOverTheRecording)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    const BurnClip& clip = WideClip();
    ASSERT_TRUE(clip.made);
    struct Case {
        const char* name;
        testsupport::OverlayLook look;
    };
    // These five bits lie above those of 0x77FF, which ends at bit 14, so joining the two masks
    // adds the GPS items without touching the others.
    const uint32_t gps = (1u << 19) | (1u << 20) | (1u << 21) | (1u << 22) | (1u << 23);
    const Case cases[] = {
        {"grid90", {2, 0x77FF, false, 0, nullptr, nullptr}},
        {"grid80-gps", {1, 0x77FF | gps, false, 0, nullptr, nullptr}},
        {"user", {0, 0x77FF, false, 0, nullptr, "@F"}},
        {"rtl", {0, (1u << 4) | (1u << 5) | (1u << 2), false, 0x040D, "%A %d %B %Y", nullptr}},
        {"boxes", {0, 0x77FF | gps, true, 0, nullptr, nullptr}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path out = OutputOf(std::string("look-") + c.name);
        OverlayAviJob job;
        job.compressor = "Uncompressed";
        // The callback refers to c, which is fine because RunOverlayAvi has finished before the
        // loop moves on.
        job.setUp = [&](CPSAviBurnGraph& g) { testsupport::ApplyOverlayLook(g, c.look); };
        const OverlayAviResult r = RunOverlayAvi(clip.path, out, job);
        ASSERT_EQ(r.build, S_OK) << r.error;
        ASSERT_EQ(r.end, EC_COMPLETE);
        // Shown at the display aspect, as an editor lays it over the recording.
        const QImage look = testsupport::Composite(clip.path, out, 5, 720, 576);
        ASSERT_FALSE(look.isNull());
        // A wide picture is stored as 720 by 576 but shown at 16:9, and 576 * 16 / 9 is 1024.
        // Unstretched, the saved image would look too narrow.
        EXPECT_TRUE(look.scaled(1024, 576, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                        .save(QString::fromStdString(KobuScreenshotPath(std::string("ps-overlay-") + c.name + ".png"))));
        fs::remove(out);
    }
}

// With a display duration of five frames, frames 0 to 4 may carry text and frame 5 is the first
// that must be empty. Both sides of that edge are decoded, as an error of one frame would
// otherwise go unnoticed.
TEST(PsOverlayAlphaGraph, AfterTheDisplayDurationTheFramesAreTransparent)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    const BurnClip& clip = WideClip();
    ASSERT_TRUE(clip.made);
    const fs::path out = OutputOf("display");
    OverlayAviJob job;
    job.compressor = "Uncompressed";
    job.setUp = [](CPSAviBurnGraph& g) {
        g.m_itemMask = 0x77FF;
        g.SetOptions(1, 5, 1);   // five frames
    };
    const OverlayAviResult r = RunOverlayAvi(clip.path, out, job);
    ASSERT_EQ(r.end, EC_COMPLETE);
    const auto sums = FrameChecksums(out);
    // Makes sure that sums[5] exists and that at least 14 more frames follow it to be compared.
    ASSERT_GE(sums.size(), 20u);
    const QImage last = OverlayFrame(out, 4, 720, 576), first = OverlayFrame(out, 5, 720, 576);
    ASSERT_FALSE(last.isNull());
    ASSERT_FALSE(first.isNull());
    EXPECT_FALSE(std::all_of(last.constBits(), last.constBits() + last.sizeInBytes(), [](uchar b) { return b == 0; }));
    // Colour bytes are included, not just alpha, so the picture has to be zero throughout.
    EXPECT_TRUE(std::all_of(first.constBits(), first.constBits() + first.sizeInBytes(), [](uchar b) { return b == 0; }));
    // Frame 5 was just found to be empty, so an equal checksum shows the same for a later frame
    // without decoding it to an image.
    for (size_t i = 5; i < sums.size(); ++i)
        EXPECT_EQ(sums[i], sums[5]) << i;
    fs::remove(out);
}

} // namespace
