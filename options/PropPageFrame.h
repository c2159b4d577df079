#pragma once
// The frame around the page area of a tree property sheet: a caption bar naming the chosen page
// and, when a tree node without a page is chosen, a message. The window that draws it is left to
// the implementation, so the sheet can be given another frame.

#include "ui/AfxWin.h"

namespace TreePropSheet {

class CPropPageFrame {
public:
    CPropPageFrame() = default;
    CPropPageFrame(const CPropPageFrame&) = delete;
    CPropPageFrame& operator=(const CPropPageFrame&) = delete;
    virtual ~CPropPageFrame() = default;

    virtual BOOL CreateFrameWindow(DWORD dwWindowStyle, const RECT& rect, CWnd* pwndParent, UINT nID) = 0;
    virtual CWnd* FrameWindow() = 0;
    virtual void ShowCaptionBar(BOOL bEnable);
    virtual void SetCaptionBarHeight(int nHeight);
    virtual void SetCaptionBarText(LPCTSTR lpszText);
    virtual void SetFrameMessage(LPCTSTR lpszMsg);
    virtual void SetFrameMessageFormat(DWORD dwFormat);
    virtual void PaintFrame(CDC* pDc);
    virtual CRect MessageArea();
    virtual void PaintMessage(CDC* pDc, CRect rect, LPCTSTR lpszMsg, DWORD dwFormat);
    virtual CRect CaptionBarArea();
    virtual void PaintCaptionBar(CDC* pDc, CRect rect, LPCTSTR lpszText);

    BOOL CaptionBarShown() const { return m_bShowCaption; }
    int CaptionBarHeight() const { return m_nCaptionHeight; }
    CString CaptionBarText() const { return m_strCaption; }
    CString FrameMessage() const { return m_strMsg; }
    DWORD FrameMessageFormat() const { return m_dwMsgFormat; }

protected:
    // Repaints the area when the window exists.
    void SafeInvalidate(const CRect& rect);

    BOOL m_bShowCaption = FALSE;
    int m_nCaptionHeight = 0;
    CString m_strCaption;
    CString m_strMsg;
    DWORD m_dwMsgFormat = DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX;
};

} // namespace TreePropSheet
