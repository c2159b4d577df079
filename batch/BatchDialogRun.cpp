/*
 * Drives the batch from one file to the next through window messages. WM_BATCH_NEXT_FILE starts
 * the next ticked file; if that leaves a job running, a timer follows its progress and the job's
 * completion message ends it, logs the result and posts the next-file message again. A file that
 * ends without a job has the message posted at once. An abort request is only a flag, acted on at
 * the points where the run can stop. Finished weight, current file weight and the retry count are
 * shared by these steps, so their order matters.
 */
#include "batch/BatchDialog.h"

#include "batch/BatchHost.h"
#include "batch/BatchOperations.h"
#include "batch/BatchProgress.h"
#include "core/base/FileHelpers.h"
#include "families/FamilyTable.h"
#include "resources/BatchDialogIds.h"
#include "win32/Kernel.h"
#include "win32/MessageBox.h"

#include <algorithm>
#include <cstdio>

namespace {
constexpr UINT_PTR kJobTimerId = 3;
constexpr UINT kJobTimerPeriodMs = 200;
} // namespace

// Only sets the flag; OnNextFile, OnTimer and EndInstantFile act on it.
void CBatchDialog::OnAbort() { m_bAbortRequested = true; }

void CBatchDialog::StartJobTimer()
{
    // Clears any earlier timer and the tick count, so the burn-in time-out is measured from this
    // start.
    StopJobTimer();
    m_nTimer = SetTimer(kJobTimerId, kJobTimerPeriodMs, nullptr);
}

void CBatchDialog::StopJobTimer()
{
    if (m_nTimer && m_hWnd)
        KillTimer(m_nTimer);
    // A zero here also makes OnTimer ignore a tick that was already queued when the timer was
    // killed.
    m_nTimer = 0;
    m_nTicks = 0;
}

void CBatchDialog::SetBarPercent(CProgressCtrl& bar, int percent)
{
    // Stepping back from one past the value makes the bar jump instead of animating.
    if (m_bImmediateProgress && percent < 100)
        bar.SetPos(percent + 1);
    bar.SetPos(percent);
}

// Keeps the window responsive during work done in the handlers. It takes only input and paint
// messages, so posted messages such as WM_BATCH_NEXT_FILE stay queued and cannot start another
// file from inside the current one.
void CBatchDialog::PumpMessages()
{
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE | PM_QS_INPUT | PM_QS_PAINT)) {
        // A mouse release over the enabled Abort button sets the flag right here. The message
        // carries client coordinates of its own window, so they are converted to screen
        // coordinates to match the button's rectangle.
        if (msg.message == WM_LBUTTONUP && m_btnAbort.GetSafeHwnd() && m_btnAbort.IsWindowEnabled()) {
            CRect abort;
            m_btnAbort.GetWindowRect(&abort);
            POINT at{GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam)};
            ::ClientToScreen(msg.hwnd, &at);
            if (abort.PtInRect(at))
                m_bAbortRequested = true;
        }
        if (!PreTranslateMessage(&msg)) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
    }
}

void CBatchDialog::ShowAbortBox()
{
    MessageBox(m_nSucceeded > 0 ? "Operation Aborted\r\n\r\nIf necessary, please check the contents of the \"Output "
                                  "log\" pane for details of any files that may have been successfully processed "
                                  "before the abort occurred."
                                : "Operation Aborted",
               "Aborted", MB_ICONERROR);
}

// Closes the books on the file that just ended, then starts the next one.
LRESULT CBatchDialog::OnNextFile(WPARAM, LPARAM)
{
    // Drops a next-file message that arrives when no run is active.
    if (!m_bRunning)
        return 0;
    // Adds the ended file's weight before RunNextFile replaces it; a retry subtracts it again
    // there.
    m_nWeightDone += m_nFileWeight;
    PumpMessages();
    if (m_bAbortRequested) {
        AppendLog("Operation ABORTED by user!");
        ShowAbortBox();
        FinishBatch();
        return 0;
    }
    if (!RunNextFile()) {
        FinishBatch();
        MessageBeep(MB_OK);
        return 0;
    }
    // Moves past the file just begun even while its job runs. m_nCurrentRow keeps its row, and a
    // retry steps the index back by one.
    ++m_nCurrentIndex;
    // The end of the job posts the next message. Below this point the file was refused or failed
    // before starting, so it is counted as done and the message is posted here.
    if (m_bJobRunning)
        return 0;
    const int percent = OverallPercent(m_nWeightDone, m_nFileWeight, m_nBatchWeight, 100);
    SetBarPercent(m_barOverall, percent);
    if (m_pHost)
        m_pHost->SetBatchTaskbarProgress(static_cast<uint64_t>(percent));
    m_nLastOverallPercent = percent;
    PostMessage(WM_BATCH_NEXT_FILE);
    return 0;
}

// Returns false only when no ticked row is left. A file that is refused or fails to start still
// returns true, with its reason logged; whether a job was started is told by m_bJobRunning,
// cleared here first.
bool CBatchDialog::RunNextFile()
{
    m_bJobRunning = false;
    m_barFile.SetPos(0);
    m_barFile.UpdateWindow();
    m_nLastFilePosition = 0;
    // The first and second failures raise the count to 1 and 2 and the file is tried again. The
    // third makes it 3, so the count is cleared and the search goes on to the next ticked row.
    if (m_nRetryCount > 2) {
        AppendLog("");
        AppendLog("Failed after 3 tries, proceeding to the next file ...");
        m_nRetryCount = 0;
    }
    if (m_nRetryCount != 0) {
        // Undoes what OnNextFile added for the failed try, so the same row is used and its weight
        // is not counted twice. The started count is left alone.
        --m_nCurrentIndex;
        m_nWeightDone -= m_nFileWeight;
        AppendLog("");
        AppendLog("Retrying ...");
    } else {
        const int rows = m_lstFiles.GetItemCount();
        while (m_nCurrentIndex < rows && !m_lstFiles.GetCheck(m_nCurrentIndex))
            ++m_nCurrentIndex;
        if (m_nCurrentIndex >= rows)
            return false;
        ++m_nFilesStarted;
    }
    // Cleared after the retry has used the old value, so a missing or unrecognised file adds no
    // weight.
    m_nFileWeight = 0;
    m_bProcessing = true;
    m_nCurrentRow = m_nCurrentIndex;
    m_strInputPath = m_lstFiles.GetItemText(m_nCurrentIndex, 0).GetString();
    m_lstFiles.EnsureVisible(m_nCurrentIndex, FALSE);
    char caption[64];
    std::snprintf(caption, sizeof caption, "File Progress (%d of %d)", m_nFilesStarted, m_nTicked);
    m_stcFileCaption.SetWindowText(caption);
    // The current file is already counted as started but has not ended, hence the 1: 4 started and
    // 2 succeeded means 1 failed so far.
    const int failedSoFar = m_nFilesStarted - m_nSucceeded - 1;
    if (failedSoFar > 0) {
        std::snprintf(caption, sizeof caption, "Output log (%d failed so far)", failedSoFar);
        m_stcLogCaption.SetWindowText(caption);
    }
    AppendLog("");
    AppendLog("Processing file: " + m_strInputPath);
    m_lstFiles.Invalidate();

    if (m_strInputPath.empty() || !FileExists(m_strInputPath.c_str())) {
        AppendLog("ERROR: File does not exist");
        return true;
    }
    BatchProbe probe;
    if (!ProbeFile(m_strInputPath, probe, true, true)) {
        AppendLog("ERROR: Not a recognised DV AVI, Raw DV, HDV M2T, AVCHD M2TS, MPEG-2 PS, MP4 or MOV file - file "
                  "skipped");
        return true;
    }
    // Set before the remaining checks, so a file refused below still moves the overall bar by its
    // weight.
    m_nFileWeight = BatchFileWeight(m_nOperation, probe.type, probe.weightBase, probe.codec);
    m_strReelName = probe.reelName;
    if (FileTypeCan(probe.type, kCanFrameIndex)) {
        const uint32_t fourcc = probe.codec;
        const bool dv = fourcc == MAKEFOURCC('d', 'v', 's', 'd') || fourcc == MAKEFOURCC('C', 'D', 'V', 'C');
        if (!dv) {
            char text[96];
            // The code's lowest byte is its first character. The array has no terminating zero, so
            // the precision in %4.4s keeps the print within its four bytes.
            const char chars[4] = {static_cast<char>(fourcc), static_cast<char>(fourcc >> 8),
                                   static_cast<char>(fourcc >> 16), static_cast<char>(fourcc >> 24)};
            std::snprintf(text, sizeof text, "File skipped - processing of media subtype \"%4.4s\" not supported",
                          chars);
            AppendLog(text);
            return true;
        }
    }
    const BatchFileVerdict verdict = JudgeBatchFile(m_nOperation, probe.type);
    if (!verdict.processed) {
        AppendLog(verdict.skipText);
        return true;
    }
    // Checked again for each file, since the folder can disappear during a run.
    const DWORD attributes = GetFileAttributes(m_strOutputFolder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        AppendLog("ERROR: Batch output folder does not exist");
        return true;
    }
    if (!verdict.startLine.empty())
        AppendLog(verdict.startLine);
    // Keeps DeleteOutputFile from removing the previous file's finished output if this one fails
    // before choosing a path.
    m_strOutputPath.clear();
    m_nProgressScale = 1;
    m_nProgressTotal = 0;
    StartWorker(probe.type, probe.codec);
    return true;
}

void CBatchDialog::DeleteOutputFile()
{
    if (!m_strOutputPath.empty())
        DeleteFileIfWritable(m_strOutputPath.c_str());
}

// Makes one log entry per line. "a\nb" gives two entries, and a text that ends in a newline gives
// a last empty one.
void CBatchDialog::AppendLogLines(const std::string& text)
{
    size_t from = 0;
    for (size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1)
        AppendLog(text.substr(from, end - from));
    AppendLog(text.substr(from));
}

// Stops the timer first, so no tick meets a job that is ending, then stops and destroys the job.
// Callers must take its kind and texts beforehand and delete the output afterwards, when the job
// no longer exists.
void CBatchDialog::EndJob()
{
    StopJobTimer();
    if (m_job)
        m_job->Stop();
    m_file.Close();
    m_job.reset();
}

LRESULT CBatchDialog::OnJobFinished(WPARAM, LPARAM lParam)
{
    if (!m_job || m_job->GetKind() == CBatchJob::Kind::Thread)
        return 0;
    bool succeeded = false;
    std::string text;
    // A notification need not mean the end: the job looks at it first, and unless TestEnded then
    // says it is over the job goes on.
    m_job->Notified(lParam);
    if (!m_job->TestEnded(succeeded, text))
        return 0;
    const bool burnIn = m_job->GetKind() == CBatchJob::Kind::BurnIn;
    // Asked now because EndJob destroys the job.
    const bool retry = !succeeded && m_job->AsksForRetry();
    EndJob();
    if (succeeded) {
        CompleteFileProgress();
        ++m_nSucceeded;
        // Otherwise a success on a second try would make RunNextFile repeat the same file.
        if (burnIn)
            m_nRetryCount = 0;
        AppendLogLines(text);
    } else {
        DeleteOutputFile();
        AppendLog("ERROR: " + text);
        if (retry)
            ++m_nRetryCount;
    }
    PostMessage(WM_BATCH_NEXT_FILE);
    return 0;
}

LRESULT CBatchDialog::OnThreadJobFinished(WPARAM wParam, LPARAM)
{
    if (!m_job || m_job->GetKind() != CBatchJob::Kind::Thread)
        return 0;
    bool succeeded = wParam == 0;
    std::string text;
    m_job->TestEnded(succeeded, text);
    // Success needs both signs: the thread's result of 0 and the job's own verdict, which may have
    // overwritten the first value.
    succeeded = succeeded && wParam == 0;
    EndJob();
    if (succeeded) {
        CompleteFileProgress();
        ++m_nSucceeded;
        AppendLogLines(text);
    } else {
        DeleteOutputFile();
        AppendLog("ERROR: " + text);
    }
    PostMessage(WM_BATCH_NEXT_FILE);
    return 0;
}

// Counts as a failure whatever TestEnded reports; that call is made only for its text. No retry is
// asked for on this path.
LRESULT CBatchDialog::OnBurnInJobFailed(WPARAM, LPARAM)
{
    if (!m_job || m_job->GetKind() != CBatchJob::Kind::BurnIn)
        return 0;
    bool succeeded = false;
    std::string text;
    m_job->TestEnded(succeeded, text);
    EndJob();
    DeleteOutputFile();
    AppendLog("ERROR: " + text);
    PostMessage(WM_BATCH_NEXT_FILE);
    return 0;
}

void CBatchDialog::OnTimer(UINT_PTR nIDEvent)
{
    if (m_pHost && m_pHost->FatalExceptionRaised()) {
        StopJobTimer();
        return;
    }
    if (nIDEvent != kJobTimerId || !m_nTimer)
        return;
    ++m_nTicks;
    if (!m_job || !m_job->IsRunning())
        return;
    if (m_bAbortRequested) {
        // Too late: the output already is the finished file; the job's own end logs it, then the
        // run stops before the next file.
        if (!m_job->StopBeforeCommit())
            return;
        // A splitter's output is kept on abort; the output of other kinds is deleted. The kind is
        // read before EndJob destroys the job.
        const bool keepsOutput = m_job->GetKind() == CBatchJob::Kind::Splitter;
        EndJob();
        if (!keepsOutput)
            DeleteOutputFile();
        AbortBatch();
        return;
    }
    int64_t position = 0;
    bool inWeightUnits = false;
    if (!m_job->GetPosition(position, inWeightUnits))
        return;
    if (position == 0) {
        if (m_job->GetKind() == CBatchJob::Kind::BurnIn) {
            // Ticks come every 200 ms, so a limit of 50 would mean 10 seconds without leaving
            // position 0. Reaching the limit ends the whole batch, not just this file.
            if (m_nTicks >= m_nBurnInTimeOutTicks) {
                const std::string text = m_job->TimeOutText();
                if (m_job->BeepsOnTimeOut())
                    MessageBeep(MB_ICONHAND);
                EndJob();
                DeleteOutputFile();
                AppendLog(text);
                FinishBatch();
                return;
            }
        } else if (!m_job->IsGraphRunning()) {
            return;
        }
    }
    UpdateProgress(position, inWeightUnits);
}

// Moves the bars only when their values change. The position is capped at the file's total, and
// unless it is already in weight units it is converted with m_nProgressScale before being added to
// the finished files' weight.
void CBatchDialog::UpdateProgress(int64_t position, bool inWeightUnits)
{
    const int64_t p = std::min(position, m_nProgressTotal);
    const int64_t units = inWeightUnits ? p : PositionToWeightUnits(p, m_nProgressScale);
    if (p != m_nLastFilePosition) {
        SetBarPercent(m_barFile, FilePercent(p, m_nProgressTotal));
        m_nLastFilePosition = p;
    }
    const int percent = OverallPercent(m_nWeightDone, units, m_nBatchWeight, 99);
    if (percent != m_nLastOverallPercent) {
        SetBarPercent(m_barOverall, percent);
        if (m_pHost)
            m_pHost->SetBatchTaskbarProgress(static_cast<uint64_t>(percent));
        m_nLastOverallPercent = percent;
    }
    const int64_t now = m_clock();
    const int64_t remaining = RemainingSeconds(now - m_tStart, percent, now - m_tLastEstimate);
    // A negative result leaves the shown time as it is, and the moment of the last estimate is
    // kept for the next call.
    if (remaining >= 0) {
        m_stcRemaining.SetWindowText(RemainingTimeText(remaining).c_str());
        m_tLastEstimate = now;
    }
}

void CBatchDialog::CompleteFileProgress()
{
    if (m_bImmediateProgress) {
        m_barFile.SetPos(100);
        // One past 100 is not possible, so the jump is made by stepping down to 99 and up again.
        m_barFile.SetPos(99);
    }
    m_barFile.SetPos(100);
    m_barFile.UpdateWindow();
    if (m_nBatchWeight != 0) {
        // Uses the full file weight because OnNextFile has not yet added it to the finished
        // weight.
        const int percent = OverallPercent(m_nWeightDone, m_nFileWeight, m_nBatchWeight, 100);
        m_barOverall.SetPos(percent);
        if (m_pHost)
            m_pHost->SetBatchTaskbarProgress(static_cast<uint64_t>(percent));
        m_nLastOverallPercent = percent;
    }
}

void CBatchDialog::AbortBatch()
{
    AppendLog("Operation ABORTED by user!");
    ShowAbortBox();
    FinishBatch();
}

void CBatchDialog::FinishBatch()
{
    StopJobTimer();
    m_stcFileCaption.SetWindowText("File Progress");
    m_bProcessing = false;
    m_lstFiles.Invalidate();
    m_barFile.SetPos(0);
    m_barOverall.SetPos(100);
    if (m_pHost)
        m_pHost->SetBatchTaskbarProgress(0);
    m_stcRemaining.SetWindowText("");
    // Must come before the resets below: the tally needs the started count, and the abort flag
    // suppresses the warning about failed files.
    CloseBatchLog();
    SetIdleControls(true);
    m_nCurrentIndex = 0;
    m_nFilesStarted = 0;
    m_nCurrentRow = 0;
    m_bJobRunning = false;
    m_bAbortRequested = false;
    m_bRunning = false;
}

// Joins the output folder and the input's file name, adding a slash only where none ends the
// folder: "out" and "/in/a.avi" give "out/a.avi".
std::string CBatchDialog::MakeBatchOutputPath() const
{
    std::string path = m_strOutputFolder;
    if (path.empty() || (path.back() != '/' && path.back() != '\\'))
        path += '/';
    return path + GetFileNamePart(m_strInputPath.c_str());
}
