// A still picture of a program stream with the overlay: a frame decoded by ffmpeg, with the
// player's sample of it (the MetaSample307 header and the camera record) and its date, drawn on by
// CPSLayerGraph in each layout, turned, with logos, in a right-to-left locale and with the mask of
// "Save Image with Time Stamp"; outside the band the picture is the frame itself.

#include "PsBurnTestSupport.h"

#include "core/testsupport/LayerTestSupport.h"
#include "fixtures/Tools.h"
#include "gdi/tests/GifTestFile.h"
#include "mpegps/AriDataRecord.h"
#include "mpegps/MetaSample307.h"
#include "mpegps/PSLayerGraph.h"
#include "mpegps/PSLayerTrans.h"
#include "ui/UiTest.h"
#include "win32/Kernel.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cstring>

namespace {

namespace fs = std::filesystem;
using namespace pstest;
using testsupport::ChangedRows;

// Draws the recording overlay on one still picture and checks which pixels change.
// StillOfRecording decodes a frame with ffmpeg once and builds the matching sample and date; the
// tests draw on copies of it, either directly through CPSLayerTrans or through CPSLayerGraph.
// Comparing the copy with the untouched frame shows where the overlay went, so no stored reference
// pictures are needed. Tests that use the frame are skipped without ffmpeg and ffprobe.
bool HaveFfmpeg() { return fixtures::HaveProgram("ffmpeg") && fixtures::HaveProgram("ffprobe"); }

struct Still {
    QImage picture;   // top-down RGB32
    MetaSample307 sample;
    SYSTEMTIME date{};
};

// The first picture of a 16:9 recording and the sample the player holds for it.
const Still& StillOfRecording()
{
    // Built once, by the first test that asks, and then shared; tests must draw on copies. Each
    // early return leaves the picture null, which the callers check before going on.
    static const Still still = [] {
        Still s;
        fixtures::PsClipPlan plan;
        plan.aspect = "16:9";
        plan.seconds = 1;
        const BurnClip& clip = RecordedClip("stillWide", plan);
        if (!clip.made)
            return s;
        // The bgra layout has the byte order of Format_RGB32 on a little-endian machine, so the
        // output can be copied without conversion.
        const auto r = fixtures::RunProgram({"ffmpeg", "-v", "error", "-i", clip.path.string(), "-frames:v", "1", "-f",
                                             "rawvideo", "-pix_fmt", "bgra", "-"});
        // A complete frame is 720 * 576 * 4 = 1,658,880 bytes; anything else is an incomplete or
        // differently sized picture.
        if (r.exitCode != 0 || r.out.size() != size_t(720 * 576 * 4))
            return s;
        s.picture = QImage(720, 576, QImage::Format_RGB32);
        // One copy is enough for the whole frame, as rows of 720 * 4 = 2880 bytes need no padding.
        std::memcpy(s.picture.bits(), r.out.data(), r.out.size());
        // 3723 seconds are 1:02:03, and 4500 further ticks of 90 kHz add 50 ms, giving a stream
        // time with every part filled.
        s.sample.Set<int64_t>(MetaField::StreamPts, 90000LL * 3723 + 4500);
        s.sample.Set<int32_t>(MetaField::PictureType, 1);
        s.sample.Set<int32_t>(MetaField::RecordLength, kAriRecordSize);
        const fixtures::PsBytes record = fixtures::BuildAriRecord(BurnRecordOfGop(0));
        // The record lies directly behind the fixed header in the sample's bytes.
        std::memcpy(s.sample.bytes + MetaField::Header, record.data(), record.size());
        // The date is read from the record just stored, so the two cannot disagree.
        AriRecord::DateTime(s.sample.Record(), &s.date);
        return s;
    }();
    return still;
}

HRESULT Draw(CPSLayerGraph& graph, const Still& s, QImage* picture, bool withRecord = true)
{
    *picture = s.picture.copy();
    // The negative height marks the rows as running from the top down, as in a Windows bitmap; a
    // positive one would mean the first row is the lowest. Without a record a null pointer is
    // passed, while the date is still given.
    return graph.CreateLayer("/videos/MOV001.MOD", picture->bits(), picture->width(), -picture->height(), 32,
                             s.sample.bytes, withRecord ? s.sample.Record() : nullptr, nullptr, s.date);
}

// Combines the three kinds of alpha in one logo: a solid disc, a rectangle at about half opacity
// (128 of 255) and a fully transparent background.
fs::path PngLogo(const fs::path& dir)
{
    QImage logo(120, 60, QImage::Format_ARGB32);
    logo.fill(Qt::transparent);
    QPainter painter(&logo);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(220, 40, 40, 255));
    painter.drawEllipse(0, 0, 60, 60);
    painter.setBrush(QColor(40, 80, 220, 128));
    painter.drawRect(60, 10, 60, 40);
    // Painting has to be finished before the image is saved.
    painter.end();
    const fs::path path = dir / "logo.png";
    logo.save(QString::fromStdString(path.string()));
    return path;
}

fs::path GifLogo(const fs::path& dir)
{
    std::vector<uint8_t> indices(60 * 60, 0);
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 60; ++x)
            if ((y < 30 && std::abs(x - 30) <= y) || (y >= 30 && std::abs(x - 30) < 8))
                indices[size_t(y * 60 + x)] = 1;
    const fs::path path = dir / "logo.gif";
    giftest::WriteFile(path.string(), giftest::MakeGif(60, 60, {{0, 255, 0}, {250, 220, 20}}, indices, 0));
    return path;
}

TEST(PsStillLayerGraph, EachLayoutAndTurnChangesTheBandOnly)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    const Still& s = StillOfRecording();
    ASSERT_FALSE(s.picture.isNull());
    struct Case {
        const char* name;
        int32_t layout;
        int32_t degrees;
    };
    const Case cases[] = {{"grid90", 2, 0},  {"grid80", 1, 0},   {"user", 0, 0},
                          {"user-90", 0, 90}, {"user-180", 0, 180}, {"user-270", 0, 270}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* layer = new CPSLayerTrans();
        // The filter is reference counted: this pointer holds the reference that keeps it alive
        // and frees it at the end of the pass, so it must not be deleted by hand.
        CComPtr<IBaseFilter> keep(layer);
        layer->SetTextLevels(235, 0, 0, false);
        layer->SetTextLayout(c.layout, nullptr, false);
        // 0x1F sets five neighbouring bits starting at the latitude's, adding those items to the
        // default ones.
        layer->SetItems(kOverlayDefaultItems | (0x1Fu << OverlayBitLatitude), false);
        layer->SetCustomText("/videos/MOV001.MOD", true, 0x0514, "@F");
        layer->SetDateSource(PsDateCamera, 0, false, nullptr);
        layer->m_rotation = c.degrees;
        QImage drawn = s.picture.copy();
        ASSERT_EQ(S_OK, layer->DrawStill(drawn.bits(), 720, -576, 32, s.sample.bytes, s.sample.Record(), &s.date));
        // The band is given as a byte offset and a byte length in the pixel buffer, not in rows.
        // It has to lie inside the picture, or the length of the tail compared below would wrap
        // around.
        const OverlayBand band = layer->DrawnBand();
        ASSERT_GT(band.size, 0u);
        const BYTE* before = s.picture.constBits();
        const BYTE* after = drawn.constBits();
        const size_t bytes = size_t(720) * 576 * 4;
        EXPECT_EQ(std::memcmp(before, after, band.offset), 0);
        EXPECT_EQ(std::memcmp(before + band.offset + band.size, after + band.offset + band.size,
                              bytes - band.offset - band.size),
                  0);
        // Guards against a pass in which nothing was drawn at all.
        EXPECT_NE(std::memcmp(before + band.offset, after + band.offset, band.size), 0);
        if (c.degrees % 180 == 0)
            EXPECT_LT(band.size, bytes / 2);
        else
            EXPECT_EQ(band.size, bytes);   // a quarter turn draws across the whole frame
        EXPECT_TRUE(drawn.save(QString::fromStdString(KobuScreenshotPath(std::string("ps-still-") + c.name + ".png"))));
    }
}

TEST(PsStillLayerGraph, LogosRightToLeftAndTheTimeStampMask)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    const Still& s = StillOfRecording();
    ASSERT_FALSE(s.picture.isNull());
    const fs::path dir = fixtures::ScratchDir("ps-still");
    struct Case {
        const char* name;
        fs::path logo;
        int32_t logoTransparency;
        LCID locale;
        uint32_t mask;
        int32_t rotationCode;
    };
    // A mask of 48 sets bits 4 and 5 only, and the loop also turns the custom text off for it.
    // Locale 0 keeps the graph's own locale; 0x040D is Hebrew, which is written from right to
    // left. Rotation code 3 stands for 180 degrees.
    const Case cases[] = {
        {"logo-alpha", PngLogo(dir), 0, 0, kOverlayDefaultItems, 0},
        {"logo-transparent-colour", GifLogo(dir), 0, 0, kOverlayDefaultItems, 0},
        {"logo-half-transparent-turned", PngLogo(dir), 50, 0, kOverlayDefaultItems, 3},
        {"rtl", {}, 0, 0x040D, 48, 0},
        {"time-stamp", {}, 0, 0, 48, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CPSLayerGraph graph;
        graph.SetTextLevels(100, 0, 0, false);
        graph.m_layoutMode = 0;
        graph.m_itemMask = c.mask;
        graph.m_rotationCode = c.rotationCode;
        graph.m_dateMode = PsDateCamera;
        graph.SetCustomText(c.mask != 48, 0x0A14, "@F");
        if (c.locale) {
            // The locale and its flag are set together, and only for a case that names one.
            graph.m_locale = c.locale;
            graph.m_localeSet = true;
            graph.SetDateFormat("%A %d %B %Y");
        }
        if (!c.logo.empty()) {
            ASSERT_EQ(graph.LoadLogoImage(c.logo.c_str(), true, 0x4B1E, 150, c.logoTransparency), 0u);
        }
        QImage drawn;
        ASSERT_EQ(Draw(graph, s, &drawn), S_OK) << graph.LastError();
        // The first and last rows that differ from the frame; a negative first row means that
        // nothing was drawn.
        const auto [first, last] = ChangedRows(s.picture, drawn);
        ASSERT_GE(first, 0);
        if (c.rotationCode == 3)
            EXPECT_LT(last, 576 / 2);   // upside down: the items are in the upper half
        else
            EXPECT_GT(first, 576 / 2);
        EXPECT_TRUE(drawn.save(QString::fromStdString(KobuScreenshotPath(std::string("ps-still-") + c.name + ".png"))));
    }
}

TEST(PsStillLayerGraph, SettingsAsTheMainWindowGivesThem)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    const Still& s = StillOfRecording();
    ASSERT_FALSE(s.picture.isNull());
    // Codes 0, 1 and 5 draw upright.
    QImage upright;
    {
        CPSLayerGraph graph;
        graph.m_layoutMode = 0;
        ASSERT_EQ(Draw(graph, s, &upright), S_OK);
    }
    // The plain drawing above serves as the reference, and the images must be equal pixel for
    // pixel.
    for (int32_t code : {1, 5}) {
        CPSLayerGraph graph;
        graph.m_layoutMode = 0;
        graph.m_rotationCode = code;
        QImage drawn;
        ASSERT_EQ(Draw(graph, s, &drawn), S_OK);
        EXPECT_EQ(drawn, upright) << code;
    }
    struct Turn {
        int32_t code, degrees;
    };
    // Only codes 2, 3 and 4 turn the overlay, by 90, 180 and 270 degrees; the others give 0.
    for (const Turn t : {Turn{0, 0}, Turn{1, 0}, Turn{2, 90}, Turn{3, 180}, Turn{4, 270}, Turn{5, 0}}) {
        CPSLayerGraph graph;
        graph.m_rotationCode = t.code;
        EXPECT_EQ(graph.RotationDegrees(), t.degrees) << t.code;
    }
    CPSLayerGraph graph;
    // A logo that is wanted but cannot be reached returns the Windows error code. An empty path,
    // or a logo switched off, returns 0 even though the file does not exist.
    EXPECT_EQ(graph.LoadLogoImage("/nonexistent/logo.png", true, 0x0A0A, 100, 0), DWORD(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(graph.LoadLogoImage("", true, 0x0A0A, 100, 0), 0u);
    EXPECT_EQ(graph.LoadLogoImage("/nonexistent/logo.png", false, 0x0A0A, 100, 0), 0u);
    // A display duration of 1500 in unit 7 still draws the one picture.
    graph.m_displayOn = 1;
    graph.m_displayCount = 1500;
    graph.m_displayInFrames = 7;
    QImage drawn;
    ASSERT_EQ(Draw(graph, s, &drawn), S_OK);
    EXPECT_NE(drawn, s.picture);
    // In the camera's mode a picture without a camera record has no date: only its type is drawn.
    CPSLayerGraph camera;
    camera.m_dateMode = PsDateCamera;
    camera.m_itemMask = 48;
    ASSERT_EQ(Draw(camera, s, &drawn, false), S_OK);
    EXPECT_EQ(drawn, s.picture);
    // From the ".MOI" date the player's date stands alone.
    CPSLayerGraph moi;
    moi.m_itemMask = 48;
    // This call differs from the one before only in the date mode, so the changed pixels come from
    // the date passed in.
    ASSERT_EQ(Draw(moi, s, &drawn, false), S_OK);
    EXPECT_NE(drawn, s.picture);
}

TEST(PsStillLayerGraph, APictureThatCannotBeLaidOutIsNotReportedDrawn)
{
    CPSLayerGraph graph;
    MetaSample307 sample;
    SYSTEMTIME date{};
    BYTE pixel[4] = {1, 2, 3, 4};
    // A surface of this size cannot be made: nothing is drawn and the call fails with its text.
    EXPECT_EQ(graph.CreateLayer("MOV001.MOD", pixel, 200000, 200000, 32, sample.bytes, nullptr, nullptr, date), E_FAIL);
    EXPECT_EQ(graph.LastError(), "Could not draw the PS layer");
    EXPECT_EQ(pixel[0], 1);
    // Here the size is harmless and the depth of 16 bits is what is refused.
    EXPECT_EQ(graph.CreateLayer("MOV001.MOD", pixel, 1, 1, 16, sample.bytes, nullptr, nullptr, date), E_FAIL);
}

} // namespace
