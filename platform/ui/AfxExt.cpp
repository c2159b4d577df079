// The class library's bitmap button.

#include "ui/AfxExt.h"

// The old bitmaps are dropped first, so a button can be loaded again. Without the first bitmap all
// four stay empty; a failing optional one only turns the result FALSE, and the others are still
// tried.
BOOL CBitmapButton::LoadBitmaps(LPCTSTR up, LPCTSTR sel, LPCTSTR focus, LPCTSTR disabled)
{
    m_bitmap.DeleteObject();
    m_bitmapSel.DeleteObject();
    m_bitmapFocus.DeleteObject();
    m_bitmapDisabled.DeleteObject();
    if (!m_bitmap.LoadBitmap(up))
        return FALSE;
    BOOL all = TRUE;
    if (sel && !m_bitmapSel.LoadBitmap(sel))
        all = FALSE;
    if (focus && !m_bitmapFocus.LoadBitmap(focus))
        all = FALSE;
    if (disabled && !m_bitmapDisabled.LoadBitmap(disabled))
        all = FALSE;
    return all;
}

BOOL CBitmapButton::LoadBitmaps(UINT up, UINT sel, UINT focus, UINT disabled)
{
    return LoadBitmaps(MAKEINTRESOURCE(up), sel ? MAKEINTRESOURCE(sel) : nullptr, focus ? MAKEINTRESOURCE(focus) : nullptr,
                       disabled ? MAKEINTRESOURCE(disabled) : nullptr);
}

void CBitmapButton::SizeToContent()
{
    BITMAP bm{};
    if (!m_bitmap.m_hObject || !m_bitmap.GetBitmap(&bm))
        return;
    // SWP_NOMOVE makes the -1, -1 position meaningless; only the size changes.
    SetWindowPos(nullptr, -1, -1, bm.bmWidth, bm.bmHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOREDRAW | SWP_NOACTIVATE);
}

void CBitmapButton::DrawItem(LPDRAWITEMSTRUCT lpDIS)
{
    CBitmap* bitmap = &m_bitmap;
    const UINT state = lpDIS->itemState;
    // The order sets the priority, and a state without its own bitmap falls through to the next
    // test: a pressed button that has the focus but no pressed bitmap shows the focused one.
    if ((state & ODS_SELECTED) && m_bitmapSel.m_hObject)
        bitmap = &m_bitmapSel;
    else if ((state & ODS_FOCUS) && m_bitmapFocus.m_hObject)
        bitmap = &m_bitmapFocus;
    else if ((state & ODS_DISABLED) && m_bitmapDisabled.m_hObject)
        bitmap = &m_bitmapDisabled;
    if (!bitmap->m_hObject)
        return;
    CDC* pDC = CDC::FromHandle(lpDIS->hDC);
    CDC memDC;
    memDC.CreateCompatibleDC(pDC);
    CBitmap* old = memDC.SelectObject(bitmap);
    const CRect rc(lpDIS->rcItem);
    pDC->BitBlt(rc.left, rc.top, rc.Width(), rc.Height(), &memDC, 0, 0, SRCCOPY);
    // The bitmap must leave memDC before the next paint, because a bitmap can be selected into
    // only one context at a time.
    memDC.SelectObject(old);
}
