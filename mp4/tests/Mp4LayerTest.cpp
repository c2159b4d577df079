// The MP4/MOV burn-in layer: its repairs of the decoders' time stamps, each frame drawn with its
// own record from the store and what the run reports; and the still pictures of the player's
// commands (rotation, layouts, logo, right-to-left dates), saved for a person to look at.

#include "core/testsupport/LayerTestSupport.h"
#include "core/videofile/FrameMetaMap.h"
#include "dshow/base/Guids.h"
#include "dshow/base/VideoFormats.h"
#include "dshow/testsupport/ScriptedFilters.h"
#include "fixtures/Tools.h"
#include "mp4/MP4LayerGraph.h"
#include "mp4/MP4LayerTrans.h"
#include "ui/UiTest.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cstring>
#include <set>
#include <vector>

using namespace scripted;

namespace {

constexpr int kW = 320, kH = 240;
// In units of 100 ns, so 40 ms a frame, which matches the SetFrameRate(25, 1) of the graph tests.
constexpr REFERENCE_TIME kD = 400000;

using testsupport::LayerRun;
using Times = testsupport::LayerTimes;

LayerRun RunLayer(CMP4LayerTrans* layer, const Times& times)
{
    // A row is 320 * 3 = 960 bytes, already a multiple of four, so the buffer needs no row
    // padding.
    const testsupport::RawFrames grey{kW, kH, 3, {std::vector<BYTE>(size_t(kW * kH * 3), 40)}};
    return testsupport::RunLayerGraph(layer, grey, MEDIASUBTYPE_RGB24, kD, times);
}


// Pushes hand-written time stamps through the layer in a scripted graph and compares the stamps
// that come out, the event that ends the run and the layer's own broken-stamps flag.
TEST(Mp4LayerTransGraph, TimeStampRepairs)
{
    struct Case {
        const char* name;
        Times in, out;
        LONG end;
    };
    // With kD = 400000, a first sample of 0 to 800000 keeps its end and comes out as 400000 to
    // 800000. A first sample of 1000 to 1001 is widened to 1000 to 401000, and so are one-unit
    // samples after it; after a first sample of full length they pass unchanged. In the stretching
    // case the third sample, 800000 to 800100, grows to 1200000, while the fourth stays 100 units
    // long.
    const Case cases[] = {
        {"a second sample stamped 0 to 5 aborts", {{0, kD}, {0, 5}, {kD, 2 * kD}}, {{0, kD}}, EC_ERRORABORT},
        {"a first sample 0 to two frames ends where it ends", {{0, 2 * kD}, {2 * kD, 3 * kD}},
         {{kD, 2 * kD}, {2 * kD, 3 * kD}}, EC_COMPLETE},
        {"one-unit samples after a one-unit first", {{1000, 1001}, {5000, 5001}}, {{1000, 1000 + kD}, {5000, 5000 + kD}},
         EC_COMPLETE},
        {"one-unit samples after a whole first", {{0, kD}, {5000, 5001}}, {{0, kD}, {5000, 5001}}, EC_COMPLETE},
        {"the first three short samples stretched, not the fourth",
         {{0, kD}, {kD, 2 * kD}, {2 * kD, 2 * kD + 100}, {3 * kD, 3 * kD + 100}},
         {{0, kD}, {kD, 2 * kD}, {2 * kD, 3 * kD}, {3 * kD, 3 * kD + 100}}, EC_COMPLETE},
        {"a late sample is dropped", {{0, kD}, {2 * kD, 3 * kD}, {kD, 2 * kD}}, {{0, kD}, {2 * kD, 3 * kD}},
         EC_COMPLETE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* layer = new CMP4LayerTrans;
        // Holds a reference for the whole iteration, so the layer can still be questioned after
        // its graph has finished.
        CComPtr<IBaseFilter> hold(layer);
        layer->SetFrameRate(25, 1);
        const LayerRun r = RunLayer(layer, c.in);
        EXPECT_EQ(r.end, c.end);
        EXPECT_EQ(layer->TimeStampsBroken(), c.end == EC_ERRORABORT);
        // Fatal on purpose: the loop below indexes r.frames by the expected list.
        ASSERT_GE(r.frames.size(), c.out.size());
        for (size_t i = 0; i < c.out.size(); ++i) {
            EXPECT_EQ(r.frames[i].start, c.out[i].first) << i;
            EXPECT_EQ(r.frames[i].stop, c.out[i].second) << i;
        }
    }
}

// The frame duration is rounded from the rate and snapped to the standard one near it; the
// decoder is told it through the connected type.
TEST(Mp4LayerTrans, FrameRatesGiveTheStandardDurations)
{
    struct Case {
        int32_t num, den;
        bool decimating;
        REFERENCE_TIME duration;
    };
    // 30000/1001 works out at 333666.67 and 29.97 at about 333667, yet both must give 333666. 24/1
    // is 416666.67 and rounds up to 416667. Decimating doubles the 166833 of 60000/1001 to 333666,
    // and a rate of 0/0 falls back to one second.
    const Case cases[] = {
        {30000, 1001, false, 333666}, {2997, 100, false, 333666}, {25, 1, false, 400000},
        {60000, 1001, false, 166833}, {50, 1, false, 200000},    {30, 1, false, 333333},
        {24000, 1001, false, 417083}, {24, 1, false, 416667},    {15, 1, false, 666667},
        {60000, 1001, true, 333666},  {0, 0, false, 10000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.num) + "/" + std::to_string(c.den) + (c.decimating ? " decimated" : ""));
        auto* layer = new CMP4LayerTrans;
        CComPtr<IBaseFilter> hold(layer);
        layer->SetFrameRate(c.num, c.den, c.decimating);
        EXPECT_EQ(layer->FrameDuration(), c.duration);
        EXPECT_EQ(layer->m_frameDuration, c.duration);
        EXPECT_EQ(layer->Decimating(), c.decimating);
        CMediaType rgb;
        KobuFillVideoType(&rgb, MEDIASUBTYPE_RGB24, kW, kH, 1);
        // The duration is read back from the same media type that was handed in, so CheckInputType
        // is expected to write into the format block and not just to approve it.
        ASSERT_EQ(layer->CheckInputType(&rgb), S_OK);
        EXPECT_EQ(reinterpret_cast<const VIDEOINFOHEADER*>(rgb.Format())->AvgTimePerFrame, c.duration);
    }
}

Mp4MetaSample Record(int n)
{
    Mp4MetaSample s{};
    s.frameNumber = n;
    s.time = n * kD;
    s.pictureType = n == 0 ? Mp4PictureI : Mp4PictureP;
    s.dateValid = 1;
    s.year = 2021, s.month = 6, s.day = 1, s.hour = 12, s.minute = n, s.seconds = 30.7;
    s.gps = n >= 2;
    s.latitudeValid = s.longitudeValid = s.altitudeValid = s.gpsTimeValid = s.gpsDateValid = s.gps;
    s.latitude = 121945.5 + n;
    s.longitude = -425000.0;
    s.altitude = 55;
    s.gpsYear = 2021, s.gpsMonth = 6, s.gpsDay = 1, s.gpsHour = 10, s.gpsMinute = 2, s.gpsSeconds = 3.25;
    return s;
}

// Joins the two halves of a FILETIME into one count of 100-ns units, the form in which
// GetJobMetadata reports its times.
int64_t FileTime(int year, int month, int day, int hour, int minute, int second, int ms = 0)
{
    SYSTEMTIME t{};
    t.wYear = WORD(year), t.wMonth = WORD(month), t.wDay = WORD(day), t.wHour = WORD(hour), t.wMinute = WORD(minute),
    t.wSecond = WORD(second), t.wMilliseconds = WORD(ms);
    FILETIME f{};
    SystemTimeToFileTime(&t, &f);
    return int64_t((uint64_t(f.dwHighDateTime) << 32) | f.dwLowDateTime);
}

// Fills a store with six records, lets the layer draw one on each of six identical grey frames,
// then checks the pictures and the summary of the run.
TEST(Mp4LayerTransGraph, EachFrameIsDrawnWithItsOwnRecord)
{
    // Declared before the layer's pointer, and therefore destroyed after it, because the layer is
    // only lent the store's address.
    FrameMetaMap store;
    constexpr int kFrames = 6;
    for (int n = 0; n < kFrames; ++n) {
        AvcFrameRecord block{};
        // The same value as the start time of frame n in the list below, which ties a record to
        // its frame.
        block.streamTime = uint64_t(n * kD);
        const Mp4MetaSample s = Record(n);
        // The record travels as raw bytes at the start of the block's items.
        std::memcpy(block.items, &s, sizeof s);
        store.Add(&block);
    }
    auto* layer = new CMP4LayerTrans;
    CComPtr<IBaseFilter> hold(layer);
    layer->SetFrameRate(25, 1);
    layer->m_metaMap = &store;
    layer->SetDisplayItems((1u << OverlayBitTime) | (1u << OverlayBitLatitude), false);
    layer->SetDateSource(3, false, false, 1.0, false, {});
    layer->SetTextLevels(235, 0, 0, false);
    Times times;
    for (int n = 0; n < kFrames; ++n)
        times.push_back({n * kD, (n + 1) * kD});
    const LayerRun r = RunLayer(layer, times);
    ASSERT_EQ(r.end, EC_COMPLETE);
    ASSERT_EQ(r.frames.size(), size_t(kFrames));
    // The input frames are all alike, so any difference comes from the drawn text. A record used
    // twice would repeat a picture and leave fewer than six in the set.
    std::set<std::vector<BYTE>> pictures;
    for (const Received& f : r.frames)
        pictures.insert(f.data);
    EXPECT_EQ(pictures.size(), size_t(kFrames)) << "frames that share a picture";
    int64_t first = 0, last = 0, gpsTime = 0;
    double latitude = 0, longitude = 0, altitude = 0;
    ASSERT_TRUE(layer->GetJobMetadata(&first, &last, &latitude, &longitude, &altitude, &gpsTime));
    // The seconds of 30.7 are expected cut to 30, without milliseconds. First and last are the
    // dates of frames 0 and 5, 12:00:30 and 12:05:30.
    EXPECT_EQ(first, FileTime(2021, 6, 1, 12, 0, 30));
    EXPECT_EQ(last, FileTime(2021, 6, 1, 12, kFrames - 1, 30));
    // The position comes from frame 2, the first with a fix: 121947.5 / 3600 degrees. The GPS
    // time, unlike the frame dates, keeps its fraction, so 3.25 s becomes 3 s and 250 ms.
    EXPECT_DOUBLE_EQ(latitude, (121945.5 + 2) / 3600);
    EXPECT_DOUBLE_EQ(longitude, -425000.0 / 3600);
    EXPECT_DOUBLE_EQ(altitude, 55);
    EXPECT_EQ(gpsTime, FileTime(2021, 6, 1, 10, 2, 3, 250));
}

// A grey RGB24 picture, bottom-up.
std::vector<BYTE> GreyPicture(int w, int h) { return std::vector<BYTE>(size_t(((w * 3 + 3) & ~3) * h), 90); }

QImage ToImage(const std::vector<BYTE>& bits, int w, int h)
{
    QImage image(w, h, QImage::Format_RGB888);
    // Rows are padded to a multiple of four bytes: a width of 10 takes 30 bytes and is stored in
    // 32.
    const int stride = (w * 3 + 3) & ~3;
    for (int y = 0; y < h; ++y) {
        // Picture row 0 is the last one in the buffer, and each pixel is stored blue, green, red.
        const BYTE* row = bits.data() + size_t(stride) * size_t(h - 1 - y);
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb(row[x * 3 + 2], row[x * 3 + 1], row[x * 3]));
    }
    return image;
}

// The box of the pixels the layer changed.
QRect Changed(const QImage& image)
{
    // Starts out null, and uniting a null rectangle with a pixel gives that pixel; an untouched
    // picture therefore returns an empty box.
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != qRgb(90, 90, 90))
                box |= QRect(x, y, 1, 1);
    return box;
}

SYSTEMTIME Date()
{
    SYSTEMTIME d{};
    d.wYear = 2022, d.wMonth = 3, d.wDay = 14, d.wHour = 15, d.wMinute = 9, d.wSecond = 26;
    return d;
}

TEST(Mp4LayerGraph, RotationCodeZeroFollowsTheClipAndOneKeepsThePictureUpright)
{
    struct Case {
        int32_t code;
        bool tall;
    };
    for (const Case c : {Case{0, true}, Case{1, false}, Case{2, true}}) {
        SCOPED_TRACE(c.code);
        CMP4LayerGraph g;
        g.m_layoutMode = 0;
        // With the date as the only item, the changed box is a single line of text, and its longer
        // side shows which way the text runs.
        g.m_itemMask = 1u << OverlayBitDate;
        g.m_rotationCode = c.code;
        std::vector<BYTE> bits = GreyPicture(kW, kH);
        // The layer draws straight into bits, so each case needs a fresh grey picture.
        ASSERT_EQ(g.CreateLayer("/clips/turned.mp4", kD, 90, bits.data(), kW, kH, 24, Record(3), false, {}, Date()),
                  S_OK)
            << g.LastError();
        const QRect box = Changed(ToImage(bits, kW, kH));
        ASSERT_FALSE(box.isEmpty());
        EXPECT_EQ(box.height() > box.width(), c.tall) << box.width() << "x" << box.height();
        ToImage(bits, kW, kH).save(
            QString::fromStdString(KobuScreenshotPath("mp4-layer-rotation-" + std::to_string(c.code) + ".png")));
    }
}

TEST(Mp4LayerGraph, StillsOfEachLayoutWithLogoAndRightToLeftDates)
{
    const std::filesystem::path dir = fixtures::ScratchDir("mp4-layer-stills");
    const std::filesystem::path logo = dir / "logo.png";
    {
        QImage image(64, 32, QImage::Format_RGB32);
        image.fill(qRgb(200, 40, 40));
        QPainter p(&image);
        p.fillRect(8, 8, 48, 16, qRgb(250, 220, 0));
        // Painting has to end before the image is saved below.
        p.end();
        ASSERT_TRUE(image.save(QString::fromStdString(logo.string())));
    }
    struct Case {
        const char* name;
        int32_t layout;
        bool logo;
        LCID locale;
    };
    const Case cases[] = {
        {"grid80", 1, false, 0}, {"grid90", 2, false, 0}, {"user-logo", 0, true, 0}, {"user-rtl", 0, false, 0x040D}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CMP4LayerGraph g;
        g.m_layoutMode = c.layout;
        g.m_itemMask = 0xF877FF;
        g.m_dateMode = 3;
        g.SetTextLevels(100, 0, 0, false);
        g.SetCustomText(true, 0x0550, "Clip @F");
        // A locale of 0 leaves the graph's own setting alone; any other value takes effect
        // together with m_localeSet.
        if (c.locale) {
            g.m_locale = c.locale;
            g.m_localeSet = true;
        }
        if (c.logo) {
            // Zero means the logo was loaded. This comes before CreateLayer, which does the
            // drawing.
            ASSERT_EQ(g.LoadLogoImage(logo.c_str(), true, 0x4B50, 150, 20), 0u);
        }
        const int w = 640, h = 360;
        std::vector<BYTE> bits = GreyPicture(w, h);
        Mp4ExposureValues camera{0.004f, 2.8f, 0, 2, 1, 3.5f, 0, 1};
        ASSERT_EQ(g.CreateLayer("/clips/MVI_0042.MP4", kD, 0, bits.data(), w, h, 24, Record(3), true, camera, Date()),
                  S_OK)
            << g.LastError();
        const QImage image = ToImage(bits, w, h);
        EXPECT_FALSE(Changed(image).isEmpty());
        EXPECT_TRUE(image.save(QString::fromStdString(KobuScreenshotPath(std::string("mp4-layer-") + c.name + ".png"))));
    }
}

TEST(Mp4LayerGraph, APictureTheLayerCannotTakeFailsWithItsText)
{
    CMP4LayerGraph g;
    std::vector<BYTE> bits = GreyPicture(16, 16);
    // The buffer is large enough for 16 bits a pixel, so it is the depth that is refused. The
    // second call has a valid depth but no picture memory.
    EXPECT_EQ(g.CreateLayer("/clips/a.mp4", kD, 0, bits.data(), 16, 16, 16, Record(0), false, {}, Date()), E_FAIL);
    EXPECT_EQ(g.LastError(), "Could not create the MP4 layer");
    EXPECT_EQ(g.CreateLayer("/clips/a.mp4", kD, 0, nullptr, 16, 16, 24, Record(0), false, {}, Date()), E_FAIL);
}

} // namespace
