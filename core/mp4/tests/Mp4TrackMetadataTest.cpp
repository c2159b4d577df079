/*
 * Checks how timed metadata in MP4 tracks is recognised and decoded: NMEA and date texts, rtmd,
 * GPMF and camm samples, and also the information packs of DV frames. Most tests build a movie in
 * memory, look at the flags in Metadata() and then parse single samples into a GpsFixValues. Two
 * tests write movies to disk and go through the reader instead, one of them comparing with
 * exiftool. Fixture points use degrees and m/s, whereas a fix holds arc seconds and km/h, hence
 * the factors 3600 and 3.6 in the expectations. A value in a fix counts only when its valid flag
 * is set.
 */
#include "core/mp4/Mp4TrackMetadata.h"

#include "core/base/UtcFields.h"
#include "core/testsupport/MetaTestSupport.h"
#include "core/testsupport/Mp4TestReaders.h"
#include "core/mp4/Mp4Movie.h"
#include "dshow/base/MediaTypes.h"
#include "fixtures/FileContents.h"
#include "fixtures/GpsFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

using namespace Mpeg4DemuxNamespace;
using fixtures::Bytes;
using fixtures::GpsPoint;
using fixtures::Mp4Box;
using fixtures::Mp4MovieSpec;

namespace {

// A parsed movie together with the memory it was read from. Members are destroyed in reverse
// order, so the movie goes before the source its root was made on; keep the source first. Meta()
// returns the last track, and the reference is good for as long as this object lives.
struct Parsed {
    std::unique_ptr<mp4test::MemoryAtomReader> source;
    std::unique_ptr<Mp4Movie> movie;
    Mp4Track& Meta() const { return *movie->tracks.back(); }
};

// Puts the given track behind a placeholder video track and parses the result from memory. The
// metadata track must stay last, because Meta() takes the last one.
Parsed ParseTrack(fixtures::Mp4TrackSpec track, uint32_t videoFrames = 30)
{
    Mp4MovieSpec plan;
    plan.timeScale = 1000;
    plan.tracks.push_back(fixtures::PlaceholderVideoTrack(videoFrames));
    plan.tracks.push_back(std::move(track));
    Parsed p;
    p.source = std::make_unique<mp4test::MemoryAtomReader>(fixtures::BuildMovie(plan));
    p.movie = std::make_unique<Mp4Movie>(mp4test::MakeRoot(*p.source));
    return p;
}

Bytes ReadSampleFile(const std::filesystem::path& path)
{
    return fixtures::FileContents<Bytes>(path);
}

// Latitude, longitude and course are in degrees, altitude in metres and speed in m/s. The date is
// the same for all points, 15 June 2021.
GpsPoint Point(double lat, double lon, double alt, double speed, double course, int h, int mi, double s)
{
    GpsPoint p;
    p.latitude = lat;
    p.longitude = lon;
    p.altitude = alt;
    p.speed = speed;
    p.course = course;
    p.year = 2021;
    p.month = 6;
    p.day = 15;
    p.hour = h;
    p.minute = mi;
    p.second = s;
    return p;
}

} // namespace

// Parses text samples with NMEA sentences: a full fix first, then sentences that lack a part, and
// finally texts that must not be taken for NMEA.
TEST(Mp4TrackMetadataTest, NmeaSentencesOfATextTrack)
{
    // The two sentences complete each other: RMC brings speed, course and date, GGA brings the
    // altitude, and a single fix has to hold all of it.
    const std::string text = "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A\r\n"
                             "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n";
    Parsed p = ParseTrack(fixtures::MetadataTrack("text", "text", {fixtures::TextSample(text)}));
    Mp4Track& t = p.Meta();
    ASSERT_TRUE(t.Metadata().nmea);
    GpsFixValues fix;
    ASSERT_EQ(t.ParseNmeaSample(0, &fix), S_OK);
    // NMEA writes degrees and minutes in one number: 4807.038 is 48 degrees and 7.038 minutes, so
    // 48 * 3600 + 7.038 * 60 = 173222.28 arc seconds. The longitude 01131.000 gives 11 * 3600 + 31
    // * 60 = 41460.
    EXPECT_NEAR(fix.latitude, 173222.28, 1e-6);
    EXPECT_NEAR(fix.longitude, 41460, 1e-6);
    // RMC gives knots: 22.4 * 1.852 = 41.4848 km/h.
    EXPECT_NEAR(fix.speed, 41.4848, 1e-9);
    EXPECT_NEAR(fix.course, 84.4, 1e-9);
    EXPECT_EQ(fix.hour, 12);
    EXPECT_EQ(fix.minute, 35);
    EXPECT_DOUBLE_EQ(fix.seconds, 19);
    EXPECT_EQ(fix.year, 1994);
    EXPECT_EQ(fix.month, 3);
    EXPECT_EQ(fix.day, 23);
    EXPECT_NEAR(fix.altitude, 545.4, 1e-9);
    EXPECT_TRUE(fix.latitudeValid && fix.longitudeValid && fix.altitudeValid && fix.speedValid && fix.courseValid &&
                fix.timeValid && fix.dateValid);

    // The flags expected after parsing one text. A year of 0 means that the year is not checked.
    struct Case {
        const char* what;
        std::string text;
        bool time, position, altitude;
        int year;
    };
    // A void status or a fix quality of 0 discards the whole sentence, its time included.
    // Two-digit years turn over between 90 and 91: 90 is read as 2090 and 91 as 1991. A sentence
    // cut off after the latitude still yields its time and latitude.
    const Case cases[] = {
        {"void fix", "$GPRMC,123519,V,4807.038,N,01131.000,E,022.4,084.4,230394\r\n", false, false, false, 0},
        {"no fix quality", "$GPGGA,123519,4807.038,N,01131.000,E,0,08,0.9,545.4,M\r\n", false, false, false, 0},
        {"year 90", "$GPRMC,000000,A,0000.000,S,00000.000,W,0,0,010190\r\n", true, true, false, 2090},
        {"year 91", "$GPRMC,000000,A,0000.000,N,00000.000,E,0,0,010191\r\n", true, true, false, 1991},
        {"cut short", "$GPRMC,123519,A,4807.038,N\r\n", true, true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Parsed q = ParseTrack(fixtures::MetadataTrack("text", "text", {fixtures::TextSample(c.text)}));
        // The same fix object is used again and still holds the full fix from above, so the flags
        // expected to be false also require the parser to clear old results. A sentence without a
        // fix is S_OK with no flags set, not an error.
        ASSERT_EQ(q.Meta().ParseNmeaSample(0, &fix), S_OK);
        EXPECT_EQ(fix.timeValid, c.time);
        EXPECT_EQ(fix.latitudeValid, c.position);
        EXPECT_EQ(fix.altitudeValid, c.altitude);
        if (c.year) {
            EXPECT_EQ(fix.year, c.year);
        }
    }

    // A text that is not NMEA is no NMEA track; a length beyond the sample is refused.
    Parsed other = ParseTrack(fixtures::MetadataTrack("text", "text", {fixtures::TextSample("Hello, subtitles")}));
    EXPECT_FALSE(other.Meta().Metadata().nmea);
    // A track that is not NMEA fails outright, unlike an NMEA sample without a fix.
    EXPECT_EQ(other.Meta().ParseNmeaSample(0, &fix), E_FAIL);
    Bytes lying = fixtures::TextSample("$GPRMC,123519,A");
    // Raises the high byte of the length in front of the text, so the sample claims at least
    // 0x7F00 = 32512 bytes while it holds 15 characters.
    lying[0] = 0x7F;
    Parsed bad = ParseTrack(fixtures::MetadataTrack("text", "text", {lying}));
    EXPECT_FALSE(bad.Meta().Metadata().nmea);
}

// Reads a text track whose samples are dates, one second apart, and checks that a text in a
// different layout is not accepted as one.
TEST(Mp4TrackMetadataTest, DateTextTrack)
{
    Parsed p = ParseTrack(fixtures::MetadataTrack(
        "text", "text", {fixtures::DateTextSample(2013, 7, 1, 9, 59, 58), fixtures::DateTextSample(2013, 7, 1, 9, 59, 59)}));
    Mp4Track& t = p.Meta();
    ASSERT_TRUE(t.Metadata().dateText);
    // The recording date comes from the first sample, with second 58, and is counted from the MP4
    // epoch of 1904, so the distance to 1970 is added to the Unix time.
    EXPECT_EQ(t.Metadata().recordingDate, UtcFieldsToUnixSeconds(2013, 7, 1, 9, 59, 58) + kMp4EpochTo1970);
    int32_t y, mo, d, h, mi;
    double s;
    bool valid;
    ASSERT_EQ(t.ReadDateTextSample(1, &y, &mo, &d, &h, &mi, &s, &valid), S_OK);
    EXPECT_TRUE(valid);
    EXPECT_EQ(y, 2013);
    EXPECT_DOUBLE_EQ(s, 59);
    Bytes wrong = fixtures::DateTextSample(2013, 7, 1, 9, 59, 58);
    // One changed character is enough for the text to stop counting as a date.
    wrong[6] = '-';
    Parsed q = ParseTrack(fixtures::MetadataTrack("text", "text", {wrong}));
    EXPECT_FALSE(q.Meta().Metadata().dateText);
}

// Decodes an rtmd sample into two results: RtmdValues for the camera's own items and GpsFixValues
// for the position. Later parts vary the time zone byte, leave out the GPS items and damage a
// length.
TEST(Mp4TrackMetadataTest, RealTimeMetadataSamples)
{
    fixtures::RtmdSpec plan;
    plan.point = Point(35.681236, -139.767125, 40.5, 2.5, 270.25, 1, 2, 3.5);
    plan.tag8109Num = 1;
    plan.tag8109Den = 50;
    plan.unknownItem = true;
    Parsed p = ParseTrack(fixtures::MetadataTrack("meta", "rtmd", {fixtures::RtmdSample(plan)}));
    Mp4Track& t = p.Meta();
    ASSERT_TRUE(t.Metadata().rtmd);
    EXPECT_TRUE(t.Metadata().rtmdGps);
    RtmdValues v;
    GpsFixValues fix;
    ASSERT_EQ(t.ParseRtmdSample(0, &v, &fix), S_OK);
    EXPECT_TRUE(v.headerValid);
    EXPECT_EQ(v.header[0], 3);
    EXPECT_EQ(v.header[3], 0);
    EXPECT_EQ(v.header[4], 7);
    EXPECT_TRUE(v.dateTimeValid);
    EXPECT_EQ(v.year, 2021);
    EXPECT_EQ(v.month, 6);
    EXPECT_EQ(v.day, 15);
    // The sample carries two separate clocks. This 10:20:30 comes with the fixture and is not set
    // here, while the GPS time in fix must be the point's 1:02:03.5. Mixing them up would fail
    // here or below.
    EXPECT_EQ(v.hour, 10);
    EXPECT_EQ(v.minute, 20);
    EXPECT_DOUBLE_EQ(v.seconds, 30);
    EXPECT_TRUE(v.timeZoneValid);
    // The zone is in minutes, so 540 is nine hours ahead of UTC.
    EXPECT_EQ(v.timeZone, 540);
    EXPECT_TRUE(v.tag8109Valid);
    // The fraction set above, 1 / 50.
    EXPECT_FLOAT_EQ(v.tag8109, 0.02f);
    EXPECT_TRUE(v.gpsDateValid);
    EXPECT_EQ(v.gpsDay, 15);
    EXPECT_NEAR(fix.latitude, 35.681236 * 3600, 0.01);
    EXPECT_NEAR(fix.longitude, -139.767125 * 3600, 0.01);
    EXPECT_NEAR(fix.altitude, 40.5, 1e-9);
    EXPECT_EQ(fix.hour, 1);
    EXPECT_EQ(fix.minute, 2);
    EXPECT_DOUBLE_EQ(fix.seconds, 3.5);
    // 2.5 m/s * 3.6 = 9 km/h.
    EXPECT_NEAR(fix.speed, 9.0, 1e-9);
    EXPECT_NEAR(fix.course, 270.25, 1e-9);

    // 0x12 and 0x32 differ in the bit 0x20 alone, which turns the sign. The lowest bit adds half
    // an hour, so 0x13 is 570 minutes. 0x1E is refused as a zone, yet the sample as a whole still
    // parses with S_OK.
    for (auto [zone, minutes, valid] : {std::tuple{0x12, 540, true}, {0x32, -540, true}, {0x1E, 0, false},
                                        {0x13, 570, true}}) {
        SCOPED_TRACE(zone);
        fixtures::RtmdSpec z;
        z.zoneByte = uint8_t(zone);
        Parsed q = ParseTrack(fixtures::MetadataTrack("meta", "rtmd", {fixtures::RtmdSample(z)}));
        ASSERT_EQ(q.Meta().ParseRtmdSample(0, &v, &fix), S_OK);
        EXPECT_EQ(v.timeZoneValid, valid);
        if (valid) {
            EXPECT_EQ(v.timeZone, minutes);
        }
    }

    // Without GPS items the track is rtmd without GPS; an area that runs past the sample is refused.
    fixtures::RtmdSpec noGps;
    noGps.gps = false;
    Parsed q = ParseTrack(fixtures::MetadataTrack("meta", "rtmd", {fixtures::RtmdSample(noGps)}));
    EXPECT_TRUE(q.Meta().Metadata().rtmd);
    EXPECT_FALSE(q.Meta().Metadata().rtmdGps);
    Bytes broken = fixtures::RtmdSample(plan);
    broken[4] = 0x7F;
    // Sample 0 is the same sound sample that parsed above, so the failure expected next belongs to
    // sample 1 alone.
    Parsed r = ParseTrack(fixtures::MetadataTrack("meta", "rtmd", {fixtures::RtmdSample(plan), broken}));
    EXPECT_EQ(r.Meta().ParseRtmdSample(1, &v, &fix), E_FAIL);
}

// Decodes recorded GPMF payloads and compares the number of fixes and the first fix with known
// values. The test is skipped when the sample files are absent.
TEST(Mp4TrackMetadataTest, GpmfSamplesOfRealCameras)
{
    struct Case {
        const char* file;
        int32_t count;
        double lat, lon, alt, speedKmh;
        int year, month, day, hour, minute;
        double seconds;
    };
    const Case cases[] = {
        {"gpmf-hero5.raw", 18, 33.1264969, -117.3273542, -20.184, 0.167 * 3.6, 2017, 4, 17, 17, 31, 3.0},
        {"gpmf-hero6.raw", 17, 33.1265542, -117.3271299, -18.172, 1.573 * 3.6, 2018, 1, 24, 19, 28, 1.699},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const auto path = metatest::Sample(c.file);
        if (path.empty())
            GTEST_SKIP() << "samples folder absent";
        const Bytes payload = ReadSampleFile(path);
        // The payload is stored twice so that the track has a second sample, which the search by
        // time below needs.
        Parsed p = ParseTrack(fixtures::MetadataTrack("meta", "gpmd", {payload, payload}));
        Mp4Track& t = p.Meta();
        ASSERT_TRUE(t.Metadata().gpmf);
        EXPECT_EQ(t.GpmfFixCount(0), c.count);
        GpsFixValues fix;
        ASSERT_EQ(t.ParseGpmfGps5(0, 0, &fix), S_OK);
        EXPECT_NEAR(fix.latitude, c.lat * 3600, 1e-6);
        EXPECT_NEAR(fix.longitude, c.lon * 3600, 1e-6);
        EXPECT_NEAR(fix.altitude, c.alt, 1e-9);
        EXPECT_NEAR(fix.speed, c.speedKmh, 1e-9);
        // GPS5 entries hold position, altitude and two speeds but no direction, so the course must
        // stay unset.
        EXPECT_FALSE(fix.courseValid);
        EXPECT_EQ(fix.year, c.year);
        EXPECT_EQ(fix.month, c.month);
        EXPECT_EQ(fix.day, c.day);
        EXPECT_EQ(fix.hour, c.hour);
        EXPECT_EQ(fix.minute, c.minute);
        EXPECT_NEAR(fix.seconds, c.seconds, 1e-9);
        // Fixes count from 0, so c.count is one past the last. That index and the missing sample 2
        // both give S_FALSE, which means nothing there, not an error.
        EXPECT_EQ(t.ParseGpmfGps5(0, c.count, &fix), S_FALSE);
        EXPECT_EQ(t.ParseGpmfGps5(2, 0, &fix), S_FALSE);
        int32_t sample, index;
        // 15000000 units are 1.5 s, halfway through sample 1, so the fix in the middle is chosen:
        // 18 / 2 = 9 for the first file, and 17 / 2 = 8 after truncation for the second.
        ASSERT_EQ(t.GpmfPositionAt(15000000, &sample, &index), S_OK);
        EXPECT_EQ(sample, 1);
        EXPECT_EQ(index, c.count / 2);
    }
}

// The real payloads in a movie: the fixes exiftool extracts are the fixes the track gives.
TEST(Mp4TrackMetadataTest, GpmfOfRealCamerasAgreesWithExifTool)
{
    if (!metatest::HaveExifTool())
        GTEST_SKIP() << "exiftool missing";
    std::vector<Bytes> payloads;
    for (const char* name : {"gpmf-hero5.raw", "gpmf-hero6.raw"}) {
        const auto path = metatest::Sample(name);
        if (path.empty())
            GTEST_SKIP() << "samples folder absent";
        payloads.push_back(ReadSampleFile(path));
    }
    Mp4MovieSpec plan;
    plan.tracks.push_back(fixtures::PlaceholderVideoTrack(60));
    plan.tracks.push_back(fixtures::MetadataTrack("meta", "gpmd", payloads));
    const auto path = metatest::WriteMovie("gpmf-exiftool", "hero.mp4", plan);
    auto reader = metatest::OpenReader(path);
    ASSERT_NE(reader->MetaTrack(), nullptr);
    Mp4Track& t = *reader->MetaTrack();

    // -ee makes exiftool read the embedded track, -n prints plain numbers and -S prints lines such
    // as "GPSLatitude: 33.1", which the loop below splits at the colon.
    const auto r = fixtures::RunProgram({"exiftool", "-ee", "-n", "-S", "-GPSLatitude", "-GPSLongitude",
                                         "-GPSAltitude", path.string()});
    // exiftool lists every latitude, then every longitude, then every altitude.
    std::istringstream lines(r.out);
    std::map<std::string, std::vector<double>> columns;
    for (std::string line; std::getline(lines, line);)
        if (const size_t colon = line.find(": "); colon != std::string::npos)
            columns[line.substr(0, colon)].push_back(std::stod(line.substr(colon + 2)));
    std::vector<std::array<double, 3>> tool;
    // at() throws when a longitude or altitude is missing, so columns of unequal length fail the
    // test and are not paired wrongly.
    for (size_t i = 0; i < columns["GPSLatitude"].size(); ++i)
        tool.push_back({columns["GPSLatitude"][i], columns["GPSLongitude"].at(i), columns["GPSAltitude"].at(i)});
    std::vector<GpsFixValues> ours;
    // Samples in order, and the fixes of each in order, which is the order of exiftool's list. The
    // comparison below goes by position alone.
    for (int32_t n = 0; n < 2; ++n)
        for (int32_t m = 0; m < t.GpmfFixCount(n); ++m) {
            GpsFixValues fix;
            ASSERT_EQ(t.ParseGpmfGps5(n, m, &fix), S_OK);
            ours.push_back(fix);
        }
    // The loop indexes both lists with one counter, so their lengths must agree first.
    ASSERT_EQ(tool.size(), ours.size());
    for (size_t i = 0; i < ours.size(); ++i) {
        EXPECT_NEAR(ours[i].latitude / 3600, tool[i][0], 1e-7) << i;
        EXPECT_NEAR(ours[i].longitude / 3600, tool[i][1], 1e-7) << i;
        EXPECT_NEAR(ours[i].altitude, tool[i][2], 1e-3) << i;
    }
}

// Finds GPMF fixes by time and checks the clock of the chosen fix, then the inputs that must give
// no fix: a zero scale, an impossible time and a sample cut short.
TEST(Mp4TrackMetadataTest, GpmfFixesByTime)
{
    fixtures::GpmfGps gps;
    gps.gpsu = "200101235959.800";
    // The latitude rises by one unit per entry, so the latitude of a result tells which of the 18
    // entries was picked.
    for (int i = 0; i < 18; ++i)
        gps.entries.push_back({473976250 + i, 85000000, 500000, 2000, 200});
    Parsed p = ParseTrack(fixtures::MetadataTrack("meta", "gpmd", {fixtures::GpmfSample(gps)}));
    Mp4Track& t = p.Meta();
    ASSERT_TRUE(t.Metadata().gpmf);
    GpsFixValues fix;
    // 0.5 s is half of the one-second sample, so entry 0.5 * 18 = 9 is expected. Its speed is 2000
    // / 1000 = 2 m/s, or 7.2 km/h.
    ASSERT_EQ(t.ParseGpmfSample(5000000, &fix), S_OK);
    EXPECT_NEAR(fix.latitude, (473976250 + 9) * 3600.0 / 1e7, 1e-9);
    EXPECT_NEAR(fix.speed, 7.2, 1e-9);
    // 23:59:59.8 + 0.5 s carries into the next day.
    EXPECT_EQ(fix.year, 2020);
    EXPECT_EQ(fix.month, 1);
    EXPECT_EQ(fix.day, 2);
    EXPECT_EQ(fix.hour, 0);
    EXPECT_EQ(fix.minute, 0);
    EXPECT_NEAR(fix.seconds, 0.3, 1e-9);
    ASSERT_EQ(t.ParseGpmfSample(0, &fix), S_OK);
    // Entry 0: 473976250 / 10000000 = 47.397625 degrees, times 3600 is 170631.45. Its time is the
    // sample's own, with nothing added.
    EXPECT_NEAR(fix.latitude, 170631.45, 1e-6);
    EXPECT_NEAR(fix.seconds, 59.8, 1e-9);
    // 2 s lies behind the single sample and -1 before it. Neither is moved to the nearest fix.
    EXPECT_EQ(t.ParseGpmfSample(20000000, &fix), S_FALSE);
    EXPECT_EQ(t.ParseGpmfSample(-1, &fix), S_FALSE);

    // A scale of 0 leaves nothing to scale by: no fix rather than infinite values.
    fixtures::GpmfGps zero = gps;
    // A zero in just one of the five scales refuses the whole fix, although the track is still
    // recognised as GPMF.
    zero.scale = {10000000, 0, 1000, 1000, 100};
    Parsed q = ParseTrack(fixtures::MetadataTrack("meta", "gpmd", {fixtures::GpmfSample(zero)}));
    EXPECT_TRUE(q.Meta().Metadata().gpmf);
    EXPECT_EQ(q.Meta().ParseGpmfGps5(0, 0, &fix), S_FALSE);
    EXPECT_EQ(q.Meta().ParseGpmfSample(0, &fix), S_FALSE);

    // A time whose seconds run past the minute is no time.
    fixtures::GpmfGps late = gps;
    // As long as the valid time, 16 characters, so its length does not give it away: after
    // 2001012359 the seconds begin with 99. The bad time costs the entire fix, position included.
    late.gpsu = "2001012359999999";
    Parsed l = ParseTrack(fixtures::MetadataTrack("meta", "gpmd", {fixtures::GpmfSample(late)}));
    EXPECT_EQ(l.Meta().ParseGpmfGps5(0, 0, &fix), S_FALSE);

    // An item running past the sample ends the walk without a fix.
    Bytes cut = fixtures::GpmfSample(gps);
    // The headers still declare the full size. Sample 0 stays whole and must go on giving its fix.
    cut.resize(cut.size() - 40);
    Parsed r = ParseTrack(fixtures::MetadataTrack("meta", "gpmd", {fixtures::GpmfSample(gps), cut}));
    EXPECT_EQ(r.Meta().ParseGpmfGps5(1, 0, &fix), S_FALSE);
    EXPECT_EQ(r.Meta().ParseGpmfGps5(0, 0, &fix), S_OK);
}

// Reads fixes from camm packets over a range of samples, with packets that carry no position and
// GPS packets that are too short mixed in.
TEST(Mp4TrackMetadataTest, CameraMotionPackets)
{
    const GpsPoint p = Point(-33.8688, 151.2093, 12.5, 0, 0, 0, 0, 0);
    // Taken as Unix seconds: 13 September 2020, 12:26:40.25.
    const double time = 1600000000.25;
    Bytes gyro = fixtures::CammPacket(2, Bytes(12, 0));
    Parsed q = ParseTrack(fixtures::MetadataTrack(
        "camm", "camm", {gyro, fixtures::CammGpsPacket(p, time, 3, 4), fixtures::CammGpsPacket(p, time, 0.3f, 0.3f)}));
    Mp4Track& t = q.Meta();
    ASSERT_TRUE(t.Metadata().camm);
    GpsFixValues fix;
    // The arguments are the first and last sample of a range, both included. Sample 0 has no
    // position, so the fix is that of sample 1: 3 m/s east and 4 m/s north make 5 m/s, or 18 km/h,
    // and the angle from north is atan2(3, 4) = 36.87 degrees.
    ASSERT_EQ(t.ReadCammFix(0, 2, &fix), S_OK);
    EXPECT_NEAR(fix.latitude, -33.8688 * 3600, 1e-6);
    EXPECT_NEAR(fix.longitude, 151.2093 * 3600, 1e-6);
    EXPECT_NEAR(fix.altitude, 12.5, 1e-6);
    EXPECT_NEAR(fix.speed, 18, 1e-5);
    EXPECT_NEAR(fix.course, 36.8698976, 1e-5);
    EXPECT_EQ(fix.year, 2020);
    EXPECT_EQ(fix.month, 9);
    EXPECT_EQ(fix.day, 13);
    EXPECT_EQ(fix.hour, 12);
    EXPECT_EQ(fix.minute, 26);
    EXPECT_NEAR(fix.seconds, 40.25, 1e-9);
    ASSERT_EQ(t.ReadCammFix(2, 2, &fix), S_OK);
    EXPECT_TRUE(fix.speedValid);
    EXPECT_NEAR(fix.speed, std::sqrt(0.18) * 3.6, 1e-5);
    // At about 0.42 m/s the speed is still reported, but the movement is too slow for a course to
    // be given.
    EXPECT_FALSE(fix.courseValid);
    // A range without a GPS packet is S_OK with the flags unset, so callers have to look at
    // latitudeValid and not just at the result code.
    ASSERT_EQ(t.ReadCammFix(0, 0, &fix), S_OK);
    EXPECT_FALSE(fix.latitudeValid);

    // A GPS packet cut short of its fields is passed over.
    Bytes shortGps = fixtures::CammGpsPacket(p, time, 3, 4);
    shortGps.resize(40);
    Parsed s = ParseTrack(fixtures::MetadataTrack("camm", "camm", {shortGps, gyro}));
    // The flag needs at least one complete GPS packet. With one in the track, as below, the flag
    // is set, and reading the short packet gives S_OK without a position.
    EXPECT_FALSE(s.Meta().Metadata().camm);
    Parsed u = ParseTrack(fixtures::MetadataTrack("camm", "camm", {fixtures::CammGpsPacket(p, time, 3, 4), shortGps}));
    ASSERT_TRUE(u.Meta().Metadata().camm);
    ASSERT_EQ(u.Meta().ReadCammFix(1, 1, &fix), S_OK);
    EXPECT_FALSE(fix.latitudeValid);
}

// Fills chosen places of an otherwise empty DV frame with information packs and checks the DVINFO
// collected from them.
TEST(Mp4TrackMetadataTest, DvStreamInformation)
{
    // Ten sequences of 12000 bytes each. Every sequence consists of blocks of 80 bytes that start
    // with 3 header bytes.
    Bytes frame(120000, 0);
    // A pack is five bytes, its identifier followed by four bytes of data.
    auto pack = [&](size_t at, BYTE id, BYTE a, BYTE b, BYTE c, BYTE d) {
        frame[at] = id, frame[at + 1] = a, frame[at + 2] = b, frame[at + 3] = c, frame[at + 4] = d;
    };
    // Sequence 0: AAUX source in its first audio block, VAUX source and control.
    pack(483, 0x50, 0xD0, 0xC0, 0xC0, 0x00);
    pack(483 + 1280, 0x51, 0x01, 0x02, 0x03, 0x04);
    pack(243, 0x60, 0xFF, 0xFF, 0x00, 0xFF);
    pack(248, 0x61, 0x3F, 0xC8, 0xFC, 0xFF);
    // Sequence 5 (second half): AAUX source.
    pack(5 * 12000 + 483, 0x50, 0xD1, 0xC0, 0xC0, 0x00);
    DVINFO info;
    ASSERT_TRUE(BuildDvStreamInfo(frame.data(), 10, &info));
    // The four data bytes are read with the lowest first: D0 C0 C0 00 becomes 0x00C0C0D0.
    EXPECT_EQ(info.dwDVAAuxSrc, 0x00C0C0D0u);
    EXPECT_EQ(info.dwDVAAuxCtl, 0x04030201u);
    EXPECT_EQ(info.dwDVAAuxSrc1, 0x00C0C0D1u);
    // No control pack was written in the second half, and a pack that is not found is reported as
    // all ones.
    EXPECT_EQ(info.dwDVAAuxCtl1, 0xFFFFFFFFu);
    EXPECT_EQ(info.dwDVVAuxSrc, 0xFF00FFFFu);
    EXPECT_EQ(info.dwDVVAuxCtl, 0xFFFCC83Fu);

    // No audio in the first half: no stream information.
    Bytes silent(120000, 0);
    silent[483] = 0x50;
    silent[485] = 0xFF;  // no audio
    EXPECT_FALSE(BuildDvStreamInfo(silent.data(), 10, &info));
    EXPECT_EQ(info.dwDVAAuxSrc, 0xFFFFFFFFu);
    BYTE bytes[32];
    // 1000 bytes cannot hold the ten sequences announced, so the call must refuse before it reads
    // that far.
    EXPECT_FALSE(BuildDvStreamInfoBytes(frame.data(), 1000, 10, bytes));
}

// The fixes of every kind of GPS track, read through the raw reader from files, against the values
// written.
TEST(Mp4TrackMetadataTest, GpsFixesOfEveryTrackKind)
{
    // The points cover both signs of latitude and longitude, and courses in different quadrants,
    // one of them close to 360.
    const std::vector<GpsPoint> points = {Point(48.858222, 2.2945, 35.2, 1.5, 90.5, 10, 0, 1),
                                          Point(-33.856784, 151.215297, 4.1, 12.25, 181.0, 10, 0, 2),
                                          Point(40.689247, -74.044502, 93.0, 0.75, 359.5, 10, 0, 3)};
    struct Kind {
        const char* name;
        fixtures::Mp4TrackSpec track;
        int32_t source;
    };
    std::vector<Bytes> nmea, gpmf, camm, rtmd;
    for (const auto& p : points) {
        nmea.push_back(fixtures::TextSample(fixtures::NmeaRmc(p) + "\r\n" + fixtures::NmeaGga(p) + "\r\n"));
        fixtures::GpmfGps g;
        char gpsu[32];
        // Builds yymmddhhmmss.sss. The width in %06.3f keeps the leading zero of the seconds, so
        // the first point gives 210615100001.000.
        std::snprintf(gpsu, sizeof gpsu, "%02d%02d%02d%02d%02d%06.3f", p.year % 100, p.month, p.day, p.hour,
                      p.minute, p.second);
        g.gpsu = gpsu;
        // All 18 entries are equal, so it does not matter which fix of the sample the reader
        // returns.
        g.entries.assign(18, fixtures::Gps5Entry(p));
        gpmf.push_back(fixtures::GpmfSample(g));
        const double t = double(UtcFieldsToUnixSeconds(p.year, p.month, p.day, p.hour, p.minute, 0)) + p.second;
        const double rad = p.course * M_PI / 180;
        // A packet without a position goes before each GPS packet, so the fixes are in samples 1,
        // 3 and 5. The sample number computed in the checking loop depends on this.
        camm.push_back(fixtures::CammPacket(2, Bytes(12, 0)));
        // Splits the speed into its east and north parts, since the course runs clockwise from
        // north: 12.25 m/s at 181 degrees is about -0.21 east and -12.25 north.
        camm.push_back(fixtures::CammGpsPacket(p, t, float(p.speed * std::sin(rad)), float(p.speed * std::cos(rad))));
        fixtures::RtmdSpec r;
        r.point = p;
        rtmd.push_back(fixtures::RtmdSample(r));
    }
    std::vector<Kind> kinds;
    kinds.push_back({"NMEA", fixtures::MetadataTrack("text", "text", nmea), Mp4GpsNmea});
    kinds.push_back({"GPMF", fixtures::MetadataTrack("meta", "gpmd", gpmf), Mp4GpsGpmf});
    kinds.push_back({"camm", fixtures::MetadataTrack("camm", "camm", camm, 1000, 500), Mp4GpsCamm});
    kinds.push_back({"rtmd", fixtures::MetadataTrack("meta", "rtmd", rtmd), Mp4GpsRtmd});

    // The table is printed for reading along. The checks below do not depend on it.
    std::printf("%-5s %3s %12s %12s %8s %8s %7s %s\n", "track", "fix", "latitude", "longitude", "alt m", "km/h",
                "course", "time");
    for (auto& k : kinds) {
        SCOPED_TRACE(k.name);
        Mp4MovieSpec plan;
        plan.tracks.push_back(fixtures::PlaceholderVideoTrack(90));
        plan.tracks.push_back(k.track);
        auto reader = metatest::OpenReader(metatest::WriteMovie("gps-table", std::string(k.name) + ".mp4", plan));
        ASSERT_NE(reader->MetaTrack(), nullptr);
        int32_t source;
        ASSERT_TRUE(reader->GetGpsSource(&source));
        EXPECT_EQ(source, k.source);
        for (size_t i = 0; i < points.size(); ++i) {
            const GpsPoint& p = points[i];
            const int32_t sample = k.source == Mp4GpsCamm ? int32_t(2 * i + 1) : int32_t(i);
            GpsFixValues fix;
            ASSERT_EQ(reader->GetMetaTrackGpsFix(sample, &fix), S_OK) << i;
            std::printf("%-5s %3zu %12.6f %12.6f %8.2f %8.3f %7.2f %02d:%02d:%06.3f\n", k.name, i,
                        fix.latitude / 3600, fix.longitude / 3600, fix.altitude, fix.speed, fix.course, fix.hour,
                        fix.minute, fix.seconds);
            // NMEA keeps 4 decimals of minutes; the others keep their own precision.
            const double angle = k.source == Mp4GpsNmea ? 0.0001 / 60 : 1e-6;
            EXPECT_TRUE(fix.latitudeValid && fix.longitudeValid);
            EXPECT_NEAR(fix.latitude / 3600, p.latitude, angle);
            EXPECT_NEAR(fix.longitude / 3600, p.longitude, angle);
            // Altitude here, and the date further down, are compared only if the track gives them.
            // Position, speed and time are required from all four kinds.
            if (fix.altitudeValid) {
                EXPECT_NEAR(fix.altitude, p.altitude, 0.06);
            }
            EXPECT_TRUE(fix.speedValid);
            EXPECT_NEAR(fix.speed, p.speed * 3.6, k.source == Mp4GpsNmea ? 0.1 : 0.01);
            // GPMF is left out because its entries have no course.
            if (k.source != Mp4GpsGpmf) {
                EXPECT_TRUE(fix.courseValid);
                EXPECT_NEAR(fix.course, p.course, 0.06);
            }
            EXPECT_TRUE(fix.timeValid);
            EXPECT_EQ(fix.hour, p.hour);
            EXPECT_EQ(fix.minute, p.minute);
            EXPECT_NEAR(fix.seconds, p.second, 0.01);
            if (fix.dateValid) {
                EXPECT_EQ(fix.year, p.year);
                EXPECT_EQ(fix.month, p.month);
                EXPECT_EQ(fix.day, p.day);
            }
        }
    }
}
