#include "PropPageFrame.h"

namespace TreePropSheet {

void CPropPageFrame::ShowCaptionBar(BOOL bEnable)
{
    m_bShowCaption = bEnable;
    SafeInvalidate(CaptionBarArea());
}

void CPropPageFrame::SetCaptionBarHeight(int nHeight)
{
    m_nCaptionHeight = nHeight;
    SafeInvalidate(CaptionBarArea());
}

void CPropPageFrame::SetCaptionBarText(LPCTSTR lpszText)
{
    m_strCaption = lpszText ? lpszText : "";
    SafeInvalidate(CaptionBarArea());
}

void CPropPageFrame::SetFrameMessage(LPCTSTR lpszMsg)
{
    m_strMsg = lpszMsg ? lpszMsg : "";
    SafeInvalidate(MessageArea());
}

void CPropPageFrame::SetFrameMessageFormat(DWORD dwFormat)
{
    m_dwMsgFormat = dwFormat;
    SafeInvalidate(MessageArea());
}

void CPropPageFrame::PaintFrame(CDC* pDc)
{
    if (m_bShowCaption)
        PaintCaptionBar(pDc, CaptionBarArea(), m_strCaption);
    PaintMessage(pDc, MessageArea(), m_strMsg, m_dwMsgFormat);
}

CRect CPropPageFrame::MessageArea()
{
    CRect rect;
    if (CWnd* wnd = FrameWindow(); wnd && wnd->m_hWnd)
        wnd->GetClientRect(&rect);
    if (m_bShowCaption)
        rect.top += m_nCaptionHeight;
    return rect;
}

void CPropPageFrame::PaintMessage(CDC* pDc, CRect rect, LPCTSTR lpszMsg, DWORD dwFormat)
{
    HDC dc = pDc->GetSafeHdc();
    const int saved = ::SaveDC(dc);
    ::SelectObject(dc, ::GetStockObject(DEFAULT_GUI_FONT));
    ::SetBkMode(dc, TRANSPARENT);
    ::DrawText(dc, lpszMsg, -1, &rect, dwFormat);
    ::RestoreDC(dc, saved);
}

CRect CPropPageFrame::CaptionBarArea()
{
    CRect rect;
    if (CWnd* wnd = FrameWindow(); wnd && wnd->m_hWnd)
        wnd->GetClientRect(&rect);
    rect.bottom = rect.top + (m_bShowCaption ? m_nCaptionHeight : 0);
    return rect;
}

void CPropPageFrame::PaintCaptionBar(CDC*, CRect, LPCTSTR) {}

void CPropPageFrame::SafeInvalidate(const CRect& rect)
{
    if (CWnd* wnd = FrameWindow(); wnd && wnd->m_hWnd)
        ::InvalidateRect(wnd->m_hWnd, &rect, TRUE);
}

} // namespace TreePropSheet
