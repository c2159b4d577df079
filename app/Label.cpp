/*
 * Draws a static control with its own font, colours, gradient, shadow, rotation and flashing, and
 * lets a click open a link or notify the parent. The setters store their value, rebuild m_font
 * where m_lf changed, and return the label so that calls can be chained; those that alter the
 * drawing mostly end in RedrawLabel. OnPaint turns the stored state into pixels, and the flash
 * timer just flips m_bState and repaints. Attaching to a window overwrites m_lf with the control's
 * font, so font setters belong after that.
 */
#include "app/Label.h"

#include "shell/ShellApi.h"

#include <algorithm>
#include <cstring>

namespace {

// Text and background flashing share this one timer id, so a label flashes in one way at a time.
constexpr UINT_PTR kFlashTimer = 1;
// Milliseconds per phase; a full cycle of both phases takes one second.
constexpr UINT kFlashPeriod = 500;

} // namespace

BEGIN_MESSAGE_MAP(CLabel, CStatic)
    ON_WM_PAINT()
    ON_WM_TIMER()
    ON_WM_SETCURSOR()
    ON_WM_LBUTTONDOWN()
    ON_WM_SYSCOLORCHANGE()
END_MESSAGE_MAP()

CLabel::CLabel() : m_crText(GetSysColor(COLOR_WINDOWTEXT)), m_hwndBrush(CreateSolidBrush(GetSysColor(COLOR_3DFACE))) {}

// The two brushes are raw GDI handles owned by the label, so they are freed by hand.
CLabel::~CLabel()
{
    m_font.DeleteObject();
    if (m_hwndBrush)
        DeleteObject(m_hwndBrush);
    if (m_hBackBrush)
        DeleteObject(m_hBackBrush);
}

void CLabel::PreSubclassWindow()
{
    CStatic::PreSubclassWindow();
    auto font = reinterpret_cast<HFONT>(SendMessage(WM_GETFONT));
    // WM_GETFONT answers null when the control draws in the system font, so that font is described
    // instead.
    if (!font)
        font = static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
    ::GetObject(font, sizeof m_lf, &m_lf);
    ReconstructFont();
}

void CLabel::ReconstructFont()
{
    // The old font must go first: a CFont that still holds a handle can't take a new one.
    m_font.DeleteObject();
    m_font.CreateFontIndirect(&m_lf);
}

// Without a window the setters above and below merely store their values, and this does nothing.
void CLabel::RedrawLabel()
{
    if (!GetSafeHwnd())
        return;
    RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    CWnd* parent = GetParent();
    if (!parent)
        return;
    // A transparent label paints no background, so the parent must repaint the area under it, or
    // the old text would stay visible beneath the new.
    CRect rc;
    GetWindowRect(&rc);
    parent->ScreenToClient(&rc);
    parent->InvalidateRect(&rc, TRUE);
    parent->UpdateWindow();
}

CLabel& CLabel::SetBackground(COLORREF crBack, COLORREF crEnd, BOOL bGradient)
{
    m_crBack = crBack;
    m_crGradientEnd = crEnd;
    m_bGradient = bGradient;
    // The handle is cleared after deletion because a gradient creates no new brush, and the
    // destructor would otherwise delete the old one twice.
    if (m_hBackBrush) {
        DeleteObject(m_hBackBrush);
        m_hBackBrush = nullptr;
    }
    if (!bGradient)
        m_hBackBrush = CreateSolidBrush(crBack);
    RedrawLabel();
    return *this;
}

CLabel& CLabel::SetTextColor(COLORREF crText)
{
    m_crText = crText;
    RedrawLabel();
    return *this;
}

CLabel& CLabel::SetLabelText(LPCTSTR lpszText)
{
    if (GetSafeHwnd())
        SetWindowText(lpszText);
    RedrawLabel();
    return *this;
}

CLabel& CLabel::SetBold(BOOL bBold)
{
    m_lf.lfWeight = bBold ? FW_BOLD : FW_NORMAL;
    ReconstructFont();
    RedrawLabel();
    return *this;
}

CLabel& CLabel::SetFaceName(LPCTSTR lpszFaceName, BYTE nCharSet)
{
    m_lf.lfCharSet = nCharSet;
    std::memset(m_lf.lfFaceName, 0, sizeof m_lf.lfFaceName);
    // Copies at most one character less than the field holds; with the zeroing above, a longer
    // name is cut but still terminated. Null gives an empty name.
    std::strncpy(m_lf.lfFaceName, lpszFaceName ? lpszFaceName : "", sizeof m_lf.lfFaceName - 1);
    ReconstructFont();
    RedrawLabel();
    return *this;
}

CLabel& CLabel::SetUnderline(BOOL bSet)
{
    m_lf.lfUnderline = static_cast<BYTE>(bSet ? 1 : 0);
    ReconstructFont();
    RedrawLabel();
    return *this;
}

CLabel& CLabel::SetItalic(BOOL bSet)
{
    m_lf.lfItalic = static_cast<BYTE>(bSet ? 1 : 0);
    ReconstructFont();
    RedrawLabel();
    return *this;
}

CLabel& CLabel::SetPointSize(int nPointSize)
{
    CFont sized;
    // CreatePointFont takes tenths of a point: 12 becomes 120, which at 96 dpi gives a height of
    // -16. Just height and width are taken from the trial font, so weight, italics and angle
    // survive. If it fails, the old size stays.
    if (sized.CreatePointFont(nPointSize * 10, m_lf.lfFaceName)) {
        LOGFONT lf{};
        sized.GetLogFont(&lf);
        m_lf.lfHeight = lf.lfHeight;
        m_lf.lfWidth = lf.lfWidth;
    }
    ReconstructFont();
    RedrawLabel();
    return *this;
}

CLabel& CLabel::SetSunkenEdge(BOOL bSet)
{
    // Windows keeps frame measurements cached; SWP_DRAWFRAME makes it work them out again so the
    // edge appears or goes at once.
    if (bSet)
        ModifyStyleEx(0, WS_EX_STATICEDGE, SWP_DRAWFRAME);
    else
        ModifyStyleEx(WS_EX_STATICEDGE, 0, SWP_DRAWFRAME);
    return *this;
}

CLabel& CLabel::SetBorder(BOOL bSet)
{
    if (bSet)
        ModifyStyle(0, WS_BORDER, SWP_DRAWFRAME);
    else
        ModifyStyle(WS_BORDER, 0, SWP_DRAWFRAME);
    return *this;
}

CLabel& CLabel::SetTransparent(BOOL bSet)
{
    m_bTransparent = bSet;
    // The extended style has siblings beneath painted first, while m_bTransparent makes OnPaint
    // skip its fill and its buffer.
    if (bSet)
        ModifyStyleEx(0, WS_EX_TRANSPARENT);
    else
        ModifyStyleEx(WS_EX_TRANSPARENT, 0);
    RedrawLabel();
    return *this;
}

CLabel& CLabel::FlashText(BOOL bActivate)
{
    // A running timer is stopped first, whichever kind of flashing started it, so the new phase
    // begins at a full period.
    if (m_bTimer) {
        KillTimer(kFlashTimer);
        m_bTimer = FALSE;
    }
    if (bActivate) {
        // For text, FALSE is the hidden phase: the first tick turns it to TRUE and shows the text,
        // the second hides it.
        m_bState = FALSE;
        m_bTimer = SetTimer(kFlashTimer, kFlashPeriod) != 0;
        m_nFlash = Text;
    } else {
        m_nFlash = None;
    }
    return *this;
}

CLabel& CLabel::FlashBackground(BOOL bActivate)
{
    if (m_bTimer) {
        KillTimer(kFlashTimer);
        m_bTimer = FALSE;
    }
    if (bActivate) {
        // For the background, FALSE is the normal look, and the first tick inverts it.
        m_bState = FALSE;
        m_bTimer = SetTimer(kFlashTimer, kFlashPeriod) != 0;
        m_nFlash = Background;
    } else {
        // Stopped background flashing must not leave the label inverted for good.
        m_nFlash = None;
    }
    return *this;
}

// Web and mail links share m_nLink, so the later call wins and switching either off removes both.
CLabel& CLabel::SetWebLink(BOOL bLink, BOOL bNotifyParent)
{
    m_nLink = bLink ? HyperLink : LinkNone;
    m_bNotifyParent = bNotifyParent;
    // Without SS_NOTIFY a static control lets mouse clicks pass through to the window behind it.
    if (bLink)
        ModifyStyle(0, SS_NOTIFY);
    else
        ModifyStyle(SS_NOTIFY, 0);
    return *this;
}

CLabel& CLabel::SetLinkCursor(HCURSOR hCursor)
{
    // The label never destroys this cursor; the caller must keep it valid while the label uses it.
    m_hCursor = hCursor;
    return *this;
}

CLabel& CLabel::SetShadowText(BOOL bSet, BOOL bRaised)
{
    m_bShadowText = bSet;
    m_bShadowRaised = bRaised;
    RedrawLabel();
    return *this;
}

CLabel& CLabel::SetAngle(int nAngle, BOOL bRotated)
{
    // Font angles are in tenths of a degree, counter-clockwise: 45 becomes 450. The angle alone
    // turns the font; bRotated is what makes OnPaint centre the text on the label.
    m_lf.lfEscapement = m_lf.lfOrientation = nAngle * 10;
    m_bRotation = bRotated;
    ReconstructFont();
    RedrawLabel();
    return *this;
}

CLabel& CLabel::SetShadowColor(COLORREF crShadow)
{
    m_crShadow = crShadow;
    RedrawLabel();
    return *this;
}

CLabel& CLabel::SetLogFont(const LOGFONT& lf)
{
    m_lf = lf;
    ReconstructFont();
    RedrawLabel();
    return *this;
}

CLabel& CLabel::SetMailLink(BOOL bLink, BOOL bNotifyParent)
{
    m_nLink = bLink ? MailLink : LinkNone;
    m_bNotifyParent = bNotifyParent;
    if (bLink)
        ModifyStyle(0, SS_NOTIFY);
    else
        ModifyStyle(SS_NOTIFY, 0);
    return *this;
}

CLabel& CLabel::SetLinkTarget(LPCTSTR lpszTarget)
{
    m_strLinkTarget = lpszTarget ? lpszTarget : "";
    return *this;
}

void CLabel::PaintGradient(CDC* pDC, const CRect& rc)
{
    const int width = rc.Width();
    // At most 100 strips, and at least 1 so that an empty label does not divide by zero below.
    const int steps = std::clamp(width, 1, 100);
    // 8.8 fixed point.
    int r = GetRValue(m_crBack) << 8, g = GetGValue(m_crBack) << 8, b = GetBValue(m_crBack) << 8;
    // The fraction keeps small differences alive: 50 levels over 100 strips would be 0 in whole
    // numbers, but 50 * 256 / 100 = 128 is half a level per strip. Signed values let a colour fall
    // as well as rise.
    const int dr = (GetRValue(m_crGradientEnd) - GetRValue(m_crBack)) * 256 / steps;
    const int dg = (GetGValue(m_crGradientEnd) - GetGValue(m_crBack)) * 256 / steps;
    const int db = (GetBValue(m_crGradientEnd) - GetBValue(m_crBack)) * 256 / steps;
    CGdiObject* oldPen = pDC->SelectStockObject(NULL_PEN);
    int left = rc.left;
    for (int i = 0; i < steps; ++i) {
        // The last strip takes up the division's remainder: at width 205, 99 strips of 2 pixels
        // cover 198 and the last one gets 7.
        const int right = i == steps - 1 ? rc.right : left + width / steps;
        CBrush brush(RGB(r >> 8, g >> 8, b >> 8));
        pDC->FillRect(CRect(left, rc.top, right, rc.bottom), &brush);
        left = right;
        r += dr;
        g += dg;
        b += db;
    }
    pDC->SelectObject(oldPen);
}

void CLabel::OnPaint()
{
    CPaintDC dc(this);
    CRect rc;
    GetClientRect(&rc);
    CString text;
    GetWindowText(text);

    CDC* pDC = &dc;
    CDC memDC;
    CBitmap bitmap;
    CBitmap* oldBitmap = nullptr;
    // An opaque label is composed in memory and copied in one go to avoid flicker. A transparent
    // one draws straight on the window, as a buffer would cover what lies beneath.
    if (!m_bTransparent) {
        memDC.CreateCompatibleDC(&dc);
        bitmap.CreateCompatibleBitmap(&dc, std::max(1, rc.Width()), std::max(1, rc.Height()));
        oldBitmap = memDC.SelectObject(&bitmap);
        pDC = &memDC;
    }
    const int oldMode = pDC->SetBkMode(TRANSPARENT);
    const COLORREF background = m_hBackBrush ? m_crBack : GetSysColor(COLOR_3DFACE);
    COLORREF textColor = m_crText;
    CFont* oldFont = pDC->SelectObject(&m_font);

    if (!m_bTransparent) {
        if (m_bGradient)
            PaintGradient(pDC, rc);
        else
            pDC->FillRect(&rc, m_hBackBrush ? m_hBackBrush : m_hwndBrush);
    }
    // The hidden phase still draws the text, but in the background's colour.
    if (m_nFlash == Text && !m_bState)
        textColor = background;
    if (m_nFlash == Background && m_bState) {
        // The flashing background shows in the text's colour, the text in the background's.
        pDC->FillSolidRect(&rc, m_crText);
        textColor = background;
    }
    const COLORREF oldText = pDC->SetTextColor(textColor);

    const DWORD style = GetStyle();
    UINT format;
    // The alignment styles are numbers within a mask, not separate bits, so they are compared
    // after masking.
    switch (style & SS_TYPEMASK) {
    case SS_CENTER: format = DT_CENTER | DT_WORDBREAK; break;
    case SS_RIGHT: format = DT_RIGHT | DT_WORDBREAK; break;
    case SS_LEFTNOWORDWRAP: format = DT_LEFT; break;
    default: format = DT_WORDBREAK; break;
    }
    if (text.Find('\t') >= 0)
        format |= DT_EXPANDTABS;
    // This replaces the format chosen so far, so centring wins over right alignment. DT_VCENTER
    // works with DT_SINGLELINE alone, so text with line breaks is centred just horizontally.
    if (style & SS_CENTERIMAGE)
        format = text.Find("\r\n") >= 0 ? DT_CENTER : (DT_SINGLELINE | DT_VCENTER | DT_CENTER);
    if (style & SS_NOPREFIX)
        format |= DT_NOPREFIX;

    // DrawText does not lay out rotated fonts, so the origin is moved to the label's centre and
    // TextOut draws around it. Neither the format nor the shadow applies here.
    if (m_bRotation) {
        const UINT oldAlign = pDC->SetTextAlign(TA_BASELINE | TA_CENTER);
        const CPoint oldOrigin = pDC->SetViewportOrg(rc.CenterPoint());
        pDC->TextOut(0, 0, text);
        pDC->SetViewportOrg(oldOrigin);
        pDC->SetTextAlign(oldAlign);
    } else {
        CRect textRect(rc);
        pDC->DrawText(text, &textRect, format);
        if (m_bShadowText) {
            textRect = rc;
            textRect.OffsetRect(m_bShadowRaised ? 1 : -1, m_bShadowRaised ? 1 : -1);
            pDC->SetTextColor(m_crShadow);
            pDC->DrawText(text, &textRect, format);
        }
    }

    pDC->SetBkMode(oldMode);
    pDC->SelectObject(oldFont);
    pDC->SetTextColor(oldText);
    if (!m_bTransparent) {
        dc.BitBlt(0, 0, rc.Width(), rc.Height(), &memDC, 0, 0, SRCCOPY);
        // The bitmap is declared after memDC and so destroyed before it; still selected, it could
        // not be deleted.
        memDC.SelectObject(oldBitmap);
    }
}

void CLabel::OnTimer(UINT_PTR nIDEvent)
{
    // What the phase means is left to OnPaint, which reads it together with m_nFlash.
    m_bState = !m_bState;
    RedrawLabel();
    CStatic::OnTimer(nIDEvent);
}

BOOL CLabel::OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message)
{
    if (m_hCursor) {
        ::SetCursor(m_hCursor);
        // TRUE ends the handling; passing the message on would let the default cursor replace this
        // one.
        return TRUE;
    }
    return CStatic::OnSetCursor(pWnd, nHitTest, message);
}

void CLabel::OnLButtonDown(UINT nFlags, CPoint point)
{
    // Notifying the parent takes precedence: with it set, the label opens no link itself. The
    // message is sent, not posted, so the NMHDR on the stack lives until the parent has answered.
    if (m_bNotifyParent) {
        NMHDR nm{};
        nm.hwndFrom = m_hWnd;
        nm.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID());
        nm.code = kClickNotification;
        if (CWnd* parent = GetParent())
            parent->SendMessage(WM_NOTIFY, nm.idFrom, reinterpret_cast<LPARAM>(&nm));
    } else if (m_nLink == HyperLink) {
        // A web link opens its stored target, or the label's own text when none is set; a mail
        // link uses the text alone.
        CString target = m_strLinkTarget;
        if (target.IsEmpty())
            GetWindowText(target);
        ShellExecute(nullptr, "open", target, nullptr, nullptr, SW_SHOWNORMAL);
    } else if (m_nLink == MailLink) {
        CString text;
        GetWindowText(text);
        const CString mail = CString("mailto:") + text;
        ShellExecute(nullptr, nullptr, mail, nullptr, nullptr, SW_SHOWNORMAL);
    }
    CStatic::OnLButtonDown(nFlags, point);
}

void CLabel::OnSysColorChange()
{
    CStatic::OnSysColorChange();
    // This brush holds a system colour and must be made anew; m_hBackBrush has a colour set by the
    // caller and stays.
    if (m_hwndBrush)
        DeleteObject(m_hwndBrush);
    m_hwndBrush = CreateSolidBrush(GetSysColor(COLOR_3DFACE));
}
