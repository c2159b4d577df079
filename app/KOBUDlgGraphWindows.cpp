// CKOBUDlg: what the layout and painting ask of the open playback graph. The graph takes the
// rectangles of its picture and panel renderers and fits the picture itself where it keeps the
// aspect; the fitted rectangles are kept for the painting of the black bars. With no graph open
// both rectangles are empty, so the whole area above the controls is the graph windows' black.

#include "app/KOBUDlg.h"

#include "avchd/AVCPlayGraph.h"
#include "core/graph/PlayerRenderers.h"
#include "dv/DVPlayerGraph.h"
#include "hdv/M2TPlayGraph.h"
#include "mp4/MP4PlayGraph.h"
#include "mpegps/PSPlayGraph.h"

HRESULT CKOBUDlg::GetVideoDisplaySize(LONG* width, LONG* height)
{
    if (m_pDvGraph)
        return m_pDvGraph->GetDisplaySize(width, height);
    if (m_pMp4Graph)
        return m_pMp4Graph->GetDisplaySize(width, height);
    CGraphHolder* graph = OpenGraphHolder();
    return graph ? graph->GetDisplaySize(width, height) : E_NOINTERFACE;
}

void CKOBUDlg::HandGraphRectangles(int clientWidth, int panelTop, int panelHeight, RECT& picture, RECT& panel)
{
    picture = RECT{};
    panel = RECT{};
    CGraphHolder* graph = OpenGraphHolder();
    if (graph && graph->HasRenderer()) {
        LONG width = 0, height = 0;
        const HRESULT hr = GetVideoDisplaySize(&width, &height);
        if (SUCCEEDED(hr) && width > 0 && height > 0) {
            const RECT source{0, 0, width, height};
            RECT destination{0, 0, clientWidth, panelTop};
            if (m_pDvGraph)
                m_pDvGraph->SetVideoPosition(source, destination);
            else if (m_pHdvGraph)
                m_pHdvGraph->SetVideoWindowRect(source, destination);
            else if (m_pAvchdGraph)
                m_pAvchdGraph->SetVideoWindowRect(source, destination);
            else if (m_pPsGraph)
                m_pPsGraph->SetVideoWindowRect(source, destination);
            else if (m_pMp4Graph)
                m_pMp4Graph->SetVideoWindowRect(source, destination);
            picture = destination;
        }
        if (SUCCEEDED(graph->GetPanelNativeSize(&width, &height)) && width > 0 && height > 0) {
            const RECT source{0, 0, width, height};
            RECT destination{0, 0, clientWidth, panelHeight};
            if (m_pDvGraph)
                m_pDvGraph->SetMetaPosition(source, destination, panelTop);
            else if (m_pHdvGraph)
                m_pHdvGraph->SetMetaWindowRect(source, destination, panelTop);
            else if (m_pAvchdGraph)
                m_pAvchdGraph->SetMetaWindowRect(source, destination, panelTop);
            else if (m_pPsGraph)
                m_pPsGraph->SetMetaWindowRect(source, destination, panelTop);
            else if (m_pMp4Graph)
                m_pMp4Graph->SetMetaWindowRect(source, destination, panelTop);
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

// An MP4/MOV picture turned a quarter is shown upright by madVR, or by the EVR with the maker's
// presenter, so the window is sized for it standing.
bool CKOBUDlg::VideoTurnedSideways()
{
    if (!m_pMp4Graph)
        return false;
    const int32_t kind = m_pMp4Graph->VideoRendererKind();
    const bool turns = kind == RendererMadVr || (kind == RendererEvr && m_pMp4Graph->CustomPresenterUsed());
    const int32_t rotation = m_pMp4Graph->Rotation();
    return turns && (rotation == 90 || rotation == 270);
}
