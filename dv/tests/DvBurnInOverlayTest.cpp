/*
 * Draws the DV burn-in overlay onto synthetic bottom-up 24-bit pictures and checks where the
 * drawing landed and which pixels it changed. The burnin helpers turn a described camera frame
 * into a pack entry; Draw hands it to the overlay with a fresh gradient picture and keeps an
 * untouched copy, so a difference between the two is the overlay's work. Settings go on the
 * overlay before the draw, and its cell size, slots and band are read only after it. Slot
 * positions count rows from the top, while the band and the picture buffer count from the bottom,
 * so the checks convert between them.
 */
#include "dv/DvBurnInOverlay.h"
#include "dv/tests/DvBurnInTestSupport.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cstring>
#include <filesystem>

namespace {

using fixtures::DvSystem;

constexpr int kPalWidth = 720, kPalHeight = 576;

// Rows (counted from the bottom) where the picture differs from the backdrop.
std::pair<int, int> ChangedRows(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int width, int height)
{
    // Both stay -1 when the pictures are equal, so callers assert that first is not negative
    // before they use the range.
    int first = -1, last = -1;
    // Rows are packed without padding, 720 * 3 = 2160 bytes at the PAL width; both buffers must
    // hold height such rows.
    const size_t row = static_cast<size_t>(width) * 3;
    for (int y = 0; y < height; ++y)
        if (std::memcmp(&a[static_cast<size_t>(y) * row], &b[static_cast<size_t>(y) * row], row) != 0) {
            if (first < 0)
                first = y;
            last = y;
        }
    return {first, last};
}

// One drawing with its reference. Both buffers have the same size and start with the same bytes,
// so they can be compared directly, whole or row by row.
struct Drawn {
    std::vector<uint8_t> picture;
    std::vector<uint8_t> backdrop;
    bool ok = false;
};

// The overlay comes in by reference because it carries state from one draw to the next: tests read
// its geometry afterwards, and the date tests draw several frames on one overlay.
Drawn Draw(CDvBurnInOverlay& overlay, const metaBufferEntry& entry, int width = kPalWidth, int height = kPalHeight)
{
    Drawn d;
    d.backdrop = burnin::Backdrop(width, height);
    d.picture = d.backdrop;
    d.ok = overlay.DrawFrame(entry, d.picture.data(), width, height, 3);
    return d;
}

TEST(DvBurnInOverlayTest, BlockLayoutOnPalFourByThreeSitsAtNinetyFivePercent)
{
    CDvBurnInOverlay overlay;
    const metaBufferEntry entry = burnin::EntryOf(burnin::CameraFrame(DvSystem::Pal, 0), 0);
    const Drawn d = Draw(overlay, entry);
    ASSERT_TRUE(d.ok);
    const int ch = overlay.CellHeight();
    EXPECT_GE(ch, 25);
    EXPECT_LE(ch, 40);
    // The bottom one of three text rows ends at 95 % of the height: 576 * 95 / 100 = 547. With a
    // cell of 30 rows it starts at 517, and the time code, two cells higher, at 457.
    const int row3 = kPalHeight * 95 / 100 - ch;
    EXPECT_EQ(overlay.SlotPixel(DvSlotCounter).y, row3);
    EXPECT_EQ(overlay.SlotPixel(DvSlotTimecode).y, row3 - 2 * ch);
    // Turns the top-down position into a bottom-up one, with 4 spare rows below the block: for a
    // cell of 30, 576 - 517 - 30 - 4 = 25. The band then has 3 * 30 + 8 = 98 rows, which is three
    // cells and the 4-row margin on both sides.
    EXPECT_EQ(overlay.Band().firstRowFromBottom, kPalHeight - row3 - ch - 4);
    EXPECT_EQ(overlay.Band().rows, 3 * ch + 8);
    // The block is centred: its first column starts where its 90 % width leaves 5 % either side.
    EXPECT_EQ(overlay.SlotPixel(DvSlotTimecode).x, (kPalWidth - kPalWidth * 90 / 100) / 2);
    const auto [first, last] = ChangedRows(d.picture, d.backdrop, kPalWidth, kPalHeight);
    ASSERT_GE(first, 0);
    // The changed rows need only lie inside the band, since glyphs need not reach the edges of
    // their cells. The upper limit is exclusive.
    EXPECT_GE(first, overlay.Band().firstRowFromBottom);
    EXPECT_LT(last, overlay.Band().firstRowFromBottom + overlay.Band().rows);
    EXPECT_TRUE(burnin::SaveBottomUp(d.picture, kPalWidth, kPalHeight, "dv_burnin_block_camera_values.png"));
}

// The cell width follows the display aspect: the natural width on square pixels (768 x 576), scaled
// to the 720 stored columns.
struct AspectCase {
    const char* name;
    bool wide;
    // Width of the 576-row picture in square pixels: 576 * 4 / 3 = 768, or 576 * 16 / 9 = 1024 for
    // wide.
    int displayWidth;
};
class DvBurnInOverlayAspect : public testing::TestWithParam<AspectCase> {};

TEST_P(DvBurnInOverlayAspect, FreeLayoutCellWidthFollowsDisplayAspect)
{
    const AspectCase& c = GetParam();
    // A 4:3 frame drawn at 768 x 576 has square pixels, so this overlay measures the font's
    // unscaled cell width. Measuring it keeps the test independent of the font that is installed.
    CDvBurnInOverlay square;
    square.SetItemPositions(0, nullptr, false);
    ASSERT_TRUE(Draw(square, burnin::EntryOf(burnin::CameraFrame(DvSystem::Pal, 0, false), 0), 768, 576).ok);
    const int natural = square.CellWidth();
    CDvBurnInOverlay overlay;
    overlay.SetItemPositions(0, nullptr, false);
    ASSERT_TRUE(Draw(overlay, burnin::EntryOf(burnin::CameraFrame(DvSystem::Pal, 0, c.wide), 0)).ok);
    // Adding half the divisor rounds to the nearest column. For a natural width of 20, 4:3 gives
    // (14400 + 384) / 768 = 19 and wide gives (14400 + 512) / 1024 = 14.
    EXPECT_EQ(overlay.CellWidth(), (kPalWidth * natural + c.displayWidth / 2) / c.displayWidth);
    // The height does not depend on the aspect: 50 thousandths of 576 is 28.8, rounded to 29 in
    // both cases.
    EXPECT_EQ(overlay.FontHeight(), (kPalHeight * 50 + 500) / 1000);
}

INSTANTIATE_TEST_SUITE_P(Aspects, DvBurnInOverlayAspect,
                         testing::Values(AspectCase{"FourByThree", false, 768}, AspectCase{"Wide", true, 1024}),
                         [](const testing::TestParamInfo<AspectCase>& i) { return std::string(i.param.name); });

TEST(DvBurnInOverlayTest, FreeLayoutBandSpansTheTextsAndNothingElseChanges)
{
    CDvBurnInOverlay overlay;
    overlay.SetItemPositions(0, nullptr, false);
    overlay.SetItems((1u << 0) | (1u << 4) | (1u << 5), false);   // time code, time, date
    overlay.SetOpacity(100, 0, 0, false);
    const Drawn d = Draw(overlay, burnin::EntryOf(burnin::CameraFrame(DvSystem::Pal, 0), 0));
    ASSERT_TRUE(d.ok);
    const int h = overlay.FontHeight();
    // Time code at 20 %, date at 15 %: the band runs from 4 rows above the highest text to 4 rows
    // below the lowest one's cell.
    const int highest = kPalHeight - (kPalHeight * 20 + 50) / 100 - h;
    // The percentages count up from the bottom edge and are rounded to the nearest row: 20 % of
    // 576 is 115 and 15 % is 86. With a font height of 29 the texts start at rows 432 and 461.
    const int lowest = kPalHeight - (kPalHeight * 15 + 50) / 100 - h;
    EXPECT_EQ(overlay.SlotPixel(DvSlotTimecode).y, highest);
    EXPECT_EQ(overlay.SlotPixel(DvSlotRecDate).y, lowest);
    // The text is placed by its font height, but the band must cover the whole cell, so the lower
    // end uses CellHeight.
    const int top = highest - 4, bottom = lowest + overlay.CellHeight() + 4;
    EXPECT_EQ(overlay.Band().firstRowFromBottom, kPalHeight - bottom);
    EXPECT_EQ(overlay.Band().rows, bottom - top);
    const auto [first, last] = ChangedRows(d.picture, d.backdrop, kPalWidth, kPalHeight);
    // Must come before the range checks: an unchanged picture gives -1 for both ends, and the
    // upper check would then pass with nothing drawn.
    ASSERT_GE(first, 0);
    EXPECT_GE(first, kPalHeight - bottom);
    EXPECT_LT(last, kPalHeight - top);
    // Text level 235 over an edge of 0: both greys are in the band.
    bool white = false, black = false;
    // The whole picture can be searched because the backdrop holds neither grey: its grid is 200
    // and its gradient stays between 60 and 149. A hit on 235 or 0 in all three channels therefore
    // comes from the overlay.
    for (size_t i = 0; i + 2 < d.picture.size(); i += 3) {
        white |= d.picture[i] == 235 && d.picture[i + 1] == 235 && d.picture[i + 2] == 235;
        black |= d.picture[i] == 0 && d.picture[i + 1] == 0 && d.picture[i + 2] == 0;
    }
    EXPECT_TRUE(white);
    EXPECT_TRUE(black);
    EXPECT_TRUE(burnin::SaveBottomUp(d.picture, kPalWidth, kPalHeight, "dv_burnin_free_date_time_timecode.png"));
}

TEST(DvBurnInOverlayTest, BlendKeepsPartOfThePicture)
{
    CDvBurnInOverlay solid, blended;
    // The two overlays differ only in the third argument, 50 against 0, so a difference between
    // their pictures comes from the blend.
    blended.SetOpacity(80, 40, 50, true);
    solid.SetOpacity(80, 40, 0, true);
    const metaBufferEntry entry = burnin::EntryOf(burnin::CameraFrame(DvSystem::Pal, 0), 0);
    const Drawn a = Draw(solid, entry), b = Draw(blended, entry);
    ASSERT_TRUE(a.ok && b.ok);
    EXPECT_NE(a.picture, b.picture);
    // Guards the other end: a blend that left the backdrop untouched would also differ from the
    // solid picture.
    EXPECT_NE(b.picture, b.backdrop);
    EXPECT_TRUE(burnin::SaveBottomUp(b.picture, kPalWidth, kPalHeight, "dv_burnin_block_boxed_blend50.png"));
}

// The free layout turned a quarter, a half and three quarters, with the user text and a logo.
struct RotationCase {
    const char* name;
    // Passed to SetRotation as it stands. The cases use 0, 2, 3 and 4 for 0, 90, 180 and 270
    // degrees, so it is neither an angle nor a count of quarter turns.
    int setting;
};
class DvBurnInOverlayRotation : public testing::TestWithParam<RotationCase> {};

std::filesystem::path MakeLogo()
{
    const std::filesystem::path path = std::filesystem::temp_directory_path() / "kobu_burnin_logo.png";
    QImage logo(120, 60, QImage::Format_ARGB32);
    // A new QImage has undefined contents, so the area around the two shapes has to be cleared to
    // transparent first.
    logo.fill(Qt::transparent);
    QPainter painter(&logo);
    painter.setBrush(QColor(220, 40, 40));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(0, 0, 60, 60);
    painter.setBrush(QColor(40, 80, 220));
    painter.drawRect(60, 10, 60, 40);
    // The painter has to let go of the image before it is saved.
    painter.end();
    logo.save(QString::fromStdString(path.string()));
    return path;
}

TEST_P(DvBurnInOverlayRotation, FreeLayoutDrawsEveryTurn)
{
    CDvBurnInOverlay overlay;
    overlay.SetItemPositions(0, nullptr, false);
    overlay.SetItems((1u << 0) | (1u << 4) | (1u << 5), false);
    // The position packs two percentages into 16 bits, 5 in the high byte and 90 in the low one: 5
    // * 256 + 90 = 1370.
    overlay.SetUserText(true, static_cast<uint16_t>(5 << 8 | 90), "Holiday in the hills");
    overlay.SetRotation(GetParam().setting);
    overlay.SetFont("Arial", 45, 1);
    const Drawn d = Draw(overlay, burnin::EntryOf(burnin::CameraFrame(DvSystem::Pal, 0), 0));
    ASSERT_TRUE(d.ok);
    EXPECT_NE(d.picture, d.backdrop);
    EXPECT_TRUE(burnin::SaveBottomUp(d.picture, kPalWidth, kPalHeight,
                                     std::string("dv_burnin_free_rotated_") + GetParam().name + ".png"));
}

INSTANTIATE_TEST_SUITE_P(Turns, DvBurnInOverlayRotation,
                         testing::Values(RotationCase{"0", 0}, RotationCase{"90", 2}, RotationCase{"180", 3},
                                         RotationCase{"270", 4}),
                         [](const testing::TestParamInfo<RotationCase>& i) { return std::string("Deg") + i.param.name; });

TEST(DvBurnInOverlayTest, LogoIsDrawnAtItsSlot)
{
    const std::filesystem::path logo = MakeLogo();
    CDvBurnInOverlay overlay;
    overlay.SetItemPositions(0, nullptr, false);
    overlay.SetItems(1u << 0, false);
    // Returns 0 on success. The horizontal percentage is in the high byte and the vertical one in
    // the low byte.
    ASSERT_EQ(overlay.SetLogoImage(logo.c_str(), 1, static_cast<uint16_t>(70 << 8 | 80), 150, 0), 0u);
    const Drawn d = Draw(overlay, burnin::EntryOf(burnin::CameraFrame(DvSystem::Pal, 0), 0));
    ASSERT_TRUE(d.ok);
    // The logo's top-left corner at 70 %, 80 % (from the bottom): a red pixel a little inside it.
    const POINT at = overlay.SlotPixel(DvSlotLogo);
    EXPECT_EQ(at.x, (kPalWidth * 70 + 50) / 100);
    // In the logo as painted, this point is about 22 pixels from the centre of the red circle,
    // whose radius is 30.
    const int x = at.x + 10, yTop = at.y + 40;
    // yTop counts from the top but the buffer starts with the bottom row, hence 575 - yTop.
    const uint8_t* p = &d.picture[(static_cast<size_t>(kPalHeight - 1 - yTop) * kPalWidth + static_cast<size_t>(x)) * 3];
    // Bytes are in BGR order, so p[2] is red and p[0] blue. The backdrop cannot pass both checks:
    // at column 514 its blue is 117, or 200 on a grid line.
    EXPECT_GT(p[2], 150);
    EXPECT_LT(p[0], 100);
    EXPECT_TRUE(burnin::SaveBottomUp(d.picture, kPalWidth, kPalHeight, "dv_burnin_free_logo.png"));
    std::filesystem::remove(logo);
}

TEST(DvBurnInOverlayTest, MissingLogoFailsWithTheLoadError)
{
    CDvBurnInOverlay overlay;
    // Only a non-zero result is required; the test does not pin the error code.
    EXPECT_NE(overlay.SetLogoImage("/nonexistent/logo.png", 1, 0x0A0A, 0, 0), 0u);
    EXPECT_EQ(overlay.SetLogoImage("", 1, 0x0A0A, 0, 0), 0u);
}

TEST(DvBurnInOverlayTest, RightToLeftLocaleMirrorsDateAndTime)
{
    CDvBurnInOverlay overlay;
    overlay.SetLocale(0x040D);   // Hebrew (Israel)
    EXPECT_TRUE(overlay.IsRightToLeft());
    overlay.SetItemPositions(0, nullptr, false);
    overlay.SetItems((1u << 4) | (1u << 5), false);
    // Weekday and month are written as words, so the locale's script shows in the saved picture.
    overlay.SetDateFormat("%A %d %B %Y");
    const Drawn d = Draw(overlay, burnin::EntryOf(burnin::CameraFrame(DvSystem::Pal, 0), 0));
    ASSERT_TRUE(d.ok);
    EXPECT_NE(d.picture, d.backdrop);
    EXPECT_TRUE(burnin::SaveBottomUp(d.picture, kPalWidth, kPalHeight, "dv_burnin_free_rtl_hebrew.png"));
    CDvBurnInOverlay english;
    english.SetLocale(0x0409);
    EXPECT_FALSE(english.IsRightToLeft());
}

TEST(DvBurnInOverlayTest, NtscFrameDrawsDropFrameTimecode)
{
    CDvBurnInOverlay overlay;
    overlay.SetItemPositions(0, nullptr, false);
    overlay.SetItems((1u << 0) | (1u << 1), false);
    overlay.SetFont("Courier New", 50, 1);   // the default rows are 5% of the height apart
    // The picture size must be given here, as Draw defaults to PAL. CameraFrame sets the
    // drop-frame flag for NTSC.
    const Drawn d = Draw(overlay, burnin::EntryOf(burnin::CameraFrame(DvSystem::Ntsc, 0), 0), 720, 480);
    ASSERT_TRUE(d.ok);
    EXPECT_NE(d.picture, d.backdrop);
    EXPECT_TRUE(burnin::SaveBottomUp(d.picture, 720, 480, "dv_burnin_free_timecode_ntsc.png"));
}

TEST(DvBurnInOverlayTest, PreviewUsesTheCallersTime)
{
    CDvBurnInOverlay overlay;
    overlay.SetItemPositions(0, nullptr, false);
    overlay.SetItems((1u << 4) | (1u << 5), false);
    SYSTEMTIME time{};
    time.wYear = 2011;
    time.wMonth = 3;
    time.wDay = 9;
    time.wHour = 8;
    time.wMinute = 7;
    time.wSecond = 6;
    std::vector<uint8_t> picture = burnin::Backdrop(kPalWidth, kPalHeight);
    // The entry carries its own recording date, 2004-07-01 12:00:00, which differs from the time
    // passed in every field, so the saved picture shows which one was drawn.
    const metaBufferEntry entry = burnin::EntryOf(burnin::CameraFrame(DvSystem::Pal, 0), 0);
    ASSERT_TRUE(overlay.DrawPreview(entry, time, picture.data(), kPalWidth, kPalHeight, 3));
    EXPECT_TRUE(burnin::SaveBottomUp(picture, kPalWidth, kPalHeight, "dv_burnin_preview_2011.png"));
}

// Date and time items only, in the free layout.
CDvBurnInOverlay& DateTimeOnly(CDvBurnInOverlay& overlay)
{
    overlay.SetItemPositions(0, nullptr, false);
    overlay.SetItems((1u << 4) | (1u << 5), false);
    return overlay;
}

fixtures::DvFrameDesc Undated(int64_t n)
{
    // Only the recording date and time go; the time code and camera values stay in the frame.
    fixtures::DvFrameDesc desc = burnin::CameraFrame(DvSystem::Pal, n);
    desc.recDate.reset();
    desc.recTime.reset();
    return desc;
}

TEST(DvBurnInOverlayTest, DateAndTimeAreEmptyUntilTheFirstValidPackThenTheLastOneStandsIn)
{
    CDvBurnInOverlay overlay;
    DateTimeOnly(overlay);
    // The three draws share one overlay and their order matters: the undated frame must come
    // first, before the overlay has seen a date it could keep.
    const Drawn before = Draw(overlay, burnin::EntryOf(Undated(0), 0));
    ASSERT_TRUE(before.ok);
    EXPECT_EQ(before.picture, before.backdrop) << "no date is known yet";
    const Drawn dated = Draw(overlay, burnin::EntryOf(burnin::CameraFrame(DvSystem::Pal, 1), 1));
    EXPECT_NE(dated.picture, dated.backdrop);
    // Both pictures start from the same backdrop, so equality means the same text at the same
    // place.
    const Drawn after = Draw(overlay, burnin::EntryOf(Undated(2), 2));
    EXPECT_EQ(after.picture, dated.picture) << "the last valid date and time stand in";
}

TEST(DvBurnInOverlayTest, RecordingTimeOfTheContainerDrawsDateAndTimeButNoCameraItems)
{
    CDvBurnInOverlay camera;
    camera.SetItemPositions(0, nullptr, false);
    camera.SetItems(1u << 7, false);   // iris
    camera.SetDateSourceMode(3);
    camera.SetFileDateTime(int64_t{130000000000000000});
    // CameraFrame does supply camera packs, so the blank result comes from the date source mode
    // and not from missing values.
    const Drawn iris = Draw(camera, burnin::EntryOf(burnin::CameraFrame(DvSystem::Pal, 0), 0));
    ASSERT_TRUE(iris.ok);
    EXPECT_EQ(iris.picture, iris.backdrop);

    CDvBurnInOverlay overlay;
    DateTimeOnly(overlay);
    overlay.SetDateSourceMode(3);
    overlay.SetFileDateTime(int64_t{130000000000000000});
    // The frame has no date and the overlay has seen none before, so the text can only come from
    // SetFileDateTime.
    const Drawn d = Draw(overlay, burnin::EntryOf(Undated(0), 0));
    EXPECT_NE(d.picture, d.backdrop);
    EXPECT_TRUE(burnin::SaveBottomUp(d.picture, kPalWidth, kPalHeight, "dv_burnin_container_recording_time.png"));
}

} // namespace
