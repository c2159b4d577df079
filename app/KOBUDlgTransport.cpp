// CKOBUDlg: the looks of the transport controls and the menu for the player's states.

#include "app/KOBUDlg.h"

#include "resources/ResourceIds.h"

namespace {

constexpr char kPlainTitle[] = "KOBU Pro 7";

// Commands grayed while no file is open.
constexpr UINT kNoFileCommands[] = {
    ID_FILE_CLOSE, ID_FILE_SAVE_IMAGE_TIMESTAMP, ID_FILE_SAVE_IMAGE_METADATA, ID_FILE_SAVE_IMAGE_ONLY,
    ID_FILE_COPY_IMAGE_TIMESTAMP, ID_FILE_COPY_IMAGE_METADATA, ID_FILE_COPY_IMAGE_ONLY, ID_FILE_DISPLAY_MAP,
    ID_FILE_BROWSER_MAP, ID_FILE_PROPERTIES, ID_PLAY_PLAYPAUSE, ID_PLAY_STOP, ID_PLAY_FWD_FRAME, ID_PLAY_BACK_FRAME,
    ID_PLAY_FWD_SECOND, ID_PLAY_BACK_SECOND, ID_PLAY_FWD_MINUTE, ID_PLAY_BACK_MINUTE, ID_PLAY_NEXT_SCENE,
    ID_PLAY_PREV_SCENE, ID_PLAY_MARK_IN, ID_PLAY_MARK_OUT, ID_PLAY_CLEAR_MARKS, ID_TOOLS_CONVERT_TYPE1,
    ID_TOOLS_CONVERT_TYPE2, ID_TOOLS_CONVERT_RAWDV, ID_DIRECT_BURNIN_TIMESTAMP, ID_DIRECT_BURNIN_NEW_TIMESTAMP,
    ID_DIRECT_BURNIN_METADATA, ID_DIRECT_MODIFY_DV_METADATA, ID_TOOLS_EXTRACT_AUDIO, ID_TOOLS_EXPORT_METADATA,
    ID_TOOLS_EXPORT_SUBTITLES, ID_TOOLS_EXPORT_GPS, ID_TOOLS_BURNIN_TIMESTAMP, ID_TOOLS_BURNIN_NEW_TIMESTAMP,
    ID_TOOLS_BURNIN_METADATA, ID_TOOLS_SPLIT_DVAVI, ID_TOOLS_MODIFY_DV_METADATA, ID_TOOLS_FIX_ASPECT,
};

constexpr UINT kImageCommands[] = {ID_FILE_SAVE_IMAGE_TIMESTAMP, ID_FILE_SAVE_IMAGE_METADATA, ID_FILE_SAVE_IMAGE_ONLY,
                                   ID_FILE_COPY_IMAGE_TIMESTAMP, ID_FILE_COPY_IMAGE_METADATA, ID_FILE_COPY_IMAGE_ONLY};

void GrayPopup(HMENU menu, int popup, int position)
{
    if (HMENU sub = ::GetSubMenu(menu, popup))
        ::EnableMenuItem(sub, static_cast<UINT>(position), MF_BYPOSITION | MF_GRAYED);
}

} // namespace

void CKOBUDlg::ResetTransport()
{
    m_btnPlay.SetLit(FALSE);
    m_btnPause.SetLit(FALSE);
    for (CHoverButton* b : {&m_btnPlay, &m_btnPause, &m_btnStop, &m_btnBackFrame, &m_btnFwdFrame, &m_btnPrevScene,
                            &m_btnNextScene, &m_btnMarkIn, &m_btnMarkOut})
        if (b->GetSafeHwnd())
            b->EnableWindow(FALSE);
    if (m_sldSeek.GetSafeHwnd()) {
        m_sldSeek.SetPosition(0);
        m_sldSeek.ClearTics(TRUE);
        m_sldSeek.EnableWindow(FALSE);
    }
    if (HMENU menu = m_menu.GetSafeHmenu()) {
        GrayPopup(menu, MENUPOS_FILE, MENUPOS_FILE_SAVE_IMAGE);
        GrayPopup(menu, MENUPOS_FILE, MENUPOS_FILE_COPY_IMAGE);
        for (UINT id : kImageCommands)
            ::EnableMenuItem(menu, id, MF_BYCOMMAND | MF_GRAYED);
    }
    m_bGraphReady = 0;
    m_bPlaying = 0;
}

void CKOBUDlg::UpdateMenusNoFile()
{
    if (HMENU menu = m_menu.GetSafeHmenu()) {
        for (UINT id : kNoFileCommands)
            ::EnableMenuItem(menu, id, MF_BYCOMMAND | MF_GRAYED);
        GrayPopup(menu, MENUPOS_FILE, MENUPOS_FILE_SAVE_IMAGE);
        GrayPopup(menu, MENUPOS_FILE, MENUPOS_FILE_COPY_IMAGE);
        GrayPopup(menu, MENUPOS_TOOLS, MENUPOS_TOOLS_CONVERT_DV);
        GrayPopup(menu, MENUPOS_TOOLS, MENUPOS_TOOLS_DIRECT);
        ::ModifyMenu(menu, ID_PLAY_FWD_SECOND, MF_BYCOMMAND | MF_STRING | MF_GRAYED, ID_PLAY_FWD_SECOND,
                     "F&wd 1 sec\tShift+Right");
        ::ModifyMenu(menu, ID_PLAY_BACK_SECOND, MF_BYCOMMAND | MF_STRING | MF_GRAYED, ID_PLAY_BACK_SECOND,
                     "B&ack 1 sec\tShift+Left");
        if (m_hWnd)
            DrawMenuBar();
    }
    m_strTitle = kPlainTitle;
    if (m_hWnd)
        SetWindowText(m_strTitle);
}

void CKOBUDlg::ClearMarks()
{
    m_nMarkIn = -1;
    m_nMarkOut = -1;
    if (m_sldSeek.GetSafeHwnd())
        m_sldSeek.SetMarks(-1, -1);
}
