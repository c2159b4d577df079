/*
 * Checks how NMEA text becomes a list of timed fixes and how the log belonging to a clip is found.
 * The first tests feed sentences straight to the parser through Parse, which takes the time of the
 * first GGA sentence as key zero. The later ones write logs into scratch folders and let Load, and
 * finally the movie reader, pick the log whose start stamp equals the recording's creation time.
 * Keys count 100-nanosecond units from that start, and positions are compared in seconds of arc.
 */
#include "core/mp4/GpsLog.h"

#include "core/base/UtcFields.h"
#include "core/testsupport/MetaTestSupport.h"
#include "fixtures/GpsFixtures.h"

#include <gtest/gtest.h>

#include <fstream>

using fixtures::GpsPoint;

namespace {

// One second in the 100-nanosecond units of the log's keys.
constexpr int64_t kSecond = 10000000;

// Date, altitude, speed and course are fixed, so tests vary only the time of day and the position.
GpsPoint At(int h, int mi, double s, double lat = 35.5, double lon = 139.5)
{
    GpsPoint p;
    p.latitude = lat;
    p.longitude = lon;
    p.altitude = 12.5;
    p.speed = 5;
    p.course = 45;
    p.year = 2014;
    p.month = 5;
    p.day = 6;
    p.hour = h;
    p.minute = mi;
    p.second = s;
    return p;
}

void WriteText(const std::filesystem::path& path, const std::string& text)
{
    std::filesystem::create_directories(path.parent_path());
    // Binary mode keeps the line endings as the test wrote them. The temporary stream closes at
    // the end of the statement, so the file is complete before it is loaded.
    std::ofstream(path, std::ios::binary) << text;
}

// Seconds since 1904 of a UTC time.
uint64_t Creation(int y, int mo, int d, int h, int mi, int s)
{
    return uint64_t(UtcFieldsToUnixSeconds(y, mo, d, h, mi, s) + kMp4EpochTo1970);
}

// Parses a log text of sentences (header not needed) from its first GGA time.
CGpsLog& Parse(CGpsLog& log, std::string text)
{
    // The text must hold a GGA sentence, because the found position is used as an offset without a
    // check. It is taken by value since ParseLines gets a writable pointer.
    int64_t first = 0;
    const size_t at = text.find("$GPGGA");
    GpggaTimeOfDay(text.c_str() + at, &first);
    log.ParseLines(text.data(), first);
    return log;
}

} // namespace

TEST(GpsLogTest, FixesAreKeyedFromTheFirstSentence)
{
    CGpsLog log;
    // The sentences end in CR LF, LF and a lone CR, and all must be accepted. The second RMC gives
    // another position than its GGA, which shows below whose position counts.
    Parse(log, fixtures::NmeaGga(At(9, 12, 30.0)) + "\r\n" + fixtures::NmeaRmc(At(9, 12, 30.0)) + "\r\n" +
                   fixtures::NmeaGga(At(9, 12, 31.5)) + "\n" + fixtures::NmeaRmc(At(9, 12, 31.5, 35.6, 139.6)) + "\r");
    ASSERT_EQ(log.FixCount(), 2);
    EXPECT_EQ(log.KeyAt(0), 0);
    // From 9:12:30 to 9:12:31.5 is 1.5 seconds, or 15000000 units.
    EXPECT_EQ(log.KeyAt(1), 15000000);
    GpsFixValues fix;
    ASSERT_EQ(log.Lookup(15000000, &fix), S_OK);
    // The position comes from the RMC sentence: 35.6 degrees, not the 35.5 of the GGA, times 3600
    // is 128160 seconds of arc.
    EXPECT_NEAR(fix.latitude, 35.6 * 3600, 0.01);
    EXPECT_NEAR(fix.longitude, 139.6 * 3600, 0.01);
    EXPECT_NEAR(fix.altitude, 12.5, 1e-9);
    // The point's 5 is in metres per second: 5 / 0.514444 is about 9.72 knots, and times 1.852
    // about 18 km/h. The tolerance allows for rounding in the sentence.
    EXPECT_NEAR(fix.speed, 5 / 0.514444 * 1.852, 0.1);
    EXPECT_NEAR(fix.course, 45, 1e-9);
    EXPECT_EQ(fix.year, 2014);
    EXPECT_EQ(fix.hour, 9);
    EXPECT_DOUBLE_EQ(fix.seconds, 31.5);

    // Before the first fix: the first; between: the earlier; after the last: the last.
    EXPECT_EQ(log.FixIndexAt(-kSecond), 0);
    // One unit before the second key still belongs to the first fix.
    EXPECT_EQ(log.FixIndexAt(14999999), 0);
    EXPECT_EQ(log.FixIndexAt(kSecond * 100), 1);
    // Lookup by index does not clamp as lookup by time does: with two fixes, index 2 fails.
    EXPECT_EQ(log.LookupIndex(2, &fix), E_FAIL);
    CGpsLog empty;
    EXPECT_EQ(empty.FixIndexAt(0), -1);
    EXPECT_EQ(empty.Lookup(0, &fix), E_FAIL);
}

TEST(GpsLogTest, SentenceRules)
{
    {
        // A void fix drops the pending sentence; two fixes of one time keep the first.
        CGpsLog log;
        // The last RMC has no GGA before it and adds nothing, so of four RMC sentences one fix
        // remains.
        Parse(log, fixtures::NmeaGga(At(9, 0, 0)) + "\n" + fixtures::NmeaRmc(At(9, 0, 0), false) + "\n" +
                       fixtures::NmeaGga(At(9, 0, 1)) + "\n" + fixtures::NmeaRmc(At(9, 0, 1, 1.0)) + "\n" +
                       fixtures::NmeaGga(At(9, 0, 1)) + "\n" + fixtures::NmeaRmc(At(9, 0, 1, 2.0)) + "\n" +
                       fixtures::NmeaRmc(At(9, 0, 2, 3.0)) + "\n");
        ASSERT_EQ(log.FixCount(), 1);
        GpsFixValues fix;
        log.Lookup(kSecond, &fix);
        // Latitude 1.0 gives 3600; 7200 would mean the repeated time had replaced the first fix,
        // and 10800 that the lone RMC had been taken.
        EXPECT_NEAR(fix.latitude, 3600, 0.01);
    }
    {
        // Longitudes of one, two or three degree digits.
        CGpsLog log;
        // The last two digits before the point are minutes and the rest are degrees: 13925.1234 is
        // 139 degrees 25.1234 minutes, and 925.1234 is 9 degrees 25.1234 minutes.
        Parse(log, "$GPGGA,000000,0000.0,N,00000.0,E,1,08,0.9,1.0,M\n"
                   "$GPRMC,000000,A,3525.5000,N,13925.1234,E,0,0,060514\n"
                   "$GPGGA,000001,0000.0,N,00000.0,E,1,08,0.9,1.0,M\n"
                   "$GPRMC,000001,A,3525.5000,S,925.1234,W,0,0,060514\n");
        GpsFixValues fix;
        log.LookupIndex(0, &fix);
        // 139 * 3600 + 25.1234 * 60 is 501907.404.
        EXPECT_NEAR(fix.longitude, 139 * 3600 + 25.1234 * 60, 1e-6);
        EXPECT_NEAR(fix.latitude, 35 * 3600 + 25.5 * 60, 1e-6);
        log.LookupIndex(1, &fix);
        // W and S make the values negative; the degrees and minutes are summed before the sign is
        // applied.
        EXPECT_NEAR(fix.longitude, -(9 * 3600 + 25.1234 * 60), 1e-6);
        EXPECT_NEAR(fix.latitude, -(35 * 3600 + 25.5 * 60), 1e-6);
    }
    {
        // A sentence cut short ends the parse; the fixes before it stay.
        CGpsLog log;
        Parse(log, fixtures::NmeaGga(At(9, 0, 0)) + "\n" + fixtures::NmeaRmc(At(9, 0, 0)) + "\n" +
                       "$GPGGA,090001,3530.0\n" + fixtures::NmeaRmc(At(9, 0, 1)) + "\n");
        // The RMC after the cut sentence is complete, yet it must not become a second fix.
        EXPECT_EQ(log.FixCount(), 1);
    }
}

TEST(GpsLogTest, TimesOutsideTheDayAreNoTimes)
{
    CGpsLog log;
    // Only the first pair has a usable time. The others have too few digits or far too many, and
    // the long one must not wrap round to a valid time.
    Parse(log, "$GPGGA,091230,3530.0,N,13930.0,E,1,08,0.9,1.0,M\n$GPRMC,091230,A,3530.0,N,13930.0,E,0,0,060514\n"
               "$GPGGA,2561,3530.0,N,13930.0,E,1,08,0.9,1.0,M\n$GPRMC,2561,A,3530.0,N,13930.0,E,0,0,060514\n"
               "$GPGGA,09123099999999999999999999,3530.0,N,13930.0,E,1,08,0.9,1.0,M\n"
               "$GPRMC,091231,A,3530.0,N,13930.0,E,0,0,060514\n");
    EXPECT_EQ(log.FixCount(), 1);
    int64_t t;
    // Hour 24 and minute 60 are out of range, while the last hundredth of the day below is
    // accepted.
    EXPECT_FALSE(GpggaTimeOfDay("$GPGGA,246000,", &t));
    EXPECT_TRUE(GpggaTimeOfDay("$GPGGA,235959.99,", &t));
}

TEST(GpsLogTest, ALogAcrossMidnightKeepsCounting)
{
    CGpsLog log;
    std::string text;
    // Taken plainly, 0:00:00 lies 86398 seconds before 23:59:58; with a day added the difference
    // is 2 seconds, the key expected for the third fix.
    for (const GpsPoint& p : {At(23, 59, 58.0), At(23, 59, 59.0), At(0, 0, 0.0), At(0, 0, 1.0)})
        text += fixtures::NmeaGga(p) + "\n" + fixtures::NmeaRmc(p) + "\n";
    Parse(log, text);
    ASSERT_EQ(log.FixCount(), 4);
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(log.KeyAt(i), i * kSecond);
    GpsFixValues fix;
    log.Lookup(3 * kSecond, &fix);
    // Only the key runs on past midnight; the fix keeps its own clock time.
    EXPECT_EQ(fix.hour, 0);
    EXPECT_DOUBLE_EQ(fix.seconds, 1.0);
}

TEST(GpsLogTest, FindsTheLogOfARecording)
{
    const auto root = fixtures::ScratchDir("gps-log");
    const std::vector<GpsPoint> points{At(9, 12, 30), At(9, 12, 31), At(9, 12, 32)};
    // The same instant as the stamp below, which is what ties the clip to its log.
    const uint64_t creation = Creation(2014, 5, 6, 9, 12, 30);
    const std::string stamp = "20140506091230";

    // Beside the clip: a log of another start is passed over.
    WriteText(root / "side" / "14050601.log", fixtures::SonyGpsLog("20140506091231", points));
    WriteText(root / "side" / "14050602.log", fixtures::SonyGpsLog(stamp, points));
    CGpsLog log;
    // The clip itself is never written, so Load has to work from its path and the creation time
    // alone.
    ASSERT_TRUE(log.Load((root / "side" / "C0001.MP4").c_str(), creation));
    EXPECT_EQ(log.GetFileName(), (root / "side" / "14050602.log").string());
    EXPECT_EQ(log.FixCount(), 3);

    // On the card: the clip deep in its folders, the log in PRIVATE/SONY/GPS of the card.
    WriteText(root / "card" / "PRIVATE" / "SONY" / "GPS" / "14050600.LOG", fixtures::SonyGpsLog(stamp, points));
    // Only the clip's folder is made. The search has to climb from it to the card's root and then
    // go down into the GPS folder, where the extension is in upper case.
    std::filesystem::create_directories(root / "card" / "PRIVATE" / "M4ROOT" / "CLIP");
    CGpsLog card;
    ASSERT_TRUE(card.Load((root / "card" / "PRIVATE" / "M4ROOT" / "CLIP" / "C0001.MP4").c_str(), creation));
    EXPECT_EQ(card.GetFileName(), (root / "card" / "PRIVATE" / "SONY" / "GPS" / "14050600.LOG").string());

    // Another day, a log of the header alone, a log without a GGA sentence.
    CGpsLog other;
    // The logs that matched before are still in the folder, but the recording is now a day later.
    EXPECT_FALSE(other.Load((root / "side" / "C0001.MP4").c_str(), Creation(2014, 5, 7, 9, 12, 30)));
    // A failed load leaves no file name behind.
    EXPECT_EQ(other.GetFileName(), "");
    WriteText(root / "tiny" / "14050601.log", fixtures::SonyGpsLog(stamp, {}));
    EXPECT_FALSE(other.Load((root / "tiny" / "C0001.MP4").c_str(), creation));
    // The header matches the recording, but without a GGA sentence there is no first time to key
    // the fixes from.
    WriteText(root / "rmc" / "14050601.log", fixtures::SonyGpsLog(stamp, {}) + fixtures::NmeaRmc(At(9, 12, 30)) +
                                                 "\r\n" + fixtures::NmeaRmc(At(9, 12, 31)) + "\r\n");
    EXPECT_FALSE(other.Load((root / "rmc" / "C0001.MP4").c_str(), creation));
}

TEST(GpsLogTest, RawReaderTakesTheLogOfASonyRecording)
{
    const auto dir = fixtures::ScratchDir("gps-log-reader");
    // Seconds since 1904 for this date are about 3.48 billion, which fits 32 bits only when
    // unsigned.
    const uint32_t creation = uint32_t(Creation(2014, 5, 6, 9, 12, 30));
    fixtures::Mp4MovieSpec plan;
    plan.creationTime = creation;
    plan.tracks.push_back(fixtures::PlaceholderVideoTrack(60));
    const std::array<uint8_t, 16> sony{0x55, 0x53, 0x4D, 0x54, 0x21, 0xD2, 0x4F, 0xCE,
                                       0xBB, 0x88, 0x69, 0x5C, 0xFA, 0xC9, 0xC7, 0x40};
    plan.extraMoovBoxes.push_back(
        fixtures::Mp4Box::Uuid(sony).Zeros(4).Str("MTDT").Zeros(4).U32(11).Zeros(4).I16(540));
    // Clip and log share a folder, and the log's stamp equals the movie's creation time. The movie
    // has no metadata track, so the log is its source of positions.
    fixtures::WriteMovie(dir / "C0001.MP4", plan);
    WriteText(dir / "14050601.log", fixtures::SonyGpsLog("20140506091230", {At(9, 12, 30), At(9, 12, 31, 36.0)}));

    auto reader = metatest::OpenReader(dir / "C0001.MP4");
    int32_t source;
    ASSERT_TRUE(reader->GetGpsSource(&source));
    EXPECT_EQ(source, Mp4GpsLog);
    EXPECT_EQ(reader->GetGpsLogFileName(), (dir / "14050601.log").string());
    GpsFixValues fix;
    // One unit past the last key still gives the last fix, the one at latitude 36.
    ASSERT_EQ(reader->GetGpsLogFix(kSecond + 1, &fix), S_OK);
    EXPECT_NEAR(fix.latitude, 36.0 * 3600, 0.01);
    int32_t index;
    EXPECT_EQ(reader->GetGpsLogEntryAt(0, &index), S_OK);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(reader->GetGpsLogFixByIndex(1, &fix), S_OK);
    // The log has two points, so index 2 is the first one out of range.
    EXPECT_EQ(reader->GetGpsLogFixByIndex(2, &fix), E_FAIL);
}
