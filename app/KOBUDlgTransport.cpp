// CKOBUDlg: the looks of the transport controls and the menu for the player's states.

#include "app/KOBUDlg.h"

#include "app/common/FileDialogHooks.h"
#include "families/FamilyTable.h"
#include "resources/ResourceIds.h"

#include <string>

namespace {

// UpdateMenusForFile spells the same name out again as its " - KOBU Pro 7" suffix, so a change of
// name has to be made in both places.
constexpr char kPlainTitle[] = "KOBU Pro 7";
// A DV AVI without a usable index (cut short): its frames were found by walking the file.
constexpr char kNoIndexNote[] = " [no index: frames found by scanning]";
// Both codes are compared as whole 32-bit values, so letter case counts: 'dvsd' in capitals or
// 'CDVC' in small letters would not match.
constexpr DWORD kFourccDvsd = MAKEFOURCC('d', 'v', 's', 'd');
constexpr DWORD kFourccCdvc = MAKEFOURCC('C', 'D', 'V', 'C');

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

// A file of DV frames in another code is played, but the DV family's tools leave it alone.
bool IsDvCode(DWORD fourcc) { return fourcc == kFourccDvsd || fourcc == kFourccCdvc; }

// False in one case: a type with kCanDvConvert whose frames carry a code other than the two above.
// A type without that ability passes whatever its code is.
bool ToolsApply(int type, DWORD fourcc) { return IsDvCode(fourcc) || !FileTypeCan(type, kCanDvConvert); }

// An entry that opens a submenu has no command id, so it can't be grayed by MF_BYCOMMAND. Here
// popup is the index in the menu bar and position the index inside that popup, both counted from
// 0.
void GrayPopup(HMENU menu, int popup, int position)
{
    if (HMENU sub = ::GetSubMenu(menu, popup))
        ::EnableMenuItem(sub, static_cast<UINT>(position), MF_BYPOSITION | MF_GRAYED);
}

} // namespace

// Goes further than DisableTransport: it also puts out both button lights, sends the slider back
// to 0 and clears its tics, so nothing of the last position stays visible.
void CKOBUDlg::ResetTransport()
{
    m_btnPlay.SetLit(FALSE);
    m_btnPause.SetLit(FALSE);
    // EnableWindow needs a window behind the object, so each control is checked first; this lets
    // the method run before the controls are created.
    for (CHoverButton* b : {&m_btnPlay, &m_btnPause, &m_btnStop, &m_btnBackFrame, &m_btnFwdFrame, &m_btnPrevScene,
                            &m_btnNextScene, &m_btnMarkIn, &m_btnMarkOut})
        if (b->GetSafeHwnd())
            b->EnableWindow(FALSE);
    if (m_sldSeek.GetSafeHwnd()) {
        m_sldSeek.SetPosition(0);
        m_sldSeek.ClearTics(TRUE);
        m_sldSeek.EnableWindow(FALSE);
    }
    EnableImageCommands(false);
    m_bGraphReady = 0;
    m_bPlaying = 0;
}

// Takes the controls out of use but leaves button lights, slider position and tics as they stand.
// Use ResetTransport when those must go too.
void CKOBUDlg::DisableTransport()
{
    for (CHoverButton* b : {&m_btnPlay, &m_btnPause, &m_btnStop, &m_btnBackFrame, &m_btnFwdFrame, &m_btnPrevScene,
                            &m_btnNextScene, &m_btnMarkIn, &m_btnMarkOut})
        if (b->GetSafeHwnd())
            b->EnableWindow(FALSE);
    if (m_sldSeek.GetSafeHwnd())
        m_sldSeek.EnableWindow(FALSE);
    EnableImageCommands(false);
    m_bGraphReady = 0;
    m_bPlaying = 0;
}

// The transport buttons and the slider of an open file; the scene buttons only for DV.
void CKOBUDlg::EnableTransport(bool playLit, bool pauseLit, bool imagesEnabled)
{
    // The lights are set from the arguments on each call, so going from playing to paused puts out
    // Play without a separate step.
    m_btnPlay.SetLit(playLit);
    m_btnPause.SetLit(pauseLit);
    for (CHoverButton* b :
         {&m_btnPlay, &m_btnPause, &m_btnStop, &m_btnBackFrame, &m_btnFwdFrame, &m_btnMarkIn, &m_btnMarkOut})
        if (b->GetSafeHwnd())
            b->EnableWindow(TRUE);
    // The scene buttons are set on or off explicitly, not just enabled, so a state left by a DV
    // file does not carry over to a file of another type.
    const bool dv = FileTypeCan(m_nFileType, kCanDvFrames);
    for (CHoverButton* b : {&m_btnPrevScene, &m_btnNextScene})
        if (b->GetSafeHwnd())
            b->EnableWindow(dv);
    if (m_sldSeek.GetSafeHwnd())
        m_sldSeek.EnableWindow(TRUE);
    EnableImageCommands(imagesEnabled);
    // m_bPlaying is not touched here; the three Show...State methods set it right after this call.
    // A new caller has to do the same, or the flag keeps its previous value.
    m_bGraphReady = 1;
}

// The image commands are grayed during playback; the paused and stopped states give them back.
void CKOBUDlg::ShowPlayingState()
{
    EnableTransport(true, false, false);
    m_bPlaying = 1;
}

void CKOBUDlg::ShowPausedState()
{
    EnableTransport(false, true, true);
    m_bPlaying = 0;
}

// Neither button is lit, yet m_bGraphReady stays 1: a stopped file is still open and takes
// commands, unlike after DisableTransport.
void CKOBUDlg::ShowStoppedState()
{
    EnableTransport(false, false, true);
    m_bPlaying = 0;
}

// The two image popups are reached by position and the six commands inside them by id, so both
// levels change together. MF_BYCOMMAND also searches submenus, which is why the menu bar's handle
// is enough for the second loop.
void CKOBUDlg::EnableImageCommands(bool enable)
{
    HMENU menu = m_menu.GetSafeHmenu();
    if (!menu)
        return;
    const UINT flag = enable ? MF_ENABLED : MF_GRAYED;
    for (int position : {MENUPOS_FILE_SAVE_IMAGE, MENUPOS_FILE_COPY_IMAGE})
        if (HMENU sub = ::GetSubMenu(menu, MENUPOS_FILE))
            ::EnableMenuItem(sub, static_cast<UINT>(position), MF_BYPOSITION | flag);
    for (UINT id : kImageCommands)
        ::EnableMenuItem(menu, id, MF_BYCOMMAND | flag);
}

// Convert DV to, Modify DV Metadata and Split DV AVI File as the open file allows them; Mark In and
// Mark Out gray them, Clear In/Out Marks gives them back.
void CKOBUDlg::EnableDvRewriteCommands()
{
    // A null handle means no menu is attached, and there is then nothing to update.
    HMENU menu = m_menu.GetSafeHmenu();
    if (!menu)
        return;
    const int type = m_nFileType;
    auto can = [type](uint32_t abilities) { return FileTypeCan(type, abilities); };
    // dvCode asks for a DV code outright, while tools also lets through types without
    // kCanDvConvert. The conversions use the first, the split and modify commands the second.
    const bool dvCode = IsDvCode(m_dwFileFourcc);
    const bool tools = ToolsApply(type, m_dwFileFourcc);
    const bool avi1 = dvCode && type == VideoFileDvAvi1;
    const bool avi2 = dvCode && type == VideoFileDvAvi2;
    const bool raw = dvCode && type == VideoFileRawDv;
    auto enable = [menu](UINT id, bool on) { ::EnableMenuItem(menu, id, MF_BYCOMMAND | (on ? MF_ENABLED : MF_GRAYED)); };
    // With a code that is not DV, avi1, avi2 and raw are all false, and the whole Convert popup is
    // grayed along with its three entries.
    if (HMENU sub = ::GetSubMenu(menu, MENUPOS_TOOLS))
        ::EnableMenuItem(sub, MENUPOS_TOOLS_CONVERT_DV,
                         MF_BYPOSITION | (avi1 || avi2 || raw ? MF_ENABLED : MF_GRAYED));
    // A file is not offered conversion to the type it already has. For a raw DV file with code
    // 'dvsd', raw alone is true: Type 1 and Type 2 are enabled and Raw DV is grayed.
    enable(ID_TOOLS_CONVERT_TYPE1, avi2 || raw);
    enable(ID_TOOLS_CONVERT_TYPE2, avi1 || raw);
    enable(ID_TOOLS_CONVERT_RAWDV, avi1 || avi2);
    enable(ID_TOOLS_SPLIT_DVAVI, tools && can(kCanDvAviRewrite));
    enable(ID_TOOLS_MODIFY_DV_METADATA, tools && can(kCanDvModify));
    enable(ID_DIRECT_MODIFY_DV_METADATA, tools && can(kCanDvModify));
}

// Sets menu, reel name and title from m_nFileType, m_dwFileFourcc and the flags for GPS and audio,
// so those must be set before the call. The menu part is skipped without a menu; the file and
// title parts still run.
void CKOBUDlg::UpdateMenusForFile()
{
    HMENU menu = m_menu.GetSafeHmenu();
    const int type = m_nFileType;
    auto can = [type](uint32_t abilities) { return FileTypeCan(type, abilities); };
    const bool tools = ToolsApply(type, m_dwFileFourcc);
    const bool raw = IsDvCode(m_dwFileFourcc) && type == VideoFileRawDv;
    // Positions count frames where the DV player or the MP4 reader reads the file, else stream bytes.
    const bool frames = can(kCanDvFrames) || can(kCanMovieTrack);
    const bool gps = m_bHasGps != 0;
    if (menu) {
        auto enable = [menu](UINT id, bool on) {
            ::EnableMenuItem(menu, id, MF_BYCOMMAND | (on ? MF_ENABLED : MF_GRAYED));
        };
        auto enablePopup = [menu](int popup, int position, bool on) {
            if (HMENU sub = ::GetSubMenu(menu, popup))
                ::EnableMenuItem(sub, static_cast<UINT>(position), MF_BYPOSITION | (on ? MF_ENABLED : MF_GRAYED));
        };
        // This broad enabling has to come first: further down, the scene and minute commands are
        // set again by what the type can do. Moved below them, this loop would enable scene search
        // for files without DV frames.
        for (UINT id : {UINT(ID_FILE_CLOSE), UINT(ID_FILE_PROPERTIES), UINT(ID_PLAY_PLAYPAUSE), UINT(ID_PLAY_STOP),
                        UINT(ID_PLAY_FWD_FRAME), UINT(ID_PLAY_BACK_FRAME), UINT(ID_PLAY_FWD_SECOND),
                        UINT(ID_PLAY_BACK_SECOND), UINT(ID_PLAY_FWD_MINUTE), UINT(ID_PLAY_BACK_MINUTE),
                        UINT(ID_PLAY_NEXT_SCENE), UINT(ID_PLAY_PREV_SCENE), UINT(ID_PLAY_MARK_IN),
                        UINT(ID_PLAY_MARK_OUT), UINT(ID_PLAY_CLEAR_MARKS)})
            enable(id, true);
        // Enables the image commands whatever the player is doing, so a ShowPlayingState that
        // should gray them must come after this method.
        EnableImageCommands(true);
        EnableDvRewriteCommands();
        // The player extracts no raw DV sound; the MP4 reader says whether there is any.
        enable(ID_TOOLS_EXTRACT_AUDIO,
               tools && can(kCanExtractAudio) && !raw && (!can(kCanMovieTrack) || m_bHasAudio));
        for (UINT id : {UINT(ID_TOOLS_BURNIN_TIMESTAMP), UINT(ID_TOOLS_BURNIN_NEW_TIMESTAMP),
                        UINT(ID_TOOLS_BURNIN_METADATA)})
            enable(id, tools && can(kCanBurnIn));
        enable(ID_TOOLS_FIX_ASPECT, can(kCanFixAspect));
        // The popup and its burn-in entries share one condition. Its modify entry,
        // ID_DIRECT_MODIFY_DV_METADATA, was already set under the same condition by
        // EnableDvRewriteCommands.
        enablePopup(MENUPOS_TOOLS, MENUPOS_TOOLS_DIRECT, tools && can(kCanDvModify));
        for (UINT id : {UINT(ID_DIRECT_BURNIN_TIMESTAMP), UINT(ID_DIRECT_BURNIN_NEW_TIMESTAMP),
                        UINT(ID_DIRECT_BURNIN_METADATA)})
            enable(id, tools && can(kCanDvModify));
        // The exports need no particular ability, just a type that FindFileType knows and that
        // ToolsApply does not turn away.
        const bool exports = tools && FindFileType(type);
        enable(ID_TOOLS_EXPORT_METADATA, exports);
        enable(ID_TOOLS_EXPORT_SUBTITLES, exports);
        // The map commands are satisfied by a single position, the GPS export is not: for a movie
        // with m_bGpsLocationOnly set, both map commands are enabled and the export is grayed.
        const bool map = can(kCanGpsTrack) && gps;
        enable(ID_FILE_DISPLAY_MAP, map);
        enable(ID_FILE_BROWSER_MAP, map);
        // A movie's location alone is no track.
        enable(ID_TOOLS_EXPORT_GPS, map && !(can(kCanMovieTrack) && m_bGpsLocationOnly));
        const bool scenes = can(kCanDvFrames);
        enable(ID_PLAY_NEXT_SCENE, scenes);
        enable(ID_PLAY_PREV_SCENE, scenes);
        // Minute steps need positions that count frames, so they are grayed where positions are
        // stream bytes. The second steps stay enabled there and change their text instead.
        enable(ID_PLAY_FWD_MINUTE, frames);
        enable(ID_PLAY_BACK_MINUTE, frames);
        // The stream players step a group of pictures for a second.
        ::ModifyMenu(menu, ID_PLAY_FWD_SECOND, MF_BYCOMMAND | MF_STRING, ID_PLAY_FWD_SECOND,
                     frames ? "F&wd 1 sec\tShift+Right" : "F&wd I-frame\tShift+Right");
        ::ModifyMenu(menu, ID_PLAY_BACK_SECOND, MF_BYCOMMAND | MF_STRING, ID_PLAY_BACK_SECOND,
                     frames ? "B&ack 1 sec\tShift+Left" : "B&ack I-frame\tShift+Left");
        // Without a window there is no menu bar to redraw; the changes to the menu itself are
        // already made.
        if (m_hWnd)
            DrawMenuBar();
    }
    // The reel name and the frame index below are asked of m_file, so it is opened here unless it
    // already holds a handle.
    if (!m_file.GetFileHandle())
        m_file.Open(m_szFilePath.c_str(), false);
    std::string title = m_szFileTitle;
    // A null reel name is stored in g_strReelName as an empty string but shown as " (no reel)". A
    // title "Tape" with reel "001" becomes "Tape (001)".
    if (can(kCanReelName)) {
        const char* reel = m_file.GetReelName();
        g_strReelName = reel ? reel : "";
        title += reel ? std::string(" (") + reel + ")" : std::string(" (no reel)");
    }
    // The order of the tests matters: the ability check keeps other types from having an index
    // built, and BuildFrameIndex must have run before IsIndexRebuilt is asked about its result.
    if (can(kCanDvAviRewrite) && m_file.BuildFrameIndex() && m_file.IsIndexRebuilt())
        title += kNoIndexNote;
    title += " - KOBU Pro 7";
    // The title is kept in m_strTitle even when there is no window yet to show it.
    m_strTitle = title.c_str();
    if (m_hWnd)
        SetWindowText(m_strTitle);
}

// Counterpart of UpdateMenusForFile. The two second-step items get their frame wording back, as a
// stream file may have changed it to "I-frame". ModifyMenu replaces an item's state along with its
// text, so MF_GRAYED is passed again; without it the items grayed by the loop would come back
// enabled.
void CKOBUDlg::UpdateMenusNoFile()
{
    if (HMENU menu = m_menu.GetSafeHmenu()) {
        for (UINT id : kNoFileCommands)
            ::EnableMenuItem(menu, id, MF_BYCOMMAND | MF_GRAYED);
        // These four entries are popups and can't be listed by id in kNoFileCommands.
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

// -1 stands for an unset mark, since 0 is a real slider position. No menu item is changed here:
// commands grayed by a mark come back through EnableDvRewriteCommands, which the caller has to run
// itself.
void CKOBUDlg::ClearMarks()
{
    m_nMarkIn = -1;
    m_nMarkOut = -1;
    m_nMarkInSlider = -1;
    m_nMarkOutSlider = -1;
    m_markInGroup = {0, 0};
    m_markOutGroup = {-1, -1};
    m_nMarkInTime = 0;
    if (m_sldSeek.GetSafeHwnd())
        m_sldSeek.SetMarks(-1, -1);
}
