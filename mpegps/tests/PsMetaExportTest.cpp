// The program-stream metadata export on ffmpeg's recording with camera records, on synthetic
// streams and with companion files: every mode, layout and date source gives the table's values.

#include "PsExportTestSupport.h"

#include "core/export/ExportTexts.h"
#include "core/export/MetaCsvLayout.h"
#include "core/export/testsupport/ExportChecks.h"
#include "core/export/testsupport/ExportRowChecks.h"
#include "core/text/Printf.h"
#include "core/text/TimeCode.h"
#include "fixtures/Tools.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <map>

namespace {

namespace fs = std::filesystem;
using namespace psexport;

// GTEST_SKIP returns from the function it stands in, so this has to be a macro: a helper function
// would end itself and let the test body run on. The caller's semicolon closes the streamed
// message.
#define NEED_FFMPEG()                                                                                                \
    if (!fixtures::HaveProgram("ffmpeg") || !fixtures::HaveProgram("ffprobe"))                                       \
    GTEST_SKIP() << "ffmpeg missing"

// The display index of each GOP's first frame.
std::vector<int> GopStarts()
{
    // FrameGops() gives a GOP number for each frame in display order. The list is compared by
    // neighbours, so an empty one gives no starts.
    std::vector<int> starts;
    const std::vector<int>& gops = FrameGops();
    // Frame 0 has no frame before it, so the test of i == 0 must come first and keeps gops[i - 1]
    // inside the vector. For the numbers 0, 0, 0, 1, 1 the starts are 0 and 3.
    for (size_t i = 0; i < gops.size(); ++i)
        if (i == 0 || gops[i] != gops[i - 1])
            starts.push_back(int(i));
    return starts;
}

// One export of the whole recording is compared cell by cell. What a row should hold is worked out
// from the GOP number of its frame, so a record applied one frame too early or too late fails at
// the GOP's edge.
TEST(PsMetaExport, EveryFrameRowHoldsTheRecordOfItsGop)
{
    NEED_FFMPEG();
    const auto o = RunPsExport(Recording(), [](CPSMetaExport& e) { e.writeHeader = true; }, "every.csv");
    ASSERT_TRUE(o.completed && !o.failed) << o.kind;
    const std::vector<std::string> lines = TextLines(o.text);
    const std::vector<int>& gops = FrameGops();
    // Two seconds at 25 frames per second. The two size checks are ASSERTs because the loop below
    // reads lines[n + 1] for each frame and would run past the end of a short file.
    ASSERT_EQ(gops.size(), 50u);
    ASSERT_EQ(lines.size(), gops.size() + 1);
    // TextLines gives the lines without their ends, so the line end goes back on before the
    // comparison with the constant.
    EXPECT_EQ(lines[0] + "\r\n", kMetaCsvHeader);
    exporttest::ExpectColumnsHoldTheirKinds(o.text, {"File progress", "Rec Date", "Rec Time", "Shutter Speed"});
    for (size_t n = 0; n < gops.size(); ++n) {
        SCOPED_TRACE(n);
        const int g = gops[n];
        // The records differ by GOP so that a mix-up shows. GOP 1 has another latitude, GOP 2 has
        // none and raises the gain to 3, and GOP 3 keeps that gain, sets the white balance to HOLD
        // and has the first latitude again. A frame of GOP 2 thus reads 14:30:02, 3, AWB and an
        // empty latitude, while its longitude cell stays filled.
        const std::vector<std::string> want = {std::to_string(n),
                                               "",
                                               "",
                                               "2010-07-15",
                                               Printf("14:30:%02d", g),
                                               "60",
                                               "1.8",
                                               "ON",
                                               g >= 2 ? "3" : "0",
                                               "AUTO",
                                               g >= 3 ? "HOLD" : "AWB",
                                               "3.0",
                                               "AUTO",
                                               g == 2 ? "" : g == 1 ? "51 30 30.0 N" : "51 30 26.4 N",
                                               "00 04 50.2 W",
                                               "35.0",
                                               "m",
                                               "36.0",
                                               "km/h",
                                               "90.0",
                                               "T"};
        // The vectors are compared whole, so a cell too many or too few fails as well as a wrong
        // text. The offset of 1 steps over the header line.
        EXPECT_EQ(Fields(lines[n + 1]), want);
    }
}

// Each case sets one option and names the cells that option should change, by column number from
// 0. The other cells are covered by the test of the full rows.
TEST(PsMetaExport, SettingsChangeTheTexts)
{
    NEED_FFMPEG();
    // The expected texts can be worked out from the record. 51 30 26.4 N is 51 + 30/60 + 26.4/3600
    // = 51.507333, and the west longitude becomes negative. 35.0 m is 114.8 ft, and 36.0 km/h is
    // 22.4 mi/h. The correction adds a day, takes off an hour and adds 30 seconds, which turns
    // 2010-07-15 14:30:00 into 2010-07-16 13:30:30.
    struct Case {
        const char* what;
        std::function<void(CPSMetaExport&)> set;
        // The frame number counted from 0. Row 49, the last, is used for the time code because 49
        // frames at 25 per second are 1 second and 24 frames, so both parts are above zero.
        int row;
        std::map<size_t, std::string> cells;
    } cases[] = {
        {"decimal degrees", [](CPSMetaExport& e) { e.decimalDegrees = true; }, 0,
         {{13, "51.507333"}, {14, "-0.080611"}}},
        {"imperial units", [](CPSMetaExport& e) { e.imperialUnits = true; }, 0,
         {{15, "114.8"}, {16, "ft"}, {17, "22.4"}, {18, "mi/h"}}},
        {"time codes for progress", [](CPSMetaExport& e) { e.progressAsFrameCount = false; }, 49, {{0, "00:00:01:24"}}},
        {"rows keep the 24-hour clock", [](CPSMetaExport& e) { e.twelveHour = true; }, 0, {{4, "14:30:00"}}},
        {"day first", [](CPSMetaExport& e) { e.dateFormat = 1; }, 0, {{3, "15/07/2010"}}},
        {"month first", [](CPSMetaExport& e) { e.dateFormat = 2; }, 0, {{3, "07/15/2010"}}},
        {"a correction", [](CPSMetaExport& e) { e.adjust = {true, 0, 0, 1, -1, 0, 30}; }, 0,
         {{3, "2010-07-16"}, {4, "13:30:30"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto o = RunPsExport(Recording(), c.set, "options.csv");
        ASSERT_TRUE(o.completed && !o.failed) << o.kind;
        exporttest::ExpectRowCells(o.text, size_t(c.row), c.cells);
    }
}

// The expected rows follow from what the records change: the latitude at GOP 1, the gain and the
// lost position at GOP 2, the white balance and the returning position at GOP 3.
TEST(PsMetaExport, ChangeExportsWriteARowAtEachChangeTheyWatch)
{
    NEED_FFMPEG();
    const std::vector<int> s = GopStarts();
    // The table below reads s[1] to s[3], so the test has to end here if the recording has fewer
    // GOPs.
    ASSERT_EQ(s.size(), 4u);
    // An entry is the mode, the mask of watched changes and the frames that get a row. Frame 0 is
    // in each list, as the first row has nothing before it to compare with. The clock moves on by
    // a second at each GOP, yet the DateTime entry expects frame 0 alone: a clock that simply runs
    // on is no scene change.
    exporttest::ExpectChangeRows(
        {
            {ExportCsvAnyChange, 0, {0, s[1], s[2], s[3]}},   // position, gain and position, white balance
            {ExportCsvSceneChange, ExportChange::DateTime, {0}},
            {ExportCsvSceneChange, ExportChange::Gain, {0, s[2]}},
            {ExportCsvSceneChange, ExportChange::WhiteBalance, {0, s[3]}},
            {ExportCsvSceneChange, ExportChange::Shutter, {0}},   // white balance is not the shutter
            {ExportCsvSceneChange,
             ExportChange::Iris | ExportChange::Focus | ExportChange::Exposure | ExportChange::Stabiliser, {0}},
        },
        [](int mode, int mask) {
            // The export runs anew for each table entry, and both values reach it through the
            // set-up callback, before the run starts.
            return RunPsExport(
                Recording(),
                [&](CPSMetaExport& e) {
                    e.mode = mode;
                    e.sceneMask = mask;
                },
                "changes.csv");
        });
}

// The test first checks the text of the file for three layouts, then lets ffprobe read a file of
// the default layout, so that both the exact characters and the validity of the format are
// covered.
TEST(PsMetaExport, SubtitlesOpenACueAtEachRecordsSecond)
{
    NEED_FFMPEG();
    // The degree sign as its two UTF-8 bytes, so the expected text doesn't depend on how the
    // compiler reads the source file.
    const std::string degree = "\xC2\xB0";
    // The key is the subtitle layout, the value the text lines of its first cue. The padding
    // spaces belong to the expected text, also those at the line ends, so an editor that trims
    // them breaks the test. With the 12-hour clock 14:30:00 reads 02:30:00PM here, although the
    // CSV rows keep the 24-hour clock under the same setting.
    const std::map<int, std::vector<std::string>> firstCue = {
        {0,
         {"             02:30:00PM  60    0     AWB   ", "             2010-07-15  f1.8  3.0   ~ON   ",
          "0                        AUTO  AUTO        "}},
        {3, {"2010-07-15  02:30:00PM"}},
        {5,
         {"02:30:00PM  51" + degree + " 30' 26.4\" N   36.0 km/h   ",
          "2010-07-15  00" + degree + " 04' 50.2\" W   90.0" + degree + " T     ",
          "            35.0 m                        "}},
    };
    const std::vector<int> starts = GopStarts();
    for (const auto& [layout, lines] : firstCue) {
        SCOPED_TRACE(layout);
        // The callback takes layout by an init capture because C++17 doesn't let a lambda capture
        // a structured binding directly.
        const auto o = RunPsExport(
            Recording(),
            [&, layout = layout](CPSMetaExport& e) {
                e.mode = ExportSubtitles;
                e.subtitleLayout = layout;
                e.twelveHour = true;
            },
            "cues.srt");
        ASSERT_TRUE(o.completed && !o.failed) << o.kind;
        // A frame lasts 40 ms at 25 per second, so the first cue ends where GOP 1 opens. A start
        // at frame 10 would give 00:00:00,400.
        std::vector<std::string> want = {"1", "00:00:00,000 --> " + CueTimeText(starts[1] * 40)};
        want.insert(want.end(), lines.begin(), lines.end());
        // The empty line that closes a cue in the SubRip format.
        want.push_back("");
        exporttest::ExpectFirstLines(o.text, want);
        // No record follows the fourth one, so its cue lasts to the end of the video: 50 frames of
        // 40 ms are 2 seconds.
        EXPECT_NE(o.text.find("4\r\n" + CueTimeText(starts[3] * 40) + " --> 00:00:02,000\r\n"), std::string::npos);
    }
    // ffprobe reads the four cues at the frames that open them.
    const auto o = RunPsExport(Recording(), [](CPSMetaExport& e) { e.mode = ExportSubtitles; }, "probe.srt");
    const fs::path srt = fixtures::ScratchDir("PsCues") / "probe.srt";
    // The stream is a temporary, so it's flushed and closed at the end of this statement, before
    // ffprobe opens the file.
    std::ofstream(srt, std::ios::binary) << o.text;
    std::string error;
    const std::vector<exporttest::CueSpan> cues = exporttest::FfprobeCues(srt, &error);
    ASSERT_EQ(cues.size(), 4u) << error;
    for (size_t k = 0; k < cues.size(); ++k) {
        // The file holds whole milliseconds, hence the tolerance of one.
        EXPECT_NEAR(cues[k].start, starts[k] * 0.04, 1e-3);
        // A cue ends where the next one starts. The last has no next start to look up, so it's
        // compared with the 2.0 seconds of the recording.
        EXPECT_NEAR(cues[k].end, k + 1 < cues.size() ? starts[k + 1] * 0.04 : 2.0, 1e-3);
    }
}

// Four records give three points, since GOP 2 has no latitude. The gap must split the track into
// two segments, otherwise a viewer would draw a straight line across the seconds without a
// position.
TEST(PsMetaExport, TheGpsTrackHasAPointPerRecordAndBreaksWhereThePositionIsMissing)
{
    NEED_FFMPEG();
    const auto o = RunPsExport(Recording(), [](CPSMetaExport& e) { e.mode = ExportGpsTrack; }, "track.gpx");
    ASSERT_TRUE(o.completed && !o.failed) << o.kind;
    // The point's values are the record's in GPX terms: 36.0 km/h divided by 3.6 is 10.00 m/s, and
    // the time is the UTC time of the fix, 13:30, where the rows show the recording's own clock at
    // 14:30. Longitude, height, course and speed are the same in the three points.
    auto point = [](const char* lat, int second) {
        return Printf("      <trkpt lat=\"%s\" lon=\"-0.080611\">\r\n        <ele>35.00</ele>\r\n"
                      "        <time>2010-07-15T13:30:%02dZ</time>\r\n        <course>90.0</course>\r\n"
                      "        <speed>10.00</speed>\r\n      </trkpt>\r\n",
                      lat, second);
    };
    // Seconds 0 and 1 share the first segment, and second 3 opens the second one.
    const std::string body = "  <trk>\r\n    <trkseg>\r\n" + point("51.507333", 0) + point("51.508333", 1) +
                             "    </trkseg>\r\n    <trkseg>\r\n" + point("51.507333", 3) +
                             "    </trkseg>\r\n  </trk>\r\n</gpx>\r\n";
    // The last nine characters of Header() are cut off because body brings the closing tag itself.
    // The whole file is compared, so a stray point or tag fails too.
    EXPECT_EQ(o.text, CGpxTrackWriter::Header().substr(0, CGpxTrackWriter::Header().size() - 9) + body);
    EXPECT_EQ(o.gpxPoints, 3);
    // The skip comes after the comparisons above on purpose: these also run on a machine without
    // the two tools, and a failure there isn't hidden by the skip.
    if (!fixtures::HaveProgram("xmllint") || !fixtures::HaveProgram("gpsbabel"))
        GTEST_SKIP() << "xmllint or gpsbabel missing";
    const fs::path gpx = fixtures::ScratchDir("PsTrack") / "track.gpx";
    std::ofstream(gpx, std::ios::binary) << o.text;
    EXPECT_EQ(exporttest::GpxSchemaErrors(gpx), "");
    std::string error;
    EXPECT_EQ(exporttest::GpsbabelPoints(gpx, &error).size(), 3u) << error;
}

// The fix has a time of day but no date, so the date has to come from the recording's clock. That
// clock shows 01:30 on 15 July at two hours ahead of UTC, which puts the fix at 23:30 on 14 July.
// Taking the recording date unchanged would be a day late.
TEST(PsMetaExport, AFixWithoutDateTakesTheRecordingDateMovedByTheZone)
{
    NEED_FFMPEG();
    std::string error;
    const auto clip = fixtures::PsClip({}, &error);
    ASSERT_TRUE(clip) << error;
    const fixtures::PsBytes stream = fixtures::InsertCameraRecords(fixtures::LoadBytes(*clip), [](int gop) {
        fixtures::AriRecordValues v = RecordAt(gop);
        v.gpsDate.clear();
        v.timeZoneMinutes = 120;
        // Numerator and denominator of the fix's hour. The minutes in gpsTime[1] stay as RecordAt
        // sets them, which makes the first fix 23:30:00.
        v.gpsTime[0] = {23, 1, false};
        v.gpsTime[2] = {uint16_t(gop), 1, false};
        v.hour = 1;   // 23:30 UTC is 01:30 of the next day at +2 h
        v.altitudeRef = 1;
        v.altitude = {5, 0, false};
        return std::optional<fixtures::AriRecordValues>(v);
    });
    const fs::path path = fixtures::ScratchDir("PsUndated") / "clip.MOD";
    fixtures::SaveBytes(path, stream);
    // The same stream is exported twice, as a track for the date and then as rows for the
    // altitude.
    auto o = RunPsExport(path, [](CPSMetaExport& e) { e.mode = ExportGpsTrack; }, "undated.gpx");
    ASSERT_TRUE(o.completed && !o.failed) << o.kind;
    EXPECT_NE(o.text.find("<time>2010-07-14T23:30:00Z</time>"), std::string::npos);
    // A fraction over zero has no value, so the point must carry no height at all instead of a
    // zero.
    EXPECT_EQ(o.text.find("<ele>"), std::string::npos);
    // The altitude with a zero denominator below sea level leaves its cells empty.
    o = RunPsExport(path, nullptr, "undated.csv");
    ASSERT_TRUE(o.completed && !o.failed) << o.kind;
    const std::vector<std::string> f = Fields(TextLines(o.text).at(0));
    // The unit's cell goes empty together with the altitude's, while the speed in the next column
    // is still written.
    EXPECT_EQ(f.at(15), "");
    EXPECT_EQ(f.at(16), "");
    EXPECT_EQ(f.at(17), "36.0");
}

TEST(PsMetaExport, ARangeRunsFromAFrameOfItsFirstGopToAFrameOfItsLast)
{
    NEED_FFMPEG();
    std::string error;
    const auto clip = fixtures::PsClip({}, &error);
    ASSERT_TRUE(clip) << error;
    // InsertCameraRecords reports here where it put the records, as the marks below need their
    // byte positions.
    std::vector<fixtures::PsRecordPlacement> placed;
    const fixtures::PsBytes stream = fixtures::InsertCameraRecords(
        fixtures::LoadBytes(*clip), [](int gop) { return std::optional<fixtures::AriRecordValues>(RecordAt(gop)); },
        &placed);
    ASSERT_EQ(placed.size(), 4u);
    const fs::path path = fixtures::ScratchDir("PsRange") / "range.MOD";
    fixtures::SaveBytes(path, stream);
    // Each GOP's I picture opens the pack after its record.
    const auto o = RunPsExport(
        path,
        [&](CPSMetaExport& e) {
            e.range.startPosition = placed[1].position + 2048;
            e.range.startFrame = 2;
            e.range.endPosition = placed[3].position + 2048;
            e.range.endFrame = 3;
        },
        "range.csv");
    ASSERT_TRUE(o.completed && !o.failed) << o.kind;
    const std::vector<int> starts = GopStarts();
    const int first = starts[1] + 2 + 2, last = starts[3] + 2 + 3;   // the I pictures follow two leading B
    const std::vector<std::string> lines = TextLines(o.text);
    // Both marked frames belong to the range, hence the + 1.
    ASSERT_EQ(lines.size(), size_t(last - first + 1));
    // The file progress counts from the start of the range, not from the start of the recording.
    EXPECT_EQ(Fields(lines.front())[0], "0");
    // The date cells still come from the record of the frame's own GOP, so the expected second is
    // looked up with the frame's number in the whole recording.
    EXPECT_EQ(Fields(lines.front())[4], Printf("14:30:%02d", FrameGops()[size_t(first)]));
    EXPECT_EQ(Fields(lines.back())[4], Printf("14:30:%02d", FrameGops()[size_t(last)]));
}

// The recording comes in three copies without camera records: one with a .MOI beside it, one with
// a .THM and one with neither. Each date source is then tried on a copy that has its file, and
// some on a copy that doesn't, where the rows must be written with empty date cells.
TEST(PsMetaExport, DateSourcesOutsideTheRecordDateEachFrame)
{
    NEED_FFMPEG();
    std::string error;
    const auto clip = fixtures::PsClip({}, &error);
    ASSERT_TRUE(clip) << error;
    const fs::path dir = fixtures::ScratchDir("PsCompanions");
    const fs::path mod = dir / "MOV001.MOD", thmOnly = dir / "MOV002.MOD", bare = dir / "MOV003.MOD";
    for (const fs::path& p : {mod, thmOnly, bare})
        fs::copy_file(*clip, p);
    const fs::path moiSample = fixtures::SamplePath("exiftool-MOI.moi");
    // The sample is used if it's there. The built file carries the same date, with 48000 ms for
    // the 48 seconds, so the expected rows hold for both.
    const bool realMoi = !moiSample.empty() && fs::exists(moiSample);
    if (realMoi)
        fs::copy_file(moiSample, dir / "MOV001.MOI");
    else
        fixtures::SaveBytes(dir / "MOV001.MOI", fixtures::BuildMoiFile(2011, 5, 15, 17, 58, 48000));
    fixtures::SaveBytes(dir / "MOV002.THM", exporttest::ThmPicture("2009:08:01 10:20:30"));
    const int64_t written = 1656676810;   // 2022-07-01 12:00:10 UTC
    // utimensat takes the access time first and the modification time second. Both are set, after
    // the copying, which would otherwise leave its own time on the file.
    const timespec times[2] = {{written, 0}, {written, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, bare.c_str(), times, 0), 0);

    // Row 25 is one second after row 0, so its clock must have moved on, as from 17:58:48 to
    // 17:58:49; an empty row25 leaves that check out. The automatic choice on the bare copy
    // expects no date although the file has a last write: that source counts just when it's chosen
    // by its own number.
    struct Case {
        const char* what;
        fs::path path;
        int source;
        std::string row0, row25;   // the rows of frames 0 and 25
    } cases[] = {
        {"the .MOI date", mod, 4, "0,,,2011-05-15,17:58:48,,,,,,,,,,,,,,,", "25,,,2011-05-15,17:58:49,,,,,,,,,,,,,,,"},
        {"automatic: the .MOI date", mod, 9, "0,,,2011-05-15,17:58:48,,,,,,,,,,,,,,,", ""},
        {"the .THM date with its exposure", thmOnly, 6, "0,,,2009-08-01,10:20:30,250,2.8,,,NORM,DAYLGT,,,,,,,,,,",
         "25,,,2009-08-01,10:20:31,250,2.8,,,NORM,DAYLGT,,,,,,,,,,"},
        {"automatic: the .THM date", thmOnly, 9, "0,,,2009-08-01,10:20:30,250,2.8,,,NORM,DAYLGT,,,,,,,,,,", ""},
        {"no date", bare, 1, "0,,,,,,,,,,,,,,,,,,,", "25,,,,,,,,,,,,,,,,,,,"},
        {"automatic: nothing", bare, 9, "0,,,,,,,,,,,,,,,,,,,", ""},
        {"camera records missing", bare, 2, "0,,,,,,,,,,,,,,,,,,,", ""},
        {"the .MOI of a file not named .MOD", thmOnly, 4, "0,,,,,,,,,,,,,,,,,,,", ""},
        {"the last write", bare, 8, "0,,," + exporttest::LocalDateCells(written) + ",,,,,,,,,,,,,,,",
         "25,,," + exporttest::LocalDateCells(written + 1) + ",,,,,,,,,,,,,,,"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto o = RunPsExport(
            c.path,
            [&](CPSMetaExport& e) {
                e.dateSource = c.source;
                // With the subtraction on, the last write would date the end of the recording and
                // row 0 would be two seconds earlier than the table says.
                e.subtractDuration = false;
            },
            "dates.csv");
        ASSERT_TRUE(o.completed && !o.failed) << o.kind;
        const std::vector<std::string> lines = TextLines(o.text);
        // No header line is written here, so the line number is the frame number. The ASSERT
        // protects lines[25].
        ASSERT_EQ(lines.size(), 50u);
        EXPECT_EQ(lines[0], c.row0);
        if (!c.row25.empty()) {
            EXPECT_EQ(lines[25], c.row25);
        }
    }
    // The .THM's items in the subtitles, the iris with its "f".
    const auto o = RunPsExport(
        thmOnly,
        [](CPSMetaExport& e) {
            e.dateSource = 6;
            e.mode = ExportSubtitles;
        },
        "thm.srt");
    ASSERT_TRUE(o.completed && !o.failed);
    const std::vector<std::string> lines = TextLines(o.text);
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[2], "             10:20:30    250         DAYLGT");
    EXPECT_EQ(lines[3], "             2009-08-01  f2.8              ");
    EXPECT_EQ(lines[4], "0                        NORM              ");
}

// Two exporters on the same file differ in one setting, so the difference of their base times is
// the duration alone, whatever the file's date is. The first one relies on subtractDuration being
// on by default.
TEST(PsMetaExport, TheLastWriteLessTheDurationStartsTheRecording)
{
    NEED_FFMPEG();
    CPSMetaExport with, without;
    with.dateSource = without.dateSource = 8;
    without.subtractDuration = false;
    ASSERT_TRUE(with.Open(Recording().c_str()));
    ASSERT_TRUE(without.Open(Recording().c_str()));
    // The tolerance of 80 ms is two frames at 25 per second.
    EXPECT_NEAR(double(with.DurationMs()), 2000, 80);
    // Base times count in units of 100 ns, 10000 to the millisecond: 2000 ms are 20000000 units.
    EXPECT_EQ(without.BaseTime() - with.BaseTime(), with.DurationMs() * 10000);
}

// A synthetic stream of four GOPs at the frame-rate code: I P B B P B B P B B, and with leading, two
// B pictures more after each I picture that show before it.
fixtures::PsBytes Synthetic(int frameRateCode, bool leading, int gops = 4)
{
    // The frame-rate code goes into the stream's headers alone. The time stamps below keep their
    // 40 ms steps for whichever code is given.
    fixtures::PsSyntheticPlan plan;
    plan.frameRateCode = frameRateCode;
    for (int g = 0; g < gops; ++g) {
        // The clock runs at 90 kHz, so 3600 ticks are 40 ms. A GOP starts 12 * 3600 = 43200 ticks
        // after the one before: GOP 0 at 90000, GOP 1 at 133200.
        auto pictures = fixtures::IbbpGop(12, 90000 + g * 12 * 3600, 3600, leading, 4000);
        plan.pictures.insert(plan.pictures.end(), pictures.begin(), pictures.end());
    }
    return fixtures::BuildSyntheticPs(plan);
}

TEST(PsMetaExport, FrameRateCodesGiveTheirTimeCodes)
{
    // The 31st frame has index 30. At 24 frames per second that is 1 second and 6 frames, at 25
    // it's 1 second and 5, and at a nominal 30 just 1 second. The semicolon marks a drop-frame
    // time code.
    struct Case {
        int code;
        int type;
        const char* progress30;   // "File progress" of the 31st frame as a time code
    } cases[] = {
        {1, FrameRate24, "00:00:01:06"},
        {3, FrameRate25, "00:00:01:05"},
        {4, FrameRate2997Drop, "00:00:01;00"},
        {9, FrameRate2997Drop, "00:00:01;00"},   // no rate the standard knows: NTSC's
    };
    const fs::path dir = fixtures::ScratchDir("PsRates");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const fs::path path = dir / Printf("rate%d.mpg", c.code);
        fixtures::SaveBytes(path, Synthetic(c.code, false));
        // This exporter is opened just to read the rate type; the rows come from the separate run
        // below.
        CPSMetaExport e;
        ASSERT_TRUE(e.Open(path.c_str())) << e.GetErrorKind();
        EXPECT_EQ(e.FrameRateType(), c.type);
        const auto o = RunPsExport(path, [](CPSMetaExport& x) { x.progressAsFrameCount = false; }, "rate.csv");
        ASSERT_TRUE(o.completed && !o.failed) << o.kind;
        EXPECT_EQ(Fields(TextLines(o.text).at(30))[0], c.progress30);
    }
}

// Leading B pictures need the last reference picture of the GOP before. The first GOP has none
// before it, so its two can't be shown, while those of the three later GOPs get their rows.
TEST(PsMetaExport, TheLeadingPicturesOfAnOpenFirstGopGiveNoRows)
{
    const fs::path dir = fixtures::ScratchDir("PsLeading");
    fixtures::SaveBytes(dir / "closed.mpg", Synthetic(3, false));
    fixtures::SaveBytes(dir / "open.mpg", Synthetic(3, true));
    const auto closed = RunPsExport(dir / "closed.mpg", nullptr, "closed.csv");
    const auto open = RunPsExport(dir / "open.mpg", nullptr, "open.csv");
    ASSERT_TRUE(closed.completed && !closed.failed && open.completed && !open.failed);
    // Four GOPs of ten pictures.
    EXPECT_EQ(TextLines(closed.text).size(), 40u);
    // Four GOPs of twelve pictures are 48, less the two leading ones of the first GOP.
    EXPECT_EQ(TextLines(open.text).size(), 46u);
}

// The 90 kHz clock base of a pack header.
int64_t PackClock(const uint8_t* p)
{
    // The 33 bits lie in pieces of 3, 2, 8, 5, 2, 8 and 5 bits, with marker bits between them that
    // the masks and shifts drop. The top pieces are widened to 64 bits before the shift, as bit 32
    // doesn't fit an int.
    return (int64_t((p[4] >> 3) & 7) << 30) | (int64_t(p[4] & 3) << 28) | (int64_t(p[5]) << 20) |
           (int64_t(p[6] >> 3) << 15) | (int64_t(p[6] & 3) << 13) | (int64_t(p[7]) << 5) | (p[8] >> 3);
}

// The clock has 33 bits and starts again from 0 after about 26.5 hours. The test moves a short
// stream's clock so that this happens in its middle; a plain last-minus-first would then come out
// negative.
TEST(PsMetaExport, ADurationAcrossTheClockWrapCountsOneWrap)
{
    fixtures::PsBytes stream = Synthetic(3, false);
    // Without the last GOP's time code the clock gives the duration.
    for (size_t at = stream.size() - 4; at > 0; --at) {
        // The search runs backwards and stops at the first hit, so the last group header is the
        // one found. The start at size - 4 keeps at + 3 inside the stream.
        if (stream[at] == 0 && stream[at + 1] == 0 && stream[at + 2] == 1 && stream[at + 3] == 0xB8) {
            // With the code of user data in place of the group's, the header is no longer read as
            // one. The length of the stream stays the same, so the packs keep their places.
            stream[at + 3] = 0xB2;
            break;
        }
    }
    // The offset of the last pack: the number of whole packs, less one, times the pack size.
    const size_t last = (stream.size() / fixtures::kPsPack - 1) * fixtures::kPsPack;
    const int64_t span = PackClock(stream.data() + last) - PackClock(stream.data());
    // A span of more than 100 ms makes sure that there is something on both sides of the wrap.
    ASSERT_GT(span, 9000);
    // Every pack's clock moved so that it wraps halfway through the stream.
    const int64_t wrap = int64_t(1) << 33, shift = wrap - span / 2 - PackClock(stream.data());
    for (size_t at = 0; at + fixtures::kPsPack <= stream.size(); at += fixtures::kPsPack) {
        // With a span of 144000 ticks the first pack gets 72000 ticks before the wrap, and the
        // last one, taken modulo 2^33, gets 72000 after it.
        const fixtures::PsBytes header = fixtures::BuildPsPack({}, (PackClock(stream.data() + at) + shift) % wrap);
        // Bytes 4 to 9 of a pack header hold the clock. Just these are copied over, so the packets
        // in the pack remain as they were.
        std::copy(header.begin() + 4, header.begin() + 10, stream.begin() + std::ptrdiff_t(at) + 4);
    }
    // Confirms that the wrap really lies inside the stream; without it the test would pass and
    // prove nothing.
    ASSERT_LT(PackClock(stream.data() + last), PackClock(stream.data()));
    const fs::path path = fixtures::ScratchDir("PsWrap") / "wrap.mpg";
    fixtures::SaveBytes(path, stream);
    CPSMetaExport e;
    ASSERT_TRUE(e.Open(path.c_str())) << e.GetErrorKind();
    // 90 ticks make a millisecond. The expected value is the span measured before the clocks were
    // moved, 1600 ms for 144000 ticks.
    EXPECT_EQ(e.DurationMs(), span / 90);
}

// A file that can be read but holds no usable stream must give the format error, and a path that
// can't be read as a file the open error.
TEST(PsMetaExport, OpenRefusesWhatIsNoUsableRecording)
{
    NEED_FFMPEG();
    const fs::path dir = fixtures::ScratchDir("PsRefused");
    const fixtures::PsBytes recording = fixtures::LoadBytes(Recording());
    // 98304 bytes are 48 packs of 2048. The cut leaves one byte less, though what's there is a
    // good recording.
    fixtures::SaveBytes(dir / "98303.mpg", fixtures::PsBytes(recording.begin(), recording.begin() + 98303));
    fixtures::PsBytes padding;
    // Here the size suffices, with 48 packs, but they carry nothing except padding (stream 0xBE),
    // so it's the content that gets the file refused.
    for (int k = 0; k < 48; ++k) {
        fixtures::PsPacketPlan p;
        p.streamId = 0xBE;
        const fixtures::PsBytes pack = fixtures::BuildPsPack(p, k * 300);
        padding.insert(padding.end(), pack.begin(), pack.end());
    }
    fixtures::SaveBytes(dir / "padding.mpg", padding);
    fs::create_directory(dir / "folder.mpg");
    exporttest::ExpectRefused<CPSMetaExport>({
        {dir / "98303.mpg", ExportErrorFormat},
        {dir / "padding.mpg", ExportErrorFormat},
        {dir / "missing.mpg", ExportErrorOpen},
        {dir / "folder.mpg", ExportErrorOpen},
    });
}

} // namespace
