// The program-stream overlay AVI: what ffprobe reads of it for recordings of each picture size,
// aspect and sound, a marked range as the whole's frames between the marks, the refusals of Build,
// and a failing write and a stop that leave no half file and what was at the output path.

#include "PsBurnTestSupport.h"
#include "PsTestSupport.h"

#include "core/codecs/MFTAudioDecoderFilter.h"
#include "core/testsupport/OverlayAviRun.h"
#include "fixtures/FileContents.h"
#include "fixtures/FileSizeLimit.h"
#include "fixtures/Tools.h"
#include "mpegps/PSDemultiplexor.h"
#include "mpegps/PsPack.h"
#include "win32/Kernel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>

namespace {

namespace fs = std::filesystem;
using namespace pstest;

// One recording to make, together with the sound expected in the AVI. The source's codec and the
// AVI's are separate fields because the sound is decoded on the way: ac3 goes in and pcm_s16le
// comes out.
struct ClipKind {
    const char* name;
    int width, height;
    const char* rate;
    const char* aspect;
    const char* audio;        // as ffmpeg writes it
    const char* aviAudio;     // as the AVI carries it, decoded
};

// The other tests take kKinds[0] by its index, and one of them expects AC-3 sound from it, so the
// first entry has to remain an AC-3 recording.
const ClipKind kKinds[] = {
    {"palAc3", 720, 576, "25", "4:3", "ac3", "pcm_s16le"},
    {"ntscWideMp2", 720, 480, "30000/1001", "16:9", "mp2", "pcm_s16le"},
    {"palWideLpcm", 720, 576, "25", "16:9", "pcm_dvd", "pcm_s16le"},
};

// Clips are asked for by name and plan, so the tests that share kKinds[0] go through this function
// to describe the same recording.
fixtures::PsClipPlan PlanOf(const ClipKind& k)
{
    fixtures::PsClipPlan plan;
    plan.width = k.width;
    plan.height = k.height;
    plan.rate = k.rate;
    plan.aspect = k.aspect;
    plan.audio = k.audio;
    plan.seconds = 1;
    return plan;
}

// The directory is shared by the tests of this file, and some of them check that nothing ending in
// .kobu-new is left in it. A test that left such a file behind would make others fail.
fs::path OutputOf(const std::string& name)
{
    static const fs::path dir = fixtures::ScratchDir("ps-overlay-avi");
    return dir / (name + ".avi");
}

// Reads a file whole, so that a recording can be compared before and after a run and an untouched
// output file recognised.
std::string Bytes(const fs::path& path)
{
    return fixtures::FileContents(path);
}

bool HaveFfmpeg() { return fixtures::HaveProgram("ffmpeg") && fixtures::HaveProgram("ffprobe"); }

class PsOverlayAviGraph : public testing::TestWithParam<ClipKind> {};

// Each recording goes through two compressors, with and without sound, which makes four runs.
// ffprobe reads the results, so the AVI is judged by a reader that shares no code with the writer.
TEST_P(PsOverlayAviGraph, FfprobeReadsTheOverlayOfEachRecording)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    const ClipKind& k = GetParam();
    const BurnClip& clip = RecordedClip(k.name, PlanOf(k));
    ASSERT_TRUE(clip.made);
    // Kept for the comparison at the end: the runs must not change a byte of the recording.
    const std::string source = Bytes(clip.path);
    const int frames = ProbedFrames(clip.path);
    ASSERT_GT(frames, 0);
    struct Compressor {
        const char* name;
        const char* codec;
    };
    for (const Compressor c : {Compressor{"KOBU FFV1 Lossless Video Compressor", "ffv1"},
                               Compressor{"Uncompressed", "rawvideo"}}) {
        for (bool audio : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (audio ? " with sound" : ""));
            // The name joins recording, codec and sound, as in palAc3ffv1A, so the runs don't
            // write over each other.
            const fs::path out = OutputOf(std::string(k.name) + c.codec + (audio ? "A" : ""));
            OverlayAviJob job;
            job.compressor = c.name;
            job.audio = audio;
            job.setUp = [](CPSAviBurnGraph& g) { g.m_itemMask = 0x77FF; };
            const OverlayAviResult r = RunOverlayAvi(clip.path, out, job);
            ASSERT_EQ(r.build, S_OK) << r.error;
            EXPECT_EQ(r.end, EC_COMPLETE);
            EXPECT_EQ(r.lost, 0);
            // The pixel format bgra shows that the alpha channel got into the file, and the frame
            // count that the overlay has one picture for each of the recording's, which an editor
            // needs to lay them over each other.
            EXPECT_EQ(ProbeStream(out, "v:0", "stream=codec_name,width,height,pix_fmt,nb_read_frames"),
                      "codec_name=" + std::string(c.codec) + "|width=" + std::to_string(k.width) +
                          "|height=" + std::to_string(k.height) + "|pix_fmt=bgra|nb_read_frames=" +
                          std::to_string(frames));
            // Without a sound stream ffprobe prints nothing, so the expected text is empty in that
            // case.
            EXPECT_EQ(ProbeStream(out, "a:0", "stream=codec_name"),
                      audio ? std::string("codec_name=") + k.aviAudio : std::string());
            const auto tags = fixtures::RunProgram(
                {"ffprobe", "-v", "error", "-show_entries", "format_tags=KoBu", "-of", "default=nw=1", out.string()});
            EXPECT_EQ(tags.out, "TAG:KoBu=" + std::string(87, '*') + "\n");
            fs::remove(out);
        }
    }
    EXPECT_EQ(Bytes(clip.path), source);
}

// The generator makes the kind's name part of the test's name. GoogleTest accepts letters, digits
// and underscores there, and no name twice.
INSTANTIATE_TEST_SUITE_P(Recordings, PsOverlayAviGraph, testing::ValuesIn(kKinds),
                         [](const testing::TestParamInfo<ClipKind>& i) { return std::string(i.param.name); });

// The counterpart of the decoded runs: with decodeAc3 off the AC-3 packets go into the AVI as they
// are, and the stream must keep its codec and its rate of 48000.
TEST(PsOverlayAviBuildGraph, AnAc3SoundPassedThroughStaysAc3)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    const BurnClip& clip = RecordedClip(kKinds[0].name, PlanOf(kKinds[0]));
    ASSERT_TRUE(clip.made);
    const fs::path out = OutputOf("ac3Passed");
    OverlayAviJob job;
    job.audio = true;
    job.decodeAc3 = false;
    const OverlayAviResult r = RunOverlayAvi(clip.path, out, job);
    ASSERT_EQ(r.build, S_OK) << r.error;
    EXPECT_EQ(r.end, EC_COMPLETE);
    EXPECT_EQ(ProbeStream(out, "a:0", "stream=codec_name,sample_rate"), "codec_name=ac3|sample_rate=48000");
    fs::remove(out);
}

// The whole recording is written first, then parts of it, and the pictures are compared by
// checksum. This shows both that the right frames are taken and that they look the same as in the
// whole.
TEST(PsOverlayAviBuildGraph, ARangeIsTheWholesFramesBetweenTheMarks)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    fixtures::PsClipPlan plan;
    plan.seconds = 2;
    // Ten pictures to a group and no B pictures make the frame numbers easy: display order is file
    // order, and group n opens at frame 10 * n.
    plan.gop = 10;
    plan.bFrames = 0;
    const BurnClip& clip = RecordedClip("range", plan);
    ASSERT_TRUE(clip.made);
    ASSERT_GE(clip.records.size(), 4u);
    // Writes one overlay and returns its frame checksums. An empty range function means the whole
    // recording, and blocks receives the duration the graph reports.
    auto run = [&](const std::string& name, const std::function<void(CPSAviBurnGraph&)>& range, int64_t* blocks) {
        const fs::path out = OutputOf(name);
        OverlayAviJob job;
        job.compressor = "Uncompressed";
        // Without the file progress, the same picture of the whole and the range looks the same.
        job.setUp = [](CPSAviBurnGraph& g) { g.m_itemMask = 0x77FF & ~(1u << 2); };
        // This runs after Build and before the start, the point at which a range can still be set.
        // GetDuration comes second so that it reports the range and not the whole.
        job.beforeRun = [&](CPSAviBurnGraph& g) {
            if (range)
                range(g);
            g.GetDuration(blocks);
        };
        const OverlayAviResult r = RunOverlayAvi(clip.path, out, job);
        EXPECT_EQ(r.end, EC_COMPLETE) << r.error;
        auto sums = FrameChecksums(out);
        fs::remove(out);
        return sums;
    };
    int64_t blocks = 0;
    const auto whole = run("whole", nullptr, &blocks);
    ASSERT_EQ(int(whole.size()), ProbedFrames(clip.path));
    // The duration counts blocks of 98304 bytes, which are 48 packs, rounded down but at least 1:
    // 200000 bytes would give 2, and 50000 would give 1.
    EXPECT_EQ(blocks, std::max<int64_t>(int64_t(fs::file_size(clip.path) / 98304), 1));
    // From the first picture of group 1 to the I picture of group 3 and the pictures after it.
    const int64_t start = clip.records[1].position + int64_t(kPsPackSize);
    const int64_t stop = clip.records[3].position + int64_t(kPsPackSize);
    struct Case {
        int32_t stopFrame;
        size_t first, last;   // frames of the whole
    };
    for (const Case c : {Case{0, 10, 30}, Case{4, 10, 34}}) {
        SCOPED_TRACE(c.stopFrame);
        const auto part = run("part" + std::to_string(c.stopFrame),
                              [&](CPSAviBurnGraph& g) { g.SetRange(start, 0, stop, c.stopFrame); }, &blocks);
        EXPECT_EQ(blocks, std::max<int64_t>((stop - start) / 98304, 1));
        // First and last both belong to the range: 21 frames for the first case, 25 for the
        // second. The ASSERT must come before the loop, which reads the whole by the part's index.
        ASSERT_EQ(part.size(), c.last - c.first + 1);
        for (size_t i = 0; i < part.size(); ++i)
            EXPECT_EQ(part[i], whole[c.first + i]) << i;
    }
}

// Build has to refuse these jobs with the exact text the user sees, before anything is written. A
// failed job may leave neither an output file nor a temporary one.
TEST(PsOverlayAviBuildGraph, RefusalsLeaveNoOutput)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    const BurnClip& clip = RecordedClip(kKinds[0].name, PlanOf(kKinds[0]));
    ASSERT_TRUE(clip.made);
    const fs::path dir = fixtures::ScratchDir("ps-overlay-refusals");
    const fs::path link = dir / "link.MOD";
    // A link left from an earlier run would make create_symlink throw. Removing it takes away the
    // link itself, not the recording it points to.
    fs::remove(link);
    fs::create_symlink(clip.path, link);
    // A recording whose LPCM has 24 bits.
    fixtures::PsSyntheticPlan s;
    s.audioKind = 5;
    for (int g = 0; g < 3; ++g) {
        // The first group has no leading pictures because there's no group before it for them to
        // refer to.
        const auto gop = fixtures::IbbpGop(15, 90000 + g * 15 * 3600, 3600, g > 0);
        s.pictures.insert(s.pictures.end(), gop.begin(), gop.end());
    }
    const fs::path deep = dir / "DEEP.MOD";
    ASSERT_TRUE(fixtures::SaveBytes(deep, WithLpcmBits(fixtures::BuildSyntheticPs(s), 24)));

    const std::string same = "The output file is the source clip itself. Please choose another output file.";
    struct Case {
        const char* name;
        fs::path input, output;
        std::string compressor;
        bool audio;
        std::string text;
    };
    // The two cases that name the source as output differ in how it's reached. Through the link
    // the paths are different, so comparing the names isn't enough: Build has to find out that
    // both are one file.
    const Case cases[] = {
        {"motion jpeg", clip.path, dir / "mjpeg.avi", "KOBU Motion JPEG Video Compressor", false,
         "Your selected AVI Compressor does not support the alpha channel that is necessary for creating "
         "transparent metadata frames:\r\n\r\nName:\tKOBU Motion JPEG Video Compressor\r\n\r\nPlease select "
         "another \"AVI Compressor\" in the Tools>Options>Burn-in>Output menu."},
        {"unknown compressor", clip.path, dir / "unknown.avi", "No Such Compressor", false,
         "Could not create AVI Compressor"},
        {"missing recording", dir / "missing.MOD", dir / "missing.avi", "Uncompressed", false,
         PsLoadFailureText(PsLoadCannotOpen)},
        {"source itself", clip.path, clip.path, "Uncompressed", false, same},
        {"source through a link", link, clip.path, "Uncompressed", false, same},
        {"24-bit LPCM with its sound", deep, dir / "deep.avi", "Uncompressed", true,
         "Audio is 24 bit PCM. Only 16 bit PCM is currently supported."},
    };
    const std::string source = Bytes(clip.path);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OverlayAviJob job;
        job.compressor = c.compressor;
        job.audio = c.audio;
        const OverlayAviResult r = RunOverlayAvi(c.input, c.output, job);
        EXPECT_TRUE(FAILED(r.build));
        EXPECT_EQ(r.error, c.text);
        // In the two cases where the output is the source the file has to exist, so its absence is
        // checked for the others alone.
        if (c.output != clip.path) {
            EXPECT_FALSE(fs::exists(c.output));
        }
    }
    // This is the check that matters for those two cases: the recording named as output is still
    // there, byte for byte.
    EXPECT_EQ(Bytes(clip.path), source);
    // Both directories are searched because a temporary file would stand beside the output, which
    // for two cases is the clip's own directory.
    EXPECT_TRUE(FilesNamed(dir, ".kobu-new").empty());
    EXPECT_TRUE(FilesNamed(clip.path.parent_path(), ".kobu-new").empty());
    // Without its sound the 24-bit recording is written.
    OverlayAviJob silent;
    silent.compressor = "Uncompressed";
    // Shows that it was the sound that got the recording refused and not the file as such.
    EXPECT_EQ(RunOverlayAvi(deep, dir / "deep.avi", silent).build, S_OK);
}

// The write fails in the middle of a run over an existing overlay. The run has to end with an
// error, and the user must still have the earlier file.
TEST(PsOverlayAviBuildGraph, AFailingWriteLeavesTheEarlierFileAndNoHalfFile)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    const BurnClip& clip = RecordedClip(kKinds[0].name, PlanOf(kKinds[0]));
    ASSERT_TRUE(clip.made);
    const fs::path out = OutputOf("full");
    {
        // The inner block closes the stream, so the text is on disk before the run starts.
        std::ofstream earlier(out, std::ios::binary);
        earlier << "an earlier overlay";
    }
    OverlayAviResult r;
    {
        // Uncompressed PAL frames are 1.6 MB each: the disk is full after the first.
        fixtures::FileSizeLimit limit(2 * 1024 * 1024);
        // The limit applies while this block lasts. One frame of 720 * 576 * 4 = 1658880 bytes
        // fits into the 2097152 allowed, the second doesn't. The result is kept outside the block
        // so that it can be checked with the limit gone.
        OverlayAviJob job;
        job.compressor = "Uncompressed";
        r = RunOverlayAvi(clip.path, out, job);
    }
    // Build itself succeeds: the limit is met while the frames are written, so the error has to
    // arrive as the event that ends the run.
    ASSERT_EQ(r.build, S_OK) << r.error;
    EXPECT_EQ(r.end, EC_ERRORABORT);
    EXPECT_EQ(Bytes(out), "an earlier overlay");
    EXPECT_TRUE(FilesNamed(out.parent_path(), ".kobu-new").empty());
}

// The recording is repeated to about 60 MB so that the run is still busy when the stop comes; the
// one-second clip could be finished before that, and the test would show nothing.
TEST(PsOverlayAviBuildGraph, StopMidRunEndsAtOnceAndLeavesNoHalfFile)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    const BurnClip& shortClip = RecordedClip(kKinds[0].name, PlanOf(kKinds[0]));
    ASSERT_TRUE(shortClip.made);
    const fs::path longClip = shortClip.path.parent_path() / "LONG.MOD";
    ASSERT_TRUE(fixtures::WriteRepeatedPs(fixtures::LoadBytes(shortClip.path), 60 * 1024 * 1024, longClip));
    const std::string source = Bytes(longClip);
    const fs::path out = OutputOf("stopped");
    fs::remove(out);
    {
        // The graph has a block of its own, so it's destroyed, with its files closed, before the
        // checks below look at the directory.
        CPSAviBurnGraph graph;
        graph.m_dateSource = 2;
        graph.m_itemMask = 0x77FF;
        ASSERT_EQ(graph.Build(longClip.c_str(), out.c_str(), CLSID_MFTAudioDecoderFilter, "", "Uncompressed", true,
                              true, false),
                  S_OK)
            << graph.LastError();
        // The stop has one second to take effect, much less than playing the recording to its end
        // would need.
        testsupport::ExpectAStopMidRunEndsAtOnce(graph, std::chrono::seconds(1));
    }
    EXPECT_FALSE(fs::exists(out));
    EXPECT_TRUE(FilesNamed(out.parent_path(), ".kobu-new").empty());
    EXPECT_EQ(Bytes(longClip), source);
    fs::remove(longClip);
}

// Build sees a whole recording, and the file is cut before the run reads it. The end of the data
// then comes too early, which must be reported as an error and not taken for a normal end.
TEST(PsOverlayAviBuildGraph, ARecordingCutAfterBuildEndsWithAnErrorAndNoFile)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    const BurnClip& clip = RecordedClip(kKinds[0].name, PlanOf(kKinds[0]));
    ASSERT_TRUE(clip.made);
    // The cut is made on a copy because other tests use the same clip.
    const fs::path copy = OutputOf("cut").replace_extension(".MOD");
    fs::copy_file(clip.path, copy, fs::copy_options::overwrite_existing);
    const auto size = fs::file_size(copy);
    const fs::path out = OutputOf("cut");
    fs::remove(out);
    OverlayAviJob job;
    job.audio = true;
    // For a file of whole 2048-byte packs the extra 1000 bytes put the cut inside a pack: 8192
    // bytes would be cut to 5096, which is two packs and 1000 bytes.
    job.beforeRun = [&](CPSAviBurnGraph&) { fs::resize_file(copy, size / 2 + 1000); };
    const OverlayAviResult r = RunOverlayAvi(copy, out, job);
    ASSERT_EQ(r.build, S_OK) << r.error;
    EXPECT_EQ(r.end, EC_ERRORABORT);
    // The half-written overlay must not appear under the output's name, where it could be taken
    // for a finished one.
    EXPECT_FALSE(fs::exists(out));
    EXPECT_TRUE(FilesNamed(out.parent_path(), ".kobu-new").empty());
    fs::remove(copy);
}

} // namespace
