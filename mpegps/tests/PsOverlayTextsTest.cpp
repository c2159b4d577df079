// The texts the program-stream burn-in draws: from a table of camera records and of ".THM" values,
// nothing where the panel would show a placeholder, the file progress and picture type, the user's
// date formats with the record's time zone (and none for a record without one), and the grid's
// character sizes.

#include "core/overlay/OverlayItems.h"
#include "core/overlay/OverlaySurface.h"
#include "fixtures/PsWriter.h"
#include "mpegps/PsOverlayGrid.h"
#include "mpegps/PsOverlayTexts.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Checks the burn-in's strings and layout without a filter graph or a stream. The text tests set
// values in a synthetic camera record or in Settings().thm, fill a PsOverlayFrame and compare what
// Text returns for one item. ItemOf finds that item's index by scanning kOverlayItemTable for the
// bit, and gives -1 for a bit the table lacks. A frame refers to its record and date by pointer,
// so both have to outlive the Text calls. The grid tests lay a CPsOverlayGrid on a surface and
// compare the sizes it works out.
int ItemOf(int32_t bit)
{
    for (int i = 0; i < kOverlayItems; ++i)
        if (kOverlayItemTable[size_t(i)].bit == bit)
            return i;
    return -1;
}

// One row changes a default record through set, then names the item and the text expected for it.
// decimalDegrees stands last with a default, so rows that don't concern degrees can leave it out.
struct RecordCase {
    const char* name;
    std::function<void(fixtures::AriRecordValues&)> set;
    int32_t bit;
    const char* text;
    bool decimalDegrees = false;
};

TEST(PsOverlayTexts, CameraItemsOfTheRecord)
{
    const RecordCase cases[] = {
        {"iris 0", [](auto& v) { v.iris = 0; }, OverlayBitIris, ""},
        {"iris closed", [](auto& v) { v.iris = 0xFFFE; }, OverlayBitIris, "CLOSE"},
        {"iris 2.8", [](auto& v) { v.iris = 280; }, OverlayBitIris, "f2.8"},
        {"iris 11", [](auto& v) { v.iris = 1100; }, OverlayBitIris, "f11"},
        {"shutter", [](auto& v) { v.shutterDivisor = 1; v.shutterValue = 250; }, OverlayBitShutter, "250"},
        {"gain", [](auto& v) { v.gain = -3; }, OverlayBitGain, "-3dB"},
        {"exposure", [](auto& v) { v.exposureMode = 7; }, OverlayBitExposure, "07?"},
        {"white balance", [](auto& v) { v.whiteBalance = 20; }, OverlayBitWhiteBalance, "SUNLGT"},
        {"focus mode", [](auto& v) { v.focusMode = 1; }, OverlayBitFocusMode, "MANL"},
        {"infinite focus", [](auto& v) { v.focusDenominator = 0; }, OverlayBitFocusDistance, "INF"},
        {"stabiliser", [](auto& v) { v.stabiliser = 1; }, OverlayBitStabiliser, "~OFF"},
        {"latitude", [](auto& v) {
             v.gps = true;
             v.latitude[0] = {35, 1};
             v.latitude[1] = {39, 1};
             // Positions are fractions of degrees, minutes and seconds: 305/10 gives the 30.5
             // seconds of the expected text.
             v.latitude[2] = {305, 10};
         },
         OverlayBitLatitude, "35\xC2\xB0 39' 30.5\" N"},
        {"latitude in degrees", [](auto& v) {
             v.gps = true;
             v.latitude[0] = {35, 1};
             v.latitude[1] = {39, 1};
             // The same position as in the row above, as one number: 35 + 39/60 + 30.5/3600 =
             // 35.658472.
             v.latitude[2] = {305, 10};
         },
         OverlayBitLatitude, "35.658472\xC2\xB0", true},
        {"seconds cut at 59.9", [](auto& v) {
             v.gps = true;
             v.latitude[0] = {35, 1};
             v.latitude[1] = {39, 1};
             // 5999/100 is 59.99 seconds. Rounding to one decimal would print 60.0, which is no
             // valid seconds value, so the digits are cut to 59.9.
             v.latitude[2] = {5999, 100};
         },
         OverlayBitLatitude, "35\xC2\xB0 39' 59.9\" N"},
        {"no GPS", [](auto& v) { v.gps = false; }, OverlayBitLatitude, ""},
        {"altitude", [](auto& v) { v.gps = true; v.altitude = {125, 10}; }, OverlayBitAltitude, "12.5 m"},
        {"speed", [](auto& v) { v.gps = true; v.speed = {30, 1}; }, OverlayBitSpeed, "30.0 km/h"},
        {"track", [](auto& v) { v.gps = true; v.direction = {90, 1}; }, OverlayBitTrack, "90.0\xC2\xB0 T"},
        {"time code", [](auto&) {}, OverlayBitTimeCode, ""},
    };
    for (const RecordCase& c : cases) {
        SCOPED_TRACE(c.name);
        fixtures::AriRecordValues v;
        c.set(v);
        // The bytes need a name of their own: the frame takes a bare pointer to them, which would
        // dangle if they were a temporary.
        const fixtures::PsBytes record = fixtures::BuildAriRecord(v);
        CPsOverlayTexts texts;
        // The date source also decides where the camera items come from; PsDateCamera takes them
        // from the record.
        texts.Settings().dateSource = PsDateCamera;
        texts.Settings().decimalDegrees = c.decimalDegrees;
        PsOverlayFrame f;
        f.record = record.data();
        EXPECT_EQ(texts.Text(ItemOf(c.bit), f), c.text);
    }
}

TEST(PsOverlayTexts, ThmValuesAndWhatOtherSourcesLeaveEmpty)
{
    struct Case {
        const char* name;
        int32_t mode;
        std::function<void(JpegExifValues&)> set;
        int32_t bit;
        const char* text;
    };
    const Case cases[] = {
        {"exposure time", PsDateThm, [](JpegExifValues& t) { t.exposureTime = 1.0f / 125; }, OverlayBitShutter, "125"},
        {"long exposure", PsDateThm, [](JpegExifValues& t) { t.exposureTime = 2.0f; }, OverlayBitShutter, "2.0s"},
        {"no exposure time", PsDateThm, [](JpegExifValues& t) { t.exposureTime = 0; }, OverlayBitShutter, ""},
        {"f-number", PsDateThm, [](JpegExifValues& t) { t.fNumber = 4.0f; }, OverlayBitIris, "f4.0"},
        {"gain control", PsDateThm, [](JpegExifValues& t) { t.gainControl = 2; }, OverlayBitGain, "HIUP"},
        {"other gain control", PsDateThm, [](JpegExifValues& t) { t.gainControl = 7; }, OverlayBitGain, ""},
        {"program", PsDateThm, [](JpegExifValues& t) { t.exposureProgram = 3; }, OverlayBitExposure, "IRIS"},
        {"no exposure mode", PsDateThm, [](JpegExifValues& t) { t.exposureMode = -1; }, OverlayBitExposure, ""},
        {"light source", PsDateThm, [](JpegExifValues& t) { t.lightSource = 10; }, OverlayBitWhiteBalance, "CLOUDY"},
        {"unknown light source", PsDateThm, [](JpegExifValues& t) { t.lightSource = 5; }, OverlayBitWhiteBalance, ""},
        {"no white balance", PsDateThm, [](JpegExifValues& t) { t.whiteBalance = -1; }, OverlayBitWhiteBalance, ""},
        {"distance", PsDateThm, [](JpegExifValues& t) { t.subjectDistance = 2.5f; }, OverlayBitFocusDistance, "2.5"},
        {"far distance", PsDateThm, [](JpegExifValues& t) { t.subjectDistance = 20000; }, OverlayBitFocusDistance,
         "INF"},
        {"no focus mode from the picture", PsDateThm, [](JpegExifValues&) {}, OverlayBitFocusMode, ""},
        {"no GPS from the picture", PsDateThm, [](JpegExifValues&) {}, OverlayBitLatitude, ""},
        {"no camera item from the .MOI date", PsDateMoi, [](JpegExifValues& t) { t.fNumber = 4.0f; }, OverlayBitIris,
         ""},
    };
    // Every row gets a camera record although none uses PsDateCamera, so a text wrongly taken from
    // the record instead of the picture's values can show up.
    const fixtures::PsBytes record = fixtures::BuildAriRecord({});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CPsOverlayTexts texts;
        // The mode matters as much as the value: an f-number of 4.0 gives "f4.0" under PsDateThm,
        // but an empty text under PsDateMoi.
        texts.Settings().dateSource = c.mode;
        c.set(texts.Settings().thm);
        PsOverlayFrame f;
        f.record = record.data();
        EXPECT_EQ(texts.Text(ItemOf(c.bit), f), c.text);
    }
}

TEST(PsOverlayTexts, ProgressTypeDateAndTime)
{
    // One object and one frame serve the whole test, so settings add up from step to step and the
    // order of the checks matters.
    CPsOverlayTexts texts;
    texts.Settings().dateSource = PsDateCamera;
    SYSTEMTIME date{};
    date.wYear = 2010;
    date.wMonth = 7;
    date.wDay = 15;
    date.wHour = 0;
    date.wMinute = 5;
    date.wSecond = 9;
    PsOverlayFrame f;
    f.date = &date;
    f.counter = 0;
    f.rateCode = 2;
    f.frameType = 3;
    EXPECT_EQ(texts.Text(ItemOf(OverlayBitCounter), f), "00:00:00:00");
    // At 30 numbers a second 1800 frames make one minute. Drop-frame counting skips the numbers 00
    // and 01 at the start of that minute, so the label is 00:01:00;02.
    f.counter = 1800;
    f.rateCode = 4;
    EXPECT_EQ(texts.Text(ItemOf(OverlayBitCounter), f), "00:01:00;02");
    // Changes the separators alone: the digits stay those of the check before, with semicolons
    // throughout.
    texts.dropNotation = 1;
    EXPECT_EQ(texts.Text(ItemOf(OverlayBitCounter), f), "00;01;00;02");
    // The second argument turns the counter into the plain frame number. It stays on for the rest
    // of the test, which doesn't read the counter again.
    texts.Items().SetDisplayItems(kOverlayDefaultItems, true);
    EXPECT_EQ(texts.Text(ItemOf(OverlayBitCounter), f), "1800");
    EXPECT_EQ(texts.Text(ItemOf(OverlayBitPictureType), f), "B");
    // A type without a letter of its own still draws a question mark instead of leaving the item
    // empty.
    f.frameType = 0;
    EXPECT_EQ(texts.Text(ItemOf(OverlayBitPictureType), f), "?");
    EXPECT_EQ(texts.Text(ItemOf(OverlayBitDate), f), "15/07/2010");
    texts.Settings().dateOrder = 2;
    EXPECT_EQ(texts.Text(ItemOf(OverlayBitDate), f), "07/15/2010");
    texts.Settings().dateOrder = 3;
    EXPECT_EQ(texts.Text(ItemOf(OverlayBitDate), f), "2010-07-15");
    EXPECT_EQ(texts.Text(ItemOf(OverlayBitTime), f), "00:05:09");
    // Hour 0 is the edge case of the 12-hour clock: it has to read 12 AM, not 00.
    texts.Settings().twelveHour = true;
    EXPECT_EQ(texts.Text(ItemOf(OverlayBitTime), f), "12:05:09AM");
    f.date = nullptr;
    EXPECT_EQ(texts.Text(ItemOf(OverlayBitTime), f), "");
    EXPECT_EQ(texts.Text(ItemOf(OverlayBitDate), f), "");
}

TEST(PsOverlayTexts, AStillsTimeCodeIsItsPresentationTime)
{
    CPsOverlayTexts texts;
    PsOverlayFrame f;
    f.still = true;
    // 1800 is a decoy: were the frame counter used for a still, the first row couldn't give
    // 00:00:00.000.
    f.counter = 1800;
    // 90 ticks make a millisecond, rounded to the nearest: 44 ticks (0.49 ms) give 0 and 45 (0.5
    // ms) give 1. In the fourth row 3723 s is 1 h 2 min 3 s, and 4500 ticks add 50 ms.
    const std::pair<int64_t, const char*> cases[] = {
        {0, "00:00:00.000"},
        {44, "00:00:00.000"},
        {45, "00:00:00.001"},
        {90000LL * 3723 + 4500, "01:02:03.050"},
        {90000LL * 3600 * 25, "01:00:00.000"},                 // hours modulo 24
        {(1LL << 33) + 90000, "00:00:01.000"},                  // only the lowest 33 bits
    };
    for (const auto& [pts, text] : cases) {
        f.pts90k = pts;
        EXPECT_EQ(texts.Text(ItemOf(OverlayBitCounter), f), text) << pts;
    }
}

TEST(PsOverlayTexts, CustomFormatsShowTheRecordsZoneAndNoneWithoutOne)
{
    fixtures::AriRecordValues zoned;
    // 540 minutes are nine hours, which %z prints as +09:00.
    zoned.timeZoneMinutes = 540;
    fixtures::AriRecordValues unzoned;
    unzoned.hasTimeZone = false;
    const fixtures::PsBytes withZone = fixtures::BuildAriRecord(zoned), without = fixtures::BuildAriRecord(unzoned);
    SYSTEMTIME date{};
    date.wYear = 2010;
    date.wMonth = 7;
    date.wDay = 15;
    date.wHour = 14;
    date.wMinute = 30;

    CPsOverlayTexts texts;
    texts.Settings().dateSource = PsDateCamera;
    texts.Items().SetDateFormat("%Y %H:%M%z");
    PsOverlayFrame f;
    f.date = &date;
    f.record = withZone.data();
    EXPECT_EQ(texts.Text(ItemOf(OverlayBitDate), f), "2010 14:30+09:00");
    // With a record that has no zone, %z leaves nothing behind, neither a sign nor +00:00.
    f.record = without.data();
    EXPECT_EQ(texts.Text(ItemOf(OverlayBitDate), f), "2010 14:30");
    // A date from a companion file carries no zone; without a date nothing is drawn.
    texts.Settings().dateSource = PsDateMoi;
    EXPECT_EQ(texts.Text(ItemOf(OverlayBitDate), f), "2010 14:30");
    f.date = nullptr;
    EXPECT_EQ(texts.Text(ItemOf(OverlayBitDate), f), "");
}

TEST(PsOverlayGrid, CharacterHeightFollowsThePictureAndTheBlock)
{
    struct Case {
        // x and y are the shape of one pixel, not of the picture; percent is the share of the
        // picture the text block takes.
        int width, height, x, y, percent;
        bool fourThree;
        int fontHeight;
    };
    // The picture's shape follows from size and pixel shape: 720 x 16 / (576 x 15) is 1.33, but
    // 720 x 64 / (576 x 45) is 1.78. Heights are rounded to the nearest pixel: 4.6 % of 576 is
    // 26.5 (26.496) and gives 26, 4.3 % is 24.8 and gives 25, 5 % is 28.8 and gives 29.
    const Case cases[] = {
        {1920, 1080, 1, 1, 90, false, 54},   // wider than 4:3: 5 %
        {720, 576, 16, 15, 90, false, 26},   // 4:3: 4.6 %
        {720, 576, 16, 15, 80, false, 25},   // 4:3: 4.3 %
        {720, 576, 64, 45, 90, false, 29},   // 16:9 pixels: 5 %
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " " << c.x << ":" << c.y << " " << c.percent);
        COverlaySurface surface;
        ASSERT_TRUE(surface.Create(c.width, c.height, 32, false));
        CPsOverlayGrid grid;
        // Percent, aspect and the 4:3 flag go in before Lay, and the sizes are read after it.
        grid.percent = c.percent;
        grid.aspect = OverlayAspect{c.x, c.y};
        grid.fourThree = c.fourThree;
        ASSERT_TRUE(grid.Lay(surface, c.width, c.height));
        EXPECT_EQ(grid.FontHeight(), c.fontHeight);
        if (c.width == 1920) {
            // 90 % of 1920 is 1728. The 10 % left over vertically is split into two margins of 54
            // lines, so the block ends at 1080 - 54 = 1026 and row GridR3 starts one cell above
            // that.
            EXPECT_EQ(grid.BlockWidth(), 1728);
            EXPECT_EQ(grid.Row(GridR3), 1026 - grid.CellHeight());
        }
    }
}

TEST(PsOverlayGrid, AFourThreeAreaOnStandardDefinitionNarrowsEachCharacterByAPixel)
{
    COverlaySurface surface;
    ASSERT_TRUE(surface.Create(720, 576, 32, false));
    // Both grids keep their default percent and aspect, so the flag is the only difference between
    // them.
    CPsOverlayGrid plain, narrowed;
    ASSERT_TRUE(plain.Lay(surface, 720, 576));
    narrowed.fourThree = true;
    ASSERT_TRUE(narrowed.Lay(surface, 720, 576));
    EXPECT_EQ(narrowed.CellWidth(), plain.CellWidth() - 1);
    // The block is 4:3 of 90 % of the height: 576 x 0.9 x 4/3 = 691.2. Adding 150, half the
    // divisor, rounds the integer division to the nearest, here 691.
    EXPECT_EQ(narrowed.BlockWidth(), (576 * 90 * 4 + 150) / 300);
}

} // namespace
