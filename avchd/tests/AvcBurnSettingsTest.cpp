// The settings of the AVCHD burn-ins as their owners give them: levels from percentages, output
// sizes, the date source of a clip without camera data, and the right-to-left date and time.

#include "AvcBurnTestSupport.h"
#include "AvchdTestSupport.h"

#include "avchd/AVCAviBurnGraph.h"
#include "core/overlay/OverlayItemLayout.h"
#include "core/camera/AvcDateSource.h"
#include "fixtures/Tools.h"

#include <gtest/gtest.h>

namespace {

using namespace avchdtest;

TEST(AvcBurnSettings, LevelsAndOutputSizes)
{
    struct Level {
        uint32_t percent;
        int32_t level;
    };
    // The level is 235 times the percentage, rounded down and capped at 235: 50 percent gives
    // 117.5 and so 117, and 200 percent stays at 235.
    for (const Level l : {Level{100, 235}, Level{50, 117}, Level{80, 188}, Level{200, 235}}) {
        CAVCAviBurnGraph g;
        g.SetTextLevels(l.percent, l.percent, 0, false);
        EXPECT_EQ(g.TextLevel(), l.level) << l.percent;
        EXPECT_EQ(g.OutlineLevel(), l.level) << l.percent;
    }
    struct Size {
        int32_t width, height;
        bool resize;
        int32_t outWidth, outHeight;
    };
    // A height of 15 leaves resizing off although it was asked for, and the output size then goes
    // unchecked. 722x578 comes down to 720x576, while 1280x720 passes unchanged.
    for (const Size s :
         {Size{720, 15, false, 720, 15}, Size{722, 578, true, 720, 576}, Size{1280, 720, true, 1280, 720}}) {
        CAVCAviBurnGraph g;
        g.SetOutputSize(true, s.width, s.height);
        EXPECT_EQ(g.Resizing(), s.resize) << s.width << "x" << s.height;
        if (s.resize) {
            EXPECT_EQ(g.OutputWidth(), s.outWidth);
            EXPECT_EQ(g.OutputHeight(), s.outHeight);
        }
    }
}

TEST(AvcBurnSettings, AClipWithoutCameraDataHasNoDateSource)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    fixtures::AvchdClipPlan plan = SmallPlan();
    plan.mdpm = nullptr;
    const fixtures::AvchdClip& clip = Clip("noCameraData", plan);
    for (int32_t asked : {int32_t(DateSourceEmbedded), int32_t(DateSourceAutomatic), int32_t(DateSourcePlaylist), 3}) {
        CAVCAviBurnGraph g;
        // Set before Build, which settles the source; the graph is never run here.
        g.m_dateSource = asked;
        const auto out = fixtures::ScratchDir("avchd-settings") / "none.avi";
        // The last three flags are audio, audio as PCM and crop. Audio is off, so no decoder is
        // named.
        ASSERT_EQ(g.Build(clip.path.c_str(), out.c_str(), GUID_NULL, "", "Uncompressed", false, false, false), S_OK)
            << g.LastError();
        int32_t mode = 0;
        std::string playlist = "?";
        g.GetDateSource(&mode, &playlist);
        EXPECT_EQ(mode, DateSourceNone) << asked;
        EXPECT_EQ(playlist, "");
    }
}

TEST(AvcBurnSettings, RightToLeftMirrorsOnlyTheDatesOfTheUsersPositions)
{
    CAvcOverlayItems items;
    items.SetLocale(0x040D);   // Hebrew (Israel)
    ASSERT_TRUE(items.RightToLeft());
    items.SetDisplayItems(0x77FF, false);
    MetaTagTable tags;
    tags.Clear();
    // A count of 2, then five bytes an entry: the tag and four values. The BCD digits read 2024-05
    // in tag 0x18 and 17 14:30:00 in tag 0x19.
    const BYTE list[] = {2, 0x18, 0x12, 0x20, 0x24, 0x05, 0x19, 0x17, 0x14, 0x30, 0x00};
    tags.Fill(list, int32_t(sizeof list));
    SYSTEMTIME date{};
    ASSERT_TRUE(DecodeMdpmDate(tags, &date));
    AvcOverlayFrame frame;
    // The frame only points at the tags and the date, so both must outlive it.
    frame.tags = &tags;
    frame.date = &date;
    for (int32_t mode : {0, 2}) {
        COverlayItemLayout layout;
        layout.SetMode(mode);
        COverlaySurface surface;
        // Lay runs only once the surface exists, and it must come before Texts and Place, which
        // are asked about the finished layout.
        ASSERT_TRUE(surface.Create(1920, 1080, 32, false) && layout.Lay(surface, 1920, 1080, items, {}, 0));
        int mirrored = 0;
        for (const OverlayText& t : layout.Texts(items, [&](int item) { return items.Text(item, frame); })) {
            // A text is matched to the time and date items by its x alone, so the count below is
            // needed as well: two mirrored texts in mode 0, none in mode 2.
            const bool dated = t.at.x == layout.Place(OverlayItemOfBit(OverlayBitTime)).x ||
                               t.at.x == layout.Place(OverlayItemOfBit(OverlayBitDate)).x;
            if (t.mirrored) {
                ++mirrored;
                EXPECT_TRUE(dated);
            }
        }
        EXPECT_EQ(mirrored, mode == 0 ? 2 : 0) << mode;
    }
}

} // namespace
