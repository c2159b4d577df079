/*
 * Checks the text made for each camera item from a table of five-byte metadata entries, in the
 * panel form and in the overlay form. A case lists raw entries, an item, optional changes to the
 * settings and the expected string; RunCases builds the table, decodes the date from it and
 * compares the result. The two forms differ mainly for missing or unknown values, where the panel
 * shows placeholders and the overlay shows nothing. Further tests cover dates handed in from
 * outside the table, the time stamp with its picture type, and the position text with signed
 * degrees.
 */
#include "avchd/AvcItemTexts.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <vector>

namespace {

using Entry = std::array<BYTE, 5>;

// The table is indexed by tag value, so the order of the entries does not matter and a repeated
// tag keeps the last one.
MetaTagTable Table(const std::vector<Entry>& entries)
{
    MetaTagTable t;
    t.Clear();
    // Copies all five bytes starting at the tag member, which relies on the four data bytes
    // following it directly in the struct.
    for (const Entry& e : entries)
        std::copy(e.begin(), e.end(), &t.entries[e[0]].tag);
    return t;
}

// Apart from the zone byte, the digits are binary-coded decimal: 0x20 0x08 reads as 2008 and 0x12
// as month 12.
const Entry kDate{0x18, 0x12, 0x20, 0x08, 0x12};   // zone 0x12, 2008, December
const Entry kClock{0x19, 0x31, 0x23, 0x16, 0x24};  // 31st, 23:16:24
// The two 2s are the GPS version. The position, altitude, speed and track cases need this entry,
// and a version of 2.0 leaves the overlay latitude empty.
const Entry kGps{0xB0, 2, 2, 0, 0};
const Entry kNorth{0xB1, 'N', 0, 0, 0};
const Entry kSouth{0xB1, 'S', 0, 0, 0};
// Each value is a 16-bit numerator and a 16-bit denominator, high byte first. The seconds are 224
// / 10 = 22.4, so the latitude is 35 + 41 / 60 + 22.4 / 3600 = 35.689556 degrees.
const Entry kLatDeg{0xB2, 0, 35, 0, 1}, kLatMin{0xB3, 0, 41, 0, 1}, kLatSec{0xB4, 0, 224, 0, 10};
const Entry kWest{0xB5, 'W', 0, 0, 0};
// 0x012C is 300, so the seconds are 30.0 and the longitude is 139 + 45 / 60 + 30 / 3600 =
// 139.758333 degrees.
const Entry kLonDeg{0xB6, 0, 139, 0, 1}, kLonMin{0xB7, 0, 45, 0, 1}, kLonSec{0xB8, 0x01, 0x2C, 0, 10};

// One expected text. A null settings function keeps the defaults, which the cases without one
// therefore also check.
struct Case {
    const char* what;
    std::vector<Entry> entries;
    AvcTextItem item;
    const char* expected;
    std::function<void(AvcTextSettings&)> settings = nullptr;
    bool withDate = true;
};

// Every case gets a new CAvcItemTexts, so a changed setting cannot carry over to the next case.
void RunCases(const std::vector<Case>& cases, bool overlay)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CAvcItemTexts texts;
        texts.Settings().overlay = overlay;
        // Runs after the overlay flag is set, so a case changes only what it names.
        if (c.settings)
            c.settings(texts.Settings());
        // The frame below holds pointers to this table and to the date, so both have to live until
        // Text has returned.
        const MetaTagTable t = Table(c.entries);
        SYSTEMTIME date{};
        // When the date cannot be decoded the frame gets a null pointer, not a zeroed date. This
        // is how the cases with a missing date tag or a broken digit reach the text code.
        const bool dated = c.withDate && DecodeMdpmDate(t, &date);
        AvcTextFrame frame{&t, dated ? &date : nullptr, 0, 0};
        EXPECT_EQ(texts.Text(c.item, frame), c.expected);
    }
}

// NTSC without drop notation is the default, giving 23:59:59;25. PAL turns the last separator into
// a colon, and drop notation turns all of them into semicolons.
auto Pal = [](AvcTextSettings& s) { s.ntsc = false; };
auto Drop = [](AvcTextSettings& s) { s.dropNotation = 1; };
// Decimal degrees replace the N, S, E or W letter by a sign, so south and west become negative.
// The panel rounds to five places and the overlay to six.
auto Decimal = [](AvcTextSettings& s) { s.decimalDegrees = true; };
// Imperial units convert the stored value: 10 m below sea level gives -32.8 ft, 100 km/h gives
// 62.1 mi/h and 10 knots give 11.5 mi/h.
auto Imperial = [](AvcTextSettings& s) { s.imperialUnits = true; };

} // namespace

// The panel always has something to show, so absent values become dashes and unknown codes become
// question marks. Time code bytes are stored as frames, seconds, minutes and hours, with flags in
// the top bits: 0xE5 has to read as frame 25 and 0xD9 as second 59. User bits are likewise printed
// from the last byte to the first.
TEST(AvcItemTextsTest, PanelTexts)
{
    // Shared by the date and time cases, which differ only in their settings.
    const std::vector<Entry> camera{kDate, kClock};
    // Values of the camera entries follow simple rules. Iris is 2 to the power of n / 8: 8 gives
    // f2.0, 27 gives f10 and 60 gives f181. Gain is 3 * n - 3 dB, so 14 gives 39. Focus has a
    // power of ten in its low two bits: 0x0D is 3 with exponent 1, shown as 0.30, and 25 with the
    // same exponent is 2.5. The shutter is a count of lines: 0x0106 = 262 times 63.492
    // microseconds is about 1/60 s.
    const std::vector<Case> cases = {
        {"time code PAL", {{0x13, 0x25, 0x59, 0x59, 0x23}}, AvcTextTimeCode, "23:59:59:25", Pal},
        {"time code NTSC", {{0x13, 0x25, 0x59, 0x59, 0x23}}, AvcTextTimeCode, "23:59:59;25"},
        {"time code NTSC drop", {{0x13, 0x25, 0x59, 0x59, 0x23}}, AvcTextTimeCode, "23;59;59;25", Drop},
        {"time code flag bits", {{0x13, 0xE5, 0xD9, 0x80 | 0x59, 0xC0 | 0x23}}, AvcTextTimeCode, "23:59:59:25", Pal},
        {"time code absent", {}, AvcTextTimeCode, "--:--:--:--"},
        {"time code empty", {{0x13, 0xFF, 0xFF, 0, 0}}, AvcTextTimeCode, "--:--:--:--"},
        {"user bits", {{0x14, 0x12, 0x34, 0xAB, 0xCD}}, AvcTextUserBits, "CD:AB:34:12"},
        {"user bits absent", {}, AvcTextUserBits, "--:--:--:--"},
        {"date day first", camera, AvcTextDate, "31/12/2008"},
        {"date month first", camera, AvcTextDate, "12/31/2008", [](AvcTextSettings& s) { s.dateOrder = 2; }},
        {"date year first", camera, AvcTextDate, "2008-12-31", [](AvcTextSettings& s) { s.dateOrder = 3; }},
        {"date absent", {kClock}, AvcTextDate, "--/--/----"},
        {"date absent year first", {kClock}, AvcTextDate, "----------", [](AvcTextSettings& s) { s.dateOrder = 3; }},
        {"time 24 h", camera, AvcTextTime, "23:16:24"},
        {"time 12 h", camera, AvcTextTime, "11:16:24", [](AvcTextSettings& s) { s.twelveHour = true; }},
        {"time from the clock tag alone", {kClock}, AvcTextTime, "23:16:24"},
        {"time absent", {kDate}, AvcTextTime, "--:--:--"},
        {"time with no date source", camera, AvcTextTime, "--:--:--",
         [](AvcTextSettings& s) { s.dateMode = DateSourceNone; }},
        {"shutter 1/60", {{0x7F, 0, 0, 0x06, 0x01}}, AvcTextShutter, "60",
         [](AvcTextSettings& s) { s.linePeriod = 0.000063492; }},
        {"shutter no value", {{0x7F, 0, 0, 0xFF, 0x7F}}, AvcTextShutter, "----"},
        {"shutter empty", {{0x7F, 0, 0, 0xFF, 0xFF}}, AvcTextShutter, "----"},
        {"iris f2.0", {{0x70, 8, 0xFF, 0xFF, 0xFF}}, AvcTextIris, "f2.0"},
        {"iris f10", {{0x70, 27, 0xFF, 0xFF, 0xFF}}, AvcTextIris, "f10"},
        {"iris f181", {{0x70, 60, 0xFF, 0xFF, 0xFF}}, AvcTextIris, "f181"},
        {"iris below 1", {{0x70, 61, 0xFF, 0xFF, 0xFF}}, AvcTextIris, "f<1"},
        {"iris closed", {{0x70, 62, 0xFF, 0xFF, 0xFF}}, AvcTextIris, "CLOSE"},
        {"iris from the f-number 2.8", {{0x70, 63, 0, 0, 0}, {0xA1, 0, 28, 0, 10}}, AvcTextIris, "f2.8"},
        {"iris from the f-number 22", {{0xA1, 0, 220, 0, 10}}, AvcTextIris, "f22"},
        {"iris f-number zero denominator", {{0xA1, 0, 5, 0, 0}}, AvcTextIris, "f5.0"},
        {"iris f-number closed", {{0xA1, 0xFF, 0xFE, 0, 1}}, AvcTextIris, "CLOSE"},
        {"iris f-number empty", {{0xA1, 0xFF, 0xFF, 0, 1}}, AvcTextIris, "f---"},
        {"iris absent", {}, AvcTextIris, "f---"},
        {"exposure auto", {{0x70, 0, 0x01, 0, 0}}, AvcTextExposure, "AUTO"},
        {"exposure manual", {{0x70, 0, 0x41, 0, 0}}, AvcTextExposure, "MANL"},
        {"exposure unknown", {{0x70, 0, 0x71, 0, 0}}, AvcTextExposure, "????"},
        {"exposure none", {{0x70, 0, 0xF1, 0, 0}}, AvcTextExposure, "----"},
        {"gain -3", {{0x70, 0, 0x00, 0, 0}}, AvcTextGain, "-3dB"},
        {"gain 39", {{0x70, 0, 0x0E, 0, 0}}, AvcTextGain, "39dB"},
        {"gain none", {{0x70, 0, 0x0F, 0, 0}}, AvcTextGain, "--dB"},
        {"focus infinity", {{0x70, 0, 0, 0, 0x7F}}, AvcTextFocusDistance, "INF"},
        {"focus 0.30", {{0x70, 0, 0, 0, 0x0D}}, AvcTextFocusDistance, "0.30"},
        {"focus 2.5", {{0x70, 0, 0, 0, (25 << 2) | 1}}, AvcTextFocusDistance, "2.5"},
        {"focus 30", {{0x70, 0, 0, 0, (30 << 2) | 2}}, AvcTextFocusDistance, "30"},
        {"focus empty", {{0x70, 0, 0, 0, 0xFF}}, AvcTextFocusDistance, "----"},
        {"focus manual", {{0x70, 0, 0, 0, 0x8D}}, AvcTextFocusMode, "MANL"},
        {"focus auto", {{0x70, 0, 0, 0, 0x0D}}, AvcTextFocusMode, "AUTO"},
        {"focus mode empty", {{0x70, 0, 0, 0, 0xFF}}, AvcTextFocusMode, "----"},
        {"white balance auto", {{0x70, 0, 0, 0x00, 0}}, AvcTextWhiteBalance, "AWB"},
        {"white balance hold", {{0x70, 0, 0, 0x20, 0}}, AvcTextWhiteBalance, "HOLD"},
        {"white balance one push", {{0x70, 0, 0, 0x40, 0}}, AvcTextWhiteBalance, "1-PUSH"},
        {"white balance cloudy", {{0x70, 0, 0, 0x65, 0}}, AvcTextWhiteBalance, "CLOUDY"},
        {"white balance unnamed preset", {{0x70, 0, 0, 0x69, 0}}, AvcTextWhiteBalance, "??????"},
        {"white balance preset none", {{0x70, 0, 0, 0x7F, 0}}, AvcTextWhiteBalance, "------"},
        {"white balance none", {{0x70, 0, 0, 0xE0, 0}}, AvcTextWhiteBalance, "------"},
        {"white balance unknown kind", {{0x70, 0, 0, 0x80, 0}}, AvcTextWhiteBalance, "??????"},
        {"stabiliser on", {{0x71, 0, 0x3F, 0, 0}}, AvcTextStabiliser, "~ON"},
        {"stabiliser off", {{0x71, 0, 0xBF, 0, 0}}, AvcTextStabiliser, "~OFF"},
        {"stabiliser absent", {}, AvcTextStabiliser, "~---"},
        {"latitude north", {kGps, kNorth, kLatDeg, kLatMin, kLatSec}, AvcTextLatitude, "35\xC2\xB0 41' 22.4\" N"},
        {"latitude decimal", {kGps, kNorth, kLatDeg, kLatMin, kLatSec}, AvcTextLatitude, "35.68956\xC2\xB0", Decimal},
        {"latitude south decimal", {kGps, kSouth, kLatDeg, kLatMin, kLatSec}, AvcTextLatitude, "-35.68956\xC2\xB0",
         Decimal},
        {"latitude seconds capped", {kGps, kNorth, kLatDeg, kLatMin, {0xB4, 0, 60, 0, 1}}, AvcTextLatitude,
         "35\xC2\xB0 41' 59.9\" N"},
        {"latitude without GPS block", {kNorth, kLatDeg, kLatMin, kLatSec}, AvcTextLatitude, "----------------"},
        {"latitude without GPS block decimal", {kNorth}, AvcTextLatitude, "---------", Decimal},
        {"longitude west", {kGps, kWest, kLonDeg, kLonMin, kLonSec}, AvcTextLongitude, "139\xC2\xB0 45' 30.0\" W"},
        {"longitude west decimal", {kGps, kWest, kLonDeg, kLonMin, kLonSec}, AvcTextLongitude, "-139.75833\xC2\xB0",
         Decimal},
        {"altitude", {kGps, {0xB9, 0, 0, 0, 0}, {0xBA, 0x01, 0xF4, 0, 10}}, AvcTextAltitude, "50.0 m"},
        {"altitude below sea level feet", {kGps, {0xB9, 1, 0, 0, 0}, {0xBA, 0, 10, 0, 1}}, AvcTextAltitude,
         "-32.8 ft", Imperial},
        {"altitude zero denominator", {kGps, {0xB9, 0, 0, 0, 0}, {0xBA, 0, 10, 0, 0}}, AvcTextAltitude, "0.0 m"},
        {"altitude absent", {kGps}, AvcTextAltitude, "------"},
        {"speed km/h", {kGps, {0xC1, 'K', 0, 0, 0}, {0xC2, 0, 100, 0, 1}}, AvcTextSpeed, "100.0 km/h"},
        {"speed km/h imperial", {kGps, {0xC1, 'K', 0, 0, 0}, {0xC2, 0, 100, 0, 1}}, AvcTextSpeed, "62.1 mi/h",
         Imperial},
        {"speed mi/h", {kGps, {0xC1, 'M', 0, 0, 0}, {0xC2, 0, 30, 0, 1}}, AvcTextSpeed, "30.0 mi/h"},
        {"speed knots", {kGps, {0xC1, 'N', 0, 0, 0}, {0xC2, 0, 10, 0, 1}}, AvcTextSpeed, "10.0 knots"},
        {"speed knots imperial", {kGps, {0xC1, 'N', 0, 0, 0}, {0xC2, 0, 10, 0, 1}}, AvcTextSpeed, "11.5 mi/h",
         Imperial},
        {"speed unknown unit", {kGps, {0xC1, 'X', 0, 0, 0}, {0xC2, 0, 100, 0, 1}}, AvcTextSpeed, "100.0 "},
        {"speed absent", {kGps}, AvcTextSpeed, "--------"},
        {"track true", {kGps, {0xC3, 'T', 0, 0, 0}, {0xC4, 0x05, 0x7D, 0, 10}}, AvcTextTrack, "140.5\xC2\xB0 T"},
        {"track magnetic", {kGps, {0xC3, 'M', 0, 0, 0}, {0xC4, 0, 90, 0, 1}}, AvcTextTrack, "90.0\xC2\xB0 M"},
        {"track other", {kGps, {0xC3, 'Q', 0, 0, 0}, {0xC4, 0, 90, 0, 1}}, AvcTextTrack, "90.0\xC2\xB0 "},
        {"track absent", {kGps}, AvcTextTrack, "--------"},
        {"camera items need the embedded date", {{0x70, 8, 0x01, 0, 0x7F}}, AvcTextIris, "f---",
         [](AvcTextSettings& s) { s.dateMode = DateSourcePlaylist; }},
        {"camera items need a valid source", {{0x71, 0, 0x3F, 0, 0}}, AvcTextStabiliser, "~---",
         [](AvcTextSettings& s) { s.dateValid = false; }},
    };
    // White balance keeps its kind in the top three bits and a preset number in the low five: 0x65
    // is preset 5 and 0x69 is preset 9, which has no name. A zero denominator counts as 1 for the
    // f-number, giving f5.0, but makes the altitude 0.0.
    RunCases(cases, false);
}

// Text burned into a picture must not show placeholders, so missing, unknown or undecodable values
// give an empty string. The overlay is also stricter than the panel: a clock tag without a date
// tag gives no time here, while the panel still shows 23:16:24.
TEST(AvcItemTextsTest, OverlayTexts)
{
    const std::vector<Case> cases = {
        {"time code absent", {}, AvcTextTimeCode, ""},
        {"time 12 h carries the mark", {kDate, kClock}, AvcTextTime, "11:16:24PM",
         [](AvcTextSettings& s) { s.twelveHour = true; }},
        {"time needs the date tag", {kClock}, AvcTextTime, ""},
        {"date with a broken seconds digit", {kDate, {0x19, 0x31, 0x23, 0x16, 0x2A}}, AvcTextDate, ""},
        {"exposure unknown", {{0x70, 0, 0x71, 0, 0}}, AvcTextExposure, ""},
        {"white balance unnamed", {{0x70, 0, 0, 0x69, 0}}, AvcTextWhiteBalance, ""},
        {"latitude decimal six places", {kGps, kNorth, kLatDeg, kLatMin, kLatSec}, AvcTextLatitude,
         "35.689556\xC2\xB0", Decimal},
        {"latitude needs GPS version 2.2", {{0xB0, 2, 0, 0, 0}, kNorth, kLatDeg, kLatMin, kLatSec}, AvcTextLatitude,
         ""},
    };
    RunCases(cases, true);
}

// With these date sources the date comes from the frame's pointer and not from the tags, so an
// empty table must not prevent the text.
TEST(AvcItemTextsTest, SourceDatesAndTimeStamp)
{
    CAvcItemTexts texts;
    SYSTEMTIME d{};
    d.wYear = 2024;
    d.wMonth = 5;
    d.wDay = 17;
    d.wHour = 9;
    d.wMinute = 5;
    d.wSecond = 7;
    const MetaTagTable empty = Table({});
    for (int32_t mode : {DateSourcePlaylist, DateSourceCreation, DateSourceLastWrite}) {
        texts.Settings().dateMode = mode;
        EXPECT_EQ(texts.Text(AvcTextDate, {&empty, &d, 0, 0}), "17/05/2024");
        EXPECT_EQ(texts.Text(AvcTextTime, {&empty, &d, 0, 0}), "09:05:07");
        // A null date gives the placeholder, even though the previous calls on the same object had
        // a valid one.
        EXPECT_EQ(texts.Text(AvcTextDate, {&empty, nullptr, 0, 0}), "--/--/----");
    }
    struct Stamp {
        int64_t pts;
        int32_t type;
        const char* expected;
    };
    // Times are 90 kHz ticks. 3661 s is 01:01:01, and the extra 45 ticks are half a millisecond,
    // which rounds up to .001. A value of 2^33 + 90000 wraps at 33 bits and leaves one second.
    // Types 0, 1 and 2 give I, P and B, 15 gives a dash, and 0x17 gives a question mark.
    for (const Stamp& s : {Stamp{0, 0, "00:00:00.000I"}, Stamp{90000LL * 3661 + 45, 1, "01:01:01.001P"},
                           Stamp{(int64_t(1) << 33) + 90000, 2, "00:00:01.000B"}, Stamp{0, 15, "00:00:00.000-"},
                           Stamp{0, 0x17, "00:00:00.000?"}})
        EXPECT_EQ(texts.Text(AvcTextTimeStamp, {&empty, nullptr, s.pts, s.type}), s.expected) << s.expected;
}

// The position text is always in signed decimal degrees with six places, latitude first, whatever
// the display settings of the other texts.
TEST(AvcItemTextsTest, PositionText)
{
    const MetaTagTable t = Table({kGps, kSouth, kLatDeg, kLatMin, kLatSec, kWest, kLonDeg, kLonMin, kLonSec});
    std::string text = "unchanged";
    ASSERT_TRUE(MdpmPositionText(t, &text));
    EXPECT_EQ(text, "-35.689556,-139.758333");
    // The text is set again so that the next check can show that a failed call leaves it alone.
    // Here the longitude entries are missing, and half a position is not accepted.
    text = "unchanged";
    EXPECT_FALSE(MdpmPositionText(Table({kGps, kSouth, kLatDeg, kLatMin, kLatSec}), &text));
    EXPECT_EQ(text, "unchanged");
}
