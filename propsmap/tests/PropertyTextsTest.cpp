// The value texts the properties pages share, at the edges their formats have.

#include "PropsTestSupport.h"
#include "propsmap/GpsPageTexts.h"
#include "propsmap/PropertyTexts.h"

#include "core/text/TimeCode.h"

#include <gtest/gtest.h>

using propstest::UserLocale;

TEST(PropertyTexts, CountsSizesRatesAndDurations)
{
    UserLocale locale;
    // 1,263,616 is 1,234 * 1024. The unit changes to MiB at 2^30 bytes; one byte less stays in
    // KiB, with the fraction cut off and not rounded up to 1,048,576.
    EXPECT_EQ(SizeText(1263616), "1,234 KiB (1,263,616 bytes)");
    EXPECT_EQ(SizeText((uint64_t(1) << 30) - 1), "1,048,575 KiB (1,073,741,823 bytes)");
    EXPECT_EQ(SizeText(uint64_t(1) << 30), "1,024 MiB (1,073,741,824 bytes)");
    EXPECT_EQ(RateText(30000.0 / 1001), "29.9700");
    // The last argument divides the rate: 29.97 / 2 is 14.985, and 59.94 / 3 is 19.98. A rate of 0
    // gives an empty text.
    EXPECT_EQ(FrameRateText(30000, 1001, 2), "14.9850 (frame doubling)");
    EXPECT_EQ(FrameRateText(60000, 1001, 3), "19.9800 (frame tripling)");
    EXPECT_EQ(FrameRateText(0, 1, 1), "");
    EXPECT_EQ(TimecodeText(FrameRate25, 90000), "01:00:00:00");
    // Drop-frame counting skips the numbers ;00 and ;01 at the start of a minute, except each
    // tenth one, so frame 1800, the first after 00:00:59;29, is ;02.
    EXPECT_EQ(TimecodeText(FrameRate2997Drop, 1800), "00:01:00;02");
    EXPECT_EQ(DurationText(0), "");
    // Durations are in milliseconds and round to the nearest second, with halves going up. Hours
    // wrap at 24, so 25 h and 61 s shows as 01:01:01.
    EXPECT_EQ(DurationText(1499), "00:00:01");
    EXPECT_EQ(DurationText(1500), "00:00:02");
    EXPECT_EQ(DurationText(int64_t(25) * 3600 * 1000 + 61000), "01:01:01");
    // Bytes and milliseconds: 25,000,000 * 8 bits over 10 s is 20 Mbps.
    EXPECT_EQ(BitrateText(25000000, 10000), "20.00 Mbps");
    // Over the duration as it is, not its rounded seconds.
    EXPECT_EQ(BitrateText(25000000, 400), "500.00 Mbps");
    EXPECT_EQ(BitrateText(4005000, 1440), "22.25 Mbps");
    // No duration gives no text, whereas a tiny rate over a real duration still shows, as 0.00.
    EXPECT_EQ(BitrateText(25000000, 0), "");
    // Below 1 Mbps the zero before the separator stays, in every locale.
    EXPECT_EQ(BitrateText(1100000, 10000), "0.88 Mbps");
    EXPECT_EQ(BitrateText(100, 10000), "0.00 Mbps");
    {
        // The inner object puts en_US back when this block ends.
        UserLocale german("de_DE.UTF-8");
        EXPECT_EQ(BitrateText(1100000, 10000), "0,88 Mbps");
        EXPECT_EQ(BitrateText(25000000, 10000), "20,00 Mbps");
    }
}

// MPEG-2's aspect codes 2 and 3 are the picture's shape; code 1 says its samples are square, so
// the picture is as wide as it is coded.
TEST(PropertyTexts, TheDisplayAspectOfAnMpeg2Picture)
{
    // The size is reduced by its common divisor, here 16. An empty picture has no shape and gives
    // no text.
    EXPECT_EQ(Mpeg2AspectText(1, 848, 480), "53 x 30");
    EXPECT_EQ(Mpeg2AspectText(1, 640, 480), "4 x 3");
    EXPECT_EQ(Mpeg2AspectText(1, 1920, 1080), "16 x 9");
    EXPECT_EQ(Mpeg2AspectText(1, 0, 0), "");
    // With codes 2 and 3 the coded size plays no part: 720 x 576 alone would reduce to 5 x 4.
    EXPECT_EQ(Mpeg2AspectText(2, 720, 576), "4 x 3");
    EXPECT_EQ(Mpeg2AspectText(3, 1440, 1080), "16 x 9");
    EXPECT_EQ(Mpeg2AspectText(4, 720, 576), "");
}

TEST(PropertyTexts, TimeZonesAsEachContainerStoresThem)
{
    struct Case {
        uint8_t zone;
        bool halfHours;
        const char* text;   // null: no value
    };
    // The same 0x09 is +9:00 without half hours and +09:30 with them, where 0x49 is the full hour.
    // An hour of 23 stands for -1, and 0x25 and 0xFF are no zone.
    const Case dv[] = {{0x09, false, "+9:00\n"}, {0x23, false, "-1:00\n"}, {0xFF, false, nullptr},
                       {0x25, false, nullptr},  {0x49, true, "+09:00\n"}, {0x09, true, "+09:30\n"},
                       {0x63, true, "-01:00\n"}};
    for (const Case& c : dv) {
        SCOPED_TRACE(int(c.zone));
        int32_t minutes = 0;
        const bool has = DvTimeZoneMinutes(c.zone, c.halfHours, &minutes);
        // Has to stop the test on a mismatch, as the comparison below must not get a null text.
        ASSERT_EQ(has, c.text != nullptr);
        if (has) {
            EXPECT_EQ(c.halfHours ? ZoneOffsetText(minutes, true) : DvTimeZoneText(minutes), c.text);
        }
    }
    // The value counts half hours: 0x13 is 19, so 570 minutes. 0x33 is the same count with bit
    // 0x20 set, which makes it negative.
    EXPECT_EQ(AvchdTimeZoneText(0x13), "+09:30\n");
    EXPECT_EQ(AvchdTimeZoneText(0x33), "-09:30\n");
    EXPECT_EQ(AvchdTimeZoneText(0xFF), "");
    EXPECT_EQ(ZoneOffsetText(-330, false), "-05:30");
}

TEST(PropertyTexts, DvAudioCameraAndStreamTexts)
{
    // The rate is in hundreds of hertz, and -1 marks a value that was not found: without bits that
    // part is left out, without a lock flag the text says unlocked, and without a rate there is no
    // text.
    EXPECT_EQ(DvAudioText(480, 16, 1), "48 KHz, 16 bit, locked");
    EXPECT_EQ(DvAudioText(441, 16, 0), "44.1 KHz, 16 bit, unlocked");
    EXPECT_EQ(DvAudioText(320, -1, -1), "32 KHz, unlocked");
    EXPECT_EQ(DvAudioText(-1, 16, 1), "");
    EXPECT_EQ(Mpeg2ProfileLevelText(4, 6), "Main@High-1440");
    EXPECT_EQ(Mpeg2ProfileLevelText(0, 0), "@");
    EXPECT_EQ(SamplingText(44100), "44.100 kHz");
    EXPECT_EQ(SamplingText(48000), "48 kHz");
    EXPECT_EQ(ChannelsText(6, "L, C, R, SL, SR, LFE"), "6 (L, C, R, SL, SR, LFE)");
    EXPECT_EQ(ChannelsText(2, ""), "2");
    EXPECT_EQ(MpegAudioText(3, 2), "MPEG-1 Layer 2");
    EXPECT_EQ(MpegAudioText(0, 1), "MPEG-2.5 Layer 3");
    // An unknown maker leaves the model alone, and an empty model leaves the maker without a
    // trailing space.
    EXPECT_EQ(CameraMakerText(0x108, "HDR-CX550"), "Sony HDR-CX550");
    EXPECT_EQ(CameraMakerText(0x1011, ""), "Canon");
    EXPECT_EQ(CameraMakerText(0x1234, "X1"), "X1");
}

TEST(PropertyTexts, GpsTexts)
{
    EXPECT_EQ(GpsTimeText(13, 5, 7.5, true), "01:05:07.500 PM UTC");
    // On the 12-hour clock hour 0 reads as 12 AM and hour 13 as 01 PM.
    EXPECT_EQ(GpsTimeText(0, 10, 0, true), "12:10:00.000 AM UTC");
    EXPECT_EQ(GpsTimeText(13, 5, 7.5, false), "13:05:07.500 UTC");
    // Seconds of 60.0 are held at 59.9, so the text can't show a full minute in the seconds place.
    EXPECT_EQ(GpsCoordinateText(51, 25, 60.0, 'N'), "51\xC2\xB0 25' 59.9\" N");
    EXPECT_EQ(GpsSpeedText(36, 'K'), "36.0 km/h");
    EXPECT_EQ(GpsSpeedText(10, 'N'), "10.0 knots");
    EXPECT_EQ(GpsTrackText(123.45, 'M'), "123.5\xC2\xB0 magnetic");
    EXPECT_EQ(GpsAltitudeText(12.5, true), "-12.5 m");
    EXPECT_EQ(GpsCameraDateText("2014:07:21", 3), "2014-07-21");
    EXPECT_EQ(GpsCameraDateText("2014:07:21", 1), "21/07/2014");
    EXPECT_EQ(GpsCameraDateText("2014:07:21", 2), "07/21/2014");
    EXPECT_EQ(GpsCameraDateText("2014:07:21", 4), "");

    GpsFixValues fix;
    // Angles are in seconds of arc, and the sign picks the hemisphere: negative is S here,
    // positive E below.
    fix.latitude = -(51 * 3600 + 25 * 60 + 0.8);
    fix.latitudeValid = true;
    fix.longitude = 4 * 60 + 50.2;
    fix.longitudeValid = true;
    // Cut to 59.999, since rounding would show 60.000.
    fix.seconds = 59.9999;
    fix.hour = 23;
    fix.timeValid = true;
    fix.year = 2017, fix.month = 2, fix.day = 22, fix.dateValid = true;
    const GpsPageValues v = Mp4GpsPageValues(fix, 1, false);
    EXPECT_EQ(v.latitude, "51\xC2\xB0 25' 0.8\" S");
    EXPECT_EQ(v.longitude, "0\xC2\xB0 4' 50.2\" E");
    EXPECT_EQ(v.time, "23:00:59.999 UTC");
    EXPECT_EQ(v.date, "22/02/2017");
    // The altitude was not marked valid, so its text stays empty.
    EXPECT_EQ(v.altitude, "");
    EXPECT_TRUE(v.dateRow);
}
