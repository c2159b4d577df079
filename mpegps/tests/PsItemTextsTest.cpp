// The camera record's values and the texts the panel makes of them, from the record, from the
// ".THM" values and as placeholders.

#include "mpegps/AriDataRecord.h"
#include "mpegps/PsItemTexts.h"

#include "fixtures/PsWriter.h"

#include <gtest/gtest.h>

#include <functional>

using namespace fixtures;

namespace {

// GPS numbers are numerator and denominator pairs. The latitude is 35 degrees, 39 minutes and
// 2940/100 = 29.4 seconds, in decimals 35 + 39/60 + 29.4/3600 = 35.658167. The longitude comes to
// 139.741667, and its 'W' makes the decimal form negative. Altitude, speed and direction are in
// tenths: 123.4, 50.0 and 180.5.
AriRecordValues GpsValues()
{
    AriRecordValues v;
    v.gps = true;
    v.latitudeRef = 'N';
    v.latitude[0] = {35, 1};
    v.latitude[1] = {39, 1};
    v.latitude[2] = {2940, 100};
    v.longitudeRef = 'W';
    v.longitude[0] = {139, 1};
    v.longitude[1] = {44, 1};
    v.longitude[2] = {3000, 100};
    v.altitude = {1234, 10};
    v.gpsTime[0] = {5, 1};
    v.gpsTime[1] = {30, 1};
    v.gpsTime[2] = {15, 1};
    v.speedRef = 'K';
    v.speed = {500, 10};
    v.directionRef = 'T';
    v.direction = {1805, 10};
    v.gpsDate = "2010:07:15";
    return v;
}

// Replaces the whole set of values, so whatever a row changed before this call is lost. Rows that
// vary one GPS value assign GpsValues() first and then make their change.
void UseGps(AriRecordValues& v) { v = GpsValues(); }

// One row of the table below. An empty change keeps the fixture's default record, and an empty
// settings keeps the default settings; settings comes last so that most rows can leave it out.
struct RecordCase {
    const char* name;
    std::function<void(AriRecordValues&)> change;
    PsTextItem item;
    const char* expected;
    std::function<void(PsTextSettings&)> settings = nullptr;
};

// The GPS rows convert as follows: 123.4 m / 0.3048 = 404.9 ft, 50 km/h / 1.609344 = 31.1 mi/h,
// and 50 knots are 92.6 km/h or 57.5 mi/h. Knots stay knots unless imperial units are set. Seconds
// are cut, not rounded: 5999/100 shows as 59.9, so that 60.0 cannot appear. One absent part makes
// the whole position a placeholder, whose width depends on the chosen format.
TEST(PsItemTexts, RecordItems)
{
    // The iris is in hundredths, so 180 gives f1.8, while 0 means no value and the two highest
    // values mean closed. The shutter is value / divisor, 120 / 2 = 60, and a divisor of 0 leaves
    // the value as it is. Focus distance is numerator x 1000 / denominator: 7 x 1000 / 2000 = 3.5,
    // with a denominator of 0 for infinity. The gain byte is signed, 0xFD being -3. A code without
    // a name shows as two hex digits and a question mark.
    const RecordCase cases[] = {
        {"iris 1000", [](AriRecordValues& v) { v.iris = 1000; }, PsTextIris, "f10"},
        {"iris 180", [](AriRecordValues& v) { v.iris = 180; }, PsTextIris, "f1.8"},
        {"iris closed", [](AriRecordValues& v) { v.iris = 0xFFFF; }, PsTextIris, "CLOSE"},
        {"iris closed FFFE", [](AriRecordValues& v) { v.iris = 0xFFFE; }, PsTextIris, "CLOSE"},
        {"iris none", [](AriRecordValues& v) { v.iris = 0; }, PsTextIris, "f---"},
        {"shutter divisor 1", [](AriRecordValues& v) { v.shutterDivisor = 1; v.shutterValue = 250; }, PsTextShutter,
         "250"},
        {"shutter divisor 0", [](AriRecordValues& v) { v.shutterDivisor = 0; v.shutterValue = 100; }, PsTextShutter,
         "100"},
        {"shutter divisor 2", [](AriRecordValues& v) { v.shutterDivisor = 2; v.shutterValue = 120; }, PsTextShutter,
         "60"},
        {"manual", [](AriRecordValues& v) { v.exposureMode = 1; }, PsTextExposure, "MANL"},
        {"auto", [](AriRecordValues& v) { v.exposureMode = 2; }, PsTextExposure, "AUTO"},
        {"exposure other", [](AriRecordValues& v) { v.exposureMode = 0x1c; }, PsTextExposure, "1c?"},
        {"gain -3", [](AriRecordValues& v) { v.gain = int8_t(0xFD); }, PsTextGain, "-3dB"},
        {"gain 12", [](AriRecordValues& v) { v.gain = 12; }, PsTextGain, "12dB"},
        {"awb", [](AriRecordValues& v) { v.whiteBalance = 0; }, PsTextWhiteBalance, "AWB"},
        {"one push", [](AriRecordValues& v) { v.whiteBalance = 2; }, PsTextWhiteBalance, "1-PUSH"},
        {"fluorescent high", [](AriRecordValues& v) { v.whiteBalance = 19; }, PsTextWhiteBalance, "FLU-HI"},
        {"cloudy", [](AriRecordValues& v) { v.whiteBalance = 21; }, PsTextWhiteBalance, "CLOUDY"},
        {"white balance other", [](AriRecordValues& v) { v.whiteBalance = 5; }, PsTextWhiteBalance, "05?"},
        {"focus infinity", [](AriRecordValues& v) { v.focusDenominator = 0; }, PsTextFocusDistance, "INF"},
        {"focus 0.50", [](AriRecordValues& v) { v.focusNumerator = 1; v.focusDenominator = 2000; },
         PsTextFocusDistance, "0.50"},
        {"focus 3.5", [](AriRecordValues& v) { v.focusNumerator = 7; v.focusDenominator = 2000; },
         PsTextFocusDistance, "3.5"},
        {"focus 25", [](AriRecordValues& v) { v.focusNumerator = 25; v.focusDenominator = 1000; },
         PsTextFocusDistance, "25"},
        {"focus auto", [](AriRecordValues& v) { v.focusMode = 0; }, PsTextFocusMode, "AUTO"},
        {"focus manual", [](AriRecordValues& v) { v.focusMode = 1; }, PsTextFocusMode, "MANL"},
        {"focus other", [](AriRecordValues& v) { v.focusMode = 7; }, PsTextFocusMode, "07?"},
        {"stabiliser off", [](AriRecordValues& v) { v.stabiliser = 0xFF; }, PsTextStabiliser, "~OFF"},
        {"stabiliser on", [](AriRecordValues& v) { v.stabiliser = 0xFE; }, PsTextStabiliser, "~ON"},
        {"time", [](AriRecordValues& v) { v.hour = 9; v.minute = 5; v.second = 7; }, PsTextTime, "09:05:07"},
        {"time 12-hour", [](AriRecordValues& v) { v.hour = 0; v.minute = 5; v.second = 7; }, PsTextTime, "12:05:07",
         [](PsTextSettings& s) { s.twelveHour = true; }},
        {"afternoon", [](AriRecordValues& v) { v.hour = 15; }, PsTextTime, "03:30:00",
         [](PsTextSettings& s) { s.twelveHour = true; }},
        {"date d/m/y", nullptr, PsTextDate, "15/07/2010"},
        {"date m/d/y", nullptr, PsTextDate, "07/15/2010", [](PsTextSettings& s) { s.dateOrder = 2; }},
        {"date y-m-d", nullptr, PsTextDate, "2010-07-15", [](PsTextSettings& s) { s.dateOrder = 3; }},
        {"latitude", UseGps, PsTextLatitude, "35\xC2\xB0 39' 29.4\" N"},
        {"longitude", UseGps, PsTextLongitude, "139\xC2\xB0 44' 30.0\" W"},
        {"latitude decimal", UseGps, PsTextLatitude, "35.65817\xC2\xB0",
         [](PsTextSettings& s) { s.decimalDegrees = true; }},
        {"longitude decimal", UseGps, PsTextLongitude, "-139.74167\xC2\xB0",
         [](PsTextSettings& s) { s.decimalDegrees = true; }},
        {"seconds limited", [](AriRecordValues& v) { v = GpsValues(); v.latitude[2] = {5999, 100}; }, PsTextLatitude,
         "35\xC2\xB0 39' 59.9\" N"},
        {"seconds absent", [](AriRecordValues& v) { v = GpsValues(); v.latitude[2].absent = true; }, PsTextLatitude,
         "----------------"},
        {"seconds absent decimal", [](AriRecordValues& v) { v = GpsValues(); v.latitude[2].absent = true; },
         PsTextLatitude, "---------", [](PsTextSettings& s) { s.decimalDegrees = true; }},
        {"altitude", UseGps, PsTextAltitude, "123.4 m"},
        {"altitude below", [](AriRecordValues& v) { v = GpsValues(); v.altitudeRef = 1; }, PsTextAltitude, "-123.4 m"},
        {"altitude feet", UseGps, PsTextAltitude, "404.9 ft", [](PsTextSettings& s) { s.imperialUnits = true; }},
        {"speed km/h", UseGps, PsTextSpeed, "50.0 km/h"},
        {"speed km/h imperial", UseGps, PsTextSpeed, "31.1 mi/h", [](PsTextSettings& s) { s.imperialUnits = true; }},
        {"speed mph", [](AriRecordValues& v) { v = GpsValues(); v.speedRef = 'M'; }, PsTextSpeed, "50.0 mi/h"},
        {"speed knots", [](AriRecordValues& v) { v = GpsValues(); v.speedRef = 'N'; }, PsTextSpeed, "50.0 knots"},
        {"speed knots imperial", [](AriRecordValues& v) { v = GpsValues(); v.speedRef = 'N'; }, PsTextSpeed,
         "57.5 mi/h", [](PsTextSettings& s) { s.imperialUnits = true; }},
        {"speed other reference", [](AriRecordValues& v) { v = GpsValues(); v.speedRef = 'X'; }, PsTextSpeed, "50.0 "},
        {"direction true", UseGps, PsTextDirection, "180.5\xC2\xB0 T"},
        {"direction magnetic", [](AriRecordValues& v) { v = GpsValues(); v.directionRef = 'M'; }, PsTextDirection,
         "180.5\xC2\xB0 M"},
        {"direction other", [](AriRecordValues& v) { v = GpsValues(); v.directionRef = 'Q'; }, PsTextDirection,
         "180.5\xC2\xB0 "},
        {"no gps block", [](AriRecordValues& v) { v = GpsValues(); v.gps = false; }, PsTextLatitude,
         "----------------"},
    };
    for (const RecordCase& c : cases) {
        AriRecordValues v;
        // Calling an empty std::function throws, so the rows with nullptr must skip this.
        if (c.change)
            c.change(v);
        const PsBytes record = BuildAriRecord(v);
        SYSTEMTIME date;
        // The date is decoded from the built bytes and not taken from v, so the time and date rows
        // also check the way through the record.
        AriRecord::DateTime(record.data(), &date);
        CPsItemTexts texts;
        if (c.settings)
            c.settings(texts.Settings());
        // The frame passed to Text holds plain pointers to the record and the date; both are
        // locals that outlive the call.
        EXPECT_EQ(c.expected, texts.Text(c.item, {record.data(), &date})) << c.name;
    }
}

// One byte of a finished record decides whether its GPS block counts. The values behind it stay
// intact, so the placeholders can come from nothing but that byte.
TEST(PsItemTexts, AByteOf92HidesEveryGpsItem)
{
    AriRecordValues v = GpsValues();
    PsBytes record = BuildAriRecord(v);
    record[AriField::GpsPresent] = 0xFF;
    CPsItemTexts texts;
    for (PsTextItem item : {PsTextLatitude, PsTextLongitude, PsTextAltitude, PsTextSpeed, PsTextDirection})
        EXPECT_EQ(texts.Placeholder(item), texts.Text(item, {record.data(), nullptr}));
    std::string position;
    EXPECT_FALSE(AriRecord::PositionText(record.data(), &position));
    // The same record with a value of 2 is accepted again. The position has six decimals, latitude
    // first, and west is negative.
    record[AriField::GpsPresent] = 2;
    ASSERT_TRUE(AriRecord::PositionText(record.data(), &position));
    EXPECT_EQ("35.658167,-139.741667", position);
}

TEST(PsItemTexts, WithoutARecordEveryItemShowsItsPlaceholder)
{
    CPsItemTexts texts;
    // Value-initialised, so both the record and the date pointer are null.
    const PsTextFrame none{};
    const std::pair<PsTextItem, const char*> expected[] = {
        {PsTextTime, "--:--:--"}, {PsTextDate, "--/--/----"}, {PsTextIris, "f---"}, {PsTextShutter, "----"},
        {PsTextExposure, "----"}, {PsTextGain, "--dB"}, {PsTextWhiteBalance, "------"},
        {PsTextFocusDistance, "----"}, {PsTextFocusMode, "----"}, {PsTextStabiliser, "~---"},
        {PsTextLatitude, "----------------"}, {PsTextAltitude, "------"}, {PsTextSpeed, "--------"},
        {PsTextDirection, "--------"},
    };
    for (auto [item, text] : expected)
        EXPECT_EQ(text, texts.Text(item, none)) << item;
    // The time was asked for in the loop above without a date, so there is no AM or PM to show.
    EXPECT_EQ(nullptr, texts.TimeMark());

    // A date source that is not valid hides the record; the gain shows its plain placeholder.
    const PsBytes record = BuildAriRecord(AriRecordValues{});
    texts.Settings().dateSourceValid = false;
    // A record is present here but hidden, which gives a different gain text from the "--dB" of a
    // frame without a record.
    EXPECT_EQ("----", texts.Text(PsTextGain, {record.data(), nullptr}));
    EXPECT_EQ("f---", texts.Text(PsTextIris, {record.data(), nullptr}));
    // The placeholder follows the date order: year first uses dashes as separators too, so 4 + 1 +
    // 2 + 1 + 2 characters make ten dashes.
    texts.Settings().dateOrder = 3;
    EXPECT_EQ("----------", texts.Text(PsTextDate, none));
}

// TimeMark reports on the latest Text call for the time, so the time has to be asked for first.
// The clock needs just the date pointer; the record may be null.
TEST(PsItemTexts, TwelveHourClockMarks)
{
    CPsItemTexts texts;
    texts.Settings().twelveHour = true;
    SYSTEMTIME t{};
    t.wHour = 11;
    texts.Text(PsTextTime, {nullptr, &t});
    EXPECT_STREQ("AM", texts.TimeMark());
    // Noon stays 12 and becomes PM. Midnight is the other special hour, shown as 12 by the record
    // table above.
    t.wHour = 12;
    EXPECT_EQ("12:00:00", texts.Text(PsTextTime, {nullptr, &t}));
    EXPECT_STREQ("PM", texts.TimeMark());
    // A frame without a date must clear the mark, or the PM of the previous call would remain.
    texts.Text(PsTextTime, {});
    EXPECT_EQ(nullptr, texts.TimeMark());
}

TEST(PsItemTexts, ThmItems)
{
    struct Case {
        const char* name;
        std::function<void(JpegExifValues&)> set;
        PsTextItem item;
        const char* expected;
    } cases[] = {
        {"f-number", [](JpegExifValues& t) { t.fNumber = 2.8f; }, PsTextIris, "f2.8"},
        {"no f-number", [](JpegExifValues& t) { t.fNumber = 0; }, PsTextIris, "f---"},
        {"short exposure", [](JpegExifValues& t) { t.exposureTime = 1.0f / 60; }, PsTextShutter, "60"},
        {"half second", [](JpegExifValues& t) { t.exposureTime = 0.5f; }, PsTextShutter, "2"},
        {"long exposure", [](JpegExifValues& t) { t.exposureTime = 1.5f; }, PsTextShutter, "1.5s"},
        {"no exposure", [](JpegExifValues& t) { t.exposureTime = 0; }, PsTextShutter, "----"},
        {"program", [](JpegExifValues& t) { t.exposureProgram = 3; }, PsTextExposure, "IRIS"},
        {"program landscape", [](JpegExifValues& t) { t.exposureProgram = 8; }, PsTextExposure, "LAND"},
        {"program other", [](JpegExifValues& t) { t.exposureProgram = 9; }, PsTextExposure, "????"},
        {"mode auto", [](JpegExifValues& t) { t.exposureProgram = 0; t.exposureMode = 0; }, PsTextExposure, "AUTO"},
        {"mode bracket", [](JpegExifValues& t) { t.exposureProgram = 0; t.exposureMode = 2; }, PsTextExposure, "BRKT"},
        {"mode absent", [](JpegExifValues& t) { t.exposureProgram = 0; t.exposureMode = -1; }, PsTextExposure, "----"},
        {"mode other", [](JpegExifValues& t) { t.exposureProgram = 0; t.exposureMode = 5; }, PsTextExposure, "????"},
        {"gain control", [](JpegExifValues& t) { t.gainControl = 2; }, PsTextGain, "HIUP"},
        {"gain control none", [](JpegExifValues& t) { t.gainControl = 0; }, PsTextGain, "----"},
        {"light source", [](JpegExifValues& t) { t.lightSource = 24; }, PsTextWhiteBalance, "ISO TN"},
        {"light source other", [](JpegExifValues& t) { t.lightSource = 16; }, PsTextWhiteBalance, "------"},
        {"white balance auto", [](JpegExifValues& t) { t.lightSource = 0; t.whiteBalance = 0; }, PsTextWhiteBalance,
         "AWB"},
        {"white balance manual", [](JpegExifValues& t) { t.lightSource = 0; t.whiteBalance = 1; }, PsTextWhiteBalance,
         "MANUAL"},
        {"white balance absent", [](JpegExifValues& t) { t.lightSource = 0; t.whiteBalance = -1; },
         PsTextWhiteBalance, "------"},
        {"distance", [](JpegExifValues& t) { t.subjectDistance = 2.3f; }, PsTextFocusDistance, "2.3"},
        {"distance far", [](JpegExifValues& t) { t.subjectDistance = 10000; }, PsTextFocusDistance, "INF"},
        {"distance none", [](JpegExifValues& t) { t.subjectDistance = 0; }, PsTextFocusDistance, "----"},
        {"focus mode", [](JpegExifValues&) {}, PsTextFocusMode, "----"},
        {"stabiliser", [](JpegExifValues&) {}, PsTextStabiliser, "~---"},
    };
    // Complete camera values, so an item taken from the wrong source would show a text instead of
    // the expected placeholder.
    const PsBytes record = BuildAriRecord(AriRecordValues{});
    for (const Case& c : cases) {
        CPsItemTexts texts;
        texts.Settings().dateSource = PsDateThm;
        // Writes into the live settings through the returned reference; fields the row leaves
        // alone keep the defaults of the fresh object.
        c.set(texts.Settings().thm);
        // The record never fills the items of another date source.
        EXPECT_EQ(c.expected, texts.Text(c.item, {record.data(), nullptr})) << c.name;
    }
}

TEST(PsItemTexts, RecordValues)
{
    struct Case {
        BYTE b0, b1;
        bool present;
        int32_t minutes;
    } zones[] = {{0x0F, 0xC4, true, -60}, {0x01, 0xE0, true, 480}, {0xF0, 0x00, true, 0}, {0xFF, 0x00, false, 0}};
    // The expected minutes agree with the low 12 bits read as a signed number: 0xFC4 is 4036 -
    // 4096 = -60 and 0x1E0 is 480. The top four bits do not count, as F0 00 gives 0, but a first
    // byte of 0xFF means that no zone was recorded.
    for (const Case& c : zones) {
        PsBytes r(247, 0);
        r[0] = c.b0;
        r[1] = c.b1;
        // A value no row expects, so a call that reports success without writing the result is
        // noticed.
        int32_t minutes = 12345;
        EXPECT_EQ(c.present, AriRecord::TimeZone(r.data(), &minutes)) << int(c.b0);
        if (c.present) {
            EXPECT_EQ(c.minutes, minutes) << int(c.b0);
        }
    }

    // The camera clock is set well away from the GPS date and time, so a reader that mixed up the
    // two fields would fail below.
    AriRecordValues v = GpsValues();
    v.year = 2011;
    v.month = 12;
    v.day = 31;
    v.hour = 23;
    v.minute = 59;
    v.second = 58;
    const PsBytes r = BuildAriRecord(v);
    SYSTEMTIME t;
    AriRecord::DateTime(r.data(), &t);
    EXPECT_EQ(2011, t.wYear);
    EXPECT_EQ(12, t.wMonth);
    EXPECT_EQ(31, t.wDay);
    EXPECT_EQ(23, t.wHour);
    EXPECT_EQ(59, t.wMinute);
    EXPECT_EQ(58, t.wSecond);
    int32_t y, m, d, hh, mm;
    double ss;
    // ASSERT and not EXPECT: the outputs are uninitialised and must not be read after a failure.
    ASSERT_TRUE(AriRecord::GpsDate(r.data(), &y, &m, &d));
    EXPECT_EQ(2010, y);
    ASSERT_TRUE(AriRecord::GpsTime(r.data(), &hh, &mm, &ss));
    EXPECT_EQ(5, hh);
    EXPECT_EQ(15.0, ss);

    // The text is "2010:07:15". Index 4 is its first colon, index 9 its last digit, and index 10
    // the place just after it, where a further character must be refused. The copy is restored
    // between the steps so that a single fault is tested at a time.
    PsBytes bad = r;
    bad[AriField::GpsDate + 4] = '-';
    EXPECT_FALSE(AriRecord::GpsDate(bad.data(), &y, &m, &d));
    bad = r;
    bad[AriField::GpsDate + 10] = '1';
    EXPECT_FALSE(AriRecord::GpsDate(bad.data(), &y, &m, &d));
    bad = r;
    bad[AriField::GpsDate + 9] = 'x';
    EXPECT_FALSE(AriRecord::GpsDate(bad.data(), &y, &m, &d));
}

} // namespace
