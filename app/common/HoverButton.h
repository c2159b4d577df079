#pragma once
// A transport button that lights up while the mouse rests on it, shows a tooltip and can be
// latched in its pressed look (Mute while muted). With visual styles it is an icon button painted
// with the theme's toolbar button and a picture with alpha on top; without them it is owner-drawn
// from a strip of four pictures (normal, pressed, hover, disabled) whose greys follow the system's
// colours.

#include "ui/AfxCmn.h"
#include "ui/AfxExt.h"

class CHoverButton : public CBitmapButton {
public:
    CHoverButton();
    ~CHoverButton() override;

    // The strip, the icon for visual styles and an icon shown while pressed or latched (ids of 0:
    // none). Sizes the button: 22 x 22 with an icon, else one picture of the strip. TRUE.
    BOOL SetIcons(UINT nStripId, UINT nIconId, UINT nPressedIconId);
    // The pictures with alpha drawn with visual styles: the normal one (a disabled one is made
    // from it) and the latched one (0: none). Whether the normal one loaded.
    BOOL SetBitmaps(UINT nPictureId, UINT nLatchedPictureId);
    // Null does nothing.
    void SetToolTipText(const CString* pText);
    void SetChecked(BOOL bChecked);
    void SetLit(int nLit) { SetChecked(nLit); }

    BOOL PreTranslateMessage(MSG* pMsg) override;
    void DrawItem(LPDRAWITEMSTRUCT lpDIS) override;

    BOOL m_bHover = FALSE;
    int m_nCellWidth = 0;
    int m_nCellHeight = 0;
    CBitmap m_bmpStrip;
    BOOL m_bChecked = FALSE;
    BOOL m_bTracking = FALSE;
    UINT m_nStripId = 0;
    COLORREF m_crMappedFace = 0;
    BYTE m_bAlphaMode = 0;
    HBITMAP m_hbmNormal = nullptr;
    HBITMAP m_hbmLatched = nullptr;
    HBITMAP m_hbmDisabled = nullptr;
    CToolTipCtrl m_ToolTip;
    HICON m_hPressedIcon = nullptr;

protected:
    void InitToolTip();
    void BuildStrip();
    // The theme's toolbar button and the picture; false when the theme cannot draw.
    bool DrawThemed(LPNMCUSTOMDRAW cd);
    void DrawContent(HDC hdc, const CRect& content, bool pressed, bool disabled);

    void OnMouseMove(UINT nFlags, CPoint point);
    void OnMouseHover(UINT nFlags, CPoint point);
    void OnMouseLeave();
    void OnCustomDraw(NMHDR* pNMHDR, LRESULT* pResult);

    DECLARE_MESSAGE_MAP()
};

// Visual styles are in use: the theme library is there and the theme is active.
bool HoverButtonThemesActive();
