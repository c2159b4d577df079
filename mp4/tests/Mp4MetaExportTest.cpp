// The MP4/MOV metadata export: the real phone clip and action-camera GPS payloads, metadata tracks
// of NMEA, camera-motion and real-time metadata fixes, a camera GPS log, companion dates, and the
// frames in presentation order.

#include "Mp4ExportTestSupport.h"

#include "core/export/ExportTexts.h"
#include "core/export/MetaCsvLayout.h"
#include "core/export/testsupport/ExportChecks.h"
#include "core/export/testsupport/ExportRowChecks.h"
#include "core/text/Printf.h"
#include "fixtures/Tools.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using namespace mp4export;

// exiftool's values of each tag, in the order it prints them (every fix of every document).
std::map<std::string, std::vector<std::string>> ExiftoolLists(const fs::path& file, const std::vector<std::string>& tags)
{
    // The parsing below depends on these options: -ee reads the timed metadata samples, -a keeps a
    // tag that repeats, -n gives plain numbers, -s prints tag names, which become the map's keys,
    // and -G3 puts a bracketed group before the name.
    std::vector<std::string> argv{"exiftool", "-ee", "-n", "-a", "-G3", "-s"};
    for (const std::string& t : tags)
        argv.push_back("-" + t);
    argv.push_back(file.string());
    std::map<std::string, std::vector<std::string>> lists;
    std::istringstream lines(fixtures::RunProgram(argv).out);
    for (std::string line; std::getline(lines, line);) {
        // A line looks like "[Doc1] GPSLatitude : 51.5": the name lies between the bracket and the
        // first ": ". Searching for colon and blank together leaves the colons inside a date value
        // alone, and a line without both marks is no tag line.
        const size_t close = line.find(']'), colon = line.find(": ");
        if (close == std::string::npos || colon == std::string::npos)
            continue;
        std::string tag = line.substr(close + 1, colon - close - 1);
        // The name is padded with blanks on both sides. If it were all blanks, the first erase
        // would empty it and the second search would give npos, which plus one wraps to 0, so the
        // second erase does no harm.
        tag.erase(0, tag.find_first_not_of(' '));
        tag.erase(tag.find_last_not_of(' ') + 1);
        // Values keep the order of the output, so index k of one tag belongs to the same fix as
        // index k of another as long as every fix has both tags. The tests below pair the lists
        // that way.
        lists[tag].push_back(line.substr(colon + 2));
    }
    return lists;
}

// Text that does not begin with a number gives 0 and no exception, so a bad value shows up as a
// failed comparison.
double Number(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

// The points of a track: "lat,lon,ele,time,course,speed" with the texts as written.
std::vector<std::string> TrackPoints(const std::string& gpx)
{
    std::vector<std::string> points;
    // Gives the text of an element that starts between the two positions, or an empty text. The
    // upper bound matters: without it a point that lacks the element would take the one of the
    // next point. For "<ele>35.00</ele>" the name's size plus 2 is 5, the length of the opening
    // tag.
    auto element = [&](size_t from, size_t to, const std::string& name) {
        const size_t a = gpx.find("<" + name + ">", from);
        if (a == std::string::npos || a > to)
            return std::string();
        const size_t b = gpx.find("</" + name + ">", a);
        return gpx.substr(a + name.size() + 2, b - a - name.size() - 2);
    };
    // The 12 added below is the length of the searched text up to and including the quote. Each
    // round goes on from the closing tag; if that is missing, the position becomes npos, the next
    // search finds nothing and the loop ends.
    for (size_t at = 0; (at = gpx.find("<trkpt lat=\"", at)) != std::string::npos;) {
        const size_t end = gpx.find("</trkpt>", at);
        const size_t lat = at + 12, latEnd = gpx.find('"', lat);
        const size_t lon = gpx.find("lon=\"", at) + 5, lonEnd = gpx.find('"', lon);
        // A missing element leaves its place empty but keeps its comma, so callers can rely on the
        // places: 0 latitude, 1 longitude, 2 elevation, 3 time, 4 course, 5 speed.
        points.push_back(gpx.substr(lat, latEnd - lat) + "," + gpx.substr(lon, lonEnd - lon) + "," +
                         element(at, end, "ele") + "," + element(at, end, "time") + "," + element(at, end, "course") +
                         "," + element(at, end, "speed"));
        at = end;
    }
    return points;
}

void CheckTrackFile(const std::string& gpx, size_t points)
{
    // Both tools are optional. Without them this returns with nothing checked, so the callers also
    // compare the points themselves.
    if (!fixtures::HaveProgram("xmllint") || !fixtures::HaveProgram("gpsbabel"))
        return;
    const fs::path path = fixtures::ScratchDir("Mp4Track") / "track.gpx";
    std::ofstream(path, std::ios::binary) << gpx;
    EXPECT_EQ(exporttest::GpxSchemaErrors(path), "");
    std::string error;
    // A second, independent reader must find the same number of points; its error text explains a
    // difference.
    EXPECT_EQ(exporttest::GpsbabelPoints(path, &error).size(), points) << error;
}

TEST(Mp4MetaExport, ThePhoneClipGivesItsDateAndItsOneLocation)
{
    const fs::path clip = fixtures::SamplePath("android-with-gps.mp4");
    if (clip.empty())
        GTEST_SKIP() << "the shared samples folder is absent";
    // Source 3 takes the movie's own date and 9 chooses automatically. For this clip both must
    // lead to the same rows.
    for (int source : {3, 9}) {
        SCOPED_TRACE(source);
        const auto o = RunMp4Export(clip, [&](CMP4MetaExport& e) { e.dateSource = source; }, "phone.csv");
        ASSERT_TRUE(o.completed && !o.failed) << o.kind;
        const std::vector<std::string> rows = TextLines(o.text);
        ASSERT_GT(rows.size(), 2u);
        // The location goes with the first frame only.
        EXPECT_EQ(rows[0], "0,,,2017-02-22,08:20:28,,,,,,,,,51 25 00.8 N,00 04 50.2 W,,,,,,");
        // The second row keeps the date but has empty GPS cells: a single location of the whole
        // clip is not repeated as if it were a track. The second is still 28 because one frame has
        // passed.
        EXPECT_EQ(rows[1], "1,,,2017-02-22,08:20:28,,,,,,,,,,,,,,,,");
    }
    const auto o = RunMp4Export(clip, [](CMP4MetaExport& e) { e.mode = ExportGpsTrack; }, "phone.gpx");
    ASSERT_TRUE(o.completed && !o.failed) << o.kind;
    // The four empty places are elevation, time, course and speed, which this location does not
    // have. It is the same place as in the rows above: 0.4169 degrees is 25.014 minutes, and 0.014
    // minutes is 0.84 seconds, written as 51 25 00.8.
    EXPECT_EQ(TrackPoints(o.text), std::vector<std::string>{"51.4169000,-0.0806000,,,,"});
    EXPECT_EQ(o.gpxPoints, 1);
    CheckTrackFile(o.text, 1);
    if (fixtures::HaveProgram("exiftool")) {
        const auto tool = ExiftoolLists(clip, {"GPSLatitude", "GPSLongitude", "CreateDate"});
        ASSERT_FALSE(tool.at("GPSLatitude").empty());
        // Exiftool's number goes through the same rounding to 7 places as the GPX text, so the
        // comparison is of texts and needs no tolerance.
        EXPECT_EQ(FixedText(Number(tool.at("GPSLatitude").back()), 7), "51.4169000");
        EXPECT_EQ(FixedText(Number(tool.at("GPSLongitude").back()), 7), "-0.0806000");
        EXPECT_EQ(tool.at("CreateDate").front(), "2017:02:22 08:20:28");
    }
}

// Wraps a raw camera payload as the one sample of a metadata track and compares every track point
// with exiftool's reading of the same movie. Exiftool is the reference here, so without it the
// test is skipped.
TEST(Mp4MetaExport, ActionCameraGpsGivesExiftoolsFixes)
{
    if (!fixtures::HaveProgram("exiftool"))
        GTEST_SKIP() << "exiftool missing";
    for (const char* raw : {"gpmf-hero5.raw", "gpmf-hero6.raw"}) {
        SCOPED_TRACE(raw);
        const fs::path sample = fixtures::SamplePath(raw);
        if (sample.empty())
            GTEST_SKIP() << "the shared samples folder is absent";
        fixtures::Mp4MovieSpec plan;
        plan.tracks.push_back(fixtures::PlaceholderVideoTrack(30));
        // The whole payload is one sample of 1001 ticks at 1000 a second, 1.001 s, which is as
        // long as the 30 video frames at 29.97.
        plan.tracks.push_back(fixtures::MetadataTrack("meta", "gpmd", {fixtures::ReadBytes(sample)}, 1000, 1001));
        const fs::path movie = fixtures::ScratchDir(std::string("Mp4Gpmf-") + raw) / "GOPR0001.MP4";
        ASSERT_TRUE(fixtures::WriteMovie(movie, plan));
        const auto o = RunMp4Export(movie, [](CMP4MetaExport& e) { e.mode = ExportGpsTrack; }, "gopro.gpx");
        ASSERT_TRUE(o.completed && !o.failed) << o.kind;
        const auto tool = ExiftoolLists(movie, {"GPSLatitude", "GPSLongitude", "GPSAltitude", "GPSSpeed", "GPSDateTime"});
        const std::vector<std::string>& lat = tool.at("GPSLatitude");
        // Guards the comparison itself: if exiftool found next to nothing, equal counts would
        // prove little.
        ASSERT_GT(lat.size(), 10u);
        const std::vector<std::string> points = TrackPoints(o.text);
        ASSERT_EQ(points.size(), lat.size());
        for (size_t k = 0; k < points.size(); ++k) {
            SCOPED_TRACE(k);
            // Compares place by place, with the decimals the GPX file uses: 7 for the position, 2
            // for elevation and speed.
            const std::vector<std::string> p = Fields(points[k]);
            EXPECT_EQ(p[0], FixedText(Number(lat[k]), 7));
            EXPECT_EQ(p[1], FixedText(Number(tool.at("GPSLongitude")[k]), 7));
            EXPECT_EQ(p[2], FixedText(Number(tool.at("GPSAltitude")[k]), 2));
            EXPECT_EQ(p[5], FixedText(Number(tool.at("GPSSpeed")[k]), 2));   // metres a second
        }
        // The sample's time stamp dates its first fix.
        std::string date = tool.at("GPSDateTime").front();
        // Turns exiftool's form of a date into the GPX one: "2021:06:15 10:20:30.000" becomes
        // "2021-06-15T10:20:30.000". Only the colons at 4 and 7 change; those of the time stay.
        // The fraction is kept, so just the "Z" is added.
        date[4] = date[7] = '-';
        date[10] = 'T';
        EXPECT_EQ(Fields(points[0])[3], date + "Z");
        CheckTrackFile(o.text, points.size());
        // The first frame's row has the first fix.
        const auto rows = RunMp4Export(movie, nullptr, "gopro.csv");
        ASSERT_TRUE(rows.completed && !rows.failed);
        const double first = Number(lat[0]);
        // Both casts cut towards zero, which together with the fixed 'N' below holds for northern
        // latitudes only. For 51.501 this gives 51 degrees, then 30.06 minutes cut to 30, and the
        // remaining 0.06 minutes become 3.6 seconds.
        const int degrees = int(first), minutes = int((first - degrees) * 60);
        // Cell 13 of a row is the latitude, counted from 0; the longitude, altitude and its unit
        // follow in 14 to 16.
        EXPECT_EQ(Fields(TextLines(rows.text).at(0)).at(13),
                  DmsCellText(degrees, minutes, ((first - degrees) * 60 - minutes) * 60, 'N'));
    }
}

// Two different metadata formats must fill the same columns, so the header is checked against the
// data of both.
TEST(Mp4MetaExport, HeaderNamesTheColumnsOfTheGpsRows)
{
    for (MetaKind kind : {MetaKind::Nmea, MetaKind::Camm}) {
        SCOPED_TRACE(int(kind));
        const auto o = RunMp4Export(MetaMovie(kind), [](CMP4MetaExport& e) {
            e.writeHeader = true;
            e.dateSource = 3;
        }, "header.csv");
        ASSERT_TRUE(o.completed && !o.failed) << o.kind;
        // TextLines gives the line without its ending, so CR LF is put back to compare with the
        // whole header constant.
        ASSERT_EQ(TextLines(o.text).at(0) + "\r\n", kMetaCsvHeader);
        // The header being right does not prove that the values stand below their names; this
        // looks at the rows under the named columns.
        exporttest::ExpectColumnsHoldTheirKinds(o.text, {"File progress", "Rec Date", "Rec Time", "GPS Latitude",
                                                         "GPS Longitude", "GPS Altitude", "GPS Altitude Units",
                                                         "GPS Speed", "GPS Speed Units"});
    }
}

// Milliseconds of a GPX time "yyyy-mm-ddThh:mm:ss.sssZ" within its day.
int64_t DayMilliseconds(const std::string& time)
{
    // The offset 11 skips "yyyy-mm-ddT". The fraction is read as a whole number, so it must have
    // three digits to be milliseconds: "10:20:30.990" gives 37230 seconds and 990, that is
    // 37230990. The date is ignored, so two times compare correctly only within one day.
    int h = 0, m = 0, s = 0, ms = 0;
    EXPECT_EQ(std::sscanf(time.c_str() + 11, "%d:%d:%d.%dZ", &h, &m, &s, &ms), 4) << time;
    return ((h * 60 + m) * 60 + s) * 1000 + ms;
}

// Builds a movie from stamped samples, exports its track and checks three things: times do not run
// backwards, every sample starts exactly at its stamp, and the last fix lies where the sample's
// duration puts it.
TEST(Mp4MetaExport, GpmfFixesRunForwardAcrossSampleBoundaries)
{
    // As a camera writes them: the receiver stamps the samples about a second apart while each sample
    // lasts 1.001 s of the movie and holds 18 to 20 fixes; each sample's fixes fill the time to the
    // next sample's stamp, and the last sample's fixes its own duration.
    struct Sample {
        // Written as yymmddhhmmss.sss: "210615102030.990" is 10:20:30.990 on 2021-06-15, the
        // 37230990 beside it.
        const char* stamp;
        int fixes;
        int64_t first;   // its first point, milliseconds of the day
    };
    struct Case {
        const char* name;
        std::vector<Sample> samples;
        // The last sample has no following stamp, so its n fixes divide 1001 ms and the last one
        // lies n - 1 steps after the first. With 19 fixes that is 1001 * 18 / 19 = 948 ms, or
        // 37233918.
        int64_t lastFix;
    };
    // The stamps are 990 ms apart in the first case and 1010 ms in the second, on either side of
    // the 1001 ms a sample lasts in the movie. So the receiver's clock once gains on the movie's
    // and once falls behind it.
    const Case cases[] = {
        {"receiver-faster",
         {{"210615102030.000", 18, 37230000}, {"210615102030.990", 19, 37230990}, {"210615102031.980", 20, 37231980},
          {"210615102032.970", 19, 37232970}},
         37232970 + 1001 * 18 / 19},
        {"receiver-slower",
         {{"210615102030.000", 18, 37230000}, {"210615102031.010", 20, 37231010}, {"210615102032.020", 18, 37232020}},
         37232020 + 1001 * 17 / 18},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<fixtures::Bytes> samples;
        // Counts the fixes of the samples before the current one. It is the base for TablePoint,
        // so positions go on across samples, and it must be raised after the inner loop that uses
        // it. At the end it is the expected number of points.
        size_t total = 0;
        for (const Sample& s : c.samples) {
            fixtures::GpmfGps g;
            g.gpsu = s.stamp;
            for (int i = 0; i < s.fixes; ++i)
                g.entries.push_back(fixtures::Gps5Entry(TablePoint(int(total) + i)));
            total += size_t(s.fixes);
            samples.push_back(fixtures::GpmfSample(g));
        }
        fixtures::Mp4MovieSpec plan;
        // 30 frames for each metadata sample keep the video as long as the metadata track.
        plan.tracks.push_back(fixtures::PlaceholderVideoTrack(uint32_t(30 * c.samples.size())));
        plan.tracks.push_back(fixtures::MetadataTrack("meta", "gpmd", samples, 1000, 1001));
        const fs::path movie = fixtures::ScratchDir(std::string("Mp4GpmfTimes-") + c.name) / "GOPR0002.MP4";
        ASSERT_TRUE(fixtures::WriteMovie(movie, plan));
        const auto o = RunMp4Export(movie, [](CMP4MetaExport& e) { e.mode = ExportGpsTrack; }, "times.gpx");
        ASSERT_TRUE(o.completed && !o.failed) << o.kind;
        const std::vector<std::string> points = TrackPoints(o.text);
        ASSERT_EQ(points.size(), total);
        std::vector<int64_t> times;
        for (const std::string& p : points)
            times.push_back(DayMilliseconds(Fields(p).at(3)));
        // Equal neighbours are allowed, since times are written in whole milliseconds; just a step
        // back fails.
        for (size_t k = 1; k < times.size(); ++k)
            EXPECT_LE(times[k - 1], times[k]) << "points " << k - 1 << " and " << k;
        // Moves to the first point of each sample. In the first case the starts are 0, 18, 37 and
        // 57.
        size_t at = 0;
        for (const Sample& s : c.samples) {
            EXPECT_EQ(times[at], s.first) << s.stamp;
            at += size_t(s.fixes);
        }
        // The expected value was cut by integer division while the written time may be rounded,
        // hence the tolerance of 1 ms.
        EXPECT_NEAR(double(times.back()), double(c.lastFix), 1.0);
        CheckTrackFile(o.text, points.size());
    }
}

// Runs both formats through the same checks: first the track against exiftool, fix by fix, then
// the rows against the same values, to see that each frame gets the right fix.
TEST(Mp4MetaExport, NmeaAndCameraMotionTracksGiveExiftoolsFixes)
{
    if (!fixtures::HaveProgram("exiftool"))
        GTEST_SKIP() << "exiftool missing";
    for (MetaKind kind : {MetaKind::Nmea, MetaKind::Camm}) {
        SCOPED_TRACE(int(kind));
        const fs::path movie = MetaMovie(kind);
        const auto tool = ExiftoolLists(movie, {"GPSLatitude", "GPSLongitude", "GPSAltitude", "GPSSpeed", "GPSTrack",
                                                "GPSDateTime"});
        const std::vector<std::string>& lat = tool.at("GPSLatitude");
        ASSERT_EQ(lat.size(), 4u);   // one a second for 3.003 seconds
        auto o = RunMp4Export(movie, [](CMP4MetaExport& e) { e.mode = ExportGpsTrack; }, "track.gpx");
        ASSERT_TRUE(o.completed && !o.failed) << o.kind;
        const std::vector<std::string> points = TrackPoints(o.text);
        ASSERT_EQ(points.size(), 4u);
        for (size_t k = 0; k < 4; ++k) {
            SCOPED_TRACE(k);
            const std::vector<std::string> p = Fields(points[k]);
            EXPECT_EQ(p[0], FixedText(Number(lat[k]), 7));
            EXPECT_EQ(p[1], FixedText(Number(tool.at("GPSLongitude")[k]), 7));
            EXPECT_EQ(p[2], FixedText(Number(tool.at("GPSAltitude")[k]), 2));
            // The first 19 characters are the date and time to the second. Cutting there drops any
            // fraction or zone mark, so the same ".000Z" can be added for both formats.
            std::string date = tool.at("GPSDateTime")[k].substr(0, 19);
            date[4] = date[7] = '-';
            date[10] = 'T';
            EXPECT_EQ(p[3], date + ".000Z");
            // A format may lack this tag, and at() would throw for a missing key. Elsewhere in
            // this test a missing tag is meant to fail.
            if (tool.count("GPSTrack")) {
                EXPECT_EQ(p[4], FixedText(Number(tool.at("GPSTrack")[k]), 1));
            }
            if (tool.count("GPSSpeed")) {
                // Exiftool's speed is in km/h for these tracks and the GPX file has metres a
                // second: 36 km/h becomes 10.00. The action-camera test compares without the
                // division because its values are in metres a second already.
                EXPECT_EQ(p[5], FixedText(Number(tool.at("GPSSpeed")[k]) / 3.6, 2));
            }
        }
        CheckTrackFile(o.text, 4);
        // Frames 0, 30 and 60 show the fixes of seconds 0, 1 and 2; the date is the movie's.
        o = RunMp4Export(movie, [](CMP4MetaExport& e) { e.dateSource = 3; }, "rows.csv");
        ASSERT_TRUE(o.completed && !o.failed) << o.kind;
        const std::vector<std::string> rows = TextLines(o.text);
        ASSERT_EQ(rows.size(), 90u);
        for (int k = 0; k < 3; ++k) {
            const std::vector<std::string> f = Fields(rows[size_t(30 * k)]);
            // The conversion takes arc seconds: 51.501 degrees times 3600 is 185403.6, which is
            // written as 51 30 03.6 N.
            const DmsParts a = DmsOfArcSeconds(Number(lat[size_t(k)]) * 3600, true);
            EXPECT_EQ(f[13], DmsCellText(a.degrees, a.minutes, a.seconds, a.ref));
            // The rows write the altitude with one decimal, the track with two.
            EXPECT_EQ(f[15], FixedText(Number(tool.at("GPSAltitude")[size_t(k)]), 1));
            EXPECT_EQ(f[3], "2021-06-08");
        }
        EXPECT_EQ(Fields(rows[0])[4], "12:26:40");
        // Frame 89 shows at 89 * 1001 / 30000 = 2.97 s, so the start of 12:26:40 has moved on by
        // two whole seconds.
        EXPECT_EQ(Fields(rows[89])[4], "12:26:42");
    }
}

// With the same date source 3 the NMEA and camera-motion movies show their own 2021-06-08, while
// here the rows carry the 2021-06-15 of the metadata. Row 30 is 1.001 s into the clip and must
// have moved on in date, position and altitude together.
TEST(Mp4MetaExport, RealTimeMetadataDatesEveryFrameWithItsFix)
{
    const auto o = RunMp4Export(MetaMovie(MetaKind::Rtmd), [](CMP4MetaExport& e) { e.dateSource = 3; }, "rtmd.csv");
    ASSERT_TRUE(o.completed && !o.failed) << o.kind;
    const std::vector<std::string> rows = TextLines(o.text);
    ASSERT_EQ(rows.size(), 90u);
    EXPECT_EQ(rows[0], "0,,,2021-06-15,10:20:30,,,,,,,,,51 30 00.0 N,00 04 48.0 W,35.0,m,36.0,km/h,90.0,T");
    EXPECT_EQ(rows[30], "30,,,2021-06-15,10:20:31,,,,,,,,,51 30 03.6 N,00 04 51.6 W,36.0,m,36.0,km/h,90.0,T");
    const auto track = RunMp4Export(MetaMovie(MetaKind::Rtmd), [](CMP4MetaExport& e) { e.mode = ExportGpsTrack; },
                                    "rtmd.gpx");
    ASSERT_TRUE(track.completed && !track.failed);
    // The speed is the 36.0 km/h of the rows in metres a second. The time is left empty in the
    // track although the rows have a date.
    EXPECT_EQ(TrackPoints(track.text).at(2), "51.5020000,-0.0820000,37.00,,90.0,10.00");
}

// The movie has a video track and no metadata track, so the positions expected below can come from
// nowhere but the log file in its folder. The exporter is given the movie's path alone and has to
// find the log.
TEST(Mp4MetaExport, ACameraGpsLogGivesItsOwnTable)
{
    const fs::path dir = fixtures::ScratchDir("Mp4GpsLog");
    fixtures::Mp4MovieSpec plan;
    // Movie times count seconds from 1904: less 2082844800 this is the Unix time 1401959550.
    plan.creationTime = 3484804350u;   // 2014-06-05 09:12:30 UTC
    plan.tracks.push_back(fixtures::PlaceholderVideoTrack(90));
    const std::array<uint8_t, 16> sony{0x55, 0x53, 0x4D, 0x54, 0x21, 0xD2, 0x4F, 0xCE,
                                       0xBB, 0x88, 0x69, 0x5C, 0xFA, 0xC9, 0xC7, 0x40};
    plan.extraMoovBoxes.push_back(fixtures::Mp4Box::Uuid(sony).Zeros(4).Str("MTDT").Zeros(4).U32(11).Zeros(4).I16(540));
    ASSERT_TRUE(fixtures::WriteMovie(dir / "C0001.MP4", plan));
    std::vector<fixtures::GpsPoint> points;
    for (int i = 0; i < 3; ++i) {
        fixtures::GpsPoint p = TablePoint(i);
        // Replaces the table's own date so that the three fixes lie at 0, 1 and 2 seconds after
        // the movie's creation time.
        p.year = 2014, p.month = 6, p.day = 5, p.hour = 9, p.minute = 12, p.second = 30 + i;
        points.push_back(p);
    }
    std::ofstream(dir / "14060501.log", std::ios::binary) << fixtures::SonyGpsLog("20140605091230", points);
    const auto o = RunMp4Export(dir / "C0001.MP4", [](CMP4MetaExport& e) { e.mode = ExportGpsTrack; }, "log.gpx");
    ASSERT_TRUE(o.completed && !o.failed) << o.kind;
    const std::vector<std::string> got = TrackPoints(o.text);
    ASSERT_EQ(got.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        const fixtures::GpsPoint& p = points[size_t(i)];
        const std::vector<std::string> f = Fields(got[size_t(i)]);
        EXPECT_EQ(f[0], FixedText(p.latitude, 7));
        EXPECT_EQ(f[1], FixedText(p.longitude, 7));
        EXPECT_EQ(f[2], FixedText(p.altitude, 2));
        EXPECT_EQ(f[3], Printf("2014-06-05T09:12:%02d.000Z", 30 + i));
    }
    const auto rows = RunMp4Export(dir / "C0001.MP4", nullptr, "log.csv");
    ASSERT_TRUE(rows.completed && !rows.failed) << rows.kind;
    // Frame 30 is at 1.001 s and so shows the second fix, 51.501 degrees, in the rows as well.
    EXPECT_EQ(Fields(TextLines(rows.text).at(30))[13], "51 30 03.6 N");
}

// Two copies of one movie differ in what lies around them: the first has a .THM companion, the
// second a chosen write time. So each row shows which source the date came from.
TEST(Mp4MetaExport, DateSourcesGiveTheirRows)
{
    const fs::path dir = fixtures::ScratchDir("Mp4Dates");
    fs::copy_file(MetaMovie(MetaKind::Nmea), dir / "MVI_0001.MOV");
    fs::copy_file(MetaMovie(MetaKind::Nmea), dir / "MVI_0002.MOV");
    const fixtures::Bytes thm = exporttest::ThmPicture("2009:08:01 10:20:30");
    std::ofstream(dir / "MVI_0001.THM", std::ios::binary) << std::string(thm.begin(), thm.end());
    const int64_t written = 1656676810;   // 2022-07-01 12:00:10 UTC
    const timespec times[2] = {{written, 0}, {written, 0}};
    // This has to come after the copy, as writing the file would set a new time. Both the access
    // and the modification time are given.
    ASSERT_EQ(utimensat(AT_FDCWD, (dir / "MVI_0002.MOV").c_str(), times, 0), 0);
    struct Case {
        const char* what;
        std::string file;
        int source;
        // An empty row30 means that this row is not checked.
        std::string row0, row30;
    } cases[] = {
        {"the .THM date and exposure", "MVI_0001.MOV", 6, "0,,,2009-08-01,10:20:30,250,2.8,,,NORM,DAYLGT,,",
         "30,,,2009-08-01,10:20:31,250,2.8,,,NORM,DAYLGT,,"},
        {"automatic: the .THM before the movie's date", "MVI_0001.MOV", 9,
         "0,,,2009-08-01,10:20:30,250,2.8,,,NORM,DAYLGT,,", ""},
        {"automatic: the movie's date", "MVI_0002.MOV", 9,
         "0,,,2021-06-08,12:26:40,,,,,,,,,51 30 00.0 N,00 04 48.0 W,35.0,m,35.9,km/h,90.0,T", ""},
        {"no date", "MVI_0002.MOV", 1, "0,,,,,,,,,,,,,51 30 00.0 N,00 04 48.0 W,35.0,m,35.9,km/h,90.0,T", ""},
        {"a missing .THM", "MVI_0002.MOV", 6, "0,,,,,,,,,,,,,51 30 00.0 N,00 04 48.0 W,35.0,m,35.9,km/h,90.0,T", ""},
        {"the last write", "MVI_0002.MOV", 8, "0,,," + exporttest::LocalDateCells(written) + ",,,,,,,,", "30,,," + exporttest::LocalDateCells(written + 1) + ",,,,,,,,"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto o = RunMp4Export(
            dir / c.file,
            [&](CMP4MetaExport& e) {
                e.dateSource = c.source;
                // With the subtraction off, frame 0 shows the write time itself and frame 30,
                // 1.001 s later, the next second, as the last case expects.
                e.subtractDuration = false;
            },
            "dates.csv");
        ASSERT_TRUE(o.completed && !o.failed) << o.kind;
        const std::vector<std::string> rows = TextLines(o.text);
        ASSERT_EQ(rows.size(), 90u);
        EXPECT_EQ(rows[0], c.row0);
        if (!c.row30.empty()) {
            EXPECT_EQ(rows[30], c.row30);
        }
    }
}

TEST(Mp4MetaExport, ChangeExportsAndSubtitlesFollowTheFixesAndTheDate)
{
    const fs::path movie = MetaMovie(MetaKind::Nmea);
    // Lists which frames got a row. It reads the first cell as a whole number, so it needs the
    // progress to be written as a frame count.
    auto frames = [](const std::string& text) {
        std::vector<int> f;
        for (const std::string& row : TextLines(text))
            f.push_back(std::stoi(Fields(row)[0]));
        return f;
    };
    auto o = RunMp4Export(movie, [](CMP4MetaExport& e) { e.mode = ExportCsvAnyChange; }, "any.csv");
    ASSERT_TRUE(o.completed && !o.failed);
    // A new fix begins at each of these frames. The track has a fourth fix at 3 seconds, but the
    // last frame is at 2.97 s, so it starts no row.
    EXPECT_EQ(frames(o.text), (std::vector<int>{0, 30, 60}));
    o = RunMp4Export(
        movie,
        [](CMP4MetaExport& e) {
            e.mode = ExportCsvSceneChange;
            e.sceneMask = 0x17FF3;
        },
        "scene.csv");
    ASSERT_TRUE(o.completed && !o.failed);
    EXPECT_EQ(frames(o.text), std::vector<int>{0});   // fixes never start a scene row
    o = RunMp4Export(
        movie,
        [](CMP4MetaExport& e) {
            e.mode = ExportSubtitles;
            e.subtitleLayout = 5;
            e.decimalDegrees = true;
            e.dateSource = 3;
        },
        "gps.srt");
    ASSERT_TRUE(o.completed && !o.failed);
    const std::vector<std::string> lines = TextLines(o.text);
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[1], "00:00:00,000 --> 00:00:01,001");   // the second turns at frame 30
    // Each line has three cells padded to 12 characters, so the blanks count. The degree sign in
    // the next line is one character but two bytes of UTF-8, so padding has to go by characters.
    EXPECT_EQ(lines[2], "12:26:40    51.5000000  35.9 km/h   ");
    EXPECT_EQ(lines[3], "2021-06-08  -0.0800000  90.0\xC2\xB0 T     ");
    EXPECT_EQ(lines[4], "            35.0 m                  ");
    // The third subtitle runs from frame 60 to the end of the clip, 90 * 1001 / 30000 = 3.003 s,
    // not to the start of a next one.
    EXPECT_NE(o.text.find("3\r\n00:00:02,002 --> 00:00:03,003\r\n"), std::string::npos);
}

TEST(Mp4MetaExport, FramesComeOutInPresentationOrderOncePerTime)
{
    // Decoding order I P B B ...: the P picture shows after the two B pictures; one frame repeats a
    // time. The fixes' latitude rises with the time, so rows in presentation order never fall.
    fixtures::Mp4MovieSpec plan;
    plan.quickTime = true;
    plan.creationTime = 3706000000u;
    fixtures::Mp4TrackSpec video = fixtures::PlaceholderVideoTrack(30);
    for (size_t n = 0; n < video.samples.size(); ++n) {
        const int kind = int(n % 3);   // 0 anchor (shows 2 frames later), 1 and 2: B
        // In frames, samples 0 to 5 show at 2, 0, 1, 5, 3 and 4: each group of three fills three
        // neighbouring times, so without the change below no time would repeat.
        video.samples[n].compositionOffset = kind == 0 ? 2 * 1001 : -1001;
        video.samples[n].sync = n % 3 == 0;
    }
    video.samples[29].compositionOffset = -2 * 1001;   // the same time as the frame before
    // Version 1 of the composition offset box has signed offsets, which the negative values above
    // need.
    video.cttsVersion1 = true;
    plan.tracks.push_back(video);
    std::vector<fixtures::Bytes> fixes;
    for (int i = 0; i < 40; ++i)
        fixes.push_back(fixtures::TextSample(fixtures::NmeaRmc(TablePoint(i)) + "\r\n" + fixtures::NmeaGga(TablePoint(i))));
    plan.tracks.push_back(fixtures::MetadataTrack("text", "text", fixes, 30000, 1001));
    const fs::path movie = fixtures::ScratchDir("Mp4Order") / "order.mov";
    ASSERT_TRUE(fixtures::WriteMovie(movie, plan));
    const auto o = RunMp4Export(movie, [](CMP4MetaExport& e) { e.decimalDegrees = true; }, "order.csv");
    ASSERT_TRUE(o.completed && !o.failed) << o.kind;
    const std::vector<std::string> rows = TextLines(o.text);
    // 30 samples give 29 rows: sample 28 shows at frame time 28 - 1 = 27 and sample 29 at 29 - 2 =
    // 27, and one time gets one row.
    ASSERT_EQ(rows.size(), 29u);
    EXPECT_EQ(Fields(rows.back())[13], FixedText(TablePoint(28).latitude, 7));
    // Starts below all the latitudes of the table, which begin at 51.5, so the first row passes.
    double previous = 0;
    for (const std::string& row : rows) {
        const double latitude = std::stod(Fields(row)[13]);
        EXPECT_GE(latitude, previous) << row;
        previous = latitude;
    }
}

TEST(Mp4MetaExport, AnUnknownRateWritesTheFrameTimeAndNoRateRefusesTheClip)
{
    // Writes 30 frames that last the given number of milliseconds each. The folder is named after
    // the case, so the two clips do not meet.
    auto movie = [](const char* name, uint32_t duration) {
        fixtures::Mp4MovieSpec plan;
        fixtures::Mp4TrackSpec video;
        video.timeScale = 1000;
        video.sampleEntry = fixtures::VisualSampleEntry("mp4v", 320, 240).Add(fixtures::Esds(0x20, 4, {0, 0, 1, 0xB0, 1}));
        for (int i = 0; i < 30; ++i)
            video.samples.push_back({fixtures::Bytes(64, uint8_t(i)), duration});
        plan.tracks.push_back(video);
        const fs::path path = fixtures::ScratchDir(std::string("Mp4Rate-") + name) / "clip.mp4";
        fixtures::WriteMovie(path, plan);
        return path;
    };
    // 37 ms a frame is about 27.03 frames a second, no usual rate. The first cell is then a time:
    // frame 27 is at 27 * 37 = 999 ms.
    const auto o = RunMp4Export(movie("odd", 37), [](CMP4MetaExport& e) { e.progressAsFrameCount = false; }, "odd.csv");
    ASSERT_TRUE(o.completed && !o.failed) << o.kind << " " << std::hex << o.value;
    EXPECT_EQ(Fields(TextLines(o.text).at(27))[0], "00:00:00.999");
    // Frames without duration give no rate at all, and so no times for the rows. The clip must be
    // refused before the export starts, as a format error.
    const auto none = RunMp4Export(movie("none", 0), nullptr, "none.csv");
    EXPECT_FALSE(none.started);
    EXPECT_EQ(none.kind, ExportErrorFormat);
}

// Separates two kinds of refusal: a file that is absent or no movie is an open error, while a
// well-formed movie without video is a format error.
TEST(Mp4MetaExport, OpenRefusesWhatTheReaderCannotRead)
{
    const fs::path dir = fixtures::ScratchDir("Mp4Refused");
    std::ofstream(dir / "zeros.mp4", std::ios::binary) << std::string(4096, '\0');
    fixtures::Mp4MovieSpec audioOnly;
    fixtures::Mp4TrackSpec audio;
    audio.handler = "soun";
    audio.timeScale = 48000;
    audio.sampleEntry = fixtures::SoundSampleEntry("twos", 2, 16, 48000);
    // 1024 frames of two 16-bit channels take 4096 bytes, so the sound sample's size and duration
    // agree.
    audio.samples.push_back({fixtures::Bytes(4096, 1), 1024});
    audioOnly.tracks.push_back(audio);
    fixtures::WriteMovie(dir / "audio.mp4", audioOnly);
    struct Case {
        const char* file;
        int kind;
    } cases[] = {{"missing.mp4", ExportErrorOpen}, {"zeros.mp4", ExportErrorOpen}, {"audio.mp4", ExportErrorFormat}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // A new exporter for each case, so that no status is left over from the one before.
        CMP4MetaExport e;
        EXPECT_FALSE(e.Open((dir / c.file).c_str()));
        // Starts as a success, so the check for a failure below also proves that GetStatus wrote
        // the value.
        HRESULT value = S_OK;
        EXPECT_EQ(e.GetStatus(&value, nullptr), c.kind);
        EXPECT_TRUE(FAILED(value));
        // A refused Open must leave the exporter unable to start.
        EXPECT_FALSE(e.Start());
    }
}

} // namespace
