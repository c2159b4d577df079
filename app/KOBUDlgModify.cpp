// CKOBUDlg: Tools > Modify DV Metadata (into a new "-mod.avi") and Direct File Processing > Modify
// DV Metadata (into the open file): the Modify Metadata page confirmed, the start date and time
// taken from the file name when asked, and CDVModifyJob run with progress and Cancel. The job ends
// with WM_MODIFY_COMPLETE (EndModify).

#include "app/KOBUDlg.h"

#include "app/ProgressTool.h"
#include "app/common/DvModifySettings.h"
#include "core/base/FileHelpers.h"
#include "core/export/MetaExportWorker.h"
#include "core/text/FileNameDate.h"
#include "core/text/StatusText.h"
#include "core/window/ProgressWnd.h"
#include "dv/DVModifyJob.h"
#include "families/FamilyTable.h"
#include "options/OptionsPageSet.h"

#include <functional>
#include <new>

namespace {

// The rewrite as a running tool: its progress is the frames written.
class CModifyTool : public CProgressTool {
public:
    // Takes sole ownership of the job; destroying the tool destroys the job with it.
    explicit CModifyTool(std::unique_ptr<CDVModifyJob> job) : m_job(std::move(job)) {}
    bool IsRunning() const override { return true; }
    HRESULT GetProgress(int64_t* value) override
    {
        *value = m_job->GetFramesWritten();
        return S_OK;
    }
    bool StopBeforeCommit() override { return m_job->RequestStop(); }
    CDVModifyJob& Job() { return *m_job; }
    // Hands each step of the job to step; before the job starts.
    void FollowSteps(const std::function<void(const CDVModifyJob&, int64_t)>& step)
    {
        // The caller's step wants the job as well as the frame number, so the job's pointer is
        // bound in here. It stays valid because the tool owns both.
        m_step = [step, job = m_job.get()](int64_t n) { step(*job, n); };
        // The hook is a plain function with a void pointer, so the lambda captures nothing and
        // gets m_step's address instead. The tool must therefore stay where it was allocated; only
        // the pointer to it may be moved.
        m_job->SetStepHook([](void* bound, int64_t n) { (*static_cast<std::function<void(int64_t)>*>(bound))(n); },
                           &m_step);
    }

private:
    // Before the job: the job's end waits for its worker, which may be in the step.
    std::function<void(int64_t)> m_step;
    std::unique_ptr<CDVModifyJob> m_job;
};

constexpr char kNothingSelected[] =
    "No Metadata items are currently selected for modification.\r\n\r\nCheck the settings in Tools>Options>Modify "
    "Metadata";
constexpr DWORD kModifyHelp = 1003;

} // namespace

bool CKOBUDlg::IsAnyModificationSelected() const
{
    const COptionValues& o = m_options;
    return o.ModTcEnable || o.ModDtEnable || o.ModUbEnable || o.ModNtscEnable || o.ModWideEnable;
}

// The selection is checked after the page is confirmed, because the page is where the user can
// change it. False means that the caller should stop without a further message.
bool CKOBUDlg::ConfirmModifySettings()
{
    if (!ConfirmSettings(OptionsOpener::MainModifyDv))
        return false;
    if (!IsAnyModificationSelected()) {
        MessageBoxWithHelp(kModifyHelp, m_hWnd, kNothingSelected, "Error!", MB_ICONERROR);
        return false;
    }
    return true;
}

// Fills values in the order year, month, day, hour, minute, second. Returns false only when the
// file name was to supply the date and could not, and the user has then been told.
bool CKOBUDlg::ModifyStartDateTime(int32_t values[6])
{
    const COptionValues& o = m_options;
    // Only mode 3 with the date change enabled reads the file name. Otherwise the option values
    // are passed on, even when the date change is off.
    if (!(o.ModDtEnable && o.ModDtMode == 3)) {
        const int32_t given[6] = {o.ModDtYears, o.ModDtMonths, o.ModDtDays, o.ModDtHours, o.ModDtMinutes,
                                  o.ModDtSeconds};
        std::copy(given, given + 6, values);
        return true;
    }
    std::string name = GetFileNamePart(m_szFilePath.c_str());
    // Only the text from the last dot on is cut, so the dots inside a time survive: "tape 04-05-06
    // 10.20.30.avi" becomes "tape 04-05-06 10.20.30".
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos)
        name.erase(dot);
    FileNameDateTime d;
    if (!DateTimeFromFileName(name, &d)) {
        const std::string text = std::string("File name does not end with a recognized date/time format of\r\n"
                                             "\"yy-mm-dd hh.mm.ss\" or \"yy-mm-dd\"\r\n\r\n") +
                                 GetFileNamePart(m_szFilePath.c_str());
        MessageBoxWithHelp(kModifyHelp, m_hWnd, text.c_str(), "Error!", MB_ICONERROR);
        return false;
    }
    const int32_t read[6] = {d.year, d.month, d.day, d.hour, d.minute, d.second};
    std::copy(read, read + 6, values);
    return true;
}

// A null output stands for a rewrite in place. Returns null when memory runs out, and both callers
// then give up without a message.
std::unique_ptr<CDVModifyJob> CKOBUDlg::MakeModifyJob(const int32_t start[6], const char* output)
{
    std::unique_ptr<CDVModifyJob> job(new (std::nothrow) CDVModifyJob);
    if (!job)
        return nullptr;
    job->SetInputFile(m_szFilePath.c_str());
    job->SetOutputFile(output);
    PushDvModifySettings(*job, m_options, start);
    job->m_hOwner = m_hWnd;
    job->m_uMessage = WM_MODIFY_COMPLETE;
    return job;
}

void CKOBUDlg::TellModifyOpenFailure(const CDVModifyJob& job)
{
    ShowFailureBox(m_hWnd, job.GetErrorText().c_str(), job.GetSystemError());
}

// Everything that the user can refuse comes before the job is made, so cancelling leaves nothing
// to undo.
void CKOBUDlg::ModifyDvMetadata()
{
    if (!FileTypeCan(m_nFileType, kCanDvModify) || !ConfirmModifySettings())
        return;
    int32_t start[6];
    if (!ModifyStartDateTime(start))
        return;
    std::string output = ToolOutputPath(FileTypeCan(m_nFileType, kCanMovieTrack) ? "-mod.mov" : "-mod.avi");
    if (!ChooseModifyOutput(output, GetFileNamePart(output.c_str())) || !CheckToolOutput(output))
        return;
    Pause();
    std::unique_ptr<CDVModifyJob> job = MakeModifyJob(start, output.c_str());
    if (!job)
        return;
    if (!job->OpenInput()) {
        TellModifyOpenFailure(*job);
        return;
    }
    // The frame count becomes the progress total in StartModify, so a file without frames is
    // turned away before any tool or window exists.
    if (job->GetFrameCount() <= 0) {
        MessageBox("Failed to get duration of file", "Error!", MB_ICONERROR);
        return;
    }
    // EndModify deletes this path if the job fails, so it must be set before the job starts.
    m_szOutputPath2 = output;
    StartModify(false, std::move(job),
                std::string("Modifying DV metadata to output file...\n") + GetFileNamePart(output.c_str()));
}

void CKOBUDlg::ModifyDvMetadataInPlace()
{
    if (m_nFileType == VideoFileNone || m_nFileType == VideoFileRawDv)
        return;
    const std::string menu = "Tools>Modify\xC2\xA0\xC2\xA0" "DV Metadata";
    const std::string warning =
        "WARNING: You are about to make changes to the media file that you have open in KOBU Pro. No output file "
        "will be created because the changes are made directly to the input file. This can be useful if you are very "
        "short of disk space, but it is more risky!\n\nIf you proceed then the operation can NOT be undone. Also there "
        "is a risk that a power/hardware glitch may leave the file in a corrupt state.\n\nIt is safer instead to use "
        "the menu " + menu + " which will create a separate output file and leave the input file unchanged.\n\nAre you "
        "SURE you wish to make changes to the INPUT file ?";
    // No is the default button, so pressing Enter at the warning leaves the file alone.
    if (MessageBox(warning.c_str(), "Make Direct Changes to Input File ?", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) !=
        IDYES) {
        MessageBox("Operation Cancelled", "Cancelled", MB_ICONERROR);
        return;
    }
    if (!ConfirmModifySettings())
        return;
    int32_t start[6];
    if (!ModifyStartDateTime(start))
        return;
    // A file the user may not write (read-only, another's, its folder closed) is not rewritten,
    // as the direct burn-in refuses it.
    if (!KobuMayReplaceFile(m_szFilePath.c_str())) {
        ShowLastErrorBox(m_hWnd, "Unable to Write to input file");
        return;
    }
    std::unique_ptr<CDVModifyJob> job = MakeModifyJob(start, nullptr);
    if (!job)
        return;
    // The job writes the file: the player lets it go and takes it back at the end.
    SuspendDvPlayer();
    m_file.Close();
    // Once the file is closed, each failure below must call this or the window is left without its
    // file. After a successful start EndModify does the same work.
    auto reopen = [this] {
        CWaitCursor wait;
        if (m_file.Open(m_szFilePath.c_str(), false))
            RebuildDvPlayer();
    };
    if (!job->OpenInput()) {
        TellModifyOpenFailure(*job);
        // The job is destroyed before the file is opened again, so the two do not hold it
        // together.
        job.reset();
        reopen();
        return;
    }
    if (job->GetFrameCount() <= 0) {
        MessageBox("Failed to get duration of file", "Error!", MB_ICONERROR);
        job.reset();
        reopen();
        return;
    }
    // On failure StartModify has already destroyed the job, so reopening is all that is left to
    // do.
    if (!StartModify(true, std::move(job),
                     "Modifying DV metadata in the input file...\n" + m_szFilePath))
        reopen();
}

// True means that the job runs and EndModify will clean up. False means that the timer, tool and
// progress window are already gone and the user has seen the error.
bool CKOBUDlg::StartModify(bool inPlace, std::unique_ptr<CDVModifyJob> job, const std::string& text)
{
    constexpr auto slot = ProgressToolSlot::Modify;
    // Read before the job is moved into the tool, as the pointer is empty afterwards.
    m_nProgressTotal = uint64_t(job->GetFrameCount());
    auto tool = std::make_unique<CModifyTool>(std::move(job));
    // The tool lives on the heap, so this reference survives the move into the slot and ends only
    // when the slot is reset.
    CDVModifyJob& started = tool->Job();
    if (m_modifyStep)
        tool->FollowSteps(m_modifyStep);
    PutTool(slot, std::move(tool), ModifyRule(inPlace));
    m_pProgressWnd = new CProgressWnd(this, "Modifying DV metadata");
    m_pProgressWnd->BeginModal();
    m_pProgressWnd->SetRange(0, 100);
    m_pProgressWnd->SetText("%s", text.c_str());
    StartProgressTimer();
    if (started.Start())
        return true;
    StopProgressTimer();
    // Copied first, because resetting the slot destroys the job that holds the text.
    const std::string error = started.GetErrorText();
    m_tools[int32_t(slot)].reset();
    DeleteProgressWindow();
    MessageBox(error.c_str(), "Error!", MB_ICONERROR);
    return false;
}

// Returns false when the Modify slot is empty, which lets OnModifyComplete go on to the other
// tools that share the message.
bool CKOBUDlg::EndModify(WPARAM failed)
{
    if (auto& held = m_tools[int32_t(ProgressToolSlot::Modify)]) {
        if (!failed && m_pProgressWnd)
            m_pProgressWnd->SetPos(100);
        StopProgressTimer();
        DeleteProgressWindow();
        // The rule and the error details are read out here because the reset below destroys the
        // tool and its job.
        const bool inPlace = IsInPlaceRule(held->rule);
        CDVModifyJob& job = static_cast<CModifyTool&>(*held).Job();
        const std::string text = job.GetErrorText();
        const DWORD systemError = job.GetSystemError();
        const int32_t kind = job.GetErrorKind();
        // held refers to the slot itself, so the slot is already empty while the message boxes
        // below run their own message loop.
        held.reset();
        if (!failed) {
            MessageBox("Metadata modification complete.", nullptr, MB_ICONINFORMATION);
        } else {
            // A failed job's separate output is removed; in place there is no such file, and the
            // user's own must stay.
            if (!inPlace)
                DeleteFile(m_szOutputPath2.c_str());
            // Kind 5 has a fixed text and kind 7 ends without a box.
            switch (kind) {
            case 1:
            case 2:
            case 4: ShowFailureBox(m_hWnd, text.c_str(), systemError); break;
            case 5: MessageBox("Out of memory.", "Error!", MB_ICONERROR); break;
            case 7: break;
            default:
                if (text.empty())
                    MessageBox(text.c_str(), "Error!", MB_ICONERROR);
                else
                    ShowFailureBox(m_hWnd, text.c_str(), systemError);
                break;
            }
        }
        // The player gave up the file for the job, so it is reopened after success and failure
        // alike. Pending paints go first because the rebuild keeps the window busy.
        if (inPlace) {
            PumpPaintMessages();
            CWaitCursor wait;
            if (m_file.Open(m_szFilePath.c_str(), false))
                RebuildDvPlayer();
        }
        return true;
    }
    return false;
}
