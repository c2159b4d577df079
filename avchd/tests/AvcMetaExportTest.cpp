// The AVCHD metadata export on the fixture card: every mode, layout and date source gives the
// camera table's values; the GPS track equals exiftool's fixes; the real sample's camera list.

#include "AvcExportTestSupport.h"
#include "AvchdTestSupport.h"

#include "core/export/ExportTexts.h"
#include "core/export/MetaCsvLayout.h"
#include "core/export/testsupport/ExportChecks.h"
#include "core/export/testsupport/ExportRowChecks.h"
#include "core/text/Printf.h"
#include "fixtures/Tools.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <sys/stat.h>
#include <fcntl.h>

#include <cmath>
#include <ctime>
#include <fstream>
#include <map>

namespace {

namespace fs = std::filesystem;
using namespace avcexport;

// The fixture card's first clip: 60 frames at 30000/1001, as the row counts and TableAt calls
// below assume. Tests compare clip addresses with this reference, so TestCard has to hand out the
// same object on each call.
const fixtures::AvchdClip& Ntsc() { return TestCard().clips.at(0); }
const fixtures::AvchdClip& Pal() { return TestCard().clips.at(1); }

// GTEST_SKIP returns from the function it stands in, so this belongs in the test body itself;
// inside a helper the test would carry on after it.
#define NEED_FFMPEG()                                                                                                \
    if (!avchdtest::HaveFfmpeg())                                                                                    \
    GTEST_SKIP() << "ffmpeg missing"

// The degrees, minutes and seconds the fixture writes for a position.
std::string Dms(double value, char positive, char negative)
{
    // The sign is dropped here and comes back as the letter. For example -0.080611 gives 0
    // degrees, 4 minutes (4.83666 cut) and 0.83666 * 6000 = 5019.96, rounded to 5020, so 50.2
    // seconds and "00 04 50.2 W".
    const double a = std::fabs(value);
    const int degrees = int(a);
    const int minutes = int((a - degrees) * 60);
    const double seconds = std::lround(((a - degrees) * 60 - minutes) * 6000) / 100.0;
    return Printf("%02d %02d ", degrees, minutes) + FixedText(seconds, 1, 4) + ' ' + (value < 0 ? negative : positive);
}

std::string Time(int h, int m, int s) { return Printf("%02d:%02d:%02d", h, m, s); }

// Compares whole rows with text built from the fixture's own table, so a shifted or swapped column
// shows up as well as a wrong value.
TEST(AvcMetaExport, EveryFrameRowHoldsTheTablesValues)
{
    NEED_FFMPEG();
    // The header is off unless asked for, which is why this export has 61 lines and the other
    // whole-clip exports of 60 frames have 60.
    const auto o = RunAvcExport(Ntsc().path, [](CAVCMetaExport& e) { e.writeHeader = true; }, "every.csv");
    ASSERT_TRUE(o.completed && !o.failed) << o.kind;
    const std::vector<std::string> lines = TextLines(o.text);
    ASSERT_EQ(lines.size(), 61u);
    EXPECT_EQ(lines[0] + "\r\n", kMetaCsvHeader);
    exporttest::ExpectColumnsHoldTheirKinds(o.text, {"File progress", "Timecode", "Rec Date", "Rec Time", "Shutter Speed",
                                                     "Iris", "Gain (dB)", "White Balance", "GPS Latitude",
                                                     "GPS Longitude", "GPS Altitude", "GPS Speed", "GPS Track"});
    for (int n = 0; n < 60; ++n) {
        SCOPED_TRACE(n);
        const fixtures::CameraValues v = TableAt(n, 30000, 1001);
        const std::vector<std::string> f = Fields(lines[size_t(n) + 1]);
        ASSERT_EQ(f.size(), 21u);
        // Gain turns from 0 to 9 at frame 20 and the white balance from AWB to HOLD at frame 40;
        // the change test below relies on the same two frames. The shutter cell is compared with
        // itself here, so line equality says nothing about it.
        const std::vector<std::string> want = {
            std::to_string(n),
            Printf("%02d:%02d:%02d;%02d", v.tcHours, v.tcMinutes, v.tcSeconds, v.tcFrames),
            "",
            "2024-05-17",
            Time(v.hour, v.minute, v.second),
            f[5],   // the shutter: see the real sample's test
            "8.0",
            "ON",
            n < 20 ? "0" : "9",
            "AUTO",
            n < 40 ? "AWB" : "HOLD",
            "0.08",
            "AUTO",
            Dms(v.gps->latitude, 'N', 'S'),
            Dms(v.gps->longitude, 'E', 'W'),
            FixedText(v.gps->altitude, 1),
            "m",
            "36.0",
            "km/h",
            "90.0",
            "T"};
        EXPECT_EQ(f, want);
        // The one check on the shutter cell in this test: it has to hold some text.
        EXPECT_FALSE(f[5].empty());
    }
    // A literal beside the computed texts, so that a slip in Dms cannot go unnoticed: 0.507333 *
    // 60 = 30.43998 minutes, and 0.43998 * 60 rounds to 26.4 seconds.
    EXPECT_EQ(Fields(lines[1])[13], "51 30 26.4 N");
    // The first line feed must be the one right after the first carriage return. With a bare line
    // feed earlier in the text the left side would be the smaller number.
    EXPECT_EQ(o.text.find('\n'), o.text.find("\r\n") + 1);
}

// Each case changes the default settings by one or two options and looks at just the cells these
// affect, in a row where the effect can be seen.
TEST(AvcMetaExport, SettingsChangeTheTextsAsTheOptionsSay)
{
    NEED_FFMPEG();
    struct Case {
        const char* what;
        std::function<void(CAVCMetaExport&)> set;
        // Counts from 0 without a header, so the row number is also the frame number.
        int row;
        // Expected texts by column index. Row 59 is used for progress because it has a second to
        // carry: 59 = 1 * 30 + 29, so 00:00:01;29. Its camera time code is 01:02:03;04 plus 59
        // frames: 63 = 2 * 30 + 3, so 01:02:05;03.
        std::map<size_t, std::string> cells;
    } cases[] = {
        {"decimal degrees", [](CAVCMetaExport& e) { e.decimalDegrees = true; }, 0,
         {{13, "51.507333"}, {14, "-0.080611"}}},
        {"imperial units", [](CAVCMetaExport& e) { e.imperialUnits = true; }, 0,
         {{15, "114.8"}, {16, "ft"}, {17, "22.4"}, {18, "mi/h"}}},
        {"semicolons", [](CAVCMetaExport& e) { e.dropFrameSemicolons = true; }, 0, {{1, "01;02;03;04"}}},
        {"time codes for progress", [](CAVCMetaExport& e) { e.progressAsFrameCount = false; }, 59,
         {{0, "00:00:01;29"}}},
        {"semicolon progress", [](CAVCMetaExport& e) {
             // Both options are needed to see semicolons in the progress column, as by default it
             // holds a plain frame number. The same option also changes the camera's time code in
             // column 1.
             e.progressAsFrameCount = false;
             e.dropFrameSemicolons = true;
         }, 59, {{0, "00;00;01;29"}, {1, "01;02;05;03"}}},
        {"12-hour clock", [](CAVCMetaExport& e) { e.twelveHour = true; }, 0, {{4, "02:30:00PM"}}},
        {"day first", [](CAVCMetaExport& e) { e.dateFormat = 1; }, 0, {{3, "17/05/2024"}}},
        {"month first", [](CAVCMetaExport& e) { e.dateFormat = 2; }, 0, {{3, "05/17/2024"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto o = RunAvcExport(Ntsc().path, c.set, "options.csv");
        ASSERT_TRUE(o.completed && !o.failed) << o.kind;
        exporttest::ExpectRowCells(o.text, size_t(c.row), c.cells);
    }
}

TEST(AvcMetaExport, ChangeExportsWriteARowAtEachChangeTheyWatch)
{
    NEED_FFMPEG();
    // Each entry gives the mode, the mask of watched values and the frames that get a row. Frame 0
    // is in each list, since the first frame has nothing to be compared with. Date, time and time
    // code run on through the clip, yet watching them gives frame 0 alone: steady running is no
    // change.
    exporttest::ExpectChangeRows(
        {
            {ExportCsvAnyChange, 0, {0, 15, 20, 30, 40, 45}},   // GPS, gain, GPS, white balance, GPS
            {ExportCsvSceneChange, ExportChange::DateTime, {0}},
            {ExportCsvSceneChange, ExportChange::TimeCode, {0}},
            {ExportCsvSceneChange, ExportChange::Gain, {0, 20}},
            {ExportCsvSceneChange, ExportChange::WhiteBalance, {0, 40}},
            {ExportCsvSceneChange, ExportChange::Shutter, {0}},   // white balance is not the shutter
            {ExportCsvSceneChange, ExportChange::Gain | ExportChange::WhiteBalance, {0, 20, 40}},
            {ExportCsvSceneChange, ExportChange::Focus | ExportChange::Iris | ExportChange::UserBits, {0}},
        },
        [](int mode, int mask) {
            // Called with each entry's mode and mask. The settings lambda may capture them by
            // reference because the export has ended when RunAvcExport returns its outcome.
            return RunAvcExport(
                Ntsc().path,
                [&](CAVCMetaExport& e) {
                    e.mode = mode;
                    e.sceneMask = mask;
                },
                "changes.csv");
        });
}

TEST(AvcMetaExport, SubtitlesOpenACueEachSecondInEveryLayout)
{
    NEED_FFMPEG();
    // The degree sign as its two UTF-8 bytes, so the expected text does not depend on the encoding
    // of the source.
    const std::string degree = "\xC2\xB0";
    // The text lines of the first cue by layout number. Layouts 0 and 5 pad their columns with
    // blanks up to the line end, and values the camera does not give leave blanks too, so the
    // trailing spaces are part of the expectation.
    const std::map<int, std::vector<std::string>> firstCue = {
        {0,
         {"01:02:03;04  14:30:00    30    0dB   AWB   ", "             2024-05-17  f8.0  0.08  ~ON   ",
          "0                        AUTO  AUTO        "}},
        {1, {"2024-05-17", "14:30:00"}},
        {2, {"14:30:00", "2024-05-17"}},
        {3, {"2024-05-17  14:30:00"}},
        {4, {"14:30:00  2024-05-17"}},
        {5,
         {"14:30:00    51" + degree + " 30' 26.4\" N   36.0 km/h   ",
          "2024-05-17  00" + degree + " 04' 50.2\" W   90.0" + degree + " T     ",
          "            35.0 m                        "}},
    };
    for (const auto& [layout, lines] : firstCue) {
        SCOPED_TRACE(layout);
        // The capture with an initializer is needed because layout is a structured binding, which
        // a lambda cannot portably capture by name before C++20.
        const auto o = RunAvcExport(
            Ntsc().path,
            [&, layout = layout](CAVCMetaExport& e) {
                e.mode = ExportSubtitles;
                e.subtitleLayout = layout;
            },
            "cues.srt");
        ASSERT_TRUE(o.completed && !o.failed) << o.kind;
        // Thirty frames last 30 * 1001 / 30000 = 1.001 seconds, so the cue ends at 1,001
        // milliseconds and not at the full second.
        std::vector<std::string> want = {"1", "00:00:00,000 --> 00:00:01,001"};
        want.insert(want.end(), lines.begin(), lines.end());
        // A blank line closes the cue. Of the second cue the number and the times are compared;
        // they show that it starts exactly where the first one ends.
        want.push_back("");
        want.push_back("2");
        want.push_back("00:00:01,001 --> 00:00:02,002");
        exporttest::ExpectFirstLines(o.text, want);
        // Layout 0 is the one that shows the time code, so here the second cue's text can be
        // checked: it must hold the values of frame 30, where the clock has moved on to 14:30:01.
        if (layout == 0) {
            const fixtures::CameraValues v = TableAt(30, 30000, 1001);
            EXPECT_NE(o.text.find(Printf("%02d:%02d:%02d;%02d  14:30:01", v.tcHours, v.tcMinutes, v.tcSeconds, v.tcFrames)),
                      std::string::npos);
        }
    }
}

TEST(AvcMetaExport, FfprobeReadsTheCuesAtTheFrameTimes)
{
    NEED_FFMPEG();
    for (const fixtures::AvchdClip* clip : {&Ntsc(), &Pal()}) {
        // Tells the clips apart by address, which works because the loop takes its pointers from
        // the same two functions.
        const bool ntsc = clip == &Ntsc();
        const auto o = RunAvcExport(clip->path, [](CAVCMetaExport& e) { e.mode = ExportSubtitles; }, "probe.srt");
        ASSERT_TRUE(o.completed && !o.failed);
        const fs::path srt = fixtures::ScratchDir("AvcCues") / "probe.srt";
        // The unnamed stream is closed at the end of this statement, so the file is complete
        // before ffprobe opens it.
        std::ofstream(srt, std::ios::binary) << o.text;
        std::string error;
        const std::vector<exporttest::CueSpan> cues = exporttest::FfprobeCues(srt, &error);
        ASSERT_EQ(cues.size(), 2u) << error;
        // A cue opens at the first frame of each second: frame 30 at 29.97, frame 25 at 25.
        const double second = ntsc ? 30 * 1001 / 30000.0 : 1.0;
        // The last cue ends with the clip: 2.002 seconds for the 60 frames at 29.97, 2.0 for the
        // other clip.
        const double end = ntsc ? 60 * 1001 / 30000.0 : 2.0;
        EXPECT_NEAR(cues[0].start, 0, 1e-6);
        // Subtitle times are whole milliseconds, so the tolerance allows one and a half of them.
        EXPECT_NEAR(cues[0].end, second, 0.0015);
        EXPECT_NEAR(cues[1].start, second, 0.0015);
        EXPECT_NEAR(cues[1].end, end, 0.0015);
    }
}

// exiftool's fixes of a clip, one per access unit in decoding order, as the track would give them.
struct ExifFix {
    // Set when a latitude turns up; a fix that has a date or speed alone keeps it false and gives
    // no track point.
    bool position = false;
    double latitude = 0, longitude = 0, altitude = 0, speed = 0, track = 0;
    // The letters are kept apart until all tags are read, because a JSON object's keys come sorted
    // and GPSLatitudeRef therefore follows GPSLatitude.
    bool south = false, west = false;
    std::string date, time;
};

std::vector<ExifFix> ExiftoolFixes(const fs::path& clip)
{
    // With -ee exiftool also reads the metadata embedded along the stream, -n gives plain numbers,
    // -j gives JSON and -G3 puts the document number before each tag, as in "Doc12:GPSLatitude".
    const fixtures::ProgramResult r = fixtures::RunProgram(
        {"exiftool", "-ee", "-n", "-j", "-G3", "-GPSLatitude", "-GPSLatitudeRef", "-GPSLongitude", "-GPSLongitudeRef",
         "-GPSAltitude", "-GPSSpeed", "-GPSTrack", "-GPSDateStamp", "-GPSTimeStamp", clip.string()});
    // Keyed by number to restore the stream's order: as text "Doc10" sorts before "Doc2", and the
    // caller compares each fix with the one before it.
    std::map<int, ExifFix> docs;
    // The JSON is an array with one object per file. If exiftool prints nothing usable the object
    // is empty, no fixes result, and the caller's check on their count fails.
    const QJsonObject o =
        QJsonDocument::fromJson(QByteArray::fromStdString(r.out)).array().at(0).toObject();
    for (auto it = o.begin(); it != o.end(); ++it) {
        const std::string key = it.key().toStdString();
        const size_t colon = key.find(':');
        // Keys without a group, such as SourceFile, are no metadata of a document.
        if (colon == std::string::npos)
            continue;
        const std::string group = key.substr(0, colon), tag = key.substr(colon + 1);
        // Main becomes 0 and DocN becomes N, so the main document comes first; other groups give
        // -1 and are passed over.
        const int doc = group == "Main" ? 0 : group.rfind("Doc", 0) == 0 ? std::stoi(group.substr(3)) : -1;
        if (doc < 0)
            continue;
        ExifFix& f = docs[doc];
        const QJsonValue v = it.value();
        // Only the main document's position is signed by exiftool: the letters sign the others.
        if (tag == "GPSLatitude") {
            f.position = true;
            // The absolute value makes signed and unsigned positions alike, so the letter can set
            // the sign once for both. Without it a signed western longitude would be negated back
            // to east.
            f.latitude = std::fabs(v.toDouble());
        } else if (tag == "GPSLatitudeRef") {
            f.south = v.toString() == "S";
        } else if (tag == "GPSLongitude") {
            f.longitude = std::fabs(v.toDouble());
        } else if (tag == "GPSLongitudeRef") {
            f.west = v.toString() == "W";
        } else if (tag == "GPSAltitude") {
            f.altitude = v.toDouble();
        } else if (tag == "GPSSpeed") {
            f.speed = v.toDouble();
        } else if (tag == "GPSTrack") {
            f.track = v.toDouble();
        } else if (tag == "GPSDateStamp") {
            f.date = v.toString().toStdString();
        } else if (tag == "GPSTimeStamp") {
            f.time = v.toString().toStdString();
        }
    }
    std::vector<ExifFix> fixes;
    for (auto& [doc, fix] : docs) {
        if (fix.south)
            fix.latitude = -fix.latitude;
        if (fix.west)
            fix.longitude = -fix.longitude;
        fixes.push_back(fix);
    }
    return fixes;
}

// The points of a track, one text block each.
std::vector<std::string> TrackPoints(const std::string& gpx)
{
    std::vector<std::string> points;
    for (size_t at = 0; (at = gpx.find("      <trkpt", at)) != std::string::npos;) {
        // The 10 is the length of the closing tag with its line end, 8 + 2 characters, so a block
        // holds its line end and can be compared with the expected text as it is.
        const size_t end = gpx.find("</trkpt>\r\n", at) + 10;
        points.push_back(gpx.substr(at, end - at));
        at = end;
    }
    return points;
}

// Takes exiftool as an independent reader of the same clip, builds the track points its fixes
// should give, and compares them with the export as text. Then xmllint and gpsbabel judge the file
// as a whole.
TEST(AvcMetaExport, GpsTrackPointsEqualExiftoolsFixes)
{
    NEED_FFMPEG();
    if (!fixtures::HaveProgram("exiftool") || !fixtures::HaveProgram("xmllint") || !fixtures::HaveProgram("gpsbabel"))
        GTEST_SKIP() << "exiftool, xmllint or gpsbabel missing";
    for (const fixtures::AvchdClip* clip : {&Ntsc(), &Pal()}) {
        SCOPED_TRACE(clip->path.filename().string());
        const auto o = RunAvcExport(clip->path, [](CAVCMetaExport& e) { e.mode = ExportGpsTrack; }, "track.gpx");
        ASSERT_TRUE(o.completed && !o.failed) << o.kind;
        std::vector<std::string> want;
        ExifFix previous;
        previous.altitude = -1111111;
        // Needed because the first fix has no predecessor and must never count as a repeat,
        // whatever the empty one holds.
        bool first = true;
        for (const ExifFix& f : ExiftoolFixes(clip->path)) {
            // A fix repeating the date, time, position and altitude of the one before adds nothing.
            const bool same = !first && f.date == previous.date && f.time == previous.time &&
                              f.position == previous.position && f.latitude == previous.latitude &&
                              f.longitude == previous.longitude && f.altitude == previous.altitude;
            first = false;
            // Updated before the skip below, so a fix without a position also counts as the
            // predecessor. A position that returns after a gap is then written even if it equals
            // the last one seen.
            previous = f;
            if (same || !f.position)
                continue;
            // Takes year, month and day by place, since exiftool separates them with colons:
            // "2024:05:17" becomes "2024-05-17".
            const std::string date = f.date.substr(0, 4) + "-" + f.date.substr(5, 2) + "-" + f.date.substr(8, 2);
            // The speed goes from km/h to metres a second: 36 * 1000 / 3600 = 10.00. Speed and
            // course are written but take no part in the test for repeats.
            want.push_back("      <trkpt lat=\"" + FixedText(f.latitude, 6) + "\" lon=\"" + FixedText(f.longitude, 6) +
                           "\">\r\n        <ele>" + FixedText(f.altitude, 2) + "</ele>\r\n        <time>" + date +
                           "T" + f.time + "Z</time>\r\n        <course>" + FixedText(f.track, 1) +
                           "</course>\r\n        <speed>" + FixedText(f.speed * 1000 / 3600, 2) +
                           "</speed>\r\n      </trkpt>\r\n");
        }
        // Keeps the comparison from passing on two empty lists when exiftool found nothing.
        ASSERT_GT(want.size(), 3u);
        EXPECT_EQ(TrackPoints(o.text), want);
        EXPECT_EQ(o.gpxPoints, int64_t(want.size()));
        // Fixed values next to the computed ones, so an error shared by the exporter and FixedText
        // does not go unseen.
        EXPECT_NE(o.text.find("<trkpt lat=\"51.507333\" lon=\"-0.080611\">"), std::string::npos);
        EXPECT_NE(o.text.find("<speed>10.00</speed>"), std::string::npos);
        // The 25 frames a second clip loses its position for a GOP: two segments.
        size_t opened = 0;
        for (size_t at = 0; (at = o.text.find("<trkseg>", at)) != std::string::npos; ++at)
            ++opened;
        EXPECT_EQ(opened, clip == &Pal() ? 2u : 1u);

        // Both outside readers need a file; it is written in binary to keep the line ends as
        // exported.
        const fs::path gpx = fixtures::ScratchDir("AvcTrack") / "track.gpx";
        std::ofstream(gpx, std::ios::binary) << o.text;
        EXPECT_EQ(exporttest::GpxSchemaErrors(gpx), "");
        std::string error;
        const std::vector<exporttest::TrackPoint> read = exporttest::GpsbabelPoints(gpx, &error);
        // Has to be an ASSERT, as the lines below read the first point.
        ASSERT_EQ(read.size(), want.size()) << error;
        EXPECT_NEAR(read[0].latitude, 51.507333, 1e-6);
        EXPECT_NEAR(read[0].longitude, -0.080611, 1e-6);
    }
}

TEST(AvcMetaExport, ATrackWithGpsDataButNoPositionSaysSo)
{
    NEED_FFMPEG();
    fixtures::AvchdClipPlan plan = avchdtest::SmallPlan(192);
    plan.nullPacketsPerFrame = 40;
    // Takes the entries tagged B1 to B8 out of every frame's list and leaves the others. The
    // expected warning depends on this: GPS data is there, but no coordinates.
    plan.mdpm = [](int frame) {
        std::vector<fixtures::MdpmEntry> e = TableEntries(frame, 30000, 1001, false);
        e.erase(std::remove_if(e.begin(), e.end(), [](const fixtures::MdpmEntry& x) { return x[0] >= 0xB1 && x[0] <= 0xB8; }),
                e.end());
        return e;
    };
    const auto& clip = avchdtest::Clip("export-noposition", plan);
    const auto o = RunAvcExport(clip.path, [](CAVCMetaExport& e) { e.mode = ExportGpsTrack; }, "none.gpx");
    ASSERT_TRUE(o.completed && !o.failed);
    const std::string tail = "  <trk>\r\n    <!-- Warning: The video file has GPS headers but no actual GPS coordinates -->\r\n"
                             "  </trk>\r\n</gpx>\r\n";
    // Guards the subtraction below: the sizes are unsigned and would wrap around for a text
    // shorter than the tail.
    ASSERT_GT(o.text.size(), tail.size());
    EXPECT_EQ(o.text.substr(o.text.size() - tail.size()), tail);
}

// Gives the date and time joined by a comma, just as they stand in two neighbouring columns of a
// row. Despite the name the result is UTC unless local is true.
std::string LocalDate(int64_t unixSeconds, bool local)
{
    const time_t t = time_t(unixSeconds);
    std::tm tm{};
    if (local)
        localtime_r(&t, &tm);
    else
        gmtime_r(&t, &tm);
    return Printf("%04d-%02d-%02d,%02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                  tm.tm_sec);
}

int64_t UnixOf(int year, int month, int day, int hour, int minute, int second)
{
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // timegm reads the fields as UTC, so LocalDate with local false gives the same digits back in
    // whatever time zone the test runs.
    return int64_t(timegm(&tm));
}

// The exporter's date comes from outside the stream here and has to advance with the frames. Each
// source supplies a start time, and the expected text adds n * 1001 / 30000 seconds to it.
TEST(AvcMetaExport, DateSourcesOutsideTheStreamDateEachFrame)
{
    NEED_FFMPEG();
    const fixtures::AvchdClip& clip = Ntsc();
    const fixtures::PlaylistMark& mark = CardDate(0);
    // The playlist's date carries no zone; treating it as UTC on the way in and out keeps its
    // digits unchanged.
    const int64_t playlist = UnixOf(mark.year, mark.month, mark.day, mark.hour, mark.minute, mark.second);
    // A copy whose last write is known, in a folder of its own.
    const fs::path alone = fixtures::ScratchDir("AvcAlone") / "00001.MTS";
    fs::copy_file(clip.path, alone);
    const int64_t written = UnixOf(2022, 7, 1, 12, 0, 10);
    // The first time is the last access, the second the last write.
    const timespec times[2] = {{written, 0}, {written, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, alone.c_str(), times, 0), 0);
    struct statx sx {};
    ASSERT_EQ(statx(AT_FDCWD, alone.c_str(), 0, STATX_BTIME, &sx), 0);
    // The creation time in 100 ns, as the file system keeps it (the last write where it keeps none).
    const int64_t created = (sx.stx_mask & STATX_BTIME)
                                ? int64_t(sx.stx_btime.tv_sec) * 10000000 + sx.stx_btime.tv_nsec / 100
                                : written * 10000000;

    struct Case {
        const char* what;
        fs::path path;
        int source;
        // The playlist and creation cases set this and still expect the start unshifted. For the
        // last write it is off here, and the next test covers it switched on.
        bool subtract;
        std::function<std::string(int frame)> dateTime;   // "date,time" of frame n
    } cases[] = {
        {"none", clip.path, 1, true, [](int) { return std::string(","); }},
        {"playlist", clip.path, 5, true,
         [&](int n) { return LocalDate(playlist + int64_t(n) * 1001 / 30000, false); }},
        {"creation", alone, 7, true,
         [&](int n) { return LocalDate((created + int64_t(n) * 1001 * 10000000 / 30000) / 10000000, true); }},
        {"last write", alone, 8, false, [&](int n) { return LocalDate(written + int64_t(n) * 1001 / 30000, true); }},
        {"a playlist missing", alone, 5, true, [](int) { return std::string(","); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto o = RunAvcExport(
            c.path,
            [&](CAVCMetaExport& e) {
                e.dateSource = c.source;
                e.subtractDuration = c.subtract;
            },
            "dates.csv");
        ASSERT_TRUE(o.completed && !o.failed) << o.kind;
        const std::vector<std::string> lines = TextLines(o.text);
        ASSERT_EQ(lines.size(), 60u);
        // The first and last frame and both sides of the second's turn: 29 * 1001 / 30000 is 0.97
        // and still second 0, while frame 30 is at 1.001.
        for (int n : {0, 29, 30, 59})
            EXPECT_EQ(lines[size_t(n)], std::to_string(n) + ",,," + c.dateTime(n) + ",,,,,,,,,,,,,,,") << n;
    }
}

TEST(AvcMetaExport, TheLastWriteTimeLessTheDurationStartsTheRecording)
{
    NEED_FFMPEG();
    const fs::path alone = fixtures::ScratchDir("AvcWritten") / "clip.mts";
    fs::copy_file(Ntsc().path, alone);
    CAVCMetaExport with, without;
    // Source 8 is the last write. The first exporter keeps the default for subtracting the
    // duration, and the final comparison holds only while that default is on.
    with.dateSource = without.dateSource = 8;
    without.subtractDuration = false;
    ASSERT_TRUE(with.Open(alone.c_str()));
    ASSERT_TRUE(without.Open(alone.c_str()));
    // 60 frames at 29.97 last about two seconds by the program clock.
    EXPECT_NEAR(double(with.ClipDurationMs()), 2002, 100);
    // The base time counts 100 ns and the duration milliseconds, so a length of 2002 ms moves the
    // start back by 20020000 units.
    EXPECT_EQ(without.BaseTime() - with.BaseTime(), with.ClipDurationMs() * 10000);
}

TEST(AvcMetaExport, AutomaticDatesAreTheCamerasOrElseNone)
{
    NEED_FFMPEG();
    // The camera's date wins over the playlist's.
    auto o = RunAvcExport(Ntsc().path, [](CAVCMetaExport& e) { e.dateSource = 9; }, "auto.csv");
    ASSERT_TRUE(o.completed && !o.failed);
    EXPECT_EQ(Fields(TextLines(o.text).at(0))[3], "2024-05-17");
    // A clip without camera data alone in its folder has no date.
    fixtures::AvchdClipPlan plan = avchdtest::SmallPlan(192);
    plan.frames = 60;
    plan.nullPacketsPerFrame = 40;
    // Without this function the frames carry no camera data, so the automatic choice has no camera
    // date to find.
    plan.mdpm = nullptr;
    const fs::path bare = fixtures::ScratchDir("AvcBare") / "bare.mts";
    fs::copy_file(avchdtest::Clip("export-bare", plan).path, bare);
    o = RunAvcExport(bare, [](CAVCMetaExport& e) { e.dateSource = 9; }, "bare.csv");
    ASSERT_TRUE(o.completed && !o.failed) << o.kind;
    // The frame still gets its row: a missing date leaves cells empty and is no error.
    EXPECT_EQ(TextLines(o.text).at(0), "0,,,,,,,,,,,,,,,,,,,");
}

TEST(AvcMetaExport, ARangeRunsFromAFrameOfItsFirstGopToAFrameOfItsLast)
{
    NEED_FFMPEG();
    const fixtures::AvchdClip& clip = Ntsc();
    std::vector<int64_t> gops;
    std::vector<int> gopFirstFrame;
    for (const auto& u : clip.units)
        if (u.pictureType == 0) {
            gops.push_back(u.position);
            gopFirstFrame.push_back(u.displayIndex);
        }
    ASSERT_EQ(gops.size(), 5u);
    // The frame numbers of a range count from 0 within their group, in display order. With 12
    // frames to a group the range starts at 12 + 2 = 14.
    const int first = gopFirstFrame[1] + 2, last = gopFirstFrame[4] + 3;
    auto range = [&](CAVCMetaExport& e) {
        e.range.startPosition = gops[1];
        e.range.startFrame = 2;
        e.range.endPosition = gops[4];
        e.range.endFrame = 3;
    };
    auto o = RunAvcExport(clip.path, range, "range.csv");
    ASSERT_TRUE(o.completed && !o.failed) << o.kind;
    std::vector<std::string> lines = TextLines(o.text);
    // The last frame belongs to the range, hence the 1.
    ASSERT_EQ(lines.size(), size_t(last - first + 1));
    const fixtures::CameraValues a = TableAt(first, 30000, 1001), b = TableAt(last, 30000, 1001);
    EXPECT_EQ(Fields(lines.front())[1], Printf("%02d:%02d:%02d;%02d", a.tcHours, a.tcMinutes, a.tcSeconds, a.tcFrames));
    EXPECT_EQ(Fields(lines.back())[1], Printf("%02d:%02d:%02d;%02d", b.tcHours, b.tcMinutes, b.tcSeconds, b.tcFrames));
    // Progress counts from the start of the range, while the camera's time code above keeps the
    // values of the clip.
    EXPECT_EQ(Fields(lines.front())[0], "0");
    // The playlist's dates start at the range's first frame: 23:59:59 and 14 frames, then the year
    // turns at frame 30.
    o = RunAvcExport(
        clip.path,
        [&](CAVCMetaExport& e) {
            range(e);
            e.dateSource = 5;
        },
        "range-dates.csv");
    ASSERT_TRUE(o.completed && !o.failed) << o.kind;
    lines = TextLines(o.text);
    ASSERT_EQ(lines.size(), size_t(last - first + 1));
    EXPECT_EQ(lines[0], "0,,,2023-12-31,23:59:59,,,,,,,,,,,,,,,");
    // The 24 characters are the two digits of row 16 (30 - 14), three commas, ten for the date, a
    // comma and eight for the time.
    EXPECT_EQ(lines[size_t(30 - first)].substr(0, 24), std::to_string(30 - first) + ",,,2024-01-01,00:00:00");
}

TEST(AvcMetaExport, TheRealSamplesCameraListExportsItsValues)
{
    const fs::path sample = fixtures::SamplePath("exiftool-M2TS.mts");
    if (sample.empty())
        GTEST_SKIP() << "the shared samples folder is absent";
    NEED_FFMPEG();
    // The sample itself is refused, so its camera list is moved into a generated clip that the
    // exporter accepts.
    CAVCMetaExport tooSmall;
    EXPECT_FALSE(tooSmall.Open(sample.c_str()));
    EXPECT_EQ(tooSmall.GetErrorKind(), ExportErrorFormat);
    // The sample's MDPM list (its count byte follows "MDPM") in every frame of a 25 fps clip.
    const std::string bytes = exporttest::ReadText(sample);
    const size_t at = bytes.find("MDPM");
    ASSERT_NE(at, std::string::npos);
    const size_t count = uint8_t(bytes[at + 4]);
    std::vector<fixtures::MdpmEntry> entries;
    for (size_t i = 0; i < count; ++i) {
        fixtures::MdpmEntry e;
        // An entry is a tag and four data bytes. The list starts after the four letters and the
        // count byte, so entry 1 begins at 5 + 5 = 10 bytes from the match.
        for (size_t k = 0; k < 5; ++k)
            e[k] = uint8_t(bytes[at + 5 + 5 * i + k]);
        entries.push_back(e);
    }
    ASSERT_EQ(entries.size(), 7u);
    // The sample's 1920x1080 picture: its shutter value counts lines of that height.
    fixtures::AvchdClipPlan plan = avchdtest::SmallPlan(192);
    plan.video = fixtures::AvchdVideo::Progressive1080p;
    plan.rateNum = 25;
    plan.rateDen = 1;
    plan.frames = 30;
    plan.nullPacketsPerFrame = 70;
    // The list is captured by value, so the plan does not depend on the local vector.
    plan.mdpm = [entries](int) { return entries; };
    const auto& clip = avchdtest::Clip("export-sample", plan);
    auto o = RunAvcExport(clip.path, nullptr, "sample.csv");
    ASSERT_TRUE(o.completed && !o.failed) << o.kind;
    EXPECT_EQ(TextLines(o.text).at(0), "0,,,2008-12-31,23:16:24,25,2.4,OFF,9,,,,,,,,,,,,");
    o = RunAvcExport(
        clip.path,
        [](CAVCMetaExport& e) {
            e.mode = ExportSubtitles;
            e.subtitleLayout = 0;
        },
        "sample.srt");
    ASSERT_TRUE(o.completed && !o.failed) << o.kind;
    const std::vector<std::string> lines = TextLines(o.text);
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[2], "             23:16:24    25    9dB         ");
    EXPECT_EQ(lines[3], "             2008-12-31  f2.4        ~OFF  ");
}

// Separates the two kinds of refusal: what cannot be read as a file gives the open error, and what
// can be read but is no usable clip gives the format error.
TEST(AvcMetaExport, OpenRefusesWhatIsNoUsableClip)
{
    NEED_FFMPEG();
    const fs::path dir = fixtures::ScratchDir("AvcRefused");
    const std::string clip = exporttest::ReadText(Ntsc().path);
    // Cuts a good clip short, so its beginning stays valid and the length alone leads to the
    // refusal.
    auto cut = [&](const char* name, size_t bytes) {
        std::ofstream(dir / name, std::ios::binary) << clip.substr(0, bytes);
        return dir / name;
    };
    // Well above the lengths cut above, so it is the content that gets this file refused.
    std::ofstream(dir / "zeros.mts", std::ios::binary) << std::string(400000, '\0');
    fs::create_directory(dir / "folder.mts");
    exporttest::ExpectRefused<CAVCMetaExport>({
        {cut("93999.mts", 93999), ExportErrorFormat},
        {cut("94000.mts", 94000), ExportErrorFormat},   // the first read is short
        {dir / "zeros.mts", ExportErrorFormat},
        {dir / "missing.mts", ExportErrorOpen},
        {dir / "folder.mts", ExportErrorOpen},
    });
}

} // namespace
