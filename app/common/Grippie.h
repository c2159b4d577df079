#pragma once
// The size grip in the bottom-right corner of a resizable dialog.

#include "ui/AfxWin.h"

class CGrippie : public CScrollBar {
public:
    // Creates the grip in the parent's corner (a null parent only clears it).
    void Attach(CWnd* pParent);
    // Keeps the grip in the corner; the parent calls it on WM_SIZE.
    void Reposition();

    CWnd* m_pParent = nullptr;

protected:
    BOOL OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message);

    DECLARE_MESSAGE_MAP()
};
