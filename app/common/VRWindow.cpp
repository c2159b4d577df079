/*
 * m_pGraph steers both handlers: without a graph the erase fills the client area with black, with
 * one the painting goes to the graph.
 */
#include "app/common/VRWindow.h"

#include "core/graph/GraphHolder.h"

BEGIN_MESSAGE_MAP(CVRWindow, CStatic)
    ON_WM_ERASEBKGND()
    ON_WM_PAINT()
END_MESSAGE_MAP()

BOOL CVRWindow::OnEraseBkgnd(CDC* pDC)
{
    if (m_pGraph)
        return TRUE;
    CRect rc;
    GetClientRect(&rc);
    CBrush black(RGB(0, 0, 0));
    CBrush* old = pDC->SelectObject(&black);
    pDC->PatBlt(rc.left, rc.top, rc.Width(), rc.Height(), PATCOPY);
    // The old brush goes back in before black is destroyed.
    pDC->SelectObject(old);
    return TRUE;
}

void CVRWindow::OnPaint()
{
    // Constructed even without a graph, because it validates the window; otherwise WM_PAINT would
    // keep coming.
    CPaintDC dc(this);
    if (m_pGraph)
        m_pGraph->RouteVideoWindowMessage(m_hWnd, dc.m_hDC, 0, 0);
}
