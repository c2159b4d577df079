/*
 * Runs the DV capture window: it finds the cameras, builds a capture session for the chosen one,
 * sends the deck its transport commands and starts, pauses, splits and stops the capture. The
 * combo box selection leads through BuildCaptureObject to m_session, whose graph the preview
 * window borrows, so that pointer is cleared before the session goes. Settings live in the shared
 * m_pOptions and reach the session only through HandOptions. m_bCapturing locks the path, the
 * options and closing while a capture runs. The window deletes itself once destroyed, so it must
 * be created with new.
 */
#include "capture/CaptureDialog.h"

#include "app/common/FileDialogHooks.h"
#include "app/common/FileDialogs.h"
#include "app/common/OptionValues.h"
#include "capture/CaptureHost.h"
#include "capture/DVCaptureSession.h"
#include "core/text/StatusText.h"
#include "core/window/HelpPages.h"
#include "options/OptCapture.h"
#include "options/OptSplit.h"
#include "options/OptionsSheet.h"
#include "platform/capture/CaptureDeviceList.h"
#include "platform/capture/PropertyBagText.h"
#include "resources/CaptureDialogIds.h"
#include "resources/ResourceIds.h"

#include "com/ComPtr.h"
#include "com/DevEnum.h"
#include "dshow/base/ExtDevice.h"
#include "ui/CommDlg.h"
#include "win32/MessageBox.h"
#include "win32/Profile.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace {

constexpr char kHelpPage[] = "capture_dv.html";
constexpr char kOptions[] = "Options";
// Timer ids are per window, and setting one again replaces the running timer, so these must differ
// from each other and from the 9 that SendTransport uses.
constexpr UINT_PTR kDiskTimer = 7;
constexpr UINT_PTR kBufferTimer = 4;
constexpr UINT_PTR kNoFramesTimer = 5;
constexpr UINT_PTR kModeTimer = 6;
constexpr UINT_PTR kTimecodeTimer = 8;

// The mode each transport button sends.
constexpr long kTransportModes[] = {ED_MODE_PLAY, ED_MODE_FREEZE,   ED_MODE_STOP,
                                    ED_MODE_REW,  ED_MODE_FF,       ED_MODE_STEP_REV,
                                    ED_MODE_STEP_FWD, ED_MODE_PLAY_FASTEST_REV, ED_MODE_PLAY_FASTEST_FWD};

// True when an output pin lists the dvsd subtype among its media types. FindDevices uses this to
// keep other video devices, such as webcams without DV, out of the list.
bool OffersDv(IBaseFilter* filter)
{
    CComPtr<IEnumPins> pins;
    if (FAILED(filter->EnumPins(&pins)) || !pins)
        return false;
    CComPtr<IPin> pin;
    while (pins->Next(1, &pin, nullptr) == S_OK) {
        PIN_DIRECTION direction = PINDIR_INPUT;
        CComPtr<IEnumMediaTypes> types;
        if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == PINDIR_OUTPUT &&
            SUCCEEDED(pin->EnumMediaTypes(&types)) && types) {
            AM_MEDIA_TYPE* type = nullptr;
            while (types->Next(1, &type, nullptr) == S_OK) {
                const bool dv = type->subtype == MEDIASUBTYPE_dvsd;
                // The enumerator hands over ownership of each type, so it is freed here on both
                // paths, after the subtype has been compared and before the return.
                DeleteMediaType(type);
                if (dv)
                    return true;
            }
        }
        // The pointer must be empty before the next call to Next writes into it, or the reference
        // to this pin would be lost.
        pin.Release();
    }
    return false;
}

std::string WindowText(CWnd& wnd)
{
    CString text;
    wnd.GetWindowText(text);
    return text.GetString();
}

} // namespace

BEGIN_MESSAGE_MAP(CCaptureDialog, CDialog)
    ON_CBN_SELCHANGE(IDC_CAPTURE_DEVICE, &CCaptureDialog::OnDeviceSelected)
    ON_BN_CLICKED(IDC_CAPTURE_REFRESH, &CCaptureDialog::OnRefresh)
    ON_BN_CLICKED(IDC_CAPTURE_BROWSE, &CCaptureDialog::OnBrowse)
    ON_EN_CHANGE(IDC_CAPTURE_PATH, &CCaptureDialog::OnPathEdited)
    ON_BN_CLICKED(IDC_CAPTURE_START, &CCaptureDialog::OnCapture)
    ON_BN_CLICKED(IDC_CAPTURE_PAUSE, &CCaptureDialog::OnPauseCapture)
    ON_BN_CLICKED(IDC_CAPTURE_SPLIT_NOW, &CCaptureDialog::OnSplitNow)
    ON_BN_CLICKED(IDC_CAPTURE_OPTIONS, &CCaptureDialog::OnOptions)
    ON_BN_CLICKED(IDC_CAPTURE_USE_SPLITTER, &CCaptureDialog::OnUseSplitter)
    ON_BN_CLICKED(IDC_CAPTURE_SLAVE, &CCaptureDialog::OnSlaveToCamera)
    ON_BN_CLICKED(IDC_CAPTURE_HELP, &CCaptureDialog::OnHelpButton)
    ON_BN_CLICKED(IDC_CAPTURE_CLOSE, &CCaptureDialog::OnCloseButton)
    ON_BN_CLICKED(IDC_CAPTURE_PLAY, &CCaptureDialog::OnPlay)
    ON_BN_CLICKED(IDC_CAPTURE_TRANSPORT_PAUSE, &CCaptureDialog::OnTransportPause)
    ON_BN_CLICKED(IDC_CAPTURE_STOP, &CCaptureDialog::OnStop)
    ON_BN_CLICKED(IDC_CAPTURE_REWIND, &CCaptureDialog::OnRewind)
    ON_BN_CLICKED(IDC_CAPTURE_FAST_FORWARD, &CCaptureDialog::OnFastForward)
    ON_BN_CLICKED(IDC_CAPTURE_BACK_FRAME, &CCaptureDialog::OnBackFrame)
    ON_BN_CLICKED(IDC_CAPTURE_FWD_FRAME, &CCaptureDialog::OnFwdFrame)
    ON_BN_CLICKED(IDC_CAPTURE_PLAY_REWIND, &CCaptureDialog::OnPlayRewind)
    ON_BN_CLICKED(IDC_CAPTURE_PLAY_FAST_FORWARD, &CCaptureDialog::OnPlayFastForward)
    ON_BN_CLICKED(IDC_CAPTURE_MUTE, &CCaptureDialog::OnMute)
    ON_WM_HSCROLL()
    ON_WM_SIZE()
    ON_WM_GETMINMAXINFO()
    ON_WM_ERASEBKGND()
    ON_WM_HELPINFO()
    ON_WM_CLOSE()
    ON_WM_TIMER()
    ON_WM_DEVICECHANGE()
    ON_MESSAGE(WM_APP + 1, &CCaptureDialog::OnGraphNotify)
    ON_MESSAGE(WM_APP + 2, &CCaptureDialog::OnNewFile)
    ON_MESSAGE(WM_APP + 3, &CCaptureDialog::OnCaptureEnded)
    ON_MESSAGE(WM_APP + 5, &CCaptureDialog::OnDateTime)
    ON_MESSAGE(WM_APP + 6, &CCaptureDialog::OnDuration)
    ON_MESSAGE(WM_APP + 7, &CCaptureDialog::OnDropped)
    ON_MESSAGE(WM_APP + 8, &CCaptureDialog::OnMode)
END_MESSAGE_MAP()

CCaptureDialog::CCaptureDialog(ICaptureHost* host, CWnd* pParent) : CDialog(IDD_CAPTURE_DIALOG, pParent), m_pHost(host)
{
    m_hIcon = ::LoadIcon(AfxGetInstanceHandle(), MAKEINTRESOURCE(IDR_MAINFRAME));
}

CCaptureDialog::~CCaptureDialog()
{
    // The preview only borrows the graph that the session owns, so it has to let go first.
    m_wndPreview.m_pGraph = nullptr;
    m_session.reset();
    // OnClose clears the handle after unregistering; this covers a window that is destroyed
    // without passing through there.
    if (m_hDevNotify)
        UnregisterDeviceNotification(m_hDevNotify);
}

void CCaptureDialog::PostNcDestroy() { delete this; }

// Only stores the values. SetUpButtons reads them while the dialog is initialised, so the call
// must come before the window is created; a maximum left at 0 disables the slider and the mute
// button.
void CCaptureDialog::SetVolumeRange(int minimum, int maximum, int position)
{
    m_nVolumeMin = minimum;
    m_nVolumeMax = maximum;
    m_nVolumePos = position;
}

void CCaptureDialog::SetMute(int muted)
{
    // The host is not called from here, only from OnMute, so it can pass on its own mute state
    // without getting it back. Before the window exists the state is just kept, and SetUpButtons
    // lights the button later.
    if (muted == m_bMuted)
        return;
    m_bMuted = muted;
    if (m_btnMute.m_hWnd) {
        m_btnMute.SetLit(m_bMuted);
        m_btnMute.Invalidate(FALSE);
    }
}

void CCaptureDialog::SetCapturePath(const std::string& path)
{
    // Stored before the field is written: changing the text of an edit control raises its change
    // notification, and OnPathEdited then finds the same path and stops. A bare name such as
    // "clip.avi" gives an empty folder, which FreeMegabytes reads as the current one.
    m_strCapturePath = path;
    m_strCaptureFolder = std::filesystem::path(path).parent_path().string();
    if (m_edtPath.m_hWnd && WindowText(m_edtPath) != path)
        m_edtPath.SetWindowText(path.c_str());
}

// A path typed into the field is the capture path, as one chosen by Browse is.
void CCaptureDialog::OnPathEdited()
{
    std::string typed = WindowText(m_edtPath);
    const size_t first = typed.find_first_not_of(" \t");
    // Blanks at both ends are cut, and text of blanks alone becomes empty. Typing "a " after "a"
    // therefore changes nothing and the field keeps its blank, while " a" typed into an empty
    // field is stored as "a" and the field is rewritten to match.
    typed = first == std::string::npos ? std::string() : typed.substr(first, typed.find_last_not_of(" \t") - first + 1);
    if (typed == m_strCapturePath)
        return;
    SetCapturePath(typed);
    UpdateDiskFree();
}

void CCaptureDialog::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_CAPTURE_DEVICE, m_cboDevice);
    DDX_Control(pDX, IDC_CAPTURE_REFRESH, m_btnRefresh);
    DDX_Control(pDX, IDC_CAPTURE_PREVIEW, m_wndPreview);
    DDX_Control(pDX, IDC_CAPTURE_PATH, m_edtPath);
    DDX_Control(pDX, IDC_CAPTURE_BROWSE, m_btnBrowse);
    DDX_Control(pDX, IDC_CAPTURE_START, m_btnCapture);
    DDX_Control(pDX, IDC_CAPTURE_PAUSE, m_btnPauseCapture);
    DDX_Control(pDX, IDC_CAPTURE_SPLIT_NOW, m_btnSplitNow);
    DDX_Control(pDX, IDC_CAPTURE_OPTIONS, m_btnOptions);
    DDX_Control(pDX, IDC_CAPTURE_USE_SPLITTER, m_chkUseSplitter);
    DDX_Control(pDX, IDC_CAPTURE_SLAVE, m_chkSlave);
    DDX_Control(pDX, IDC_CAPTURE_HELP, m_btnHelp);
    DDX_Control(pDX, IDC_CAPTURE_CLOSE, m_btnClose);
    DDX_Control(pDX, IDC_CAPTURE_MODE, m_stcMode);
    DDX_Control(pDX, IDC_CAPTURE_SIGNAL, m_stcSignal);
    DDX_Control(pDX, IDC_CAPTURE_TIMECODE, m_stcTimecode);
    DDX_Control(pDX, IDC_CAPTURE_DATETIME, m_stcDateTime);
    DDX_Control(pDX, IDC_CAPTURE_DROPPED, m_stcDropped);
    DDX_Control(pDX, IDC_CAPTURE_DURATION, m_stcDuration);
    DDX_Control(pDX, IDC_CAPTURE_REEL, m_stcReel);
    DDX_Control(pDX, IDC_CAPTURE_FILE_NUMBER, m_stcFileNumber);
    DDX_Control(pDX, IDC_CAPTURE_FILE_PATH, m_stcFilePath);
    DDX_Control(pDX, IDC_CAPTURE_LOG_FILE, m_stcLogFile);
    DDX_Control(pDX, IDC_CAPTURE_LAST_ERROR, m_stcLastError);
    DDX_Control(pDX, IDC_CAPTURE_DISK_FREE, m_stcDiskFree);
    DDX_Control(pDX, IDC_CAPTURE_BUFFER, m_barBuffer);
    // The order is that of the TransportButton values. The kButtons table and kTransportModes
    // follow the same order, so a button added or moved must be changed in all of them.
    static constexpr int kTransportIds[kTransportCount] = {
        IDC_CAPTURE_PLAY,       IDC_CAPTURE_TRANSPORT_PAUSE, IDC_CAPTURE_STOP,
        IDC_CAPTURE_REWIND,     IDC_CAPTURE_FAST_FORWARD,    IDC_CAPTURE_BACK_FRAME,
        IDC_CAPTURE_FWD_FRAME,  IDC_CAPTURE_PLAY_REWIND,     IDC_CAPTURE_PLAY_FAST_FORWARD};
    for (int i = 0; i < kTransportCount; ++i)
        DDX_Control(pDX, kTransportIds[i], m_transport[i]);
    DDX_Control(pDX, IDC_CAPTURE_VOLUME, m_sldVolume);
    DDX_Control(pDX, IDC_CAPTURE_MUTE, m_btnMute);
}

BOOL CCaptureDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);

    CRect window, client, preview;
    GetWindowRect(&window);
    GetClientRect(&client);
    m_wndPreview.GetWindowRect(&preview);
    ScreenToClient(&preview);
    // These sizes are the base for every later layout in OnSize. They must be taken before
    // RestorePlacement, which can resize the window.
    m_initialSize = window.Size();
    m_nInitialClientHeight = client.Height();
    m_nPreviewHeight = preview.Height();
    // Keeps each control that starts at or below the preview's bottom edge together with its first
    // top. OnSize moves exactly these when the preview grows.
    for (CWnd* child = GetWindow(GW_CHILD); child; child = child->GetWindow(GW_HWNDNEXT)) {
        CRect r;
        child->GetWindowRect(&r);
        ScreenToClient(&r);
        if (r.top >= preview.bottom)
            m_below.emplace_back(child->m_hWnd, r.top);
    }

    SetUpButtons();
    RestorePlacement();

    // Asks for a WM_DEVICECHANGE message when a capture device interface comes or goes. The handle
    // is kept so that it can be unregistered.
    DEV_BROADCAST_DEVICEINTERFACE filter{};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = AM_KSCATEGORY_CAPTURE;
    m_hDevNotify = RegisterDeviceNotification(m_hWnd, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    m_wndPreview.ModifyStyle(0, WS_CLIPCHILDREN);
    m_stcDropped.SetText("0");
    m_edtPath.SetWindowText(m_strCapturePath.c_str());
    if (m_pOptions) {
        m_chkUseSplitter.SetCheck(m_pOptions->CapSplit ? BST_CHECKED : BST_UNCHECKED);
        m_chkSlave.SetCheck(m_pOptions->CapSlaveCam ? BST_CHECKED : BST_UNCHECKED);
    }
    TearDown(false, S_OK, false);
    SelectFirstDevice();
    // This timer belongs to the window and runs until OnClose; the others are started by
    // BuildCaptureObject for a session.
    SetTimer(kDiskTimer, 1000, nullptr);
    UpdateDiskFree();
    return TRUE;
}

void CCaptureDialog::SetUpButtons()
{
    struct ButtonSetUp {
        UINT strip, icon, picture;
        const char* tip;
    };
    static constexpr ButtonSetUp kButtons[kTransportCount] = {
        {IDB_PLAY_STRIP, IDI_PLAY, IDB_PLAY_PICTURE, "Play"},
        {IDB_PAUSE_STRIP, IDI_PAUSE, IDB_PAUSE_PICTURE, "Pause"},
        {IDB_STOP_STRIP, IDI_STOP, IDB_STOP_PICTURE, "Stop"},
        {IDB_REWIND_STRIP, IDI_REWIND, IDB_REWIND_PICTURE, "Rewind"},
        {IDB_FASTFWD_STRIP, IDI_FASTFWD, IDB_FASTFWD_PICTURE, "Fast Forward"},
        {IDB_BACKFRAME_STRIP, IDI_BACKFRAME, IDB_BACKFRAME_PICTURE, "Backward Frame"},
        {IDB_FWDFRAME_STRIP, IDI_FWDFRAME, IDB_FWDFRAME_PICTURE, "Forward Frame"},
        {IDB_PLAYREW_STRIP, IDI_PLAYREW, IDB_PLAYREW_PICTURE, "Play Rewind"},
        {IDB_PLAYFASTFWD_STRIP, IDI_PLAYFASTFWD, IDB_PLAYFASTFWD_PICTURE, "Play Fast Forward"},
    };
    for (int i = 0; i < kTransportCount; ++i) {
        m_transport[i].SetIcons(kButtons[i].strip, kButtons[i].icon, 0);
        m_transport[i].SetBitmaps(kButtons[i].picture, 0);
        const CString tip(kButtons[i].tip);
        m_transport[i].SetToolTipText(&tip);
    }
    m_btnMute.SetIcons(IDB_MUTE_STRIP, IDI_SPEAKER, IDI_MUTED);
    m_btnMute.SetBitmaps(IDB_SPEAKER_PICTURE, IDB_MUTED_PICTURE);
    const CString muteTip("Mute");
    m_btnMute.SetToolTipText(&muteTip);
    // A maximum of 0 stands for a range that was never set, so there is no volume to control.
    if (m_nVolumeMax != 0) {
        m_sldVolume.SetRange(m_nVolumeMin, m_nVolumeMax, FALSE);
        m_sldVolume.SetPos(m_nVolumePos);
        m_btnMute.SetLit(m_bMuted);
    } else {
        m_sldVolume.EnableWindow(FALSE);
        m_btnMute.EnableWindow(FALSE);
    }
}

void CCaptureDialog::RestorePlacement()
{
    CWinApp* app = AfxGetApp();
    if (!app)
        return;
    int x = app->GetProfileInt(kOptions, "RCWx", -1);
    int y = app->GetProfileInt(kOptions, "RCWy", -1);
    int height = app->GetProfileInt(kOptions, "RCWh", -1);
    const int screenWidth = GetSystemMetrics(SM_CXSCREEN), screenHeight = GetSystemMetrics(SM_CYSCREEN);
    // Without a saved placement the height is -1, which is below the initial height, and the
    // window stays where it is. The same goes for a corner within 20 pixels of the right or bottom
    // edge or beyond: on a screen 1920 wide, an x of 1900 or more.
    if (height < m_initialSize.cy || x >= screenWidth - 20 || y >= screenHeight - 20)
        return;
    x = std::max(x, 0);
    y = std::max(y, 0);
    const int width = m_initialSize.cx;
    // Pulls the window back until its right edge is on the screen: with a width of 700 on 1920, a
    // saved x of 1500 becomes 1220. The width is never restored, as it is fixed at the initial
    // one.
    if (x + width > screenWidth)
        x = std::max(0, screenWidth - width);
    // The height is cut to the screen but not below the initial height, even on a screen too low
    // for it; y is then moved up to suit.
    if (height > screenHeight)
        height = std::max<int>(screenHeight, m_initialSize.cy);
    if (y + height > screenHeight)
        y = std::max(0, screenHeight - height);
    SetWindowPos(nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

int CCaptureDialog::FindDevices()
{
    // The list and m_deviceIds are emptied and filled together, so the index of an entry is also
    // the index of its id. This holds only while the combo box keeps entries in the order they
    // were added and doesn't sort them.
    m_cboDevice.ResetContent();
    m_deviceIds.clear();
    CComPtr<ICreateDevEnum> devices;
    CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&devices));
    CComPtr<IEnumMoniker> monikers;
    // An empty category gives S_FALSE and no enumerator, which SUCCEEDED would let through; hence
    // the comparison with S_OK.
    if (!devices || devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &monikers, 0) != S_OK || !monikers)
        return 0;
    CComPtr<IMoniker> moniker;
    while (monikers->Next(1, &moniker, nullptr) == S_OK) {
        CComPtr<IPropertyBag> bag;
        CComPtr<IBaseFilter> filter;
        CComPtr<IAMExtDevice> device;
        moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag));
        std::string name;
        if (bag) {
            name = PropertyBagText(bag, "Description");
            if (name.empty())
                name = PropertyBagText(bag, "FriendlyName");
        }
        LPSTR id = nullptr;
        // Each step needs the one before it, and a device that fails any of them is left out: it
        // must bind, offer DV, have the external device interface and report an id.
        if (SUCCEEDED(moniker->BindToObject(nullptr, nullptr, IID_PPV_ARGS(&filter))) && OffersDv(filter) &&
            SUCCEEDED(filter->QueryInterface(IID_PPV_ARGS(&device))) && SUCCEEDED(device->get_ExternalDeviceID(&id)) &&
            id) {
            uint64_t value = 0;
            // Takes the first eight bytes of the id as one 64-bit number, which BuildCaptureObject
            // later splits into two halves.
            std::memcpy(&value, id, sizeof value);
            m_cboDevice.AddString(name.c_str());
            m_deviceIds.push_back(value);
        }
        // Also reached when there is no id, as CoTaskMemFree accepts null.
        CoTaskMemFree(id);
        moniker.Release();
    }
    return static_cast<int>(m_deviceIds.size());
}

void CCaptureDialog::EnableCaptureControls(bool deviceReady)
{
    m_btnCapture.EnableWindow(deviceReady);
    // The transport buttons need a deck that can be controlled as well as a ready device;
    // capturing needs only the device.
    EnableTransport(deviceReady && m_bVcr);
}

void CCaptureDialog::SelectFirstDevice()
{
    // Up to five tries, each with a fresh device list. The first four fail silently and only the
    // last shows its error. When no device is found the loop ends at once without a message, and
    // the controls are disabled.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (FindDevices() == 0)
            break;
        m_cboDevice.SetCurSel(0);
        if (BuildCaptureObject(attempt < 4)) {
            EnableCaptureControls(true);
            return;
        }
    }
    EnableCaptureControls(false);
}

void CCaptureDialog::HandOptions()
{
    if (!m_session || !m_pOptions)
        return;
    const COptionValues& o = *m_pOptions;
    // Only the threshold that belongs to the chosen trigger is passed on: SplitTc for 1, SplitTod
    // for 2, and 0 for any other.
    const int32_t threshold = o.SplitTrig == 1 ? o.SplitTc : o.SplitTrig == 2 ? o.SplitTod : 0;
    m_session->SetReelName(m_strReelName);
    m_session->SetOptions(o.SplitSeq, o.SplitTrig, threshold, o.SplitDelay, o.CapAvi, o.CapSplit, o.CapSlaveCam,
                          o.CapCurTod, o.CentThresh);
    // The limit is in seconds, so 1 hour, 2 minutes and 3 seconds give 3723. It is widened to 64
    // bits before multiplying, and is 0 unless CapSTrig is 1.
    m_session->SetDurationLimit(o.CapSTrig == 1 ? int64_t(o.CapSH) * 3600 + int64_t(o.CapSM) * 60 + o.CapSS : 0);
}

bool CCaptureDialog::BuildCaptureObject(bool quiet)
{
    const int selected = m_cboDevice.GetCurSel();
    CString name;
    // No selection, or one without an id, returns false without a message even when quiet is off.
    if (selected == CB_ERR || selected >= int(m_deviceIds.size()))
        return false;
    m_cboDevice.GetLBText(selected, name);
    if (name.IsEmpty())
        return false;
    StopObjectTimers();
    // The old session is ended before the new one is made, so the two don't compete for the same
    // device. The preview is repainted, as it no longer has a picture.
    if (m_session) {
        m_wndPreview.m_pGraph = nullptr;
        m_session.reset();
        m_wndPreview.Invalidate(TRUE);
    }
    m_session = std::make_unique<CDVCaptureSession>();
    // Preview, status fields, notify window and options are all handed over before Start, so that
    // the graph is built with them.
    m_session->SetPreview(m_wndPreview.m_hWnd, m_pOptions ? m_pOptions->Renderer : 2);
    m_session->SetStatusControls(m_stcFileNumber.m_hWnd, m_stcFilePath.m_hWnd, m_stcLogFile.m_hWnd,
                                 m_stcLastError.m_hWnd);
    m_session->SetNotify(m_hWnd);
    HandOptions();
    const uint64_t id = m_deviceIds[size_t(selected)];
    // The id goes in as its low and high halves: 0x0011223344556677 becomes 0x44556677 and
    // 0x00112233.
    const HRESULT hr = m_session->Start(DWORD(id), DWORD(id >> 32));
    if (FAILED(hr)) {
        if (!quiet) {
            if (hr == E_INVALIDARG) {
                MessageBox("Unable to build the capture graph.\r\n\r\nPlease check if another program is already using "
                           "the camcorder/deck (you may also need to check programs running in the background or in "
                           "the system tray). If you find any such programs close them, and then click the "
                           "\"Refresh\" button.",
                           "Error!", MB_ICONERROR);
            } else {
                std::string text = "Failed to build capture graph";
                // The error text belongs to the session, so it is read before the reset below.
                if (*m_session->GetErrorText())
                    text += std::string("\r\n\r\n") + m_session->GetErrorText();
                ShowHResultError(m_hWnd, "Error!", text.c_str(), hr);
            }
        }
        m_session.reset();
        return false;
    }
    m_wndPreview.m_pGraph = m_session->Graph();
    m_barBuffer.SetRange32(0, CDVCaptureSession::kQueueSlots);
    // The session's timers start only after a successful Start; every failure has returned by now.
    SetTimer(kBufferTimer, 200, nullptr);
    SetTimer(kNoFramesTimer, 1000, nullptr);
    SetTimer(kModeTimer, 500, nullptr);
    SetTimer(kTimecodeTimer, 55, nullptr);
    m_nLastFramesReceived = -1;
    m_nNoFrameSeconds = 0;
    UpdateModeAndSignal();
    return true;
}

void CCaptureDialog::OnDeviceSelected()
{
    ResetCaptureButtons();
    TearDown(false, S_OK, false);
    // If the chosen device can't be used, its error is shown first and then the search starts
    // again from the first device in a new list.
    if (BuildCaptureObject(false))
        EnableCaptureControls(true);
    else
        SelectFirstDevice();
}

void CCaptureDialog::OnRefresh()
{
    TearDown(false, S_OK, false);
    SelectFirstDevice();
}

void CCaptureDialog::OnBrowse()
{
    if (m_bCapturing)
        return;
    CString reel(m_strReelName.c_str()), path(m_strCapturePath.c_str());
    bool shown = false, chosen = false;
    // The newer dialog comes first. The classic one below is used only when that one fails or
    // never appeared; a user who cancelled it has shown set and chosen clear, and leaves with
    // nothing changed.
    if (ShowCaptureFileDialog(m_hWnd, reel, path, shown, chosen) != S_OK || !shown) {
        // The reel name goes to the dialog's hook and comes back through globals, as OPENFILENAME
        // has no field for it.
        g_strReelName = m_strReelName.c_str();
        std::vector<char> buffer(512, '\0');
        // At most 511 characters are copied, and copy adds no terminator; the zeros the buffer was
        // filled with end the string.
        m_strCapturePath.copy(buffer.data(), buffer.size() - 1);
        OPENFILENAME ofn{};
        ofn.lStructSize = sizeof ofn;
        ofn.hwndOwner = m_hWnd;
        ofn.lpstrFilter = "AVI (*.avi)\0*.avi\0\0";
        ofn.nFilterIndex = 1;
        ofn.lpstrFile = buffer.data();
        ofn.nMaxFile = DWORD(buffer.size() - 1);
        ofn.lpstrTitle = "Set capture file name ...";
        ofn.lpstrDefExt = "avi";
        // OFN_NOCHANGEDIR keeps the dialog from moving the current directory, against which a
        // capture path without a folder is resolved.
        ofn.Flags = OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_ENABLEHOOK | OFN_EXPLORER | OFN_ENABLESIZING |
                    OFN_ENABLETEMPLATE;
        ofn.lpfnHook = CaptureFileDialogHook;
        ofn.lpTemplateName = MAKEINTRESOURCE(IDD_SPLIT_FILE_DIALOG);
        chosen = GetSaveFileName(&ofn) != FALSE;
        if (chosen) {
            path = buffer.data();
            reel = g_strChosenReelName;
        }
    }
    if (!chosen)
        return;
    m_strReelName = reel.GetString();
    SetCapturePath(path.GetString());
    m_stcReel.SetWindowText(m_strReelName.c_str());
    // A new path makes the file number, paths and error of the previous capture out of date.
    for (CStatic* field : {&m_stcFileNumber, &m_stcFilePath, &m_stcLogFile, &m_stcLastError})
        field->SetWindowText("");
    m_nLastDiskFree = -2;
    UpdateDiskFree();
}

// One button both starts and stops. A stop is only requested here: m_bCapturing stays set, and
// with it the locks on closing and on the options.
void CCaptureDialog::OnCapture()
{
    if (!m_session)
        return;
    if (m_bCapturing) {
        m_session->StopCapture();
        KillTimer(kNoFramesTimer);
        // A controllable deck is put on freeze after the stop, so the tape doesn't run on.
        if (m_bVcr)
            SendTransport(ED_MODE_FREEZE);
        return;
    }
    if (m_strCapturePath.empty()) {
        MessageBox("A Capture file pathname is required", "Error!", MB_ICONERROR);
        return;
    }
    uint64_t free = 0;
    // When the free space can't be read the check is passed over, and the capture goes ahead.
    if (FreeMegabytes(&free) && free < kDiskReserveMb) {
        MessageBox("Insufficient disk space available", "Error!", MB_ICONERROR);
        return;
    }
    // The check boxes and most changes on the options sheet only write to m_pOptions, so this is
    // where they reach the session. It has to come before StartCapture.
    HandOptions();
    // The deck is set playing before the capture starts, and not sent the command again when it
    // already plays.
    if (m_bVcr && m_session->Graph()->DeviceMode() != ED_MODE_PLAY)
        SendTransport(ED_MODE_PLAY);
    if (FAILED(m_session->StartCapture(m_strCapturePath.c_str()))) {
        ShowLastErrorBox(m_hWnd, (std::string(m_session->GetErrorText()) + "\n\n" + m_strCapturePath).c_str());
        return;
    }
    // Both ways of stopping kill this timer while the session lives on, so a second capture has to
    // start it again.
    SetTimer(kNoFramesTimer, 1000, nullptr);
    m_nNoFrameSeconds = 0;
    m_btnPauseCapture.EnableWindow(TRUE);
    m_btnSplitNow.EnableWindow(TRUE);
    m_btnCapture.SetWindowText("Stop Capture");
    EnableSetUpControls(false);
    m_stcDuration.SetText("00:00:00");
    // Set only after every check and StartCapture have passed; an earlier return leaves the window
    // unlocked.
    m_bCapturing = true;
    m_bPaused = false;
}

void CCaptureDialog::OnPauseCapture()
{
    if (!m_bCapturing || !m_session)
        return;
    if (!m_bPaused) {
        // The flag and the button's caption change only when the session accepts the call, so they
        // keep showing its real state.
        if (SUCCEEDED(m_session->PauseCapture())) {
            m_btnPauseCapture.SetWindowText("Resume");
            m_bPaused = true;
        }
    } else if (SUCCEEDED(m_session->ResumeCapture())) {
        m_btnPauseCapture.SetWindowText("Pause");
        m_bPaused = false;
    }
}

void CCaptureDialog::OnSplitNow()
{
    if (m_bCapturing && m_session)
        m_session->Graph()->RequestSplit();
}

void CCaptureDialog::OnOptions()
{
    if (m_bCapturing || !m_pOptions)
        return;
    COptionValues& o = *m_pOptions;
    COptionsSheet sheet("Capture Options", this);
    COptCapture capture;
    COptSplit split;
    // The pages work on copies of the values. They are read back after OK alone, so a cancelled
    // sheet leaves the options as they were.
    capture.SetCaptureOptions(o.CapSTrig, o.CapSH, o.CapSM, o.CapSS, o.CapSNF, o.CapAvi, o.CapSplit, o.CapSlaveCam,
                              o.CapCurTod);
    split.SetSplitOptions(unsigned(o.SplitSeq), unsigned(o.SplitTrig), unsigned(o.SplitTc), unsigned(o.SplitTod),
                          unsigned(o.SplitDelay));
    sheet.AddPage(&capture);
    sheet.AddPage(&split);
    if (sheet.DoModal() != IDOK)
        return;
    const bool clockBefore = o.CapCurTod;
    capture.GetCaptureOptions(&o.CapSTrig, &o.CapSH, &o.CapSM, &o.CapSS, &o.CapSNF, &o.CapAvi, &o.CapSplit,
                              &o.CapSlaveCam, &o.CapCurTod);
    split.GetSplitOptions(&o.SplitSeq, &o.SplitTrig, &o.SplitTc, &o.SplitTod, &o.SplitDelay);
    // Only a change of CapCurTod is passed to the session at once. The other settings wait until
    // OnCapture hands them over.
    if (clockBefore != o.CapCurTod)
        HandOptions();
    m_chkUseSplitter.SetCheck(o.CapSplit ? BST_CHECKED : BST_UNCHECKED);
    m_chkSlave.SetCheck(o.CapSlaveCam ? BST_CHECKED : BST_UNCHECKED);
    if (m_pHost)
        m_pHost->SaveCaptureOptions();
}

void CCaptureDialog::OnUseSplitter()
{
    if (!m_pOptions)
        return;
    if (m_bCapturing)
        m_chkUseSplitter.SetCheck(m_pOptions->CapSplit ? BST_CHECKED : BST_UNCHECKED);
    else
        m_pOptions->CapSplit = m_chkUseSplitter.GetCheck() == BST_CHECKED;
}

void CCaptureDialog::OnSlaveToCamera()
{
    if (!m_pOptions)
        return;
    if (m_bCapturing)
        m_chkSlave.SetCheck(m_pOptions->CapSlaveCam ? BST_CHECKED : BST_UNCHECKED);
    else
        m_pOptions->CapSlaveCam = m_chkSlave.GetCheck() == BST_CHECKED;
}

void CCaptureDialog::ShowHelp() { ShowHelpPage(m_hWnd, kHelpPage); }

void CCaptureDialog::OnHelpButton() { ShowHelp(); }

BOOL CCaptureDialog::OnHelpInfo(HELPINFO*)
{
    ShowHelp();
    return TRUE;
}

bool CCaptureDialog::FreeMegabytes(uint64_t* megabytes)
{
    // With an error code the query doesn't throw, so a folder that doesn't exist simply gives
    // false and leaves the result untouched.
    std::error_code error;
    const std::string folder = m_strCaptureFolder.empty() ? std::string(".") : m_strCaptureFolder;
    // Uses the space available to this user, in whole units of 1,048,576 bytes rounded down:
    // 5,000,000,000 bytes count as 4768.
    const std::filesystem::space_info space = std::filesystem::space(folder, error);
    if (error)
        return false;
    *megabytes = space.available / 1048576;
    return true;
}

void CCaptureDialog::EnableTransport(bool enable)
{
    for (CHoverButton& button : m_transport)
        button.EnableWindow(enable);
}

// Shows the mode the deck reports, whether it came from a button here or from the deck's own keys.
// The mode is reduced to one button to light, or to -1 for none; a stopped deck has no case and
// lights nothing.
void CCaptureDialog::LightTransport(long mode)
{
    int lit = -1;
    bool steps = false;
    switch (mode) {
    case ED_MODE_PLAY: lit = kPlay; break;
    case ED_MODE_FREEZE:
    case ED_MODE_STEP_FWD:
    case ED_MODE_STEP_REV:
    case 5121:
        lit = kPause;
        // The frame buttons are enabled only while the tape stands on a picture, so leaving these
        // modes disables them again.
        steps = true;
        break;
    case ED_MODE_FF:
    case 5033: lit = kFastForward; break;
    case ED_MODE_REW:
    case 5034: lit = kRewind; break;
    case 5029:
    case 5030:
    case 5122:
    case 5123: lit = kPlayFastForward; break;
    case 5031:
    case 5032:
    case 5035:
    case 5124:
    case 5125: lit = kPlayRewind; break;
    default:
        // Of these two runs of modes, 5103 and 5115 are left out: 5100 lights kPlayFastForward,
        // 5110 lights kPlayRewind, and 5103 lights none.
        if (mode >= 5097 && mode <= 5108 && mode != 5103)
            lit = kPlayFastForward;
        else if (mode >= 5109 && mode <= 5120 && mode != 5115)
            lit = kPlayRewind;
        break;
    }
    if (!m_bVcr)
        return;
    for (int i = 0; i < kTransportCount; ++i)
        m_transport[i].SetLit(i == lit);
    m_transport[kBackFrame].EnableWindow(steps);
    m_transport[kFwdFrame].EnableWindow(steps);
    // A mode that lights no button has no current picture to date, so the date and time go, and
    // the remembered text with them.
    if (lit < 0) {
        m_strLastDateTime.clear();
        m_stcDateTime.SetText("");
    }
    for (CHoverButton& button : m_transport)
        button.Invalidate(FALSE);
}

bool CCaptureDialog::SendTransport(long mode)
{
    if (!m_session)
        return false;
    // The command needs somewhere to report busy, but the answer isn't used; only the return value
    // counts.
    bool busy = false;
    if (!m_session->Graph()->SendTransportCommand(mode, &busy))
        return false;
    // Set only after a command has been sent. Timer 9 runs for seven seconds, and a further
    // command within that time starts it afresh.
    m_bSuppressTransport = true;
    SetTimer(9, 7000, nullptr);
    return true;
}

void CCaptureDialog::Transport(TransportButton button)
{
    if (!m_session)
        return;
    // Any button but Play, Pause included, ends a running capture before its command goes out,
    // since the tape will no longer play normally.
    if (m_bCapturing && button != kPlay) {
        m_session->StopCapture();
        KillTimer(kNoFramesTimer);
    }
    if (!SendTransport(kTransportModes[button]))
        return;
    // A single step leaves the deck paused, so the lit button stays. The others are lit at once,
    // without waiting for the deck to report its new mode.
    if (button == kBackFrame || button == kFwdFrame)
        return;
    for (int i = 0; i < kTransportCount; ++i) {
        m_transport[i].SetLit(i == button);
        m_transport[i].Invalidate(FALSE);
    }
}

BOOL CCaptureDialog::PreTranslateMessage(MSG* pMsg)
{
    // The keys typed into the capture path are the path's, not the deck's.
    if ((pMsg->message == WM_KEYDOWN || pMsg->message == WM_SYSKEYDOWN) && m_session && pMsg->hwnd != m_edtPath.m_hWnd &&
        ::GetFocus() != m_edtPath.m_hWnd) {
        int button = -1;
        switch (pMsg->wParam) {
        // The space bar switches between the two: it pauses while the Play button is checked and
        // plays otherwise.
        case VK_SPACE: button = m_transport[kPlay].m_bChecked ? kPause : kPlay; break;
        case VK_LEFT: button = kBackFrame; break;
        case VK_RIGHT: button = kFwdFrame; break;
        case 'F': button = kFastForward; break;
        case 'R': button = kRewind; break;
        case 'S':
        case VK_OEM_PERIOD: button = kStop; break;
        default: break;
        }
        // A key works only while its button does, so the arrows step frames just in the paused
        // modes. A key that is used returns TRUE and goes no further; otherwise the dialog would
        // also move the focus or press a button with it.
        if (button >= 0 && m_transport[button].IsWindowEnabled()) {
            Transport(TransportButton(button));
            return TRUE;
        }
    }
    return CDialog::PreTranslateMessage(pMsg);
}

void CCaptureDialog::OnMute()
{
    if (m_nVolumeMax == 0)
        return;
    // The click changes the state here and then tells the host, the opposite direction to SetMute.
    m_bMuted = !m_bMuted;
    m_btnMute.SetLit(m_bMuted);
    m_btnMute.Invalidate(FALSE);
    if (m_pHost)
        m_pHost->SetCaptureMute(m_bMuted);
}

void CCaptureDialog::OnHScroll(UINT, UINT, CScrollBar* pScrollBar)
{
    // Every horizontal scroll in the dialog arrives here, so the sender is compared with the
    // slider. The position is asked from the slider itself, as the message carries it only for
    // thumb movements.
    if (pScrollBar && pScrollBar->m_hWnd == m_sldVolume.m_hWnd && m_pHost)
        m_pHost->SetCaptureVolume(m_sldVolume.GetPos());
}

void CCaptureDialog::OnGetMinMaxInfo(MINMAXINFO* lpMMI)
{
    // Windows sends this message while the window is being created, before OnInitDialog has
    // measured it. With the same least and greatest width, the window can change only in height.
    if (m_initialSize.cx > 0) {
        lpMMI->ptMinTrackSize = CPoint(m_initialSize.cx, m_initialSize.cy);
        lpMMI->ptMaxTrackSize.x = m_initialSize.cx;
    }
    CDialog::OnGetMinMaxInfo(lpMMI);
}

void CCaptureDialog::OnSize(UINT nType, int cx, int cy)
{
    CDialog::OnSize(nType, cx, cy);
    // Size messages also arrive before the controls are attached and measured, and a minimised
    // window has no useful height.
    if (!m_wndPreview.m_hWnd || m_nInitialClientHeight == 0 || nType == SIZE_MINIMIZED)
        return;
    // Added height goes to the preview alone. With a first client height of 400, a height of 500
    // makes grow 100: a preview of 240 becomes 340, and a control at 300 moves to 400. Counting
    // from the first positions each time keeps errors from adding up.
    const int grow = std::max(0, cy - m_nInitialClientHeight);
    CRect preview;
    m_wndPreview.GetWindowRect(&preview);
    ScreenToClient(&preview);
    m_wndPreview.SetWindowPos(nullptr, 0, 0, preview.Width(), m_nPreviewHeight + grow, SWP_NOMOVE | SWP_NOZORDER);
    for (const auto& [child, top] : m_below) {
        CRect r;
        ::GetWindowRect(child, &r);
        ScreenToClient(&r);
        ::SetWindowPos(child, nullptr, r.left, top + grow, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    }
    // The video has its own area inside the preview window, which must be told the new size.
    if (m_session && m_session->Graph()) {
        CRect area;
        m_wndPreview.GetClientRect(&area);
        m_session->Graph()->SetPreviewArea(area);
    }
    // The gaps between the moved controls need repainting, which OnEraseBkgnd does.
    Invalidate(TRUE);
}

BOOL CCaptureDialog::OnEraseBkgnd(CDC* pDC)
{
    // Around the children only: the preview paints itself.
    CRect client;
    GetClientRect(&client);
    CRgn region;
    region.CreateRectRgnIndirect(&client);
    for (CWnd* child = GetWindow(GW_CHILD); child; child = child->GetWindow(GW_HWNDNEXT)) {
        // A hidden child paints nothing, so its rectangle stays in the region and gets the
        // background colour.
        if (!child->IsWindowVisible())
            continue;
        CRect r;
        child->GetWindowRect(&r);
        ScreenToClient(&r);
        CRgn hole;
        hole.CreateRectRgnIndirect(&r);
        region.CombineRgn(&region, &hole, RGN_DIFF);
    }
    CBrush face(GetSysColor(COLOR_BTNFACE));
    pDC->FillRgn(&region, &face);
    // Tells Windows that the background is done, so it isn't filled again over the preview.
    return TRUE;
}

// Escape arrives here. The base class would call EndDialog, which only hides a modeless dialog and
// would leave the session running.
void CCaptureDialog::OnCancel() { OnClose(); }

void CCaptureDialog::OnCloseButton() { OnClose(); }

void CCaptureDialog::OnClose()
{
    if (m_bCapturing) {
        MessageBox("A capture is in progress.\r\n\r\nIf you wish to terminate a capture session, please click the "
                   "\"Stop Capture\" button first.",
                   "Capture is in progress", MB_ICONERROR);
        return;
    }
    KillTimer(kDiskTimer);
    if (m_hDevNotify) {
        UnregisterDeviceNotification(m_hDevNotify);
        // Cleared so that the destructor doesn't unregister the same handle again.
        m_hDevNotify = nullptr;
    }
    if (m_session && m_bVcr) {
        bool busy = false;
        // The deck is stopped before TearDown, while the session is there to carry the command.
        m_session->Graph()->SendTransportCommand(ED_MODE_STOP, &busy);
    }
    TearDown(true, S_OK, false);
    if (CWinApp* app = AfxGetApp()) {
        // Position and height are saved under the names RestorePlacement reads; the width is left
        // out because it is fixed.
        CRect r;
        GetWindowRect(&r);
        app->WriteProfileInt(kOptions, "RCWx", r.left);
        app->WriteProfileInt(kOptions, "RCWy", r.top);
        app->WriteProfileInt(kOptions, "RCWh", r.Height());
    }
    if (m_pHost)
        m_pHost->CaptureWindowClosed();
    // Has to come last: destroying the window leads to PostNcDestroy, which deletes this object,
    // so no member may be used afterwards.
    DestroyWindow();
}
