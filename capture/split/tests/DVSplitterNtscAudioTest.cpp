// The sound of split NTSC files, counted three ways: each file holds exactly the samples its frames
// carry (the sum of their AAUX sample counts), as its audio packets and as ffmpeg decodes it. At
// 29.97 frames a second frames carry 1,601 or 1,602 samples, so a file's length depends on where
// it starts; the whole source's decode is no yardstick for the parts.

#include "SplitTestSupport.h"

#include "dshow/filters/DvDif.h"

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
