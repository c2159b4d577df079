// CKOBUDlg: the ways a file reaches the window (File > Open, a recent file, the command line, a
// drop), File > Close with the release of the graph, and the end of the program.

#include "app/KOBUDlg.h"

#include "app/common/FileDialogs.h"
#include "app/PlayerCommandLine.h"
#include "core/graph/PlayGraph.h"
#include "propsmap/MapDialog.h"
#include "ui/CommDlg.h"
#include "ui/DragDrop.h"
#include "win32/Kernel.h"

#include <vector>

namespace {

// Cuts after the last slash of either kind: "C:\clips/a.avi" gives "a.avi". A path without a slash
// comes back whole, and one ending in a slash gives an empty name.
std::string FileNamePart(const std::string& path)
{
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Pairs of label and patterns, each string ended by a null. The list itself must end with two
// nulls: the last \0 written here and the literal's own terminator.
constexpr char kOpenFilter[] =
    "All (*.*)\0*.*\0"
    "DV, MPEG-2 PS, HDV, AVCHD, MP4 & MOV (*.avi, *.dv, *.mpg, *.mpeg, *.vob, *.mod, *.m2t, *.mts, *.m2ts, *.mp4, "
    "*.mov)\0*.avi;*.dv;*.m2t;*.mpg;*.mpeg;*.vob;*.mod;*.mts;*.m2ts;*.mp4;*.mov\0"
    "DV AVI (*.avi)\0*.avi\0"
    "Raw DV (*.dv)\0*.dv\0"
    "MPEG-2 PS (*.mpg, *.vob, *.mod)\0*.mpg;*.vob;*.mod\0"
    "HDV (*.m2t, *.mpg, *.mpeg)\0*.m2t;*.mpg;*.mpeg\0"
    "AVCHD (*.mts, *.m2ts)\0*.mts;*.m2ts\0"
    "MP4/MOV (*.mp4, *.mov)\0*.mp4;*.mov\0";

} // namespace

// Only fills the requested path and title; opening is left to the caller. The common dialog is a
// fallback for when the first dialog fails or was not shown. A cancel in the first dialog returns
// false at once, so the user is not asked a second time.
bool CKOBUDlg::ChooseMediaFile()
{
    CString path;
    bool shown = false, chosen = false;
    if (SUCCEEDED(ShowOpenMediaDialog(m_hWnd, path, shown, chosen)) && shown) {
        if (!chosen)
            return false;
        m_szRequestedPath = static_cast<LPCTSTR>(path);
    } else {
        // The zero fill matters: the dialog takes the buffer's content as the initial file name,
        // so it must start as an empty string.
        std::vector<char> buffer(512, '\0');
        std::vector<char> title(256, '\0');
        OPENFILENAME ofn{};
        ofn.lStructSize = 88;
        ofn.hwndOwner = m_hWnd;
        ofn.lpstrFilter = kOpenFilter;
        // The index counts from 1, so 2 preselects the entry with all supported formats, not
        // "All".
        ofn.nFilterIndex = 2;
        ofn.lpstrFile = buffer.data();
        ofn.nMaxFile = static_cast<DWORD>(buffer.size() - 1);
        ofn.lpstrFileTitle = title.data();
        ofn.nMaxFileTitle = static_cast<DWORD>(title.size() - 1);
        ofn.lpstrTitle = "Select DV, MPEG-2 PS, HDV, AVCHD, MP4 or MOV file to play";
        ofn.lpstrDefExt = "avi";
        ofn.Flags = OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_EXPLORER | OFN_ENABLESIZING | OFN_PATHMUSTEXIST |
                    OFN_FILEMUSTEXIST;
        if (!GetOpenFileName(&ofn))
            return false;
        m_szRequestedPath = buffer.data();
    }
    m_szRequestedTitle = FileNamePart(m_szRequestedPath);
    return true;
}

void CKOBUDlg::OnFileOpen()
{
    // A cancelled dialog leaves the open file alone. Only a negative result from OpenMediaFile
    // closes, which clears whatever a half-finished opening left behind.
    if (ChooseMediaFile() && OpenMediaFile(false) < 0)
        OnFileClose();
}

// lParam points to a null-terminated path owned by the sender. It is copied before the opening
// starts, so it must stay valid until this handler has run: a sender that posts the message cannot
// pass a local buffer.
LRESULT CKOBUDlg::OnOpenPath(WPARAM, LPARAM lParam)
{
    const auto* path = reinterpret_cast<const char*>(lParam);
    if (!path)
        return 0;
    m_szRequestedPath = path;
    m_szRequestedTitle = FileNamePart(m_szRequestedPath);
    if (OpenMediaFile(true) < 0)
        OnFileClose();
    return 0;
}

LRESULT CKOBUDlg::OnOpenCommandLine(WPARAM, LPARAM)
{
    CWinApp* app = AfxGetApp();
    if (!app || !app->m_lpCmdLine)
        return 0;
    // m_lpCmdLine lacks the program name, so one is put in front and then skipped: clip.avi
    // becomes the list kobuplayer, clip.avi, and only clip.avi is passed on. The prefix also
    // guarantees a first element for begin() + 1.
    const auto args = KobuSplitCommandLine(std::string("kobuplayer ") + app->m_lpCmdLine);
    const std::string path = PlayerCommandLineFile({args.begin() + 1, args.end()});
    if (!path.empty())
        OnOpenPath(0, reinterpret_cast<LPARAM>(path.c_str()));
    return 0;
}

void CKOBUDlg::OnDropFiles(HDROP drop)
{
    // The index 0xFFFFFFFF asks for the number of dropped files. Of several files only the first
    // is opened; a folder is ignored without a message.
    if (DragQueryFile(drop, 0xFFFFFFFF, nullptr, 0) >= 1) {
        char path[MAX_PATH + 1] = {};
        DragQueryFile(drop, 0, path, MAX_PATH);
        const DWORD attributes = GetFileAttributes(path);
        // A path whose attributes cannot be read counts as a folder.
        if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            m_szRequestedPath = path;
            m_szRequestedTitle = FileNamePart(m_szRequestedPath);
            // The path is already copied, so the drop handle is freed before the possibly long
            // opening. The return below keeps the DragFinish at the end from freeing it twice.
            DragFinish(drop);
            if (OpenMediaFile(true) < 0)
                OnFileClose();
            return;
        }
    }
    DragFinish(drop);
}

// Also the cleanup after a failed opening, so it has to work with no player. The graph is released
// before the file is closed, and the file's type and family are cleared last, after the steps that
// may still ask for them.
void CKOBUDlg::OnFileClose()
{
    if (m_pMapDlg)
        m_pMapDlg->ClearMap();
    ResetTransport();
    UpdateMenusNoFile();
    ClearMarks();
    ReleaseGraph();
    m_file.Close();
    ClearFileState();
}

void CKOBUDlg::ClearFileState()
{
    m_pFileFamily = nullptr;
    m_nFileType = 0;
    m_dwFileFourcc = 0;
    m_bHasGps = 0;
    m_bGpsLocationOnly = 0;
    // Goes back to 1, unlike the other flags, which go to 0.
    m_bHasAudio = 1;
    m_cxVideo = 0;
    m_cyVideo = 0;
}

// The timers stop and both windows lose their pointer before the player is deleted, so neither a
// tick nor a repaint can reach a deleted graph. With no player open, the delete does nothing and
// the windows are just repainted.
void CKOBUDlg::ReleaseGraph()
{
    StopTimer5();
    StopPositionTimer();
    StopSeekTimer();
    m_wndVideo.m_pGraph = nullptr;
    m_wndPanel.m_pGraph = nullptr;
    delete m_pPlayer;
    m_pPlayer = nullptr;
    if (m_wndVideo.GetSafeHwnd())
        m_wndVideo.Invalidate(TRUE);
    if (m_wndPanel.GetSafeHwnd())
        m_wndPanel.Invalidate(TRUE);
    PumpPaintMessages();
}

// An open batch or capture window refuses the exit before anything is saved or released, so the
// player stays as it was.
void CKOBUDlg::OnClose()
{
    if (m_pBatchDlg) {
        MessageBox("You can not exit KOBU Pro because the Batch Processing window is open.",
                   "Batch Processing window is active", MB_ICONHAND);
        return;
    }
    if (m_pCaptureDlg) {
        MessageBox("You can not exit KOBU Pro because the Capture window is open.", "Capture window is active",
                   MB_ICONHAND);
        return;
    }
    if (CWinApp* app = AfxGetApp()) {
        WINDOWPLACEMENT wp{};
        // GetWindowPlacement needs the length set beforehand.
        wp.length = sizeof wp;
        if (m_options.RMWPos && GetWindowPlacement(&wp)) {
            // The normal position is the restored rectangle even when the window is maximized or
            // minimized; showCmd records that state separately. Left 100 and right 900 are stored
            // as x 100 and width 800.
            const RECT& r = wp.rcNormalPosition;
            app->WriteProfileInt(kOptionsSection, "RMWx", r.left);
            app->WriteProfileInt(kOptionsSection, "RMWy", r.top);
            app->WriteProfileInt(kOptionsSection, "RMWw", r.right - r.left);
            app->WriteProfileInt(kOptionsSection, "RMWh", r.bottom - r.top);
            app->WriteProfileInt(kOptionsSection, "RMWs", static_cast<int>(wp.showCmd));
        }
        // Written in either case. With the option off, the stored position entries keep their
        // earlier values.
        app->WriteProfileInt(kOptionsSection, "RMWPos", m_options.RMWPos ? 1 : 0);
    }
    ReleaseGraph();
    m_file.Close();
    EndDialog(IDOK);
}
