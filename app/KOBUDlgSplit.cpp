// CKOBUDlg: Tools > Split DV AVI File: the Splitter page confirmed, the base name and reel name
// chosen, and the open DV AVI cut by CDVSplitter into one file a scene with progress and Cancel; a
// cancel keeps the files finished before it. OnTaskComplete hands the splitter its graph events.

#include "app/KOBUDlg.h"

#include "app/ProgressTool.h"
#include "app/common/FileDialogHooks.h"
#include "capture/split/DVSplitter.h"
#include "core/text/StatusText.h"
#include "core/window/ProgressWnd.h"
#include "families/FamilyTable.h"
#include "options/OptionsPageSet.h"
#include "resources/ResourceIds.h"

#include <new>
#include <vector>

namespace {

// The splitter as a running tool: its progress is the frame it reads.
class CSplitTool : public CProgressTool {
public:
    explicit CSplitTool(std::unique_ptr<CDVSplitter> splitter) : m_splitter(std::move(splitter)) {}
    // The tool counts as running for as long as it sits in its slot, so the progress timer finds
    // it until the slot is reset.
    bool IsRunning() const override { return true; }
    HRESULT GetProgress(int64_t* value) override
    {
        // Starts at 0 so that the caller gets a defined value even when the query fails.
        LONGLONG position = 0;
        const HRESULT hr = m_splitter->GetCurrentPosition(&position);
        *value = position;
        return hr;
    }
    CDVSplitter& Splitter() { return *m_splitter; }

private:
    std::unique_ptr<CDVSplitter> m_splitter;
};

} // namespace

// path comes in as the full base path and must end in fileName, because the folder is found by
// cutting that many characters off. "D:\tape\clip" with "clip" gives "D:\tape\". On cancel path
// and reelName stay as they were, though g_strReelName has been set.
bool CKOBUDlg::ChooseSplitOutput(std::string& path, const std::string& fileName, std::string* reelName)
{
    const char* reel = m_file.GetReelName();
    g_strReelName = reel ? reel : "";
    std::vector<char> buffer(512, '\0');
    // At most 511 characters are copied, which leaves the terminator that copy does not write.
    fileName.copy(buffer.data(), buffer.size() - 1);
    const std::string folder = path.substr(0, path.size() - fileName.size());
    OPENFILENAME ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = m_hWnd;
    ofn.lpstrFilter = "AVI (*.avi)\0*.AVI\0\0";
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = buffer.data();
    ofn.nMaxFile = DWORD(buffer.size() - 1);
    ofn.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
    ofn.lpstrTitle = "Split to output file ...";
    ofn.lpstrDefExt = "avi";
    // The hook and the template are used only because their two ENABLE flags are set.
    ofn.Flags = OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_ENABLEHOOK | OFN_EXPLORER | OFN_ENABLESIZING |
                OFN_ENABLETEMPLATE;
    ofn.lpfnHook = SplitFileDialogHook;
    ofn.lpTemplateName = MAKEINTRESOURCE(IDD_SPLIT_FILE_DIALOG);
    if (!GetSaveFileName(&ofn))
        return false;
    path = buffer.data();
    *reelName = static_cast<LPCTSTR>(g_strChosenReelName);
    return true;
}

void CKOBUDlg::SplitDvAvi()
{
    // The settings sheet appears only for a file the splitter can handle; a cancel there ends the
    // command before anything has changed.
    if (!FileTypeCan(m_nFileType, kCanDvAviRewrite) || !ConfirmSettings(OptionsOpener::MainSplit))
        return;
    // The base path: the open file's path without its extension.
    std::string base = m_szFilePath;
    // Slashes are searched for along with the dot, so a dot in a folder name is not taken for an
    // extension. "D:\tapes\clip.avi" becomes "D:\tapes\clip", while "D:\my.tapes\clip" ends its
    // search at the last backslash and stays whole.
    const size_t cut = base.find_last_of("./\\");
    if (cut != std::string::npos && base[cut] == '.')
        base.erase(cut);
    const size_t slash = base.find_last_of("/\\");
    const std::string name = slash == std::string::npos ? base : base.substr(slash + 1);
    std::string reelName;
    if (!ChooseSplitOutput(base, name, &reelName))
        return;
    // Playback is paused only after both dialogs were accepted, so a cancel leaves it running.
    Pause();

    std::unique_ptr<CDVSplitter> splitter(new (std::nothrow) CDVSplitter);
    if (!splitter) {
        MessageBox("Failed to create filter graph (memory)", "Error!", MB_ICONERROR);
        return;
    }
    const int32_t trigger = m_options.SplitTrig;
    // Trigger 1 uses SplitTc and trigger 2 uses SplitTod; any other trigger gets 0.
    const int32_t threshold = trigger == 1 ? m_options.SplitTc : trigger == 2 ? m_options.SplitTod : 0;
    splitter->SetOptions(m_options.SplitSeq, trigger, threshold, m_options.SplitDelay, m_options.CentThresh);
    // Window and message are set before Split is called, so that notifications have somewhere to
    // go from the start.
    splitter->m_hNotifyWnd = m_hWnd;
    splitter->m_uNotifyMsg = WM_TASK_COMPLETE;
    auto tool = std::make_unique<CSplitTool>(std::move(splitter));
    // The reference survives the move into the slot, since only ownership changes hands. It ends
    // when the slot is reset, so nothing below may use split after that.
    CDVSplitter& split = tool->Splitter();
    PutTool(ProgressToolSlot::Split, std::move(tool), kSplitRule);

    m_pProgressWnd = new CProgressWnd(this, "Splitting");
    m_pProgressWnd->SetRange(0, 100);
    m_pProgressWnd->SetText("Splitting to Output File ...");
    split.m_pProgress = m_pProgressWnd;
    split.SetReelName(reelName);
    m_pProgressWnd->BeginModal();

    HRESULT hr = split.Split(m_szFilePath.c_str(), base.c_str());
    if (hr == E_ABORT) {
        // Cancelled while it waited for the first frame.
        m_tools[int32_t(ProgressToolSlot::Split)].reset();
        EndCancelledTool(ToolCancelEnd::KeepFiles);
        return;
    }
    if (FAILED(hr)) {
        // Error text and flag are copied first, because resetting the slot destroys the splitter
        // they come from.
        const std::string text = std::string(split.GetErrorText());
        const bool noOutput = split.m_bFailed;
        m_tools[int32_t(ProgressToolSlot::Split)].reset();
        DeleteProgressWindow();
        if (noOutput)
            MessageBox(text.c_str(), "No split files created", MB_ICONWARNING);
        else
            ShowHResultError(m_hWnd, "Error Building Splitter", text.c_str(), hr);
        return;
    }
    // A negative count would turn into a huge unsigned total: -1 would become
    // 18446744073709551615. It is raised to 0 instead and reported below as a missing duration.
    m_nProgressTotal = uint64_t(std::max<int64_t>(split.GetTotalFrames(), 0));
    if (m_nProgressTotal == 0) {
        m_tools[int32_t(ProgressToolSlot::Split)].reset();
        DeleteProgressWindow();
        MessageBox("Failed to get duration of file", "Error!", MB_ICONERROR);
        return;
    }
    // Started last, once the tool, the window and the total that a tick relies on are all in
    // place.
    StartProgressTimer();
    if (FAILED(hr = split.Run())) {
        StopProgressTimer();
        DeleteProgressWindow();
        // Taken before the reset below destroys the splitter.
        const std::string text = std::string(split.GetErrorText());
        m_tools[int32_t(ProgressToolSlot::Split)].reset();
        ShowHResultError(m_hWnd, "Error!", text.c_str(), hr);
    }
}

void CKOBUDlg::OnSplitNotify(LPARAM graph)
{
    auto& held = m_tools[int32_t(ProgressToolSlot::Split)];
    // A notification can still be in the message queue after the tool has ended; it finds the slot
    // empty and is dropped.
    if (!held)
        return;
    // The cast relies on SplitDvAvi putting a CSplitTool into this slot.
    CDVSplitter& split = static_cast<CSplitTool&>(*held).Splitter();
    bool finished = false;
    const HRESULT hr = split.OnGraphNotify(graph, &finished);
    if (hr == E_ABORT) {
        // held refers to the slot itself, so this empties it and destroys the splitter, and split
        // must not be used afterwards. It also comes before the message box, whose message loop
        // could deliver another notification.
        held.reset();
        StopProgressTimer();
        EndCancelledTool(ToolCancelEnd::KeepFiles);
        return;
    }
    if (FAILED(hr)) {
        // Copied before the reset, as the text belongs to the splitter.
        const std::string text = std::string(split.GetErrorText());
        held.reset();
        StopProgressTimer();
        DeleteProgressWindow();
        ShowHResultError(m_hWnd, "Error while splitting AVI", text.c_str(), hr);
        return;
    }
    if (finished) {
        if (m_pProgressWnd)
            m_pProgressWnd->SetPos(100);
        // The frames of a damaged input that were left out are told beside the success.
        const std::string leftOut = split.LeftOutText();
        held.reset();
        StopProgressTimer();
        DeleteProgressWindow();
        // The joined text is a temporary that lives until MessageBox returns, so its c_str() stays
        // valid for the call.
        MessageBox(leftOut.empty() ? "Split complete." : ("Split complete.\n\n" + leftOut).c_str(), nullptr,
                   MB_ICONINFORMATION);
        return;
    }
    if (graph == 2 && m_pProgressWnd) {
        m_pProgressWnd->PumpMessages();
        // Pumping messages can run a progress tick that ends the tool and deletes the window, so
        // the pointer is tested again. A cancel found here is handled at once instead of at the
        // next tick.
        if (m_pProgressWnd && m_pProgressWnd->m_bCancelled)
            OnProgressTimer();
    }
}
