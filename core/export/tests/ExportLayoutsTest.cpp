// The shared layouts byte for byte: texts, the CSV row shapes, the subtitle layouts and cue
// numbering, and the GPX track's segments.

#include "core/export/ExportTexts.h"
#include "core/export/GpxTrackWriter.h"
#include "core/export/MetaCsvLayout.h"
#include "core/export/SubtitleCueLayout.h"
#include "core/export/SubtitleCueWriter.h"
#include "core/text/TimeCode.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace {

// Counts UTF-8 characters by skipping continuation bytes (binary 10xxxxxx), so the two bytes of a
// degree sign count as one.
size_t Characters(const std::string& line)
{
    size_t n = 0;
    for (unsigned char c : line)
        n += (c & 0xC0) != 0x80;
    return n;
}

// Splits at CR LF and keeps empty lines: "a\r\n\r\n" gives "a" and "". Text after the last CR LF
// is dropped.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t at = 0;
    for (size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
        lines.push_back(text.substr(at, end - at));
    return lines;
}

TEST(ExportTexts, ProgressIsTheFrameNumberOrItsTimeCode)
{
    // Drop-frame counting skips two numbers in every minute not divisible by ten. 01:02:03;04 is
    // therefore 30 × 3723 + 4 less 2 × 56, which is frame 111582.
    const int64_t frame = TimecodeToFrames(1, 2, 3, 4, FrameRate2997Drop);
    struct Case {
        int64_t frame;
        bool count;
        int32_t type;
        // With drop-frame rates this turns every separator into a semicolon; without it only the
        // last one is. At 25 fps the colons stay either way.
        bool semicolons;
        const char* text;
    } cases[] = {
        {frame, true, FrameRate2997Drop, false, nullptr},
        {frame, false, FrameRate2997Drop, true, "01;02;03;04"},
        {frame, false, FrameRate2997Drop, false, "01:02:03;04"},
        {TimecodeToFrames(1, 2, 3, 4, FrameRate25), false, FrameRate25, true, "01:02:03:04"},
        {TimecodeToFrames(0, 10, 0, 4, FrameRate5994Drop), false, FrameRate5994Drop, false, "00:10:00;04"},
        {45, false, 0, false, "00:00:01.501"},   // unknown rate: 45 frames at 29.97
    };
    for (const Case& c : cases) {
        // A null text stands for the plain frame number.
        const std::string want = c.text ? c.text : std::to_string(c.frame);
        // The rate 30000/1001 serves the unknown type: 45 × 1001 / 30000 is 1.5015 s, cut to
        // 1.501.
        EXPECT_EQ(ProgressText(c.frame, c.count, c.type, c.semicolons, 30000, 1001), want);
    }
}

TEST(ExportTexts, PositionsUnitsAndTimesAsTheExamplesShow)
{
    const double latitude = 51 + (30 * 60 + 26.4) / 3600.0;
    EXPECT_EQ(FixedText(latitude, 6), "51.507333");
    EXPECT_EQ(DmsCellText(51, 30, 26.4, 'N'), "51 30 26.4 N");
    EXPECT_EQ(DmsCellText(1, 2, 3.04, 'W'), "01 02 03.0 W");
    // Rounding would give 60.0 seconds, which is no valid value, so 59.9 is expected. Elsewhere
    // seconds do round: 50.16 becomes 50.2 in the next test.
    EXPECT_EQ(DmsCellText(1, 2, 59.97, 'E'), "01 02 59.9 E");
    EXPECT_EQ(DmsCueText(51, 30, 26.4, 'N'), "51\xC2\xB0 30' 26.4\" N");
    EXPECT_EQ(SpeedTexts(36, 'K', false).Joined(), "36.0 km/h");
    // 36 / 1.609344 is 22.37, rounded to one decimal.
    EXPECT_EQ(SpeedTexts(36, 'K', true).Joined(), "22.4 mi/h");
    EXPECT_EQ(SpeedTexts(10, 'N', false).Joined(), "10.0 knots");
    // An unknown unit letter keeps the number and leaves the unit empty.
    EXPECT_EQ(SpeedTexts(10, 'X', false).value, "10.0");
    EXPECT_EQ(SpeedTexts(10, 'X', false).unit, "");
    EXPECT_EQ(AltitudeTexts(100, true).Joined(), "328.1 ft");
    EXPECT_EQ(FixedText(36 * 1000 / 3600.0, 2), "10.00");
    // Hours 0 and 12 both show as 12 on the twelve-hour clock; only the suffix tells them apart.
    EXPECT_EQ(ExportTimeText(0, 5, 6, true), "12:05:06AM");
    EXPECT_EQ(ExportTimeText(12, 5, 6, true), "12:05:06PM");
    EXPECT_EQ(ExportTimeText(23, 5, 6, false), "23:05:06");
    // Cue hours wrap at 24: 25 hours and 61.001 seconds come out as 1 hour, 1 minute and 1.001
    // seconds.
    EXPECT_EQ(CueTimeText(25 * 3600000LL + 61001), "01:01:01,001");
    EXPECT_EQ(FrameMilliseconds(30, 30000, 1001), 1001);
}

TEST(ExportTexts, ArcSecondsSplitWithTheLetterOfTheirSign)
{
    // -290.16 arc seconds are 0 degrees, 4 minutes and 50.16 seconds. The sign goes into the
    // letter alone, and the flag picks N/S when true, E/W when false.
    const DmsParts west = DmsOfArcSeconds(-(3600 * 0 + 60 * 4 + 50.16), false);
    EXPECT_EQ(DmsCellText(west.degrees, west.minutes, west.seconds, west.ref), "00 04 50.2 W");
    const DmsParts north = DmsOfArcSeconds(51 * 3600 + 25 * 60 + 59.999, true);
    EXPECT_EQ(DmsCellText(north.degrees, north.minutes, north.seconds, north.ref), "51 25 59.9 N");
    // Zero counts as positive, so it takes N or E.
    EXPECT_EQ(DmsOfArcSeconds(0, true).ref, 'N');
    EXPECT_EQ(DmsOfArcSeconds(0, false).ref, 'E');
}

TEST(ExportTexts, NumbersKeepTheirPointUnderACommaLocale)
{
    // Copied at once, because a later setlocale call may overwrite the string it returned.
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    // A missing locale fails the test instead of skipping it, so the comma case cannot go
    // unchecked unnoticed.
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
        GTEST_FAIL() << "de_DE.UTF-8 is not generated (scripts/setup makes it)";
    char printed[16];
    std::snprintf(printed, sizeof printed, "%.1f", 1.5);
    const std::string fixed = FixedText(1.5, 1), padded = FixedText(5.25, 2, 6);
    const std::string dms = DmsCellText(1, 2, 3.5, 'N');
    // The locale belongs to the whole process, so it is put back before the checks and later tests
    // run. Texts to be tested must be made above this line.
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_STREQ(printed, "1,5");   // the locale is in force
    EXPECT_EQ(fixed, "1.5");
    EXPECT_EQ(padded, "005.25");
    EXPECT_EQ(dms, "01 02 03.5 N");
}

TEST(ExportTexts, ColumnsArePaddedByCharacters)
{
    // The text has seven characters in eight bytes, so a width of 12 needs five spaces; counting
    // bytes would add four.
    EXPECT_EQ(PadRight("12.5\xC2\xB0 T", 12), "12.5\xC2\xB0 T     ");
    // A text wider than its column is kept whole.
    EXPECT_EQ(PadRight("longer than six", 6), "longer than six");
}

TEST(ExportTexts, AFixWithoutDateTakesTheCameraDateMovedByTheZone)
{
    struct Case {
        // The time is the fix's UTC time and the zone is local time minus UTC. In the second case
        // 00:30 UTC is 22:30 local on the 1st, so the UTC date is the 2nd.
        int hour, minute;
        int zoneSeconds;
        int year, month, day;
    } cases[] = {
        {23, 30, 120 * 60, 2023, 12, 31},   // 01:30 local on the 1st is 23:30 UTC the day before
        {0, 30, -120 * 60, 2024, 1, 2},
        {12, 0, 3600, 2024, 1, 1},
    };
    for (const Case& c : cases) {
        int32_t y = 2024, m = 1, d = 1;
        GpsDateFromCameraDate(&y, &m, &d, c.hour, c.minute, 0, c.zoneSeconds);
        EXPECT_EQ(y * 10000 + m * 100 + d, c.year * 10000 + c.month * 100 + c.day) << c.hour << ":" << c.minute;
    }
}

TEST(MetaCsvLayout, RowsHaveTheirColumnsInTheHeadersOrder)
{
    // Twenty commas separate 21 columns. The two shorter row forms below leave columns off at the
    // end.
    EXPECT_EQ(std::count(std::begin(kMetaCsvHeader), std::end(kMetaCsvHeader), ','), 20);
    MetaCsvRow row;
    row.progress = "7";
    row.date = "2024-05-17";
    row.time = "14:30:00";
    EXPECT_EQ(row.Line(), "7,,,2024-05-17,14:30:00,,,,,,,,,,,,,,,,\r\n");
    EXPECT_EQ(row.Line(MetaCsvRow::kDateOnlyColumns), "7,,,2024-05-17,14:30:00,,,,,,,,,,,,,,,\r\n");
    EXPECT_EQ(row.Line(MetaCsvRow::kDateColumns), "7,,,2024-05-17,14:30:00,,,,,,,,\r\n");
    row.trackRef = "T";
    // The last four bytes are the comma, the T and the line end, which shows that the track
    // reference is the last column.
    EXPECT_EQ(row.Line().substr(row.Line().size() - 4), ",T\r\n");
}

TEST(SubtitleCueLayout, EveryLayoutAndFlavour)
{
    CueTexts t;
    t.time = "14:30:00";
    t.date = "2024-05-17";
    t.progress = "42";
    t.latitude = DmsCueText(51, 30, 26.4, 'N');
    t.longitude = DmsCueText(0, 4, 50.2, 'W');
    t.speed = "36.0 km/h";
    t.track = "270.0\xC2\xB0 T";
    t.altitude = "12.0 m";
    EXPECT_EQ(SubtitleCueLines(1, CueFlavour::Camera, t, false), "2024-05-17\r\n14:30:00\r\n\r\n");
    EXPECT_EQ(SubtitleCueLines(2, CueFlavour::DateOnly, t, false), "14:30:00\r\n2024-05-17\r\n\r\n");
    EXPECT_EQ(SubtitleCueLines(3, CueFlavour::Thm, t, false), "2024-05-17  14:30:00\r\n\r\n");
    EXPECT_EQ(SubtitleCueLines(4, CueFlavour::Gps, t, false), "14:30:00  2024-05-17\r\n\r\n");
    EXPECT_EQ(SubtitleCueLines(6, CueFlavour::Camera, t, false), "");
    // Time and date are padded to 12 characters. The third line is empty without GPS values, and
    // the blank line that ends the cue follows it.
    EXPECT_EQ(SubtitleCueLines(5, CueFlavour::DateOnly, t, false), "14:30:00    \r\n2024-05-17  \r\n\r\n\r\n");
    // The GPS texts are set in t, but this flavour leaves them out; their room is filled with
    // spaces.
    EXPECT_EQ(SubtitleCueLines(0, CueFlavour::DateOnly, t, false),
              "             14:30:00                      \r\n             2024-05-17                    \r\n"
              "42                                         \r\n\r\n");
    // The GPS lines stay aligned although the degree sign takes two bytes.
    const std::vector<std::string> lines = Lines(SubtitleCueLines(5, CueFlavour::Camera, t, false));
    ASSERT_EQ(lines.size(), 4u);
    // The columns take 12, 18 and 12 characters, which makes 42 although the first line has 43
    // bytes.
    EXPECT_EQ(Characters(lines[0]), 42u);
    EXPECT_EQ(Characters(lines[1]), 42u);
    EXPECT_EQ(Characters(lines[2]), 42u);
    EXPECT_EQ(lines[0], "14:30:00    51\xC2\xB0 30' 26.4\" N   36.0 km/h   ");
    EXPECT_EQ(lines[3], "");
}

TEST(SubtitleCueWriter, CuesAreNumberedFromOneAndEndWhereTheNextStarts)
{
    CSubtitleCueWriter w;
    EXPECT_EQ(w.Open(0, "a\r\n\r\n"), "");
    EXPECT_EQ(w.Open(1001, "b\r\n\r\n"), "1\r\n00:00:00,000 --> 00:00:01,001\r\na\r\n\r\n");
    EXPECT_EQ(w.Close(2002), "2\r\n00:00:01,001 --> 00:00:02,002\r\nb\r\n\r\n");
    // Nothing is open any more, so a second Close writes no cue.
    EXPECT_EQ(w.Close(3000), "");
    CSubtitleCueWriter another;   // each export counts its own cues
    another.Open(0, "c\r\n\r\n");
    EXPECT_EQ(another.Close(40).substr(0, 3), "1\r\n");
}

TEST(GpxTrackWriter, SegmentsBreakWhereThePositionIsMissing)
{
    CGpxTrackWriter w;
    GpxPoint p;
    p.latitude = 51.507333;
    p.longitude = -0.080556;
    p.hasElevation = true;
    p.elevation = 12.5;
    p.time = GpxTimeText(2024, 5, 17, 14, 30, 0);
    p.hasSpeed = true;
    p.speed = 10;
    std::string text = CGpxTrackWriter::Header();
    text += w.Point(p);
    text += w.Gap();
    // The first Gap ends the segment; this one must write nothing, which the search for the two
    // adjoining segments below confirms.
    text += w.Gap();
    p.decimals = 7;
    // The old elevation and speed stay in p, but with their flags off the second point must go
    // straight from its position to its time.
    p.hasElevation = p.hasSpeed = false;
    p.hasCourse = true;
    p.course = 270;
    p.time = GpxTimeTextMs(2024, 5, 17, 14, 30, 1.5);
    text += w.Point(p);
    text += w.End();
    EXPECT_EQ(w.Segments(), 2);
    EXPECT_EQ(w.PointsWritten(), 2);
    const std::string first = "    <trkseg>\r\n      <trkpt lat=\"51.507333\" lon=\"-0.080556\">\r\n"
                              "        <ele>12.50</ele>\r\n        <time>2024-05-17T14:30:00Z</time>\r\n"
                              "        <speed>10.00</speed>\r\n      </trkpt>\r\n    </trkseg>\r\n";
    EXPECT_NE(text.find("  <trk>\r\n" + first + "    <trkseg>\r\n"), std::string::npos);
    EXPECT_NE(text.find("<trkpt lat=\"51.5073330\" lon=\"-0.0805560\">\r\n        "
                        "<time>2024-05-17T14:30:01.500Z</time>\r\n        <course>270.0</course>\r\n"),
              std::string::npos);
    const std::string end = "      </trkpt>\r\n    </trkseg>\r\n  </trk>\r\n</gpx>\r\n";
    // End closes the segment that is still open before it closes the track.
    EXPECT_EQ(text.substr(text.size() - end.size()), end);
    EXPECT_EQ(text.find("Warning"), std::string::npos);
    EXPECT_EQ(text.substr(0, 40), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n");
}

TEST(GpxTrackWriter, ATrackWithoutPositionsSaysSo)
{
    CGpxTrackWriter w;
    // A gap before the first point has no segment to close.
    EXPECT_EQ(w.Gap(), "");
    EXPECT_EQ(w.End(), "    <!-- Warning: The video file has GPS headers but no actual GPS coordinates -->\r\n"
                       "  </trk>\r\n</gpx>\r\n");
}

} // namespace
