// The HDV overlay AVI: what ffprobe reads of it for 1080 and 720p tapes at each frame rate, with and
// without sound and cut to the text block, its progress, the refusals of Build (a file that cannot
// be loaded, a compressor that drops the alpha, the source as output), a failing write, a cancelled
// run, and the time-stamp jumps of a 1080 tape.

#include "HdvBurnTestSupport.h"

#include "core/testsupport/OverlayAviRun.h"
#include "fixtures/Tools.h"
#include "win32/Kernel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using namespace hdvtest;

struct TapeKind {
    const char* name;
    bool is720;
    int rateNum, rateDen;
    int width, height;
};

const TapeKind kKinds[] = {
    {"burn1080at25", false, 25, 1, 1440, 1080},
    {"burn1080at2997", false, 30000, 1001, 1440, 1080},
    {"burn720at50", true, 50, 1, 1280, 720},
    {"burn720at5994", true, 60000, 1001, 1280, 720},
};

const fixtures::HdvClip& KindClip(const TapeKind& k)
{
    return Clip(k.name, k.is720 ? Plan720(k.rateNum, k.rateDen) : Plan1080(k.rateNum, k.rateDen));
}

fs::path OutputOf(const std::string& name)
{
    static const fs::path dir = fixtures::ScratchDir("hdv-overlay-avi");
    return dir / (name + ".avi");
}

std::string AviSound(const fs::path& avi)
{
    return fixtures::RunProgram({"ffmpeg", "-v", "error", "-i", avi.string(), "-map", "0:a", "-f", "s16le", "-"}).out;
}

class HdvOverlayAviGraph : public testing::TestWithParam<TapeKind> {};

TEST_P(HdvOverlayAviGraph, FfprobeReadsTheOverlayOfEachTape)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    const TapeKind& k = GetParam();
    const fixtures::HdvClip& clip = KindClip(k);
    const std::string source = Md5(clip.path);
    const int frames = ProbedFrames(clip.path);
    ASSERT_GT(frames, 0);
    struct Variant {
        const char* compressor;
        const char* codec;
        bool audio, crop;
    };
    const Variant variants[] = {
        {"KOBU FFV1 Lossless Video Compressor", "ffv1", false, false},
        {"KOBU FFV1 Lossless Video Compressor", "ffv1", true, false},
        {"Uncompressed", "rawvideo", false, false},
        {"Uncompressed", "rawvideo", true, false},
        {"KOBU FFV1 Lossless Video Compressor", "ffv1", false, true},
    };
    for (const Variant& v : variants) {
        SCOPED_TRACE(std::string(v.compressor) + (v.audio ? " with sound" : "") + (v.crop ? " cut" : ""));
        const fs::path out = OutputOf(std::string(k.name) + v.codec + (v.audio ? "A" : "") + (v.crop ? "C" : ""));
        OverlayAviJob job;
        job.compressor = v.compressor;
        job.is720 = k.is720;
        job.audio = v.audio;
        job.crop = v.crop;
        job.setUp = [](CM2TAviBurnGraph& g) { g.m_itemMask = 0x77FF; };
        const OverlayAviResult r = RunOverlayAvi(clip.path, out, job);
        ASSERT_EQ(r.build, S_OK) << r.error;
        EXPECT_EQ(r.end, EC_COMPLETE);
        // The text block of the fixed layout: the whole width of the items' columns, three rows.
        const int width = v.crop ? r.width : k.width, height = v.crop ? r.height : k.height;
        if (v.crop) {
            EXPECT_LT(r.width, k.width);
            EXPECT_LT(r.height, k.height / 4);
        }
        EXPECT_EQ(ProbeStream(out, "v:0", "stream=codec_name,width,height,pix_fmt,nb_read_frames"),
                  "codec_name=" + std::string(v.codec) + "|width=" + std::to_string(width) +
                      "|height=" + std::to_string(height) + "|pix_fmt=bgra|nb_read_frames=" + std::to_string(frames));
        const auto tags = fixtures::RunProgram(
            {"ffprobe", "-v", "error", "-show_entries", "format_tags=KoBu", "-of", "default=nw=1", out.string()});
        EXPECT_EQ(tags.out, "TAG:KoBu=" + std::string(87, '*') + "\n");
        if (v.audio) {
            EXPECT_EQ(ProbeStream(out, "a:0", "stream=codec_name"), "codec_name=pcm_s16le");
            // The sound is ffmpeg's decode of the MPEG frames from the first picture's on.
            const std::string stream = StreamFrames(clip.path), sound = AviSound(out);
            const int first = SpanOf(stream, sound, k.name);
            EXPECT_GE(first, 0) << "the sound is no run of the tape's frames";
            EXPECT_LE(size_t(first) + 3 + sound.size() / (1152 * 4), stream.size() / FrameSize(stream) + 3);
        } else {
            EXPECT_EQ(ProbeStream(out, "a:0", "stream=codec_name"), "");
        }
        // Progress only grows, and reaches the length at the end.
        ASSERT_FALSE(r.progress.empty());
        EXPECT_TRUE(std::is_sorted(r.progress.begin(), r.progress.end()));
        EXPECT_EQ(r.progress.back(), r.duration);
        EXPECT_GE(r.duration, 1);
        fs::remove(out);
    }
    EXPECT_EQ(Md5(clip.path), source);
}

INSTANTIATE_TEST_SUITE_P(Tapes, HdvOverlayAviGraph, testing::ValuesIn(kKinds),
                         [](const testing::TestParamInfo<TapeKind>& i) { return std::string(i.param.name); });

TEST(HdvOverlayAviBuildGraph, ProgressOfA720pJobMovesBeforeItsEnd)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    const fixtures::HdvClip& clip = KindClip(kKinds[3]);
    OverlayAviJob job;
    job.is720 = true;
    job.crop = true;
    job.setUp = [](CM2TAviBurnGraph& g) { g.m_itemMask = 0x77FF; };
    const OverlayAviResult r = RunOverlayAvi(clip.path, OutputOf("progress720"), job);
    ASSERT_EQ(r.build, S_OK) << r.error;
    ASSERT_EQ(r.end, EC_COMPLETE);
    // Readings between none and all: the main window's watchdog sees the job move.
    const auto between = std::count_if(r.progress.begin(), r.progress.end(),
                                       [&](int64_t p) { return p > 0 && p < r.duration; });
    EXPECT_GT(between, 0);
    EXPECT_EQ(r.progress.back(), r.duration);
    fs::remove(OutputOf("progress720"));
}

// Tapes whose last pictures are references shown one after another (ffmpeg ends a stream so):
// the 1080 reader once sent a pack's two B-picture samples for frames already shown, and the
// 720p filter once ended at the last GOP's frame count, one short of its last picture.
TEST(HdvOverlayAviGraph, ATapeEndingOnReferencePicturesKeepsEveryFrame)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    struct Case {
        const char* name;
        bool is720;
        int rateNum, frames, gop;
    };
    // Three GOPs, the last of a few frames: its reference pictures end the tape.
    const Case cases[] = {
        {"burnEnds1080", false, 25, 35, 15},
        {"burnEnds720", true, 50, 28, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixtures::HdvClipPlan plan = c.is720 ? Plan720(c.rateNum, 1) : Plan1080(c.rateNum, 1);
        plan.frames = c.frames;
        plan.gop = c.gop;
        const fixtures::HdvClip& clip = Clip(c.name, plan);
        const int frames = ProbedFrames(clip.path);
        ASSERT_EQ(frames, c.frames);
        ASSERT_NE(clip.Frames().back()->pictureType, 3) << "the tape ends on a reference picture";
        const fs::path out = OutputOf(c.name);
        OverlayAviJob job;
        job.is720 = c.is720;
        job.setUp = [](CM2TAviBurnGraph& g) { g.m_itemMask = 0x77FF; };
        const OverlayAviResult r = RunOverlayAvi(clip.path, out, job);
        ASSERT_EQ(r.build, S_OK) << r.error;
        EXPECT_EQ(r.end, EC_COMPLETE);
        EXPECT_EQ(ProbedFrames(out), frames);
        EXPECT_EQ(r.lost, 0);
        fs::remove(out);
    }
}

// A 720p tape whose length is a multiple of three ends on a P picture's three frames; the overlay
// once took one more frame from them.
TEST(HdvOverlayAviGraph, A720pOverlayHasTheTapesFrameCount)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    for (const int length : {48, 60, 62, 100}) {
        SCOPED_TRACE(length);
        fixtures::HdvClipPlan plan = Plan720(50, 1);
        plan.frames = length;
        const std::string name = "count720x" + std::to_string(length);
        const fixtures::HdvClip& clip = Clip(name, plan);
        const int frames = ProbedFrames(clip.path);
        ASSERT_EQ(frames, length);
        const fs::path out = OutputOf(name);
        OverlayAviJob job;
        job.is720 = true;
        job.crop = true;
        job.setUp = [](CM2TAviBurnGraph& g) { g.m_itemMask = 0x77FF; };
        const OverlayAviResult r = RunOverlayAvi(clip.path, out, job);
        ASSERT_EQ(r.build, S_OK) << r.error;
        EXPECT_EQ(r.end, EC_COMPLETE);
        EXPECT_EQ(ProbedFrames(out), frames);
        fs::remove(out);
    }
}

TEST(HdvOverlayAviBuildGraph, RefusalsLeaveNoOutput)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    const fixtures::HdvClip& clip = KindClip(kKinds[0]);
    const fs::path dir = fixtures::ScratchDir("hdv-overlay-refusals");
    const fs::path link = dir / "link.m2t";
    fs::remove(link);
    fs::create_symlink(clip.path, link);
    const fs::path junk = dir / "junk.m2t";
    std::ofstream(junk, std::ios::binary) << std::string(100000, 'j');
    struct Case {
        const char* name;
        fs::path input, output;
        std::string compressor;
        bool is720;
        std::string text;
    };
    const std::string itself = "The output file is the source file itself. Please choose another output file.";
    const Case cases[] = {
        {"motion jpeg", clip.path, dir / "mjpeg.avi", "KOBU Motion JPEG Video Compressor", false,
         "Your selected AVI Compressor does not support the alpha channel that is necessary for creating "
         "transparent metadata frames:\r\n\r\nName:\tKOBU Motion JPEG Video Compressor\r\n\r\nPlease select "
         "another \"AVI Compressor\" in the Tools>Options>Burn-in>Output menu."},
        {"unknown compressor", clip.path, dir / "unknown.avi", "No Such Compressor", false,
         "Could not create AVI Compressor"},
        {"missing tape", dir / "missing.m2t", dir / "missing.avi", "Uncompressed", false,
         HdvLoadFailureText("M2T", HdvCannotOpen)},
        {"missing 720p tape", dir / "missing.m2t", dir / "missing.avi", "Uncompressed", true,
         HdvLoadFailureText("M2T", HdvCannotOpen)},
        {"no transport stream", junk, dir / "junk.avi", "Uncompressed", false,
         HdvLoadFailureText("M2T", HdvNoPacketSize)},
        {"source itself", clip.path, clip.path, "Uncompressed", false, itself},
        {"source through a link", link, clip.path, "Uncompressed", false, itself},
    };
    const std::string source = Md5(clip.path);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OverlayAviJob job;
        job.compressor = c.compressor;
        job.is720 = c.is720;
        const OverlayAviResult r = RunOverlayAvi(c.input, c.output, job);
        EXPECT_TRUE(FAILED(r.build));
        EXPECT_EQ(r.error, c.text);
        if (c.output != clip.path) {
            EXPECT_FALSE(fs::exists(c.output));
        }
    }
    EXPECT_EQ(Md5(clip.path), source);
}

TEST(HdvOverlayAviBuildGraph, FailingWriteAbortsTheRun)
{
    if (!HaveFfmpeg() || !fs::exists("/dev/full"))
        GTEST_SKIP() << "ffmpeg or /dev/full missing";
    for (const TapeKind& k : {kKinds[0], kKinds[2]}) {
        SCOPED_TRACE(k.name);
        const std::string source = Md5(KindClip(k).path);
        OverlayAviJob job;
        job.is720 = k.is720;
        job.audio = true;
        const OverlayAviResult r = RunOverlayAvi(KindClip(k).path, "/dev/full", job);
        ASSERT_EQ(r.build, S_OK) << r.error;
        EXPECT_EQ(r.end, EC_ERRORABORT);
        EXPECT_EQ(Md5(KindClip(k).path), source);
    }
}

TEST(HdvOverlayAviBuildGraph, StopMidRunEndsAtOnceAndClosesTheOutput)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    fixtures::HdvClipPlan plan = Plan1080();
    plan.minimumBytes = 60 << 20;   // it does not end by itself during the test
    const fixtures::HdvClip& clip = Clip("burnLong", plan);
    const std::string source = Md5(clip.path);
    const fs::path out = OutputOf("stopped");
    {
        CM2TAviBurnGraph graph;
        graph.m_itemMask = 0x77FF;
        ASSERT_EQ(graph.Build(clip.path.c_str(), out.c_str(), "Uncompressed", false, true, false), S_OK)
            << graph.LastError();
        testsupport::ExpectAStopMidRunEndsAtOnce(graph, std::chrono::seconds(2));
    }
    // The graph object gone, nothing holds the output: the owner can delete it.
    EXPECT_EQ(testsupport::OpenDescriptorsOf(out), 0u);
    EXPECT_TRUE(fs::remove(out));
    EXPECT_EQ(Md5(clip.path), source);
}

TEST(HdvOverlayAviBuildGraph, TimeStampJumpsOfA1080TapeAreReported)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    fixtures::HdvClipPlan jumping = SyntheticPlan();
    jumping.jumps = {{16, -900000}};   // ten seconds back
    struct Case {
        const char* name;
        fixtures::HdvClipPlan plan;
        bool is720, jumps;
    };
    const Case cases[] = {
        {"burnJumpBack", jumping, false, true},
        {"burnSteady", SyntheticPlan(), false, false},
        {"burnSteady720", SyntheticPlan(fixtures::HdvFormat::Hdv720p), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OverlayAviJob job;
        job.is720 = c.is720;
        job.compressor = "Uncompressed";
        bool reported = !c.jumps;
        job.afterRun = [&](CM2TAviBurnGraph& g) { reported = g.HadDiscontinuities(); };
        const OverlayAviResult r = RunOverlayAvi(Clip(c.name, c.plan).path, OutputOf(c.name), job);
        ASSERT_EQ(r.build, S_OK) << r.error;
        EXPECT_EQ(r.end, EC_COMPLETE);
        EXPECT_EQ(reported, c.jumps);
        fs::remove(OutputOf(c.name));
    }
}

} // namespace
