#pragma once
// The class library's bitmap button: an owner-drawn button that shows one of up to four bitmaps
// (up, down, focused, disabled).

#include "ui/AfxWin.h"

class CBitmapButton : public CButton {
public:
    CBitmapButton() = default;
    // Loads the bitmaps of the resources; the first is required.
    BOOL LoadBitmaps(LPCTSTR lpszBitmapResource, LPCTSTR lpszBitmapResourceSel = nullptr,
                     LPCTSTR lpszBitmapResourceFocus = nullptr, LPCTSTR lpszBitmapResourceDisabled = nullptr);
    BOOL LoadBitmaps(UINT nIDBitmapResource, UINT nIDBitmapResourceSel = 0, UINT nIDBitmapResourceFocus = 0,
                     UINT nIDBitmapResourceDisabled = 0);
    // Makes the button as large as its first bitmap.
    void SizeToContent();

    void DrawItem(LPDRAWITEMSTRUCT lpDIS) override;

    CBitmap m_bitmap;
    CBitmap m_bitmapSel;
    CBitmap m_bitmapFocus;
    CBitmap m_bitmapDisabled;
};
