// The DV rewrites: "Modify DV Metadata" into a new "-mod.avi" (operation 6) and the Premiere start
// time code fixed in the input itself (operation 15).

#include "batch/BatchDialog.h"

#include "app/common/DvModifySettings.h"
#include "batch/BatchLogText.h"
#include "batch/BatchThreadJob.h"
#include "core/base/FileHelpers.h"
#include "core/text/FileNameDate.h"
#include "dv/DVModifyJob.h"
#include "win32/Kernel.h"

#include <algorithm>
#include <new>

namespace {

// Turns the job's error kind into the reason for the log. Kinds 1, 2 and 4 are described by the
// system error alone. Kinds not listed use the job's own text followed by the system error, but an
// empty text stays empty rather than becoming a bare " - reason".
std::string ModifyFailureText(const CDVModifyJob& job)
{
    switch (job.GetErrorKind()) {
    case 1:
    case 2:
    case 4: return SystemErrorText(job.GetSystemError());
    case 5: return "Out of memory";
    case 7: return "";
    default: {
        const std::string text = job.GetErrorText();
        return text.empty() ? text : text + " - " + SystemErrorText(job.GetSystemError());
    }
    }
}

} // namespace

// Starts the rewrite on a worker thread and returns while it runs. Each early return leaves
// m_bJobRunning false, which tells OnNextFile to move on by itself; once the flag is set, the
// job's completion message does that instead.
void CBatchDialog::ModifyDvMetadata()
{
    const COptionValues& o = *m_pOptions;
    // Year, month, day, hour, minute, second, in that order. All six stay zero when the date
    // change is switched off.
    int32_t start[6] = {};
    if (o.ModDtEnable && o.ModDtMode == 3) {
        FileNameDateTime d;
        // The date must end the name, so the extension is taken off before the name is read.
        if (!DateTimeFromFileName(WithoutExtension(m_strInputPath), &d)) {
            AppendLog("ERROR: Input file name does not end with a recognised date/time format");
            return;
        }
        const int32_t read[6] = {d.year, d.month, d.day, d.hour, d.minute, d.second};
        std::copy(read, read + 6, start);
    } else if (o.ModDtEnable) {
        const int32_t given[6] = {o.ModDtYears, o.ModDtMonths, o.ModDtDays, o.ModDtHours, o.ModDtMinutes,
                                  o.ModDtSeconds};
        std::copy(given, given + 6, start);
    }
    m_strOutputPath = MakeBatchOutputName("-mod.avi");
    std::unique_ptr<CDVModifyJob> modify(new (std::nothrow) CDVModifyJob);
    if (!modify)
        return;
    modify->SetInputFile(m_strInputPath.c_str());
    modify->SetOutputFile(m_strOutputPath.c_str());
    PushDvModifySettings(*modify, o, start);
    modify->m_hOwner = m_hWnd;
    // This message brings the end of the job to OnThreadJobFinished.
    modify->m_uMessage = WM_BATCH_THREAD_DONE;
    if (m_modifyStep) {
        // The hook receives only an address, so the function object lives in a member that
        // outlasts this call. The captured job pointer stays good when the unique_ptr is moved
        // below, because moving it does not move the job.
        m_modifyStepOfJob = [this, j = modify.get()](int64_t step) { m_modifyStep(*j, step); };
        modify->SetStepHook([](void* step, int64_t n) { (*static_cast<std::function<void(int64_t)>*>(step))(n); },
                            &m_modifyStepOfJob);
    }
    if (!modify->OpenInput()) {
        AppendLog("ERROR: Build failed - " + modify->GetErrorText() + " - " +
                  SystemErrorText(modify->GetSystemError()));
        return;
    }
    const int64_t frames = modify->GetFrameCount();
    if (frames <= 0) {
        AppendLog("ERROR: Failed to get duration of file");
        return;
    }
    m_nProgressTotal = frames;
    // Frames per unit of file weight, never below 1. With 9000 frames and a weight of 300 it is
    // 30; with 100 frames the division gives 0 and is raised to 1. A weight of 0 is taken as 1, to
    // avoid dividing by zero.
    m_nProgressScale = std::max<int64_t>(frames / std::max<int64_t>(m_nFileWeight, 1), 1);
    // Taken before the pointer is moved away. It is valid only as long as the slot, or later
    // m_job, owns the job.
    CDVModifyJob& job = *modify;
    auto slot = std::make_unique<CBatchThreadJob<CDVModifyJob>>(
        std::move(modify), "Metadata modification complete",
        [](const CDVModifyJob& j) { return j.GetFramesWritten(); }, ModifyFailureText);
    AppendLog("Output file: " + m_strOutputPath);
    StartJobTimer();
    if (!job.Start()) {
        StopJobTimer();
        // Copied out first, because resetting the slot destroys the job that holds the text.
        const std::string text = job.GetErrorText();
        slot.reset();
        // A job that never ran may still have created its output.
        DeleteFileIfWritable(m_strOutputPath.c_str());
        AppendLog("ERROR: " + text);
        return;
    }
    // Handed over only once the thread has started, so a failed start leaves no job for the timer
    // and message handlers to find.
    m_job = std::move(slot);
    m_bJobRunning = true;
}

// Does all its work before returning, without a thread. Success and failure both end in one log
// line and EndInstantFile, which posts the message for the next file.
void CBatchDialog::FixPremiereStartTimecode()
{
    std::string line;
    {
        // The inner block destroys the file object before EndInstantFile pumps messages and queues
        // the next file.
        CVideoFile file;
        int32_t status = 0;
        if (!file.Open(m_strInputPath.c_str(), true, &status)) {
            // Read before the other calls, which could replace the thread's last error.
            const std::string reason = SystemErrorText(::GetLastError());
            line = status == OpenStatusCannotOpen   ? "ERROR: Failed to open input file - " + reason
                   : status == OpenStatusReadFailed ? "ERROR: Failed to read input file - " + reason
                   : file.IsDamagedRecording()      ? "ERROR: Failed to read input file - " + file.GetFailureText()
                                                    : std::string("ERROR: Unrecognised input file format");
        } else {
            int32_t h = 0, m = 0, s = 0, f = 0;
            bool drop = false;
            // The timecode of frame 0 is the value written back into the file; without it nothing
            // is changed.
            if (!file.ReadFrameTimecode(0, &h, &m, &s, &f, &drop)) {
                line = "WARNING: Timecode not found in DV metadata - Premiere start timecode not fixed";
            } else {
                const HRESULT hr = file.RewriteTdatTimecode(h, m, s, f, drop);
                if (hr == S_OK) {
                    line = "Fixed";
                    ++m_nSucceeded;
                } else if (hr == HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED)) {
                    line = "ERROR: Unrecognised input file format";
                } else if (hr == HRESULT_FROM_WIN32(ERROR_HANDLE_EOF) &&
                           file.GetLastError() == VideoFileBadStructure) {
                    line = "ERROR: The file is cut short inside its last chunk - Premiere start timecode not fixed";
                } else {
                    // The system error is saved first; the file object's own error then tells
                    // whether writing or reading failed.
                    const std::string reason = SystemErrorText(::GetLastError());
                    line = file.GetLastError() == VideoFileWriteFailed ? "ERROR: Failed to write input file - " + reason
                                                                       : "ERROR: Failed to read input file - " + reason;
                }
            }
        }
    }
    AppendLog(line);
    EndInstantFile();
}
