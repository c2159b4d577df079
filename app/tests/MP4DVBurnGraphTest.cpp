// DV stored in MOV/MP4 burned in by the DV family's job, with the MP4/MOV family's reader and
// source registered (both families are linked here): copies and in-place runs change only the
// video blocks of the range's frames, a failed, cut or stopped run leaves the input as it was, and the
// items burned in read back as the DV table export writes them.

#include "dv/MP4DVBurnGraph.h"
#include "dv/tests/DvBurnInTestSupport.h"
#include "dv/tests/DvReadableItems.h"

#include "core/base/VideoFileType.h"
#include "core/videofile/VideoFile.h"
#include "dshow/testsupport/DvTestFiles.h"
#include "fixtures/Mp4BoxWriter.h"
#include "fixtures/Tools.h"
#include "win32/Kernel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace fixtures;
using burnin::FileSizeLimit;
using burnin::TempDir;

using burnin::Completion;
using burnin::InVideoRun;
using burnin::RunToCompletion;

struct MovCase {
    const char* name;
    DvSystem system;
    bool wide;
    bool mp4;
};
void PrintTo(const MovCase& c, std::ostream* os) { *os << c.name; }

bool IsPal(DvSystem s) { return s == DvSystem::Pal; }

// A movie of one DV track holding these frames, its data after the boxes, as cameras write it.
Bytes Movie(DvSystem system, const std::vector<Bytes>& frames, bool mp4, uint32_t created = 0)
{
    const bool pal = IsPal(system);
    Mp4MovieSpec m;
    m.quickTime = !mp4;
    m.moovFirst = true;
    m.creationTime = created;
    Mp4TrackSpec t;
    t.timeScale = pal ? 25 : 30000;
    t.sampleEntry = VisualSampleEntry("dvc ", 720, pal ? 576 : 480);
    t.width = 720;
    t.height = pal ? 576 : 480;
    for (const Bytes& f : frames)
        t.samples.push_back({f, pal ? 1u : 1001u});
    m.tracks.push_back(std::move(t));
    return BuildMovie(m);
}

// Frames of one recording; a second recording (another day) starts at secondStart when given.
std::vector<Bytes> Frames(DvSystem system, int count, bool wide = false, int secondStart = -1)
{
    std::vector<Bytes> frames;
    for (int n = 0; n < count; ++n) {
        if (secondStart >= 0 && n >= secondStart) {
            DvFrameDesc d = RecordingFrame(system, n - secondStart, {11, 0, 0, 0, !IsPal(system)}, 2004, 7, 2, 9,
                                           30, 0);
            d.wide = wide;
            frames.push_back(MakeDvFrame(d));
        } else {
            frames.push_back(MakeDvFrame(burnin::CameraFrame(system, n, wide)));
        }
    }
    return frames;
}

// Where ffprobe finds each video packet: offset and size.
std::vector<std::pair<int64_t, int64_t>> PacketPlaces(const fs::path& path)
{
    std::vector<std::pair<int64_t, int64_t>> places;
    const auto probe = RunProgram({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                   "packet=pos,size", "-of", "csv=p=0", path.string()});
    for (const std::string& line : OutputLines(probe.out)) {
        const auto fields = CsvFields(line);
        if (fields.size() >= 2)
            places.emplace_back(std::stoll(fields[1]), std::stoll(fields[0]));
    }
    return places;
}

// The frames whose bytes differ; fails the test for any changed byte that is not in a video block
// of a frame in [first, last].
std::set<int> ChangedFrames(const Bytes& a, const Bytes& b, const std::vector<std::pair<int64_t, int64_t>>& places,
                            int first, int last)
{
    std::set<int> changed;
    EXPECT_EQ(a.size(), b.size());
    if (a.size() != b.size())
        return changed;
    std::vector<int> frameOf(a.size(), -1);
    for (size_t n = 0; n < places.size(); ++n)
        for (int64_t i = 0; i < places[n].second; ++i)
            frameOf[static_cast<size_t>(places[n].first + i)] = static_cast<int>(n);
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] == b[i])
            continue;
        const int n = frameOf[i];
        EXPECT_TRUE(n >= first && n <= last) << "byte " << i << " of frame " << n;
        EXPECT_TRUE(n >= 0 && InVideoRun((i - static_cast<size_t>(places[n].first)) % kDifSequenceSize))
            << "byte " << i << " outside the video blocks";
        if (n < first || n > last || n < 0)
            break;
        changed.insert(n);
    }
    return changed;
}

void Configure(CMP4DVBurnGraph& graph)
{
    graph.Overlay().SetItemPositions(0, nullptr, false);
    graph.Overlay().SetItems((1u << 0) | (1u << 1) | (1u << 4) | (1u << 5) | (1u << 6) | (1u << 9), false);
    graph.Overlay().SetOpacity(100, 0, 0, false);
    graph.Overlay().SetFont("Arial", 50, 1);
    graph.Overlay().SetUserText(true, static_cast<uint16_t>(5 << 8 | 30), "KOBU burn-in");
}

constexpr int kFrames = 12, kFirst = 3, kLast = 8;

class Mp4DvBurnGraph : public testing::TestWithParam<MovCase> {};

TEST_P(Mp4DvBurnGraph, CopyChangesOnlyTheVideoBlocksOfTheRangeAndInPlaceGivesTheSameBytes)
{
    const MovCase& c = GetParam();
    if (!HaveProgram("ffprobe") || !HaveProgram("ffmpeg"))
        GTEST_SKIP() << "ffprobe and ffmpeg are needed to check the output";
    TempDir dir;
    const fs::path in = dir.path / (std::string("in_") + c.name + (c.mp4 ? ".mp4" : ".mov"));
    ASSERT_TRUE(WriteBytes(in, Movie(c.system, Frames(c.system, kFrames, c.wide), c.mp4)));
    const Bytes input = ReadBytes(in);
    const auto places = PacketPlaces(in);
    ASSERT_EQ(places.size(), size_t(kFrames));

    const fs::path out = dir.path / (std::string(c.name) + "-burn.mov");
    CMP4DVBurnGraph graph;
    Configure(graph);
    ASSERT_EQ(graph.Build(in.c_str(), out.c_str(), nullptr), S_OK) << graph.GetErrorText();
    const int64_t frameTime = IsPal(c.system) ? 400000 : 333667;
    EXPECT_EQ(graph.SetFrameRange(kFirst, kLast), (kLast - kFirst + 1) * frameTime);
    ASSERT_EQ(RunToCompletion(graph).codes, std::vector<LONG>{EC_COMPLETE});
    EXPECT_EQ(ReadBytes(in), input);
    const Bytes output = ReadBytes(out);
    const auto changed = ChangedFrames(input, output, places, kFirst, kLast);
    EXPECT_EQ(changed.size(), size_t(kLast - kFirst + 1));

    // ffprobe and mediainfo see the input's stream.
    auto describe = [](const fs::path& p) {
        return RunProgram({"ffprobe", "-v", "error", "-select_streams", "v:0", "-count_packets", "-show_entries",
                           "stream=codec_name,width,height,nb_read_packets:format=duration", "-of", "csv=p=0",
                           p.string()})
            .out;
    };
    EXPECT_EQ(describe(out), describe(in));
    if (HaveProgram("mediainfo")) {
        const std::string fields = "--Inform=Video;%Format% %Width%x%Height% %FrameCount% %Duration%";
        EXPECT_EQ(RunProgram({"mediainfo", fields, out.string()}).out, RunProgram({"mediainfo", fields, in.string()}).out);
    }

    // The drawn frames show the drawing in ffmpeg's decode; a screenshot of one to look at.
    const int width = 720, height = IsPal(c.system) ? 576 : 480;
    const auto before = dvtest::FfmpegPictures(in, width, height);
    const auto after = dvtest::FfmpegPictures(out, width, height);
    // ffmpeg's decode at a constant rate may repeat an NTSC picture; both decodes repeat the same.
    ASSERT_GE(after.size(), size_t(kFrames));
    ASSERT_EQ(after.size(), before.size());
    const DvOverlayBand band = graph.Overlay().Band();
    ASSERT_GT(band.rows, 0);
    const size_t row = size_t(width) * 4;
    const size_t bandBytes = size_t(band.rows) * row;
    const size_t bandAt = size_t(band.firstRowFromBottom) * row;
    EXPECT_LT(dvtest::Psnr(before[5].data() + bandAt, after[5].data() + bandAt, bandBytes), 30.0);
    EXPECT_EQ(before[1], after[1]);
    QImage image(after[5].data(), width, height, static_cast<int>(row), QImage::Format_ARGB32);
    image.mirrored(false, true).save(
        QString::fromStdString(burnin::ScreenshotPath(std::string("mp4_dv_burn_") + c.name + ".png").string()));

    // In place on a copy: the same bytes, and no other file left.
    const fs::path copy = dir.path / (std::string("copy") + (c.mp4 ? ".mp4" : ".mov"));
    fs::copy_file(in, copy);
    {
        CMP4DVBurnGraph inPlace;
        Configure(inPlace);
        ASSERT_EQ(inPlace.Build(copy.c_str(), nullptr, nullptr), S_OK) << inPlace.GetErrorText();
        inPlace.SetFrameRange(kFirst, kLast);
        EXPECT_EQ(RunToCompletion(inPlace).codes, std::vector<LONG>{EC_COMPLETE});
    }
    EXPECT_TRUE(ReadBytes(copy) == output);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 3);
}

INSTANTIATE_TEST_SUITE_P(Files, Mp4DvBurnGraph,
                         testing::Values(MovCase{"PalMov", DvSystem::Pal, false, false},
                                         MovCase{"NtscMovWide", DvSystem::Ntsc, true, false},
                                         MovCase{"PalMp4Wide", DvSystem::Pal, true, true},
                                         MovCase{"NtscMp4", DvSystem::Ntsc, false, true}),
                         [](const testing::TestParamInfo<MovCase>& i) { return std::string(i.param.name); });

// The whole file without a range, one frame as a range, and the movie's own recording time.
struct RangeCase {
    const char* name;
    int64_t first, last;
    int drawnFrom, drawnTo;
};
void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.name; }

class Mp4DvBurnRangeGraph : public testing::TestWithParam<RangeCase> {};

TEST_P(Mp4DvBurnRangeGraph, DrawsExactlyTheRange)
{
    const RangeCase& c = GetParam();
    if (!HaveProgram("ffprobe"))
        GTEST_SKIP() << "ffprobe is needed to find the frames";
    TempDir dir;
    const fs::path in = dir.path / "in.mov", out = dir.path / "out.mov";
    ASSERT_TRUE(WriteBytes(in, Movie(DvSystem::Pal, Frames(DvSystem::Pal, kFrames), false)));
    CMP4DVBurnGraph graph;
    Configure(graph);
    ASSERT_EQ(graph.Build(in.c_str(), out.c_str(), nullptr), S_OK) << graph.GetErrorText();
    if (c.first != -2) {
        EXPECT_EQ(graph.SetFrameRange(c.first, c.last), (c.drawnTo - c.drawnFrom + 1) * 400000);
    }
    ASSERT_EQ(RunToCompletion(graph).codes, std::vector<LONG>{EC_COMPLETE});
    const auto changed = ChangedFrames(ReadBytes(in), ReadBytes(out), PacketPlaces(in), c.drawnFrom, c.drawnTo);
    EXPECT_EQ(changed.size(), size_t(c.drawnTo - c.drawnFrom + 1));
}

INSTANTIATE_TEST_SUITE_P(Ranges, Mp4DvBurnRangeGraph,
                         testing::Values(RangeCase{"NoRangeSet", -2, -2, 0, kFrames - 1},
                                         RangeCase{"WholeFile", -1, -1, 0, kFrames - 1},
                                         RangeCase{"OneFrame", 5, 5, 5, 5},
                                         RangeCase{"LastFrameOnly", kFrames - 1, kFrames - 1, kFrames - 1, kFrames - 1}),
                         [](const testing::TestParamInfo<RangeCase>& i) { return std::string(i.param.name); });

// With a display limit of 5 s a PAL file is drawn on the 125 frames after the range start and
// after the next recording's start; the frames between are written back unchanged.
TEST(Mp4DvBurnWindowGraph, FiveSecondsDrawTheFirst125FramesAfterEachStart)
{
    if (!HaveProgram("ffprobe"))
        GTEST_SKIP() << "ffprobe is needed to find the frames";
    constexpr int kCount = 180, kSecond = 150, kStart = 10;
    TempDir dir;
    const fs::path in = dir.path / "in.mov", out = dir.path / "out.mov";
    ASSERT_TRUE(WriteBytes(in, Movie(DvSystem::Pal, Frames(DvSystem::Pal, kCount, false, kSecond), false)));
    CMP4DVBurnGraph graph;
    Configure(graph);
    graph.SetDisplayDuration(1, 5, 0);
    ASSERT_EQ(graph.Build(in.c_str(), out.c_str(), nullptr), S_OK) << graph.GetErrorText();
    graph.SetFrameRange(kStart, -1);
    ASSERT_EQ(RunToCompletion(graph).codes, std::vector<LONG>{EC_COMPLETE});
    const auto changed = ChangedFrames(ReadBytes(in), ReadBytes(out), PacketPlaces(in), kStart, kCount - 1);
    std::set<int> expected;
    for (int n = kStart; n < kStart + 125; ++n)
        expected.insert(n);
    for (int n = kSecond; n < kCount; ++n)
        expected.insert(n);
    EXPECT_EQ(changed, expected);
}

// The movie's recording time as the date source: drawn where frames without a date pack would
// leave the date and time empty.
TEST(Mp4DvBurnDateGraph, TheMoviesRecordingTimeIsDrawn)
{
    if (!HaveProgram("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is needed to decode the output";
    TempDir dir;
    const fs::path in = dir.path / "in.mov";
    // 2011-03-04 05:06:07 UTC in seconds since 1904.
    const uint32_t created = 3381887167u;
    std::vector<Bytes> frames;
    for (int n = 0; n < 3; ++n) {
        DvFrameDesc d;
        d.system = DvSystem::Pal;
        d.timecode = DvTimecode{10, 0, 0, n, false};
        frames.push_back(MakeDvFrame(d));
    }
    ASSERT_TRUE(WriteBytes(in, Movie(DvSystem::Pal, frames, false, created)));
    std::vector<std::vector<BYTE>> pictures[2];
    for (int mode : {1, 3}) {
        const fs::path out = dir.path / ("out" + std::to_string(mode) + ".mov");
        CMP4DVBurnGraph graph;
        Configure(graph);
        graph.Overlay().SetItems((1u << 4) | (1u << 5), false);
        graph.Overlay().SetDateSourceMode(mode);
        ASSERT_EQ(graph.Build(in.c_str(), out.c_str(), nullptr), S_OK) << graph.GetErrorText();
        ASSERT_EQ(RunToCompletion(graph).codes, std::vector<LONG>{EC_COMPLETE});
        pictures[mode == 3] = dvtest::FfmpegPictures(out, 720, 576);
        ASSERT_EQ(pictures[mode == 3].size(), 3u);
    }
    EXPECT_NE(pictures[0][1], pictures[1][1]);
    QImage image(pictures[1][1].data(), 720, 576, 720 * 4, QImage::Format_ARGB32);
    image.mirrored(false, true).save(
        QString::fromStdString(burnin::ScreenshotPath("mp4_dv_burn_recording_time.png").string()));
}

// A write that fails, an input cut after Build and a Stop half-way: the input stays as it was
// (as the test left it) and no new version or temporary file is left beside it.
enum class Fault { WriteFails, CutAfterBuild, Stop };
struct FaultCase {
    const char* name;
    Fault fault;
    bool inPlace;
};
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class Mp4DvBurnFaultGraph : public testing::TestWithParam<FaultCase> {};

TEST_P(Mp4DvBurnFaultGraph, LeavesTheInputAndNoNewVersion)
{
    const FaultCase& c = GetParam();
    const int count = c.fault == Fault::Stop ? 400 : kFrames;
    TempDir dir;
    const fs::path in = dir.path / "in.mov", out = dir.path / "out.mov";
    const Bytes movie = Movie(DvSystem::Pal, Frames(DvSystem::Pal, count), false);
    Bytes expected = movie;
    std::unique_ptr<CMP4DVBurnGraph> graph;
    const auto build = [&] {
        graph.reset();
        fs::remove(out);
        ASSERT_TRUE(WriteBytes(in, movie));
        graph = std::make_unique<CMP4DVBurnGraph>();
        Configure(*graph);
        ASSERT_EQ(graph->Build(in.c_str(), c.inPlace ? nullptr : out.c_str(), nullptr), S_OK) << graph->GetErrorText();
    };
    ASSERT_NO_FATAL_FAILURE(build());
    if (c.fault == Fault::WriteFails) {
        FileSizeLimit limit(5 * 144000);
        const Completion done = RunToCompletion(*graph);
        ASSERT_EQ(done.codes, std::vector<LONG>{EC_ERRORABORT});
        EXPECT_EQ(static_cast<HRESULT>(done.lastParam) & 0xFFFF0000, static_cast<HRESULT>(0x80070000));
    } else if (c.fault == Fault::CutAfterBuild) {
        // The last five frames go.
        expected.resize(expected.size() - 5 * 144000);
        fs::resize_file(in, expected.size());
        const Completion done = RunToCompletion(*graph);
        ASSERT_EQ(done.codes, std::vector<LONG>{EC_ERRORABORT});
        EXPECT_TRUE(FAILED(static_cast<HRESULT>(done.lastParam)));
    } else {
        // A busy machine may let the whole job run before the test gets to stop it: such a run
        // proves nothing and is made again on a fresh input.
        for (int attempt = 1;; ++attempt) {
            const auto started = std::chrono::steady_clock::now();
            ASSERT_TRUE(SUCCEEDED(graph->Run()));
            const auto deadline = started + std::chrono::seconds(30);
            while (graph->GetFramesWritten() < 20 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            const int64_t written = graph->GetFramesWritten();
            ASSERT_GE(written, 20);
            const auto before = std::chrono::steady_clock::now();
            EXPECT_EQ(graph->Stop(), S_OK);
            // The stop waits only for the frames in work and the workers' ends, which a loaded
            // machine may make slow, never for the rest of the job: it takes less than the rest
            // would have taken at the pace of the frames so far.
            const auto stopped = std::chrono::steady_clock::now();
            if (written < count) {
                EXPECT_LT(stopped - before, (before - started) / written * (count - written));
            }
            if (graph->GetFramesWritten() < count || attempt == 10)
                break;
            ASSERT_NO_FATAL_FAILURE(build());
        }
        EXPECT_LT(graph->GetFramesWritten(), count);
    }
    graph.reset();
    if (!c.inPlace)
        fs::remove(out);   // the caller deletes a partial copy
    EXPECT_TRUE(ReadBytes(in) == expected);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
}

INSTANTIATE_TEST_SUITE_P(Faults, Mp4DvBurnFaultGraph,
                         testing::Values(FaultCase{"WriteFailsCopy", Fault::WriteFails, false},
                                         FaultCase{"WriteFailsInPlace", Fault::WriteFails, true},
                                         FaultCase{"CutAfterBuildCopy", Fault::CutAfterBuild, false},
                                         FaultCase{"CutAfterBuildInPlace", Fault::CutAfterBuild, true},
                                         FaultCase{"StopInPlace", Fault::Stop, true},
                                         FaultCase{"StopCopy", Fault::Stop, false}),
                         [](const testing::TestParamInfo<FaultCase>& i) { return std::string(i.param.name); });

// The sample clip is cut: its table lists 2,400 frames, the file holds 15, and all of them burn.
TEST(Mp4DvBurnSampleGraph, TheCutSampleClipBurnsTheFramesItHolds)
{
    const auto path = SamplePath("dv-ntsc-in-mov-15frames.mov");
    if (path.empty())
        GTEST_SKIP() << "no samples folder";
    TempDir dir;
    const fs::path out = dir.path / "sample-burn.mov";
    CMP4DVBurnGraph graph;
    Configure(graph);
    ASSERT_EQ(graph.Build(path.c_str(), out.c_str(), nullptr), S_OK) << graph.GetErrorText();
    EXPECT_EQ(graph.GetFrameCount(), 15);
    ASSERT_EQ(RunToCompletion(graph).codes, std::vector<LONG>{EC_COMPLETE});
    EXPECT_EQ(graph.GetFramesWritten(), 15);
    const Bytes input = ReadBytes(path), output = ReadBytes(out);
    ASSERT_EQ(input.size(), output.size());
    EXPECT_NE(input, output);
    if (HaveProgram("ffmpeg")) {
        const auto pictures = dvtest::FfmpegPictures(out, 720, 480);
        ASSERT_FALSE(pictures.empty());
        QImage image(pictures[7].data(), 720, 480, 720 * 4, QImage::Format_ARGB32);
        image.mirrored(false, true).save(
            QString::fromStdString(burnin::ScreenshotPath("mp4_dv_burn_sample_clip.png").string()));
    }
}

// The items burned into DV in MOV and MP4, read back from ffmpeg's decode with tesseract, equal
// the values the DV table export writes for that frame of the source.
struct DvMovieExport : CDVFrameMetaExport {
    DvMovieExport() : CDVFrameMetaExport({VideoFileDvMov}) {}
};

class Mp4DvBurnReadBackGraph : public testing::TestWithParam<MovCase> {};

TEST_P(Mp4DvBurnReadBackGraph, ItemsReadBackAsTheExportWritesThem)
{
    const MovCase& c = GetParam();
    if (!HaveProgram("ffmpeg") || !HaveProgram("tesseract"))
        GTEST_SKIP() << "ffmpeg and tesseract are needed to read the items back";
    TempDir dir;
    const fs::path in = dir.path / (std::string("in_") + c.name + (c.mp4 ? ".mp4" : ".mov"));
    ASSERT_TRUE(WriteBytes(in, Movie(c.system, dvreadback::TurningRecording(c.system), c.mp4)));
    const std::vector<std::vector<std::string>> expected = dvreadback::ExportedLines<DvMovieExport>(in, dir.path);
    ASSERT_EQ(expected.size(), IsPal(c.system) ? 50u : 60u);
    const int frame = burnedlines::ReadBackFrame(expected);

    const fs::path out = dir.path / (std::string(c.name) + "-burn.mov");
    CMP4DVBurnGraph graph;
    dvreadback::DrawReadableItems(graph.Overlay());
    ASSERT_EQ(graph.Build(in.c_str(), out.c_str(), nullptr), S_OK) << graph.GetErrorText();
    ASSERT_EQ(RunToCompletion(graph).codes, std::vector<LONG>{EC_COMPLETE});
    EXPECT_EQ(dvreadback::ReadItemsBack(out, frame, std::string("mp4_dv_readback_") + c.name), expected[size_t(frame)])
        << "frame " << frame;
}

INSTANTIATE_TEST_SUITE_P(Files, Mp4DvBurnReadBackGraph,
                         testing::Values(MovCase{"PalMov", DvSystem::Pal, false, false},
                                         MovCase{"NtscMp4", DvSystem::Ntsc, false, true}),
                         [](const testing::TestParamInfo<MovCase>& i) { return std::string(i.param.name); });

} // namespace
