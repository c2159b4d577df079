// The AVCHD export as its owners run it: progress up to its total, deletion mid-walk, a full disk,
// the user's locale, and the clip left as it was.

#include "AvcExportTestSupport.h"
#include "AvchdTestSupport.h"

#include "core/export/testsupport/ExportChecks.h"
#include "fixtures/Tools.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

namespace fs = std::filesystem;
using namespace avcexport;

#define NEED_FFMPEG()                                                                                                \
    if (!avchdtest::HaveFfmpeg())                                                                                    \
    GTEST_SKIP() << "ffmpeg missing"

// A clip of some 40 MB: long enough to be deleted while it is read.
const fixtures::AvchdClip& LongClip()
{
    fixtures::AvchdClipPlan plan = avchdtest::SmallPlan(192);
    plan.frames = 60;
    plan.nullPacketsPerFrame = 40;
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
        EXPECT_EQ(o.total, (int64_t(fs::file_size(clip.path)) - clip.leadingOffset) / 192 / 256);
        EXPECT_TRUE(std::is_sorted(o.progress.begin(), o.progress.end()));
        EXPECT_EQ(o.progress.back(), o.total);
    }
}

TEST(AvcMetaExportRun, DeletingTheExporterMidWalkStopsAtOnceAndPostsNothing)
{
    NEED_FFMPEG();
    const fixtures::AvchdClip& clip = LongClip();
    const exporttest::FileSnapshot before = TakeSnapshot(clip.path);
    for (int mode : {ExportCsvEveryFrame, ExportSubtitles, ExportGpsTrack}) {
        SCOPED_TRACE(mode);
        auto exporter = std::make_unique<CAVCMetaExport>();
        exporter->mode = mode;
        ASSERT_TRUE(exporter->Open(clip.path.c_str()));
        std::unique_ptr<CMetaExportWorker> worker(exporter.release());
        const fs::path output = fixtures::ScratchDir("AvcCancel") / "cancelled.txt";
        const auto o = exporttest::RunExport(worker, output, 2);
        ASSERT_TRUE(o.cancelled) << "the export ended before it could be deleted";
        EXPECT_LT(o.cancelMilliseconds, 1000);   // a second, as for every job: a loaded machine may not run the worker at once
        EXPECT_FALSE(o.postedAfterCancel);
        EXPECT_FALSE(fs::exists(output));
    }
    EXPECT_TRUE(TakeSnapshot(clip.path) == before);
}

TEST(AvcMetaExportRun, AFullDiskEndsTheExportWithAWriteError)
{
    NEED_FFMPEG();
    const fixtures::AvchdClip& clip = LongClip();
    for (int mode : {ExportCsvEveryFrame, ExportSubtitles, ExportGpsTrack}) {
        SCOPED_TRACE(mode);
        const fs::path output = fixtures::ScratchDir("AvcFull") / "full.txt";
        const auto o = exporttest::RunExportWithFileSizeLimit(
            [&]() -> std::unique_ptr<CMetaExportWorker> {
                auto e = std::make_unique<CAVCMetaExport>();
                e->mode = mode;
                if (!e->Open(clip.path.c_str()))
                    return nullptr;
                return e;
            },
            output, 2048);
        ASSERT_TRUE(o.started);
        EXPECT_TRUE(o.completed);
        EXPECT_TRUE(o.failed);
        EXPECT_EQ(o.kind, ExportErrorWrite);
        EXPECT_EQ(o.systemError, DWORD(ERROR_FILE_TOO_LARGE));
        EXPECT_FALSE(o.outputKept);
    }
}

TEST(AvcMetaExportRun, TheClipIsLeftAsItWas)
{
    NEED_FFMPEG();
    const fs::path path = TestCard().clips.at(0).path;
    const exporttest::FileSnapshot before = TakeSnapshot(path);
    for (int mode = ExportCsvEveryFrame; mode <= ExportGpsTrack; ++mode)
        EXPECT_TRUE(RunAvcExport(path, [&](CAVCMetaExport& e) { e.mode = mode; }, "same.txt").completed);
    EXPECT_TRUE(TakeSnapshot(path) == before);
}

TEST(AvcMetaExportRun, TheBytesAreTheSameUnderAGermanLocale)
{
    NEED_FFMPEG();
    EXPECT_EQ(exporttest::CompareExportsAcrossLocales("AvcExportLocaleChild.*", TestCard().clips.at(0).path), "");
}

// Runs in the children of the test above only.
TEST(AvcExportLocaleChild, WritesEveryKindOfFile)
{
    const fs::path folder = exporttest::LocaleChildFolder();
    if (folder.empty())
        GTEST_SKIP() << "run by AvcMetaExportRun.TheBytesAreTheSameUnderAGermanLocale";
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
        std::ofstream(folder / c.name, std::ios::binary) << o.text;
    }
}

} // namespace
