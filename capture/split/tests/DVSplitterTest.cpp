// The DV AVI splitter end to end over a table of recordings: both AVI types, both systems, idx1 and
// OpenDML files of several RIFFs whose main header counts only the first, cut at time-code jumps,
// repeats and steps back, date and time jumps, user-bits changes, tape-index marks and audio-mode
// changes, with thresholds and pre-roll. ffprobe reads every file; without pre-roll the files'
// video blocks put together are the source's and their sound decodes to the source's samples.

#include "SplitTestSupport.h"

#include "capture/split/ReelName.h"
#include "core/videofile/VideoFile.h"

#include <sys/stat.h>

#include <ctime>
#include <numeric>

using namespace splittest;

namespace {

// Each table row describes a recording, the options to split it with, and the frame counts and
// reel names to expect. The scene builders supply the rows, and the single test body writes the
// recording, splits it and reads the results back through the file model, a plain AVI parser,
// ffprobe and ffmpeg. The order of the fatal checks matters: the number of files is settled before
// the row's lists are indexed by file, and a file must have frames before its first one is
// decoded.
constexpr DvAviIndex kIdx1 = DvAviIndex::Idx1;
constexpr DvAviIndex kOdml = DvAviIndex::OpenDml;

Scene At(int frames, fixtures::DvTimecode tc)
{
    Scene s;
    s.frames = frames;
    s.timecode = tc;
    return s;
}

struct Row {
    const char* name;
    Layout layout;
    std::vector<Scene> scenes;
    SplitOptions options;
    // Gives both the number of files and their order; reels needs as many entries, since the test
    // indexes both lists by file.
    std::vector<int> framesPerFile;
    std::vector<std::string> reels;   // of every file
    // ffmpeg decodes a stream whose sampling rate changes at the first frame's rate throughout:
    // no yardstick for the sound there.
    bool compareAudio = true;
};
// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of Row;
// without it a failing row would print as raw bytes.
void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

// The first scene ends at 01:00:00:11 and the second starts at 01:00:10:00, so a threshold of 1
// cuts at every scene border and the files match the scenes.
std::vector<Scene> TimecodeJumps()
{
    return {At(12, {1, 0, 0, 0}), At(9, {1, 0, 10, 0}), At(14, {2, 0, 0, 0})};
}

std::vector<Scene> RepeatAndStepBack()
{
    // The second scene repeats the first's last time code; the third goes back (a new tape).
    Scene a = At(10, {1, 0, 0, 0});
    // Frame 9 comes twice, which cuts once at the repeat and again at the next advance. The
    // repeated frame ends up alone in its file, so these 8 frames become files of 1 and 7.
    Scene b = At(8, {1, 0, 0, 9});
    Scene c = At(9, {0, 30, 0, 0});
    return {a, b, c};
}

std::vector<Scene> DateJumps()
{
    Scene a = At(10, {0, 0, 0, 0});
    // The copies below inherit this, so the time-code text expected of the files is empty too.
    a.hasTimecode = false;
    Scene b = a;
    b.second = 3;    // three seconds on: under the threshold
    b.frames = 9;
    Scene c = a;
    c.second = 30;   // well over it
    c.frames = 11;
    return {a, b, c};
}

// The time code runs on through the scenes (0 to 7, 8 to 14, from 15), so only the user bits can
// cause a cut. The last scene carries none, and losing them counts as a change.
std::vector<Scene> UserBitsChanges()
{
    Scene a = At(8, {0, 0, 0, 0});
    Scene b = At(7, {0, 0, 0, 8});
    b.userBits = 0x55667788;
    Scene c = At(9, {0, 0, 0, 15});
    c.userBits.reset();
    return {a, b, c};
}

std::vector<Scene> IndexMarks()
{
    Scene a = At(10, {0, 0, 0, 0});
    // A mark on the recording's very first frame must not cut: the row expects 10 and 11 frames,
    // with no empty file ahead of them.
    a.indexMark = true;
    Scene b = At(11, {0, 0, 0, 10});
    b.indexMark = true;
    return {a, b};
}

// Time code and user bits stay unbroken, so under the user-bits trigger only the switch from 48 to
// 32 kHz can start the second file. The row has to use blank frames: with ffmpeg's frames,
// MakeFrames puts their own audio packs back and the sampling set here would be lost.
std::vector<Scene> AudioModes()
{
    Scene a = At(10, {0, 0, 0, 0});
    Scene b = At(10, {0, 0, 0, 10});
    b.sampling = 2;
    return {a, b};
}

// One second of pre-roll is 25 PAL frames taken from each scene: 40 leaves 15, and 30 leaves 5.
std::vector<Scene> PreRollScenes()
{
    return {At(40, {1, 0, 0, 0}), At(30, {2, 0, 0, 0})};
}

// The trigger comes first here, while SplitOptions and SetOptions begin with the name format. All
// of them are ints, so swapped arguments would still compile.
SplitOptions Options(int trigger, int threshold, int nameFormat, int preRoll = 0, std::string reel = "Tape")
{
    SplitOptions o;
    o.trigger = trigger;
    o.threshold = threshold;
    o.nameFormat = nameFormat;
    o.preRoll = preRoll;
    o.reelName = std::move(reel);
    return o;
}

// A riffLimit of 0 keeps the writer's own limit. The OpenDML rows set a low one so that short
// recordings still span several RIFFs: 35 NTSC frames of 120,000 bytes make 4.2 MB against a limit
// of 1,000,000.
const Row kRows[] = {
    {"TimecodeJumpsPal1Idx1", {"pal1", DvSystem::Pal, DvContainer::Avi1, kIdx1, true, 0}, TimecodeJumps(),
     Options(1, 1, 1), {12, 9, 14}, {"Tape", "Tape", "Tape"}},
    {"TimecodeJumpsNtsc2OpenDml", {"ntsc2odml", DvSystem::Ntsc, DvContainer::Avi2, kOdml, false, 1000000},
     TimecodeJumps(), Options(1, 1, 2), {12, 9, 14}, {"Tape", "Tape", "Tape"}},
    {"RepeatAndStepBackNtsc1OpenDml", {"ntsc1odml", DvSystem::Ntsc, DvContainer::Avi1, kOdml, true, 1000000},
     RepeatAndStepBack(), Options(1, 1, 2), {10, 1, 7, 9}, {"Tape", "Tape", "Tape", "TapeA"}},
    {"DateJumpsPal2Idx1", {"pal2", DvSystem::Pal, DvContainer::Avi2, kIdx1, false, 0}, DateJumps(),
     Options(2, 5, 3, 0, ""), {19, 11}, {"", ""}},
    {"UserBitsPal2OpenDml", {"pal2odml", DvSystem::Pal, DvContainer::Avi2, kOdml, false, 800000}, UserBitsChanges(),
     Options(3, 0, 4), {8, 7, 9}, {"Tape", "Tape", "Tape"}},
    {"IndexMarksNtsc2Idx1", {"ntsc2", DvSystem::Ntsc, DvContainer::Avi2, kIdx1, false, 0}, IndexMarks(),
     Options(4, 0, 1), {10, 11}, {"Tape", "Tape"}},
    {"AudioModesPal1Idx1", {"pal1blank", DvSystem::Pal, DvContainer::Avi1, kIdx1, false, 0}, AudioModes(),
     Options(3, 0, 1), {10, 10}, {"Tape", "Tape"}, false},
    {"PreRollPal1OpenDml", {"pal1odml", DvSystem::Pal, DvContainer::Avi1, kOdml, true, 1500000}, PreRollScenes(),
     Options(1, 1, 1, 1), {15, 5}, {"Tape", "Tape"}},
};

class DVSplitterGraph : public testing::TestWithParam<Row> {};

// Reads the time code straight from the frame's bytes, so that the text stored in a file is
// checked against its own pictures. Returns an empty string when no usable pack is found.
std::string FirstTimecodeText(const std::vector<BYTE>& frame)
{
    CVideoFile unused;
    (void)unused;
    // A sequence is 12,000 bytes in blocks of 80. The offsets are the packs in its two subcode
    // blocks, at 80 and 160: 3 bytes of block header, 3 of sync-block ID, then a pack every 8
    // bytes, six to a block.
    for (int s = 0; s < static_cast<int>(frame.size() / 12000); ++s)
        for (int i : {86, 94, 102, 110, 118, 126, 166, 174, 182, 190, 198, 206}) {
            const BYTE* p = &frame[s * 12000 + i];
            // 0x13 marks a time-code pack. A units digit above 9 is no BCD digit, so a pack filled
            // with ones is passed over.
            if (p[0] == 0x13 && (p[4] & 0x0F) <= 9) {
                char text[16];
                // The drop-frame bit counts only in NTSC frames, which are 120,000 bytes long.
                const bool drop = frame.size() == 120000 && (p[1] & 0x40);
                // The pack holds BCD from frames in p[1] up to hours in p[4], and the masks remove
                // flag bits above the tens. For example, p[2] = 0x10 gives 10 seconds.
                std::snprintf(text, sizeof text, drop ? "%02d;%02d;%02d;%02d" : "%02d:%02d:%02d:%02d",
                              (p[4] >> 4 & 3) * 10 + (p[4] & 15), (p[3] >> 4 & 7) * 10 + (p[3] & 15),
                              (p[2] >> 4 & 7) * 10 + (p[2] & 15), (p[1] >> 4 & 3) * 10 + (p[1] & 15));
                return text;
            }
        }
    return "";
}

// ffprobe's count of decoded video frames and its duration.
std::pair<int64_t, double> Probe(const fs::path& path)
{
    auto r = fixtures::RunProgram({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                                   "stream=nb_read_frames:format=duration", "-of", "default=nw=1:nk=1", path.string()});
    // The keys are left out of the output, so position tells the values apart: the stream's frame
    // count, then the format's duration. A failure returns -1, which no row expects.
    const auto lines = fixtures::OutputLines(r.out);
    if (r.exitCode != 0 || lines.size() < 2)
        return {-1, 0};
    return {std::stoll(lines[0]), std::stod(lines[1])};
}

} // namespace

TEST_P(DVSplitterGraph, CutsWhereTheTableSays)
{
    const Row& row = GetParam();
    const fs::path dir = fixtures::ScratchDir(std::string("split-") + row.name);
    const fs::path input = WriteInput(dir, row.layout, row.scenes);
    // Kept from before the split, to show afterwards that the input's bytes did not change.
    const auto sourceBytes = dvtest::FileBytes(input);
    const auto source = FramesOf(input);
    ASSERT_FALSE(source.empty());

    fs::create_directories(dir / "out");
    const SplitResult r = RunSplit(input, dir / "out" / "clip.avi", row.options);
    ASSERT_TRUE(SUCCEEDED(r.split)) << r.error;
    ASSERT_TRUE(SUCCEEDED(r.run)) << r.error;
    EXPECT_TRUE(r.finished);
    EXPECT_EQ(r.totalFrames, static_cast<int64_t>(source.size()));
    ASSERT_EQ(r.files.size(), row.framesPerFile.size());
    EXPECT_EQ(dvtest::FileBytes(input), sourceBytes);

    const int rate = Rate(row.layout.system);
    const bool type1 = row.layout.container == DvContainer::Avi1;
    std::vector<std::vector<BYTE>> written;
    for (size_t i = 0; i < r.files.size(); ++i) {
        SCOPED_TRACE(r.files[i]);
        const auto frames = FramesOf(r.files[i]);
        EXPECT_EQ(static_cast<int>(frames.size()), row.framesPerFile[i]);
        dvtest::AviFile avi;
        ASSERT_TRUE(dvtest::ReadAvi(r.files[i], &avi));
        ASSERT_FALSE(avi.streams.empty());
        EXPECT_EQ(avi.streams[0].type, type1 ? 0x73766169u : 0x73646976u);   // 'iavs' or 'vids'
        // Type 1 carries picture and sound interleaved in one stream; type 2 has a separate audio
        // stream as well.
        EXPECT_EQ(avi.streams.size(), type1 ? 1u : 2u);
        const auto [probed, duration] = Probe(r.files[i]);
        EXPECT_EQ(probed, row.framesPerFile[i]);
        // Rate gives 30 for NTSC, which suits counting time code but not durations. The tolerance
        // below is a little over one frame, which lasts 0.04 s in PAL.
        const double fps = row.layout.system == DvSystem::Pal ? 25.0 : 30000.0 / 1001.0;
        EXPECT_NEAR(duration, row.framesPerFile[i] / fps, 0.05);

        CVideoFile file;
        ASSERT_TRUE(file.Open(r.files[i].c_str(), false));
        const char* tc = file.GetTdatTimecode();
        ASSERT_FALSE(frames.empty());
        EXPECT_EQ(std::string(tc ? tc : ""), FirstTimecodeText(frames[0]));
        const char* reel = file.GetReelName();
        EXPECT_EQ(std::string(reel ? reel : ""), row.reels[i]);
        if (type1) {
            // The stream format carries the audio mode of the frames.
            ASSERT_GE(avi.streams[0].format.size(), 32u);
            // The first DWORD of the format is the audio source pack, with the mode in bits 8 to
            // 11. A pack of nothing but ones would read as 0x0F.
            DWORD aauxSource = 0;
            std::memcpy(&aauxSource, avi.streams[0].format.data(), 4);
            EXPECT_NE((aauxSource >> 8) & 0x0F, 0x0Fu);
        }
        written.insert(written.end(), frames.begin(), frames.end());
    }

    if (row.options.preRoll == 0) {
        // Nothing lost, nothing doubled.
        ASSERT_EQ(written.size(), source.size());
        for (size_t n = 0; n < source.size(); ++n)
            ASSERT_EQ(VideoBlocks(written[n]), VideoBlocks(source[n])) << "frame " << n;
        std::vector<int16_t> joined;
        for (const std::string& f : r.files) {
            const auto part = dvtest::FfmpegAudio(f);
            joined.insert(joined.end(), part.begin(), part.end());
        }
        if (row.compareAudio) {
            // At 29.97 frames a second ffmpeg may count one stereo sample more or fewer at a file's end.
            const auto whole = dvtest::FfmpegAudio(input);
            // One stereo sample is two values, so three NTSC files may differ from the source by
            // 6.
            const size_t slack = row.layout.system == DvSystem::Ntsc ? 2 * r.files.size() : 0;
            const size_t common = std::min(joined.size(), whole.size());
            EXPECT_LE(std::max(joined.size(), whole.size()) - common, slack);
            EXPECT_TRUE(std::equal(joined.begin(), joined.begin() + static_cast<long>(common), whole.begin()));
        }
    } else {
        const int preRoll = row.options.preRoll * rate;
        // first is where the scene begins in the source, and at is its first frame after the
        // pre-roll: 25 for the first file, then 40 + 25 = 65. This relies on one file per scene.
        size_t at = 0, first = 0;
        for (size_t i = 0; i < r.files.size(); ++i) {
            at = first + static_cast<size_t>(preRoll);
            const auto frames = FramesOf(r.files[i]);
            for (size_t k = 0; k < frames.size(); ++k)
                ASSERT_EQ(VideoBlocks(frames[k]), VideoBlocks(source[at + k])) << r.files[i] << " frame " << k;
            first += static_cast<size_t>(row.scenes[i].frames);
        }
    }
    (void)rate;
}

// Test names must be unique and alphanumeric; they also name the scratch folders.
INSTANTIATE_TEST_SUITE_P(Recordings, DVSplitterGraph, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });
