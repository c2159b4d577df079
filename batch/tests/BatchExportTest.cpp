// The metadata, subtitle and GPS track exports run by a batch over DV, HDV, AVCHD and MP4 files:
// outputs read back by ffprobe, xmllint and gpsbabel; failures leave no half file.

#include "BatchWindowFixture.h"

#include "core/export/testsupport/ExportChecks.h"
#include "fixtures/AvchdClipWriter.h"
#include "fixtures/HdvClipWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

using namespace batchtest;

// Runs the batch window end to end: files are written to disk, dropped on the window and given an
// output folder, then an operation is started and waited for, and its log and outputs are checked.
// The first test prepares its inputs with MakeInputs and starts three operations in turn, while
// the others drop their own files to bring about a warning or a failed write. Inputs must exist
// before the drop, and the output folder must be set before the start. The tests share the
// fixture's input and output folders, window and options, and the path of the DV source.
class BatchExportGraph : public BatchWindowFixture {
protected:
    // Returns void because the ASSERT macros need it; a failed one ends this helper, not the test
    // that called it.
    void MakeInputs()
    {
        dv = dvtest::Write(dir, "dated.avi", fixtures::DvSystem::Pal, dvtest::Recording(fixtures::DvSystem::Pal, 60),
                           dvtest::Options(fixtures::DvContainer::Avi2));
        fixtures::AvchdClipPlan avchd;
        avchd.mdpm = fixtures::DefaultCameraTable();
        ASSERT_TRUE(fixtures::WriteAvchdClip(avchd, dir / "clip.mts"));
        fixtures::HdvClipPlan hdv;
        // The table is built from the plan's own rate, so a change to rateNum or rateDen must come
        // before this line.
        hdv.camera = fixtures::DefaultHdvCameraTable(hdv.rateNum, hdv.rateDen);
        ASSERT_TRUE(fixtures::WriteHdvClip(hdv, dir / "tape.m2t"));
        std::vector<std::string> paths{dv.string(), (dir / "clip.mts").string(), (dir / "tape.m2t").string()};
        // An empty path means the sample is absent: the batch then holds three files instead of
        // four.
        const fs::path phone = fixtures::SamplePath("android-with-gps.mp4");
        if (!phone.empty()) {
            fs::copy_file(phone, dir / "phone.mp4");
            paths.push_back((dir / "phone.mp4").string());
        }
        Open();
        Drop(paths);
        // Every dropped file must be listed, or the totals expected in the logs would not hold.
        ASSERT_EQ(dlg->m_lstFiles.GetItemCount(), static_cast<int>(paths.size()));
        SetFolder(out);
    }

    // The caller names the log because each run into the same folder writes a new one:
    // Batch-log.txt, then Batch-log (1).txt, then Batch-log (2).txt. Adding or moving a run shifts
    // the names after it.
    std::string RunLog(const char* op, const char* logName)
    {
        SelectOperation(op);
        Start();
        EXPECT_TRUE(WaitIdle(120));
        return ReadLog(out / logName);
    }

    // Counts newline characters, so a last line without one is not counted.
    static size_t Lines(const fs::path& file)
    {
        const std::string text = ReadText(file);
        return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
    }

    fs::path dv;
};

TEST_F(BatchExportGraph, EachFamilyExportsItsTableSubtitlesAndTrack)
{
    if (!fixtures::HaveProgram("ffprobe") || !fixtures::HaveProgram("xmllint") || !fixtures::HaveProgram("gpsbabel"))
        GTEST_SKIP() << "ffprobe, xmllint or gpsbabel absent";
    MakeInputs();
    // MakeInputs returns nothing, so the copied file itself tells whether the sample was there.
    const bool phone = fs::exists(dir / "phone.mp4");
    // Set before the first run, as the comparison of the table's lines with ffprobe's frame count
    // needs exactly one line a frame.
    host.options.ExpOp = 0;   // a line for every frame
    host.options.ExpH = false;

    const std::string table = RunLog("Export Metadata", "Batch-log.txt");
    const std::string tableCount = phone ? "4 files successfully processed, 0 failed" : "3 files successfully processed, 0 failed";
    EXPECT_NE(table.find(tableCount), std::string::npos) << table;
    EXPECT_NE(table.find("Output file: " + (out / "dated.csv").string()), std::string::npos) << table;
    EXPECT_NE(table.find("Metadata export complete"), std::string::npos) << table;
    // A line a frame, as ffprobe counts the pictures.
    EXPECT_EQ(static_cast<int64_t>(Lines(out / "dated.csv")), dvtest::FfprobeFrames(dv));
    EXPECT_GT(Lines(out / "clip.csv"), 0u);
    EXPECT_GT(Lines(out / "tape.csv"), 0u);
    if (phone)
        EXPECT_GT(Lines(out / "phone.csv"), 0u);
    else
        std::cout << "android-with-gps.mp4: samples folder absent, its exports not checked\n";

    const std::string subtitles = RunLog("Export Subtitles", "Batch-log (1).txt");
    EXPECT_NE(subtitles.find("Subtitle export complete"), std::string::npos) << subtitles;
    for (const char* name : {"dated.srt", "clip.srt", "tape.srt"}) {
        std::string error;
        EXPECT_FALSE(exporttest::FfprobeCues(out / name, &error).empty()) << name << ": " << error;
    }

    const std::string track = RunLog("Export GPS Track", "Batch-log (2).txt");
    EXPECT_NE(track.find("File skipped - GPS Track export from DV AVI Type 2 file type not supported"),
              std::string::npos) << track;
    EXPECT_NE(track.find("File skipped - GPS Track export from HDV M2T file type not currently supported"),
              std::string::npos) << track;
    EXPECT_NE(track.find("GPS Track export complete"), std::string::npos) << track;
    EXPECT_EQ(exporttest::GpxSchemaErrors(out / "clip.gpx"), "");
    EXPECT_FALSE(exporttest::GpsbabelPoints(out / "clip.gpx").empty());
    // A skipped file must not leave even an empty track behind.
    EXPECT_FALSE(fs::exists(out / "dated.gpx"));
    if (phone) {
        EXPECT_EQ(exporttest::GpxSchemaErrors(out / "phone.gpx"), "");
        EXPECT_FALSE(exporttest::GpsbabelPoints(out / "phone.gpx").empty());
    }
}

TEST_F(BatchExportGraph, AClipWithoutGpsWarnsAndTheTrackStillCompletes)
{
    fixtures::AvchdClipPlan plan;
    // The last argument leaves the GPS values out of the table, which is what brings the warning.
    plan.mdpm = fixtures::DefaultCameraTable(30000, 1001, false);
    ASSERT_TRUE(fixtures::WriteAvchdClip(plan, dir / "nogps.mts"));
    Open();
    Drop({(dir / "nogps.mts").string()});
    SetFolder(out);
    const std::string log = RunLog("Export GPS Track", "Batch-log.txt");
    const size_t warning = log.find("WARNING: No GPS data found");
    ASSERT_NE(warning, std::string::npos) << log;
    // Searching from the warning onwards also proves the order: the completion line has to follow
    // it.
    EXPECT_NE(log.find("GPS Track export complete", warning), std::string::npos) << log;
    // A warning does not count as a failure.
    EXPECT_NE(log.find("1 file successfully processed"), std::string::npos) << log;
}

TEST_F(BatchExportGraph, AFailingWriteOrAnUnreadableFileLeavesNoOutput)
{
    // With a line for every frame, 200 frames pass the 8192-byte limit below once lines average 41
    // bytes; a much shorter recording might fit and not fail.
    dv = dvtest::Write(dir, "dated.avi", fixtures::DvSystem::Pal, dvtest::Recording(fixtures::DvSystem::Pal, 200),
                       dvtest::Options(fixtures::DvContainer::Avi2));
    // A DV AVI whose frames are cut away after it was listed.
    const fs::path cut = dir / "cut.avi";
    fs::copy_file(dv, cut);
    Open();
    Drop({dv.string(), cut.string()});
    ASSERT_EQ(dlg->m_lstFiles.GetItemCount(), 2);
    // Cut only after the listing, so that the file is accepted at the drop and fails during the
    // run.
    fs::resize_file(cut, 2048);
    SetFolder(out);
    host.options.ExpOp = 0;
    const auto before = dvtest::FileBytes(dv);
    {
        // Room for the log and a few lines of the table only.
        fixtures::FileSizeLimit full(8192);
        SelectOperation("Export Metadata");
        Start();
        // The wait stays inside the block, because the limit must last until the batch has
        // finished writing.
        ASSERT_TRUE(WaitIdle(120));
    }
    const std::string log = Log();
    EXPECT_NE(log.find("ERROR: Failed to write file - "), std::string::npos) << log;
    // The two files fail for different reasons, one on its output and one on its input, and both
    // must be counted.
    EXPECT_NE(log.find("0 files successfully processed, 2 failed"), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(out / "dated.csv"));
    EXPECT_FALSE(fs::exists(out / "cut.csv"));
    EXPECT_EQ(dvtest::FileBytes(dv), before) << "the source is never changed";
}

TEST_F(BatchExportGraph, ALogTheDiskCannotTakeIsRemovedAndTheWarningSaysWhy)
{
    dv = dvtest::Write(dir, "dated.avi", fixtures::DvSystem::Pal, dvtest::Recording(fixtures::DvSystem::Pal, 20),
                       dvtest::Options(fixtures::DvContainer::Avi2));
    Open();
    Drop({dv.string()});
    SetFolder(out);
    host.options.ExpOp = 0;
    {
        // No room at all: the log file is created and nothing can be written to it.
        fixtures::FileSizeLimit full(0);
        SelectOperation("Export Metadata");
        Start();
        ASSERT_TRUE(WaitIdle(120));
    }
    // RunLog would read Batch-log.txt, which is expected to be gone here, so the text comes from
    // Log instead.
    const std::string log = Log();
    EXPECT_NE(log.find("ERROR: Failed to write file - "), std::string::npos) << log;
    // EFBIG is the error a write past the file size limit gives; strerror supplies the wording, so
    // the check follows the system's own text.
    EXPECT_NE(log.find(std::string("WARNING: Failed to write batch log file - ") + std::strerror(EFBIG)), std::string::npos)
        << log;
    EXPECT_FALSE(fs::exists(out / "Batch-log.txt")) << "an empty log is not left behind";
    EXPECT_FALSE(fs::exists(out / "dated.csv"));
    const auto boxes = BoxTexts();
    // Must stop the test on a mismatch, since the next check reads the first box.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find(std::string("The batch log file could not be written - ") + std::strerror(EFBIG)),
              std::string::npos)
        << boxes[0];
}
