// The map window itself: its making, layout and placement, colours, buttons and keys, closing.

#include "propsmap/MapDialog.h"

#include "core/window/ProgressWnd.h"
#include "propsmap/MapWindowOwner.h"
#include "resources/MapDialogIds.h"
#include "resources/ResourceIds.h"
#include "win32/Profile.h"

#include <algorithm>

namespace {

constexpr char kOptions[] = "Options";
constexpr int kLeastHeight = 200;

} // namespace

BEGIN_MESSAGE_MAP(CMapDialog, CDialog)
    ON_WM_SIZE()
    ON_WM_GETMINMAXINFO()
    ON_WM_ERASEBKGND()
    ON_WM_CTLCOLOR()
    ON_WM_TIMER()
    ON_WM_CLOSE()
    ON_BN_CLICKED(IDC_MAP_FOLLOW, &CMapDialog::OnFollow)
    ON_BN_CLICKED(IDC_MAP_OVERVIEW, &CMapDialog::OnOverview)
    ON_BN_CLICKED(IDC_MAP_RESET, &CMapDialog::OnReset)
    ON_BN_CLICKED(IDC_MAP_PRINT, &CMapDialog::OnPrint)
    ON_BN_CLICKED(IDC_MAP_BROWSER, &CMapDialog::OnBrowser)
    ON_BN_CLICKED(IDC_MAP_CLOSE, &CMapDialog::OnCloseButton)
    ON_BN_CLICKED(IDC_MAP_GET_TRACK, &CMapDialog::OnGetTrack)
    ON_MESSAGE(WM_GPS_FIX, &CMapDialog::OnGpsFix)
    ON_MESSAGE(WM_MAP_EXPORT_DONE, &CMapDialog::OnExportDone)
END_MESSAGE_MAP()

CMapDialog::CMapDialog(IMapWindowOwner* owner) : CDialog(IDD_MAP_DIALOG), m_owner(owner)
{
    m_icon = ::LoadIcon(AfxGetInstanceHandle(), MAKEINTRESOURCE(IDR_MAINFRAME));
}

CMapDialog::~CMapDialog() = default;

BOOL CMapDialog::Create() { return CDialog::Create(IDD_MAP_DIALOG, CWnd::GetDesktopWindow()); }

BOOL CMapDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    // A zero slot means that the timer is not running, which StartTimer and StopTimer rely on.
    m_retryTimer = m_fixTimer = m_progressTimer = 0;
    m_hasGps = m_singleLocation = m_mapReady = false;
    m_family = 0;
    SetIcon(m_icon, TRUE);
    SetIcon(m_icon, FALSE);
    m_close.SubclassDlgItem(IDC_MAP_CLOSE, this);
    m_reset.SubclassDlgItem(IDC_MAP_RESET, this);
    m_print.SubclassDlgItem(IDC_MAP_PRINT, this);
    m_follow.SubclassDlgItem(IDC_MAP_FOLLOW, this);
    m_overview.SubclassDlgItem(IDC_MAP_OVERVIEW, this);
    m_getTrack.SubclassDlgItem(IDC_MAP_GET_TRACK, this);
    m_browserButton.SubclassDlgItem(IDC_MAP_BROWSER, this);

    m_browser.CreateInPlaceOf(this);

    // The radio buttons are as wide as their mark and their text.
    CRect r;
    m_close.GetWindowRect(&r);
    // The bar at the bottom is the Close button's height plus 4 pixels; Layout counts it from the
    // lower edge.
    m_barHeight = r.Height() + 4;
    auto radioWidth = [&](CButton& radio) {
        CRect mark;
        radio.GetWindowRect(&mark);
        m_radioHeight = std::max(m_radioHeight, mark.Height());
        CClientDC dc(&radio);
        CFont* old = dc.SelectObject(radio.GetFont());
        CString text;
        radio.GetWindowText(text);
        const int width = mark.Width() + dc.GetTextExtent(text).cx;
        dc.SelectObject(old);
        return width;
    };
    m_follow.GetWindowRect(&r);
    m_radioHeight = r.Height();
    m_followWidth = radioWidth(m_follow);
    m_overviewWidth = radioWidth(m_overview);
    // The distance of the radios' top from the lower edge: a bar of 27 and a radio of 17 give 27 -
    // 5 + 4 = 26.
    m_radioOffset = m_barHeight - (m_barHeight - m_radioHeight) / 2 + 4;
    CRect window, client;
    GetWindowRect(&window);
    GetClientRect(&client);
    int buttons = 0;
    for (CButton* b : {&m_print, &m_browserButton, &m_getTrack, &m_reset, &m_close}) {
        b->GetWindowRect(&r);
        buttons += r.Width();
    }
    // The frame is added because the minimum applies to the whole window, not its client area. The
    // 80 exceeds the 56 pixels of margins and gaps in Layout, which leaves 24 between Print and
    // Follow at the least width.
    m_minimumWidth = buttons + m_followWidth + m_overviewWidth + (window.Width() - client.Width()) + 80;

    // Needs m_minimumWidth, so it comes after the measuring. Layout follows because a restore may
    // change nothing and so cause no size message.
    RestorePlacement();
    Layout();
    m_follow.SetCheck(m_followMode == 1 ? BST_CHECKED : BST_UNCHECKED);
    m_overview.SetCheck(m_followMode == 1 ? BST_UNCHECKED : BST_CHECKED);
    m_browser.Navigate(kMapPageUrl);
    return TRUE;
}

void CMapDialog::RestorePlacement()
{
    CWinApp* app = AfxGetApp();
    if (!app)
        return;
    int x = int(app->GetProfileInt(kOptions, "RGWx", -1));
    int y = int(app->GetProfileInt(kOptions, "RGWy", -1));
    int h = int(app->GetProfileInt(kOptions, "RGWh", -1));
    const int w = int(app->GetProfileInt(kOptions, "RGWw", -1));
    // A height or width that was never saved reads as -1 and fails this test, so the window keeps
    // the placement it was created with.
    if (h < kLeastHeight || w < m_minimumWidth)
        return;
    x = std::max(x, 0);
    y = std::max(y, 0);
    const int screenW = GetSystemMetrics(SM_CXSCREEN), screenH = GetSystemMetrics(SM_CYSCREEN);
    if (x >= screenW - 20 || y >= screenH - 20)
        return;
    // The height is cut first, and the window moves up only if too little is left: on a screen
    // 1080 high, y 950 with h 400 becomes h 130, then h 200 at y 880.
    if (y + h > screenH)
        h = screenH - y;
    if (h < kLeastHeight) {
        h = kLeastHeight;
        y = screenH - kLeastHeight;
    }
    if (x + w > screenW)
        x = screenW - w;
    SetWindowPos(nullptr, x, y, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
}

void CMapDialog::SavePlacement()
{
    CWinApp* app = AfxGetApp();
    CRect r;
    GetWindowRect(&r);
    if (!app)
        return;
    app->WriteProfileInt(kOptions, "RGWx", r.left);
    app->WriteProfileInt(kOptions, "RGWy", r.top);
    app->WriteProfileInt(kOptions, "RGWh", r.Height());
    app->WriteProfileInt(kOptions, "RGWw", r.Width());
}

void CMapDialog::Layout()
{
    // Size messages can come before OnInitDialog has attached the buttons; there is nothing to
    // place then.
    if (!m_close.GetSafeHwnd())
        return;
    CRect client;
    GetClientRect(&client);
    const int cw = client.Width(), ch = client.Height();
    // The map takes what the bar leaves, and the max keeps a very small client area from giving a
    // negative height.
    if (m_browser.GetSafeHwnd())
        m_browser.MoveWindow(0, 0, cw, std::max(0, ch - m_barHeight - 4));
    const int y = ch - m_barHeight;
    auto place = [](CWnd& w, int x, int top) {
        CRect r;
        w.GetWindowRect(&r);
        w.SetWindowPos(nullptr, x, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        return r.Width();
    };
    auto widthOf = [](CWnd& w) {
        CRect r;
        w.GetWindowRect(&r);
        return r.Width();
    };
    // Placed from the right edge leftwards, each x being the last one less a gap and the control's
    // width. With a client width of 800 and buttons 75 wide, Close goes to 721 and Reset to 630.
    int x = cw - 4 - widthOf(m_close);
    place(m_close, x, y);
    x -= 16 + widthOf(m_reset);
    place(m_reset, x, y);
    x -= 8 + widthOf(m_getTrack);
    place(m_getTrack, x, y);
    x -= 8 + m_overviewWidth;
    m_overview.SetWindowPos(nullptr, x, ch - m_radioOffset, m_overviewWidth, m_radioHeight,
                            SWP_NOZORDER | SWP_NOACTIVATE);
    x -= 8 + m_followWidth;
    m_follow.SetWindowPos(nullptr, x, ch - m_radioOffset, m_followWidth, m_radioHeight, SWP_NOZORDER | SWP_NOACTIVATE);
    // These two go from the left edge; place returns the width, so Print starts 8 pixels after the
    // browser button.
    const int browserWidth = place(m_browserButton, 4, y);
    place(m_print, browserWidth + 12, y);
}

void CMapDialog::OnSize(UINT type, int cx, int cy)
{
    CDialog::OnSize(type, cx, cy);
    Layout();
}

void CMapDialog::OnGetMinMaxInfo(MINMAXINFO* info)
{
    info->ptMinTrackSize.x = m_minimumWidth;
    info->ptMinTrackSize.y = kLeastHeight;
}

BOOL CMapDialog::OnEraseBkgnd(CDC* dc)
{
    CRect client;
    GetClientRect(&client);
    dc->FillSolidRect(&client, RGB(255, 255, 255));
    // TRUE tells Windows that the background is painted, so it does not erase it again.
    return TRUE;
}

HBRUSH CMapDialog::OnCtlColor(CDC* dc, CWnd* wnd, UINT kind)
{
    if (kind == CTLCOLOR_EDIT || kind == CTLCOLOR_LISTBOX || kind == CTLCOLOR_DLG || kind == CTLCOLOR_SCROLLBAR)
        return CDialog::OnCtlColor(dc, wnd, kind);
    dc->SetBkColor(0x00FFFF);
    return static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH));
}

BOOL CMapDialog::PreTranslateMessage(MSG* msg)
{
    if (msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN) {
        // The high bit of GetKeyState says that Ctrl is held. TRUE ends the key's handling here,
        // before it is dispatched to the browser.
        if (msg->wParam == 'W' && (GetKeyState(VK_CONTROL) & 0x8000)) {
            OnBrowser();
            return TRUE;
        }
        // The page is never reloaded by the user.
        if (msg->wParam == VK_F5)
            return TRUE;
    }
    return CDialog::PreTranslateMessage(msg);
}

void CMapDialog::OnFollow()
{
    // The choice is kept even without GPS data, when no script is called.
    m_followMode = 1;
    if (m_hasGps)
        m_browser.CallScript("qL", {"f"});
}

void CMapDialog::OnOverview()
{
    // With a single location the mode is stored but the page is not told; ShowModeButtons hides
    // the radios in that case.
    m_followMode = 2;
    if (m_hasGps && !m_singleLocation)
        m_browser.CallScript("qL", {"o"});
}

void CMapDialog::OnReset() { m_browser.CallScript("qK"); }

void CMapDialog::OnPrint() { m_browser.PrintWithHeader((m_videoPath + "&b&p").c_str()); }

void CMapDialog::OnBrowser()
{
    if (m_owner)
        m_owner->OpenBrowserMap(this);
}

void CMapDialog::OnCloseButton() { OnClose(); }

void CMapDialog::OnClose()
{
    // Killing the timers needs the window handle and saving the placement needs the live window,
    // so both come before DestroyWindow.
    StopTimer(m_progressTimer);
    StopTimer(m_retryTimer);
    StopTimer(m_fixTimer);
    // A running export ends with the window; its partial file goes.
    if (m_export)
        EndExport(true);
    SavePlacement();
    if (m_owner)
        m_owner->DetachMapWindow();
    DestroyWindow();
}

void CMapDialog::StartTimer(UINT_PTR id, UINT ms, UINT_PTR& slot, Clock::time_point* started)
{
    // A running timer keeps its period and start time. If SetTimer fails, the slot stays 0 and a
    // later call tries again.
    if (slot)
        return;
    slot = SetTimer(id, ms, nullptr);
    if (started)
        *started = Clock::now();
}

void CMapDialog::StopTimer(UINT_PTR& slot)
{
    if (slot && m_hWnd)
        KillTimer(slot);
    // Cleared even when the window is gone, so that a later StartTimer is not refused.
    slot = 0;
}

void CMapDialog::ShowModeButtons()
{
    // Hiding does not close the gaps: Layout still reserves the places of these three.
    const int show = m_singleLocation ? SW_HIDE : SW_SHOW;
    m_follow.ShowWindow(show);
    m_overview.ShowWindow(show);
    m_getTrack.ShowWindow(show);
}
