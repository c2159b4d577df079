// The MP4/MOV overlay's item texts and frame dates: the burn-in flavour draws nothing where the
// panel shows a placeholder, the GPS items follow the date source, and the recorded-time factor,
// the fixed date and the date correction date each frame.

#include "core/overlay/OverlaySurface.h"
#include "mp4/MP4AlphaTrans.h"
#include "mp4/Mp4OverlayItems.h"

#include <gtest/gtest.h>

namespace {

Mp4MetaSample GpsSample()
{
    Mp4MetaSample s{};
    s.pictureType = Mp4PictureP;
    s.gps = 1;
    s.latitudeValid = s.longitudeValid = s.altitudeValid = s.courseValid = s.speedValid = 1;
    s.latitude = 121945.5;
    s.longitude = -425000.0;
    s.altitude = 12.5;
    s.course = 270;
    s.speed = 36;
    return s;
}

// Builds the one-frame description that Text reads. It holds bare pointers to the sample and date,
// so both must outlive the call. A frame duration of 400000 (100-ns units) is 40 ms, so counters
// here run at 25 frames a second.
std::string TextOf(CMp4OverlayItems& items, int bit, const Mp4MetaSample& s, const SYSTEMTIME* date = nullptr,
                   int64_t counter = 0)
{
    Mp4OverlayFrame f;
    f.sample = &s;
    f.date = date;
    f.counter = counter;
    f.frameDuration = 400000;
    f.rateCode = 2;
    return items.Text(OverlayItemOfBit(bit), f);
}

TEST(Mp4OverlayItems, GpsTextsOnlyWithTheClipsOwnDateSource)
{
    const Mp4MetaSample s = GpsSample();
    struct Case {
        int32_t mode;
        bool decimal;
        const char* latitude;
        const char* longitude;
    };
    // Modes 3 and 6 show the GPS items, while 7, 8 and 1 must blank them although the sample is
    // the same valid one.
    const Case cases[] = {
        {3, false, "33\xC2\xB0 52' 25.5\" N", "118\xC2\xB0 03' 20.0\" W"},
        {6, true, "33.873750\xC2\xB0", "-118.055556\xC2\xB0"},
        {7, false, "", ""},
        {8, true, "", ""},
        {1, false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        CMp4OverlayItems items;
        items.Settings().dateSource = c.mode;
        items.Settings().decimalDegrees = c.decimal;
        EXPECT_EQ(TextOf(items, OverlayBitLatitude, s), c.latitude);
        EXPECT_EQ(TextOf(items, OverlayBitLongitude, s), c.longitude);
        // An empty expected latitude starts with its terminating zero, so this one test decides
        // whether altitude, speed and track are expected too.
        const bool shown = *c.latitude != 0;
        EXPECT_EQ(TextOf(items, OverlayBitAltitude, s), shown ? "12.5 m" : "");
        EXPECT_EQ(TextOf(items, OverlayBitSpeed, s), shown ? "36.0 km/h" : "");
        EXPECT_EQ(TextOf(items, OverlayBitTrack, s), shown ? "270.0\xC2\xB0 T" : "");
    }
}

TEST(Mp4OverlayItems, NoValueDrawsNothing)
{
    Mp4MetaSample s{};
    s.pictureType = 255;
    CMp4OverlayItems items;
    // Source 6 lets GPS texts through, so latitude and altitude are blank here because the zeroed
    // sample has no valid flags, not because of the source.
    items.Settings().dateSource = 6;
    for (int bit : {OverlayBitTimeCode, OverlayBitUserBits, OverlayBitTime, OverlayBitDate, OverlayBitShutter,
                    OverlayBitIris, OverlayBitStabiliser, OverlayBitGain, OverlayBitExposure, OverlayBitWhiteBalance,
                    OverlayBitFocusMode, OverlayBitFocusDistance, OverlayBitLatitude, OverlayBitAltitude})
        EXPECT_EQ(TextOf(items, bit, s), "") << "bit " << bit;
    EXPECT_EQ(TextOf(items, OverlayBitPictureType, s), "?");
    s.pictureType = Mp4PictureS;
    EXPECT_EQ(TextOf(items, OverlayBitPictureType, s), "S");
}

TEST(Mp4OverlayItems, ExposureItemsFollowTheCameraValuesAlone)
{
    const Mp4MetaSample s{};
    CMp4OverlayItems items;
    // A reference to the live settings: a change made through it takes effect at the next Text
    // call.
    Mp4TextSettings& t = items.Settings();
    t.dateSource = 7;
    t.dateFound = false;
    t.exposurePresent = true;
    // An exposure time of 0.004 s is shown as its reciprocal, 250, and the distance 0.5 with two
    // decimals. Source 7 hides GPS items but must not hide these.
    t.exposure = {0.004f, 2.8f, -1, 0, 2, 0.5f, -1, 0};
    EXPECT_EQ(TextOf(items, OverlayBitShutter, s), "250");
    EXPECT_EQ(TextOf(items, OverlayBitIris, s), "f2.8");
    EXPECT_EQ(TextOf(items, OverlayBitGain, s), "HIUP");
    EXPECT_EQ(TextOf(items, OverlayBitExposure, s), "");   // a negative exposure mode
    EXPECT_EQ(TextOf(items, OverlayBitWhiteBalance, s), "------");
    EXPECT_EQ(TextOf(items, OverlayBitFocusDistance, s), "0.50");
    // The numbers stay in place; clearing the flag alone must blank the shutter.
    t.exposurePresent = false;
    EXPECT_EQ(TextOf(items, OverlayBitShutter, s), "");
}

TEST(Mp4OverlayItems, CounterDateAndTime)
{
    const Mp4MetaSample s{};
    CMp4OverlayItems items;
    items.Settings().dateSource = 6;
    items.Settings().dateOrder = 3;
    items.Settings().twelveHour = true;
    SYSTEMTIME date{};
    // Midnight on a leap day: hour 0 has to read 12 AM on the twelve-hour clock.
    date.wYear = 2024, date.wMonth = 2, date.wDay = 29, date.wHour = 0, date.wMinute = 5, date.wSecond = 9;
    EXPECT_EQ(TextOf(items, OverlayBitCounter, s, &date, 0), "00:00:00:00");
    // 51 frames at 25 a second are 2 seconds and 1 frame.
    EXPECT_EQ(TextOf(items, OverlayBitCounter, s, &date, 51), "00:00:02:01");
    EXPECT_EQ(TextOf(items, OverlayBitDate, s, &date), "2024-02-29");
    EXPECT_EQ(TextOf(items, OverlayBitTime, s, &date), "12:05:09AM");
    // With true for the counter's bit, the same count is written as a plain number.
    items.SetDisplayItems(1u << OverlayBitCounter, true);
    EXPECT_EQ(TextOf(items, OverlayBitCounter, s, &date, 51), "51");
    // A format of its own overrides the twelve-hour setting, which is still on: the hour reads 00
    // and no AM follows.
    items.SetTimeFormat("%H.%M");
    EXPECT_EQ(TextOf(items, OverlayBitTime, s, &date), "00.05");
    EXPECT_EQ(TextOf(items, OverlayBitTime, s, nullptr), "");
}

// Uses EXPECT because ASSERT cannot return from a function with a result. If FrameDate fails, the
// zeroed date goes on to the caller's checks.
SYSTEMTIME DateOf(const CMP4AlphaTrans& a, int64_t t)
{
    SYSTEMTIME d{};
    EXPECT_TRUE(a.FrameDate(t, &d));
    return d;
}

TEST(Mp4OverlayItems, FrameDatesFollowTheRateTheFixedDateAndTheCorrection)
{
    // 2020-01-01 00:00:00 UTC.
    const int64_t base = 132223104000000000;
    // The fourth element is the hours, so this correction adds one hour.
    const int32_t oneHour[6] = {0, 0, 0, 1, 0, 0};
    CMP4AlphaTrans a;
    a.SetDateSource(3, base, false, true, 2.0, false, {});
    SYSTEMTIME d = DateOf(a, 100000000);   // 10 s of playing: 20 s recorded
    EXPECT_EQ(d.wSecond, 20);
    EXPECT_EQ(d.wHour, 0);
    a.SetTimeOffset(true, oneHour);
    EXPECT_EQ(DateOf(a, 0).wHour, 1);
    // The fixed date is the date as given: no correction.
    a.SetDateSource(1, base, true, false, 1.0, false, {});
    EXPECT_EQ(DateOf(a, 0).wHour, 0);
    // Same mode and base, but the third argument is now false, so there is no date to give. DateOf
    // would fail here, since it expects success.
    a.SetDateSource(1, base, false, false, 1.0, false, {});
    SYSTEMTIME none{};
    EXPECT_FALSE(a.FrameDate(0, &none));
}

TEST(Mp4OverlayItems, GridFontFollowsThePictureHeight)
{
    COverlaySurface surface;
    ASSERT_TRUE(surface.Create(1920, 1080, 32, false));
    COverlayItemLayout layout;
    layout.SetMode(2);
    CMp4OverlayItems items;
    ASSERT_TRUE(layout.Lay(surface, 1920, 1080, items, OverlayAspect{}, 0));
    EXPECT_EQ(layout.FontHeight(), 59);
}

} // namespace
