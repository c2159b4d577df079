// CKOBUDlg: the window's size for a picture, the places of its controls, its painting and its
// timers.

#include "app/KOBUDlg.h"

#include "app/PaintedSwitch.h"
#include "app/WindowFit.h"
#include "core/graph/PlayerRenderers.h"
#include "core/graph/PlayGraph.h"

#include "gdi/WinGdi.h"
#include "ui/WindowFrame.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr int kMargin = 10;
constexpr int kGroupGap = 6;
constexpr int kControlsSpacing = 6;
// The smallest outer size the window can be dragged to, frame included, since OnGetMinMaxInfo
// hands both numbers over as ptMinTrackSize.
constexpr int kMinTrackWidth = 340;
constexpr int kMinTrackHeight = 236;

CSize WindowSizeOf(const CWnd& wnd)
{
    CRect r;
    wnd.GetWindowRect(&r);
    return CSize(r.Width(), r.Height());
}

// A two-pixel etched line, the shadow on the left and the highlight on the right; a separator
// without height draws nothing.
void DrawSeparator(HDC dc, const CKOBUDlg::Separator& s)
{
    if (s.height <= 0)
        return;
    RECT shadow{s.x, s.top, s.x + 1, s.top + s.height};
    RECT highlight{s.x + 1, s.top, s.x + 2, s.top + s.height};
    ::FillRect(dc, &shadow, GetSysColorBrush(COLOR_BTNSHADOW));
    ::FillRect(dc, &highlight, GetSysColorBrush(COLOR_BTNHIGHLIGHT));
}

} // namespace

int CKOBUDlg::PanelHeightFor(int clientWidth) const
{
    // This return also guards the division below: with a panel width of 0, every client width ends
    // here.
    if (clientWidth >= m_cxPanel)
        return m_cyPanel;
    // A narrower window shrinks the panel in proportion, and half the divisor is added to round to
    // the nearest pixel. For a 720x120 panel in a client 400 wide: (48000 + 360) / 720 = 67, where
    // plain division would give 66.
    return (clientWidth * m_cyPanel + m_cxPanel / 2) / m_cxPanel;
}

namespace {

// What the fit takes of the window as it is now, in the work area's coordinates.
WindowFitInput FitInputOf(CKOBUDlg& dlg, int64_t width, int64_t height, const RECT& work)
{
    CRect window;
    CRect client;
    dlg.GetWindowRect(&window);
    dlg.GetClientRect(&client);
    WindowFitInput in{};
    in.width = width;
    in.height = height;
    in.frameWidth = window.Width() - client.Width();
    in.frameHeight = window.Height() - client.Height();
    // The 18 is three times kControlsSpacing: the gaps under the buttons, between buttons and seek
    // slider, and between slider and panel. LayoutControls places them with that constant, so a
    // change there has to be made here too.
    in.controlsHeight = WindowSizeOf(dlg.m_btnPlay).cy + WindowSizeOf(dlg.m_sldSeek).cy + 18;
    in.panelWidth = dlg.m_cxPanel;
    in.panelHeight = dlg.m_cyPanel;
    in.left = window.left - work.left;
    in.top = window.top - work.top;
    in.screenWidth = work.right - work.left;
    in.screenHeight = work.bottom - work.top;
    return in;
}

// The screen's work area: a window under the desktop's panels would hide its controls.
RECT WorkArea()
{
    // The full primary screen stands in if the work area cannot be read.
    RECT work{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0);
    return work;
}

// Whether the window sits in the middle of the work area, as it opens (a pixel of rounding either
// way): the window itself, or with the desktop's frame, which the desktop may have added around it.
bool CentredOnWorkArea(CWnd& wnd)
{
    CRect window;
    wnd.GetWindowRect(&window);
    RECT frame{};
    KobuGetDesktopFrame(wnd.m_hWnd, &frame);
    const RECT work = WorkArea();
    // Comparing sums of opposite edges compares doubled centres without halving, so a difference
    // of 2 is one pixel. A window from 100 to 741 in a work area from 0 to 840 gives 841 against
    // 840 and counts as centred.
    const auto centred = [&work](const RECT& r) {
        return std::abs((r.left + r.right) - (work.left + work.right)) <= 2 &&
               std::abs((r.top + r.bottom) - (work.top + work.bottom)) <= 2;
    };
    return centred(window) || centred(RECT{window.left - frame.left, window.top - frame.top,
                                           window.right + frame.right, window.bottom + frame.bottom});
}

} // namespace

void CKOBUDlg::SizeWindowToVideo(int width, int height, bool defaultSize)
{
    // The fit divides by both; a size of nothing has no shape to fit.
    if (width <= 0 || height <= 0 || !m_hWnd)
        return;
    int64_t W = width;
    int64_t H = height;
    if (!defaultSize && m_options.RendererFDAR) {
        // A height of 1088 is counted as 1080 for the forced shape, so 16:9 gives a width of 1920
        // and not 1934. Only the width is derived from it; H itself stays as it came.
        const int64_t shown = H == 1088 ? 1080 : H;
        if (m_options.RendererFDARAspect == 1)
            W = shown * 4 / 3;
        else if (m_options.RendererFDARAspect == 2)
            W = shown * 16 / 9;
    }
    // The swap comes after the forced aspect, which describes the picture before it is turned:
    // 1920x1080 becomes 1080x1920.
    if (VideoTurnedSideways())
        std::swap(W, H);

    const RECT work = WorkArea();
    const WindowFitInput in = FitInputOf(*this, W, H, work);
    WindowFitRect fit = FitWindowToPicture(in);
    RECT desktop{};
    KobuGetDesktopFrame(m_hWnd, &desktop);
    const WindowFitFrame frame{desktop.left, desktop.top, desktop.right, desktop.bottom};
    // This has to be asked before MoveWindow, while the window still has its old place. A window
    // moved off the centre keeps the position the fit gave it.
    if (!defaultSize && CentredOnWorkArea(*this))
        fit = CentredOnScreen(fit, frame, in);
    // This comes last, so that it works on the final position, whether centred or not.
    fit = FrameOnScreen(fit, frame, in);
    // The fit was reckoned from the work area's corner; adding the corner back gives screen
    // coordinates.
    MoveWindow(static_cast<int>(fit.left + work.left), static_cast<int>(fit.top + work.top),
               static_cast<int>(fit.width), static_cast<int>(fit.height), TRUE);
    // Called directly because a move that leaves the size unchanged brings no WM_SIZE, and OnSize
    // does no layout before m_bInitialised is set.
    LayoutControls();
}

void CKOBUDlg::SizeWindowToOpenedVideo(int width, int height)
{
    if (width <= 0 || height <= 0 || !m_hWnd)
        return;
    // The sides are swapped only for this trial fit. SizeWindowToVideo gets them unturned, as it
    // swaps them itself.
    const bool turned = VideoTurnedSideways();
    const WindowFitInput in = FitInputOf(*this, turned ? height : width, turned ? width : height, WorkArea());
    // If the opening size differs from the picture's own width, the window is sized for exactly
    // half the picture: 3840x2160 is passed on as 1920x1080.
    const bool half = OpeningPictureSize(in).width != in.width;
    SizeWindowToVideo(half ? width / 2 : width, half ? height / 2 : height, false);
}

void CKOBUDlg::LayoutControls()
{
    // WM_SIZE can arrive while the dialog is being created, before its buttons exist.
    if (!m_hWnd || !m_btnPlay.GetSafeHwnd())
        return;
    CRect client;
    GetClientRect(&client);
    const int cw = client.Width();
    const int ch = client.Height();
    const CSize button = WindowSizeOf(m_btnPlay);
    // The layout is built upwards from the bottom edge: button row, seek slider, panel, and the
    // video takes what is left.
    const int rowTop = ch - button.cy - kControlsSpacing;

    HDC dc = ::GetDC(m_hWnd);
    // Moves a control without repainting it and cuts its place out of the DC's clip region, so
    // that the background fill further down does not paint over it.
    auto place = [dc](CWnd& wnd, int x, int y, int w, int h) {
        wnd.MoveWindow(x, y, w, h, FALSE);
        ::ExcludeClipRect(dc, x, y, x + w, y + h);
    };

    CHoverButton* const groups[4][3] = {{&m_btnPlay, &m_btnPause, &m_btnStop},
                                        {&m_btnBackFrame, &m_btnFwdFrame, nullptr},
                                        {&m_btnPrevScene, &m_btnNextScene, nullptr},
                                        {&m_btnMarkIn, &m_btnMarkOut, nullptr}};
    int x = kMargin;
    for (int g = 0; g < 4; ++g) {
        if (g > 0) {
            // The two-pixel line sits in the middle of the six-pixel gap. With buttons 24 wide the
            // first group ends at 82, the line starts at 84 and the next group at 88.
            m_separators[g - 1] = Separator{x + 2, rowTop, button.cy};
            x += kGroupGap;
        }
        for (CHoverButton* b : groups[g]) {
            if (!b)
                continue;
            place(*b, x, rowTop, button.cx, button.cy);
            x += button.cx;
        }
    }

    const CSize volume = WindowSizeOf(m_sldVolume);
    const int volumeLeft = cw - 4 - volume.cx;
    place(m_sldVolume, volumeLeft, rowTop + button.cy - volume.cy, volume.cx, volume.cy);
    place(m_btnMute, volumeLeft - 4 - button.cx, rowTop, button.cx, button.cy);
    const int seekHeight = WindowSizeOf(m_sldSeek).cy;
    const int seekTop = rowTop - kControlsSpacing - seekHeight;
    place(m_sldSeek, kMargin, seekTop, std::max(cw - 2 * kMargin, 0), seekHeight);

    const int panelHeight = PanelHeightFor(cw);
    const int panelTop = seekTop - kControlsSpacing - panelHeight;
    m_wndPanel.MoveWindow(0, panelTop, cw, panelHeight, FALSE);
    m_wndVideo.MoveWindow(0, 0, cw, std::max(panelTop, 0), FALSE);
    // Kept for painting: PaintControlArea fills this rectangle, and the black bars end at its top.
    m_rcControls = RECT{0, panelTop + panelHeight, cw, ch};

    ::SelectObject(dc, GetSysColorBrush(COLOR_BTNFACE));
    ::PatBlt(dc, m_rcControls.left, m_rcControls.top, m_rcControls.right - m_rcControls.left,
             m_rcControls.bottom - m_rcControls.top, PATCOPY);
    for (const Separator& s : m_separators)
        DrawSeparator(dc, s);
    ::ReleaseDC(m_hWnd, dc);

    // The moves above were made without repainting, so each control has to be invalidated here.
    for (CWnd* w : std::initializer_list<CWnd*>{&m_btnPlay, &m_btnPause, &m_btnStop, &m_btnBackFrame, &m_btnFwdFrame,
                                                &m_btnPrevScene, &m_btnNextScene, &m_btnMarkIn, &m_btnMarkOut,
                                                &m_btnMute, &m_sldVolume})
        w->InvalidateRect(nullptr, FALSE);
    m_sldSeek.InvalidateRect(nullptr, TRUE);
    PumpPaintMessages();

    RECT picture{};
    RECT panel{};
    HandGraphRectangles(cw, panelTop, panelHeight, picture, panel);
    if (PaintsBlackBars()) {
        HDC bars = ::GetDC(m_hWnd);
        // Shifts the panel's rectangle down into the dialog's client coordinates, which
        // PaintBlackBars uses for its clipping.
        OffsetRect(&panel, 0, panelTop);
        PaintBlackBars(*CDC::FromHandle(bars), picture, panel);
        ::ReleaseDC(m_hWnd, bars);
    }
    m_wndVideo.InvalidateRect(nullptr, TRUE);
    m_wndPanel.InvalidateRect(nullptr, TRUE);
}

void CKOBUDlg::PaintControlArea(CDC& dc)
{
    dc.FillSolidRect(&m_rcControls, GetSysColor(COLOR_BTNFACE));
    for (const Separator& s : m_separators)
        DrawSeparator(dc.m_hDC, s);
}

// Everything above the controls but the fitted picture and panel turns black.
void CKOBUDlg::PaintBlackBars(CDC& dc, const RECT& picture, const RECT& panel)
{
    // The exclusions below would otherwise stay in the caller's DC; RestoreDC takes them off
    // again.
    const int saved = ::SaveDC(dc.m_hDC);
    if (!IsRectEmpty(&picture))
        ::ExcludeClipRect(dc.m_hDC, picture.left, picture.top, picture.right, picture.bottom);
    if (!IsRectEmpty(&panel))
        ::ExcludeClipRect(dc.m_hDC, panel.left, panel.top, panel.right, panel.bottom);
    RECT above{0, 0, m_rcControls.right, m_rcControls.top};
    ::FillRect(dc.m_hDC, &above, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
    ::RestoreDC(dc.m_hDC, saved);
}

bool CKOBUDlg::PaintsBlackBars()
{
    // Settings 3, 4 and 6 have bars whatever the other options say, 1 and 2 only with a forced
    // aspect.
    const int r = m_options.Renderer;
    // madVR, which only the MP4/MOV player asks for (for turned pictures), paints its own window.
    return r == 3 || r == 4 || r == 6 || (m_options.RendererFDAR && (r == 1 || r == 2)) ||
           (Player() && Player()->TurnsPicture() && Player()->VideoRendererKind() == RendererMadVr);
}

void CKOBUDlg::OnPaint()
{
    if (IsIconic()) {
        CPaintDC dc(this);
        SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.m_hDC), 0);
        CRect rect;
        GetClientRect(&rect);
        const int x = (rect.Width() - GetSystemMetrics(SM_CXICON) + 1) / 2;
        const int y = (rect.Height() - GetSystemMetrics(SM_CYICON) + 1) / 2;
        dc.DrawIcon(x, y, m_hIcon);
        return;
    }
    {
        // The inner block ends this CPaintDC before CDialog::OnPaint runs, which begins a paint of
        // its own.
        CPaintDC dc(this);
        PaintControlArea(dc);
        RECT picture{};
        RECT panel{};
        if (PaintsBlackBars()) {
            // The panel keeps its height but is set directly on top of the control area: a height
            // of 80 with controls starting at 500 gives 420 to 500.
            if (GetFittedRectangles(picture, panel) && !IsRectEmpty(&panel)) {
                const int height = panel.bottom - panel.top;
                panel.bottom = m_rcControls.top;
                panel.top = panel.bottom - height;
            }
            PaintBlackBars(dc, picture, panel);
        }
    }
    CDialog::OnPaint();
    OnMainWindowPainted(m_hWnd);
}

void CKOBUDlg::OnGetMinMaxInfo(MINMAXINFO* lpMMI)
{
    lpMMI->ptMinTrackSize.x = kMinTrackWidth;
    lpMMI->ptMinTrackSize.y = kMinTrackHeight;
}

void CKOBUDlg::OnSize(UINT nType, int cx, int cy)
{
    CDialog::OnSize(nType, cx, cy);
    // Sizes that arrive during creation are ignored until the dialog is initialised.
    if (m_bInitialised)
        LayoutControls();
}

// ---------------------------------------------------------------------------------------------
// Timers

namespace {

// A timer of the window: started again when it runs, its id kept in its slot, 0 when stopped.
void StartTimerIn(CWnd& wnd, UINT_PTR& slot, UINT_PTR id, UINT period)
{
    if (slot)
        wnd.KillTimer(id);
    // SetTimer returns 0 when it fails, so the slot then reads as stopped and StopTimerIn leaves
    // it alone.
    slot = wnd.SetTimer(id, period);
}

void StopTimerIn(CWnd& wnd, UINT_PTR& slot, UINT_PTR id)
{
    if (slot) {
        wnd.KillTimer(id);
        slot = 0;
    }
}

} // namespace

void CKOBUDlg::StartPositionTimer() { StartTimerIn(*this, m_nPositionTimer, kPositionTimerId, 100); }
void CKOBUDlg::StopPositionTimer() { StopTimerIn(*this, m_nPositionTimer, kPositionTimerId); }

void CKOBUDlg::StartProgressTimer()
{
    // Both are cleared before the timer starts, so each run counts from zero.
    m_nProgressTicks = 0;
    m_bToolProgressed = 0;
    StartTimerIn(*this, m_nProgressTimer, kProgressTimerId, 200);
}

void CKOBUDlg::StopProgressTimer()
{
    StopTimerIn(*this, m_nProgressTimer, kProgressTimerId);
    m_nProgressTicks = 0;
}

void CKOBUDlg::StartSeekTimer(UINT period, int count)
{
    // The target is stored before the timer starts; a period of 0 means the usual 200 ms.
    m_nSeekTarget = count;
    StartTimerIn(*this, m_nSeekTimer, kSeekTimerId, period ? period : 200);
}

// Starts the 200 ms wait afresh and leaves m_nSeekTarget as StartSeekTimer set it.
void CKOBUDlg::RestartSeekTimer() { StartTimerIn(*this, m_nSeekTimer, kSeekTimerId, 200); }
void CKOBUDlg::StopSeekTimer() { StopTimerIn(*this, m_nSeekTimer, kSeekTimerId); }
void CKOBUDlg::StartTimer5() { StartTimerIn(*this, m_nTimer5, kTimer5Id, 1000); }
void CKOBUDlg::StopTimer5() { StopTimerIn(*this, m_nTimer5, kTimer5Id); }
