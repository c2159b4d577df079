// A still picture with the overlay: the frame the AVCHD player shows, with the player's snapshot of
// its camera data, drawn on by CAVCLayerGraph and saved as PNG and JPEG that ffprobe and exiftool
// read; outside the band it is the grab itself.

#include "AvcBurnTestSupport.h"
#include "AvchdTestSupport.h"
#include "avchd/tests/AvcPlayerSupport.h"

#include "avchd/AVCLayerGraph.h"
#include "core/overlay/OverlayGrid.h"
#include "core/picture/StillImage.h"
#include "fixtures/Tools.h"
#include "ui/UiTest.h"
#include "win32/Kernel.h"

#include <gtest/gtest.h>

#include <QImage>

namespace {

namespace fs = std::filesystem;
using namespace avchdtest;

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
    for (int i = 0; i < 100 && !p.graph.GetCurrentMetadata(&g.pts, &g.type, &g.date, &g.tags); ++i)
        Sleep(20);
    p.graph.Stop();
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
    return Clip("still1080p", plan);
}

// The rows (from the top) where two pictures differ.
std::pair<int, int> ChangedRows(const QImage& a, const QImage& b)
{
    int first = -1, last = -1;
    for (int y = 0; y < a.height(); ++y)
        if (std::memcmp(a.constScanLine(y), b.constScanLine(y), size_t(a.width()) * 4) != 0) {
            if (first < 0)
                first = y;
            last = y;
        }
    return {first, last};
}

HRESULT Draw(CAVCLayerGraph& layer, const fixtures::AvchdClip& clip, const Grab& g, QImage* picture)
{
    *picture = g.picture.copy();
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
    EXPECT_LT(last, grid.Row(GridR3) + grid.CellHeight() + 4);
    EXPECT_TRUE(drawn.save(QString::fromStdString(KobuScreenshotPath("avchd-still-grid90.png"))));

    const fs::path dir = fixtures::ScratchDir("avchd-still");
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = 1920;
    info.bmiHeader.biHeight = -1080;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    struct Saved {
        int format;
        const char* file;
        const char* codec;
        const char* type;
    };
    for (const Saved s : {Saved{ImageFormatCodePng, "still.png", "png", "PNG"},
                          Saved{ImageFormatCodeJpeg, "still.jpg", "mjpeg", "JPEG"}}) {
        SCOPED_TRACE(s.file);
        const fs::path path = dir / s.file;
        Gdiplus::Status status = Gdiplus::Ok;
        ASSERT_EQ(SaveBitmapAsImage(s.format, 90, path.c_str(), &info, drawn.constBits(), 0, &status), ImageSaveOk);
        EXPECT_EQ(ProbeStream(path, "v:0", "stream=codec_name,width,height"),
                  std::string("codec_name=") + s.codec + "|width=1920|height=1080");
        const auto exif =
            fixtures::RunProgram({"exiftool", "-s", "-s", "-s", "-FileType", "-ImageSize", path.string()});
        if (exif.exitCode == 0 || !exif.out.empty())
            EXPECT_EQ(exif.out, std::string(s.type) + "\n1920x1080\n");
        if (s.format == ImageFormatCodePng) {
            QImage read(QString::fromStdString(path.string()));
            EXPECT_EQ(read.convertToFormat(QImage::Format_RGB32), drawn);
        }
    }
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
        EXPECT_LT(last, 1080 / 4);
        EXPECT_TRUE(drawn.save(QString::fromStdString(KobuScreenshotPath("avchd-still-upside-down.png"))));
    }
    struct Case {
        int32_t code;
        int32_t degrees;
    };
    for (const Case c : {Case{0, 0}, Case{1, 0}, Case{2, 90}, Case{3, 180}, Case{4, 270}, Case{5, 0}}) {
        CAVCLayerGraph layer;
        layer.m_rotationCode = c.code;
        EXPECT_EQ(layer.RotationDegrees(), c.degrees) << c.code;
    }
    CAVCLayerGraph layer;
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
    BYTE pixel[4] = {1, 2, 3, 4};
    // A surface of this size cannot be made: nothing is drawn and the call fails.
    EXPECT_EQ(layer.CreateLayer("clip.MTS", 30000, 1001, 1080, pixel, 200000, 200000, 32, 0, 0, tags, date), E_FAIL);
    EXPECT_EQ(layer.LastError(), "Could not draw the AVC layer");
    EXPECT_EQ(pixel[0], 1);
    EXPECT_EQ(layer.CreateLayer("clip.MTS", 30000, 1001, 1080, pixel, 1, 1, 16, 0, 0, tags, date), E_FAIL);
}

} // namespace
