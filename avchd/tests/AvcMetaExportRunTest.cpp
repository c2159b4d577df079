// The AVCHD export as its owners run it: progress up to its total, deletion mid-walk, a full disk,
// the user's locale, and the clip left as it was.

#include "AvcExportTestSupport.h"
#include "AvchdTestSupport.h"

#include "core/export/testsupport/ExportChecks.h"
#include "core/export/testsupport/ExportRunChecks.h"
#include "fixtures/Tools.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

namespace fs = std::filesystem;
using namespace avcexport;

// This has to be a macro: GTEST_SKIP returns from the function it stands in, and inside a helper
// it would leave only the helper. The caller's semicolon ends the statement.
#define NEED_FFMPEG()                                                                                                \
    if (!avchdtest::HaveFfmpeg())                                                                                    \
    GTEST_SKIP() << "ffmpeg missing"

// A clip of some 40 MB: long enough to be deleted while it is read.
const fixtures::AvchdClip& LongClip()
{
    fixtures::AvchdClipPlan plan = avchdtest::SmallPlan(192);
    plan.frames = 60;
    plan.nullPacketsPerFrame = 40;
    // The remainder keeps the index passed on between 0 and 59, whatever the frame number.
    plan.mdpm = [](int frame) { return TableEntries(frame % 60, 30000, 1001, false); };
    plan.minimumBytes = int64_t(40) << 20;
    return avchdtest::Clip("export-long", plan);
}

using exporttest::TakeSnapshot;

TEST(AvcMetaExportRun, ProgressRisesToItsTotalInChunksOf256Packets)
{
    NEED_FFMPEG();
    const fixtures::AvchdClip& clip = LongClip();
    for (int mode : {ExportCsvEveryFrame, ExportGpsTrack}) {
        SCOPED_TRACE(mode);
        const auto o = RunAvcExport(clip.path, [&](CAVCMetaExport& e) { e.mode = mode; }, "progress.txt");
        ASSERT_TRUE(o.completed && !o.failed) << o.kind;
        // A chunk is 256 packets of 192 bytes, or 49152 bytes, and a started chunk at the end does
        // not count. 41,943,040 bytes behind no leading offset would give 218,453 whole packets
        // and a total of 853.
        EXPECT_EQ(o.total, (int64_t(fs::file_size(clip.path)) - clip.leadingOffset) / 192 / 256);
        // Sorted allows the same value twice in a row, but no step backwards.
        EXPECT_TRUE(std::is_sorted(o.progress.begin(), o.progress.end()));
        EXPECT_EQ(o.progress.back(), o.total);
    }
}

TEST(AvcMetaExportRun, DeletingTheExporterMidWalkStopsAtOnceAndPostsNothing)
{
    NEED_FFMPEG();
    // The long clip matters here: the walk must still be under way when the exporter is deleted.
    exporttest::ExpectDeletingMidWalkStopsAtOnce(exporttest::Opener<CAVCMetaExport>(LongClip().path), LongClip().path,
                                                 {ExportCsvEveryFrame, ExportSubtitles, ExportGpsTrack}, 2);
}

TEST(AvcMetaExportRun, AFullDiskEndsTheExportWithAWriteError)
{
    NEED_FFMPEG();
    exporttest::ExpectFullDiskEndsWithWriteError(exporttest::Opener<CAVCMetaExport>(LongClip().path),
                                                 {ExportCsvEveryFrame, ExportSubtitles, ExportGpsTrack});
}

TEST(AvcMetaExportRun, TheClipIsLeftAsItWas)
{
    NEED_FFMPEG();
    // One snapshot is taken before the first export and compared after the last, so a change made
    // by any of the modes shows. The loop relies on the mode values being consecutive.
    const fs::path path = TestCard().clips.at(0).path;
    const exporttest::FileSnapshot before = TakeSnapshot(path);
    for (int mode = ExportCsvEveryFrame; mode <= ExportGpsTrack; ++mode)
        EXPECT_TRUE(RunAvcExport(path, [&](CAVCMetaExport& e) { e.mode = mode; }, "same.txt").completed);
    EXPECT_TRUE(TakeSnapshot(path) == before);
}

TEST(AvcMetaExportRun, TheBytesAreTheSameUnderAGermanLocale)
{
    NEED_FFMPEG();
    // The filter names the suite below, so the two must be renamed together. An empty result means
    // that no difference was found.
    EXPECT_EQ(exporttest::CompareExportsAcrossLocales("AvcExportLocaleChild.*", TestCard().clips.at(0).path), "");
}

// Runs in the children of the test above only.
TEST(AvcExportLocaleChild, WritesEveryKindOfFile)
{
    // In an ordinary run no folder is handed over and the test skips itself.
    const fs::path folder = exporttest::LocaleChildFolder();
    if (folder.empty())
        GTEST_SKIP() << "run by AvcMetaExportRun.TheBytesAreTheSameUnderAGermanLocale";
    // Checked before any export, because files written without the intended locale would prove
    // nothing.
    ASSERT_EQ(exporttest::LocaleChildProblem(), "");
    struct Case {
        const char* name;
        std::function<void(CAVCMetaExport&)> set;
    } cases[] = {
        {"dms.csv", [](CAVCMetaExport& e) { e.imperialUnits = true; }},
        {"decimal.csv", [](CAVCMetaExport& e) { e.decimalDegrees = true; }},
        {"all.srt", [](CAVCMetaExport& e) { e.mode = ExportSubtitles; }},
        {"gps.srt", [](CAVCMetaExport& e) {
             e.mode = ExportSubtitles;
             e.subtitleLayout = 5;
         }},
        {"gps-decimal.srt", [](CAVCMetaExport& e) {
             e.mode = ExportSubtitles;
             e.subtitleLayout = 5;
             e.decimalDegrees = true;
         }},
        {"track.gpx", [](CAVCMetaExport& e) { e.mode = ExportGpsTrack; }},
    };
    for (const Case& c : cases) {
        const auto o = RunAvcExport(exporttest::LocaleChildInput(), c.set, c.name);
        ASSERT_TRUE(o.completed && !o.failed) << c.name;
        // Binary mode keeps Windows from turning line feeds into CR LF, so the file holds the
        // export's exact bytes. The unnamed stream closes at the end of the statement.
        std::ofstream(folder / c.name, std::ios::binary) << o.text;
    }
}

} // namespace
