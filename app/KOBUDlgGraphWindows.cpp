// CKOBUDlg: what the layout and painting ask of the open playback graph. The graph takes the
// rectangles of its picture and panel renderers and fits the picture itself where it keeps the
// aspect; the fitted rectangles are kept for the painting of the black bars. With no graph open
// both rectangles are empty, so the whole area above the controls is the graph windows' black.

#include "app/KOBUDlg.h"

#include "avchd/AVCPlayGraph.h"
#include "dv/DVPlayerGraph.h"
#include "mpegps/PSPlayGraph.h"

void CKOBUDlg::HandGraphRectangles(int clientWidth, int panelTop, int panelHeight, RECT& picture, RECT& panel)
{
    picture = RECT{};
    panel = RECT{};
    CGraphHolder* graph = OpenGraphHolder();
    if (graph && graph->HasRenderer()) {
        LONG width = 0, height = 0;
        const HRESULT hr =
            m_pDvGraph ? m_pDvGraph->GetDisplaySize(&width, &height) : graph->GetDisplaySize(&width, &height);
        if (SUCCEEDED(hr) && width > 0 && height > 0) {
            const RECT source{0, 0, width, height};
            RECT destination{0, 0, clientWidth, panelTop};
            if (m_pDvGraph)
                m_pDvGraph->SetVideoPosition(source, destination);
            else if (m_pAvchdGraph)
                m_pAvchdGraph->SetVideoWindowRect(source, destination);
            else if (m_pPsGraph)
                m_pPsGraph->SetVideoWindowRect(source, destination);
            picture = destination;
        }
        if (SUCCEEDED(graph->GetPanelNativeSize(&width, &height)) && width > 0 && height > 0) {
            const RECT source{0, 0, width, height};
            RECT destination{0, 0, clientWidth, panelHeight};
            if (m_pDvGraph)
                m_pDvGraph->SetMetaPosition(source, destination, panelTop);
            else if (m_pAvchdGraph)
                m_pAvchdGraph->SetMetaWindowRect(source, destination, panelTop);
            else if (m_pPsGraph)
                m_pPsGraph->SetMetaWindowRect(source, destination, panelTop);
            panel = destination;
        }
    }
    m_rcFittedPicture = picture;
    m_rcFittedPanel = panel;
}

bool CKOBUDlg::GetFittedRectangles(RECT& picture, RECT& panel)
{
    CGraphHolder* graph = OpenGraphHolder();
    if (!graph || !graph->HasRenderer()) {
        picture = RECT{};
        panel = RECT{};
        return false;
    }
    picture = m_rcFittedPicture;
    panel = m_rcFittedPanel;
    return true;
}

bool CKOBUDlg::VideoTurnedSideways() { return false; }
