// CKOBUDlg: what the layout and painting ask of the open player. The player takes the
// rectangles of its picture and panel renderers and fits the picture itself where it keeps the
// aspect; the fitted rectangles are kept for the painting of the black bars. With no graph open
// both rectangles are empty, so the whole area above the controls is the graph windows' black.

#include "app/KOBUDlg.h"

#include "core/graph/PlayGraph.h"

HRESULT CKOBUDlg::GetVideoDisplaySize(LONG* width, LONG* height)
{
    CPlayGraph* player = Player();
    return player ? player->GetDisplaySize(width, height) : E_NOINTERFACE;
}

void CKOBUDlg::HandGraphRectangles(int clientWidth, int panelTop, int panelHeight, RECT& picture, RECT& panel)
{
    picture = RECT{};
    panel = RECT{};
    CPlayGraph* player = Player();
    if (player && player->HasRenderer()) {
        LONG width = 0, height = 0;
        const HRESULT hr = player->GetDisplaySize(&width, &height);
        if (SUCCEEDED(hr) && width > 0 && height > 0) {
            const RECT source{0, 0, width, height};
            RECT destination{0, 0, clientWidth, panelTop};
            player->SetVideoWindowRect(source, destination);
            picture = destination;
        }
        if (SUCCEEDED(player->GetPanelNativeSize(&width, &height)) && width > 0 && height > 0) {
            const RECT source{0, 0, width, height};
            RECT destination{0, 0, clientWidth, panelHeight};
            player->SetMetaWindowRect(source, destination, panelTop);
            panel = destination;
        }
    }
    m_rcFittedPicture = picture;
    m_rcFittedPanel = panel;
}

bool CKOBUDlg::GetFittedRectangles(RECT& picture, RECT& panel)
{
    CPlayGraph* player = Player();
    if (!player || !player->HasRenderer()) {
        picture = RECT{};
        panel = RECT{};
        return false;
    }
    picture = m_rcFittedPicture;
    panel = m_rcFittedPanel;
    return true;
}

// A picture turned a quarter that the player shows upright: the window is sized for it standing.
bool CKOBUDlg::VideoTurnedSideways()
{
    CPlayGraph* player = Player();
    return player && player->TurnedSideways();
}
