// The MP4/MOV export as its owners run it: progress in frames up to its total (a GPS track's at 0
// until it ends), deletion mid-walk, a full disk, the user's locale, the clip left as it was, and
// hostile files.

#include "Mp4ExportTestSupport.h"

#include "core/base/FileHelpers.h"
#include "core/export/testsupport/ExportChecks.h"
#include "core/export/testsupport/ExportRunChecks.h"
#include "core/testsupport/HostileInputs.h"
#include "fixtures/Tools.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace mp4export;

// An hour of frames at 29.97 with a fix a second: long enough to be deleted while it is read.
const fs::path& LongMovie() { return MetaMovie(MetaKind::Nmea, 108000); }

using exporttest::TakeSnapshot;

// The movie's exporter with a cue each second.
exporttest::OpenExporter EveryCue(const fs::path& movie)
{
    return exporttest::Opener<CMP4MetaExport>(movie, [](CMP4MetaExport& e) { e.dateSource = 3; });
}

TEST(Mp4MetaExportRun, ProgressCountsFramesAndTheTracksStaysAtZero)
{
    const auto rows = RunMp4Export(MetaMovie(MetaKind::Nmea), nullptr, "progress.csv");
    ASSERT_TRUE(rows.completed && !rows.failed) << rows.kind;
    EXPECT_EQ(rows.total, 90);
    EXPECT_TRUE(std::is_sorted(rows.progress.begin(), rows.progress.end()));
    EXPECT_EQ(rows.progress.back(), 90);
    const auto track = RunMp4Export(MetaMovie(MetaKind::Nmea), [](CMP4MetaExport& e) { e.mode = ExportGpsTrack; },
                                    "progress.gpx");
    ASSERT_TRUE(track.completed && !track.failed);
    EXPECT_EQ(*std::max_element(track.progress.begin(), track.progress.end()), 0);
    EXPECT_EQ(track.gpxPoints, 4);
}

TEST(Mp4MetaExportRun, DeletingTheExporterMidWalkStopsAtOnceAndPostsNothing)
{
    exporttest::ExpectDeletingMidWalkStopsAtOnce(EveryCue(LongMovie()), LongMovie(), {ExportCsvEveryFrame, ExportSubtitles},
                                                 100);
}

TEST(Mp4MetaExportRun, AFullDiskEndsTheExportWithAWriteError)
{
    const fs::path& movie = LongMovie();   // written here: the children may write little
    exporttest::ExpectFullDiskEndsWithWriteError(EveryCue(movie), {ExportCsvEveryFrame, ExportSubtitles, ExportGpsTrack});
}

TEST(Mp4MetaExportRun, TheClipIsLeftAsItWas)
{
    const fs::path& movie = MetaMovie(MetaKind::Camm);
    const exporttest::FileSnapshot before = TakeSnapshot(movie);
    for (int mode = ExportCsvEveryFrame; mode <= ExportGpsTrack; ++mode)
        EXPECT_TRUE(RunMp4Export(movie, [&](CMP4MetaExport& e) { e.mode = mode; }, "same.txt").completed);
    EXPECT_TRUE(TakeSnapshot(movie) == before);
}

TEST(Mp4MetaExportRun, TheBytesAreTheSameUnderAGermanLocale)
{
    EXPECT_EQ(exporttest::CompareExportsAcrossLocales("Mp4ExportLocaleChild.*", MetaMovie(MetaKind::Nmea)), "");
}

// Runs in the children of the test above only.
TEST(Mp4ExportLocaleChild, WritesEveryKindOfFile)
{
    const fs::path folder = exporttest::LocaleChildFolder();
    if (folder.empty())
        GTEST_SKIP() << "run by Mp4MetaExportRun.TheBytesAreTheSameUnderAGermanLocale";
    ASSERT_EQ(exporttest::LocaleChildProblem(), "");
    struct Case {
        const char* name;
        std::function<void(CMP4MetaExport&)> set;
    } cases[] = {
        {"dms.csv", [](CMP4MetaExport& e) { e.imperialUnits = true; }},
        {"decimal.csv", [](CMP4MetaExport& e) { e.decimalDegrees = true; }},
        {"gps.srt", [](CMP4MetaExport& e) {
             e.mode = ExportSubtitles;
             e.subtitleLayout = 5;
             e.dateSource = 3;
         }},
        {"track.gpx", [](CMP4MetaExport& e) { e.mode = ExportGpsTrack; }},
    };
    for (const Case& c : cases) {
        const auto o = RunMp4Export(exporttest::LocaleChildInput(), c.set, c.name);
        ASSERT_TRUE(o.completed && !o.failed) << c.name;
        std::ofstream(folder / c.name, std::ios::binary) << o.text;
    }
}

// Every kind of export of the movie.
bool ExportMovie(const fs::path& path)
{
    return exporttest::ExportEveryKind(
        [&](int mode) -> std::unique_ptr<CMetaExportWorker> {
            auto e = std::make_unique<CMP4MetaExport>();
            e->mode = mode;
            e->dateSource = 3;
            if (!e->Open(path.c_str()))
                return nullptr;
            if (e->GetTotalFrames() < 0 || e->GetTotalFrames() > int64_t(fs::file_size(path)))
                testsupport::Insane(std::to_string(e->GetTotalFrames()) + " frames in a file of " +
                                    std::to_string(fs::file_size(path)) + " bytes");
            return e;
        },
        path);
}

std::vector<testsupport::HostileReader> Mp4ExportReaders()
{
    auto writer = [](MetaKind kind) {
        return [kind](const fs::path& path) {
            std::error_code ec;
            fs::copy_file(MetaMovie(kind), path, fs::copy_options::overwrite_existing, ec);
            return !ec;
        };
    };
    // The sample count of the first sample size table.
    auto count = [](std::vector<uint8_t>& f) { testsupport::MaximizeFieldAfter(f, "stsz", 12, 4); };
    return {
        {"Mp4NmeaExport", "clip.mov", writer(MetaKind::Nmea), count, ExportMovie},
        {"Mp4RtmdExport", "clip.mov", writer(MetaKind::Rtmd), count, ExportMovie},
        {"Mp4CammExport", "clip.mov", writer(MetaKind::Camm), count, ExportMovie},
    };
}

} // namespace

KOBU_HOSTILE_INPUT_TESTS(Mp4ExportHostileInputs, Mp4ExportReaders);
