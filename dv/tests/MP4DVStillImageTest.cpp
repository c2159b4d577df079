// The still picture of one DV-in-MOV frame with the burn-in drawn on it: no graph, the caller's
// time as it is, the frame's packs and number, 24- and 32-bit pictures.

#include "dv/MP4DVBurnGraph.h"
#include "dv/tests/DvBurnInTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using fixtures::DvSystem;

// The PAL frame size. Backdrop, drawing and screenshot all take it, because the pixel buffers
// carry no size of their own.
constexpr int kWidth = 720, kHeight = 576;

// Only the year and the hour vary. The other fields are fixed, so two stills with different times
// differ through these two alone.
SYSTEMTIME Time(int year, int hour)
{
    SYSTEMTIME t{};
    t.wYear = static_cast<WORD>(year);
    t.wMonth = 3;
    t.wDay = 9;
    t.wHour = static_cast<WORD>(hour);
    t.wMinute = 7;
    t.wSecond = 6;
    return t;
}

// A still of frame n on the backdrop, with the items of mask in the free layout.
std::vector<uint8_t> Still(uint32_t mask, const SYSTEMTIME& time, const fixtures::DvFrameDesc& desc, int64_t n,
                           int rotation = 1)
{
    // A fresh job for each still keeps settings from carrying over, so two stills can differ only
    // through the arguments. That is what lets the tests compare whole pictures byte for byte.
    CMP4DVBurnGraph job;
    job.SetTextLayout(0, nullptr, false);
    job.SetDisplayItems(mask, false);
    job.SetFont("Arial", 50, 1);
    job.Overlay().SetRotation(rotation);
    std::vector<uint8_t> picture = burnin::Backdrop(kWidth, kHeight);
    const metaBufferEntry entry = burnin::EntryOf(desc, n);
    EXPECT_EQ(job.DrawStillImage("/clips/tape.mov", picture.data(), kWidth, kHeight, 24, n, time, entry.packs), 0);
    return picture;
}

// Item bits 4 and 5, a mask of 0x30.
constexpr uint32_t kDateTime = (1u << 4) | (1u << 5);

} // namespace

TEST(MP4DVStillImage, TheCallersTimeDatesThePictureWhateverThePacksSay)
{
    const auto backdrop = burnin::Backdrop(kWidth, kHeight);
    const auto frame = burnin::CameraFrame(DvSystem::Pal, 0);
    auto otherDay = frame;
    // Only the recording date differs from frame, so any difference between the two stills would
    // have to come from the packs' date.
    otherDay.recDate = fixtures::RecDatePack(1999, 12, 31);
    const auto drawn = Still(kDateTime, Time(2011, 8), frame, 0);
    // This has to hold for the equality below to mean anything: two pictures with nothing drawn on
    // them would be equal too.
    EXPECT_NE(drawn, backdrop);
    EXPECT_EQ(Still(kDateTime, Time(2011, 8), otherDay, 0), drawn) << "the packs' date is not used";
    EXPECT_NE(Still(kDateTime, Time(2012, 20), frame, 0), drawn) << "the caller's date and time are";
    EXPECT_TRUE(burnin::SaveBottomUp(drawn, kWidth, kHeight, "mp4dv_still_date_time.png"));
}

TEST(MP4DVStillImage, TheFrameNumberAndThePacksGiveTheirItems)
{
    const auto frame = burnin::CameraFrame(DvSystem::Pal, 0);
    const uint32_t progress = 1u << 2;
    // Packs and time are the same in both stills; only the frame number changes, 0 against 1500.
    EXPECT_NE(Still(progress, Time(2011, 8), frame, 0), Still(progress, Time(2011, 8), frame, 1500));
    // Bits 0, 1, 7, 9, 12 and 15 make 0x9283, which shares no bit with kDateTime (0x30) or
    // progress (0x04).
    const uint32_t camera = (1u << 0) | (1u << 1) | (1u << 7) | (1u << 9) | (1u << 12) | (1u << 15);
    const auto items = Still(camera | kDateTime | progress, Time(2011, 8), frame, 1500);
    EXPECT_NE(items, burnin::Backdrop(kWidth, kHeight));
    EXPECT_TRUE(burnin::SaveBottomUp(items, kWidth, kHeight, "mp4dv_still_items.png"));
    EXPECT_TRUE(burnin::SaveBottomUp(Still(camera | kDateTime, Time(2011, 8), frame, 1500, 2), kWidth, kHeight,
                                     "mp4dv_still_items_90.png"));
}

TEST(MP4DVStillImage, ThirtyTwoBitPicturesAreDrawnAndBadPicturesLeftAlone)
{
    const auto frame = burnin::CameraFrame(DvSystem::Pal, 0);
    const metaBufferEntry entry = burnin::EntryOf(frame, 0);
    const auto rgb = burnin::Backdrop(kWidth, kHeight);
    std::vector<uint8_t> argb(static_cast<size_t>(kWidth) * kHeight * 4);
    // Widens each pixel from three bytes to four. Pixel 2 moves from bytes 6-8 to bytes 8-10, and
    // byte 11 becomes 0xFF.
    for (size_t p = 0; p < static_cast<size_t>(kWidth) * kHeight; ++p) {
        std::memcpy(&argb[p * 4], &rgb[p * 3], 3);
        argb[p * 4 + 3] = 0xFF;
    }
    const auto before = argb;
    CMP4DVBurnGraph job;
    job.SetTextLayout(0, nullptr, false);
    job.SetDisplayItems(kDateTime, false);
    job.SetFont("Arial", 50, 1);
    EXPECT_EQ(job.DrawStillImage("a.mov", argb.data(), kWidth, kHeight, 32, 0, Time(2011, 8), entry.packs), 0);
    EXPECT_NE(argb, before);
    // The drawing keeps to the pixels' layout: the picture drawn at 24 bits, widened, is the same.
    const auto drawn24 = Still(kDateTime, Time(2011, 8), frame, 0);
    size_t differing = 0;
    // Counts pixels, not bytes, and leaves the fourth byte out. One index serves both pictures
    // because rows of 2160 and 2880 bytes are multiples of four and need no padding.
    for (size_t p = 0; p < static_cast<size_t>(kWidth) * kHeight; ++p)
        differing += std::memcmp(&argb[p * 4], &drawn24[p * 3], 3) != 0;
    EXPECT_EQ(differing, 0u);

    CMP4DVBurnGraph other;
    std::vector<uint8_t> untouched = rgb;
    // A depth of 16, a null picture and a width of 0 each return 0, just as a drawn picture does,
    // so the return value cannot tell them apart. The buffer comparison at the end covers the two
    // calls that were given one.
    EXPECT_EQ(other.DrawStillImage("a.mov", untouched.data(), kWidth, kHeight, 16, 0, Time(2011, 8), entry.packs), 0);
    EXPECT_EQ(other.DrawStillImage("a.mov", nullptr, kWidth, kHeight, 24, 0, Time(2011, 8), entry.packs), 0);
    EXPECT_EQ(other.DrawStillImage("a.mov", untouched.data(), 0, kHeight, 24, 0, Time(2011, 8), entry.packs), 0);
    EXPECT_EQ(untouched, rgb);
}
