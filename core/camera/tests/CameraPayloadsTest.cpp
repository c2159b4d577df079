// The payload parsers of the camera library, on the samples the fixtures write as cameras do.

#include "core/camera/CameraDateText.h"
#include "core/camera/CammPacket.h"
#include "core/camera/GpmfPayload.h"
#include "core/camera/NmeaSentences.h"
#include "core/camera/RtmdPayload.h"
#include "fixtures/GpsFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using fixtures::GpsPoint;

namespace {

// One fix shared by the tests, in degrees and metres per second. South latitude and east longitude
// give the coordinates opposite signs, so a lost or swapped sign is noticed.
GpsPoint Point()
{
    GpsPoint p;
    p.latitude = -33.5;
    p.longitude = 151.25;
    p.altitude = 12;
    p.speed = 10;
    p.course = 90;
    p.year = 2021, p.month = 6, p.day = 15, p.hour = 10, p.minute = 20, p.second = 30;
    return p;
}

} // namespace

TEST(CameraPayloads, NmeaSentencesGiveTheFix)
{
    const GpsPoint p = Point();
    // The flags say which parts of the fix the text must fill. Altitude comes only with the GGA
    // sentence, the date only with RMC, and a sentence that reports no fix fills nothing.
    struct Case {
        const char* name;
        std::string text;
        bool position, altitude, date;
    } cases[] = {
        {"rmc and gga", fixtures::NmeaRmc(p) + "\r\n" + fixtures::NmeaGga(p) + "\r\n", true, true, true},
        {"rmc alone", fixtures::NmeaRmc(p) + "\n", true, false, true},
        {"no fix yet", fixtures::NmeaRmc(p, false) + "\n", false, false, false},
        {"gga without a fix", fixtures::NmeaGga(p, 0) + "\n", false, false, false},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(LooksLikeNmea(c.text.c_str()));
        // A fresh fix for each row, so values read from an earlier row cannot pass for this one's.
        GpsFixValues fix;
        ReadNmeaSentences(c.text.data(), c.text.size(), &fix);
        EXPECT_EQ(fix.HasPosition(), c.position);
        EXPECT_EQ(fix.altitudeValid, c.altitude);
        EXPECT_EQ(fix.dateValid, c.date);
        if (c.position) {
            // Coordinates are kept in seconds of arc: -33.5 degrees is -120600. Speed is kept in
            // km/h, so the 10 m/s of the point reads as 36.
            EXPECT_NEAR(fix.latitude, -33.5 * 3600, 0.1);
            EXPECT_NEAR(fix.longitude, 151.25 * 3600, 0.1);
            EXPECT_NEAR(fix.speed, 36, 0.1);
        }
        if (c.date) {
            EXPECT_EQ(fix.year * 10000 + fix.month * 100 + fix.day, 20210615);
        }
    }
    // The leading dollar sign is required.
    EXPECT_FALSE(LooksLikeNmea("GPRMC,"));
    double seconds = 0;
    // The second argument is the number of degree digits: 151 degrees and 15.000 minutes make
    // 151.25 degrees, or 544500 seconds. Latitudes have two such digits, so the count cannot be
    // fixed.
    EXPECT_TRUE(ReadNmeaDegreesMinutes("15115.000", 3, &seconds));
    EXPECT_DOUBLE_EQ(seconds, 151.25 * 3600);
    EXPECT_FALSE(ReadNmeaDegreesMinutes("", 3, &seconds));
}

TEST(CameraPayloads, DateTextSamples)
{
    const auto sample = fixtures::DateTextSample(2013, 7, 1, 9, 59, 58);
    ASSERT_EQ(sample.size(), size_t(kCameraDateTextSize));
    int32_t y = 0, mo = 0, d = 0, h = 0, mi = 0;
    double s = 0;
    ASSERT_TRUE(ReadCameraDateText(sample.data(), &y, &mo, &d, &h, &mi, &s));
    EXPECT_EQ(y * 10000 + mo * 100 + d, 20130701);
    EXPECT_EQ(h * 10000 + mi * 100 + int(s), 95958);
    auto broken = sample;
    // One wrong separator is enough for the whole text to be refused.
    broken[6] = '-';
    EXPECT_FALSE(ReadCameraDateText(broken.data(), &y, &mo, &d, &h, &mi, &s));
}

TEST(CameraPayloads, CameraMotionGpsPackets)
{
    const GpsPoint p = Point();
    // The last two arguments are the east and north speeds. 3 and 4 m/s combine to 5 m/s, or 18
    // km/h, on a course of atan2(3, 4), about 36.9 degrees, so the point's own speed and course
    // play no part. The time is in Unix seconds and falls at 10:20:30.25 on 15 June 2021.
    const auto packet = fixtures::CammGpsPacket(p, 1623752430.25, 3.0f, 4.0f);
    ASSERT_TRUE(IsCammGpsPacket(packet.data(), int32_t(packet.size())));
    // The length passed in decides, not the bytes behind it: the same packet is refused when it is
    // said to be 59 bytes long.
    EXPECT_FALSE(IsCammGpsPacket(packet.data(), 59));
    const auto other = fixtures::CammPacket(2, fixtures::Bytes(12, 0));
    EXPECT_FALSE(IsCammGpsPacket(other.data(), int32_t(other.size())));
    GpsFixValues fix;
    ReadCammGpsPacket(packet.data(), &fix);
    EXPECT_NEAR(fix.latitude, -33.5 * 3600, 0.01);
    EXPECT_NEAR(fix.speed, 5 * 3.6, 0.001);
    EXPECT_NEAR(fix.course, std::atan2(3.0, 4.0) * 180 / M_PI, 0.001);
    // The cast drops the quarter second, which the next check covers.
    EXPECT_EQ(fix.hour * 10000 + fix.minute * 100 + int(fix.seconds), 102030);
    EXPECT_DOUBLE_EQ(fix.seconds, 30.25);
}

TEST(CameraPayloads, RealTimeMetadataSamples)
{
    fixtures::RtmdSpec plan;
    plan.point = Point();
    const auto sample = fixtures::RtmdSample(plan);
    const int32_t size = int32_t(sample.size());
    EXPECT_TRUE(IsRtmdPayload(sample.data(), size));
    EXPECT_TRUE(RtmdPayloadHasGps(sample.data(), size));
    RtmdValues values;
    GpsFixValues fix;
    ASSERT_TRUE(ReadRtmdPayload(sample.data(), size, &values, &fix));
    EXPECT_TRUE(values.dateTimeValid);
    EXPECT_EQ(values.year * 10000 + values.month * 100 + values.day, 20210615);
    EXPECT_TRUE(fix.HasPosition());
    // The sign alone is checked: the point lies south of the equator.
    EXPECT_LT(fix.latitude, 0);

    plan.gps = false;
    const auto without = fixtures::RtmdSample(plan);
    EXPECT_FALSE(RtmdPayloadHasGps(without.data(), int32_t(without.size())));
    // Seven bytes of a good sample are refused, so a cut payload gives no values.
    EXPECT_FALSE(ReadRtmdPayload(sample.data(), 7, &values, &fix));
}

TEST(CameraPayloads, GpmfStreamsWithAGpsTime)
{
    fixtures::GpmfGps gps;
    // Two digits each for year, month, day, hour, minute and second, then the fraction: 15 June
    // 2021, 10:20:30.5.
    gps.gpsu = "210615102030.500";
    gps.entries.push_back(fixtures::Gps5Entry(Point()));
    const auto sample = fixtures::GpmfSample(gps);
    int found = 0;
    int32_t y = 0, mo = 0, d = 0, h = 0, mi = 0;
    double s = 0;
    // The visitor is called with a GPS item and the time item that goes with it. The sample holds
    // one entry, so it must run exactly once, and the walk reports success when the time could be
    // read.
    EXPECT_TRUE(WalkGpmf(sample.data(), int64_t(sample.size()), [&](const GpmfItem&, const GpmfItem& gpsu) {
        ++found;
        return ReadGpsu(sample.data(), gpsu, &y, &mo, &d, &h, &mi, &s);
    }));
    EXPECT_EQ(found, 1);
    EXPECT_EQ(y * 10000 + mo * 100 + d, 20210615);
    EXPECT_DOUBLE_EQ(s, 30.5);
    // Cut inside its first item, the sample is no device block.
    EXPECT_FALSE(WalkGpmf(sample.data(), 12, [](const GpmfItem&, const GpmfItem&) { return true; }));
}
