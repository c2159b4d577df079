#pragma once
// The page frame as a window of its own: the caption bar is a coloured strip with the page's path
// in bold, flat on newer desktops, a dark gradient on older ones.

#include "PropPageFrame.h"

namespace TreePropSheet {

class CPropPageFrameDefault : public CWnd, public CPropPageFrame {
public:
    CPropPageFrameDefault();

    BOOL CreateFrameWindow(DWORD dwWindowStyle, const RECT& rect, CWnd* pwndParent, UINT nID) override;
    CWnd* FrameWindow() override { return this; }
    CRect MessageArea() override;
    CRect CaptionBarArea() override;
    void PaintCaptionBar(CDC* pDc, CRect rect, LPCTSTR lpszText) override;

    BOOL FlatStyle() const { return m_bFlat; }

protected:
    void OnPaint();
    BOOL OnEraseBkgnd(CDC* pDC);
    DECLARE_MESSAGE_MAP()

private:
    // The content rectangle of the themed tab pane, when a theme draws it.
    bool ThemedPane(CRect& content);

    const BOOL m_bFlat;
};

} // namespace TreePropSheet
