// The demultiplexer in a graph: every frame, every camera record, the sound, from the start and
// after each kind of positioning.

#include "AvchdTestSupport.h"

#include "fixtures/Tools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

using namespace avchdtest;
using fixtures::AvchdClipSpec;
using fixtures::AvchdVideo;

namespace {

bool HaveFfmpeg() { return fixtures::HaveProgram("ffmpeg") && fixtures::HaveProgram("ffprobe"); }

// Presentation times of the video: the corrected PTS each access unit's first sample carries as its
// media stop, sorted as frames are shown.
std::vector<int64_t> VideoFramePts(const std::vector<Captured>& samples)
{
    std::vector<int64_t> pts;
    for (const Captured& c : samples)
        if (c.timed && c.mediaTimed)
            pts.push_back(c.mediaStop);
    std::sort(pts.begin(), pts.end());
    return pts;
}

} // namespace

TEST(AvcDemuxGraph, EveryFrameOfFfmpegClipsAtFfprobesTimes)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    struct Case {
        const char* name;
        AvchdVideo video;
        int packetSize;
        int bFrames;
        bool openGop;
    };
    const Case cases[] = {
        {"mbaff192", AvchdVideo::Mbaff1080i, 192, 2, false},
        {"fields188", AvchdVideo::Fields1080i, 188, 2, false},
        {"progressive192", AvchdVideo::Progressive1080p, 192, 0, false},
        {"hdv1440open188", AvchdVideo::Mbaff1440x1080i, 188, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AvchdClipSpec spec;
        spec.video = c.video;
        spec.packetSize = c.packetSize;
        spec.bFrames = c.bFrames;
        spec.openGop = c.openGop;
        spec.mdpm = fixtures::DefaultCameraTable();
        const auto& clip = Clip(c.name, spec);
        const std::vector<int64_t> expected = FfprobeFramePts(clip.path);
        ASSERT_EQ(expected.size(), clip.units.size());

        DemuxGraph g;
        ASSERT_EQ(g.Load(clip.path), AvcLoaded);
        g.Run();
        const auto video = g.sinks[0]->Samples();
        EXPECT_EQ(VideoFramePts(video), expected);
        // The camera records come one per frame in presentation order, each at its frame's PTS.
        const auto records = MetaRecords(g.sinks[2]->Samples());
        ASSERT_EQ(records.size(), expected.size());
        for (size_t i = 0; i < records.size(); ++i)
            EXPECT_EQ(records[i].rawPts, expected[i]) << i;
        EXPECT_EQ(g.sinks[0]->EndsOfStream(), 1);
        EXPECT_EQ(g.sinks[1]->EndsOfStream(), 1);
        EXPECT_EQ(g.sinks[2]->EndsOfStream(), 1);
    }
}
