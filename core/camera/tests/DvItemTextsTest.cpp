// The camera-data texts of DV frames for the panel and the burn-in: every item for a table of packs,
// missing packs and unknown codes, the counter at each rate, the date and time by date source,
// date order, clock, custom format, locale and zone, and the user text.

#include "core/camera/DvItemTexts.h"

#include "core/camera/DvPackTable.h"
#include "core/text/TimeCode.h"
#include "fixtures/DvFileWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

using fixtures::DvPack;
using fixtures::DvSystem;

namespace {

// Windows locale identifiers. The Japanese one makes sure that names outside ASCII pass through
// the formatter.
constexpr LCID kEnglish = 0x0409, kGerman = 0x0407, kFrench = 0x040C, kJapanese = 0x0411;

// Builds a table holding just the listed packs; an empty list gives a table in which every pack is
// missing. The first byte of a pack is its kind, such as 0x13 for the time code, 0x62 for the
// recording date and 0x63 for the recording time.
DvPackTable Table(std::initializer_list<DvPack> packs)
{
    DvPackTable t;
    t.Reset();
    for (const DvPack& p : packs)
        t.Store(p.data());
    return t;
}

// The packs as a player gathers them from a written frame.
DvPackTable FromFrame(const fixtures::DvFrameDesc& desc)
{
    const std::vector<uint8_t> frame = fixtures::MakeDvFrame(desc);
    DvPackTable t;
    t.Reset();
    GatherDvPacks(t, frame.data(), frame.size());
    return t;
}

// The day of the week is left at zero, so texts that name the weekday have to work it out from the
// date.
SYSTEMTIME Time(int year, int month, int day, int hour, int minute, int second)
{
    SYSTEMTIME t{};
    t.wYear = WORD(year);
    t.wMonth = WORD(month);
    t.wDay = WORD(day);
    t.wHour = WORD(hour);
    t.wMinute = WORD(minute);
    t.wSecond = WORD(second);
    return t;
}

// The frame keeps a pointer to the table, not a copy. A temporary table, as in Frame(Table(...)),
// is good until the end of the full expression, so such a frame may be used in the same statement
// but must not be stored.
DvTextFrame Frame(const DvPackTable& packs, int64_t number = 0, SYSTEMTIME time = Time(2004, 7, 1, 12, 0, 0))
{
    DvTextFrame f;
    f.packs = &packs;
    f.time = time;
    f.frameNumber = number;
    return f;
}

// One pack, the item to read from it, and the text each variant must give. For a value that is
// unknown or not recorded the panel keeps a placeholder of dashes or question marks, while the
// burn-in draws nothing.
struct ItemRow {
    const char* what;
    DvPack pack;
    DvTextItem item;
    const char* panel;
    const char* burnIn;
};

// The five bytes in hex, to identify the pack in a failure message.
std::string PackName(const DvPack& p)
{
    char b[32];
    std::snprintf(b, sizeof b, "%02X %02X %02X %02X %02X", p[0], p[1], p[2], p[3], p[4]);
    return b;
}

} // namespace

TEST(DvItemTexts, CameraItemsForATableOfPacks)
{
    using fixtures::Camera1Pack;
    const ItemRow rows[] = {
        // Iris: tenths of an f-number below f10, whole numbers from there.
        {"iris 0", Camera1Pack(0, 0, 0, 0, 0), DvTextIris, "f1.0", "f1.0"},
        {"iris 7", Camera1Pack(7, 0, 0, 0, 0), DvTextIris, "f1.8", "f1.8"},
        {"iris 26", Camera1Pack(26, 0, 0, 0, 0), DvTextIris, "f9.6", "f9.6"},
        {"iris 27", Camera1Pack(27, 0, 0, 0, 0), DvTextIris, "f10", "f10"},
        {"iris 60", Camera1Pack(60, 0, 0, 0, 0), DvTextIris, "f181", "f181"},
        {"iris 61", Camera1Pack(61, 0, 0, 0, 0), DvTextIris, "f<1", "f<1"},
        {"iris 62", Camera1Pack(62, 0, 0, 0, 0), DvTextIris, "CLOSE", "CLOSE"},
        {"iris 63", Camera1Pack(63, 0, 0, 0, 0), DvTextIris, "f---", ""},
        // Gain in 3 dB steps from -3 dB.
        {"gain 0", Camera1Pack(0, 0, 0, 0, 0), DvTextGain, "-3dB", "-3dB"},
        {"gain 1", Camera1Pack(0, 0, 1, 0, 0), DvTextGain, "0dB", "0dB"},
        {"gain 14", Camera1Pack(0, 0, 14, 0, 0), DvTextGain, "39dB", "39dB"},
        {"gain 15", Camera1Pack(0, 0, 15, 0, 0), DvTextGain, "--dB", ""},
        // Exposure modes, unknown codes and none.
        {"exposure 0", Camera1Pack(0, 0, 0, 0, 0), DvTextExposure, "AUTO", "AUTO"},
        {"exposure 1", Camera1Pack(0, 1, 0, 0, 0), DvTextExposure, "GAIN", "GAIN"},
        {"exposure 2", Camera1Pack(0, 2, 0, 0, 0), DvTextExposure, "SHUT", "SHUT"},
        {"exposure 3", Camera1Pack(0, 3, 0, 0, 0), DvTextExposure, "IRIS", "IRIS"},
        {"exposure 4", Camera1Pack(0, 4, 0, 0, 0), DvTextExposure, "MANL", "MANL"},
        {"exposure 5", Camera1Pack(0, 5, 0, 0, 0), DvTextExposure, "????", ""},
        {"exposure 14", Camera1Pack(0, 14, 0, 0, 0), DvTextExposure, "????", ""},
        {"exposure 15", Camera1Pack(0, 15, 0, 0, 0), DvTextExposure, "----", ""},
        // White balance: mode in the top three bits, the preset below.
        {"white balance auto", Camera1Pack(0, 0, 0, 0x00, 0), DvTextWhiteBalance, "AWB", "AWB"},
        {"white balance hold", Camera1Pack(0, 0, 0, 0x3F, 0), DvTextWhiteBalance, "HOLD", "HOLD"},
        {"white balance one push", Camera1Pack(0, 0, 0, 0x40, 0), DvTextWhiteBalance, "1-PUSH", "1-PUSH"},
        {"preset candle", Camera1Pack(0, 0, 0, 0x60, 0), DvTextWhiteBalance, "CANDLE", "CANDLE"},
        {"preset incandescent", Camera1Pack(0, 0, 0, 0x61, 0), DvTextWhiteBalance, "INCAND", "INCAND"},
        {"preset fluorescent low", Camera1Pack(0, 0, 0, 0x62, 0), DvTextWhiteBalance, "FLU-LO", "FLU-LO"},
        {"preset fluorescent high", Camera1Pack(0, 0, 0, 0x63, 0), DvTextWhiteBalance, "FLU-HI", "FLU-HI"},
        {"preset sunlight", Camera1Pack(0, 0, 0, 0x64, 0), DvTextWhiteBalance, "SUNLGT", "SUNLGT"},
        {"preset cloudy", Camera1Pack(0, 0, 0, 0x65, 0), DvTextWhiteBalance, "CLOUDY", "CLOUDY"},
        {"preset 6", Camera1Pack(0, 0, 0, 0x66, 0), DvTextWhiteBalance, "??????", ""},
        {"preset none", Camera1Pack(0, 0, 0, 0x7F, 0), DvTextWhiteBalance, "------", ""},
        {"white balance mode 4", Camera1Pack(0, 0, 0, 0x80, 0), DvTextWhiteBalance, "??????", ""},
        {"white balance mode 6", Camera1Pack(0, 0, 0, 0xDF, 0), DvTextWhiteBalance, "??????", ""},
        {"white balance none", Camera1Pack(0, 0, 0, 0xE0, 0), DvTextWhiteBalance, "------", ""},
        // Focus: five bits of distance times a power of ten in centimetres, bit 7 manual.
        {"focus 0x0D", Camera1Pack(0, 0, 0, 0, 0x0D), DvTextFocusPosition, "0.30", "0.30"},
        {"focus mode 0x0D", Camera1Pack(0, 0, 0, 0, 0x0D), DvTextFocusMode, "AUTO", "AUTO"},
        {"focus 0x8D", Camera1Pack(0, 0, 0, 0, 0x8D), DvTextFocusPosition, "0.30", "0.30"},
        {"focus mode 0x8D", Camera1Pack(0, 0, 0, 0, 0x8D), DvTextFocusMode, "MANL", "MANL"},
        {"focus 0x00", Camera1Pack(0, 0, 0, 0, 0x00), DvTextFocusPosition, "0.00", "0.00"},
        {"focus 5 m", Camera1Pack(0, 0, 0, 0, 0x16), DvTextFocusPosition, "5.0", "5.0"},
        {"focus 11 m", Camera1Pack(0, 0, 0, 0, 0x2E), DvTextFocusPosition, "11", "11"},
        {"focus 31 m", Camera1Pack(0, 0, 0, 0, 0xFE), DvTextFocusPosition, "31", "31"},
        {"focus 300 m", Camera1Pack(0, 0, 0, 0, 0x7B), DvTextFocusPosition, "300", "300"},
        {"focus 3.1 m", Camera1Pack(0, 0, 0, 0, 0x7D), DvTextFocusPosition, "3.1", "3.1"},
        {"focus infinity", Camera1Pack(0, 0, 0, 0, 0x7F), DvTextFocusPosition, "INF", "INF"},
        {"focus mode infinity", Camera1Pack(0, 0, 0, 0, 0x7F), DvTextFocusMode, "AUTO", "AUTO"},
        {"focus none", Camera1Pack(0, 0, 0, 0, 0xFF), DvTextFocusPosition, "----", ""},
        {"focus mode none", Camera1Pack(0, 0, 0, 0, 0xFF), DvTextFocusMode, "----", ""},
        // Stabiliser.
        {"stabiliser on", fixtures::Camera2Pack(true), DvTextStabiliser, "~ON", "~ON"},
        {"stabiliser off", fixtures::Camera2Pack(false), DvTextStabiliser, "~OFF", "~OFF"},
        // Audio: sampling rate and locked or unlocked.
        {"audio 48 locked", fixtures::AauxSourcePack(DvSystem::Pal, 0, 0, true), DvTextAudioMode, "48/L", "48/L"},
        {"audio 44.1 unlocked", fixtures::AauxSourcePack(DvSystem::Pal, 1, 0, false), DvTextAudioMode, "44.1/U",
         "44.1/U"},
        {"audio 32 12-bit", fixtures::AauxSourcePack(DvSystem::Ntsc, 2, 1, true), DvTextAudioMode, "32/L", "32/L"},
        {"audio rate 3", fixtures::AauxSourcePack(DvSystem::Ntsc, 3, 0, false), DvTextAudioMode, "?\?/U", "?\?/U"},
        // User bits, most significant nibble first.
        {"user bits", fixtures::BinaryGroupPack(0x12345678), DvTextUserBits, "12:34:56:78", "12:34:56:78"},
        {"user bits hex", fixtures::BinaryGroupPack(0xDEADBEEF), DvTextUserBits, "DE:AD:BE:EF", "DE:AD:BE:EF"},
        // Shutter: the denominator of the series nearest the value.
        {"shutter 1", fixtures::ShutterPack(1), DvTextShutter, "10000", "10000"},
        {"shutter 1/50", fixtures::ShutterPack(313), DvTextShutter, "50", "50"},
        {"shutter none", fixtures::ShutterPack(0x7FFF), DvTextShutter, "----", ""},
        {"shutter blank", {0x7F, 0x00, 0x00, 0xFF, 0xFF}, DvTextShutter, "----", ""},
    };
    CDvItemTexts panel(DvTextVariant::Panel), burnIn(DvTextVariant::BurnIn);
    // Both variants get the same settings, so the two texts of a row differ by variant alone.
    for (CDvItemTexts* t : {&panel, &burnIn}) {
        t->Settings().rateType = FrameRate25;
        // The line period in seconds turns a shutter value, counted in lines, into a time. 313
        // lines of 64 us last about 20 ms, which shows as 50; a single line would be 1/15625 s and
        // shows as 10000, the nearest step of the series.
        t->Settings().linePeriod = 6.4e-05;
    }
    for (const ItemRow& r : rows) {
        // The table holds this row's pack and no other, so nothing can be borrowed from a
        // neighbouring row.
        const DvPackTable packs = Table({r.pack});
        EXPECT_EQ(panel.Text(r.item, Frame(packs)), r.panel) << r.what << ": " << PackName(r.pack);
        EXPECT_EQ(burnIn.Text(r.item, Frame(packs)), r.burnIn) << r.what << ": " << PackName(r.pack);
    }
}

TEST(DvItemTexts, EveryItemOfAFrameWithoutPacks)
{
    // Only the panel text is listed, since the burn-in must be empty for each of these items.
    struct Row {
        DvTextItem item;
        const char* panel;
    };
    const Row rows[] = {
        {DvTextTimecode, "--:--:--:--"}, {DvTextUserBits, "--:--:--:--"}, {DvTextRecTime, "--:--:--"},
        {DvTextRecDate, "--/--/----"},   {DvTextShutter, "----"},         {DvTextIris, "f---"},
        {DvTextExposure, "----"},        {DvTextGain, "--dB"},            {DvTextFocusPosition, "----"},
        {DvTextFocusMode, "----"},       {DvTextWhiteBalance, "------"},  {DvTextStabiliser, "~---"},
        {DvTextAudioMode, "------"},     {DvTextUserText, ""},
    };
    const DvPackTable empty = Table({});
    CDvItemTexts panel(DvTextVariant::Panel), burnIn(DvTextVariant::BurnIn);
    for (const Row& r : rows) {
        EXPECT_EQ(panel.Text(r.item, Frame(empty)), r.panel) << r.item;
        EXPECT_EQ(burnIn.Text(r.item, Frame(empty)), "") << r.item;
        // A frame with no table at all must read like one whose table is empty.
        DvTextFrame none = Frame(empty);
        none.packs = nullptr;
        EXPECT_EQ(panel.Text(r.item, none), r.panel) << r.item;
        EXPECT_EQ(burnIn.Text(r.item, none), "") << r.item;
    }
    // The counter is never missing.
    EXPECT_EQ(panel.Text(DvTextCounter, Frame(empty, 26)), "00:00:01:01");
    // A rate of 0 means not yet known, and the burn-in then counts as 29.97 drop-frame: frame 26
    // still lies in the first second, and the last separator is a semicolon.
    burnIn.Settings().rateType = 0;
    EXPECT_EQ(burnIn.Text(DvTextCounter, Frame(empty, 26)), "00:00:00;26");
}

TEST(DvItemTexts, WholeFrameGatheredFromDifBlocks)
{
    // A PAL frame as a camera writes it, gathered from its subcode, VAUX and AAUX areas.
    fixtures::DvFrameDesc d = fixtures::RecordingFrame(DvSystem::Pal, 30, {10, 0, 0, 0, false}, 2004, 7, 1, 23, 59, 59);
    // These packs replace those the recording helper filled in, so that each item has a value of
    // its own to be recognised by.
    d.userBits = 0x0A0B0C0D;
    d.camera1 = fixtures::Camera1Pack(17, 3, 4, 0x64, 0x8D);
    d.camera2 = fixtures::Camera2Pack(false);
    d.shutter = fixtures::ShutterPack(31);
    d.aauxSource = fixtures::AauxSourcePack(DvSystem::Pal, 2, 1, true);
    const DvPackTable packs = FromFrame(d);
    DvLastValidDateTime last;
    DvTextFrame f = Frame(packs, 30);
    bool dateValid = false, timeValid = false;
    // The date and time texts are taken from f.time, so it has to be filled from the packs first.
    // Without this call the frame would keep the helper's default of noon on 1 July.
    DvPackDateTime(packs, 90, last, f.time, &dateValid, &timeValid);
    ASSERT_TRUE(dateValid && timeValid);

    CDvItemTexts panel(DvTextVariant::Panel);
    panel.Settings().rateType = FrameRate25;
    panel.Settings().linePeriod = 6.4e-05;
    // Frame 30 at 25 frames per second is 1 s and 5 frames in, so the time code 10:00:00:00
    // becomes 10:00:01:05. The same second carries the clock from 23:59:59 over midnight into 2
    // July. Gain code 4 is 4 * 3 - 3 = 9 dB, and 31 lines of 64 us are about 1/504 s, shown as
    // 500.
    const std::pair<DvTextItem, const char*> expected[] = {
        {DvTextTimecode, "10:00:01:05"},  {DvTextUserBits, "0A:0B:0C:0D"}, {DvTextCounter, "00:00:01:05"},
        {DvTextRecTime, "00:00:00"},      {DvTextRecDate, "02/07/2004"},   {DvTextShutter, "500"},
        {DvTextIris, "f4.4"},             {DvTextExposure, "IRIS"},         {DvTextGain, "9dB"},
        {DvTextFocusPosition, "0.30"},    {DvTextFocusMode, "MANL"},        {DvTextWhiteBalance, "SUNLGT"},
        {DvTextStabiliser, "~OFF"},       {DvTextAudioMode, "32/L"},
    };
    for (const auto& [item, text] : expected)
        EXPECT_EQ(panel.Text(item, f), text) << item;
}

TEST(DvItemTexts, TimecodeByRateAndSeparatorStyle)
{
    // Style 0 puts a semicolon before the frames only, style 1 uses it throughout. Either applies
    // to the drop-frame rate alone; the other rates keep colons.
    struct Row {
        int32_t rate;
        int32_t style;
        const char* text;
    };
    const Row rows[] = {
        {FrameRate25, 0, "01:02:03:04"}, {FrameRate25, 1, "01:02:03:04"}, {FrameRate30, 1, "01:02:03:04"},
        {FrameRate2997Drop, 0, "01:02:03;04"}, {FrameRate2997Drop, 1, "01;02;03;04"},
        {0, 1, "01:02:03:04"},   // the burn-in before its rate is known
    };
    // One pack serves all the rows, so the separators follow from the settings and not from the
    // pack.
    const DvPackTable packs = Table({fixtures::TimecodePack({1, 2, 3, 4, true})});
    for (const Row& r : rows) {
        for (auto variant : {DvTextVariant::Panel, DvTextVariant::BurnIn}) {
            CDvItemTexts t(variant);
            t.Settings().rateType = r.rate;
            t.Settings().dropSeparatorStyle = r.style;
            EXPECT_EQ(t.Text(DvTextTimecode, Frame(packs)), r.text) << r.rate << "/" << r.style;
        }
    }
    // The masked tens: flag bits above the digits are not part of them.
    CDvItemTexts t(DvTextVariant::Panel);
    // The bytes after the kind are frames, seconds, minutes and hours, with tens in the high
    // nibble. 0xE9 holds tens of 0xE, and its low two bits give 2, so 29 frames; 0xD9 holds 0xD,
    // and its low three bits give 5, so 59.
    EXPECT_EQ(t.Text(DvTextTimecode, Frame(Table({{0x13, 0xE9, 0xD9, 0xD9, 0xE3}}))), "23:59:59:29");
    // Frames and seconds both all ones: no time code, though the pack is there.
    const DvPackTable blank = Table({{0x13, 0xFF, 0xFF, 0x00, 0x00}});
    EXPECT_EQ(t.Text(DvTextTimecode, Frame(blank)), "--:--:--:--");
    CDvItemTexts b(DvTextVariant::BurnIn);
    EXPECT_EQ(b.Text(DvTextTimecode, Frame(blank)), "");
    // Frames of 0xFF with normal seconds do not count as blank. The tens mask to 3 and the units
    // are 15, each printed as a number of its own, hence 315.
    EXPECT_EQ(t.Text(DvTextTimecode, Frame(Table({{0x13, 0xFF, 0x00, 0x00, 0x00}}))), "00:00:00:315");
}

TEST(DvItemTexts, CounterAtEachRate)
{
    // With frameNumbers set the counter shows the plain frame number, and rate and style no longer
    // matter.
    struct Row {
        DvTextVariant variant;
        int32_t rate;
        int32_t style;
        bool frameNumbers;
        int64_t frame;
        const char* text;
    };
    const auto P = DvTextVariant::Panel, B = DvTextVariant::BurnIn;
    // Drop-frame counting skips numbers 00 and 01 at each minute but every tenth, so frame 1800 is
    // 00:01:00;02 and ten minutes take 18000 - 18 = 17982 frames. A day is 144 times that,
    // 2589408. The burn-in wraps a negative number back from the end of the day. Plain frame
    // numbers are padded to 11 places on the panel, where longer ones are not cut, and stay
    // unpadded in the burn-in.
    const Row rows[] = {
        {P, FrameRate25, 0, false, 0, "00:00:00:00"},
        {P, FrameRate25, 0, false, 90061 * 25 + 7, "01:01:01:07"},   // a day and an hour: the hours wrap
        {P, FrameRate30, 0, false, 1800, "00:01:00:00"},
        {P, FrameRate2997Drop, 0, false, 1800, "00:01:00;02"},
        {P, FrameRate2997Drop, 1, false, 17982, "00;10;00;00"},
        {P, FrameRate2997Drop, 0, false, 17981, "00:09:59;29"},
        {P, FrameRate2997Drop, 0, false, 107892, "01:00:00;00"},
        {B, FrameRate25, 0, false, -1, "23:59:59:24"},
        {B, FrameRate25, 0, false, 2160000, "00:00:00:00"},
        {B, FrameRate30, 1, false, 1800, "00:01:00:00"},
        {B, FrameRate2997Drop, 1, false, 17982, "00;10;00;00"},
        {B, 0, 0, false, 1800, "00:01:00;02"},             // no VAUX source pack seen yet: 29.97 drop-frame
        {B, 0, 1, false, 2589408 + 17982, "00;10;00;00"},  // reduced into one day first
        {B, 0, 0, false, -1, "23:59:59;29"},
        {P, FrameRate25, 0, true, 1234, "       1234"},
        {P, FrameRate25, 0, true, 0, "          0"},
        {P, FrameRate25, 0, true, 123456789012, "123456789012"},
        {B, FrameRate25, 0, true, 1234, "1234"},
        {B, FrameRate25, 0, true, -5, "-5"},
    };
    for (const Row& r : rows) {
        CDvItemTexts t(r.variant);
        t.Settings().rateType = r.rate;
        t.Settings().dropSeparatorStyle = r.style;
        t.Settings().frameNumberMode = r.frameNumbers;
        // An empty table shows that the counter needs no pack.
        const DvPackTable none = Table({});
        EXPECT_EQ(t.Text(DvTextCounter, Frame(none, r.frame)), r.text)
            << (r.variant == P ? "panel " : "burn-in ") << r.rate << " " << r.frame;
    }
}

TEST(DvItemTexts, PanelDateAndTimeBySourceOrderAndClock)
{
    const DvPackTable packs = Table(
        {fixtures::RecDatePack(2004, 7, 1), fixtures::RecTimePack(15, 4, 5), fixtures::Camera1Pack(0, 0, 0, 0, 0)});
    const SYSTEMTIME pm = Time(2004, 7, 1, 15, 4, 5);
    // The date source mode decides what may be shown: 2 is the camera's own date and brings the
    // camera values with it, while 3, 7 and 8 give the date and time only. Order 1 is day first, 2
    // month first, 3 year first. The mark is AM or PM, or null when there is none.
    struct Row {
        int32_t mode;
        bool available;
        int32_t order;
        bool twelve;
        const char* date;
        const char* time;
        const char* mark;
        const char* iris;
    };
    // A missing date keeps the shape of its order: slashes between the dashes for order 1, an
    // unbroken line of ten dashes for order 3. Modes 1 and 9 give no date here even though the
    // source is available.
    const Row rows[] = {
        {2, true, 1, false, "01/07/2004", "15:04:05", nullptr, "f1.0"},
        {2, true, 2, false, "07/01/2004", "15:04:05", nullptr, "f1.0"},
        {2, true, 3, false, "2004-07-01", "15:04:05", nullptr, "f1.0"},
        {2, true, 1, true, "01/07/2004", "03:04:05", "PM", "f1.0"},
        {3, true, 1, false, "01/07/2004", "15:04:05", nullptr, "f---"},   // camera values belong to mode 2
        {7, true, 3, true, "2004-07-01", "03:04:05", "PM", "f---"},
        {8, true, 2, false, "07/01/2004", "15:04:05", nullptr, "f---"},
        {7, false, 1, false, "--/--/----", "--:--:--", nullptr, "f---"},
        {7, false, 3, true, "----------", "--:--:--", nullptr, "f---"},
        {2, false, 1, false, "--/--/----", "--:--:--", nullptr, "f---"},
        {1, true, 1, false, "--/--/----", "--:--:--", nullptr, "f---"},
        {9, true, 4, false, "----------", "--:--:--", nullptr, "f---"},
    };
    for (const Row& r : rows) {
        CDvItemTexts t(DvTextVariant::Panel);
        t.Settings().dateSourceMode = r.mode;
        t.Settings().dateSourceAvailable = r.available;
        t.Settings().dateOrder = r.order;
        t.Settings().twelveHour = r.twelve;
        const DvTextFrame f = Frame(packs, 0, pm);
        EXPECT_EQ(t.Text(DvTextRecDate, f), r.date) << r.mode << "/" << r.order;
        EXPECT_EQ(t.Text(DvTextRecTime, f), r.time) << r.mode << "/" << r.order;
        // The panel returns AM or PM apart from the digits. The mark belongs to the time text
        // asked for last, so it is read after DvTextRecTime. The comparison accepts null on both
        // sides.
        EXPECT_STREQ(t.TimeMark(), r.mark) << r.mode;
        EXPECT_EQ(t.Text(DvTextIris, f), r.iris) << r.mode;
    }

    // Midnight and noon on the 12-hour clock.
    CDvItemTexts t(DvTextVariant::Panel);
    t.Settings().twelveHour = true;
    // Hour 0 and hour 12 both read as 12, so only the mark tells them apart.
    EXPECT_EQ(t.Text(DvTextRecTime, Frame(packs, 0, Time(2004, 7, 1, 0, 1, 2))), "12:01:02");
    EXPECT_STREQ(t.TimeMark(), "AM");
    EXPECT_EQ(t.Text(DvTextRecTime, Frame(packs, 0, Time(2004, 7, 1, 12, 1, 2))), "12:01:02");
    EXPECT_STREQ(t.TimeMark(), "PM");
    // The time is shown from the frame's time, which the owner may have adjusted.
    EXPECT_EQ(t.Text(DvTextRecDate, Frame(packs, 0, Time(2015, 1, 1, 0, 30, 0))), "01/01/2015");
}

TEST(DvItemTexts, PanelDateAndTimeOfMissingOrInvalidPacks)
{
    CDvItemTexts t(DvTextVariant::Panel);
    // A date whose day digit is above 9 is no date; the time beside it still shows.
    const DvPackTable badDate = Table({{0x62, 0xFF, 0xCA, 0xE7, 0x04}, fixtures::RecTimePack(1, 2, 3)});
    // The frame's own time is a valid date, yet it is not shown, because the pack is what fails.
    // Its day byte 0xCA has a low digit of 10.
    EXPECT_EQ(t.Text(DvTextRecDate, Frame(badDate, 0, Time(2000, 1, 1, 1, 2, 3))), "--/--/----");
    EXPECT_EQ(t.Text(DvTextRecTime, Frame(badDate, 0, Time(2000, 1, 1, 1, 2, 3))), "01:02:03");
    // The last byte holds the hours, and the low digit of 0xCB is 11. The date beside it is not
    // affected.
    const DvPackTable badTime = Table({fixtures::RecDatePack(2004, 7, 1), {0x63, 0xFF, 0x80, 0x80, 0xCB}});
    EXPECT_EQ(t.Text(DvTextRecTime, Frame(badTime)), "--:--:--");
    EXPECT_EQ(t.Text(DvTextRecDate, Frame(badTime)), "01/07/2004");
    // With no time shown there is no mark either.
    EXPECT_EQ(t.TimeMark(), nullptr);
}

TEST(DvItemTexts, BurnInDateAndTimeWithoutCustomFormats)
{
    const DvPackTable both = Table({fixtures::RecDatePack(2004, 7, 1), fixtures::RecTimePack(9, 8, 7)});
    const DvPackTable dateOnly = Table({fixtures::RecDatePack(2004, 7, 1)});
    const SYSTEMTIME t = Time(2004, 7, 1, 9, 8, 7);
    // base says that a starting date and time was given by the user of the settings, which makes
    // f.time usable in a mode that otherwise shows nothing.
    struct Row {
        const DvPackTable* packs;
        int32_t mode;
        bool base;
        bool twelve;
        const char* date;
        const char* time;
    };
    // In mode 2 each text needs its own pack, so a table with only the date leaves the time empty.
    // Modes 3, 7 and 8 and a given base time take the value from the frame and ask for no pack.
    // Unlike the panel, the burn-in appends AM or PM to the time itself.
    const Row rows[] = {
        {&both, 2, false, false, "01/07/2004", "09:08:07"},
        {&both, 2, false, true, "01/07/2004", "09:08:07AM"},
        {&dateOnly, 2, false, false, "01/07/2004", ""},
        {&dateOnly, 7, false, false, "01/07/2004", "09:08:07"},
        {&dateOnly, 8, false, true, "01/07/2004", "09:08:07AM"},
        {&dateOnly, 1, true, false, "01/07/2004", "09:08:07"},   // a given base date/time
        {&dateOnly, 1, false, false, "", ""},
        {&dateOnly, 3, false, false, "01/07/2004", "09:08:07"},   // the container's recording time
    };
    for (const Row& r : rows) {
        CDvItemTexts b(DvTextVariant::BurnIn);
        b.Settings().dateSourceMode = r.mode;
        b.Settings().baseTimeGiven = r.base;
        b.Settings().twelveHour = r.twelve;
        EXPECT_EQ(b.Text(DvTextRecDate, Frame(*r.packs, 0, t)), r.date) << r.mode;
        EXPECT_EQ(b.Text(DvTextRecTime, Frame(*r.packs, 0, t)), r.time) << r.mode;
    }
    CDvItemTexts b(DvTextVariant::BurnIn);
    b.Settings().twelveHour = true;
    // The hours wrap as on the panel: 0 becomes 12 AM, 12 stays 12 PM and 23 becomes 11 PM.
    EXPECT_EQ(b.Text(DvTextRecTime, Frame(both, 0, Time(2004, 7, 1, 0, 0, 1))), "12:00:01AM");
    EXPECT_EQ(b.Text(DvTextRecTime, Frame(both, 0, Time(2004, 7, 1, 12, 0, 1))), "12:00:01PM");
    EXPECT_EQ(b.Text(DvTextRecTime, Frame(both, 0, Time(2004, 7, 1, 23, 0, 1))), "11:00:01PM");
    // The settings are read again for each text, so a new order takes effect on the same object at
    // once.
    b.Settings().dateOrder = 2;
    EXPECT_EQ(b.Text(DvTextRecDate, Frame(both, 0, t)), "07/01/2004");
    b.Settings().dateOrder = 3;
    EXPECT_EQ(b.Text(DvTextRecDate, Frame(both, 0, t)), "2004-07-01");
}

TEST(DvItemTexts, BurnInCustomFormatsInFourLocales)
{
    const DvPackTable packs = Table({fixtures::RecDatePack(2004, 7, 1), fixtures::RecTimePack(15, 4, 5)});
    const SYSTEMTIME t = Time(2004, 7, 1, 15, 4, 5);   // a Thursday
    struct Row {
        LCID lcid;
        const char* date;
        const char* time;
    };
    // %A, %B and %p are filled from the loaded names, while the order of the parts stays as the
    // format has it. The # in %#d drops the leading zero, giving 1 and not 01. The German and
    // French rows still expect PM.
    const Row rows[] = {
        {kEnglish, "Thursday 1 July 2004", "03:04 PM"},
        {kGerman, "Donnerstag 1 Juli 2004", "03:04 PM"},
        {kFrench, "jeudi 1 juillet 2004", "03:04 PM"},
        {kJapanese, "木曜日 1 7月 2004", "03:04 午後"},
    };
    for (const Row& r : rows) {
        CDvItemTexts b(DvTextVariant::BurnIn);
        // The names must be loaded before a text is asked for, since the format itself carries no
        // language.
        b.TimeFormatter().Names().Load(r.lcid);
        b.SetDateFormat("%A %#d %B %Y");
        b.SetTimeFormat("%I:%M %p");
        EXPECT_EQ(b.Text(DvTextRecDate, Frame(packs, 0, t)), r.date) << std::hex << r.lcid;
        EXPECT_EQ(b.Text(DvTextRecTime, Frame(packs, 0, t)), r.time) << std::hex << r.lcid;
    }
}

TEST(DvItemTexts, BurnInCustomFormatsNeedBothPacksAndTakeTheZone)
{
    const SYSTEMTIME t = Time(2004, 7, 1, 15, 4, 5);
    CDvItemTexts b(DvTextVariant::BurnIn);
    b.TimeFormatter().Names().Load(kEnglish);
    b.SetDateFormat("%F");
    b.SetTimeFormat("%T%z");
    // The date alone does not show through a custom format.
    const DvPackTable dateOnly = Table({fixtures::RecDatePack(2004, 7, 1, 0x09)});
    // The same table would show its date without a custom format; with one, both packs must be
    // there before either text appears.
    EXPECT_EQ(b.Text(DvTextRecDate, Frame(dateOnly, 0, t)), "");
    EXPECT_EQ(b.Text(DvTextRecTime, Frame(dateOnly, 0, t)), "");

    // The zone byte holds its hours as two decimal digits. From 13 up, 24 is subtracted: 0x19 is
    // 19, so 19 - 24 gives -05:00, and 0x13 gives -11:00. 0x12 stays +12:00. In 0xC1 the top two
    // bits are flags, which leaves 01.
    struct Row {
        uint8_t zone;
        const char* time;
    };
    // Zone hours of 13 and more lie west of UTC; above 24 or all ones change nothing.
    const Row rows[] = {
        {0x09, "15:04:05+09:00"}, {0x00, "15:04:05+00:00"}, {0x12, "15:04:05+12:00"}, {0x13, "15:04:05-11:00"},
        {0x19, "15:04:05-05:00"}, {0x24, "15:04:05+00:00"}, {0x25, "15:04:05+00:00"}, {0xFF, "15:04:05+00:00"},
        {0xC1, "15:04:05+01:00"},   // daylight-saving and half-hour flags above the digits are not read
    };
    // One object serves all the rows in order, so the rows for 0x25 and 0xFF come after one that
    // has just given +00:00.
    for (const Row& r : rows) {
        const DvPackTable packs = Table({fixtures::RecDatePack(2004, 7, 1, r.zone), fixtures::RecTimePack(15, 4, 5)});
        EXPECT_EQ(b.Text(DvTextRecTime, Frame(packs, 0, t)), r.time) << std::hex << int(r.zone);
        EXPECT_EQ(b.Text(DvTextRecDate, Frame(packs, 0, t)), "2004-07-01");
    }

    // A file time or a base time shows without packs, and without a zone of its own.
    CDvItemTexts f(DvTextVariant::BurnIn);
    f.SetTimeFormat("%T%z");
    f.Settings().dateSourceMode = 7;
    const DvPackTable none = Table({});
    // Mode 7 takes the time from the frame. No pack supplies a zone, so %z adds nothing, not even
    // +00:00.
    EXPECT_EQ(f.Text(DvTextRecTime, Frame(none, 0, t)), "15:04:05");
    f.Settings().dateSourceMode = 2;
    // Back in the camera's own mode the missing packs blank the text again, until a base time is
    // given.
    EXPECT_EQ(f.Text(DvTextRecTime, Frame(none, 0, t)), "");
    f.Settings().baseTimeGiven = true;
    EXPECT_EQ(f.Text(DvTextRecTime, Frame(none, 0, t)), "15:04:05");

    // A custom text longer than the buffer keeps 255 characters.
    CDvItemTexts l(DvTextVariant::BurnIn);
    // A base time is set so that the date shows without packs and the length of the format is all
    // that counts.
    l.Settings().baseTimeGiven = true;
    l.SetDateFormat(std::string(300, 'x').c_str());
    EXPECT_EQ(l.Text(DvTextRecDate, Frame(none, 0, t)), std::string(255, 'x'));
}

TEST(DvItemTexts, CameraValuesOnlyFromTheCamerasOwnDate)
{
    // All of these packs are valid, so a blank text below can only come from the mode or from the
    // availability flag.
    const DvPackTable packs =
        Table({fixtures::TimecodePack({1, 2, 3, 4, false}), fixtures::Camera1Pack(27, 0, 1, 0, 0x7F),
               fixtures::AauxSourcePack(DvSystem::Pal, 1, 0, false)});
    // Every mode tried here is something other than 2. Showing the camera's values beside a date
    // from elsewhere is ruled out for both variants.
    for (int32_t mode : {1, 3, 7, 8, 9}) {
        CDvItemTexts p(DvTextVariant::Panel), b(DvTextVariant::BurnIn);
        p.Settings().dateSourceMode = b.Settings().dateSourceMode = mode;
        EXPECT_EQ(p.Text(DvTextTimecode, Frame(packs)), "--:--:--:--") << mode;
        EXPECT_EQ(p.Text(DvTextIris, Frame(packs)), "f---") << mode;
        EXPECT_EQ(p.Text(DvTextAudioMode, Frame(packs)), "------") << mode;
        EXPECT_EQ(b.Text(DvTextIris, Frame(packs)), "") << mode;
        EXPECT_EQ(b.Text(DvTextFocusPosition, Frame(packs)), "") << mode;
    }
    // The panel also wants the date source to be available; the burn-in does not ask.
    CDvItemTexts p(DvTextVariant::Panel), b(DvTextVariant::BurnIn);
    // The mode is left at its default, which lets camera values through, so the flag alone makes
    // the difference. Gain code 1 is 1 * 3 - 3 = 0 dB.
    p.Settings().dateSourceAvailable = b.Settings().dateSourceAvailable = false;
    EXPECT_EQ(p.Text(DvTextGain, Frame(packs)), "--dB");
    EXPECT_EQ(b.Text(DvTextGain, Frame(packs)), "0dB");
    EXPECT_EQ(b.Text(DvTextTimecode, Frame(packs)), "01:02:03:04");
}

TEST(DvItemTexts, ShutterFollowsTheRateItIsShownAt)
{
    // The same value converts by the 60 Hz series until the rate is known, then by the 50 Hz one:
    // 1 / (84 x 64 us) gives 186, nearest 180 at 60 Hz and 215 at 50 Hz.
    const DvPackTable packs = Table({fixtures::ShutterPack(84)});
    CDvItemTexts b(DvTextVariant::BurnIn);
    b.Settings().rateType = 0;
    b.Settings().linePeriod = 6.4e-05;
    EXPECT_EQ(b.Text(DvTextShutter, Frame(packs)), "180");
    b.Settings().rateType = FrameRate25;
    EXPECT_EQ(b.Text(DvTextShutter, Frame(packs)), "215");
    b.Settings().rateType = FrameRate30;
    EXPECT_EQ(b.Text(DvTextShutter, Frame(packs)), "180");
    // NTSC line period.
    CDvItemTexts p(DvTextVariant::Panel);
    p.Settings().rateType = FrameRate2997Drop;
    p.Settings().linePeriod = 6.3492e-05;
    // 262 lines of 63.492 us last about 16.6 ms, which is 1/60 s. Three lines are about 1/5250 s,
    // and the nearest step of the series is 4000.
    EXPECT_EQ(p.Text(DvTextShutter, Frame(Table({fixtures::ShutterPack(262)}))), "60");
    EXPECT_EQ(p.Text(DvTextShutter, Frame(Table({fixtures::ShutterPack(3)}))), "4000");
    // A frame without the pack between two that have it: the earlier value must not linger, and
    // the same value must show again afterwards.
    EXPECT_EQ(p.Text(DvTextShutter, Frame(Table({}))), "----");
    EXPECT_EQ(p.Text(DvTextShutter, Frame(Table({fixtures::ShutterPack(262)}))), "60");
}

TEST(DvItemTexts, UserTextOfTheBurnIn)
{
    CDvItemTexts b(DvTextVariant::BurnIn);
    const DvPackTable none = Table({});
    EXPECT_EQ(b.Text(DvTextUserText, Frame(none)), "");
    b.FileNameTemplate().SetPath("/home/anna/Videos/trip.avi");
    // @f is the file name without its extension, @e the extension and @@ a plain @ sign. The path
    // has to be set for the first two to have a value.
    b.SetUserText("@f (@e) @@ 2004");
    EXPECT_EQ(b.Text(DvTextUserText, Frame(none)), "trip (avi) @ 2004");
    b.SetUserText("");
    EXPECT_EQ(b.Text(DvTextUserText, Frame(none)), "");
    // An expansion of 256 characters or more keeps 255.
    const std::string name(200, 'n');
    b.FileNameTemplate().SetPath(("/v/" + name + ".avi").c_str());
    // @F is the name with its extension, here 204 characters. Two of them and a space make 409, so
    // the cut falls 50 characters into the second name.
    b.SetUserText("@F @F");
    EXPECT_EQ(b.Text(DvTextUserText, Frame(none)), (name + ".avi " + name).substr(0, 255));
    // 255 characters are the most that fit, and they pass whole; with 256 the last one is lost.
    b.SetUserText(std::string(255, 'u').c_str());
    EXPECT_EQ(b.Text(DvTextUserText, Frame(none)).size(), 255u);
    b.SetUserText((std::string(256, 'u')).c_str());
    EXPECT_EQ(b.Text(DvTextUserText, Frame(none)).size(), 255u);
    // Characters are cut whole.
    std::string wide;
    for (int i = 0; i < 300; ++i)
        wide += "é";
    // The limit counts characters, not bytes: each of these takes two bytes in UTF-8, so 255 of
    // them are 510 bytes.
    b.SetUserText(wide.c_str());
    EXPECT_EQ(b.Text(DvTextUserText, Frame(none)), wide.substr(0, 255 * 2));
    // The panel has no user text.
    CDvItemTexts p(DvTextVariant::Panel);
    p.SetUserText("text");
    EXPECT_EQ(p.Text(DvTextUserText, Frame(none)), "");
}

TEST(DvItemTexts, FormatIntoCallersBuffer)
{
    const DvPackTable packs = Table({fixtures::Camera1Pack(62, 0, 0, 0, 0)});
    CDvItemTexts p(DvTextVariant::Panel);
    char buffer[CDvItemTexts::kPanelBufferChars];
    // The result is the length written, without the closing zero.
    EXPECT_EQ(p.Format(DvTextIris, Frame(packs), buffer, sizeof buffer), 5u);
    EXPECT_STREQ(buffer, "CLOSE");
    char small[4];
    // Four bytes hold three characters and the closing zero, and the result counts what was
    // written, not what the full text would need.
    EXPECT_EQ(p.Format(DvTextIris, Frame(packs), small, sizeof small), 3u);
    EXPECT_STREQ(small, "CLO");
    // A null buffer is accepted whatever size is passed with it, and reports nothing written.
    EXPECT_EQ(p.Format(DvTextIris, Frame(packs), nullptr, 10), 0u);

    CDvItemTexts b(DvTextVariant::BurnIn);
    b.SetUserText("ééé");
    char two[4];
    // The length is in bytes. One character takes two bytes and the zero a third; a second
    // character would need five in all, so it is left out and one byte stays unused.
    EXPECT_EQ(b.Format(DvTextUserText, Frame(packs), two, sizeof two), 2u);   // never half a character
    EXPECT_STREQ(two, "é");
}

TEST(DvItemTexts, RecordingDateAndTimeOfThePacks)
{
    int32_t y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    // The pack keeps only two digits of the year, and the 90 passed in decides the century: 89
    // lies below it and becomes 2089, while 90 itself becomes 1990. With a limit of 96 further
    // down, 95 becomes 2095.
    ASSERT_TRUE(DvPackRecordingDate(Table({fixtures::RecDatePack(2089, 12, 31)}), 90, y, mo, d));
    EXPECT_EQ(y, 2089);
    EXPECT_EQ(mo, 12);
    EXPECT_EQ(d, 31);
    ASSERT_TRUE(DvPackRecordingDate(Table({fixtures::RecDatePack(1990, 1, 2)}), 90, y, mo, d));
    EXPECT_EQ(y, 1990);
    ASSERT_TRUE(DvPackRecordingDate(Table({fixtures::RecDatePack(1995, 1, 2)}), 96, y, mo, d));
    EXPECT_EQ(y, 2095);
    EXPECT_FALSE(DvPackRecordingDate(Table({}), 90, y, mo, d));
    ASSERT_TRUE(DvPackRecordingTime(Table({fixtures::RecTimePack(23, 59, 58)}), h, mi, s));
    EXPECT_EQ(h * 10000 + mi * 100 + s, 235958);
    // The low digit of the hour byte 0xCA is 10, so the time is refused as a whole.
    EXPECT_FALSE(DvPackRecordingTime(Table({{0x63, 0xFF, 0x80, 0x80, 0xCA}}), h, mi, s));

    // A stream of frames: a lost date or time stands in from the frame before.
    DvLastValidDateTime last;
    SYSTEMTIME t{};
    // Both start as true to prove that the call clears them.
    bool dv = true, tv = true;
    DvPackDateTime(Table({}), 90, last, t, &dv, &tv);
    EXPECT_FALSE(dv || tv);
    // With nothing remembered yet the time is still filled, with midnight on 1 January 2000.
    // Callers have to look at the flags to tell this from a recorded date.
    EXPECT_EQ(t.wYear * 10000 + t.wMonth * 100 + t.wDay, 20000101);
    EXPECT_EQ(t.wHour + t.wMinute + t.wSecond, 0);
    const DvPackTable both = Table({fixtures::RecDatePack(2004, 7, 1), fixtures::RecTimePack(12, 30, 15)});
    DvPackDateTime(both, 90, last, t, &dv, &tv);
    EXPECT_TRUE(dv && tv);
    EXPECT_EQ(t.wDayOfWeek, 4);   // Thursday
    // Only the time is present. The date comes from the frame before and its flag is false, so a
    // value that stands in can be told from one that was read.
    DvPackDateTime(Table({fixtures::RecTimePack(12, 30, 16)}), 90, last, t, &dv, &tv);
    EXPECT_FALSE(dv);
    EXPECT_TRUE(tv);
    EXPECT_EQ(t.wYear * 10000 + t.wMonth * 100 + t.wDay, 20040701);
    EXPECT_EQ(t.wSecond, 16);

    int32_t zone = 0;
    EXPECT_TRUE(DvPackTimeZone(Table({fixtures::RecDatePack(2004, 7, 1, 0x13)}), zone));
    // The zone is in minutes: 0x13 is 13 hours, 13 - 24 is -11, and -11 * 60 is -660.
    EXPECT_EQ(zone, -660);
    EXPECT_FALSE(DvPackTimeZone(Table({fixtures::RecDatePack(2004, 7, 1, 0xFF)}), zone));
    EXPECT_FALSE(DvPackTimeZone(Table({fixtures::RecDatePack(2004, 7, 1, 0x25)}), zone));
}
