// The sound of split NTSC files, counted three ways: each file holds exactly the samples its frames
// carry (the sum of their AAUX sample counts), as its audio packets and as ffmpeg decodes it. At
// 29.97 frames a second frames carry 1,601 or 1,602 samples, so a file's length depends on where
// it starts; the whole source's decode is no yardstick for the parts.

#include "SplitTestSupport.h"

#include "dshow/filters/DvDif.h"
#include "fixtures/FileContents.h"

#include <cmath>

using namespace splittest;

namespace {

int64_t FramesSamples(const fs::path& path)
{
    int64_t total = 0;
    for (const auto& frame : FramesOf(path)) {
        dvdif::AudioInfo info;
        if (dvdif::ReadAudioInfo(frame.data(), LONG(frame.size()), 0, &info))
            total += info.samples;
    }
    return total;
}

// The stereo samples of the first audio stream's packets, as ffprobe lists them.
int64_t PacketSamples(const fs::path& path)
{
    auto r = fixtures::RunProgram({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries", "packet=size",
                                   "-of", "csv=p=0", path.string()});
    int64_t bytes = 0;
    for (const auto& line : fixtures::OutputLines(r.out))
        if (!line.empty())
            bytes += std::stoll(line);
    return bytes / 4;
}

// One stereo pair (audio stream) as ffmpeg decodes it.
std::vector<int16_t> FfmpegPair(const fs::path& path, int pair)
{
    std::vector<int16_t> samples;
    auto out = fixtures::FfmpegClip({"-i", path.string(), "-map", "0:a:" + std::to_string(pair), "-f", "s16le",
                                     "-acodec", "pcm_s16le"},
                                    ".s16");
    if (!out)
        return samples;
    const auto data = fixtures::FileContents<std::vector<char>>(*out);
    samples.resize(data.size() / 2);
    std::memcpy(samples.data(), data.data(), samples.size() * 2);
    return samples;
}

class NtscSplitSoundGraph : public testing::TestWithParam<DvContainer> {};

} // namespace

TEST_P(NtscSplitSoundGraph, EachFileHoldsExactlyTheSamplesOfItsFrames)
{
    const bool type1 = GetParam() == DvContainer::Avi1;
    const fs::path dir = fixtures::ScratchDir(type1 ? "split-ntsc-sound1" : "split-ntsc-sound2");
    const Layout layout{"ntsc", DvSystem::Ntsc, GetParam(), DvAviIndex::Idx1, true, 0};
    Scene a, b, c;
    a.frames = 12;
    a.timecode = {1, 0, 0, 0};
    b.frames = 9;
    b.timecode = {1, 0, 10, 0};
    c.frames = 14;
    c.timecode = {2, 0, 0, 0};
    const fs::path input = WriteInput(dir, layout, {a, b, c});
    fs::create_directories(dir / "out");
    const SplitResult r = RunSplit(input, dir / "out" / "clip.avi", {});
    ASSERT_TRUE(SUCCEEDED(r.split) && SUCCEEDED(r.run) && r.finished) << r.error;
    ASSERT_EQ(r.files.size(), 3u);
    int64_t total = 0;
    for (const auto& file : r.files) {
        const int64_t carried = FramesSamples(file);
        EXPECT_EQ(PacketSamples(file), carried) << file;
        EXPECT_EQ(int64_t(dvtest::FfmpegAudio(file).size() / 2), carried) << file;
        total += carried;
    }
    EXPECT_EQ(total, FramesSamples(input)) << "nothing lost, nothing doubled";
}

INSTANTIATE_TEST_SUITE_P(DVSplitter, NtscSplitSoundGraph, testing::Values(DvContainer::Avi1, DvContainer::Avi2),
                         [](const testing::TestParamInfo<DvContainer>& info) {
                             return info.param == DvContainer::Avi1 ? std::string("Type1") : std::string("Type2");
                         });

// A camera's 12-bit four-channel sound at 32 kHz in three NTSC scenes, each frame with its own
// sample count, in a type 1 or (copied by ffmpeg, one PCM stream a pair) a type 2: the parts hold
// the source's frames byte for byte, so every channel, every sample and the AAUX packs come out as
// they went in, as dvgrab copies them; a type 2 part carries both pairs as PCM streams too.
class NtscSplitFourChannelGraph : public testing::TestWithParam<DvContainer> {};

TEST_P(NtscSplitFourChannelGraph, TwelveBitFourChannelFramesAreCopiedWhole)
{
    const bool type2 = GetParam() == DvContainer::Avi2;
    const fs::path dir = fixtures::ScratchDir(type2 ? "split-four-channel2" : "split-four-channel");
    Scene a, b, c;
    a.frames = 7;
    a.timecode = {1, 0, 0, 0};
    b.frames = 5;
    b.timecode = {1, 0, 10, 0};
    c.frames = 8;
    c.timecode = {2, 0, 0, 0};
    auto frames = MakeFrames(DvSystem::Ntsc, {a, b, c}, true);
    int64_t at = 0;
    for (size_t n = 0; n < frames.size(); ++n)
        dvtest::WriteFourChannelSound(frames[n], 1067 + int(n % 2), at);
    fixtures::DvFileOptions options;
    options.container = type2 ? DvContainer::Raw : DvContainer::Avi1;
    fs::path input = dir / (type2 ? "four.dv" : "four.avi");
    std::string error;
    ASSERT_TRUE(fixtures::WriteDvFile(input, DvSystem::Ntsc, frames, options, &error)) << error;
    if (type2) {
        const fs::path copied = dir / "four.avi";
        const auto r = fixtures::RunProgram({"ffmpeg", "-v", "error", "-y", "-i", input.string(), "-map", "0", "-c",
                                             "copy", copied.string()});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        input = copied;
    }
    fs::create_directories(dir / "out");
    const SplitResult r = RunSplit(input, dir / "out" / "clip.avi", {});
    ASSERT_TRUE(SUCCEEDED(r.split) && SUCCEEDED(r.run) && r.finished) << r.error;
    ASSERT_EQ(r.files.size(), 3u);
    size_t next = 0;
    std::vector<int16_t> pairs[2];
    for (const auto& file : r.files) {
        SCOPED_TRACE(file);
        for (const auto& frame : FramesOf(file)) {
            ASSERT_LT(next, frames.size());
            EXPECT_TRUE(frame == std::vector<BYTE>(frames[next].begin(), frames[next].end())) << "frame " << next;
            ++next;
        }
        // ffmpeg reads both stereo pairs of each part at 32 kHz.
        const auto probe = fixtures::RunProgram({"ffprobe", "-v", "error", "-select_streams", "a", "-show_entries",
                                                 "stream=sample_rate,channels", "-of", "csv=p=0", file});
        EXPECT_EQ(probe.out, "32000,2\n32000,2\n");
        for (int pair = 0; pair < 2; ++pair) {
            const auto decoded = FfmpegPair(file, pair);
            pairs[pair].insert(pairs[pair].end(), decoded.begin(), decoded.end());
        }
    }
    EXPECT_EQ(next, frames.size());
    // Every sample of each pair, in order, across the parts.
    for (int pair = 0; pair < 2; ++pair)
        EXPECT_TRUE(pairs[pair] == FfmpegPair(input, pair)) << "pair " << pair;
}

INSTANTIATE_TEST_SUITE_P(DVSplitter, NtscSplitFourChannelGraph, testing::Values(DvContainer::Avi1, DvContainer::Avi2),
                         [](const testing::TestParamInfo<DvContainer>& info) {
                             return info.param == DvContainer::Avi1 ? std::string("Type1") : std::string("Type2");
                         });
