/*
 * Redirects painting on a target to a bitmap for as long as the object lives. The constructor
 * selects and fills the bitmap and the destructor copies it back, so the object must end before
 * its target does.
 */
#include "app/common/MyMemDC.h"

CMyMemDC::CMyMemDC(CDC* pDC, const CRect* pRect) : m_pDC(pDC)
{
    m_bMemDC = !pDC->IsPrinting();
    if (pRect)
        m_rect = *pRect;
    else
        pDC->GetClipBox(&m_rect);
    if (m_bMemDC) {
        CreateCompatibleDC(pDC);
        // The bitmap is sized in device pixels; the rectangle then returns to logical units for
        // the origin and the final copy.
        pDC->LPtoDP(&m_rect);
        m_bitmap.CreateCompatibleBitmap(pDC, m_rect.Width(), m_rect.Height());
        m_oldBitmap = SelectObject(&m_bitmap);
        SetMapMode(pDC->GetMapMode());
        pDC->DPtoLP(&m_rect);
        SetWindowOrg(m_rect.left, m_rect.top);
    } else {
        m_bPrinting = pDC->m_bPrinting;
        m_hDC = pDC->m_hDC;
        m_hAttribDC = pDC->m_hAttribDC;
    }
    FillSolidRect(&m_rect, GetSysColor(COLOR_3DFACE));
}

CMyMemDC::~CMyMemDC()
{
    if (m_bMemDC) {
        m_pDC->BitBlt(m_rect.left, m_rect.top, m_rect.Width(), m_rect.Height(), this, m_rect.left, m_rect.top, SRCCOPY);
        SelectObject(m_oldBitmap);
    } else {
        // The target's contexts are only borrowed.
        m_hDC = m_hAttribDC = nullptr;
    }
    m_bitmap.DeleteObject();
}
