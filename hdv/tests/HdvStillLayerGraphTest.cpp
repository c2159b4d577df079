// A still picture with the overlay: the frame the HDV 1080 player shows, with the packs and the date
// its panel kept for it, drawn on by CM2TLayerGraph and saved as PNG and JPEG that ffprobe and
// exiftool read; outside the band it is the grab itself. Turned upside down, the grey levels of the
// user's percentages, and the failures it reports.

#include "HdvPlayerSupport.h"

#include "core/testsupport/LayerTestSupport.h"
#include "fixtures/Tools.h"
#include "hdv/M2TLayerGraph.h"
#include "hdv/M2TVideoMetaTrans.h"
#include "ui/UiTest.h"
#include "win32/Kernel.h"

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <cstring>

namespace {

namespace fs = std::filesystem;
using namespace hdvtest;
using testsupport::ChangedRows;

struct Grab {
    QImage picture;   // top-down RGB32
    M2TMetaHeader header{};
    DvPackTable main{}, frame{};
    bool shortPayload = false;
    int32_t rateType = 0;
    SYSTEMTIME date{};
};

const fixtures::HdvClip& StillTape() { return Clip("still1080", Plan1080()); }

const Grab& GrabFrame()
{
    static const Grab grab = [] {
        Grab g;
        Player p;
        if (FAILED(p.Build(StillTape())) || FAILED(p.graph.Pause()))
            return g;
        g.picture = testsupport::WaitForImage(p.graph).convertToFormat(QImage::Format_RGB32);
        CM2TVideoMetaTrans* panel = p.graph.Panel1080();
        for (int i = 0; i < 100 && panel && panel->FrameCounter() == 0; ++i)
            Sleep(20);
        if (panel)
            panel->GetCurrentMetadata(&g.header, &g.main, &g.frame, &g.shortPayload, &g.rateType, &g.date);
        p.graph.Stop();
        return g;
    }();
    return grab;
}

HRESULT Draw(CM2TLayerGraph& layer, const Grab& g, QImage* picture)
{
    *picture = g.picture.copy();
    return layer.CreateLayer(StillTape().path.c_str(), g.shortPayload, g.rateType, picture->bits(), picture->width(),
                             -picture->height(), 32, g.header, g.main, g.frame, g.date);
}

TEST(HdvStillLayerGraph, SavedPicturesCarryTheOverlayInTheBandOnly)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    const Grab& g = GrabFrame();
    ASSERT_FALSE(g.picture.isNull());
    ASSERT_EQ(g.picture.width(), 1440);
    ASSERT_EQ(g.picture.height(), 1080);
    ASSERT_EQ(g.date.wYear, 2007);

    CM2TLayerGraph layer;
    layer.m_itemMask = 0x77FF;
    layer.SetTextLevels(100, 0, 0, false);
    QImage drawn;
    ASSERT_EQ(Draw(layer, g, &drawn), 0) << layer.LastError();
    // The 90 % block: its three rows end at 95 % of the height.
    const auto [first, last] = ChangedRows(g.picture, drawn);
    ASSERT_GE(first, 0);
    EXPECT_GT(first, 1080 * 3 / 4);
    EXPECT_LT(last, 1080 * 96 / 100);
    EXPECT_TRUE(drawn.save(QString::fromStdString(KobuScreenshotPath("hdv-still-fixed90.png"))));

    testsupport::ExpectStillSavesAsPngAndJpeg(drawn, fixtures::ScratchDir("hdv-still"));
}

TEST(HdvStillLayerGraph, RotationCodeThreeDrawsUpsideDown)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    const Grab& g = GrabFrame();
    ASSERT_FALSE(g.picture.isNull());
    CM2TLayerGraph layer;
    layer.m_layoutMode = 0;
    layer.m_rotationCode = 3;
    layer.m_itemMask = 0x77FF;
    layer.SetTextLevels(100, 0, 0, false);
    layer.SetCustomText(true, 0x055A, "@F");
    QImage drawn;
    ASSERT_EQ(Draw(layer, g, &drawn), 0) << layer.LastError();
    // The items sit 10 to 20 % above the bottom, the custom text near the top: upside down the
    // items are in the top quarter and the custom text near the bottom.
    const auto [first, last] = ChangedRows(g.picture, drawn);
    ASSERT_GE(first, 0);
    EXPECT_LT(first, 1080 / 4);
    const auto [firstLow, lastLow] = ChangedRows(g.picture.copy(0, 540, 1440, 540), drawn.copy(0, 540, 1440, 540));
    EXPECT_GT(firstLow, 540 - 1080 / 5);
    EXPECT_TRUE(drawn.save(QString::fromStdString(KobuScreenshotPath("hdv-still-upside-down.png"))));
    struct Case {
        int32_t code, degrees;
    };
    for (const Case c : {Case{0, 0}, Case{1, 0}, Case{2, 90}, Case{3, 180}, Case{4, 270}, Case{5, 0}}) {
        CM2TLayerGraph turned;
        turned.m_rotationCode = c.code;
        EXPECT_EQ(turned.RotationDegrees(), c.degrees) << c.code;
    }
}

// On a black picture with boxes, the brightest drawn pixel is the text grey and the boxes are the
// background grey.
TEST(HdvStillLayerGraph, PercentagesBecomeGreyLevels)
{
    struct Case {
        uint32_t percent;
        int level;
    };
    M2TMetaHeader header{};
    DvPackTable main, frame;
    main.Reset();
    frame.Reset();
    const BYTE timecode[5] = {0x13, 0x12, 0x34, 0x56, 0x01};
    main.Store(timecode);
    for (const Case c : {Case{100, 235}, Case{80, 188}, Case{40, 94}}) {
        SCOPED_TRACE(c.percent);
        for (bool box : {false, true}) {
            CM2TLayerGraph layer;
            layer.m_itemMask = 1u << HdvItemTimecode;
            layer.SetTextLevels(box ? 0 : c.percent, box ? c.percent : 0, 0, box);
            QImage picture(640, 480, QImage::Format_RGB32);
            picture.fill(Qt::black);
            ASSERT_EQ(layer.CreateLayer("tape.m2t", false, 2, picture.bits(), 640, -480, 32, header, main, frame,
                                        SYSTEMTIME{}),
                      0);
            int brightest = 0;
            for (int y = 0; y < 480; ++y)
                for (int x = 0; x < 640; ++x)
                    brightest = std::max(brightest, qGreen(picture.pixel(x, y)));
            EXPECT_EQ(brightest, c.level) << (box ? "box" : "text");
        }
    }
}

TEST(HdvStillLayerGraph, APictureThatCannotBeDrawnIsReportedAndLeftAlone)
{
    CM2TLayerGraph layer;
    layer.m_itemMask = 0x77FF;
    M2TMetaHeader header{};
    DvPackTable main, frame;
    main.Reset();
    frame.Reset();
    BYTE pixel[4] = {1, 2, 3, 4};
    // A surface of this size cannot be made: nothing is drawn and the call fails.
    EXPECT_EQ(layer.CreateLayer("tape.m2t", false, 2, pixel, 200000, 200000, 32, header, main, frame, SYSTEMTIME{}),
              E_FAIL);
    EXPECT_EQ(layer.LastError(), "Could not draw the M2T layer");
    EXPECT_EQ(pixel[0], 1);
    EXPECT_EQ(layer.CreateLayer("tape.m2t", false, 2, pixel, 1, 1, 16, header, main, frame, SYSTEMTIME{}), E_FAIL);
    EXPECT_EQ(layer.CreateLayer("tape.m2t", false, 2, nullptr, 1, 1, 32, header, main, frame, SYSTEMTIME{}), E_FAIL);
    // A logo that cannot be loaded is the caller's to report; none asked releases the last.
    EXPECT_EQ(layer.LoadLogoImage("/nonexistent/logo.png", true, 0x0A0A, 100, 0), DWORD(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(layer.LoadLogoImage("", true, 0x0A0A, 100, 0), 0u);
    EXPECT_EQ(layer.LoadLogoImage("/nonexistent/logo.png", false, 0x0A0A, 100, 0), 0u);
}

} // namespace
