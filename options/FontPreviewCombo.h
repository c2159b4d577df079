#pragma once
// An owner-drawn combo box that lists the installed fonts by face name, marks TrueType fonts with a
// small glyph and can draw each entry with a preview of its font. While the list is dropped, a tip
// window beside it shows the highlighted font's name written in that font.

#include "ui/AfxCmn.h"

#include <map>

// The tip beside the dropped list: the face name in its own font, large.
class CFontTipWnd : public CWnd {
public:
    CFontTipWnd();
    ~CFontTipWnd() override;

    // A hidden popup with a thin border.
    BOOL Create(CWnd* pOwner);
    // Shows the name at the screen point, on top, without taking the activation.
    void ShowTip(int x, int y, LPCTSTR lpszFaceName);

    CFont m_font;
    CString m_strText;
    BYTE m_nQuality = ANTIALIASED_QUALITY;

protected:
    void OnPaint();
    BOOL OnEraseBkgnd(CDC* pDC);

    DECLARE_MESSAGE_MAP()
};

class CFontPreviewCombo : public CComboBox {
public:
    enum PreviewStyle {
        NAME_ONLY = 0,          // the face name written in its own font
        NAME_GUI_FONT = 1,      // the face name in the combo box's font (no preview fonts)
        NAME_THEN_SAMPLE = 2,   // the face name, then the sample in the entry's font
        SAMPLE_THEN_NAME = 3,   // the sample in the entry's font, then the face name
        SAMPLE_ONLY = 4,        // the sample in the entry's font
    };

    CFontPreviewCombo();
    ~CFontPreviewCombo() override;

    // Fills the list with the fonts of the screen, selects the first and makes the tip window.
    void FillFontList();

    void DrawItem(LPDRAWITEMSTRUCT lpDIS) override;
    void MeasureItem(LPMEASUREITEMSTRUCT lpMIS) override;

    CString m_strSample = "abcdeABCDE";
    COLORREF m_clrSample;
    CFontTipWnd m_wndTip;
    UINT_PTR m_nTimer = 0;
    CImageList m_imgTrueTypeDisabled;
    CImageList m_imgTrueType;
    std::map<CString, CFont*> m_fonts;
    int m_style = NAME_THEN_SAMPLE;
    int m_iFontHeight = 16;
    int m_iMaxNameWidth = 0;
    int m_iMaxSampleWidth = 0;
    bool m_bAllMeasured = false;

protected:
    static int AddFont(const LOGFONT* lf, const TEXTMETRIC* tm, DWORD fontType, LPARAM lParam);
    void DeleteFonts();
    // The dropped list in screen coordinates.
    CRect ListRect();

    BOOL OnDropdown();
    BOOL OnCloseUp();
    void OnTimer(UINT_PTR nIDEvent);

    DECLARE_MESSAGE_MAP()
};
