/*
 * Runs the window side of batch processing: it builds the dialog, keeps the list of recordings,
 * lays the controls out on resizing and shows help. Paths from the shell dialog, the classic
 * dialog or a drop all end in AddPath, which skips listed ones, has ProbeFile type the rest
 * through the shared m_file and appends a ticked row. MeasureLayout must run once on the untouched
 * layout, since OnSize places controls from the distances it stores. SetIdleControls switches
 * between editing and running, and OnClose reads the Close button's state to tell which applies.
 * Closing saves the settings, tells the host and ends with the object deleting itself.
 */
#include "batch/BatchDialog.h"

#include "app/common/FileDialogHooks.h"
#include "app/common/FileDialogs.h"
#include "batch/BatchHost.h"
#include "batch/BatchOperations.h"
#include "core/base/ProcessHelpers.h"
#include "core/mp4/Mp4RawReader.h"
#include "core/window/HelpPages.h"
#include "families/FamilyTable.h"
#include "resources/BatchDialogIds.h"
#include "resources/ResourceIds.h"
#include "ui/CommDlg.h"
#include "ui/DragDrop.h"
#include "win32/Kernel.h"
#include "win32/MessageBox.h"
#include "win32/Profile.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

CBatchDialog* g_pBatchDlg = nullptr;

namespace {

constexpr char kHelpPage[] = "batch_processing.html";

// Appended to the "not recognised" texts. It speaks of a Help button, so it belongs only in boxes
// shown through ShowHelpMessageBox, which adds one.
constexpr char kExplanation[] =
    "\r\n\r\nFor details of the file types and formats that are supported by KOBU Pro, click the Help button below "
    "which will display the \"Supported File Types\" topic.\r\n\r\nAlso, files must be \"camera-original\" (i.e. "
    "copied directly from the camera without any processing). Any form of processing by other software will usually "
    "remove the date, time and other metadata from the file. Consequently only camera-original files are supported "
    "by KOBU Pro.";

// Called by Windows when Help is clicked in a box from ShowHelpMessageBox; dwContextId is the
// helpId given there. A plain function is required, so the owner window is found through
// g_pBatchDlg.
void CALLBACK BatchMessageBoxHelp(LPHELPINFO info)
{
    if (g_pBatchDlg && info)
        ShowHelpTopic(g_pBatchDlg->GetSafeHwnd(), static_cast<DWORD>(info->dwContextId));
}

// The receiver of a drop handle must release it: AddDroppedFiles does so at its end, and without a
// dialog it is released here.
void BatchDropCallback(HDROP drop)
{
    if (g_pBatchDlg)
        g_pBatchDlg->AddDroppedFiles(drop);
    else
        DragFinish(drop);
}

// The video track's sample count, -1 when the file cannot be parsed.
int64_t Mp4VideoFrameCount(const std::string& path)
{
    // Opens the file with a reader of its own, separate from the dialog's m_file, which ProbeFile
    // still holds open on the same path at this point.
    Mpeg4DemuxNamespace::CMP4RawReader reader;
    if (FAILED(reader.OpenFile(path.c_str())) || !reader.VideoTrack() || !reader.VideoTrack()->Index())
        return -1;
    return reader.VideoTrack()->Index()->sampleCount;
}

} // namespace

BEGIN_MESSAGE_MAP(CBatchDialog, CDialog)
    ON_BN_CLICKED(IDC_BATCH_ADD, &CBatchDialog::OnAdd)
    ON_BN_CLICKED(IDC_BATCH_REMOVE, &CBatchDialog::OnRemove)
    ON_BN_CLICKED(IDC_BATCH_CHECK_ALL, &CBatchDialog::OnCheckAll)
    ON_BN_CLICKED(IDC_BATCH_UNCHECK_ALL, &CBatchDialog::OnUncheckAll)
    ON_BN_CLICKED(IDC_BATCH_BROWSE, &CBatchDialog::OnBrowse)
    ON_BN_CLICKED(IDC_BATCH_START, &CBatchDialog::OnStart)
    ON_BN_CLICKED(IDC_BATCH_ABORT, &CBatchDialog::OnAbort)
    ON_BN_CLICKED(IDC_BATCH_CLOSE, &CBatchDialog::OnCloseButton)
    ON_BN_CLICKED(IDC_BATCH_HELP, &CBatchDialog::OnHelpButton)
    ON_MESSAGE(WM_COMMANDHELP, &CBatchDialog::OnCommandHelp)
    ON_WM_HELPINFO()
    ON_WM_CLOSE()
    ON_WM_SIZE()
    ON_WM_GETMINMAXINFO()
    ON_WM_TIMER()
    ON_NOTIFY(NM_CUSTOMDRAW, IDC_BATCH_LIST, &CBatchDialog::OnListCustomDraw)
    ON_MESSAGE(WM_BATCH_NEXT_FILE, &CBatchDialog::OnNextFile)
    ON_MESSAGE(WM_BATCH_JOB_DONE, &CBatchDialog::OnJobFinished)
    ON_MESSAGE(WM_BATCH_THREAD_DONE, &CBatchDialog::OnThreadJobFinished)
    ON_MESSAGE(WM_BATCH_BURNIN_FAILED, &CBatchDialog::OnBurnInJobFailed)
END_MESSAGE_MAP()

CBatchDialog::CBatchDialog(IBatchHost* host, CWnd* pParent) : CDialog(IDD_BATCH_DIALOG, pParent), m_pHost(host)
{
    m_hIcon = ::LoadIcon(AfxGetInstanceHandle(), MAKEINTRESOURCE(IDR_MAINFRAME));
    // Whole seconds from time(); a test can replace the function after construction.
    m_clock = [] { return static_cast<int64_t>(std::time(nullptr)); };
    g_pBatchDlg = this;
}

CBatchDialog::~CBatchDialog()
{
    StopJobTimer();
    m_job.reset();
    m_log.Close();
    // Cleared only when it still points here: a dialog constructed later has already put its own
    // address in, and that must survive the destruction of this one.
    if (g_pBatchDlg == this)
        g_pBatchDlg = nullptr;
}

// Runs as the last step of window destruction, so the dialog has to be created with new and nobody
// may delete it or use it after DestroyWindow.
void CBatchDialog::PostNcDestroy() { delete this; }

void CBatchDialog::DoDataExchange(CDataExchange* pDX)
{
    // Only attaches the control members to their windows; no values are exchanged. Until this has
    // run, the members have no window handle, which OnSize and OnGetMinMaxInfo test for.
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_BATCH_OPERATION, m_cboOperation);
    DDX_Control(pDX, IDC_BATCH_FOLDER, m_edtFolder);
    DDX_Control(pDX, IDC_BATCH_BROWSE, m_btnBrowse);
    DDX_Control(pDX, IDC_BATCH_LIST, m_lstFiles);
    DDX_Control(pDX, IDC_BATCH_ADD, m_btnAdd);
    DDX_Control(pDX, IDC_BATCH_REMOVE, m_btnRemove);
    DDX_Control(pDX, IDC_BATCH_CHECK_ALL, m_btnCheckAll);
    DDX_Control(pDX, IDC_BATCH_UNCHECK_ALL, m_btnUncheckAll);
    DDX_Control(pDX, IDC_BATCH_LOG_CAPTION, m_stcLogCaption);
    DDX_Control(pDX, IDC_BATCH_LOG, m_edtLog);
    DDX_Control(pDX, IDC_BATCH_FILE_CAPTION, m_stcFileCaption);
    DDX_Control(pDX, IDC_BATCH_FILE_BAR, m_barFile);
    DDX_Control(pDX, IDC_BATCH_OVERALL_CAPTION, m_stcOverallCaption);
    DDX_Control(pDX, IDC_BATCH_OVERALL_BAR, m_barOverall);
    DDX_Control(pDX, IDC_BATCH_REMAINING, m_stcRemaining);
    DDX_Control(pDX, IDC_BATCH_START, m_btnStart);
    DDX_Control(pDX, IDC_BATCH_ABORT, m_btnAbort);
    DDX_Control(pDX, IDC_BATCH_HELP, m_btnHelp);
    DDX_Control(pDX, IDC_BATCH_CLOSE, m_btnClose);
    DDX_Control(pDX, IDC_BATCH_SIZE_MARKER, m_stcSizeMarker);
}

BOOL CBatchDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_bImmediateProgress = WindowsVersion.major >= 6;

    // The width the dialog opens with becomes the smallest one OnGetMinMaxInfo allows. It is the
    // outer width, borders included.
    CRect window;
    GetWindowRect(&window);
    m_nMinWidth = window.Width();
    m_grippie.Attach(this);

    m_edtLog.SetLimitText(100000);

    m_lstFiles.ModifyStyle(0, LVS_SHOWSELALWAYS);
    m_lstFiles.SetExtendedStyle(m_lstFiles.GetExtendedStyle() | LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT |
                                LVS_EX_LABELTIP);
    m_bProcessing = false;
    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);

    // Columns are sized by measuring a temporary row of sample texts, deleted again below.
    // Pathname and Type together fill the client width, so Size starts just beyond the right edge:
    // with a client width of 600 and a type width of 80, Pathname gets 520 and Size begins at 600,
    // seen by scrolling or widening the window.
    m_lstFiles.InsertColumn(0, "Pathname", LVCFMT_LEFT);
    m_lstFiles.InsertColumn(1, "Type", LVCFMT_LEFT);
    m_lstFiles.InsertColumn(2, "Size", LVCFMT_RIGHT);
    m_lstFiles.InsertItem(0, "");
    m_lstFiles.SetItemText(0, 1, "MPEG-2 PS");
    m_lstFiles.SetColumnWidth(1, LVSCW_AUTOSIZE);
    const int typeWidth = m_lstFiles.GetColumnWidth(1) + GetSystemMetrics(SM_CXVSCROLL);
    CRect client;
    m_lstFiles.GetClientRect(&client);
    m_lstFiles.SetColumnWidth(0, client.Width() - typeWidth);
    m_lstFiles.SetColumnWidth(1, typeWidth);
    m_lstFiles.SetItemText(0, 2, "888,888 MiB");
    m_lstFiles.SetColumnWidth(2, LVSCW_AUTOSIZE);
    m_lstFiles.DeleteItem(0);
    // Without this style the column headers no longer act as push buttons; clicking them has no
    // function here.
    if (CHeaderCtrl* header = m_lstFiles.GetHeaderCtrl())
        header->ModifyStyle(HDS_BUTTONS, 0);

    // Each entry carries its operation code as item data, set at the index AddString returned, so
    // the code stays with its text wherever the combo box places the entry.
    for (const auto& item : kBatchOperationList) {
        const int i = m_cboOperation.AddString(item.text);
        m_cboOperation.SetItemData(i, static_cast<DWORD_PTR>(item.code));
    }
    m_cboOperation.SetCurSel(0);
    CRect combo;
    m_cboOperation.GetWindowRect(&combo);
    ScreenToClient(&combo);
    // The height given to a drop-down combo box includes its opened list, so room for all the
    // operations is added to the closed height. With a closed height of 21, an item height of 15
    // and 16 entries this gives 21 + 16 * 15 = 261.
    m_cboOperation.SetWindowPos(nullptr, 0, 0, combo.Width(),
                                combo.Height() + kBatchOperationCount * m_cboOperation.GetItemHeight(-1),
                                SWP_NOMOVE | SWP_NOZORDER);

    // Restores what OnClose saved. The operation is stored by its text, so a text no longer in the
    // list falls back to the first entry. The folder is taken only if it still exists and is a
    // directory; otherwise m_strOutputFolder keeps its value.
    if (CWinApp* app = AfxGetApp()) {
        const CString op = app->GetProfileString("Options", "BatchOp", "");
        const int found = op.IsEmpty() ? CB_ERR : m_cboOperation.FindStringExact(-1, op.GetString());
        m_cboOperation.SetCurSel(found == CB_ERR ? 0 : found);
        const CString folder = app->GetProfileString("Options", "BatchFolder", "");
        const DWORD attributes = folder.IsEmpty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributes(folder.GetString());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            m_strOutputFolder = folder.GetString();
    }
    m_edtFolder.SetWindowText(m_strOutputFolder.c_str());

    // Has to come before any resizing by the user: OnSize works from these distances, and while
    // they are zero it would push the controls against the window's edges.
    MeasureLayout();

    // The list takes a plain function, not a method, which is why the drop goes through
    // BatchDropCallback and g_pBatchDlg.
    m_lstFiles.m_pfnDropFiles = BatchDropCallback;
    m_btnAbort.EnableWindow(FALSE);
    m_barFile.SetRange(0, 100);
    m_barOverall.SetRange(0, 100);

    m_log.Close();
    m_nTimer = 0;
    m_nTicks = 0;
    m_nTicked = 0;
    m_job.reset();
    return TRUE;
}

// Records how far each control lies from the client edges it follows. Despite their names, the
// "Bottom" distances run to the control's top edge, except listBottom and logBottom, which run to
// its bottom edge; OnSize relies on this difference. For example, a START button at top 300 in a
// client height of 400 stores 100, and at height 500 it is put at 500 - 100 = 400.
void CBatchDialog::MeasureLayout()
{
    CRect client;
    GetClientRect(&client);
    auto rectOf = [this](CWnd& w) {
        CRect r;
        w.GetWindowRect(&r);
        ScreenToClient(&r);
        return r;
    };
    m_dist.browseRight = client.right - rectOf(m_btnBrowse).right;
    m_dist.buttonsRight = client.right - rectOf(m_btnAdd).right;
    const CRect list = rectOf(m_lstFiles);
    m_dist.listRight = client.right - list.right;
    m_dist.listBottom = client.bottom - list.bottom;
    m_dist.logCaptionBottom = client.bottom - rectOf(m_stcLogCaption).top;
    m_dist.logBottom = client.bottom - rectOf(m_edtLog).bottom;
    m_dist.fileCaptionBottom = client.bottom - rectOf(m_stcFileCaption).top;
    m_dist.fileBarBottom = client.bottom - rectOf(m_barFile).top;
    m_dist.overallCaptionBottom = client.bottom - rectOf(m_stcOverallCaption).top;
    m_dist.overallBarBottom = client.bottom - rectOf(m_barOverall).top;
    m_dist.remainingBottom = client.bottom - rectOf(m_stcRemaining).top;
    m_dist.startBottom = client.bottom - rectOf(m_btnStart).top;
    m_dist.abortBottom = client.bottom - rectOf(m_btnAbort).top;
    m_dist.helpBottom = client.bottom - rectOf(m_btnHelp).top;
    m_dist.closeBottom = client.bottom - rectOf(m_btnClose).top;
}

BOOL CBatchDialog::PreTranslateMessage(MSG* pMsg)
{
    // Delete removes rows only while the list itself has the focus and may be edited. In other
    // controls, such as the folder box, the key keeps its usual effect, and while the list is
    // locked it removes nothing. Returning TRUE keeps the key from being handled a second time.
    if (pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_DELETE && m_lstFiles.GetSafeHwnd() &&
        ::GetFocus() == m_lstFiles.GetSafeHwnd() && m_lstFiles.m_bEditable) {
        OnRemove();
        return TRUE;
    }
    return CDialog::PreTranslateMessage(pMsg);
}

// Shows a modal box with an additional Help button. Clicking Help calls BatchMessageBoxHelp with
// helpId and leaves the box open; the return value is the button that closed it.
int CBatchDialog::ShowHelpMessageBox(DWORD helpId, LPCTSTR text, LPCTSTR caption, UINT style)
{
    MSGBOXPARAMS params{};
    params.cbSize = sizeof params;
    params.hwndOwner = m_hWnd;
    params.hInstance = AfxGetResourceHandle();
    params.lpszText = text;
    params.lpszCaption = caption;
    params.dwStyle = style | MB_HELP;
    params.dwContextHelpId = helpId;
    params.lpfnMsgBoxCallback = BatchMessageBoxHelp;
    return MessageBoxIndirect(&params);
}

// Uses the shared m_file, so it must not be called while that object is in use for another file.
// The probe is reset first, so nothing of an earlier file remains after a failure.
bool CBatchDialog::ProbeFile(const std::string& path, BatchProbe& probe, bool wantWeight, bool wantReel)
{
    probe = {};
    int32_t status = 0, type = 0;
    uint32_t codec = 0;
    if (!m_file.Open(path.c_str(), false, &status, &type, &codec)) {
        // A recording of a known kind, cut short or damaged; a file of another kind is "not recognised".
        if (m_file.IsDamagedRecording())
            probe.failure = m_file.GetFailureText();
        return false;
    }
    probe.type = type;
    probe.codec = codec;
    probe.size = m_file.GetFileSize();
    // Counting frames can mean indexing the whole file, so it is done only on request. A count
    // that cannot be had is passed on as -1, and BatchWeightBase gets the size and chunk size
    // besides. MP4 and MOV kinds are counted by their own reader.
    if (wantWeight) {
        int64_t frames = -1;
        if (FileTypeCan(type, kCanFrameIndex))
            frames = m_file.BuildFrameIndex() ? m_file.GetFrameCount() : -1;
        else if (FileTypeCan(type, kCanMovieTrack))
            frames = Mp4VideoFrameCount(path);
        probe.weightBase = BatchWeightBase(type, frames, probe.size, m_file.GetTsChunkSize());
    }
    // Copied into the probe while the file is open; a null name becomes an empty string.
    if (wantReel) {
        const char* reel = m_file.GetReelName();
        probe.reelName = reel ? reel : "";
    }
    m_file.Close();
    // A file can open and still be refused here, when its type has no entry in the family table.
    // The failure text is then empty, so callers count it as not recognised, not as damaged.
    return FindFamily(type) != nullptr;
}

// New rows start ticked, so a file just added takes part in the next run unless the user unticks
// it.
void CBatchDialog::AppendRow(const std::string& path, const BatchProbe& probe)
{
    const int row = m_lstFiles.InsertItem(m_lstFiles.GetItemCount(), path.c_str());
    m_lstFiles.SetItemText(row, 1, GetFileTypeShortName(probe.type));
    m_lstFiles.SetItemText(row, 2, BatchSizeText(static_cast<uint64_t>(probe.size)).c_str());
    m_lstFiles.SetCheck(row, TRUE);
}

bool CBatchDialog::AddPath(const std::string& path, bool* alreadyListed, std::string* unreadable)
{
    // Both results are cleared before anything else, which lets callers reuse one string over a
    // loop without a reason from the previous file being taken for this one.
    if (alreadyListed)
        *alreadyListed = false;
    if (unreadable)
        unreadable->clear();
    // A listed path is a success without a new row or a new check of the file, so adding it twice
    // raises no message.
    if (m_lstFiles.ContainsItem(path.c_str())) {
        if (alreadyListed)
            *alreadyListed = true;
        return true;
    }
    // Neither the weight nor the reel name is asked for, as the row shows only type and size; this
    // keeps adding many files quick.
    BatchProbe probe;
    if (!ProbeFile(path, probe, false, false)) {
        if (unreadable)
            *unreadable = probe.failure;
        return false;
    }
    AppendRow(path, probe);
    return true;
}

void CBatchDialog::TellUnreadableFiles(const std::vector<std::string>& lines)
{
    if (lines.empty())
        return;
    std::string text = lines.size() == 1 ? "File was not added as it could not be read:\r\n"
                                         : std::to_string(lines.size()) + " files were not added as they could not be read:\r\n";
    for (const std::string& line : lines)
        text += "\r\n" + line;
    MessageBox(text.c_str(), "Error!", MB_ICONERROR);
}

// The classic dialog is a fallback for when the shell's dialog fails, not for a cancel: a cancel
// is a success with bChosen false, and then nothing is added.
void CBatchDialog::OnAdd()
{
    BatchOpenFilesChoice choice;
    LPTSTR* paths = nullptr;
    if (FAILED(ShowBatchOpenFilesDialog(choice, m_hWnd, &paths))) {
        AddFilesClassic();
        return;
    }
    std::vector<std::string> chosen;
    // The array and each string in it belong to this method and are freed with CoTaskMemFree,
    // whether or not the choice is used.
    if (paths) {
        for (DWORD i = 0; i < choice.dwCount; ++i) {
            chosen.emplace_back(paths[i]);
            CoTaskMemFree(paths[i]);
        }
        CoTaskMemFree(paths);
    }
    if (choice.bChosen)
        AddChosenFiles(chosen, false);
}

// Sorts refused files by the reason AddPath gives: an empty one means an unknown kind, reported
// only as a count, while a damaged recording is named with its reason in a separate box. Of five
// paths with two unknown and one damaged, two rows are added, then one box tells of "2 Files" and
// a second names the damaged one.
void CBatchDialog::AddChosenFiles(const std::vector<std::string>& paths, bool classic)
{
    if (paths.empty())
        return;
    // The classic dialog's texts name "AVCHD M2TS" where the shell dialog's name "AVCHD MTS/M2TS".
    const char* avchd = classic ? "AVCHD M2TS" : "AVCHD MTS/M2TS";
    const int rowsBefore = m_lstFiles.GetItemCount();
    char text[240];
    std::vector<std::string> unreadable;
    std::string why;
    if (paths.size() == 1) {
        const bool added = AddPath(paths[0], nullptr, &why);
        if (!added && !why.empty()) {
            unreadable.push_back(paths[0] + " - " + why);
        } else if (!added) {
            if (classic) {
                MessageBox("File was not added as it was not a recognised DV AVI, Raw DV, HDV M2T, AVCHD M2TS, MPEG-2 "
                           "PS, MP4 or MOV type",
                           "Error!", MB_ICONERROR);
            } else {
                std::snprintf(text, sizeof text,
                              "File was not added as it was not a recognised DV AVI, Raw DV, HDV M2T, %s, MPEG-2 PS, "
                              "MP4 or MOV type.",
                              avchd);
                ShowHelpMessageBox(1002, (std::string(text) + kExplanation).c_str(), "Error!", MB_ICONERROR);
            }
        }
    } else {
        int failed = 0;
        for (const auto& path : paths) {
            if (AddPath(path, nullptr, &why))
                continue;
            if (why.empty())
                ++failed;
            else
                unreadable.push_back(path + " - " + why);
        }
        if (failed > 0) {
            if (failed == 1)
                std::snprintf(text, sizeof text,
                              "1 File was not added as it was not a recognised DV AVI, Raw DV, HDV M2T, %s, MPEG-2 PS, "
                              "MP4 or MOV type.",
                              avchd);
            else
                std::snprintf(text, sizeof text,
                              "%d Files were not added as they were not recognised DV AVI, Raw DV, HDV M2T, %s, MPEG-2 "
                              "PS, MP4 or MOV types.",
                              failed, avchd);
            ShowHelpMessageBox(1002, (std::string(text) + kExplanation).c_str(), "Error!", MB_ICONERROR);
        }
    }
    TellUnreadableFiles(unreadable);
    // Scrolls to the newest row only when rows were added, so a selection of listed or refused
    // files leaves the view where it was.
    if (m_lstFiles.GetItemCount() != rowsBefore)
        m_lstFiles.EnsureVisible(m_lstFiles.GetItemCount() - 1, FALSE);
}

void CBatchDialog::AddFilesClassic()
{
    // One buffer takes the folder and all the chosen names together, so its size limits how much
    // can be selected at once.
    std::vector<char> names(21000, '\0');
    OPENFILENAME ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = m_hWnd;
    ofn.lpstrFilter = "All (*.*)\0*.*\0DV, MPEG-2 PS, HDV, AVCHD, MP4 & MOV (*.avi, *.dv, *.mpg, *.mpeg, *.vob, *.mod, "
                      "*.m2t, *.mts, *.m2ts, *.mp4, *.mov)\0*.avi;*.dv;*.m2t;*.mpg;*.mpeg;*.vob;*.mod;*.mts;*.m2ts;*.mp4;"
                      "*.mov\0";
    // Filter numbers start at 1, so this preselects the video types and not "All".
    ofn.nFilterIndex = 2;
    ofn.lpstrFile = names.data();
    ofn.nMaxFile = static_cast<DWORD>(names.size());
    ofn.lpstrTitle = "Batch processing: Select DV AVI, Raw DV, HDV M2T, AVCHD M2TS/MTS, MPEG-2 PS, MP4 or MOV file";
    ofn.lpstrDefExt = "avi";
    // OFN_EXPLORER gives the null-separated result that the code below takes apart, OFN_ENABLEHOOK
    // is needed for lpfnHook to be called, and OFN_NOCHANGEDIR keeps the process's current
    // directory as it was.
    ofn.Flags = OFN_ALLOWMULTISELECT | OFN_EXPLORER | OFN_ENABLESIZING | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST |
                OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_ENABLEHOOK;
    ofn.lpfnHook = FileDialogCenterHook;
    if (!GetOpenFileName(&ofn))
        return;
    std::vector<std::string> paths;
    const std::string first = names.data();
    // Tells one file from several by where the first file name starts. For one file the buffer
    // holds "C:\v\a.avi": offset 5 lies within its 10 characters. For several it holds "C:\v", a
    // null, then the names: offset 5 is beyond the 4 characters, so the string is the folder. The
    // names follow one by one until an empty one ends the list.
    if (ofn.nFileOffset > first.size()) {
        // A drive's root already ends in a separator, other folders do not; one is added only
        // where needed.
        const bool ends = !first.empty() && (first.back() == '/' || first.back() == '\\');
        for (const char* p = names.data() + first.size() + 1; *p; p += std::strlen(p) + 1)
            paths.push_back(first + (ends ? "" : "/") + p);
    } else {
        paths.push_back(first);
    }
    AddChosenFiles(paths, true);
}

// Takes ownership of the drop handle and releases it after the last query. As in AddChosenFiles,
// unknown kinds are counted and damaged recordings named.
void CBatchDialog::AddDroppedFiles(HDROP drop)
{
    const UINT count = DragQueryFile(drop, 0xFFFFFFFF, nullptr, 0);
    int failed = 0;
    std::vector<std::string> unreadable;
    for (UINT i = 0; i < count; ++i) {
        // The first call gives the length without the terminating null; the second writes that
        // null too, so the string is made one longer and then cut back.
        const UINT length = DragQueryFile(drop, i, nullptr, 0);
        std::string path(length + 1, '\0');
        DragQueryFile(drop, i, path.data(), length + 1);
        path.resize(length);
        // Tested before the file's attributes, so a listed path is passed over silently even if
        // the file has since gone.
        if (m_lstFiles.ContainsItem(path.c_str()))
            continue;
        const DWORD attributes = GetFileAttributes(path.c_str());
        std::string why;
        // A dropped folder is not searched for files; it counts as not recognised, as does a path
        // that no longer exists.
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
            ++failed;
        else if (AddPath(path, nullptr, &why))
            continue;
        else if (why.empty())
            ++failed;
        else
            unreadable.push_back(path + " - " + why);
    }
    if (failed > 0) {
        char text[200];
        // The wording depends on how many were dropped, not only on how many failed: one refused
        // file dropped alone gives "File was not added", one refused out of three gives "1 file
        // was not added".
        if (count == 1)
            std::snprintf(text, sizeof text, "File was not added as it was not a recognised DV AVI, Raw DV, HDV M2T, "
                                             "AVCHD MTS/M2TS, MPEG-2 PS, MP4 or MOV type.");
        else if (failed == 1)
            std::snprintf(text, sizeof text, "1 file was not added as it was not a recognised DV AVI, Raw DV, HDV M2T, "
                                             "AVCHD MTS/M2TS, MPEG-2 PS, MP4 or MOV type.");
        else
            std::snprintf(text, sizeof text,
                          "%d files were not added as they were not recognised DV AVI, Raw DV, HDV M2T, AVCHD "
                          "MTS/M2TS, MPEG-2 PS, MP4 or MOV types.",
                          failed);
        ShowHelpMessageBox(1002, (std::string(text) + kExplanation).c_str(), "Error!", MB_ICONERROR);
    }
    TellUnreadableFiles(unreadable);
    DragFinish(drop);
    if (m_lstFiles.GetItemCount() > 0)
        m_lstFiles.EnsureVisible(m_lstFiles.GetItemCount() - 1, FALSE);
}

void CBatchDialog::OnRemove()
{
    // Removes the selected rows, not the ticked ones. Each deletion moves the later rows up by
    // one, so the search starts again from the top instead of going on from an index that now
    // means another row.
    for (int row = m_lstFiles.GetNextItem(-1, LVNI_SELECTED); row != -1;
         row = m_lstFiles.GetNextItem(-1, LVNI_SELECTED))
        m_lstFiles.DeleteItem(row);
}

void CBatchDialog::OnCheckAll()
{
    for (int i = 0; i < m_lstFiles.GetItemCount(); ++i)
        m_lstFiles.SetCheck(i, TRUE);
}

void CBatchDialog::OnUncheckAll()
{
    for (int i = 0; i < m_lstFiles.GetItemCount(); ++i)
        m_lstFiles.SetCheck(i, FALSE);
}

// A cancel leaves both the folder and the box as they were. Only when the shell's picker fails is
// the older browser used, starting from the text now in the box.
void CBatchDialog::OnBrowse()
{
    FolderPickerChoice choice;
    CString path;
    bool picked = false;
    if (FAILED(ShowFolderPickerDialog(choice, m_hWnd, path))) {
        CString start;
        m_edtFolder.GetWindowText(start);
        picked = BrowseForFolder(m_hWnd, start.GetString(), path);
    } else {
        picked = choice.bChosen;
    }
    if (picked) {
        m_strOutputFolder = path.GetString();
        m_edtFolder.SetWindowText(m_strOutputFolder.c_str());
    }
}

void CBatchDialog::OnCloseButton() { OnClose(); }

void CBatchDialog::OnClose()
{
    // The Close button is disabled by SetIdleControls during a run, so its state serves as the
    // test. The title bar's close also arrives here and is refused in the same way until the run
    // has ended or been aborted.
    if (!m_btnClose.IsWindowEnabled()) {
        MessageBox("A batch processing job is in progress.\r\n\r\nIf you wish to terminate the batch processing job, "
                   "please click the ABORT button first.",
                   "Batch Processing job is in progress", MB_ICONERROR);
        return;
    }
    // The operation and folder are written only here, on an accepted close. The operation is saved
    // as text because OnInitDialog looks it up by text.
    if (CWinApp* app = AfxGetApp()) {
        CString op;
        const int sel = m_cboOperation.GetCurSel();
        if (sel != CB_ERR)
            m_cboOperation.GetLBText(sel, op);
        app->WriteProfileString("Options", "BatchOp", op.GetString());
        app->WriteProfileString("Options", "BatchFolder", m_strOutputFolder.c_str());
    }
    // The host is told while this object still exists. DestroyWindow leads to PostNcDestroy, which
    // deletes the dialog, so no member may be used after it.
    if (m_pHost)
        m_pHost->BatchWindowClosed();
    DestroyWindow();
}

void CBatchDialog::OnHelpButton() { SendMessage(WM_COMMANDHELP); }

void CBatchDialog::ShowHelp() { ShowHelpPage(m_hWnd, kHelpPage); }

LRESULT CBatchDialog::OnCommandHelp(WPARAM, LPARAM)
{
    ShowHelp();
    return 0;
}

// Opens the page only for a request on a window or control; one on a menu item is reported as
// handled without showing anything.
BOOL CBatchDialog::OnHelpInfo(HELPINFO* info)
{
    if (info && info->iContextType == HELPINFO_WINDOW)
        ShowHelp();
    return TRUE;
}

void CBatchDialog::OnSize(UINT nType, int cx, int cy)
{
    CDialog::OnSize(nType, cx, cy);
    // Size messages can arrive while the window is being created, before the controls are
    // attached; there is nothing to place then.
    if (!m_lstFiles.GetSafeHwnd())
        return;
    m_grippie.Reposition();
    auto rectOf = [this](CWnd& w) {
        CRect r;
        w.GetWindowRect(&r);
        ScreenToClient(&r);
        return r;
    };
    auto moveTo = [](CWnd& w, const CRect& r, int left, int top) {
        w.SetWindowPos(nullptr, left, top, r.Width(), r.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
    };
    // The Browse button is placed first because the folder box is stretched to end 5 pixels before
    // it. With cx 600, a right distance of 10 and a button width of 75, the button starts at 515,
    // and a box starting at 10 becomes 515 - 5 - 10 = 500 wide.
    CRect r = rectOf(m_btnBrowse);
    moveTo(m_btnBrowse, r, cx - m_dist.browseRight - r.Width(), r.top);
    const int browseLeft = cx - m_dist.browseRight - r.Width();
    r = rectOf(m_edtFolder);
    m_edtFolder.SetWindowPos(nullptr, 0, 0, browseLeft - 5 - r.left, r.Height(), SWP_NOMOVE | SWP_NOZORDER);
    // The upper buttons follow the right edge and keep their height in the window; the four below
    // follow both the right and the bottom edge.
    for (CWnd* w : {static_cast<CWnd*>(&m_btnAdd), static_cast<CWnd*>(&m_btnRemove),
                    static_cast<CWnd*>(&m_btnCheckAll), static_cast<CWnd*>(&m_btnUncheckAll)}) {
        r = rectOf(*w);
        moveTo(*w, r, cx - m_dist.buttonsRight - r.Width(), r.top);
    }
    const std::pair<CWnd*, int> bottomButtons[] = {
        {&m_btnStart, m_dist.startBottom}, {&m_btnAbort, m_dist.abortBottom},
        {&m_btnHelp, m_dist.helpBottom},   {&m_btnClose, m_dist.closeBottom}};
    for (const auto& [w, bottom] : bottomButtons) {
        r = rectOf(*w);
        moveTo(*w, r, cx - m_dist.buttonsRight - r.Width(), cy - bottom);
    }
    // The list is the one control that grows in height. The log follows the bottom edge with a
    // fixed height and changes only in width, so all extra height goes to the list.
    r = rectOf(m_lstFiles);
    m_lstFiles.SetWindowPos(nullptr, 0, 0, cx - m_dist.listRight - r.left, cy - m_dist.listBottom - r.top,
                            SWP_NOMOVE | SWP_NOZORDER);
    r = rectOf(m_stcLogCaption);
    moveTo(m_stcLogCaption, r, r.left, cy - m_dist.logCaptionBottom);
    r = rectOf(m_edtLog);
    const int logTop = cy - m_dist.logBottom - r.Height();
    m_edtLog.SetWindowPos(nullptr, r.left, logTop, cx - m_dist.listRight - r.left, r.Height(), SWP_NOZORDER);
    // Captions and progress bars only move with the bottom edge; their left side and width stay
    // the same.
    const std::pair<CWnd*, int> bottomRows[] = {{&m_stcFileCaption, m_dist.fileCaptionBottom},
                                                {&m_barFile, m_dist.fileBarBottom},
                                                {&m_stcOverallCaption, m_dist.overallCaptionBottom},
                                                {&m_barOverall, m_dist.overallBarBottom},
                                                {&m_stcRemaining, m_dist.remainingBottom}};
    for (const auto& [w, bottom] : bottomRows) {
        r = rectOf(*w);
        moveTo(*w, r, r.left, cy - bottom);
    }
    Invalidate();
}

void CBatchDialog::OnGetMinMaxInfo(MINMAXINFO* lpMMI)
{
    // Windows asks for the limits before the controls exist, so the default answer is given until
    // the marker can be measured.
    if (!m_stcSizeMarker.GetSafeHwnd()) {
        CDialog::OnGetMinMaxInfo(lpMMI);
        return;
    }
    CRect marker;
    m_stcSizeMarker.GetWindowRect(&marker);
    ScreenToClient(&marker);
    // The marker's size stands for the smallest client area. AdjustWindowRectEx adds caption and
    // borders outwards, moving the top above zero, so the height of the result is used and not its
    // bottom. The width needs no such step, as m_nMinWidth is already an outer width.
    CRect frame(0, 0, marker.Width(), marker.Height());
    AdjustWindowRectEx(&frame, GetStyle(), FALSE, GetExStyle());
    lpMMI->ptMinTrackSize.x = m_nMinWidth;
    lpMMI->ptMinTrackSize.y = frame.Height();
}

void CBatchDialog::OnListCustomDraw(NMHDR* pNMHDR, LRESULT* pResult)
{
    auto* draw = reinterpret_cast<NMLVCUSTOMDRAW*>(pNMHDR);
    *pResult = CDRF_DODEFAULT;
    // The control reports single rows only if asked at the start of painting; without this answer
    // the branch below would not be reached.
    if (draw->nmcd.dwDrawStage == CDDS_PREPAINT) {
        *pResult = CDRF_NOTIFYITEMDRAW;
    } else if (draw->nmcd.dwDrawStage == CDDS_ITEMPREPAINT) {
        // Clearing the focus state keeps the dotted focus rectangle from being drawn. A locked
        // list gets the grey of a dialog's face, and the row being processed is written in green;
        // m_nCurrentRow counts only while m_bProcessing is set.
        draw->nmcd.uItemState &= ~CDIS_FOCUS;
        draw->clrTextBk = GetSysColor(m_lstFiles.m_bEditable ? COLOR_WINDOW : COLOR_BTNFACE);
        const bool current = m_bProcessing && static_cast<int>(draw->nmcd.dwItemSpec) == m_nCurrentRow;
        draw->clrText = current ? RGB(0, 160, 0) : GetSysColor(COLOR_WINDOWTEXT);
        *pResult = CDRF_NEWFONT;
    }
}

// Everything that could change the list, the operation or the folder is switched together, so a
// run works on fixed input. Going idle also disables ABORT, but going busy does not enable it; the
// caller has to do that.
void CBatchDialog::SetIdleControls(bool idle)
{
    m_btnStart.EnableWindow(idle);
    m_btnClose.EnableWindow(idle);
    m_cboOperation.EnableWindow(idle);
    m_btnBrowse.EnableWindow(idle);
    m_lstFiles.AcceptFiles(idle);
    m_btnAdd.EnableWindow(idle);
    m_btnRemove.EnableWindow(idle);
    m_btnCheckAll.EnableWindow(idle);
    m_btnUncheckAll.EnableWindow(idle);
    if (idle)
        m_btnAbort.EnableWindow(FALSE);
}
