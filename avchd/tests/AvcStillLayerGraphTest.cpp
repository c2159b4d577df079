// A still picture with the overlay: the frame the AVCHD player shows, with the player's snapshot of
// its camera data, drawn on by CAVCLayerGraph and saved as PNG and JPEG that ffprobe and exiftool
// read; outside the band it is the grab itself.

#include "AvcBurnTestSupport.h"
#include "AvchdTestSupport.h"
#include "avchd/tests/AvcPlayerSupport.h"

#include "avchd/AVCLayerGraph.h"
#include "core/overlay/OverlayGrid.h"
#include "core/testsupport/LayerTestSupport.h"
#include "fixtures/Tools.h"
#include "ui/UiTest.h"
#include "win32/Kernel.h"

#include <gtest/gtest.h>

#include <QImage>

namespace {

namespace fs = std::filesystem;
using namespace avchdtest;
using testsupport::ChangedRows;

// Plays a generated clip in the player until a frame and its camera data are available, draws the
// overlay onto a copy of that frame and compares the copy with the untouched grab row by row. One
// helper fills this record and another passes its fields to the layer, so the drawing uses the
// player's own snapshot. A grab that failed is seen as a null picture or a zero date, which is why
// the tests assert on those before drawing.
struct Grab {
    QImage picture;   // top-down RGB32
    int64_t pts = 0;
    int32_t type = 0;
    SYSTEMTIME date{};
    MetaTagTable tags;
};

Grab GrabFrame(const fixtures::AvchdClip& clip)
{
    Grab g;
    Player p;
    if (FAILED(p.Build(clip.path)) || FAILED(p.graph.Pause()))
        return g;
    g.picture = WaitForImage(p.graph);
    // The metadata may arrive later than the picture, so this asks up to 100 times, 20 ms apart,
    // or about two seconds. If it never succeeds the date stays zero, and the check for the year
    // 2024 fails.
    for (int i = 0; i < 100 && !p.graph.GetCurrentMetadata(&g.pts, &g.type, &g.date, &g.tags); ++i)
        Sleep(20);
    p.graph.Stop();
    // Draw passes 32 bits a pixel, so the picture must have four bytes in each one. A null image
    // stays null through the conversion.
    g.picture = g.picture.convertToFormat(QImage::Format_RGB32);
    return g;
}

const fixtures::AvchdClip& StillClip()
{
    fixtures::AvchdClipPlan plan;
    plan.video = fixtures::AvchdVideo::Progressive1080p;
    plan.frames = 12;
    plan.bFrames = 0;
    plan.mdpm = fixtures::DefaultCameraTable();
    // Clips are cached by name alone: both tests share this file, and another plan under the same
    // name would get this one back.
    return Clip("still1080p", plan);
}

HRESULT Draw(CAVCLayerGraph& layer, const fixtures::AvchdClip& clip, const Grab& g, QImage* picture)
{
    *picture = g.picture.copy();
    // The negative height marks the rows as top-down, the way QImage stores them. The copy keeps
    // the grab unchanged for the row comparison.
    return layer.CreateLayer(clip.path.c_str(), 30000, 1001, 1080, picture->bits(), picture->width(),
                             -picture->height(), 32, g.pts, g.type, g.tags, g.date);
}

TEST(AvcStillLayerGraph, SavedPicturesCarryTheOverlayInTheBandOnly)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    const fixtures::AvchdClip& clip = StillClip();
    const Grab g = GrabFrame(clip);
    ASSERT_FALSE(g.picture.isNull());
    ASSERT_EQ(g.picture.width(), 1920);
    ASSERT_EQ(g.date.wYear, 2024);

    CAVCLayerGraph layer;
    layer.SetTextLevels(100, 0, 0, false);
    QImage drawn;
    ASSERT_EQ(Draw(layer, clip, g, &drawn), 0) << layer.LastError();
    // The grid's band: from above its first row to below its last.
    COverlaySurface surface;
    COverlayGrid grid;
    ASSERT_TRUE(surface.Create(1920, 1080, 32, false) && grid.Lay(surface, 1920, 1080));
    const auto [first, last] = ChangedRows(g.picture, drawn);
    ASSERT_GE(first, 0);
    EXPECT_GE(first, grid.Row(GridR1) - 4);
    // Row gives the top of a grid row, so the cell height is added to reach the band's lower edge;
    // both edges have four rows of slack.
    EXPECT_LT(last, grid.Row(GridR3) + grid.CellHeight() + 4);
    EXPECT_TRUE(drawn.save(QString::fromStdString(KobuScreenshotPath("avchd-still-grid90.png"))));

    testsupport::ExpectStillSavesAsPngAndJpeg(drawn, fixtures::ScratchDir("avchd-still"));
}

TEST(AvcStillLayerGraph, RotationCodeThreeDrawsUpsideDownAndAMissingLogoIsReported)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    const fixtures::AvchdClip& clip = StillClip();
    const Grab g = GrabFrame(clip);
    ASSERT_FALSE(g.picture.isNull());
    {
        CAVCLayerGraph layer;
        layer.m_layoutMode = 0;
        layer.m_rotationCode = 3;
        layer.SetTextLevels(100, 0, 0, false);
        QImage drawn;
        ASSERT_EQ(Draw(layer, clip, g, &drawn), 0) << layer.LastError();
        // The items sit 10 to 20 % above the bottom: upside down they are in the top quarter.
        const auto [first, last] = ChangedRows(g.picture, drawn);
        ASSERT_GE(first, 0);
        // In 1080 rows the items lie at about 864 to 972; turned by 180 degrees that is 108 to
        // 216, above the limit of 270.
        EXPECT_LT(last, 1080 / 4);
        EXPECT_TRUE(drawn.save(QString::fromStdString(KobuScreenshotPath("avchd-still-upside-down.png"))));
    }
    struct Case {
        int32_t code;
        int32_t degrees;
    };
    // Codes 1 to 4 give (code - 1) * 90 degrees, and codes outside that range, such as 0 and 5,
    // give no rotation.
    for (const Case c : {Case{0, 0}, Case{1, 0}, Case{2, 90}, Case{3, 180}, Case{4, 270}, Case{5, 0}}) {
        CAVCLayerGraph layer;
        layer.m_rotationCode = c.code;
        EXPECT_EQ(layer.RotationDegrees(), c.degrees) << c.code;
    }
    CAVCLayerGraph layer;
    // A missing file is an error just when the logo is switched on and a path is given; an empty
    // path or a false flag returns 0.
    EXPECT_EQ(layer.LoadLogoImage("/nonexistent/logo.png", true, 0x0A0A, 100, 0), DWORD(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(layer.LoadLogoImage("", true, 0x0A0A, 100, 0), 0u);
    EXPECT_EQ(layer.LoadLogoImage("/nonexistent/logo.png", false, 0x0A0A, 100, 0), 0u);
    // Levels from percentages.
    CAVCLayerGraph levels;
    levels.SetTextLevels(100, 50, 0, false);
    QImage drawn;
    ASSERT_EQ(Draw(levels, clip, g, &drawn), 0);
}

TEST(AvcStillLayerGraph, APictureThatCannotBeLaidOutIsNotReportedDrawn)
{
    CAVCLayerGraph layer;
    MetaTagTable tags;
    tags.Clear();
    SYSTEMTIME date{};
    // The buffer holds one pixel while the call claims 200000 by 200000, so the layer has to fail
    // before it writes to the picture.
    BYTE pixel[4] = {1, 2, 3, 4};
    // A surface of this size cannot be made: nothing is drawn and the call fails.
    EXPECT_EQ(layer.CreateLayer("clip.MTS", 30000, 1001, 1080, pixel, 200000, 200000, 32, 0, 0, tags, date), E_FAIL);
    EXPECT_EQ(layer.LastError(), "Could not draw the AVC layer");
    EXPECT_EQ(pixel[0], 1);
    EXPECT_EQ(layer.CreateLayer("clip.MTS", 30000, 1001, 1080, pixel, 1, 1, 16, 0, 0, tags, date), E_FAIL);
}

} // namespace
