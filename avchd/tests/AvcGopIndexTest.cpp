// The GOP index: scans of single GOPs of ffmpeg clips, and locating frames by byte position.

#include "AvchdTestSupport.h"

#include "fixtures/Tools.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace avchdtest;
using fixtures::AvchdClipPlan;
using fixtures::AvchdVideo;
namespace fs = std::filesystem;

TEST(AvcGopIndexTest, EachGopShowsItsFramesAndLeadingPicturesGoToTheGopBefore)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    for (bool open : {false, true}) {
        SCOPED_TRACE(open ? "open GOPs" : "closed GOPs");
        AvchdClipPlan plan = SmallPlan(188);
        plan.openGop = open;
        const auto& clip = Clip(open ? "gopsOpen" : "gopsClosed", plan);
        AVCDemultiplexor demux;
        ASSERT_EQ(demux.Load(clip.path.c_str()), AvcLoaded);
        const auto frames = clip.Frames();
        int gop = 0;
        for (const auto& u : clip.units) {
            if (u.pictureType != 0)
                continue;
            SCOPED_TRACE(gop);
            AvcGopScan scan;
            // The scan also fills the list that GetGopFramePts reads, so the checks below refer to
            // this GOP until the next ScanGop call.
            const int32_t count = demux.ScanGop(u.position, &scan);
            const bool last = (gop + 1) * plan.gop >= plan.frames;
            EXPECT_EQ(count, plan.gop);
            EXPECT_EQ(scan.gopStart, u.position);
            EXPECT_EQ(scan.firstPts, u.pts);
            // The B pictures that follow a later I picture but show before it.
            EXPECT_EQ(scan.leadingCount, open && gop > 0 ? plan.bFrames : 0);
            for (int32_t i = 0; i < count; ++i)
                EXPECT_EQ(demux.GetGopFramePts(i), frames[size_t(gop * plan.gop + i)]->pts) << i;
            // An index outside the scanned GOP gives -1, both below zero and, in the last GOP, at
            // the count itself.
            EXPECT_EQ(demux.GetGopFramePts(-1), -1);
            if (last) {
                EXPECT_EQ(scan.nextGop, clip.streamBytes);
                EXPECT_EQ(demux.GetGopFramePts(count), -1);
            } else {
                const auto next = std::find_if(clip.units.begin() + u.decodeIndex + 1, clip.units.end(),
                                               [](const fixtures::AvchdAccessUnit& x) { return x.pictureType == 0; });
                EXPECT_EQ(scan.nextGop, next->position);
                EXPECT_EQ(scan.nextGopPts, next->pts);
            }
            ++gop;
        }
        EXPECT_EQ(gop, plan.frames / plan.gop);
    }
}

TEST(AvcGopIndexTest, AGopStartWithoutPtsTakesTheGreatestSoFarMinusOne)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    AvchdClipPlan plan = SmallPlan(192);
    plan.withoutPts = {12};
    const auto& clip = Clip("gopsNoPts", plan);
    AVCDemultiplexor demux;
    ASSERT_EQ(demux.Load(clip.path.c_str()), AvcLoaded);
    // The maximum is taken over all twelve units, because with reordered pictures the last one
    // decoded need not show last.
    int64_t greatest = 0;
    for (int i = 0; i < 12; ++i)
        greatest = std::max(greatest, clip.units[size_t(i)].pts);
    EXPECT_EQ(demux.FirstGop().nextGop, clip.units[12].position);
    EXPECT_EQ(demux.FirstGop().nextGopPts, greatest - 1);
    EXPECT_EQ(demux.FirstGop().frameCount, 12);
}

TEST(AvcGopIndexTest, LocateInterpolatesTheFrameByPosition)
{
    // 15 pictures between GOP starts 7979 packets apart: 14 of 532 packets and one of 531.
    const fs::path dir = fixtures::ScratchDir("AvcLocate");
    SyntheticPlan plan;
    plan.audio = SyntheticAudio::None;
    plan.gops = 3;
    plan.gopFrames = 15;
    // A packet holds 184 payload bytes. With 14 bytes held back, each unit fills exactly 532 or
    // 531 packets, and 14 * 532 + 531 gives 7979.
    plan.bytesOf = [](int n) { return (n % 15 == 14 ? 531 : 532) * 184 - 14; };
    const auto units = WriteSynthetic(plan, dir / "clip.mts");
    AVCDemultiplexor demux;
    ASSERT_EQ(demux.Load((dir / "clip.mts").c_str()), AvcLoaded);
    const int64_t g = units[15].position;
    ASSERT_EQ(units[30].position - g, 7979 * 188);

    struct Case {
        const char* what;
        int64_t position;
        int64_t gopStart;
        int32_t frame;
    };
    // Frame 5 begins 5 * 532 = 2660 packets in, and 2660 * 15 / 7979 is just above 5. At 531
    // packets the same sum is 0.998, which must round down to frame 0. Positions before the first
    // access unit are clamped to it.
    const Case cases[] = {
        {"2660 packets in", g + 500080, g, 5},
        {"531 packets in", g + 99828, g, 0},
        {"inside the GOP-start packet", g + 100, g, 0},
        {"the last packet before the next GOP", units[30].position - 1, g, 14},
        {"at the first access unit", units[0].position, units[0].position, 0},
        {"before it", 0, units[0].position, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TsGopLocation w;
        ASSERT_TRUE(demux.LocateFrame(c.position, &w));
        EXPECT_EQ(w.gopStart, c.gopStart);
        EXPECT_EQ(w.frameIndex, c.frame);
        EXPECT_EQ(w.framePts, units[size_t(c.gopStart == g ? 15 : 0) + size_t(c.frame)].pts);
        EXPECT_EQ(w.frameCount, 15);
    }
    // At or past the end: the last frame of the last GOP, as the last-GOP scan counted it.
    TsGopLocation end;
    // The position is 300 packets beyond the clip, so the result has to be clamped instead of
    // extrapolated.
    ASSERT_TRUE(demux.LocateFrame(demux.ClipLength() + 188 * 300, &end));
    EXPECT_EQ(end.gopStart, units[30].position);
    EXPECT_EQ(end.frameCount, demux.LastGopFrameCount());
    EXPECT_EQ(end.frameIndex, end.frameCount - 1);
    EXPECT_EQ(end.framePts, units.back().pts);
    EXPECT_EQ(end.nextGop, demux.ClipLength());
}
