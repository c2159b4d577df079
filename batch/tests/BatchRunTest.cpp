// A batch run: the files in turn, the log on screen and in "Batch-log.txt", progress and the
// remaining time, abort, the burn-in time-out and the retries.

#include "BatchWindowFixture.h"

#include <unistd.h>

using namespace batchtest;

// Drives the batch window through whole runs and checks what it shows, logs and leaves on disk.
// The tests list three DV files, pick an operation, start the run and wait until the window is
// idle before they read the final log, captions and message boxes. The first three tests run real
// jobs. The later ones give the dialog a worker that starts a scripted job, and the test holds the
// same JobScript, so it decides the position, the end and the failure. Worker and clock have to be
// in place before Start().
class BatchRunUi : public BatchWindowFixture {
protected:
    // Three DV files ticked, "Convert DV file to DV AVI Type 1", the output folder set.
    void ListThreeDvFiles()
    {
        Open();
        Drop({Dv("one.avi", fixtures::DvContainer::Avi1).string(), Dv("two.avi", fixtures::DvContainer::Avi2).string(),
              Dv("three.dv", fixtures::DvContainer::Raw).string()});
        // A failed ASSERT returns from this helper alone, so the calling test would still go on,
        // with a wrong list.
        ASSERT_EQ(dlg->m_lstFiles.GetItemCount(), 3);
        SelectOperation("Convert DV file to DV AVI Type 1");
        SetFolder(out);
    }
};

TEST_F(BatchRunUi, LogsEveryFileOnScreenAndInTheLogFile)
{
    ListThreeDvFiles();
    // Two earlier logs in the folder: this run writes the third name.
    std::ofstream(out / "Batch-log.txt") << "old";
    std::ofstream(out / "Batch-log (1).txt") << "old";
    Start();
    ASSERT_TRUE(WaitIdle());

    const fs::path logPath = out / "Batch-log (2).txt";
    ASSERT_TRUE(fs::exists(logPath));
    const std::string log = ReadLog(logPath);
    // The program's and the system's word size, then the system as uname names it.
    const std::string systemBits = fixtures::OutputLines(fixtures::RunProgram({"getconf", "LONG_BIT"}).out).at(0);
    // rfind with position 0 can match only at the very start, so a result of 0 means that the log
    // begins with this title. A 64-bit build on a 64-bit system gives "64/64".
    EXPECT_EQ(log.rfind("KOBU Pro 7.5.11 " + std::to_string(sizeof(void*) * 8) + "/" + systemBits +
                            " -  Batch processing log file\r\n",
                        0),
              0u)
        << log;
    EXPECT_NE(log.find("Log pathname: " + logPath.string() + "\r\n"), std::string::npos) << log;
    const std::string system = fixtures::OutputLines(fixtures::RunProgram({"uname", "-s", "-r"}).out).at(0);
    const std::string machine = fixtures::OutputLines(fixtures::RunProgram({"uname", "-m"}).out).at(0);
    // The line breaks on both sides make the system name a line of its own, not a part of another
    // entry.
    EXPECT_NE(log.find("\r\n" + system + " (" + machine + ")\r\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("Windows "), std::string::npos) << log;
    EXPECT_NE(log.find("Operation: Convert DV file to DV AVI Type 1\r\n"), std::string::npos);
    EXPECT_NE(log.find("Started on "), std::string::npos);
    // one.avi is already Type 1, so a conversion to Type 1 skips it. The other two files are
    // converted.
    EXPECT_NE(log.find("Processing file: " + (dir / "one.avi").string() +
                       "\r\nFile skipped - conversion to same file type was requested\r\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Converting from AVI Type 2 to AVI Type 1 ...\r\nOutput file: "), std::string::npos) << log;
    EXPECT_NE(log.find("Converting from Raw DV to AVI Type 1 ...\r\nOutput file: "), std::string::npos) << log;
    EXPECT_NE(log.find("\r\nFinished on "), std::string::npos);
    // A skipped file counts as failed: of the three files two are converted and one.avi makes the
    // "1 failed".
    EXPECT_NE(log.find("2 files successfully processed, 1 failed\r\n"), std::string::npos) << log;
    // The earlier log must keep its text; a run takes a new name and does not append or overwrite.
    EXPECT_EQ(ReadText(out / "Batch-log.txt"), "old");
    // The pane holds the same entries.
    EXPECT_NE(Log().find("2 files successfully processed, 1 failed"), std::string::npos);
    EXPECT_EQ(ItemText(dlg->m_hWnd, IDC_BATCH_LOG_CAPTION), "Output log (1 failed)");
    EXPECT_EQ(ItemText(dlg->m_hWnd, IDC_BATCH_FILE_CAPTION), "File Progress");
    const auto boxes = KobuRecordedMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text.rfind("WARNING: 1 file was not processed.", 0), 0u);
    EXPECT_EQ(boxes[0].caption, "Warning");
    // The bar ends at 100 even though one file was skipped.
    EXPECT_EQ(dlg->m_barOverall.GetPos(), 100);
    EXPECT_TRUE(dlg->m_btnStart.IsWindowEnabled());
    EXPECT_FALSE(dlg->m_btnAbort.IsWindowEnabled());
    EXPECT_TRUE(KobuSaveWindowScreenshot(dlg->m_hWnd, KobuScreenshotPath("batch-window-finished.png")));
}

TEST_F(BatchRunUi, AFileGoneSinceItWasAddedIsLoggedAndTheRunGoesOn)
{
    ListThreeDvFiles();
    // The file goes after it was listed but before Start(), so the run itself has to notice that
    // it is missing.
    fs::remove(dir / "two.avi");
    SelectOperation("Extract Audio");
    Start();
    ASSERT_TRUE(WaitIdle());
    const std::string log = ReadLog(out / "Batch-log.txt");
    EXPECT_NE(log.find("Processing file: " + (dir / "two.avi").string() + "\r\nERROR: File does not exist\r\n"),
              std::string::npos)
        << log;
    // three.dv comes after the missing file in the list, so its entry proves that the run went on.
    EXPECT_NE(log.find("Processing file: " + (dir / "three.dv").string()), std::string::npos);
}

TEST_F(BatchRunUi, AFolderWithoutRoomForTheLogWarnsAndLogsToThePane)
{
    ListThreeDvFiles();
    // The log's name leads nowhere, so it cannot be made (the tests may run as root, whom a
    // read-only folder would not stop).
    fs::create_symlink(dir / "no-such-folder" / "log", out / "Batch-log.txt");
    Start();
    ASSERT_TRUE(WaitIdle());
    const auto texts = BoxTexts();
    // At least one box and not exactly one: one.avi is skipped as already Type 1, which can bring
    // the failed-files warning after the one about the log.
    ASSERT_GE(texts.size(), 1u);
    EXPECT_EQ(texts[0].rfind("Failed to create batch log file - ", 0), 0u) << texts[0];
    EXPECT_EQ(KobuRecordedMessageBoxes()[0].caption, "Warning!");
    EXPECT_NE(Log().find("Processing file: "), std::string::npos);
    EXPECT_EQ(Log().find("Finished on"), std::string::npos) << "the footer goes to the file only";
    // The failed attempt must not create the folder that the link points into.
    EXPECT_FALSE(fs::exists(dir / "no-such-folder"));
}

TEST_F(BatchRunUi, FollowsAJobWithBothBarsAndTheRemainingTime)
{
    ListThreeDvFiles();
    // With rows 0 and 2 unticked only two.avi runs, which is why the caption below says "1 of 1"
    // although three files are listed.
    dlg->m_lstFiles.SetCheck(0, FALSE);
    dlg->m_lstFiles.SetCheck(2, FALSE);
    SelectOperation("Convert DV file to DV AVI Type 1");
    int64_t now = 1000;
    // The clock reads the local variable by reference, so the test moves time by changing now and
    // the remaining time does not depend on the machine's speed.
    dlg->m_clock = [&] { return now; };
    auto script = std::make_shared<JobScript>();
    std::string output;
    dlg->worker = [&](TestBatchDialog& d, int32_t) {
        // Four frames weigh 4; 100 positions make the file.
        d.StartScriptedJob(script, 100, 25);
        output = d.m_strOutputPath;
    };
    Start();
    ASSERT_TRUE(WaitFor([&] { return dlg->m_bJobRunning; }));
    EXPECT_EQ(ItemText(dlg->m_hWnd, IDC_BATCH_FILE_CAPTION), "File Progress (1 of 1)");
    // Position 50 of 100 is 50 %. With ten seconds gone for the first half, the second half takes
    // 10 x (100 - 50) / 50 = 10 seconds. As this is the only file, the overall bar and the taskbar
    // show 50 as well.
    script->position = 50;
    now += 10;
    ASSERT_TRUE(WaitFor([&] { return ItemText(dlg->m_hWnd, IDC_BATCH_REMAINING) == "10 Seconds Remaining"; }));
    EXPECT_EQ(dlg->m_barFile.GetPos(), 50);
    EXPECT_EQ(dlg->m_barOverall.GetPos(), 50);
    EXPECT_EQ(host.taskbar.back(), 50u);
    EXPECT_TRUE(KobuSaveWindowScreenshot(dlg->m_hWnd, KobuScreenshotPath("batch-window-running.png")));

    // The run refuses to close and the list takes no keys meanwhile.
    dlg->m_lstFiles.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
    dlg->m_lstFiles.SetFocus();
    KobuTestKey(dlg->m_lstFiles.m_hWnd, VK_DELETE);
    EXPECT_EQ(dlg->m_lstFiles.GetItemCount(), 3);
    // Cleared so that the single box counted next can come only from WM_CLOSE.
    KobuClearRecordedMessageBoxes();
    dlg->SendMessage(WM_CLOSE);
    ASSERT_EQ(KobuRecordedMessageBoxes().size(), 1u);
    EXPECT_EQ(KobuRecordedMessageBoxes()[0].caption, "Batch Processing job is in progress");
    EXPECT_TRUE(IsWindow(dlg->m_hWnd));
    EXPECT_FALSE(host.closed);

    // Overall progress from the timer stops at 99 %.
    script->position = 100;
    ASSERT_TRUE(WaitFor([&] { return dlg->m_barFile.GetPos() == 100; }));
    // The only file stands at 100 %, yet the overall bar waits at 99 until the run has really
    // ended.
    EXPECT_EQ(dlg->m_barOverall.GetPos(), 99);

    // The script must be marked as ended before the message is posted, so that the job counts as
    // finished when the window handles it.
    script->ended = true;
    dlg->PostMessage(WM_BATCH_JOB_DONE);
    ASSERT_TRUE(WaitIdle());
    // The completion line follows the start line directly; the scripted job brings no "Output
    // file: " line between them as the real conversion does in the first test.
    EXPECT_NE(ReadLog(out / "Batch-log.txt").find("Converting from AVI Type 2 to AVI Type 1 ...\r\nConversion complete\r\n"),
              std::string::npos);
    EXPECT_EQ(ItemText(dlg->m_hWnd, IDC_BATCH_LOG_CAPTION), "Output log");
    EXPECT_NE(ReadLog(out / "Batch-log.txt").find("1 file successfully processed, 0 failed"), std::string::npos);
    EXPECT_TRUE(fs::exists(output)) << "a finished output stays";
    // The one box still recorded is the refusal to close from above.
    EXPECT_TRUE(KobuRecordedMessageBoxes().size() == 1u) << "no warning after a clean run";
    EXPECT_EQ(ItemText(dlg->m_hWnd, IDC_BATCH_REMAINING), "");

    // After the run Delete removes the selected row again.
    dlg->m_lstFiles.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
    dlg->m_lstFiles.SetFocus();
    KobuTestKey(dlg->m_lstFiles.m_hWnd, VK_DELETE);
    // The same key press left three rows during the run; now it takes one away.
    EXPECT_EQ(dlg->m_lstFiles.GetItemCount(), 2);
}

TEST_F(BatchRunUi, AbortMidFileLeavesOnlyFinishedOutputsAndTheLog)
{
    // outputKept tells whether the output of the interrupted file survives the abort. A
    // half-written file is deleted for the graph, thread and burn-in kinds, while the splitter's
    // output stays.
    const struct {
        CBatchJob::Kind kind;
        bool outputKept;
    } cases[] = {{CBatchJob::Kind::Graph, false},
                 {CBatchJob::Kind::Thread, false},
                 {CBatchJob::Kind::BurnIn, false},
                 {CBatchJob::Kind::Splitter, true}};
    ListThreeDvFiles();
    SelectOperation("Extract Audio");
    for (const auto& c : cases) {
        KobuClearRecordedMessageBoxes();
        auto script = std::make_shared<JobScript>();
        script->kind = c.kind;
        // Position 1 of 100 with no end set keeps the job running until the Abort button is
        // clicked.
        script->position = 1;
        std::string output;
        dlg->worker = [&](TestBatchDialog& d, int32_t) {
            d.StartScriptedJob(script, 100, 1);
            output = d.m_strOutputPath;
        };
        Start();
        ASSERT_TRUE(WaitFor([&] { return dlg->m_bJobRunning; }));
        KobuTestClick(dlg->m_btnAbort.m_hWnd);
        ASSERT_TRUE(WaitIdle());
        // The job must be stopped exactly once, not again when the run is wound up.
        EXPECT_EQ(script->stops, 1);
        EXPECT_EQ(fs::exists(output), c.outputKept) << static_cast<int>(c.kind);
        const std::string log = Log();
        EXPECT_NE(log.find("Operation ABORTED by user!"), std::string::npos);
        EXPECT_EQ(log.find("two.avi"), std::string::npos) << "the run ended with the first file";
        const auto boxes = KobuRecordedMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u) << "no failed-files warning after an abort";
        EXPECT_EQ(boxes[0].text, "Operation Aborted");
        EXPECT_EQ(boxes[0].caption, "Aborted");
        // Only the interrupted file counts as failed. The two files that were never started appear
        // in neither number.
        EXPECT_NE(ReadLog(out / "Batch-log.txt").find("0 files successfully processed, 1 failed"), std::string::npos);
        // Without this the next case would find the name taken and write "Batch-log (1).txt", and
        // the check above would read the log of the case before.
        fs::remove(out / "Batch-log.txt");
    }
}

TEST_F(BatchRunUi, ABurnInWithoutProgressForTenSecondsEndsTheRun)
{
    ListThreeDvFiles();
    SelectOperation("Burn-in Metadata");
    // The position is never moved, ended is never set and no done message is posted, so nothing
    // but the time-out can finish this run.
    auto script = std::make_shared<JobScript>();
    script->kind = CBatchJob::Kind::BurnIn;
    std::string output;
    dlg->worker = [&](TestBatchDialog& d, int32_t) {
        d.StartScriptedJob(script, 100, 1);
        output = d.m_strOutputPath;
    };
    Start();
    // The limit of 40 has to outlast the time-out, or the wait would give up first.
    ASSERT_TRUE(WaitIdle(40));
    EXPECT_NE(Log().find("ERROR: Timed out waiting for the burn-in"), std::string::npos) << Log();
    EXPECT_EQ(Log().find("two.avi"), std::string::npos) << "the remaining files are not processed";
    EXPECT_FALSE(fs::exists(output));
    EXPECT_EQ(script->stops, 1);
}

TEST_F(BatchRunUi, AQuickSyncFailureIsTriedThreeTimes)
{
    ListThreeDvFiles();
    dlg->m_lstFiles.SetCheck(2, FALSE);
    SelectOperation("Burn-in Metadata");
    std::vector<std::string> captions;
    dlg->worker = [&](TestBatchDialog& d, int32_t) {
        // The captions also count the worker's calls. Calls 1 to 3 are the tries of one.avi and
        // fail with retry set; call 4 is two.avi and succeeds.
        captions.push_back(ItemText(d.m_hWnd, IDC_BATCH_FILE_CAPTION));
        auto script = std::make_shared<JobScript>();
        script->kind = CBatchJob::Kind::BurnIn;
        script->position = 1;
        const bool first = captions.size() <= 3;
        script->ended = true;
        script->succeeded = !first;
        script->retry = first;
        script->text = first ? "Intel QuickSync encoder failed" : "Burn-in Complete";
        d.StartScriptedJob(script, 100, 1);
        // The message is posted, not sent, so it is handled after this worker has returned.
        d.PostMessage(WM_BATCH_JOB_DONE);
    };
    Start();
    ASSERT_TRUE(WaitIdle());
    // A retry keeps its place in the count: the caption stays at "1 of 2" for three tries and
    // moves on only with the next file.
    EXPECT_EQ(captions, (std::vector<std::string>{"File Progress (1 of 2)", "File Progress (1 of 2)",
                                                  "File Progress (1 of 2)", "File Progress (2 of 2)"}));
    const std::string log = Log();
    // Three tries mean two retries, since the first try is not announced as one. Stepping at by
    // one past each match keeps the search from finding it again.
    size_t at = 0, retries = 0;
    while ((at = log.find("Retrying ...", at)) != std::string::npos) {
        ++retries;
        ++at;
    }
    EXPECT_EQ(retries, 2u) << log;
    EXPECT_NE(log.find("Failed after 3 tries, proceeding to the next file ..."), std::string::npos);
    EXPECT_LT(log.find("Failed after 3 tries"), log.find("Processing file: " + (dir / "two.avi").string()));
    EXPECT_NE(log.find("Burn-in Complete"), std::string::npos);
    // Three failed tries of one file count as one failure.
    EXPECT_EQ(ItemText(dlg->m_hWnd, IDC_BATCH_LOG_CAPTION), "Output log (1 failed)");
}
