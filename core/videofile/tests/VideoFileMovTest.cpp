// Typing of MP4/MOV files and the frame index of DV in MOV.

#include "core/videofile/VideoFile.h"

#include "core/testsupport/MetaTestSupport.h"
#include "core/videofile/VideoFileInternal.h"
#include "fixtures/FileContents.h"
#include "fixtures/GpsFixtures.h"

#include <gtest/gtest.h>

#include <fstream>

using fixtures::Bytes;

namespace {

// Makes a clip with ffmpeg. A failure is recorded here with its message and gives an empty path,
// so callers assert that the path is not empty before they use it. EXPECT is used because ASSERT
// needs a function that returns void.
std::filesystem::path Clip(const std::vector<std::string>& args, const std::string& extension)
{
    std::string error;
    auto clip = fixtures::FfmpegClip(args, extension, &error);
    EXPECT_TRUE(clip) << error;
    return clip.value_or(std::filesystem::path());
}

// 0.2 seconds at 25 frames a second give 5 frames.
const std::vector<std::string> kVideo{"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=0.2"};
const std::vector<std::string> kAudio{"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=0.2"};

// Joins groups of arguments in the order given. That order matters to ffmpeg, which applies
// options to the next input or output named after them, so the inputs go before the codec options.
std::vector<std::string> Args(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> a;
    for (const auto& p : parts)
        a.insert(a.end(), p.begin(), p.end());
    return a;
}

} // namespace

TEST(VideoFileMovTest, TypesAndCodecsOfMovies)
{
    using videofile::FourCC;
    // status is what Open should report, with 0 for success. type and codec are compared just for
    // files that open, so the refused cases hold 0 there.
    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* extension;
        int32_t status, type;
        uint32_t codec;
    };
    const std::vector<Case> cases = {
        {"H.264 and AAC", Args({kVideo, kAudio, {"-c:v", "libx264", "-c:a", "aac", "-shortest"}}), "mp4", 0,
         VideoFileMp4, 1},
        {"HEVC", Args({kVideo, {"-c:v", "libx265", "-x265-params", "log-level=none", "-tag:v", "hvc1"}}), "mp4", 0,
         VideoFileMp4, 2},
        {"MPEG-4 Part 2 and AC-3", Args({kVideo, kAudio, {"-c:v", "mpeg4", "-c:a", "ac3", "-shortest"}}), "mov", 0,
         VideoFileMp4, 3},
        {"MPEG-2 video", Args({kVideo, {"-c:v", "mpeg2video"}}), "mp4", 0, VideoFileMp4, 4},
        {"H.264 and PCM", Args({kVideo, kAudio, {"-c:v", "libx264", "-c:a", "pcm_s16be", "-shortest"}}), "mov", 0,
         VideoFileMp4, 1},
        {"DV and PCM",
         Args({{"-f", "lavfi", "-i", "testsrc=size=720x480:rate=30000/1001:duration=0.2"}, kAudio,
               {"-c:v", "dvvideo", "-pix_fmt", "yuv411p", "-c:a", "pcm_s16le", "-shortest"}}),
         "mov", 0, VideoFileDvMov, FourCC("dvsd")},
        // Audio the players cannot take makes the file no type of its own.
        {"H.264 and MPEG audio", Args({kVideo, kAudio, {"-c:v", "libx264", "-c:a", "mp2", "-shortest"}}), "mp4",
         OpenStatusUnknownType, 0, 0},
        {"audio alone", Args({kAudio, {"-c:a", "aac"}}), "mp4", OpenStatusUnknownType, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto path = Clip(c.args, c.extension);
        ASSERT_FALSE(path.empty());
        CVideoFile file;
        // The start values differ from the results expected for a file that opens, so an output
        // that Open leaves untouched shows up as a mismatch.
        int32_t status = -1, type = -1;
        uint32_t codec = 0;
        HANDLE h = file.Open(path.c_str(), false, &status, &type, &codec);
        EXPECT_EQ(status, c.status);
        // A handle comes back exactly when the status is 0.
        EXPECT_EQ(h != nullptr, c.status == 0);
        if (c.status == 0) {
            EXPECT_EQ(type, c.type);
            EXPECT_EQ(codec, c.codec);
            // The count is there right after Open, before a frame index has been built.
            EXPECT_GT(file.GetFrameCount(), 0);
        }
    }
}

TEST(VideoFileMovTest, DvInMovIndexAgreesWithTheFrames)
{
    // 0.2 seconds at 25 frames a second make the 5 frames expected below. The audio track puts
    // sound data into the file beside the frames, so reading them back to back from the first
    // offset would not do.
    const auto path = Clip(Args({{"-f", "lavfi", "-i", "testsrc=size=720x576:rate=25:duration=0.2"}, kAudio,
                                 {"-c:v", "dvvideo", "-pix_fmt", "yuv420p", "-c:a", "pcm_s16le", "-shortest"}}),
                           "mov");
    ASSERT_FALSE(path.empty());
    CVideoFile file;
    ASSERT_NE(file.Open(path.c_str(), false), nullptr);
    EXPECT_EQ(file.GetType(), VideoFileDvMov);
    ASSERT_TRUE(file.BuildFrameIndex());
    EXPECT_EQ(file.GetFrameCount(), 5);
    EXPECT_EQ(file.GetPresentCount(), 5);
    EXPECT_EQ(file.GetFrameSize(), 144000u);
    EXPECT_GE(file.GetLargestBlock(), 144000);

    // Each frame read through the index is the stored frame ffmpeg's demultiplexer hands out.
    const auto dir = fixtures::ScratchDir("dvmov-frames");
    const auto raw = dir / "frames.dv";
    // Copying the video stream without decoding writes the stored frames one after another, so
    // frame n begins at n × 144000 and the file has 5 × 144000 = 720000 bytes.
    ASSERT_EQ(fixtures::RunProgram({"ffmpeg", "-v", "error", "-y", "-i", path.string(), "-map", "0:v", "-c", "copy",
                                    "-f", "rawvideo", raw.string()})
                  .exitCode,
              0);
    const Bytes frames = fixtures::FileContents<Bytes>(raw);
    ASSERT_EQ(frames.size(), 5u * 144000);
    std::vector<BYTE> buffer(144000);
    for (int64_t n = 0; n < 5; ++n) {
        ASSERT_TRUE(file.ReadFrame(n, buffer.data()));
        EXPECT_EQ(std::memcmp(buffer.data(), frames.data() + n * 144000, 144000), 0) << n;
    }
    // The packs of a frame decide the rate.
    ASSERT_TRUE(file.ReadFrame(0, buffer.data()));
    // The order is fixed: the packs are gathered from the frame, then decoded, and after that the
    // rate can be asked for.
    file.GatherPacks(buffer.data(), buffer.size());
    file.DecodePacks();
    EXPECT_EQ(file.GetFrameRate(), 25);
    // The frames are numbered 0 to 4, so 5 is the first one past the end.
    EXPECT_FALSE(file.ReadFrame(5, buffer.data()));
}

TEST(VideoFileMovTest, CutOffDvInMovSample)
{
    const auto path = metatest::Sample("dv-ntsc-in-mov-15frames.mov");
    if (path.empty())
        GTEST_SKIP() << "samples folder absent";
    CVideoFile file;
    int32_t status, type;
    uint32_t codec;
    ASSERT_NE(file.Open(path.c_str(), false, &status, &type, &codec), nullptr);
    EXPECT_EQ(type, VideoFileDvMov);
    EXPECT_EQ(codec, videofile::FourCC("dvsd"));
    // Before the index is built the count is what the table claims. BuildFrameIndex then lowers it
    // to the frames whose data is in the file, here from 2400 to 15.
    EXPECT_EQ(file.GetFrameCount(), 2400);  // as the sample table lists
    ASSERT_TRUE(file.BuildFrameIndex());
    // The frames whose data is in the file, as many as ffprobe decodes.
    EXPECT_EQ(file.GetFrameCount(), 15);
    EXPECT_EQ(file.GetPresentCount(), 15);
    EXPECT_EQ(file.GetFrameSize(), 120000u);
    EXPECT_EQ(file.GetFrameOffset(0), 199768);
    std::vector<BYTE> buffer(120000);
    EXPECT_TRUE(file.ReadFrame(14, buffer.data()));
    // Frame 14 above is the last one whose data exists; 15 is still listed in the table but must
    // fail.
    EXPECT_FALSE(file.ReadFrame(15, buffer.data()));
    int32_t wide, rate, bits, locked;
    ASSERT_TRUE(file.ReadFrameDate(0, &wide, &rate, &bits, &locked));
    // The rate is in units of 100 Hz, so 480 is 48 kHz.
    EXPECT_EQ(rate, 480);
    EXPECT_EQ(bits, 16);
    ASSERT_TRUE(file.ReadFrame(0, buffer.data()));
    file.GatherPacks(buffer.data(), buffer.size());
    file.DecodePacks();
    EXPECT_EQ(file.GetFrameRate(), 30);
    if (fixtures::HaveProgram("ffprobe")) {
        const auto r = fixtures::RunProgram({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                             "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0",
                                             path.string()});
        // The command prints just the number of decoded frames, which stoi turns into the value to
        // compare.
        EXPECT_EQ(std::stoi(r.out), file.GetFrameCount());
    }
}

TEST(VideoFileMovTest, ShortAndMissingDvSamples)
{
    // Frames of 4 bytes are missing; a table that lists frames beyond its chunks ends at the last one.
    fixtures::Mp4MovieSpec plan;
    plan.quickTime = true;
    fixtures::Mp4TrackSpec video;
    video.handler = "vide";
    // A time scale of 2997 with a duration of 100 per sample gives 29.97 frames a second.
    video.timeScale = 2997;
    video.sampleEntry = fixtures::VisualSampleEntry("dvc ", 720, 480);
    // Each whole frame is filled with its own number, so the first byte of a frame that was read
    // tells which one it is. Sample 2 has 4 bytes instead of 120000.
    for (int i = 0; i < 6; ++i)
        video.samples.push_back({i == 2 ? Bytes(4, 0) : Bytes(120000, uint8_t(i)), 100});
    plan.tracks.push_back(video);
    auto bytes = fixtures::BuildMovie(plan);
    const auto path = metatest::WriteBytes("dvmov-missing", "a.mov", bytes);
    CVideoFile file;
    ASSERT_NE(file.Open(path.c_str(), false), nullptr);
    EXPECT_EQ(file.GetType(), VideoFileDvMov);
    ASSERT_TRUE(file.BuildFrameIndex());
    EXPECT_EQ(file.GetFrameCount(), 6);
    // The short sample keeps its place in the count but is not present. Its offset reads as -1,
    // and a seek to it sets the missing flag.
    EXPECT_EQ(file.GetPresentCount(), 5);
    EXPECT_EQ(file.GetFrameOffset(2), -1);
    bool missing = false;
    EXPECT_FALSE(file.SeekToFrame(2, &missing));
    EXPECT_TRUE(missing);
    std::vector<BYTE> buffer(120000);
    ASSERT_TRUE(file.ReadFrame(5, buffer.data()));
    // Frame 5 lies behind the short sample, so the value 5 shows that later offsets allow for its
    // 4 bytes.
    EXPECT_EQ(buffer[0], 5);

    // The same movie with "stsz" claiming 40 frames: the index keeps the six that exist.
    plan.tracks[0].stszOverride = fixtures::Mp4Box::Full("stsz", 0, 0).U32(120000).U32(40);
    const auto claims = metatest::WriteMovie("dvmov-claims", "b.mov", plan);
    CVideoFile other;
    ASSERT_NE(other.Open(claims.c_str(), false), nullptr);
    EXPECT_EQ(other.GetType(), VideoFileDvMov);
    ASSERT_TRUE(other.BuildFrameIndex());
    EXPECT_LE(other.GetFrameCount(), 6);
    EXPECT_GE(other.GetFrameCount(), 1);
}
