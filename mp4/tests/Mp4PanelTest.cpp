// The metadata panel: the texts of its items and its layout.

#include "mp4/MP4VideoMetaTrans.h"

#include <gtest/gtest.h>

namespace {

Mp4MetaSample GpsSample()
{
    Mp4MetaSample s{};
    s.gps = 1;
    s.latitudeValid = s.longitudeValid = s.altitudeValid = s.speedValid = s.courseValid = 1;
    s.latitude = -33.8568 * 3600;
    s.longitude = 151.2153 * 3600;
    s.altitude = 100;
    s.speed = 100;
    s.course = 45.5;
    return s;
}

// Only the hour varies, so a test can pick the half of the day; minute 20 and second 30 are fixed.
SYSTEMTIME Date(int hour)
{
    SYSTEMTIME d{};
    d.wYear = 2021;
    d.wMonth = 6;
    d.wDay = 15;
    d.wHour = WORD(hour);
    d.wMinute = 20;
    d.wSecond = 30;
    return d;
}

struct TextCase {
    const char* name;
    // Applied after the common defaults, so a case states only what differs. A plain function
    // pointer is enough because the lambdas capture nothing.
    void (*set)(Mp4TextSettings&, Mp4MetaSample&);
    Mp4TextItem item;
    const char* text;
};

} // namespace

TEST(Mp4ItemTexts, ItemsFollowTheirSettings)
{
    // Frame 1800 shows the counting rules. At rate code 4, drop-frame counting skips two numbers
    // at the minute, giving 1 minute and frame 02; the notation only changes the separators. At
    // code 2 it is 1800 / 25 = 72 seconds, so 00:01:12:00. Without a code the duration is used:
    // 100 x 417083 units of 100 ns is 4.17083 s, cut to 4.170.
    const TextCase cases[] = {
        {"file position 29.97 notation 1", [](Mp4TextSettings& s, Mp4MetaSample& f) { s.frameRateCode = 4; s.dropNotation = 1; f.frameNumber = 1800; f.pictureType = 1; },
         Mp4TextFilePosition, "00;01;00;02P"},
        {"file position 29.97 notation 0", [](Mp4TextSettings& s, Mp4MetaSample& f) { s.frameRateCode = 4; f.frameNumber = 1800; f.pictureType = 2; },
         Mp4TextFilePosition, "00:01:00;02B"},
        {"file position 25", [](Mp4TextSettings& s, Mp4MetaSample& f) { s.frameRateCode = 2; f.frameNumber = 1800; f.pictureType = 255; },
         Mp4TextFilePosition, "00:01:12:00?"},
        {"file position without a rate", [](Mp4TextSettings& s, Mp4MetaSample& f) { s.frameDuration = 417083; f.frameNumber = 100; },
         Mp4TextFilePosition, "00:00:04.170I"},
        {"frame number", [](Mp4TextSettings& s, Mp4MetaSample& f) { s.frameNumbers = true; f.frameNumber = 42; f.pictureType = 3; },
         Mp4TextFilePosition, "         42S"},
        {"latitude dms", [](Mp4TextSettings&, Mp4MetaSample&) {}, Mp4TextLatitude, "33\xC2\xB0 51' 24.5\" S"},
        {"latitude decimal", [](Mp4TextSettings& s, Mp4MetaSample&) { s.decimalDegrees = true; }, Mp4TextLatitude, "-33.85680\xC2\xB0"},
        {"seconds 59.95 shown 59.9", [](Mp4TextSettings&, Mp4MetaSample& f) { f.longitude = (10 + 59.95 / 3600) * 3600; },
         Mp4TextLongitude, "10\xC2\xB0 00' 59.9\" E"},
        {"altitude feet", [](Mp4TextSettings& s, Mp4MetaSample&) { s.imperialUnits = true; }, Mp4TextAltitude, "328.1 ft"},
        {"speed miles", [](Mp4TextSettings& s, Mp4MetaSample&) { s.imperialUnits = true; }, Mp4TextSpeed, "62.1 mi/h"},
        {"course", [](Mp4TextSettings&, Mp4MetaSample&) {}, Mp4TextCourse, "45.5\xC2\xB0 T"},
        {"no GPS without a header date", [](Mp4TextSettings& s, Mp4MetaSample&) { s.dateSource = 3; s.dateFound = false; },
         Mp4TextLatitude, "----------------"},
        {"no GPS from the file's times", [](Mp4TextSettings& s, Mp4MetaSample&) { s.dateSource = 7; }, Mp4TextSpeed, "--------"},
        {"date order 2", [](Mp4TextSettings& s, Mp4MetaSample&) { s.dateOrder = 2; }, Mp4TextDate, "06/15/2021"},
        {"date order 3", [](Mp4TextSettings& s, Mp4MetaSample&) { s.dateOrder = 3; }, Mp4TextDate, "2021-06-15"},
        {"no date from the header", [](Mp4TextSettings& s, Mp4MetaSample&) { s.dateSource = 3; s.timeSource = 0; },
         Mp4TextDate, "--/--/----"},
        {"12-hour time", [](Mp4TextSettings& s, Mp4MetaSample&) { s.twelveHour = true; }, Mp4TextTime, "12:20:30"},
        {"shutter", [](Mp4TextSettings& s, Mp4MetaSample&) { s.exposurePresent = true; s.exposure.exposureTime = 1 / 250.f; },
         Mp4TextShutter, "250"},
        {"long shutter", [](Mp4TextSettings& s, Mp4MetaSample&) { s.exposurePresent = true; s.exposure.exposureTime = 2; },
         Mp4TextShutter, "2.0s"},
        {"f-number", [](Mp4TextSettings& s, Mp4MetaSample&) { s.exposurePresent = true; s.exposure.fNumber = 2.8f; },
         Mp4TextFNumber, "f2.8"},
        {"program over mode", [](Mp4TextSettings& s, Mp4MetaSample&) { s.exposurePresent = true; s.exposure.exposureProgram = 7; },
         Mp4TextProgram, "PORT"},
        {"mode without program", [](Mp4TextSettings& s, Mp4MetaSample&) { s.exposurePresent = true; s.exposure.exposureMode = 2; },
         Mp4TextProgram, "BRKT"},
        {"light source", [](Mp4TextSettings& s, Mp4MetaSample&) { s.exposurePresent = true; s.exposure.lightSource = 10; },
         Mp4TextWhiteBalance, "CLOUDY"},
        {"manual white balance", [](Mp4TextSettings& s, Mp4MetaSample&) { s.exposurePresent = true; s.exposure.whiteBalance = 1; },
         Mp4TextWhiteBalance, "MANUAL"},
        {"infinite distance", [](Mp4TextSettings& s, Mp4MetaSample&) { s.exposurePresent = true; s.exposure.subjectDistance = 20000; },
         Mp4TextDistance, "INF"},
        {"no exposure", [](Mp4TextSettings&, Mp4MetaSample&) {}, Mp4TextGain, "----"},
        {"time code needs source 2", [](Mp4TextSettings&, Mp4MetaSample& f) { f.timeCodeValid = 1; }, Mp4TextTimeCode, "--:--:--:--"},
        {"time code drop frame", [](Mp4TextSettings& s, Mp4MetaSample& f) { s.dateSource = 2; f.timeCodeValid = 1; f.timeCode[0] = 1; f.timeCode[3] = 5; },
         Mp4TextTimeCode, "01:00:00;05"},
    };
    for (const auto& c : cases) {
        // A new object for each case, so no setting carries over to the next one.
        CMp4ItemTexts texts;
        Mp4MetaSample frame = GpsSample();
        // Source 6 is the default because it lets GPS texts through. It must be set before the
        // case's own function runs, or it would undo the cases that choose source 2, 3 or 7.
        texts.Settings().dateSource = 6;
        c.set(texts.Settings(), frame);
        // Noon is the edge of the twelve-hour clock: hour 12 must stay 12. Each case gets this
        // date, so the one expecting --/--/---- gets its dashes from the settings, not from a null
        // date.
        const SYSTEMTIME date = Date(12);
        EXPECT_EQ(texts.Text(c.item, frame, &date), c.text) << c.name;
    }
}

// The text carries no AM or PM here; TimeMark gives it separately and reflects the latest time
// text, so each mark is read before the next Text call. Hour 0 becomes 12 AM and hour 19 becomes 7
// PM.
TEST(Mp4ItemTexts, TwelveHourClockMarksTheHalfOfTheDay)
{
    CMp4ItemTexts texts;
    texts.Settings().twelveHour = true;
    const Mp4MetaSample frame{};
    const SYSTEMTIME midnight = Date(0), evening = Date(19);
    EXPECT_EQ(texts.Text(Mp4TextTime, frame, &midnight), "12:20:30");
    EXPECT_STREQ(texts.TimeMark(), "AM");
    EXPECT_EQ(texts.Text(Mp4TextTime, frame, &evening), "07:20:30");
    EXPECT_STREQ(texts.TimeMark(), "PM");
}

TEST(Mp4ItemTexts, SourceLabelsAndColours)
{
    // Starts at black, which matches none of the expected colours, so the first colour check
    // proves that the call wrote it.
    COLORREF colour = 0;
    // For source 3 the second argument picks the label: 2 gives HDA and 1 gives HDR. For source 4
    // it is the third argument that decides, true giving MOI and false EMB.
    EXPECT_STREQ(Mp4SourceLabel(3, 2, false, &colour), "HDA\xC2\xB1");
    EXPECT_EQ(colour, RGB(255, 32, 32));
    EXPECT_STREQ(Mp4SourceLabel(3, 1, false, &colour), "HDR\xC2\xB1");
    EXPECT_STREQ(Mp4SourceLabel(6, 0, false, &colour), "THM\xC2\xB1");
    EXPECT_EQ(colour, RGB(180, 180, 0));
    EXPECT_STREQ(Mp4SourceLabel(8, 0, true, &colour), "DTM\xC2\xB1");
    EXPECT_EQ(colour, RGB(128, 128, 128));
    EXPECT_STREQ(Mp4SourceLabel(4, 0, true, &colour), "MOI\xC2\xB1");
    EXPECT_STREQ(Mp4SourceLabel(4, 0, false, &colour), "EMB\xC2\xB1");
    EXPECT_EQ(colour, RGB(255, 32, 32));
}

TEST(Mp4PanelLayout, RowsAndColumnsFollowThePanelSize)
{
    // The filter is reference counted: the AddRef takes the first reference and the Release at the
    // end frees it, so it must not be deleted directly. The checks between are EXPECT, so a failed
    // one still reaches the Release.
    CMP4VideoMetaTrans* panel = new CMP4VideoMetaTrans();
    panel->AddRef();
    panel->SetPanelSize(700, 100);
    EXPECT_EQ(panel->RowY(0), 0);
    // Rows start at thirds of the panel height, rounded down: 100 / 3 is 33 and 200 / 3 is 66. The
    // row height of 29 is smaller than that step, so rows do not touch.
    EXPECT_EQ(panel->RowY(1), 33);
    EXPECT_EQ(panel->RowY(2), 66);
    EXPECT_EQ(panel->RowHeight(), 29);
    // Columns are placed in 43rds of the width plus 2 pixels, in integer arithmetic: 700 x 13 / 43
    // is 211, so the column starts at 213.
    EXPECT_EQ(panel->ColumnX(1), 700 * 13 / 43 + 2);
    // Changing the mode alone moves the columns, with no new SetPanelSize: column 1 goes from 213
    // to 229.
    panel->SetPanelMode(1);
    EXPECT_EQ(panel->ColumnX(1), 700 * 14 / 43 + 2);
    EXPECT_EQ(panel->ColumnX(2), 700 * 31 / 43 + 2);
    // A new size takes effect at once as well: the third row starts at 2 x 120 / 3 = 80.
    panel->SetPanelSize(800, 120);
    EXPECT_EQ(panel->RowHeight(), 32);
    EXPECT_EQ(panel->RowY(2), 80);
    panel->Release();
}
