// A clip whose first I picture is followed by B pictures that show before it: after an IDR picture
// they decode and are the clip's first frames; after another I picture (a clip cut in an open
// GOP) they refer to a picture the clip lacks and no decoder shows them. Either way the player's
// frames and the CSV export's rows are the same frames, counted alike.

#include "AvcBurnTestSupport.h"
#include "AvcExportTestSupport.h"
#include "AvcPlayerSupport.h"
#include "AvchdTestSupport.h"

#include "avchd/AVCAviBurnGraph.h"
#include "core/text/Printf.h"
#include "fixtures/Tools.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace avchdtest;

namespace {

fixtures::AvchdClipPlan LeadingPlan(bool idr)
{
    fixtures::AvchdClipPlan plan = fixtures::LeadingPicturesPlan(idr);
    plan.nullPacketsPerFrame = 80;   // the export takes clips of some size only
    return plan;
}

std::string TimeCodeText(int frame)
{
    const fixtures::CameraValues v = fixtures::CameraValuesAt(fixtures::CameraValues{}, frame, 30000, 1001);
    return Printf("%02d:%02d:%02d;%02d", v.tcHours, v.tcMinutes, v.tcSeconds, v.tcFrames);
}

// The camera data the panel shows: the frame's PTS, once the player has settled on it.
int64_t PanelPts(CAVCPlayGraph& graph, int64_t wanted)
{
    int64_t pts = -1;
    for (int i = 0; i < 150; ++i) {
        if (graph.GetCurrentMetadata(&pts, nullptr, nullptr, nullptr) && pts == wanted)
            break;
        Sleep(20);
    }
    return pts;
}

} // namespace

TEST(AvcLeadingPicturesGraph, ThePlayersFrameNIsTheCsvRowN)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    for (const bool idr : {true, false}) {
        SCOPED_TRACE(idr ? "after an IDR picture" : "after an open GOP's I picture");
        const fixtures::AvchdClip& clip = Clip(idr ? "leading-idr" : "leading-open", LeadingPlan(idr));
        ASSERT_EQ(clip.units.size(), 26u);
        const auto frames = clip.Frames();
        // The clip's frames: all that ffmpeg decodes.
        const std::vector<QImage> pictures = testsupport::FfmpegFrames(clip.path, 320, 240);
        const int decoded = int(pictures.size());
        ASSERT_EQ(decoded, idr ? 26 : 24);
        const int skipped = 26 - decoded;

        const auto o = avcexport::RunAvcExport(clip.path, nullptr, std::string(idr ? "idr" : "open") + ".csv");
        ASSERT_TRUE(o.completed && !o.failed) << o.kind;
        const std::vector<std::string> rows = avcexport::TextLines(o.text);
        ASSERT_EQ(int(rows.size()), decoded);
        for (int n = 0; n < decoded; ++n) {
            const std::vector<std::string> f = avcexport::Fields(rows[size_t(n)]);
            ASSERT_GE(f.size(), 2u);
            EXPECT_EQ(f[0], std::to_string(n));
            EXPECT_EQ(f[1], TimeCodeText(n + skipped)) << "row " << n;
        }

        // The player opened and paused, stepped frame by frame past the first GOP, and sent back to
        // the start as its Stop does: frame n shows ffmpeg's picture n and the camera data of row n.
        Player p;
        ASSERT_EQ(S_OK, p.Build(clip.path, RendererVmr9Windowless)) << p.graph.LastError();
        ASSERT_EQ(S_OK, p.graph.Pause());
        EXPECT_TRUE(testsupport::StepToAndBack(p.graph, 15, [&](int n) {
            SCOPED_TRACE("frame " + std::to_string(n));
            const int64_t wanted = frames[size_t(n + skipped)]->pts;
            EXPECT_EQ(PanelPts(p.graph, wanted), wanted);
            EXPECT_GE(testsupport::WaitForPicture(p.graph, pictures[size_t(n)]), 40.0);
        }));
        p.graph.Stop();
    }
}

// The overlay AVI of each clip, whole and from In and Out marks on its first and last frame: a
// picture for every frame the clip shows.
TEST(AvcLeadingPicturesGraph, TheOverlayAviHasAPictureForEveryFrame)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    const std::filesystem::path dir = fixtures::ScratchDir("AvcLeadingOverlay");
    for (const bool idr : {true, false}) {
        const fixtures::AvchdClip& clip = Clip(idr ? "leading-idr" : "leading-open", LeadingPlan(idr));
        const int decoded = int(FfprobeFramePts(clip.path).size());
        for (const bool marked : {false, true}) {
            SCOPED_TRACE(std::string(idr ? "after an IDR picture" : "after an open GOP's I picture") +
                         (marked ? ", marked" : ""));
            const std::filesystem::path out = dir / (std::string(idr ? "idr" : "open") + (marked ? "-marked" : "") + ".avi");
            OverlayAviJob job;
            job.audio = true;
            if (marked)
                job.beforeRun = [&](CAVCAviBurnGraph& g) { g.SetRange(clip.units[0].position, 0, -1, -1); };
            const OverlayAviResult r = RunOverlayAvi(clip.path, out, job);
            ASSERT_EQ(r.build, S_OK) << r.error;
            EXPECT_EQ(r.end, EC_COMPLETE);
            EXPECT_EQ(FfprobeFramePts(out).size(), size_t(decoded));
        }
    }
}
