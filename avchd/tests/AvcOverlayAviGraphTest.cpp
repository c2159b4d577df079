// The AVCHD overlay AVI: what ffprobe reads of it for clips of each picture size and sound, the
// refusals of Build (a clip that cannot be loaded, a compressor that drops the alpha, the source as
// output), a failing write and a cancelled run.

#include "AvcBurnTestSupport.h"
#include "AvchdTestSupport.h"

#include "avchd/AVCAlphaTrans.h"
#include "avchd/AVCAviBurnGraph.h"
#include "core/codecs/MFTAudioDecoderFilter.h"
#include "core/testsupport/OverlayAviRun.h"
#include "fixtures/Tools.h"
#include "win32/Kernel.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using namespace avchdtest;

struct ClipKind {
    const char* name;
    fixtures::AvchdVideo video;
    fixtures::AvchdAudio audio;
    int width, height;
    const char* audioCodec;   // as the AVI carries it
};

const ClipKind kKinds[] = {
    {"burn1080iAc3", fixtures::AvchdVideo::Mbaff1080i, fixtures::AvchdAudio::Ac3, 1920, 1080, "pcm_s16le"},
    {"burn1080pLpcm", fixtures::AvchdVideo::Progressive1080p, fixtures::AvchdAudio::Lpcm, 1920, 1080, "pcm_s16le"},
    {"burn1440Ac3", fixtures::AvchdVideo::Mbaff1440x1080i, fixtures::AvchdAudio::Ac3, 1440, 1080, "pcm_s16le"},
};

const fixtures::AvchdClip& KindClip(const ClipKind& k)
{
    fixtures::AvchdClipPlan plan;
    plan.video = k.video;
    plan.audio = k.audio;
    plan.frames = 24;
    plan.bFrames = 0;
    plan.mdpm = fixtures::DefaultCameraTable();
    return Clip(k.name, plan);
}

fs::path OutputOf(const std::string& name)
{
    static const fs::path dir = fixtures::ScratchDir("avchd-overlay-avi");
    return dir / (name + ".avi");
}

int SourceFrames(const fs::path& clip)
{
    const std::string probe = ProbeStream(clip, "v:0", "stream=nb_read_frames");
    const size_t at = probe.find("nb_read_frames=");
    return at == std::string::npos ? -1 : std::stoi(probe.substr(at + 15));
}

std::string Md5(const fs::path& path)
{
    const auto r = fixtures::RunProgram({"md5sum", path.string()});
    return r.out.substr(0, 32);
}

class AvcOverlayAviGraph : public testing::TestWithParam<ClipKind> {};

TEST_P(AvcOverlayAviGraph, FfprobeReadsTheOverlayOfEachClip)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    const ClipKind& k = GetParam();
    const fixtures::AvchdClip& clip = KindClip(k);
    const std::string source = Md5(clip.path);
    const int frames = SourceFrames(clip.path);
    ASSERT_GT(frames, 0);
    struct Compressor {
        const char* name;
        const char* codec;
    };
    for (const Compressor c : {Compressor{"KOBU FFV1 Lossless Video Compressor", "ffv1"},
                               Compressor{"Uncompressed", "rawvideo"}}) {
        for (bool audio : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (audio ? " with sound" : ""));
            const fs::path out = OutputOf(std::string(k.name) + c.codec + (audio ? "A" : ""));
            OverlayAviJob job;
            job.compressor = c.name;
            job.audio = audio;
            job.setUp = [](CAVCAviBurnGraph& g) { g.m_itemMask = 0x77FF; };
            const OverlayAviResult r = RunOverlayAvi(clip.path, out, job);
            ASSERT_EQ(r.build, S_OK) << r.error;
            EXPECT_EQ(r.end, EC_COMPLETE);
            EXPECT_EQ(ProbeStream(out, "v:0", "stream=codec_name,width,height,pix_fmt,nb_read_frames"),
                      "codec_name=" + std::string(c.codec) + "|width=" + std::to_string(k.width) +
                          "|height=" + std::to_string(k.height) + "|pix_fmt=bgra|nb_read_frames=" +
                          std::to_string(frames));
            const std::string sound = ProbeStream(out, "a:0", "stream=codec_name");
            if (audio)
                EXPECT_EQ(sound, std::string("codec_name=") + k.audioCodec);
            else
                EXPECT_EQ(sound, "");
            const auto tags = fixtures::RunProgram(
                {"ffprobe", "-v", "error", "-show_entries", "format_tags=KoBu", "-of", "default=nw=1", out.string()});
            EXPECT_EQ(tags.out, "TAG:KoBu=" + std::string(87, '*') + "\n");
            fs::remove(out);
        }
    }
    EXPECT_EQ(Md5(clip.path), source);
}

INSTANTIATE_TEST_SUITE_P(Clips, AvcOverlayAviGraph, testing::ValuesIn(kKinds),
                         [](const testing::TestParamInfo<ClipKind>& i) { return std::string(i.param.name); });

TEST(AvcOverlayAviBuildGraph, CroppedToTheChosenItems)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    const fixtures::AvchdClip& clip = KindClip(kKinds[0]);
    const fs::path out = OutputOf("cropped");
    OverlayAviJob job;
    job.crop = true;
    job.setUp = [](CAVCAviBurnGraph& g) { g.m_itemMask = (1u << 4) | (1u << 5); };   // time and date
    const OverlayAviResult r = RunOverlayAvi(clip.path, out, job);
    ASSERT_EQ(r.build, S_OK) << r.error;
    ASSERT_EQ(r.end, EC_COMPLETE);
    // Two rows of the grid's date column: much smaller than the frame.
    EXPECT_LT(r.width, 1920 / 3);
    EXPECT_LT(r.height, 1080 / 6);
    EXPECT_EQ(ProbeStream(out, "v:0", "stream=width,height"),
              "width=" + std::to_string(r.width) + "|height=" + std::to_string(r.height));
    fs::remove(out);
}

TEST(AvcOverlayAviBuildGraph, RefusalsLeaveNoOutput)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    const fixtures::AvchdClip& clip = KindClip(kKinds[0]);
    const fs::path dir = fixtures::ScratchDir("avchd-overlay-refusals");
    const fs::path link = dir / "link.MTS";
    fs::remove(link);
    fs::create_symlink(clip.path, link);
    const fs::path sample = fixtures::SamplePath("exiftool-M2TS.mts");
    struct Case {
        const char* name;
        fs::path input, output;
        std::string compressor;
        std::string text;
    };
    std::vector<Case> cases = {
        {"motion jpeg", clip.path, dir / "mjpeg.avi", "KOBU Motion JPEG Video Compressor",
         "Your selected AVI Compressor does not support the alpha channel that is necessary for creating "
         "transparent metadata frames:\r\n\r\nName:\tKOBU Motion JPEG Video Compressor\r\n\r\nPlease select "
         "another \"AVI Compressor\" in the Tools>Options>Burn-in>Output menu."},
        {"unknown compressor", clip.path, dir / "unknown.avi", "No Such Compressor", "Could not create AVI Compressor"},
        {"missing clip", dir / "missing.MTS", dir / "missing.avi", "Uncompressed",
         AvcLoadFailureText(AvcCannotOpen)},
        {"source itself", clip.path, clip.path, "Uncompressed",
         "The output file is the source clip itself. Please choose another output file."},
        {"source through a link", link, clip.path, "Uncompressed",
         "The output file is the source clip itself. Please choose another output file."},
    };
    if (!sample.empty())
        cases.push_back({"short camera sample", sample, dir / "sample.avi", "Uncompressed",
                         AvcLoadFailureText(AvcTooShort)});
    else
        std::fprintf(stderr, "the shared samples are not there: the camera sample is not tried\n");
    const std::string source = Md5(clip.path);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OverlayAviJob job;
        job.compressor = c.compressor;
        const OverlayAviResult r = RunOverlayAvi(c.input, c.output, job);
        EXPECT_TRUE(FAILED(r.build));
        EXPECT_EQ(r.error, c.text);
        if (c.output != clip.path) {
            EXPECT_FALSE(fs::exists(c.output));
        }
    }
    EXPECT_EQ(Md5(clip.path), source);
}

TEST(AvcOverlayAviBuildGraph, FailingWriteAbortsTheRun)
{
    if (!HaveFfmpeg() || !fs::exists("/dev/full"))
        GTEST_SKIP() << "ffmpeg or /dev/full missing";
    OverlayAviJob job;
    const OverlayAviResult r = RunOverlayAvi(KindClip(kKinds[0]).path, "/dev/full", job);
    ASSERT_EQ(r.build, S_OK) << r.error;
    EXPECT_EQ(r.end, EC_ERRORABORT);
}

TEST(AvcOverlayAviBuildGraph, StopMidRunEndsAtOnceAndClosesTheOutput)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    fixtures::AvchdClipPlan plan = SmallPlan();
    plan.frames = 60;
    plan.repeat = 20;   // 1200 frames: it does not end by itself during the test
    const fixtures::AvchdClip& clip = Clip("burnLong", plan);
    const std::string source = Md5(clip.path);
    const fs::path out = OutputOf("stopped");
    {
        CAVCAviBurnGraph graph;
        graph.m_itemMask = 0x77FF;
        ASSERT_EQ(graph.Build(clip.path.c_str(), out.c_str(), CLSID_MFTAudioDecoderFilter, "", "Uncompressed", true,
                              true, false),
                  S_OK)
            << graph.LastError();
        testsupport::ExpectAStopMidRunEndsAtOnce(graph, std::chrono::seconds(1));
    }
    // The graph object gone, nothing holds the output: the owner can delete it.
    EXPECT_EQ(testsupport::OpenDescriptorsOf(out), 0u);
    EXPECT_TRUE(fs::remove(out));
    EXPECT_EQ(Md5(clip.path), source);
}

} // namespace
