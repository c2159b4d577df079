// CKOBUDlg: construction, data exchange and start-up (OnInitDialog), the help message box and the
// taskbar object.

#include "app/KOBUDlg.h"
#include "app/PlayerCommandLine.h"

#include "app/TaskbarMessage.h"
#include "core/base/ProcessHelpers.h"
#include "core/base/ValueHelpers.h"
#include "core/window/HelpPages.h"
#include "dshow/base/DShow.h"
#include "com/ObjBase.h"
#include "resources/ResourceIds.h"
#include "shell/ShObjIdl.h"
#include "ui/DragDrop.h"
#include "win32/Kernel.h"
#include "win32/Registry.h"
#include "win32/RegistrySaveBatch.h"

#include <cstring>

CKOBUDlg* g_pMainDlg = nullptr;

namespace {

// The callback gets no pointer of the caller's, so it finds the main window through g_pMainDlg.
// The dwContextId it reads is the helpId that MessageBoxWithHelp stored in dwContextHelpId.
void MessageBoxHelpCallback(LPHELPINFO info)
{
    if (g_pMainDlg && info)
        ShowHelpTopic(g_pMainDlg->GetSafeHwnd(), static_cast<DWORD>(info->dwContextId));
}

// A value of the "Options" section as the profile functions read it.
int ReadOptionInt(const char* name, int defaultValue)
{
    CWinApp* app = AfxGetApp();
    return app ? static_cast<int>(app->GetProfileInt(kOptionsSection, name, defaultValue)) : defaultValue;
}

int OsModeFor(const WindowsVersionRecord& v)
{
    if (v.major == 6)
        return v.minor == 0 ? 1 : v.minor == 1 ? 2 : 3;
    return v.major > 6 ? 4 : 0;
}

} // namespace

CKOBUDlg::CKOBUDlg(CWnd* pParent) : CDialog(IDD_KOBU_DIALOG, pParent)
{
    m_hIcon = ::LoadIcon(AfxGetInstanceHandle(), MAKEINTRESOURCE(IDR_MAINFRAME));
    g_pMainDlg = this;
}

CKOBUDlg::~CKOBUDlg()
{
    // OnDestroy closes the mixer too, so CloseMixer has to stay harmless when it is called a
    // second time.
    CloseMixer();
    // The test keeps the pointer of another dialog that was constructed after this one and took
    // the global over.
    if (g_pMainDlg == this)
        g_pMainDlg = nullptr;
}

void CKOBUDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_VIDEO_WINDOW, m_wndVideo);
    DDX_Control(pDX, IDC_PANEL_WINDOW, m_wndPanel);
    DDX_Control(pDX, IDC_SEEK_SLIDER, m_sldSeek);
    DDX_Control(pDX, IDC_PLAY, m_btnPlay);
    DDX_Control(pDX, IDC_PAUSE, m_btnPause);
    DDX_Control(pDX, IDC_STOP, m_btnStop);
    DDX_Control(pDX, IDC_BACK_FRAME, m_btnBackFrame);
    DDX_Control(pDX, IDC_FWD_FRAME, m_btnFwdFrame);
    DDX_Control(pDX, IDC_PREV_SCENE, m_btnPrevScene);
    DDX_Control(pDX, IDC_NEXT_SCENE, m_btnNextScene);
    DDX_Control(pDX, IDC_MARK_IN, m_btnMarkIn);
    DDX_Control(pDX, IDC_MARK_OUT, m_btnMarkOut);
    DDX_Control(pDX, IDC_VOLUME, m_sldVolume);
    DDX_Control(pDX, IDC_MUTE, m_btnMute);
}

HCURSOR CKOBUDlg::OnQueryDragIcon() { return reinterpret_cast<HCURSOR>(m_hIcon); }

BOOL CKOBUDlg::OnInitDialog()
{
    // The base class runs DoDataExchange, which attaches the control members to their windows. The
    // slider, button and video window calls below need that, so it has to come first.
    CDialog::OnInitDialog();

    m_nOsMode = OsModeFor(WindowsVersion);
    // Mode 2 is Windows 6.1, the same limit that OnTaskbarButtonCreated tests before it asks for
    // the taskbar object.
    if (m_nOsMode >= 2)
        AllowTaskbarMessage(m_hWnd);

    SetUpSystemMenu();
    if (m_menu.LoadMenu(IDR_MAINMENU))
        SetMenu(&m_menu);
    m_hAccel = ::LoadAccelerators(AfxGetInstanceHandle(), MAKEINTRESOURCE(IDR_ACCELERATOR));
    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);
    SetUpButtons();

    m_wndVideo.ModifyStyle(0, WS_CLIPCHILDREN);
    m_hwndVideo = m_wndVideo.GetSafeHwnd();
    m_hwndPanel = m_wndPanel.GetSafeHwnd();
    m_sldSeek.SetRange(0, 2000, FALSE);

    m_bNotDragging = 1;
    for (Separator& s : m_separators)
        s = Separator{};
    m_cxPanel = 700;
    m_cyPanel = 100;

    ResetTransport();
    UpdateMenusNoFile();
    m_bGraphReady = 0;
    m_bPlaying = 0;
    m_nTimer5 = m_nPositionTimer = m_nTimer2 = m_nProgressTimer = m_nSeekTimer = 0;
    m_nProgressTicks = 0;
    ClearMarks();

    // A first start creates the keys and stores a dozen defaults: one settings file written, not
    // one per value. The batch ends before any box is shown.
    KobuRegistrySaveBatch firstStart;
    // Read here but used only by RestorePlacement, after the renderers and options are settled.
    const bool rememberPlacement = ReadRememberPlacement();

    // S_FALSE, for a thread that already has COM, passes as success and must be balanced as well.
    // The flag set below makes OnDestroy do that once.
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {
        firstStart.End();
        ::MessageBox(nullptr, "Unable to initialize COM library.", "Error!", MB_ICONERROR);
        // The modal loop ends with 0, which CKOBUApp::InitInstance does not take for its special
        // exit code 500.
        EndDialog(0);
        return TRUE;
    }
    m_bComInitialised = true;

    m_nRenderers = 0;
    const struct {
        const CLSID* clsid;
        int32_t bit;
    } renderers[] = {{&CLSID_EnhancedVideoRenderer, kRendererBitEvr},
                     {&CLSID_VideoMixingRenderer9, kRendererBitVmr9},
                     {&CLSID_VideoMixingRenderer, kRendererBitVmr7}};
    // A renderer counts as present only when its filter can really be created; each one is
    // released at once and leaves just its bit. With EVR and VMR-7 but no VMR-9, the mask is
    // kRendererBitEvr | kRendererBitVmr7.
    for (const auto& r : renderers) {
        IBaseFilter* filter = nullptr;
        if (SUCCEEDED(CoCreateInstance(*r.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                       reinterpret_cast<void**>(&filter))) &&
            filter) {
            m_nRenderers |= r.bit;
            filter->Release();
        }
    }
    if (!m_nRenderers) {
        firstStart.End();
        ::MessageBox(nullptr, "Unable to find suitable renderer.", "Error!", MB_ICONERROR);
        // COM is let go here and the flag cleared, so that OnDestroy, which still runs for this
        // window, does not uninitialise it again.
        CoUninitialize();
        m_bComInitialised = false;
        EndDialog(0);
        return TRUE;
    }

    // Needs the renderer mask and the OS mode found above. The decoder steps that follow work on
    // the loaded choices, so they cannot move before it.
    ReadOptionValues(m_options, m_nRenderers, m_nOsMode);
    SetBrowserEmulation();
    ChooseDefaultDecoders();
    OfferLavFilters(firstStart);
    firstStart.End();

    RestorePlacement(rememberPlacement);
    InitShutterSpeedSets();

    // The file object gets its date and scene settings from the loaded options before the command
    // line's file is posted, so the first open already works with them.
    m_file.SetCenturyPivot(m_options.CentThresh);
    m_file.SetSceneMask(static_cast<uint32_t>(m_options.SceneDetect));
    m_file.SetTimeShift(m_options.MsTAdj, m_options.MsTAdjYe, m_options.MsTAdjMo, m_options.MsTAdjDa,
                        m_options.MsTAdjHo, m_options.MsTAdjMi, m_options.MsTAdjSe);

    DragAcceptFiles(TRUE);
    SetUpVolumeAndMute();

    ClearFileState();
    m_nFilesOpened = 0;

    PostCommandLineFile();
    m_bInitialised = 1;
    // A restored placement (maximised) may have taken effect while the layout was pumping paints.
    CRect client;
    GetClientRect(&client);
    if (client.Width() != m_rcControls.right || client.Height() != m_rcControls.bottom)
        LayoutControls();
    return TRUE;
}

void CKOBUDlg::SetUpSystemMenu()
{
    // FALSE asks for this window's own copy of the system menu, which may be changed; TRUE would
    // reset it instead.
    CMenu* sys = GetSystemMenu(FALSE);
    if (!sys)
        return;
    CString about;
    if (about.LoadString(IDS_ABOUTBOX) && !about.IsEmpty()) {
        sys->AppendMenu(MF_SEPARATOR);
        sys->AppendMenu(MF_STRING, IDM_ABOUTBOX, about);
    }
}

void CKOBUDlg::SetUpButtons()
{
    // A 0 means that there is no second icon or picture. Mute alone has both, for its speaker and
    // muted looks.
    struct ButtonSetUp {
        CHoverButton* button;
        UINT strip, icon, secondIcon, picture, secondPicture;
        const char* tip;
    };
    const ButtonSetUp buttons[] = {
        {&m_btnPlay, IDB_PLAY_STRIP, IDI_PLAY, 0, IDB_PLAY_PICTURE, 0, "Play"},
        {&m_btnPause, IDB_PAUSE_STRIP, IDI_PAUSE, 0, IDB_PAUSE_PICTURE, 0, "Pause"},
        {&m_btnStop, IDB_STOP_STRIP, IDI_STOP, 0, IDB_STOP_PICTURE, 0, "Stop"},
        {&m_btnFwdFrame, IDB_FWDFRAME_STRIP, IDI_FWDFRAME, 0, IDB_FWDFRAME_PICTURE, 0, "Forward Frame"},
        {&m_btnBackFrame, IDB_BACKFRAME_STRIP, IDI_BACKFRAME, 0, IDB_BACKFRAME_PICTURE, 0, "Backward Frame"},
        {&m_btnNextScene, IDB_NEXTSCENE_STRIP, IDI_NEXTSCENE, 0, IDB_NEXTSCENE_PICTURE, 0, "Next Scene"},
        {&m_btnPrevScene, IDB_PREVSCENE_STRIP, IDI_PREVSCENE, 0, IDB_PREVSCENE_PICTURE, 0, "Previous Scene"},
        {&m_btnMarkIn, IDB_MARKIN_STRIP, IDI_MARKIN, 0, IDB_MARKIN_PICTURE, 0, "Mark In"},
        {&m_btnMarkOut, IDB_MARKOUT_STRIP, IDI_MARKOUT, 0, IDB_MARKOUT_PICTURE, 0, "Mark Out"},
        {&m_btnMute, IDB_MUTE_STRIP, IDI_SPEAKER, IDI_MUTED, IDB_SPEAKER_PICTURE, IDB_MUTED_PICTURE, "Mute"},
    };
    for (const ButtonSetUp& b : buttons) {
        b.button->SetIcons(b.strip, b.icon, b.secondIcon);
        b.button->SetBitmaps(b.picture, b.secondPicture);
        const CString tip(b.tip);
        b.button->SetToolTipText(&tip);
    }
}

// The map window's web page renders as the newest browser engine would.
void CKOBUDlg::SetBrowserEmulation()
{
    char path[MAX_PATH + 1] = {};
    const DWORD n = GetModuleFileName(nullptr, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return;
    // The value is named after the program's file, without its folder: a path ending in
    // "/bin/kobuplayer" gives "kobuplayer". A path without a slash is used whole.
    const char* name = std::strrchr(path, '/');
    name = name ? name + 1 : path;
    KobuRegistrySaveBatch batch;
    HKEY key = nullptr;
    if (RegCreateKeyEx(HKEY_CURRENT_USER,
                       "Software\\Microsoft\\Internet Explorer\\Main\\FeatureControl\\FEATURE_BROWSER_EMULATION", 0,
                       nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    const DWORD value = 9999;
    // Every write replaces the settings file; a start that finds the value in place writes nothing.
    DWORD stored = 0, type = 0, size = sizeof stored;
    // A value that is missing, has another type, is too long for the DWORD or differs is written
    // again.
    if (RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&stored), &size) != ERROR_SUCCESS ||
        type != REG_DWORD || stored != value)
        RegSetValueEx(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(key);
}

void CKOBUDlg::RestorePlacement(bool rememberPlacement)
{
    // A missing number reads as -1 and fails the range test, so an incomplete or off-screen
    // placement falls through to the default size at the end.
    if (rememberPlacement) {
        const int x = ReadOptionInt("RMWx", -1);
        const int y = ReadOptionInt("RMWy", -1);
        int w = ReadOptionInt("RMWw", -1);
        int h = ReadOptionInt("RMWh", -1);
        const int show = ReadOptionInt("RMWs", 1);
        const int sx = GetSystemMetrics(SM_CXSCREEN);
        const int sy = GetSystemMetrics(SM_CYSCREEN);
        // The top left corner must lie more than 20 pixels inside the right and bottom screen
        // edges: on a screen 1920 wide, x = 1899 passes and x = 1900 does not.
        if (x >= 0 && y >= 0 && w >= 0 && h >= 0 && x < sx - 20 && y < sy - 20) {
            // Cuts a window that would pass the right edge: with a 1920 screen, x = 1500 and w =
            // 800 leave w = 420. The position stays, and the height is treated alike.
            if (x + w > sx)
                w = sx - x;
            if (y + h > sy)
                h = sy - y;
            WINDOWPLACEMENT wp{};
            wp.length = sizeof wp;
            wp.flags = 0;
            // Only a stored 3 opens maximised; every other value, a minimised state included,
            // opens as a normal window. The rectangle set next is the one a maximised window
            // returns to.
            wp.showCmd = show == 3 ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
            wp.rcNormalPosition = RECT{x, y, x + w, y + h};
            SetWindowPlacement(&wp);
            m_bPlacementRestored = 1;
            LayoutControls();
            return;
        }
    }
    SizeWindowToVideo(360, 240, true);
}

void CKOBUDlg::SetUpVolumeAndMute()
{
    m_nVolumeMin = 0;
    m_nVolumeMax = 0;
    // Without a mixer both controls are disabled. Later failures are judged separately, so a card
    // without a usable volume range can still have a working Mute button, and the other way round.
    if (!OpenMixer()) {
        m_sldVolume.EnableWindow(FALSE);
        m_btnMute.EnableWindow(FALSE);
        return;
    }
    LONG minimum = 0;
    LONG maximum = 0;
    if (GetVolumeRange(minimum, maximum)) {
        m_nVolumeMin = minimum;
        m_nVolumeMax = maximum;
        m_sldVolume.SetRange(minimum, maximum, FALSE);
        DWORD volume = 0;
        if (GetMixerVolume(volume))
            m_sldVolume.SetPos(static_cast<int>(volume));
    } else {
        m_sldVolume.EnableWindow(FALSE);
    }
    DWORD muted = 0;
    if (FindMuteControl()) {
        // When the state cannot be read, the button stays enabled and m_bMuted keeps its earlier
        // value.
        if (GetMixerMute(muted)) {
            m_bMuted = muted != 0;
            m_btnMute.SetLit(m_bMuted);
        }
    } else {
        m_btnMute.EnableWindow(FALSE);
    }
}

// The process's first argument is a file to open, unless it is taken for a switch.
void CKOBUDlg::PostCommandLineFile()
{
    CWinApp* app = AfxGetApp();
    if (!app || !app->m_lpCmdLine || !*app->m_lpCmdLine)
        return;
    // A program name is put in front so that the splitter sees a complete command line, and is
    // then skipped. For "clip.avi" the list is "kobuplayer", "clip.avi", and PlayerCommandLineFile
    // gets the second alone.
    const auto args = KobuSplitCommandLine(std::string("kobuplayer ") + app->m_lpCmdLine);
    // Posted rather than sent, so the file is opened from the message loop after OnInitDialog has
    // returned. No path travels with the message; its handler has to find the file itself.
    if (!PlayerCommandLineFile({args.begin() + 1, args.end()}).empty())
        PostMessage(WM_OPEN_COMMAND_LINE, 0, 0);
}

int CKOBUDlg::MessageBoxWithHelp(DWORD helpId, HWND owner, LPCTSTR text, LPCTSTR caption, UINT style)
{
    MSGBOXPARAMS params{};
    params.cbSize = sizeof params;
    // A null owner means the main window, so the box is always modal to some window of the program
    // while this one exists.
    params.hwndOwner = owner ? owner : m_hWnd;
    params.hInstance = AfxGetResourceHandle();
    params.lpszText = text;
    params.lpszCaption = caption;
    params.dwStyle = style | MB_HELP;
    params.dwContextHelpId = helpId;
    params.lpfnMsgBoxCallback = MessageBoxHelpCallback;
    params.dwLanguageId = 0;
    return MessageBoxIndirect(&params);
}

LRESULT CKOBUDlg::OnTaskbarButtonCreated(WPARAM, LPARAM)
{
    if (WindowsVersion.major > 6 || (WindowsVersion.major == 6 && WindowsVersion.minor > 0)) {
        // A taskbar that cannot be had leaves none.
        CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_ALL, IID_ITaskbarList3,
                         reinterpret_cast<void**>(&m_pTaskbarList));
    }
    return 0;
}

void CKOBUDlg::OnDestroy()
{
    // A window that ends without File > Exit still stops and releases its graph while COM is up.
    ReleaseGraph();
    CloseMixer();
    // The taskbar's object goes before COM does.
    m_pTaskbarList.Release();
    // The flag is false when start-up failed before or at the renderer search, where COM was never
    // entered or was already left.
    if (m_bComInitialised) {
        CoUninitialize();
        m_bComInitialised = false;
    }
    CDialog::OnDestroy();
}
