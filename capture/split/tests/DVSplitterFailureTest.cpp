// The splitter when things go wrong: a full disk mid-file, a cancel, a damaged input and an input
// whose every frame falls inside the pre-roll. Files finished before stay valid, no half file is
// left, the log says what happened and the source never changes.

#include "SplitTestSupport.h"

#include "dv/DVConvertGraphBase.h"
#include "fixtures/FileSizeLimit.h"

#include <algorithm>

using namespace splittest;

namespace {

// The PAL type 1 input most tests here use. A PAL frame is 144000 bytes, so the file size limits
// below can be read as numbers of frames.
const Layout kPal1{"pal1", DvSystem::Pal, DvContainer::Avi1, DvAviIndex::Idx1, false, 0};

// The files of the output folder other than the log.
std::vector<std::string> MediaFilesIn(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().extension() != ".log")
            names.push_back(entry.path().string());
    // The order of a directory listing is unspecified. Sorting lets the result be compared with
    // the splitter's own list of files.
    std::sort(names.begin(), names.end());
    return names;
}

// True when ffprobe reads the file as DV video with exactly this many frames. -count_frames
// decodes the stream, so a wrong count in the file's header cannot pass. The output is two bare
// lines, such as "dvvideo" and "5".
bool ProbesAsDv(const std::string& path, int frames)
{
    auto r = fixtures::RunProgram({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                   "-show_entries", "stream=codec_name,nb_read_frames", "-of",
                                   "default=nw=1:nk=1", path});
    const auto lines = fixtures::OutputLines(r.out);
    return r.exitCode == 0 && lines.size() >= 2 && lines[0] == "dvvideo" && lines[1] == std::to_string(frames);
}

} // namespace

TEST(DVSplitterFailureGraph, AFullDiskRemovesTheHalfFileAndKeepsTheFinishedOnes)
{
    const fs::path dir = fixtures::ScratchDir("split-fulldisk");
    // Each scene is a frame count and a starting time code. The jump from hour 1 to hour 2 is what
    // makes the splitter start a second file. The input is written before the limit below, which
    // its 35 frames would exceed.
    const fs::path input = WriteInput(dir, kPal1, {{5, {1, 0, 0, 0}}, {30, {2, 0, 0, 0}}});
    const auto sourceBytes = dvtest::FileBytes(input);
    fs::create_directories(dir / "out");

    SplitResult r;
    {
        // The second scene does not fit under the limit; the first one does.
        fixtures::FileSizeLimit limit(12 * 144000);
        // The limit is 1,728,000 bytes. The first part needs 5 * 144000 = 720,000 plus headers;
        // the second would need 4,320,000 and fails part of the way through.
        r = RunSplit(input, dir / "out" / "clip.avi", {});
    }
    // The write error can surface in either call, depending on how far the run had got.
    EXPECT_TRUE(FAILED(r.split) || FAILED(r.run));
    EXPECT_NE(r.error.find("Failed while writing output file"), std::string::npos) << r.error;
    ASSERT_EQ(r.files.size(), 1u);
    EXPECT_TRUE(ProbesAsDv(r.files[0], 5));
    // The folder must hold exactly the files the splitter reports, so a half file left behind
    // would show up here.
    EXPECT_EQ(MediaFilesIn(dir / "out"), r.files);
    const std::string log = ReadText(r.log);
    EXPECT_NE(log.find("Error: Failed while writing output file"), std::string::npos) << log;
    EXPECT_NE(log.find("Incomplete file removed: "), std::string::npos) << log;
    EXPECT_EQ(dvtest::FileBytes(input), sourceBytes);
}

TEST(DVSplitterFailureGraph, ACancelLeavesOnlyTheFinishedFiles)
{
    const fs::path dir = fixtures::ScratchDir("split-cancel");
    const fs::path input =
        WriteInput(dir, kPal1, {{5, {1, 0, 0, 0}}, {6, {2, 0, 0, 0}}, {60, {3, 0, 0, 0}}, {5, {4, 0, 0, 0}}});
    const auto sourceBytes = dvtest::FileBytes(input);
    fs::create_directories(dir / "out");

    std::string logPath;
    {
        // The splitter is destroyed at the end of this block, before the folder is read, so
        // whatever it does on its way out is covered by the checks.
        CDVSplitter splitter;
        SplitterWindow window;
        // The cancel follows the first finished file, but the run may finish more before it takes
        // effect. The test therefore accepts one to three files; the 60-frame scene keeps the
        // fourth out of reach.
        window.cancelAfterFiles = 1;
        const SplitResult r = window.Run(splitter, input, dir / "out" / "clip.avi", {});
        ASSERT_TRUE(SUCCEEDED(r.split)) << r.error;
        EXPECT_EQ(r.run, E_ABORT);
        EXPECT_FALSE(r.finished);
        logPath = r.log;
    }
    const std::vector<std::string> finished = MediaFilesIn(dir / "out");
    ASSERT_GE(finished.size(), 1u);
    // A fatal check, because the loop below indexes an array of three frame counts.
    ASSERT_LT(finished.size(), 4u);
    const int frames[] = {5, 6, 60};
    for (size_t i = 0; i < finished.size(); ++i)
        EXPECT_TRUE(ProbesAsDv(finished[i], frames[i])) << finished[i];
    const std::string log = ReadText(logPath);
    // The log stays after a cancel once a file has been finished; NoFileEndGraph covers the run
    // without one.
    EXPECT_NE(log.find("Split ended on"), std::string::npos) << log;
    EXPECT_EQ(dvtest::FileBytes(input), sourceBytes);
}

TEST(DVSplitterFailureGraph, ADamagedHeaderIsAClearErrorAndNothingIsWritten)
{
    const fs::path dir = fixtures::ScratchDir("split-damaged");
    const fs::path input = WriteInput(dir, kPal1, {{5, {1, 0, 0, 0}}});
    auto bytes = dvtest::FileBytes(input);
    // The first 12 bytes ("RIFF", the size, "AVI ") stay intact, so the file still looks like an
    // AVI and the failure comes from the header list that starts at byte 12.
    std::fill(bytes.begin() + 12, bytes.begin() + 64, 0xFF);   // the list that holds the main header
    {
        std::FILE* f = std::fopen(input.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    fs::create_directories(dir / "out");

    const SplitResult r = RunSplit(input, dir / "out" / "clip.avi", {});
    EXPECT_TRUE(FAILED(r.split));
    EXPECT_FALSE(r.error.empty());
    // Not even a log may be left, so the whole folder is checked and not just the media files.
    EXPECT_TRUE(fs::is_empty(dir / "out"));
    EXPECT_EQ(dvtest::FileBytes(input), bytes);
}

// A type 2 with a second sound stream beside stereo DV frames (ffmpeg copies the sound in twice):
// the parts could not carry that stream, so the split says so and writes nothing.
TEST(DVSplitterFailureGraph, ASecondSoundStreamTheFramesDoNotCarryIsAClearError)
{
    const fs::path dir = fixtures::ScratchDir("split-second-sound");
    const fs::path raw = dvtest::RawDvClip(true, 4);
    const fs::path input = dir / "two-streams.avi";
    // The same clip is opened twice: its video once and its sound from both inputs, giving one
    // video stream and two sound streams.
    const auto made = fixtures::RunProgram({"ffmpeg", "-v", "error", "-y", "-i", raw.string(), "-i", raw.string(), "-map",
                                            "0:v", "-map", "0:a", "-map", "1:a", "-c", "copy", input.string()});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const auto bytes = dvtest::FileBytes(input);
    fs::create_directories(dir / "out");

    const SplitResult r = RunSplit(input, dir / "out" / "clip.avi", {});
    EXPECT_TRUE(FAILED(r.split));
    // Compared with the constant the graph itself uses, so a change of wording there does not
    // break this test.
    EXPECT_NE(r.error.find(CDVConvertGraphBase::kSecondPairLost), std::string::npos) << r.error;
    EXPECT_TRUE(fs::is_empty(dir / "out"));
    EXPECT_EQ(dvtest::FileBytes(input), bytes);
}

TEST(DVSplitterFailureGraph, AnInputWhollyInsideThePreRollMakesNoFile)
{
    const fs::path dir = fixtures::ScratchDir("split-preroll");
    const fs::path input = WriteInput(dir, kPal1, {{10, {1, 0, 0, 0}}, {12, {2, 0, 0, 0}}});
    fs::create_directories(dir / "out");

    SplitOptions o;
    // The scenes come to 22 PAL frames, 0.88 seconds at 25 frames a second, so a pre-roll of one
    // second covers them all.
    o.preRoll = 1;
    const SplitResult r = RunSplit(input, dir / "out" / "clip.avi", o);
    EXPECT_TRUE(FAILED(r.split));
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(r.error, "No frames were found in the input file after applying pre-roll delay.");
    // The log stays in this case and is read below, so the check is for media files and not for an
    // empty folder.
    EXPECT_TRUE(MediaFilesIn(dir / "out").empty());
    const std::string log = ReadText(r.log);
    EXPECT_NE(log.find("No split files were created because no video frames were encountered"), std::string::npos)
        << log;
}

namespace {

// What a damaged input leaves out of six frames (SixFramesWithDamage).
struct DamagedFrameCase {
    // The name also chooses the damage in WriteSixFramesWithDamage, and it goes into the scratch
    // folder, the input's file name and the test's name. It must therefore be made of letters and
    // digits.
    const char* name;
    int damaged;              // the frame that is not written
    std::string logLine;      // what the log says of it (empty: nothing)
};

class DamagedFramesGraph : public testing::TestWithParam<DamagedFrameCase> {};

} // namespace

TEST_P(DamagedFramesGraph, AreNotWrittenAndTheOthersAreWholeAndInOrder)
{
    const DamagedFrameCase& c = GetParam();
    const fs::path dir = fixtures::ScratchDir(std::string("split-damaged-") + c.name);
    const fs::path input = dir / (std::string(c.name) + ".avi");
    ASSERT_TRUE(WriteSixFramesWithDamage(input, c.name));
    const auto sourceBytes = dvtest::FileBytes(input);
    const auto undamaged = MakeFrames(DvSystem::Pal, SixFrames(false), false);

    // The same input is split with both orders of the two end messages, as the result must not
    // depend on which comes first.
    for (const bool readingEndLate : {false, true}) {
        SCOPED_TRACE(readingEndLate ? "the reading's end told after the last file's"
                                    : "the reading's end told first");
        // Clears the first pass's output, so the second starts with an empty folder.
        fs::remove_all(dir / "out");
        fs::create_directories(dir / "out");
        // A gap of a few frames in the time code is not a new scene here.
        SplitOptions o;
        o.threshold = 5;
        o.readingEndLate = readingEndLate;
        const SplitResult r = RunSplit(input, dir / "out" / "clip.avi", o);
        ASSERT_TRUE(SUCCEEDED(r.split) && SUCCEEDED(r.run) && r.finished) << r.error;
        ASSERT_EQ(r.files.size(), 1u);
        EXPECT_TRUE(ProbesAsDv(r.files[0], 5));
        const auto written = FramesOf(r.files[0]);
        ASSERT_EQ(written.size(), 5u);
        // n counts the written frames and from the source frames; from jumps over the one left
        // out. With frame 3 damaged, written frames 0 1 2 3 4 match source frames 0 1 2 4 5. With
        // frame 5 damaged there is no jump, as the loop ends at source frame 4.
        for (int n = 0, from = 0; n < 5; ++n, ++from) {
            if (from == c.damaged)
                ++from;
            EXPECT_EQ(VideoBlocks(written[size_t(n)]), VideoBlocks(undamaged[size_t(from)])) << "frame " << n;
        }
        const std::string log = ReadText(r.log);
        if (!c.logLine.empty()) {
            EXPECT_NE(log.find(c.logLine), std::string::npos) << log;
        }
        // rfind with position 0 tests whether the name starts with "empty". The message to the
        // user is checked for frames that are present but unreadable or too short; "novaux" and
        // "cut" are not checked for it.
        if (std::string(c.name) == "short" || std::string(c.name).rfind("empty", 0) == 0) {
            EXPECT_EQ(r.leftOut, "1 damaged frame of the input was left out; the log says which.");
        }
        EXPECT_EQ(dvtest::FileBytes(input), sourceBytes);
    }
}

// The damaged frame is the first, one in the middle or the last, so the loss is tried at both ends
// of a file as well as inside it. The empty log line for "novaux" skips the log check.
INSTANTIATE_TEST_SUITE_P(DVSplitter, DamagedFramesGraph,
                         testing::Values(DamagedFrameCase{"novaux", 2, ""},
                                         DamagedFrameCase{"emptyfirst", 0,
                                                          "Frame 0 left out: it could not be read (the file is "
                                                          "damaged there)"},
                                         DamagedFrameCase{"emptymiddle", 3,
                                                          "Frame 3 left out: it could not be read (the file is "
                                                          "damaged there)"},
                                         DamagedFrameCase{"short", 5,
                                                          "left out: 70000 bytes, not a whole frame of 144000 bytes"},
                                         DamagedFrameCase{"cut", 5, "header counts 6 frames, its index 5: 1 left out"}),
                         [](const testing::TestParamInfo<DamagedFrameCase>& info) { return info.param.name; });

// An input none of whose frames can be read ends at once (never after a wait for a frame that
// cannot come) and says why.
TEST(DVSplitterFailureGraph, AnInputNoFrameOfWhichCanBeReadEndsAtOnceWithTheReason)
{
    const fs::path dir = fixtures::ScratchDir("split-unreadable");
    const fs::path input = dir / "unreadable.avi";
    ASSERT_TRUE(WriteSixFramesWithDamage(input, "emptyall"));
    const auto sourceBytes = dvtest::FileBytes(input);
    fs::create_directories(dir / "out");

    const auto started = std::chrono::steady_clock::now();
    const SplitResult r = RunSplit(input, dir / "out" / "clip.avi", {});
    // A generous bound for six frames: it is there to catch a wait for a first frame that never
    // arrives, not to measure speed.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_TRUE(FAILED(r.split));
    EXPECT_TRUE(r.failed);
    // The whole text is compared: the general message comes first, then the reason on a line of
    // its own.
    EXPECT_EQ(r.error,
              "No frames were found in the input file.\nNo frame of the file could be read: the file is damaged.");
    EXPECT_TRUE(MediaFilesIn(dir / "out").empty());
    const std::string log = ReadText(r.log);
    // When every frame fails, the log gives one line with the count and the first frame's number.
    EXPECT_NE(log.find("6 frames left out, the first of them frame 0: they could not be read"), std::string::npos)
        << log;
    EXPECT_EQ(dvtest::FileBytes(input), sourceBytes);
}

namespace {

// A run that ends before its first file is whole, and what ends it.
struct NoFileEndCase {
    const char* name;
    bool cancel;   // stopped right after it started, as a Cancel at once does; else the disk fills
};

class NoFileEndGraph : public testing::TestWithParam<NoFileEndCase> {};

} // namespace

TEST_P(NoFileEndGraph, LeavesNeitherAHalfFileNorALog)
{
    const NoFileEndCase& c = GetParam();
    const fs::path dir = fixtures::ScratchDir(std::string("split-nofile-") + c.name);
    // The first scene is long, so neither run gets to the end of its first file: the cancel comes
    // right after the start, and the full disk stops at 3 * 144000 = 432,000 bytes, far short of
    // 40 frames.
    const fs::path input = WriteInput(dir, kPal1, {{40, {1, 0, 0, 0}}, {5, {2, 0, 0, 0}}});
    const auto sourceBytes = dvtest::FileBytes(input);
    fs::create_directories(dir / "out");

    std::string logPath;
    if (c.cancel) {
        // There is no window loop here. The run is started and the block left, so the splitter's
        // destructor has to stop the run and remove both the half file and the log.
        CDVSplitter splitter;
        SplitterWindow window;
        splitter.SetOptions(0, 0, 0, 0, 50);
        ASSERT_TRUE(SUCCEEDED(splitter.Split(input.c_str(), (dir / "out" / "clip.avi").c_str())))
            << splitter.m_szError;
        ASSERT_TRUE(SUCCEEDED(splitter.Run()));
        logPath = splitter.GetLogPath();
        // The log must exist while the run is on; otherwise finding it gone afterwards would prove
        // nothing.
        EXPECT_TRUE(fs::exists(logPath));
    } else {
        fixtures::FileSizeLimit limit(3 * 144000);
        const SplitResult r = RunSplit(input, dir / "out" / "clip.avi", {});
        EXPECT_TRUE(FAILED(r.split) || FAILED(r.run));
        EXPECT_NE(r.error.find("Failed while writing output file"), std::string::npos) << r.error;
        EXPECT_TRUE(r.files.empty());
        logPath = r.log;
    }
    // An empty path would also count as not existing, so the check below needs a real one.
    EXPECT_FALSE(logPath.empty());
    EXPECT_FALSE(fs::exists(logPath));
    EXPECT_TRUE(MediaFilesIn(dir / "out").empty());
    EXPECT_TRUE(fs::is_empty(dir / "out"));
    EXPECT_EQ(dvtest::FileBytes(input), sourceBytes);
}

INSTANTIATE_TEST_SUITE_P(DVSplitter, NoFileEndGraph,
                         testing::Values(NoFileEndCase{"cancel", true}, NoFileEndCase{"fulldisk", false}),
                         [](const testing::TestParamInfo<NoFileEndCase>& info) { return info.param.name; });
