#pragma once
// The static control a video renderer draws in: black while no graph is open, otherwise the
// renderer repaints its picture on every WM_PAINT and the background is never erased (no black
// flashes between frames).

#include "ui/AfxWin.h"

class CGraphHolder;

class CVRWindow : public CStatic {
public:
    // Set by the owner after a graph is built, cleared before it is released.
    CGraphHolder* m_pGraph = nullptr;

protected:
    BOOL OnEraseBkgnd(CDC* pDC);
    void OnPaint();

    DECLARE_MESSAGE_MAP()
};
