/*
 * Runs an exporter through the two ways it can be cut short, once per mode, and checks what it
 * leaves behind. Both checks take an opener instead of an exporter, since each run uses up the
 * worker it gets. The runs themselves happen in RunExport and RunExportWithFileSizeLimit, whose
 * ExportOutcome is judged here.
 */
#include "core/export/testsupport/ExportRunChecks.h"

#include "core/export/testsupport/ExportTestOwner.h"
#include "fixtures/Tools.h"

#include <gtest/gtest.h>

namespace exporttest {

namespace {

constexpr int kAttempts = 20;

} // namespace

void ExpectDeletingMidWalkStopsAtOnce(const OpenExporter& open, const std::filesystem::path& recording,
                                      std::initializer_list<int> modes, int64_t cancelAtProgress)
{
    // Taken once before the first mode and compared after the last, so a change made by one of the
    // runs shows at the end, in bytes or in write time.
    const FileSnapshot before = TakeSnapshot(recording);
    for (int mode : modes) {
        SCOPED_TRACE(mode);
        const std::filesystem::path output = fixtures::ScratchDir("ExportCancel") / "cancelled.txt";
        ExportOutcome o;
        for (int attempt = 0; attempt < kAttempts && !o.cancelled; ++attempt) {
            // RunExport leaves the pointer null, so each attempt needs a newly opened worker.
            std::unique_ptr<CMetaExportWorker> worker = open(mode);
            ASSERT_TRUE(worker);
            o = RunExport(worker, output, cancelAtProgress);
            // An export that ended first must have ended well, and left its file to its owner.
            if (!o.cancelled) {
                ASSERT_TRUE(o.completed && !o.failed) << o.kind;
            }
        }
        ASSERT_TRUE(o.cancelled) << "the export ended before it could be deleted, " << kAttempts << " times";
        EXPECT_LT(o.cancelMilliseconds, 1000);   // a second, as for every job: a loaded machine may not run the worker at once
        EXPECT_FALSE(o.postedAfterCancel);
        EXPECT_FALSE(std::filesystem::exists(output));
    }
    EXPECT_TRUE(TakeSnapshot(recording) == before);
}

void ExpectFullDiskEndsWithWriteError(const OpenExporter& open, std::initializer_list<int> modes, uint64_t limitBytes)
{
    for (int mode : modes) {
        SCOPED_TRACE(mode);
        const std::filesystem::path output = fixtures::ScratchDir("ExportFull") / "full.txt";
        const ExportOutcome o = RunExportWithFileSizeLimit([&] { return open(mode); }, output, limitBytes);
        // A child that could not open the exporter or report back also gives started as false, and
        // the other fields would then be mere defaults.
        ASSERT_TRUE(o.started);
        EXPECT_TRUE(o.completed);
        EXPECT_TRUE(o.failed);
        EXPECT_EQ(o.kind, ExportErrorWrite);
        EXPECT_EQ(o.systemError, DWORD(ERROR_FILE_TOO_LARGE));
        EXPECT_FALSE(o.outputKept);
    }
}

} // namespace exporttest
