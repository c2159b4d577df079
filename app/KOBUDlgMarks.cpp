// CKOBUDlg: Play > Mark In and Mark Out. Players that count frames mark frame numbers; the stream
// players mark the group of pictures their reader starts from and the slider position. A mark on
// the wrong side of the other one moves or clears it, so that the range always runs forwards.

#include "app/KOBUDlg.h"

#include "core/graph/PlayGraph.h"
#include "resources/ResourceIds.h"

namespace {

bool GroupBefore(const CKOBUDlg::GroupMark& a, const CKOBUDlg::GroupMark& b)
{
    return a.position != b.position ? a.position < b.position : a.frame < b.frame;
}

// A running player is paused first, so that the mark is the frame on screen.
CPlayGraph* PausedPlayer(CKOBUDlg& dlg)
{
    CPlayGraph* player = dlg.Player();
    OAFilterState state = State_Stopped;
    if (player && dlg.ReadGraphState(&state) && state == State_Running)
        dlg.Pause();
    return player;
}

// A stream player's mark: the group of pictures its reader starts from, and the slider position.
bool ReadGroupMark(CPlayGraph& player, CKOBUDlg::GroupMark* group, int64_t* slider)
{
    CKOBUDlg::GroupMark read{0, 0};
    int64_t position = 0;
    if (FAILED(player.GetStartPosition(&read.position, &read.frame)) || FAILED(player.GetReaderPosition(&position)))
        return false;
    *group = read;
    *slider = position;
    return true;
}

// The slider stands at the new mark and draws the range.
void ShowMarks(CNiceSliderCtrl& slider, int64_t at, int64_t in, int64_t out)
{
    slider.SetPosition(at);
    slider.SetMarks(in, out);
}

} // namespace

void CKOBUDlg::GrayDvRewriteCommands()
{
    HMENU menu = m_menu.GetSafeHmenu();
    if (!menu)
        return;
    if (HMENU tools = ::GetSubMenu(menu, MENUPOS_TOOLS))
        ::EnableMenuItem(tools, MENUPOS_TOOLS_CONVERT_DV, MF_BYPOSITION | MF_GRAYED);
    for (UINT id : {UINT(ID_TOOLS_CONVERT_TYPE1), UINT(ID_TOOLS_CONVERT_TYPE2), UINT(ID_TOOLS_CONVERT_RAWDV),
                    UINT(ID_TOOLS_MODIFY_DV_METADATA), UINT(ID_DIRECT_MODIFY_DV_METADATA), UINT(ID_TOOLS_SPLIT_DVAVI)})
        ::EnableMenuItem(menu, id, MF_BYCOMMAND | MF_GRAYED);
}

void CKOBUDlg::OnMarkIn()
{
    CPlayGraph* player = PausedPlayer(*this);
    if (!player)
        return;
    LONGLONG time = 0;
    if (player->Seeking() && SUCCEEDED(player->Seeking()->GetCurrentPosition(&time)))
        m_nMarkInTime = time;
    if (player->Traits().countsFrames) {
        int64_t frame = 0;
        if (!player->ReadShownPosition(&frame))
            return;
        m_nMarkIn = frame;
        if (m_nMarkOut >= 0 && m_nMarkOut < m_nMarkIn)
            m_nMarkOut = -1;
        if (DvPlayer())
            GrayDvRewriteCommands();
        ShowMarks(m_sldSeek, m_nMarkIn, m_nMarkIn, m_nMarkOut);
        return;
    }
    if (!ReadGroupMark(*player, &m_markInGroup, &m_nMarkInSlider))
        return;
    if (m_nMarkOutSlider >= 0 && GroupBefore(m_markOutGroup, m_markInGroup)) {
        m_markOutGroup = {-1, -1};
        m_nMarkOutSlider = -1;
    }
    ShowMarks(m_sldSeek, m_nMarkInSlider, m_nMarkInSlider, m_nMarkOutSlider);
}

void CKOBUDlg::OnMarkOut()
{
    CPlayGraph* player = PausedPlayer(*this);
    if (!player)
        return;
    if (player->Traits().countsFrames) {
        int64_t frame = 0;
        if (!player->ReadShownPosition(&frame))
            return;
        m_nMarkOut = frame;
        if (m_nMarkIn > m_nMarkOut || m_nMarkIn < 0)
            m_nMarkIn = 0;
        if (DvPlayer())
            GrayDvRewriteCommands();
        ShowMarks(m_sldSeek, m_nMarkOut, m_nMarkIn, m_nMarkOut);
        return;
    }
    if (!ReadGroupMark(*player, &m_markOutGroup, &m_nMarkOutSlider))
        return;
    if (GroupBefore(m_markOutGroup, m_markInGroup)) {
        m_markInGroup = {0, 0};
        m_nMarkInSlider = 0;
    }
    if (m_nMarkInSlider < 0)
        m_nMarkInSlider = 0;
    ShowMarks(m_sldSeek, m_nMarkOutSlider, m_nMarkInSlider, m_nMarkOutSlider);
}
