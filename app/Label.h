#pragma once
// A static text with its own font, text and background colours, an optional colour gradient,
// shadowed or rotated text, flashing, and an optional web or mail link. Every setter returns the
// label, so calls chain; most repaint the label and the part of the parent under it.

#include "ui/AfxWin.h"

class CLabel : public CStatic {
public:
    enum LinkStyle { LinkNone = 0, HyperLink = 1, MailLink = 2 };
    enum FlashType { None = 0, Text = 1, Background = 2 };
    // The code of the WM_NOTIFY a click sends the parent when the label notifies.
    static constexpr UINT kClickNotification = 0x8200;

    CLabel();
    ~CLabel() override;

    virtual CLabel& SetBackground(COLORREF crBack, COLORREF crEnd = 0, BOOL bGradient = FALSE);
    virtual CLabel& SetTextColor(COLORREF crText);
    virtual CLabel& SetLabelText(LPCTSTR lpszText);
    virtual CLabel& SetBold(BOOL bBold);
    virtual CLabel& SetFaceName(LPCTSTR lpszFaceName, BYTE nCharSet = DEFAULT_CHARSET);
    virtual CLabel& SetUnderline(BOOL bSet);
    virtual CLabel& SetItalic(BOOL bSet);
    virtual CLabel& SetPointSize(int nPointSize);
    virtual CLabel& SetSunkenEdge(BOOL bSet);
    virtual CLabel& SetBorder(BOOL bSet);
    virtual CLabel& SetTransparent(BOOL bSet);
    virtual CLabel& FlashText(BOOL bActivate);
    virtual CLabel& FlashBackground(BOOL bActivate);
    virtual CLabel& SetWebLink(BOOL bLink, BOOL bNotifyParent);
    virtual CLabel& SetLinkCursor(HCURSOR hCursor);
    virtual CLabel& SetShadowText(BOOL bSet, BOOL bRaised = TRUE);
    virtual CLabel& SetAngle(int nAngle, BOOL bRotated);
    virtual CLabel& SetShadowColor(COLORREF crShadow);
    virtual CLabel& SetLogFont(const LOGFONT& lf);
    virtual CLabel& SetMailLink(BOOL bLink, BOOL bNotifyParent);
    virtual CLabel& SetLinkTarget(LPCTSTR lpszTarget);

    COLORREF m_crText;
    COLORREF m_crShadow = RGB(255, 255, 255);
    HBRUSH m_hwndBrush = nullptr;    // the face colour
    HBRUSH m_hBackBrush = nullptr;   // the solid background; none while a gradient is chosen
    LOGFONT m_lf{};
    CFont m_font;
    BOOL m_bState = FALSE;           // flips with every flash tick
    BOOL m_bTimer = FALSE;
    int m_nLink = LinkNone;
    BOOL m_bTransparent = FALSE;
    BOOL m_bShadowText = FALSE;
    BOOL m_bShadowRaised = FALSE;
    BOOL m_bNotifyParent = FALSE;
    BOOL m_bRotation = FALSE;
    int m_nFlash = None;
    HCURSOR m_hCursor = nullptr;
    BOOL m_bGradient = FALSE;
    COLORREF m_crBack = 0;
    COLORREF m_crGradientEnd = 0;
    CString m_strLinkTarget;

protected:
    void PreSubclassWindow() override;
    void ReconstructFont();
    // Redraws the label now and the parent's area under it.
    void RedrawLabel();
    void PaintGradient(CDC* pDC, const CRect& rc);

    void OnPaint();
    void OnTimer(UINT_PTR nIDEvent);
    BOOL OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message);
    void OnLButtonDown(UINT nFlags, CPoint point);
    void OnSysColorChange();

    DECLARE_MESSAGE_MAP()
};
