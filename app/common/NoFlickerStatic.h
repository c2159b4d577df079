#pragma once
// A static text painted off screen, so texts that change often (capture status) do not flicker.

#include "ui/AfxWin.h"

class CNoFlickerStatic : public CStatic {
public:
    // Stores the text without repainting.
    void SetInitialText(LPCTSTR lpszText);
    // Stores a changed text; repaints in every case.
    void SetText(LPCTSTR lpszText);

    CString m_strText;
    UINT m_nFormat = DT_LEFT;

protected:
    UINT FormatFromStyle() const;
    int OnCreate(LPCREATESTRUCT lpCreateStruct);
    void OnPaint();

    DECLARE_MESSAGE_MAP()
};
