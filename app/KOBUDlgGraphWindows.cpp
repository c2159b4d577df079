// CKOBUDlg: what the layout and painting ask of the open playback graph. Each family's graph
// takes the rectangles of its picture and panel renderers and fits the picture itself where it
// keeps the aspect; the family graphs join here as their open routines do. With no graph open
// both rectangles are empty, so the whole area above the controls is the graph windows' black.

#include "app/KOBUDlg.h"

void CKOBUDlg::HandGraphRectangles(int /*clientWidth*/, int /*panelTop*/, int /*panelHeight*/, RECT& picture, RECT& panel)
{
    picture = RECT{};
    panel = RECT{};
}

bool CKOBUDlg::GetFittedRectangles(RECT& picture, RECT& panel)
{
    picture = RECT{};
    panel = RECT{};
    return false;
}

bool CKOBUDlg::VideoTurnedSideways() { return false; }
