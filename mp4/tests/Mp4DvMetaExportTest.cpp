// The CSV and SRT export of DV in MOV/MP4: the same lines as the same frames in a DV AVI, a cue a
// second, the GPS track refused, a full disk, deletion mid-walk, the file left as it was, and hostile files.

#include "mp4/MP4DVMetaExport.h"

#include "core/export/MetaCsvLayout.h"
#include "core/export/testsupport/ExportChecks.h"
#include "core/export/testsupport/ExportRowChecks.h"
#include "core/export/testsupport/ExportRunChecks.h"
#include "core/export/testsupport/ExportTestOwner.h"
#include "core/testsupport/DvTestSupport.h"
#include "core/testsupport/HostileInputs.h"
#include "fixtures/Mp4BoxWriter.h"
#include "fixtures/Tools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

namespace {

namespace fs = std::filesystem;
using namespace fixtures;

// A recording with a change of user bits, camera values and a scene break (date jump) at frame 6.
dvtest::Frames Camera(DvSystem system, int count)
{
    dvtest::Frames frames;
    const bool ntsc = system == DvSystem::Ntsc;
    for (int n = 0; n < count; ++n) {
        // The frame number starts again at 0 here, so frame 6 carries timecode 10:00:00:00 a
        // second time while the clock jumps from 12:00 to 18:00. The tests recognise the second
        // scene by that hour.
        const bool second = n >= 6;
        DvFrameDesc d = RecordingFrame(system, second ? n - 6 : n, {10, 0, 0, 0, ntsc}, 2004, 7, 1,
                                       second ? 18 : 12, 0, 0);
        // Set on this frame alone, so the user bits change twice: on entering frame 2 and on
        // leaving it.
        if (n == 2)
            d.userBits = 0x12345678;
        // The camera values change in the middle of the first scene, not at its break. This lets
        // the tests tell whether a line or cue takes the values of its first frame.
        if (n >= 3)
            d.camera1 = Camera1Pack(61, 4, 15, 0x65, 0x86);
        d.wide = n % 2 == 1;
        frames.push_back(MakeDvFrame(d));
    }
    return frames;
}

// The frames in a DV AVI, and the same frames copied by ffmpeg into a movie of the extension.
struct Pair {
    // The movie path is empty if ffmpeg failed; the test that compares the two files checks this
    // before it exports.
    fs::path avi, movie;
};

// Writes the frames into an AVI, has ffmpeg copy the stream into a MOV, and for "mp4" then changes
// the brands in a copy of that MOV. System and count go into the file name and the extension also
// into the folder, so the variants do not overwrite each other.
Pair Files(DvSystem system, int count, const std::string& extension)
{
    const std::string name = std::string(system == DvSystem::Pal ? "pal" : "ntsc") + std::to_string(count);
    // Each test program writes its own files: the suite's programs run side by side, and one would
    // read another's file while it is being written.
    const fs::path dir = ScratchDir("DvMovExportFiles-" + name + "-" + extension);
    const fs::path avi = dvtest::Write(dir, "dvmov-export-" + name + ".avi", system, Camera(system, count),
                                       dvtest::Options(DvContainer::Avi2));
    std::string error;
    // Copying the stream leaves the DV frames untouched, which is what allows the two exports to
    // be compared text for text.
    const auto movie = FfmpegClip({"-i", avi.string(), "-c", "copy", "-f", "mov"}, "mov", &error);
    EXPECT_TRUE(movie) << error;
    if (!movie || extension == "mov")
        return {avi, movie.value_or(fs::path())};
    // ffmpeg writes DV into QuickTime files only: the same file with the MP4 brands.
    Bytes bytes = ReadBytes(*movie);
    // The first four bytes are the box size, highest byte first. A file under 16 bytes counts as
    // 0, which fails the check below and keeps the brand loop from running.
    const size_t ftyp = bytes.size() >= 16 ? (size_t(bytes[0]) << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3]) : 0;
    EXPECT_TRUE(ftyp >= 16 && ftyp <= bytes.size() && std::string(bytes.begin() + 4, bytes.begin() + 8) == "ftyp");
    // The main brand is at 8, a version number at 12 and the compatible brands from 16 on, hence
    // one step of 8 and then steps of 4. In a box of 20 bytes this writes at 8 and 16 and leaves
    // 12 alone. Nothing changes its place, so the chunk offsets, which count from the start of the
    // file, still hold.
    for (size_t at = 8; at + 4 <= ftyp; at += at == 8 ? 8 : 4)
        std::copy_n("isom", 4, bytes.begin() + at);
    const fs::path mp4 = dir / ("dvmov-export-" + name + ".mp4");
    EXPECT_TRUE(WriteBytes(mp4, bytes));
    return {avi, mp4};
}

// The DV AVI export's lines of the file model's scan.
std::string AviCsv(const fs::path& avi, int32_t source, int32_t selection, int32_t order, int32_t style,
                   bool numbers)
{
    const fs::path csv = ScratchDir("DvMovExportAvi") / "avi.csv";
    // The same path serves every call, and CREATE_ALWAYS empties it, so no lines of an earlier
    // export remain.
    HANDLE out = CreateFile(csv.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    EXPECT_NE(out, INVALID_HANDLE_VALUE);
    CVideoFile file;
    EXPECT_NE(file.Open(avi.c_str(), false), nullptr);
    file.SetCsvExport(out, source, selection, 0, std::numeric_limits<int64_t>::max(), order, style, numbers);
    EXPECT_TRUE(file.ScanWithProgress(nullptr));
    // The handle was opened without sharing, so it must be closed before the text can be read
    // back.
    CloseHandle(out);
    return exporttest::ReadText(csv);
}

// Opens the movie, applies the settings and runs the export to its end, returning text, progress
// and error state together. The settings may be null, which exports with the exporter's defaults.
// Runs that give no name share one file, so use the returned text rather than the file.
exporttest::ExportOutcome RunDvMov(const fs::path& movie, const std::function<void(CMP4DVMetaExport&)>& settings,
                                   const std::string& name = "dvmov.csv")
{
    return exporttest::OpenAndRunExport<CMP4DVMetaExport>(movie, settings, ScratchDir("DvMovExport") / name);
}

TEST(Mp4DvMetaExport, WritesTheLinesOfTheSameFramesInADvAvi)
{
    // The rows vary the choice of lines, the date source and format, the progress column and the
    // timecode separator, and each row runs for both systems and both extensions.
    struct Case {
        int32_t mode, dateSource, dateFormat;
        bool frameNumbers, semicolons;
    } cases[] = {
        {ExportCsvEveryFrame, 2, 0, true, false},
        {ExportCsvEveryFrame, 9, 1, false, true},
        {ExportCsvAnyChange, 2, 2, true, false},
        {ExportCsvSceneChange, 2, 0, false, false},
        {ExportCsvEveryFrame, 1, 0, true, false},
    };
    for (DvSystem system : {DvSystem::Pal, DvSystem::Ntsc}) {
        for (const char* extension : {"mov", "mp4"}) {
            const Pair files = Files(system, 12, extension);
            ASSERT_FALSE(files.movie.empty());
            for (const Case& c : cases) {
                SCOPED_TRACE(std::string(extension) + " mode " + std::to_string(c.mode) + " source " +
                             std::to_string(c.dateSource) + (system == DvSystem::Pal ? " PAL" : " NTSC"));
                const auto o = RunDvMov(files.movie, [&](CMP4DVMetaExport& e) {
                    e.mode = c.mode;
                    e.dateSource = c.dateSource;
                    e.dateFormat = c.dateFormat;
                    e.progressAsFrameCount = c.frameNumbers;
                    e.dropFrameSemicolons = c.semicolons;
                });
                ASSERT_TRUE(o.completed && !o.failed) << o.kind;
                EXPECT_EQ(o.total, 12);
                // The last progress report must reach the total, or a progress bar would stop
                // short of its end.
                EXPECT_EQ(o.progress.back(), 12);
                // The AVI export serves as the reference. It knows date sources 1 and 2 here, and
                // every value but 1 is mapped to 2: the row with 9 thus demands that an unknown
                // source gives the same lines as 2.
                const std::string expected =
                    AviCsv(files.avi, c.dateSource == 1 ? 1 : 2, c.mode, c.dateFormat, c.semicolons ? 1 : 0,
                           c.frameNumbers);
                EXPECT_EQ(o.text, expected);
                // Two empty texts would also be equal, so the comparison alone does not prove that
                // anything was written.
                EXPECT_FALSE(expected.empty());
            }
        }
    }
    // The camera's values, a user-bits change and the scene break are there.
    const auto scenes = RunDvMov(Files(DvSystem::Pal, 12, "mov").movie, [](CMP4DVMetaExport& e) {
        // Only the selection and the header are set. The first column below still shows frame
        // numbers 0 and 6, so counting frames is the default.
        e.mode = ExportCsvSceneChange;
        e.writeHeader = true;
    });
    const auto lines = exporttest::TextLines(scenes.text);
    // The header, frame 0 and frame 6. The changes at frames 2 and 3 start no scene and get no
    // line.
    ASSERT_EQ(lines.size(), 3u) << scenes.text;
    EXPECT_EQ(lines[0].rfind("File progress,", 0), 0u);
    EXPECT_EQ(lines[1], "0,10:00:00:00,,2004-07-01,12:00:00,50,2.0,ON,0,AUTO,AWB,0.16,AUTO,48,LOCKED");
    // Frame 6 shows the camera values that were set from frame 3 on, next to the restarted
    // timecode and the new hour.
    EXPECT_EQ(lines[2], "6,10:00:00:00,,2004-07-01,18:00:00,50,<1,ON,,MANL,CLOUDY,1.0,MANL,48,LOCKED");
    // Read by column name, the audio cells stand under the audio columns.
    EXPECT_EQ(lines[0] + "\r\n", kDvCsvHeader);
    exporttest::ExpectColumnsHoldTheirKinds(scenes.text, {"File progress", "Timecode", "Rec Date", "Rec Time",
                                                          "Shutter Speed", "Iris", "Image Stabilizer",
                                                          "Exposure Mode", "White Balance", "Focus", "Focus Mode",
                                                          "Audio sampling freq", "Audio locked/unlocked"});
}

TEST(Mp4DvMetaExport, SubtitlesHoldACueForEachRecordedSecond)
{
    const fs::path movie = Files(DvSystem::Pal, 12, "mov").movie;
    const auto dated = RunDvMov(
        movie,
        [](CMP4DVMetaExport& e) {
            e.mode = ExportSubtitles;
            e.subtitleLayout = 3;
            e.twelveHour = true;
        },
        "dated.srt");
    ASSERT_TRUE(dated.completed && !dated.failed) << dated.kind;
    // A cue starts when the recorded second changes, not when a second of playing time has passed.
    // Six PAL frames of 40 ms make 240 ms, so the jump at frame 6 ends the first cue there, and
    // the second runs to 12 x 40 = 480 ms.
    EXPECT_EQ(dated.text, "1\r\n00:00:00,000 --> 00:00:00,240\r\n2004-07-01  12:00:00PM\r\n\r\n"
                          "2\r\n00:00:00,240 --> 00:00:00,480\r\n2004-07-01  06:00:00PM\r\n\r\n");
    EXPECT_EQ(dated.progress.back(), 12);
    // The text goes back to a file so that ffprobe, a reader independent of the exporter, can
    // confirm the cue times.
    const fs::path srt = ScratchDir("DvMovExportCues") / "dated.srt";
    ASSERT_TRUE(WriteBytes(srt, Bytes(dated.text.begin(), dated.text.end())));
    std::string error;
    const auto spans = exporttest::FfprobeCues(srt, &error);
    ASSERT_EQ(spans.size(), 2u) << error;
    EXPECT_DOUBLE_EQ(spans[1].start, 0.24);
    EXPECT_DOUBLE_EQ(spans[1].end, 0.48);

    // All items: the camera's values of the cue's first frame.
    const auto all = RunDvMov(
        movie,
        [](CMP4DVMetaExport& e) {
            e.mode = ExportSubtitles;
            e.subtitleLayout = 0;
        },
        "all.srt");
    ASSERT_TRUE(all.completed && !all.failed) << all.kind;
    const auto lines = exporttest::TextLines(all.text);
    ASSERT_EQ(lines.size(), 12u) << all.text;
    EXPECT_EQ(lines[2].substr(0, 25), "10:00:00:00  12:00:00    ");
    EXPECT_EQ(lines[8].substr(0, 25), "10:00:00:00  18:00:00    ");
    // The manual settings begin at frame 3, inside the first cue. Their absence here shows that a
    // cue keeps the values of its first frame and does not take up later ones.
    EXPECT_EQ(lines[4].find("MANL"), std::string::npos) << lines[4];
    EXPECT_NE(lines[10].find("MANL"), std::string::npos) << lines[10];

    // Without a date a single cue spans the export.
    const auto undated = RunDvMov(
        Files(DvSystem::Ntsc, 12, "mov").movie,
        [](CMP4DVMetaExport& e) {
            e.mode = ExportSubtitles;
            e.subtitleLayout = 1;
            // With this source the frames give no date, so there is no recorded second at which to
            // split.
            e.dateSource = 1;
        },
        "undated.srt");
    ASSERT_TRUE(undated.completed && !undated.failed) << undated.kind;
    // Twelve NTSC frames last 12 x 1001 / 30000 = 0.4004 s, written as 400 ms. The cue is kept
    // although its text lines are empty.
    EXPECT_EQ(undated.text, "1\r\n00:00:00,000 --> 00:00:00,400\r\n\r\n\r\n\r\n");
}

TEST(Mp4DvMetaExport, ACutSampleExportsTheFramesItHolds)
{
    const fs::path sample = SamplePath("dv-ntsc-in-mov-15frames.mov");
    if (sample.empty())
        GTEST_SKIP() << "samples folder absent";
    // Null settings: every frame is exported and no header is written, so line n belongs to frame
    // n.
    const auto o = RunDvMov(sample, nullptr);
    ASSERT_TRUE(o.completed && !o.failed) << o.kind;
    EXPECT_EQ(o.total, 15);   // its sample table lists 2,400
    const auto lines = exporttest::TextLines(o.text);
    ASSERT_EQ(lines.size(), 15u);
    for (size_t n = 0; n < lines.size(); ++n) {
        const auto fields = exporttest::Fields(lines[n]);
        // Fifteen is the number of columns here and only happens to equal the number of frames. An
        // empty value keeps its comma, so the count stays the same on every line.
        ASSERT_EQ(fields.size(), 15u) << lines[n];
        EXPECT_EQ(fields[0], std::to_string(n));
        EXPECT_EQ(fields[3], "") << "its date packs are empty";
    }
}

TEST(Mp4DvMetaExport, RefusesWhatItCannotExportWithItsKind)
{
    const fs::path movie = Files(DvSystem::Pal, 12, "mov").movie;
    std::string error;
    // A sound movie of five frames without DV: it must be refused for its content, not for damage.
    const auto h264 = FfmpegClip({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=0.2", "-c:v", "libx264"},
                                 "mov", &error);
    ASSERT_TRUE(h264) << error;
    const fs::path missing = ScratchDir("DvMovExportRefused") / "missing.mov";
    struct Case {
        const char* what;
        fs::path path;
        int32_t mode;
        int32_t kind;
        // Only the GPS refusal carries an HRESULT. For the other two the value stays S_OK although
        // Open failed, so a caller has to judge by the kind that GetStatus returns.
        HRESULT value;
    } cases[] = {
        {"GPS track", movie, ExportGpsTrack, ExportErrorFormat, HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED)},
        {"H.264 movie", *h264, ExportCsvEveryFrame, ExportErrorFormat, S_OK},
        {"missing file", missing, ExportCsvEveryFrame, ExportErrorOpen, S_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CMP4DVMetaExport e;
        e.mode = c.mode;
        EXPECT_FALSE(e.Open(c.path.c_str()));
        // Both start with values that no row expects, so the checks fail if GetStatus leaves them
        // unwritten.
        HRESULT value = E_FAIL;
        DWORD system = 1234;
        EXPECT_EQ(e.GetStatus(&value, &system), c.kind);
        EXPECT_EQ(value, c.value);
        // The system error is compared only for the missing file; for the format errors the test
        // makes no demand on it.
        if (c.kind == ExportErrorOpen) {
            EXPECT_EQ(system, DWORD(ERROR_FILE_NOT_FOUND));
        }
        // Both outputs are optional: a caller who wants only the kind may pass null.
        EXPECT_EQ(e.GetStatus(nullptr, nullptr), c.kind);
        // A failed Open must also block Start, so that a caller who overlooks the first result
        // does not begin an export.
        EXPECT_FALSE(e.Start());
    }
}

TEST(Mp4DvMetaExport, DeletingAnUnstartedExporterClosesWithoutWaiting)
{
    const fs::path movie = Files(DvSystem::Pal, 12, "mov").movie;
    // On the heap, so that the test can choose the moment of deletion.
    auto e = std::make_unique<CMP4DVMetaExport>();
    ASSERT_TRUE(e->Open(movie.c_str()));
    // The handle is passed on to the exporter, and the test does not close it itself.
    e->outputFile = CreateFile((ScratchDir("DvMovExportUnstarted") / "never.csv").c_str(), GENERIC_WRITE, 0, nullptr,
                               CREATE_ALWAYS, 0, nullptr);
    EXPECT_EQ(e->GetStatus(nullptr, nullptr), ExportErrorNone);
    // Start was never called, so there is no running export to wait for. A destructor that waited
    // for one all the same would hang the test here.
    e.reset();
}

TEST(Mp4DvMetaExport, AFullDiskEndsTheExportWithAWriteErrorAndNoFile)
{
    const fs::path movie = Files(DvSystem::Ntsc, 120, "mov").movie;   // written here: the child may write little
    // The helper receives an opener instead of a finished exporter, so it can create one itself
    // under its own conditions.
    exporttest::ExpectFullDiskEndsWithWriteError(exporttest::Opener<CMP4DVMetaExport>(movie), {ExportCsvEveryFrame});
}

TEST(Mp4DvMetaExport, DeletingTheExporterMidWalkPostsNothingAndLeavesNoFileNorChange)
{
    // The walk is short: the owner deletes the exporter at its first reading, which may come late.
    const fs::path movie = Files(DvSystem::Ntsc, 120, "mov").movie;
    exporttest::ExpectDeletingMidWalkStopsAtOnce(exporttest::Opener<CMP4DVMetaExport>(movie), movie,
                                                 {ExportCsvEveryFrame}, 0);
}

// Run by the hostile-input tests on each damaged movie. It hands ExportEveryKind a function that
// opens a new exporter for each mode, or returns null if the file is refused, so that one damaged
// file goes through all kinds of export.
bool ExportDvMovie(const fs::path& path)
{
    return exporttest::ExportEveryKind(
        [&](int mode) -> std::unique_ptr<CMetaExportWorker> {
            auto e = std::make_unique<CMP4DVMetaExport>();
            // A GPS track is refused before the file is read.
            e->mode = mode == ExportGpsTrack ? ExportCsvEveryFrame : mode;
            if (!e->Open(path.c_str()))
                return nullptr;
            // An opened file must report at least one frame and no more frames than it has bytes.
            // A DV frame takes 120000 bytes or more, so a larger count can only be a table entry
            // believed without a check.
            if (e->GetTotalFrames() <= 0 || e->GetTotalFrames() > int64_t(fs::file_size(path)))
                testsupport::Insane(std::to_string(e->GetTotalFrames()) + " frames in a file of " +
                                    std::to_string(fs::file_size(path)) + " bytes");
            return e;
        },
        path);
}

// Builds one row for each kind of damage: a name, a way to write a good movie, a way to spoil its
// bytes and the export to run on the result. The first row raises the sample count to its maximum;
// the others put a hostile count into one table each and also limit the memory used.
std::vector<testsupport::HostileReader> DvMovExportReaders()
{
    auto writer = [](const fs::path& path) {
        std::error_code ec;
        // The damage is done to a copy, so the movie from ffmpeg stays good. With an error code a
        // failed copy is reported as false instead of by an exception.
        fs::copy_file(Files(DvSystem::Ntsc, 4, "mov").movie, path, fs::copy_options::overwrite_existing, ec);
        return !ec;
    };
    // The sample count of the first sample size table.
    auto count = [](std::vector<uint8_t>& f) { testsupport::MaximizeFieldAfter(f, "stsz", 12, 4); };
    std::vector<testsupport::HostileReader> rows = {{"DvMovExport", "clip.mov", writer, count, ExportDvMovie}};
    // Each entry count of the sample tables at a count no small file holds: bounded memory.
    for (const auto& [name, tag, distance] : {std::tuple{"SampleSizeCount", "stsz", 12}, std::tuple{"ChunkOffsetCount", "stco", 8},
                                              std::tuple{"TimeToSampleCount", "stts", 8}}) {
        // Named copies, because a C++17 lambda cannot portably capture a structured binding, and
        // because the row outlives this pass of the loop.
        const std::string field = tag;
        const int at = distance;
        rows.push_back({std::string("DvMovExport") + name, "clip.mov", writer,
                        [field, at](std::vector<uint8_t>& f) {
                            testsupport::PutBigEndian32After(f, field, at, testsupport::kHostileCount);
                        },
                        testsupport::WithinMemory(200, ExportDvMovie)});
    }
    return rows;
}

} // namespace

// Takes the list by the name of the function that builds it, so a new kind of damage needs only
// another row there.
KOBU_HOSTILE_INPUT_TESTS(Mp4DvMovExportHostileInputs, DvMovExportReaders);
