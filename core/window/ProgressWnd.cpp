/*
 * Shows a progress window with text, a bar, a time estimate and a Cancel button while the caller
 * works on the same thread. Create builds the window hidden, BeginModal or SetPos shows it, and
 * DestroyWindow gives the disabled owner back its input. The caller reports progress through
 * SetPos and has to call PeekAndPump or PumpMessages regularly, since input is handled there.
 * Cancelling sets m_bCancelled, which stops the pumping but does not interrupt the caller's work.
 */
#include "core/window/ProgressWnd.h"

#include <cstdarg>
#include <cstring>
#include <string>

namespace {

// Cuts UTF-8 text to at most n characters.
std::string CutToCharacters(const std::string& s, size_t n)
{
    size_t chars = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        // UTF-8 continuation bytes have the form 10xxxxxx, so only other bytes start a character.
        // The limit is tested at such a start, which keeps the last character whole: cutting "é"
        // followed by "a" to one character keeps both bytes of "é".
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            if (chars == n)
                return s.substr(0, i);
            ++chars;
        }
    }
    return s;
}

// One message taken from the queue and handled as the message loop would; FALSE for WM_QUIT.
BOOL PumpOne()
{
    if (CWinThread* thread = AfxGetThread())
        return thread->PumpMessage();
    MSG msg;
    // An empty queue counts as success, because FALSE is reserved for WM_QUIT.
    if (!::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
        return TRUE;
    if (msg.message == WM_QUIT)
        return FALSE;
    if (!CWnd::WalkPreTranslateTree(nullptr, &msg)) {
        ::TranslateMessage(&msg);
        ::DispatchMessage(&msg);
    }
    return TRUE;
}

} // namespace

BEGIN_MESSAGE_MAP(CProgressWnd, CWnd)
    ON_WM_ERASEBKGND()
    ON_BN_CLICKED(IDC_PROGRESS_CANCEL, &CProgressWnd::OnCancel)
END_MESSAGE_MAP()

CProgressWnd::CProgressWnd() { CommonConstruct(); }

CProgressWnd::CProgressWnd(CWnd* pParent, LPCTSTR pszTitle, BOOL bSmooth)
{
    // Has to come before Create, which uses the line count and the Cancel label set there.
    CommonConstruct();
    m_strTitle = pszTitle ? pszTitle : "Progress";
    Create(pParent, m_strTitle, bSmooth);
}

// Runs this class's DestroyWindow, so an owner disabled by BeginModal is enabled again even when
// the caller never closed the window.
CProgressWnd::~CProgressWnd() { DestroyWindow(); }

void CProgressWnd::CommonConstruct()
{
    m_hWndDisabled = nullptr;
    m_bNewStyleBar = FALSE;
    m_bCancelled = 0;
    m_bModal = 0;
    m_nPos = 0;
    m_nPrevPos = -1;
    // No real percentage is -1, so the first SetPos writes the caption even at 0 percent.
    m_nPrevPercent = -1;
    m_nStep = 1;
    m_nMaxValue = 100;
    m_nMinValue = 0;
    m_nNumTextLines = 2;
    m_tStart = time(nullptr);
    // Zero lies far in the past, so the two-second wait between estimates does not hold back the
    // first one.
    m_tLastUpdate = 0;
    m_strTitle = "Progress";
    m_strCancelLabel = " Cancel ";
}

BOOL CProgressWnd::Create(CWnd* pParent, LPCTSTR pszTitle, BOOL bSmooth)
{
    if (GetSafeHwnd())
        return TRUE;
    if (pszTitle)
        m_strTitle = pszTitle;
    LPCTSTR cls = AfxRegisterWndClass(CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS, ::LoadCursor(nullptr, IDC_APPSTARTING),
                                      ::GetSysColorBrush(COLOR_BTNFACE));
    NONCLIENTMETRICS ncm{};
    ncm.cbSize = sizeof ncm;
    ::SystemParametersInfo(SPI_GETNONCLIENTMETRICS, sizeof ncm, &ncm, 0);
    // The object may be created again after its window was destroyed, and the font of the earlier
    // window has to be released first.
    m_font.DeleteObject();
    m_font.CreateFontIndirect(&ncm.lfMessageFont);

    CWnd* owner = pParent ? pParent : AfxGetMainWnd();
    if (!CreateEx(WS_EX_DLGMODALFRAME, cls, m_strTitle, WS_POPUP | WS_CAPTION, 0, 0, 390, 130, owner->GetSafeHwnd(), nullptr))
        return FALSE;
    // The controls start with empty rectangles and get their places in ResizeToFit, once the font
    // is known.
    const CRect none(0, 0, 0, 0);
    if (!m_Text.Create("", WS_CHILD | WS_VISIBLE | SS_NOPREFIX | SS_LEFTNOWORDWRAP, none, this, IDC_PROGRESS_TEXT))
        return FALSE;
    const DWORD barStyle = WS_CHILD | WS_VISIBLE | (bSmooth ? PBS_SMOOTH : 0u);
    if (!m_wndProgress.Create(barStyle, none, this, IDC_PROGRESS_BAR))
        return FALSE;
    if (!m_CancelButton.Create(m_strCancelLabel, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, none, this,
                               IDC_PROGRESS_CANCEL))
        return FALSE;
    if (!m_TimeText.Create("", WS_CHILD | WS_VISIBLE | SS_NOPREFIX | SS_LEFTNOWORDWRAP, none, this, IDC_PROGRESS_TIME))
        return FALSE;
    m_Text.SetFont(&m_font, TRUE);
    m_CancelButton.SetFont(&m_font, TRUE);
    m_TimeText.SetFont(&m_font, TRUE);

    // The final size has to be set before centring, as the 390 by 130 given at creation is only
    // provisional.
    ResizeToFit(m_nNumTextLines);
    CenterWindow();
    OSVERSIONINFO version{};
    version.dwOSVersionInfoSize = sizeof version;
    m_bNewStyleBar = ::GetVersionEx(&version) && version.dwMajorVersion > 5;
    return TRUE;
}

void CProgressWnd::ResizeToFit(int nLines)
{
    if (!GetSafeHwnd())
        return;
    CClientDC dc(this);
    CFont* old = dc.SelectObject(&m_font);
    // A block of text lines from (10, 10), 390 pixels wide.
    CRect line(10, 10, 400, 10);
    // Measures without drawing. The height of one line is used later for the time text, and the
    // block of nLines lines gives the height of the message text.
    dc.DrawText("M", 1, &line, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    std::string block = "M";
    for (int i = 1; i < nLines; ++i)
        block += "\nM";
    CRect text(10, 10, 400, 10);
    dc.DrawText(block.c_str(), static_cast<int>(block.size()), &text, DT_CALCRECT | DT_NOPREFIX);
    // DT_CALCRECT shrinks the rectangle to the width of the letter, so the full width is put back.
    text.right = 400;
    const CSize caption = dc.GetTextExtent(m_strCancelLabel + "  ");
    dc.SelectObject(old);

    const int buttonWidth = caption.cx + 7 * ::GetSystemMetrics(SM_CXEDGE);
    const int buttonHeight = caption.cy + 4 * ::GetSystemMetrics(SM_CYEDGE);
    const CRect button(text.right - buttonWidth, text.bottom + 10, text.right, text.bottom + 10 + buttonHeight);
    // The bar takes two thirds of the button's height and is centred on it: a button 24 high gives
    // a bar 16 high, placed 4 below the button's top.
    const int barHeight = buttonHeight * 2 / 3;
    const int barTop = button.top + (buttonHeight - barHeight) / 2;
    const CRect bar(text.left, barTop, button.left - 10, barTop + barHeight);
    const CRect time(bar.left, bar.bottom + 5, bar.right, bar.bottom + 5 + line.Height());

    m_Text.MoveWindow(&text);
    m_CancelButton.MoveWindow(&button);
    m_wndProgress.MoveWindow(&bar);
    m_TimeText.MoveWindow(&time);

    CRect client(0, 0, text.right + 10, std::max(button.bottom, time.bottom) + 10);
    ::AdjustWindowRectEx(&client, GetStyle(), FALSE, GetExStyle());
    // The adjusted rectangle starts at negative coordinates because of the frame, so only its
    // width and height are used and the window stays where it is.
    SetWindowPos(nullptr, 0, 0, client.Width(), client.Height(), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    Invalidate();
}

BOOL CProgressWnd::BeginModal()
{
    if (!GetSafeHwnd() && !Create(AfxGetMainWnd(), "Progress"))
        return FALSE;
    // The highest enabled window of the owner chain.
    HWND top = nullptr;
    // The walk stops at the first disabled window, so one that somebody else disabled is neither
    // remembered nor enabled later.
    for (HWND h = ::GetParent(m_hWnd); h && ::IsWindowEnabled(h); h = ::GetParent(h))
        top = h;
    if (top) {
        ::EnableWindow(top, FALSE);
        m_hWndDisabled = top;
    }
    ShowWindow(SW_SHOW);
    m_CancelButton.ShowWindow(SW_SHOW);
    SetFocus();
    // Restarts the clock, so that time spent between construction and this call does not distort
    // the estimate.
    m_tStart = time(nullptr);
    m_bModal = TRUE;
    return TRUE;
}

// The arguments are ignored: the range is fixed at 0 to 100 with a step of 1, so positions are
// percentages after this call.
void CProgressWnd::SetRange(int, int, int)
{
    if (!GetSafeHwnd())
        return;
    m_wndProgress.SendMessage(PBM_SETRANGE, 0, MAKELPARAM(0, 100));
    m_nMinValue = 0;
    m_nMaxValue = 100;
    m_nStep = 1;
    m_wndProgress.SendMessage(PBM_SETSTEP, 1);
}

void CProgressWnd::FocusForModal()
{
    if (!m_bModal)
        return;
    // Focus on the window or its Cancel button is left alone, so the user can still work the
    // button from the keyboard.
    HWND focus = ::GetFocus();
    if (focus != m_hWnd && focus != m_CancelButton.GetSafeHwnd())
        SetFocus();
}

void CProgressWnd::UpdateRemaining(int nPercent)
{
    const time_t now = time(nullptr);
    const long long elapsed = static_cast<long long>(now - m_tStart);
    // Gives no estimate in the first five seconds or at 0 percent, which would divide by zero, and
    // renews it at most every two seconds.
    if (elapsed < 5 || nPercent <= 0 || now - m_tLastUpdate < 2)
        return;
    // Assumes that the rest goes at the average speed so far. With 25 percent done after 60
    // seconds, 75 * 60 / 25 = 180 seconds remain, shown as 180 / 60 + 1 = 4 minutes.
    const long long remaining = (100 - nPercent) * elapsed / nPercent;
    if (remaining >= 3600) {
        const long long hours = remaining / 3600;
        const long long minutes = (remaining - hours * 3600) / 60;
        m_strTimeRemaining.Format("%d Hours %d Mins Remaining", static_cast<int>(hours), static_cast<int>(minutes + 1));
    } else if (remaining < 60) {
        // Rounds to the nearest five seconds: 41 gives 40 and 42 gives 45. At one second or less
        // the earlier text stays.
        if (remaining > 1)
            m_strTimeRemaining.Format("%d Seconds Remaining", static_cast<int>((remaining + 3) / 5 * 5));
    } else {
        m_strTimeRemaining.Format("%d Minutes Remaining", static_cast<int>(remaining / 60 + 1));
    }
    m_TimeText.SetWindowText(m_strTimeRemaining);
    m_tLastUpdate = now;
}

int CProgressWnd::SetPos(int nPos)
{
    if (!GetSafeHwnd())
        return m_nPos;
    if (!IsWindowVisible())
        ShowWindow(SW_SHOW);
    FocusForModal();

    m_nPos = nPos;
    int percent = 0;
    // Adding 0.5 rounds to the nearest whole percent. An empty range skips the division and stays
    // at 0.
    if (m_nMaxValue > m_nMinValue)
        percent = static_cast<int>((nPos - m_nMinValue) * 100.0 / (m_nMaxValue - m_nMinValue) + 0.5);
    // The caption is rewritten only when the whole percentage changes, which spares the title bar
    // in calls that move by less.
    if (percent != m_nPrevPercent) {
        m_nPrevPercent = percent;
        CString caption;
        caption.Format("%s [%d%%]", m_strTitle.GetString(), percent);
        SetWindowText(caption);
    }
    UpdateRemaining(percent);

    if (nPos < m_nMaxValue) {
        // Newer Windows versions animate a bar moving forward but show a step back at once, so
        // going one too far and then back makes the bar appear at its place without delay.
        if (m_bNewStyleBar)
            m_wndProgress.SendMessage(PBM_SETPOS, static_cast<WPARAM>(nPos + 1));
        return static_cast<int>(m_wndProgress.SendMessage(PBM_SETPOS, static_cast<WPARAM>(nPos)));
    }
    m_wndProgress.SendMessage(PBM_SETPOS, static_cast<WPARAM>(m_nMaxValue));
    if (m_bNewStyleBar) {
        // At the end there is no room to go one further, so the bar steps back by one and forward
        // again.
        m_wndProgress.SendMessage(PBM_SETPOS, static_cast<WPARAM>(m_nMaxValue - 1));
        m_wndProgress.SendMessage(PBM_SETPOS, static_cast<WPARAM>(m_nMaxValue));
    }
    // The full bar is drawn before the caller goes on.
    MSG msg;
    while (::PeekMessage(&msg, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE))
        ::DispatchMessage(&msg);
    m_wndProgress.UpdateWindow();
    return m_nMaxValue;
}

void CProgressWnd::SetText(LPCTSTR fmt, ...)
{
    if (!GetSafeHwnd() || !fmt)
        return;
    va_list args;
    va_start(args, fmt);
    CString text;
    text.FormatV(fmt, args);
    va_end(args);
    m_Text.SetWindowText(CutToCharacters(text.StdString(), 511).c_str());
}

bool CProgressWnd::TreatInput(const MSG& msg)
{
    // Escape arrives as a character only after its key press has been translated, so it is
    // recognised on a later message than the press itself.
    if (msg.message == WM_CHAR && msg.wParam == VK_ESCAPE)
        OnCancel();
    // Acts on the button release itself, before the message is dispatched and the button can
    // report a click.
    if (m_bModal && msg.message == WM_LBUTTONUP && msg.hwnd == m_CancelButton.GetSafeHwnd())
        OnCancel();
    return m_bCancelled != 0;
}

void CProgressWnd::PeekAndPump()
{
    FocusForModal();
    KobuProcessUiEvents();
    MSG msg;
    // The message is only looked at here, so TreatInput sees it before PumpOne takes it from the
    // queue and handles it.
    while (!m_bCancelled && ::PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
        TreatInput(msg);
        // PumpOne has already taken WM_QUIT, so it is posted again for the outer message loop to
        // end as well.
        if (!PumpOne()) {
            ::PostQuitMessage(0);
            return;
        }
        if (!m_bCancelled)
            KobuProcessUiEvents();
    }
}

void CProgressWnd::PumpMessages()
{
    FocusForModal();
    KobuProcessUiEvents();
    MSG msg;
    // Input only: the keyboard's and the mouse's messages.
    auto next = [&msg] {
        return ::PeekMessage(&msg, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE) ||
               ::PeekMessage(&msg, nullptr, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE);
    };
    // Keyboard messages are taken before mouse messages, and a cancel ends the loop with the
    // remaining input still in the queue.
    while (!m_bCancelled && next()) {
        TreatInput(msg);
        ::TranslateMessage(&msg);
        ::DispatchMessage(&msg);
        if (!m_bCancelled)
            KobuProcessUiEvents();
    }
}

void CProgressWnd::OnCancel()
{
    // The window is hidden but not destroyed here, and the caller has to look at this flag to stop
    // its work.
    m_bCancelled = TRUE;
    if (GetSafeHwnd() && IsWindowVisible())
        ShowWindow(SW_HIDE);
    // Posted rather than sent, so the window closes on a later pass through the queue and not
    // while its own handler is running.
    if (m_bModal && GetSafeHwnd())
        PostMessage(WM_CLOSE);
    if (CWnd* main = AfxGetMainWnd(); main && main->GetSafeHwnd())
        main->SetForegroundWindow();
}

BOOL CProgressWnd::DestroyWindow()
{
    if (m_bModal) {
        // The flag is cleared first, so a second call, such as the destructor's, does not enable
        // the owner again.
        m_bModal = FALSE;
        // The owner is enabled while this window still exists. Otherwise Windows could not
        // activate it when the window goes and would bring another one forward.
        if (m_hWndDisabled && ::IsWindow(m_hWndDisabled))
            ::EnableWindow(m_hWndDisabled, TRUE);
        m_hWndDisabled = nullptr;
    }
    if (!GetSafeHwnd())
        return FALSE;
    return CWnd::DestroyWindow();
}

BOOL CProgressWnd::OnEraseBkgnd(CDC* pDC)
{
    CRect rc;
    GetClientRect(&rc);
    pDC->FillSolidRect(&rc, ::GetSysColor(COLOR_BTNFACE));
    // TRUE tells Windows that the background is done, so it does not erase it a second time.
    return TRUE;
}
