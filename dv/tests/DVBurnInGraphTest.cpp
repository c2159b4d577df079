/*
 * Burns text into DV AVI clips and checks what changed and what did not, in bytes, in decoded
 * pictures and through other programs. BuildBurnIn sets up the overlay, builds the graph and then
 * sets the frame range; RunToCompletion runs it and returns the completion codes. CVideoFile
 * models give the frame offsets that tie a changed byte to its frame. Further tests run two graphs
 * at once, make writes fail, cancel, and damage the source. The last group drives the display
 * window by itself, without a graph.
 */
#include "dv/DVBurnInGraph.h"
#include "dv/DvDisplayWindow.h"
#include "dv/DvPackRewrite.h"
#include "dv/tests/DvBurnInTestSupport.h"
#include "dv/tests/DvSourceTestSupport.h"

#include "core/testsupport/HostileInputs.h"
#include "core/testsupport/UserMessageCheck.h"
#include "core/videofile/VideoFile.h"
#include "dshow/filters/DvVideoSegments.h"
#include "win32/Kernel.h"
#include "tests/fixtures/Tools.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>
#include <set>
#include <thread>

namespace {

using burnin::FileSizeLimit;
using burnin::TempDir;

namespace fs = std::filesystem;

using burnin::Completion;
using burnin::InVideoRun;
using burnin::RunToCompletion;

// When type1 is false the clip is a type 2 AVI.
struct FileCase {
    const char* name;
    bool pal;
    bool type1;
};
void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

class DVBurnInGraph : public testing::TestWithParam<FileCase> {};

// The range 3 to 8 is inclusive, six frames, and leaves three untouched frames on either side to
// show that nothing outside it changes.
constexpr int kFrames = 12, kFirst = 3, kLast = 8;

// A null out burns in place. The overlay is set up before Build, and the range is set after it and
// just when it succeeded; the tests compare the returned HRESULT with S_OK before they run the
// graph.
HRESULT BuildBurnIn(CDVBurnInGraph& graph, const fs::path& in, const fs::path* out)
{
    graph.Overlay().SetItemPositions(0, nullptr, false);
    graph.Overlay().SetItems((1u << 0) | (1u << 4) | (1u << 5), false);
    graph.Overlay().SetOpacity(100, 0, 0, false);
    graph.Overlay().SetFont("Arial", 60, 1);
    // The test clips carry no recording date: frame 0 is given one (2009-08-07 06:05:04 UTC).
    SYSTEMTIME base{2009, 8, 5, 7, 6, 5, 4, 0};
    FILETIME ft{};
    // The conversion ignores the day of the week, the third field of base; the day of the month is
    // the fourth, 7.
    SystemTimeToFileTime(&base, &ft);
    // Joins the two 32-bit halves into one count of 100 ns units since 1601. The high half is
    // widened first, as a 32-bit value cannot be shifted by 32.
    graph.Overlay().SetBaseTime(int64_t{ft.dwHighDateTime} << 32 | ft.dwLowDateTime);
    graph.Overlay().SetUserText(true, static_cast<uint16_t>(5 << 8 | 30), "KOBU burn-in");
    const HRESULT hr = graph.Build(in.c_str(), out ? out->c_str() : nullptr, nullptr);
    if (SUCCEEDED(hr))
        graph.SetFrameRange(kFirst, kLast);
    return hr;
}

TEST_P(DVBurnInGraph, NewFileChangesOnlyVideoBlocksOfTheRange)
{
    const FileCase& c = GetParam();
    const fs::path clip = c.type1 ? dvtest::Type1AviClip(c.pal, kFrames) : dvtest::Type2AviClip(c.pal, kFrames);
    ASSERT_FALSE(clip.empty());
    TempDir dir;
    const fs::path out = dir.path / (std::string("burned_") + c.name + ".avi");
    CDVBurnInGraph graph;
    ASSERT_EQ(BuildBurnIn(graph, clip, &out), S_OK) << graph.GetErrorText();
    const Completion done = RunToCompletion(graph);
    ASSERT_EQ(done.codes, std::vector<LONG>{EC_COMPLETE});

    const auto a = dvtest::FileBytes(clip), b = dvtest::FileBytes(out);
    // Equal sizes are needed before the files are compared index by index, and they show that the
    // burn-in neither adds nor drops data.
    ASSERT_EQ(a.size(), b.size());
    CVideoFile model;
    ASSERT_TRUE(model.Open(clip.c_str(), false) && model.BuildFrameIndex());
    const size_t frameSize = model.GetFrameSize();
    // Maps each byte of the file to its frame, with -1 for bytes outside the frames, such as
    // headers, index and separate audio chunks.
    std::vector<int> frameOf(a.size(), -1);
    for (int n = 0; n < kFrames; ++n)
        for (size_t i = 0; i < frameSize; ++i)
            frameOf[static_cast<size_t>(model.GetFrameOffset(n)) + i] = n;
    std::set<int> changedFrames;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] == b[i])
            continue;
        const int n = frameOf[i];
        // Also catches a change outside the frames, since -1 is less than kFirst.
        ASSERT_GE(n, kFirst) << "byte " << i;
        ASSERT_LE(n, kLast) << "byte " << i;
        // The remainder is the byte's place within its DIF sequence, which decides whether it
        // belongs to video blocks or to other data such as audio and subcode.
        ASSERT_TRUE(InVideoRun((i - static_cast<size_t>(model.GetFrameOffset(n))) % kDifSequenceBytes)) << i;
        changedFrames.insert(n);
    }
    // The loop above proves that no other frame changed; this proves that all six frames of the
    // range did.
    EXPECT_EQ(changedFrames.size(), static_cast<size_t>(kLast - kFirst + 1));

    if (fixtures::HaveProgram("ffprobe")) {
        EXPECT_EQ(dvtest::FfprobeFrames(out), kFrames);
        // The picture keeps the source's shape, as another player reads it.
        const auto aspect = [](const fs::path& f) {
            return fixtures::RunProgram({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                         "stream=display_aspect_ratio", "-of", "default=nw=1:nk=1", f.string()})
                .out;
        };
        // Two failed ffprobe runs would both give empty text and so compare equal.
        EXPECT_NE(aspect(out), "");
        EXPECT_EQ(aspect(out), aspect(clip));
    }
    if (fixtures::HaveProgram("mediainfo")) {
        const auto info = fixtures::RunProgram({"mediainfo", "--Inform=Video;%Format%", out.string()});
        // The first two characters are enough, because the output may go on with a line end.
        EXPECT_EQ(info.out.substr(0, 2), "DV");
    }

    // Outside the drawn band the picture stays within re-encoding loss; inside it the text is there.
    const int width = 720, height = c.pal ? 576 : 480;
    const auto before = dvtest::FfmpegPictures(clip, width, height);
    const auto after = dvtest::FfmpegPictures(out, width, height);
    // A keep-alive out file for looking at by hand when the decode differs.
    if (std::getenv("KOBU_KEEP_BURNIN"))
        fs::copy_file(out, burnin::ScreenshotPath(std::string("dv_burnin_graph_") + c.name + ".avi"),
                      fs::copy_options::overwrite_existing);
    ASSERT_EQ(before.size(), after.size());
    const DvOverlayBand band = graph.Overlay().Band();
    ASSERT_GT(band.rows, 0);
    const int bandTop = band.firstRowFromBottom;   // the pictures are bottom-up too
    const size_t row = static_cast<size_t>(width) * 4;
    // Frame 5, inside the range, so it carries the text.
    const int n = (kFirst + kLast) / 2;
    std::vector<BYTE> outsideA, outsideB;
    for (int y = 0; y < height; ++y) {
        // The margin of 8 rows on both sides is the height of one DCT block: a block that is
        // partly in the band is encoded again as a whole.
        if (y >= bandTop - 8 && y < bandTop + band.rows + 8)
            continue;   // the band and the blocks the codec shares with it
        outsideA.insert(outsideA.end(), before[n].begin() + y * row, before[n].begin() + (y + 1) * row);
        outsideB.insert(outsideB.end(), after[n].begin() + y * row, after[n].begin() + (y + 1) * row);
    }
    // 525-line DV keeps 4:1:1 chroma: the RGB round trip of the drawing costs more there. ffmpeg's own
    // re-encode of the same clip through RGB (format=rgb24,format=yuv411p) lands at 38.4 dB on RGB, ours at
    // 38.1 dB; the 4:2:0 PAL clip stays near 39.3 dB on RGB (these bytes also hold the equal alpha).
    EXPECT_GE(dvtest::Psnr(outsideA.data(), outsideB.data(), outsideA.size()), c.pal ? 40.0 : 36.0);
    // A low value is wanted here. The text has to differ clearly from the source, or the burn-in
    // drew nothing that can be seen.
    const double inside = dvtest::Psnr(before[n].data() + bandTop * row, after[n].data() + bandTop * row,
                                       static_cast<size_t>(band.rows) * row);
    EXPECT_LT(inside, 30.0);

    QImage image(after[n].data(), width, height, static_cast<int>(row), QImage::Format_ARGB32);
    // The rows run from the bottom up, so the image is flipped vertically before it is saved.
    image.mirrored(false, true).save(QString::fromStdString(
        burnin::ScreenshotPath(std::string("dv_burnin_graph_decoded_") + c.name + ".png").string()));

    // In place on a copy gives the same bytes.
    const fs::path copy = dir.path / "copy.avi";
    // The in-place run overwrites its input, so it works on a copy and leaves the clip as it is.
    // Its graph is destroyed at the end of the block below, before the copy is read back.
    fs::copy_file(clip, copy);
    {
        CDVBurnInGraph inPlace;
        ASSERT_EQ(BuildBurnIn(inPlace, copy, nullptr), S_OK) << inPlace.GetErrorText();
        EXPECT_EQ(RunToCompletion(inPlace).codes, std::vector<LONG>{EC_COMPLETE});
    }
    EXPECT_EQ(dvtest::FileBytes(copy), b);
}

// Both line systems in both AVI types, as the two types store their frames in different kinds of
// chunk.
INSTANTIATE_TEST_SUITE_P(Files, DVBurnInGraph,
                         testing::Values(FileCase{"PalType2", true, false}, FileCase{"NtscType2", false, false},
                                         FileCase{"PalType1", true, true}, FileCase{"NtscType1", false, true}),
                         [](const testing::TestParamInfo<FileCase>& i) { return std::string(i.param.name); });


// The block layout's band near the bottom: only the video segments with a macroblock in the band are
// encoded again, every other byte of each frame stays the source's.
TEST(DVBurnInSegmentGraph, OnlySegmentsTheBandReachesChange)
{
    for (const bool pal : {true, false}) {
        SCOPED_TRACE(pal ? "625 lines" : "525 lines");
        const fs::path clip = dvtest::Type2AviClip(pal, kFrames);
        ASSERT_FALSE(clip.empty());
        TempDir dir;
        const fs::path out = dir.path / "burned.avi";
        CDVBurnInGraph graph;
        // No positions and no font are set, unlike in BuildBurnIn, so the overlay's own layout
        // decides where the band lies.
        graph.Overlay().SetItems((1u << DvSlotTimecode) | (1u << DvSlotRecTime) | (1u << DvSlotRecDate), false);
        graph.Overlay().SetOpacity(100, 0, 0, false);
        graph.Overlay().SetBaseTime(int64_t(130000000000000000));
        ASSERT_EQ(graph.Build(clip.c_str(), out.c_str(), nullptr), S_OK) << graph.GetErrorText();
        // Takes in the whole clip; the loop below expects text in all twelve frames.
        graph.SetFrameRange(-1, -1);
        ASSERT_EQ(RunToCompletion(graph).codes, std::vector<LONG>{EC_COMPLETE});

        const int height = pal ? 576 : 480;
        const DvOverlayBand band = graph.Overlay().Band();
        // The band counts its rows from the bottom, while the segments are looked up by rows from
        // the top. A band of 60 rows that starts 40 rows from the bottom of a 576-line picture has
        // top 476 and bottom 536.
        const int top = height - band.firstRowFromBottom - band.rows, bottom = height - band.firstRowFromBottom;
        ASSERT_GT(band.rows, 0);
        ASSERT_GT(top, height / 2);
        // Two more rows on each side allow for segments that are touched just beyond the band's
        // edges.
        const dvdif::SegmentSet reached = dvdif::SegmentsInRows(pal, top - 2, bottom + 2);
        // If the band reached all segments, the check on the changed ones could not fail and would
        // prove nothing.
        ASSERT_LT(reached.count(), size_t(dvdif::SegmentCount(pal)));

        const auto a = dvtest::FileBytes(clip), b = dvtest::FileBytes(out);
        ASSERT_EQ(a.size(), b.size());
        CVideoFile model;
        ASSERT_TRUE(model.Open(clip.c_str(), false) && model.BuildFrameIndex());
        for (int n = 0; n < kFrames; ++n) {
            const size_t at = size_t(model.GetFrameOffset(n));
            std::set<int> changed;
            for (int s = 0; s < dvdif::SegmentCount(pal); ++s) {
                const size_t segment = at + size_t(dvdif::SegmentOffset(s));
                // A video segment is five DIF blocks of 80 bytes, hence 400.
                if (std::memcmp(a.data() + segment, b.data() + segment, 400) != 0)
                    changed.insert(s);
            }
            EXPECT_FALSE(changed.empty()) << "frame " << n << " has no text";
            // The check goes one way: a changed segment must be within reach of the band, but a
            // segment within reach may stay as it was, for instance where no text falls.
            for (int s : changed)
                EXPECT_TRUE(reached.test(size_t(s))) << "frame " << n << " segment " << s;
        }
        if (fixtures::HaveProgram("ffprobe")) {
            EXPECT_EQ(dvtest::FfprobeFrames(out), kFrames);
        }
    }
}

// Each job's grabbers reach that job: two burn-ins running at once write what each writes alone.
TEST(DVBurnInGraphJobs, TwoJobsAtOnceEachBurnTheirOwnFile)
{
    // One PAL and one NTSC clip, so frames that reached the wrong job would differ in size as well
    // as in content.
    const fs::path clips[2] = {dvtest::Type2AviClip(true, kFrames), dvtest::Type2AviClip(false, kFrames)};
    TempDir dir;
    // What each job writes when it runs alone is the reference for the run with both.
    std::vector<uint8_t> alone[2];
    for (int i = 0; i < 2; ++i) {
        const fs::path out = dir.path / ("alone" + std::to_string(i) + ".avi");
        CDVBurnInGraph graph;
        ASSERT_EQ(BuildBurnIn(graph, clips[i], &out), S_OK) << graph.GetErrorText();
        ASSERT_EQ(RunToCompletion(graph).codes, std::vector<LONG>{EC_COMPLETE});
        alone[i] = dvtest::FileBytes(out);
    }
    const fs::path outs[2] = {dir.path / "together0.avi", dir.path / "together1.avi"};
    CDVBurnInGraph graphs[2];
    // Both graphs are built before either one runs, so they exist side by side during the whole
    // run.
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(BuildBurnIn(graphs[i], clips[i], &outs[i]), S_OK) << graphs[i].GetErrorText();
    for (CDVBurnInGraph& graph : graphs)
        ASSERT_TRUE(SUCCEEDED(graph.Run()));
    LONG codes[2] = {0, 0};
    bool done[2] = {false, false};
    // One limit of 60 seconds serves both jobs. A job that has not finished by then keeps the code
    // 0 and fails the check below.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!(done[0] && done[1]) && std::chrono::steady_clock::now() < deadline) {
        for (int i = 0; i < 2; ++i) {
            LONG_PTR param = 0;
            // A job that has reported its end is not asked again, so its code stays as it was.
            if (!done[i])
                done[i] = graphs[i].CheckCompletion(&codes[i], &param) != 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    for (int i = 0; i < 2; ++i) {
        // Stopped before its output file is read and compared.
        graphs[i].Stop();
        EXPECT_EQ(codes[i], EC_COMPLETE) << i;
        EXPECT_TRUE(dvtest::FileBytes(outs[i]) == alone[i]) << "job " << i << " wrote other frames than alone";
    }
}

TEST(DVBurnInGraphFailure, WriteFailureAbortsWithTheSystemErrorAndKeepsTheOriginal)
{
    const fs::path clip = dvtest::Type2AviClip(true, kFrames);
    TempDir dir;
    for (bool inPlace : {false, true}) {
        SCOPED_TRACE(inPlace);
        const fs::path source = dir.path / "source.avi";
        // By default copy_file fails when the target exists, and the first pass leaves its source
        // behind.
        fs::remove(source);
        fs::copy_file(clip, source);
        const auto original = dvtest::FileBytes(source);
        const fs::path out = dir.path / "out.avi";
        CDVBurnInGraph graph;
        ASSERT_EQ(BuildBurnIn(graph, source, inPlace ? nullptr : &out), S_OK) << graph.GetErrorText();
        Completion done;
        {
            // The limit is 720000 bytes, five PAL frames, while the clip holds twelve, so a write
            // has to fail partway. The graph is built before the limit applies, and the limit ends
            // with this block, before the files are read and the next copy is made.
            FileSizeLimit limit(5 * 144000);
            done = RunToCompletion(graph);
        }
        ASSERT_EQ(done.codes, std::vector<LONG>{EC_ERRORABORT});
        // The event's parameter carries the HRESULT. A system error code is wrapped as 0x8007
        // followed by the code in the low 16 bits, which are masked off because the exact error is
        // not checked.
        EXPECT_EQ(static_cast<HRESULT>(done.lastParam) & 0xFFFF0000, static_cast<HRESULT>(0x80070000));
        EXPECT_EQ(dvtest::FileBytes(source), original);
        if (!inPlace) {
            // A failed burn-in to a new file may leave a partial output, which cannot be larger
            // than the limit.
            EXPECT_LE(fs::file_size(out), 5u * 144000u);
        }
        fs::remove(out);
    }
    // The one entry is source.avi, so the in-place run left no working copy beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
}

// A Cancel of a burn-in in place: taken before the new version takes the file's place (which then
// stays as it was, with no copy beside it), refused once it has (the file is the burned one).
TEST(DVBurnInGraphCancel, IsTakenOnlyBeforeTheNewVersionTakesTheFilesPlace)
{
    const fs::path clip = dvtest::Type2AviClip(true, kFrames);
    TempDir dir;
    for (bool afterTheEnd : {false, true}) {
        SCOPED_TRACE(afterTheEnd ? "after the end" : "at the start");
        const fs::path source = dir.path / "source.avi";
        fs::remove(source);
        fs::copy_file(clip, source);
        const auto original = dvtest::FileBytes(source);
        CDVBurnInGraph graph;
        ASSERT_EQ(BuildBurnIn(graph, source, nullptr), S_OK) << graph.GetErrorText();
        if (afterTheEnd) {
            const Completion done = RunToCompletion(graph);
            ASSERT_EQ(done.codes, std::vector<LONG>{EC_COMPLETE});
            // Once the run has completed there is nothing left to hold back, so the call returns
            // false and the file keeps the burned frames.
            EXPECT_FALSE(graph.StopBeforeCommit());
            EXPECT_NE(dvtest::FileBytes(source), original);
        } else {
            // Stopped before it ran: the burn-in never starts writing, and its copy is gone.
            EXPECT_TRUE(graph.StopBeforeCommit());
            // Counted while the graph still exists, so it is the cancel that removes the copy and
            // not the graph's destructor.
            EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
            EXPECT_EQ(dvtest::FileBytes(source), original);
        }
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
}

TEST(DVBurnInGraphFailure, ADamagedFileIsRefusedWithWhatIsWrongWithIt)
{
    // The chunk sizes the hostile-input table damages: the first chunk of the 'movi' list and the
    // header list, at 0 and at their largest, in both kinds of DV AVI.
    struct Damage {
        const char* name;
        const char* tag;
        // Counted from the start of the tag. After 'movi' comes the four-byte id of the first
        // chunk, so its size is at 8; the size of a list stands right before its type, so that of
        // 'hdrl' is at -4.
        std::ptrdiff_t distance;
        bool zero;
    };
    const Damage damages[] = {
        {"first chunk size 0", "movi", 8, true},
        {"first chunk size max", "movi", 8, false},
        {"header list size 0", "hdrl", -4, true},
        {"header list size max", "hdrl", -4, false},
    };
    TempDir dir;
    for (const bool type1 : {false, true}) {
        const auto valid = dvtest::FileBytes(type1 ? dvtest::Type1AviClip(true, kFrames) : dvtest::Type2AviClip(true, kFrames));
        for (const Damage& d : damages) {
            SCOPED_TRACE(std::string(d.name) + (type1 ? " type 1" : " type 2"));
            // Each damage is done to a new copy of the valid bytes, so the cases do not add up.
            auto bytes = valid;
            if (d.zero)
                testsupport::ClearFieldAfter(bytes, d.tag, d.distance, 4);
            else
                testsupport::MaximizeFieldAfter(bytes, d.tag, d.distance, 4);
            const fs::path source = dir.path / "damaged.avi";
            // The stream is a temporary, so the file is written out and closed at the end of this
            // statement, before the graph opens it.
            std::ofstream(source, std::ios::binary | std::ios::trunc)
                .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
            const fs::path out = dir.path / "out.avi";
            {
                // The graph is limited to this block, so it is gone before the source is compared
                // and the output removed.
                CDVBurnInGraph graph;
                const HRESULT hr = BuildBurnIn(graph, source, &out);
                if (FAILED(hr)) {
                    // An empty result means that the message check found nothing wrong with the
                    // text shown to the user.
                    EXPECT_EQ(testsupport::UserMessageFault(graph.GetErrorText()), "");
                    EXPECT_FALSE(fs::exists(out));
                } else {
                    // A file the index still reads burns to its end.
                    const Completion done = RunToCompletion(graph);
                    // Asks for a completion code of whatever kind; a run that ended without one
                    // would fail here.
                    EXPECT_FALSE(done.codes.empty());
                }
            }
            EXPECT_EQ(dvtest::FileBytes(source), bytes) << "the source is never changed";
            fs::remove(out);
        }
    }
}

// The overlay shown for a while after each recording start.
struct WindowCase {
    const char* name;
    bool enable;
    // Seconds or frames, depending on countIsFrames; seconds are turned into frames with fps, so 3
    // at 25 fps is 75 frames.
    int count;
    bool countIsFrames;
    int fps;
    std::vector<int> starts;   // frames that start a recording
    int frames;
    std::vector<int> drawn;    // expected drawn frames
};
void PrintTo(const WindowCase& c, std::ostream* os) { *os << c.name; }

class DvDisplayWindowCases : public testing::TestWithParam<WindowCase> {};

TEST_P(DvDisplayWindowCases, DrawsTheFramesAfterEachStart)
{
    const WindowCase& c = GetParam();
    CDvDisplayWindow window;
    window.Set(c.enable, c.count, c.countIsFrames);
    // The frame rate is given after Set and before the first Draw, as the length in frames depends
    // on it.
    window.Start(c.fps);
    std::vector<int> drawn;
    // The frames go in ascending order from 0, each with a flag that says whether a recording
    // starts there.
    for (int n = 0; n < c.frames; ++n)
        if (window.Draw(n, std::find(c.starts.begin(), c.starts.end(), n) != c.starts.end()))
            drawn.push_back(n);
    EXPECT_EQ(drawn, c.drawn);
}

// Half open: Span(0, 3) is 0, 1, 2, and equal ends give an empty list.
std::vector<int> Span(int from, int to)
{
    std::vector<int> v;
    for (int n = from; n < to; ++n)
        v.push_back(n);
    return v;
}
// Appends b to its own copy of a. The result is ascending when b starts after a ends, as in the
// cases below, which the comparison with the drawn frames needs.
std::vector<int> Join(std::vector<int> a, const std::vector<int>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// With the window off, all ten frames are drawn. A start inside a running window begins the count
// again: with five frames and starts at 0 and 3, frames 0 to 7 are drawn, since 3 + 5 = 8. A count
// of 5000 is cut to 999, and an enabled window with a count of 0 draws nothing.
INSTANTIATE_TEST_SUITE_P(
    Windows, DvDisplayWindowCases,
    testing::Values(WindowCase{"Off", false, 3, false, 25, {0}, 10, Span(0, 10)},
                    WindowCase{"ThreeSecondsPal", true, 3, false, 25, {0, 100}, 200, Join(Span(0, 75), Span(100, 175))},
                    WindowCase{"TwoSecondsNtsc", true, 2, false, 30, {0}, 100, Span(0, 60)},
                    WindowCase{"FiveFrames", true, 5, true, 25, {0, 3, 20}, 30, Join(Span(0, 8), Span(20, 25))},
                    WindowCase{"ClampedTo999", true, 5000, true, 25, {0}, 1200, Span(0, 999)},
                    WindowCase{"ZeroDrawsNothing", true, 0, true, 25, {0}, 10, {}}),
    [](const testing::TestParamInfo<WindowCase>& i) { return std::string(i.param.name); });

} // namespace
