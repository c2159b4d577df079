// The renderer's account of its frames: late means more than half a frame after its time, the
// offsets and gaps in milliseconds.

#include "dshow/renderers/RenderStatistics.h"

#include <gtest/gtest.h>

namespace {

constexpr REFERENCE_TIME kFrame = 400000;  // 40 ms

TEST(RenderStatistics, CountsTheLateFramesAndTheOffsets)
{
    KobuRenderStatistics s;
    // Drawn on time, 10 ms late, exactly half a frame late, 30 ms late (late), 100 ms late (late).
    const REFERENCE_TIME late[] = {0, 100000, 200000, 300000, 1000000};
    for (int n = 0; n < 5; ++n)
        s.Drawn(n * kFrame + late[n], n * kFrame, kFrame);
    EXPECT_EQ(s.FramesDrawn(), 5);
    EXPECT_EQ(s.LateFrames(), 2);
    EXPECT_EQ(s.AverageSyncOffset(), 32);  // (0 + 10 + 20 + 30 + 100) / 5
    EXPECT_GT(s.SyncOffsetDeviation(), 0);
}

TEST(RenderStatistics, EvenFramesHaveNoJitterAndTheirRate)
{
    KobuRenderStatistics s;
    for (int n = 0; n < 26; ++n)
        s.Drawn(n * kFrame, n * kFrame, kFrame);
    EXPECT_EQ(s.LateFrames(), 0);
    EXPECT_EQ(s.Jitter(), 0);
    EXPECT_EQ(s.AverageFrameRate(), 2500);  // 25 frames per second
    EXPECT_EQ(s.AverageSyncOffset(), 0);
}

TEST(RenderStatistics, NothingDrawnIsAllZero)
{
    KobuRenderStatistics s;
    EXPECT_EQ(s.FramesDrawn(), 0);
    EXPECT_EQ(s.AverageFrameRate(), 0);
    EXPECT_EQ(s.Jitter(), 0);
    EXPECT_EQ(s.AverageSyncOffset(), 0);
}

}  // namespace
