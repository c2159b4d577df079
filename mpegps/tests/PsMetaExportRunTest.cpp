// The program-stream export as its owners run it: progress up to its total, deletion mid-walk, a
// full disk, the user's locale, and the recording left as it was.

#include "PsExportTestSupport.h"

#include "core/export/testsupport/ExportChecks.h"
#include "core/export/testsupport/ExportRunChecks.h"
#include "fixtures/Tools.h"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>

namespace {

namespace fs = std::filesystem;
using namespace psexport;

// Runs whole exports over a real recording and checks how they behave from the outside: progress,
// deletion, a full disk, locale and the untouched input. RunPsExport does the plain runs and
// returns an outcome to inspect, while the exporttest helpers run the harsher scenarios, partly in
// child processes. Tests that need time to interfere use LongRecording, the others Recording
// itself. Each parent test starts with this macro, which has to stand directly in the test body
// because GTEST_SKIP returns from the function it is in.
#define NEED_FFMPEG()                                                                                                \
    if (!fixtures::HaveProgram("ffmpeg") || !fixtures::HaveProgram("ffprobe"))                                       \
    GTEST_SKIP() << "ffmpeg missing"

// The recording repeated to some 40 MB: long enough to be deleted while it is read.
const fs::path& LongRecording()
{
    // The file is written once per process and shared; the lock keeps two callers from both
    // finding the path empty and writing it.
    static std::mutex lock;
    static fs::path path;
    std::lock_guard<std::mutex> guard(lock);
    if (path.empty()) {
        // The path is set before the file is written, so a failed write is reported to the first
        // caller only and later callers get the same path without another try.
        path = fixtures::ScratchDir("PsLong") / "long.MOD";
        EXPECT_TRUE(fixtures::WriteRepeatedPs(fixtures::LoadBytes(Recording()), int64_t(40) << 20, path));
    }
    return path;
}

using exporttest::TakeSnapshot;

TEST(PsMetaExportRun, ProgressRisesToItsTotalInBlocksOf48Packs)
{
    NEED_FFMPEG();
    for (int mode : {ExportCsvEveryFrame, ExportGpsTrack}) {
        SCOPED_TRACE(mode);
        const auto o = RunPsExport(LongRecording(), [&](CPSMetaExport& e) { e.mode = mode; }, "progress.txt");
        ASSERT_TRUE(o.completed && !o.failed) << o.kind;
        // Whole blocks only: exactly 40 MiB would be 20480 packs, and 20480 / 48 gives 426, with
        // the partial block at the end not counted.
        EXPECT_EQ(o.total, int64_t(fs::file_size(LongRecording())) / 2048 / 48);
        // Equal neighbours pass, so a repeated value is allowed but a step back is not.
        EXPECT_TRUE(std::is_sorted(o.progress.begin(), o.progress.end()));
        EXPECT_EQ(o.progress.back(), o.total);
    }
}

TEST(PsMetaExportRun, DeletingTheExporterMidWalkStopsAtOnceAndPostsNothing)
{
    NEED_FFMPEG();
    exporttest::ExpectDeletingMidWalkStopsAtOnce(exporttest::Opener<CPSMetaExport>(LongRecording()), LongRecording(),
                                                 {ExportCsvEveryFrame, ExportSubtitles, ExportGpsTrack}, 2);
}

TEST(PsMetaExportRun, AFullDiskEndsTheExportWithAWriteError)
{
    NEED_FFMPEG();
    const fs::path& recording = LongRecording();   // written here: the children may write little
    exporttest::ExpectFullDiskEndsWithWriteError(exporttest::Opener<CPSMetaExport>(recording),
                                                 {ExportCsvEveryFrame, ExportSubtitles, ExportGpsTrack});
}

TEST(PsMetaExportRun, TheRecordingIsLeftAsItWas)
{
    NEED_FFMPEG();
    // Has to be taken before the first export, as it is the state that the last line compares
    // with.
    const exporttest::FileSnapshot before = TakeSnapshot(Recording());
    // Walks the modes by number, so it relies on their values being consecutive between these two
    // ends.
    for (int mode = ExportCsvEveryFrame; mode <= ExportGpsTrack; ++mode)
        EXPECT_TRUE(RunPsExport(Recording(), [&](CPSMetaExport& e) { e.mode = mode; }, "same.txt").completed);
    EXPECT_TRUE(TakeSnapshot(Recording()) == before);
}

TEST(PsMetaExportRun, TheBytesAreTheSameUnderAGermanLocale)
{
    NEED_FFMPEG();
    // The first argument is a test filter that selects the suite below; renaming that suite means
    // changing it here too. An empty result means no difference was found.
    EXPECT_EQ(exporttest::CompareExportsAcrossLocales("PsExportLocaleChild.*", Recording()), "");
}

// Runs in the children of the test above only.
TEST(PsExportLocaleChild, WritesEveryKindOfFile)
{
    const fs::path folder = exporttest::LocaleChildFolder();
    // No folder means the test was not started by its parent, as in an ordinary run of the whole
    // program, and there is nowhere to leave the results.
    if (folder.empty())
        GTEST_SKIP() << "run by PsMetaExportRun.TheBytesAreTheSameUnderAGermanLocale";
    ASSERT_EQ(exporttest::LocaleChildProblem(), "");
    struct Case {
        const char* name;
        // Each setter touches only what differs from a new exporter; the two CSV rows therefore
        // depend on the default mode.
        std::function<void(CPSMetaExport&)> set;
    } cases[] = {
        {"dms.csv", [](CPSMetaExport& e) { e.imperialUnits = true; }},
        {"decimal.csv", [](CPSMetaExport& e) { e.decimalDegrees = true; }},
        {"all.srt", [](CPSMetaExport& e) { e.mode = ExportSubtitles; }},
        {"gps.srt", [](CPSMetaExport& e) {
             e.mode = ExportSubtitles;
             e.subtitleLayout = 5;
         }},
        {"gps-decimal.srt", [](CPSMetaExport& e) {
             e.mode = ExportSubtitles;
             e.subtitleLayout = 5;
             e.decimalDegrees = true;
         }},
        {"track.gpx", [](CPSMetaExport& e) { e.mode = ExportGpsTrack; }},
    };
    for (const Case& c : cases) {
        const auto o = RunPsExport(exporttest::LocaleChildInput(), c.set, c.name);
        ASSERT_TRUE(o.completed && !o.failed) << c.name;
        // Binary mode keeps line ends from being translated, which matters for a comparison byte
        // by byte. The temporary stream closes at the end of the statement, so each file is
        // complete before the next export begins.
        std::ofstream(folder / c.name, std::ios::binary) << o.text;
    }
}

} // namespace
