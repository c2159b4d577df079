/*
 * Keeps the batch run's log in the edit pane and in a log file in the output folder. A run opens
 * the log first, which writes the heading entries; every later entry passes through AppendLog,
 * which formats it once and sends the same text to both places. Closing adds the tally, closes the
 * file and only then shows a warning about failed files. The counts of started and succeeded files
 * come from the code that runs the batch, so the log must be closed before they are reset.
 */
#include "batch/BatchDialog.h"

#include "batch/BatchLogText.h"
#include "batch/BatchOperations.h"
#include "core/base/BurnInOutputTypes.h"
#include "core/base/ProcessHelpers.h"
#include "core/text/StatusText.h"
#include "app/common/OptionValues.h"
#include "win32/HostSystem.h"
#include "win32/Kernel.h"
#include "win32/MessageBox.h"

#include <algorithm>
#include <cstdio>

void CBatchDialog::AppendLog(const std::string& entry)
{
    const std::string text = FormatBatchLogEntry(entry);
    if (m_edtLog.GetSafeHwnd()) {
        // An empty selection at the end makes ReplaceSel insert there; without it the entry would
        // overwrite whatever the user has selected in the pane.
        const int end = m_edtLog.GetWindowTextLength();
        m_edtLog.SetSel(end, end);
        m_edtLog.SendMessage(EM_SCROLLCARET);
        m_edtLog.ReplaceSel(text.c_str());
        const int after = m_edtLog.GetWindowTextLength();
        m_edtLog.SetSel(after, after);
        m_edtLog.SendMessage(EM_SCROLLCARET);
    }
    // Asked before the write, because the write itself may set the error. Only the first failing
    // write finds 0 here, so later ones stay silent.
    const bool firstFailure = m_log.WriteError() == 0;
    // The pane says once why the file stops: on a full disk the log file is all the user would look at.
    if (!m_log.Write(text) && firstFailure && m_edtLog.GetSafeHwnd()) {
        // Goes straight into the pane, since AppendLog would try the failing file again.
        const std::string warning =
            FormatBatchLogEntry("WARNING: Failed to write batch log file - " + FailureReasonText(m_log.WriteError()));
        const int end = m_edtLog.GetWindowTextLength();
        m_edtLog.SetSel(end, end);
        m_edtLog.ReplaceSel(warning.c_str());
    }
}

void CBatchDialog::OpenBatchLog()
{
    // Closed before the checks, so a refused folder does not leave an earlier run's log open.
    m_log.Close();
    const DWORD attributes =
        m_strOutputFolder.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributes(m_strOutputFolder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        MessageBox("Output folder does not exist", "Error!", MB_ICONERROR);
        return;
    }
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        MessageBox("Output folder is not a folder", "Error!", MB_ICONERROR);
        return;
    }
    if (!m_log.Create(m_strOutputFolder)) {
        MessageBox(("Failed to create batch log file - " + GetLastErrorText()).c_str(), "Warning!", MB_ICONWARNING);
        return;
    }
    AppendLog(BatchLogTitle());
    AppendLog("Log pathname: " + m_log.Path());
    // The system the run really happens on, not the version the platform layer answers with.
    AppendLog(KobuHostSystemText());
    AppendLog("Operation: " + m_strOperationName);
    if ((m_nOperation == BatchBurnTimeStamp || m_nOperation == BatchBurnMetadata) && m_pOptions) {
        std::string line = "Output file type: " + GetOutputTypeName(m_pOptions->BurnFType);
        if (BurnInTakesAviCompressor(m_pOptions->BurnFType))
            line += std::string(" (") + m_pOptions->BurnCompName.GetString() + ")";
        AppendLog(line);
    }
    AppendLog("Started on " + BatchLogNow());
    if (ChangesInputFiles(m_nOperation)) {
        AppendLog("");
        AppendLog("Note: This operation directly modifies the INPUT files, so there\r\nare no separate output files. "
                  "The output folder will only contain\r\nthe log file.");
    }
}

void CBatchDialog::CloseBatchLog()
{
    // A retry does not raise the started count, so a file counts once however often it is tried.
    // Skipped files never reach the succeeded count and are tallied here as failed: 5 started and
    // 3 succeeded gives 2.
    const int failed = std::max(m_nFilesStarted - m_nSucceeded, 0);
    m_stcLogCaption.SetWindowText(BatchLogCaption(failed).c_str());
    DWORD logError = 0;
    if (m_log.IsOpen()) {
        AppendLog("");
        AppendLog("Finished on " + BatchLogNow());
        AppendLog(BatchLogTally(m_nSucceeded, failed));
        // Read after the last entry, so that a failure to write the tally itself is also reported
        // in the box below.
        logError = m_log.WriteError();
        m_log.Close();
    }
    // POSIX folders have no drive letter, so the free space is never asked for; a log the disk
    // could not take says why instead.
    if (failed > 0 && !m_bAbortRequested) {
        std::string warning = BatchFailedWarning(failed, m_strOutputFolder, -1);
        if (logError != 0)
            warning += "\n\nThe batch log file could not be written - " + FailureReasonText(logError);
        MessageBox(warning.c_str(), "Warning", MB_ICONWARNING);
    }
}

void CBatchDialog::LogMetadataSource(int32_t code, const std::string& companionPath)
{
    AppendLog(std::string("Metadata Source: ") + MetadataSourceName(code));
    if (code == 4)
        AppendLog("MOI File: " + companionPath);
    else if (code == 5)
        AppendLog("MPL File: " + companionPath);
    else if (code == 6)
        AppendLog("THM File: " + companionPath);
}

// Returns true when there is no error to log. Otherwise it logs the reason with the path and
// returns false, so a caller can use the result as its go-ahead.
bool CBatchDialog::LogLogoImageError(DWORD code, const std::string& logoPath)
{
    if (code == 0)
        return true;
    std::string entry = "ERROR: Could not open/read logo image file";
    if (code == 1) {
        entry += " - unknown error returned from image reader";
    } else if (code == 222) {
        entry += " - the file type is not a supported png, gif, jpg or tiff file";
    } else if (code == 267) {
        entry += " - the pathname supplied is not a file";
    } else {
        // GetLastErrorText takes no argument and reads the thread's last error, so the code is put
        // there first.
        SetLastError(code);
        entry += " - " + GetLastErrorText();
    }
    AppendLog(entry + "\n\n" + logoPath);
    return false;
}
