/*
 * Paints a static control from its own copy of the text, with an alignment taken from the window
 * style, through an off-screen context that reaches the screen in one copy.
 */
#include "app/common/NoFlickerStatic.h"

#include "app/common/MyMemDC.h"

BEGIN_MESSAGE_MAP(CNoFlickerStatic, CStatic)
    ON_WM_CREATE()
    ON_WM_PAINT()
END_MESSAGE_MAP()

UINT CNoFlickerStatic::FormatFromStyle() const
{
    const DWORD style = GetStyle();
    if (style & SS_CENTER)
        return DT_CENTER;
    if (style & SS_RIGHT)
        return DT_RIGHT;
    return DT_LEFT;
}

int CNoFlickerStatic::OnCreate(LPCREATESTRUCT lpCreateStruct)
{
    const int result = CStatic::OnCreate(lpCreateStruct);
    m_nFormat = FormatFromStyle();
    return result;
}

void CNoFlickerStatic::SetInitialText(LPCTSTR lpszText)
{
    m_strText = lpszText ? lpszText : "";
    // Needed here too, because a control attached to an existing dialog window has its WM_CREATE
    // behind it and never reaches OnCreate.
    m_nFormat = FormatFromStyle();
}

void CNoFlickerStatic::SetText(LPCTSTR lpszText)
{
    if (m_strText != lpszText) {
        m_strText = lpszText;
        m_nFormat = FormatFromStyle();
    }
    Invalidate(TRUE);
}

void CNoFlickerStatic::OnPaint()
{
    CPaintDC dc(this);
    CRect rc;
    GetClientRect(&rc);
    // Declared after dc so that it is destroyed first, while the paint context it copies to still
    // exists.
    CMyMemDC mem(&dc, &rc);
    mem->SetBkMode(TRANSPARENT);
    mem->SetTextColor(GetSysColor(COLOR_WINDOWTEXT));
    auto font = reinterpret_cast<HFONT>(SendMessage(WM_GETFONT));
    HGDIOBJ oldFont = font ? mem->SelectObject(font) : nullptr;
    mem->DrawText(m_strText, &rc, m_nFormat);
    if (oldFont)
        mem->SelectObject(oldFont);
}
