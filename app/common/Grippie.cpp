/*
 * Puts a scroll bar control with the size-grip style into its parent's bottom-right corner, and
 * moves it back there on each Reposition call.
 */
#include "app/common/Grippie.h"

BEGIN_MESSAGE_MAP(CGrippie, CScrollBar)
    ON_WM_SETCURSOR()
END_MESSAGE_MAP()

void CGrippie::Attach(CWnd* pParent)
{
    // Stored before the null test, so Attach(nullptr) turns later Reposition calls into no-ops.
    m_pParent = pParent;
    if (!pParent)
        return;
    CRect rc;
    pParent->GetClientRect(&rc);
    rc.left = rc.right - GetSystemMetrics(SM_CXVSCROLL);
    rc.top = rc.bottom - GetSystemMetrics(SM_CYHSCROLL);
    Create(WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | SBS_SIZEGRIP, rc, pParent, 0);
}

void CGrippie::Reposition()
{
    // The parent can be resized before the grip has been created.
    if (!m_pParent || !m_hWnd)
        return;
    CRect rc;
    m_pParent->GetClientRect(&rc);
    const int cx = GetSystemMetrics(SM_CXVSCROLL), cy = GetSystemMetrics(SM_CYHSCROLL);
    SetWindowPos(nullptr, rc.right - cx, rc.bottom - cy, cx, cy, SWP_NOZORDER | SWP_SHOWWINDOW);
}

BOOL CGrippie::OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message)
{
    if (pWnd == this && nHitTest == HTCLIENT) {
        ::SetCursor(LoadCursor(nullptr, IDC_SIZENWSE));
        return TRUE;
    }
    return CScrollBar::OnSetCursor(pWnd, nHitTest, message);
}
