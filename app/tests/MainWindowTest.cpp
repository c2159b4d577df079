// The main window from its start: every control in its place at the default and a small size,
// the size it takes for a picture, a restored placement, the volume and mute of the sound card,
// the no-file state of the menus and buttons, the command line, timers and the help box.

#include "MainWindowFixture.h"

#include "resources/ResourceIds.h"
#include "ui/CommCtrl.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

namespace {

// Takes the child's screen rectangle and turns it into the parent's client coordinates, so the
// results can be compared with values counted from the client area's top left corner, whatever the
// window's position on the screen.
CRect WindowRectIn(const CWnd& parent, const CWnd& child)
{
    CRect r;
    child.GetWindowRect(&r);
    parent.ScreenToClient(&r);
    return r;
}

CSize ClientSize(const CWnd& w)
{
    CRect r;
    w.GetClientRect(&r);
    return r.Size();
}

// The places every control must have for the client size (the layout's rules).
void ExpectLayout(TestMainDlg& dlg)
{
    // Only the client size, the Play button's size and the top and left edges some controls report
    // are taken from the window. Every other place is worked out from these, so the check holds
    // for any size the window is given.
    const CSize client = ClientSize(dlg);
    const CRect play = WindowRectIn(dlg, dlg.m_btnPlay);
    const int bw = play.Width();
    const int bh = play.Height();
    // The button row is fixed to the bottom edge with 6 pixels below it; the rest of the layout is
    // then checked upwards from this line.
    const int rowTop = client.cy - bh - 6;
    EXPECT_EQ(play.left, 10);
    EXPECT_EQ(play.top, rowTop);

    CWnd* const row[] = {&dlg.m_btnPlay, &dlg.m_btnPause, &dlg.m_btnStop, &dlg.m_btnBackFrame, &dlg.m_btnFwdFrame,
                         &dlg.m_btnPrevScene, &dlg.m_btnNextScene, &dlg.m_btnMarkIn, &dlg.m_btnMarkOut};
    // Index in row of the first button of each group: three, two, two and two buttons. Each of the
    // three gaps between groups holds one separator.
    const int groupStart[] = {0, 3, 5, 7};
    int x = 10;
    int group = 0;
    for (int i = 0; i < 9; ++i) {
        // The test on group comes first, so that groupStart is not read past its last entry once
        // the fourth group has begun.
        if (group < 3 && i == groupStart[group + 1]) {
            EXPECT_EQ(dlg.m_separators[group].x, x + 2) << "separator " << group;
            EXPECT_EQ(dlg.m_separators[group].top, rowTop);
            EXPECT_EQ(dlg.m_separators[group].height, bh);
            x += 6;
            ++group;
        }
        const CRect r = WindowRectIn(dlg, *row[i]);
        EXPECT_EQ(r, CRect(x, rowTop, x + bw, rowTop + bh)) << "button " << i;
        x += bw;
    }

    // The volume slider is held by its right and bottom edges only. Its left edge is taken as
    // found, and the mute button must end 4 pixels before it.
    const CRect volume = WindowRectIn(dlg, dlg.m_sldVolume);
    EXPECT_EQ(volume.right, client.cx - 4);
    EXPECT_EQ(volume.bottom, rowTop + bh);
    const CRect mute = WindowRectIn(dlg, dlg.m_btnMute);
    EXPECT_EQ(mute, CRect(volume.left - 4 - bw, rowTop, volume.left - 4, rowTop + bh));

    const CRect seek = WindowRectIn(dlg, dlg.m_sldSeek);
    EXPECT_EQ(seek.left, 10);
    EXPECT_EQ(seek.Width(), client.cx - 20);
    EXPECT_EQ(seek.bottom, rowTop - 6);

    // The panel is 100 high from a client width of 700 upwards and shrinks in proportion below
    // that. Adding 350, half the divisor, rounds to the nearest pixel: a width of 360 gives 36350
    // / 700 = 51.
    const int panelHeight = client.cx >= 700 ? 100 : (client.cx * 100 + 350) / 700;
    const CRect panel = WindowRectIn(dlg, dlg.m_wndPanel);
    // Seen from the bottom, the panel ends 6 pixels above the seek slider, and the video gets all
    // the height left over. A change to the height of a lower control therefore changes the
    // video's height.
    EXPECT_EQ(panel, CRect(0, seek.top - 6 - panelHeight, client.cx, seek.top - 6));
    EXPECT_EQ(WindowRectIn(dlg, dlg.m_wndVideo), CRect(0, 0, client.cx, panel.top));
    EXPECT_EQ(CRect(dlg.m_rcControls), CRect(0, panel.bottom, client.cx, client.cy));
}

} // namespace

TEST_F(MainWindowTest, StartsWithEveryControlInItsPlaceAtTheDefaultSize)
{
    // Run returns false when the window ended before the steps could run. Without this assertion
    // the test would pass with none of its checks made. An ASSERT inside the lambda leaves only
    // the lambda; Run still closes the window afterwards.
    ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
        KobuUiPump();
        EXPECT_TRUE(dlg.m_bInitialised);
        const CSize client = ClientSize(dlg);
        EXPECT_EQ(client.cx, 360);
        // The 18 is three gaps of 6 pixels: below the buttons, between buttons and seek slider,
        // and between seek slider and panel.
        const int controls = WindowRectIn(dlg, dlg.m_btnPlay).Height() + WindowRectIn(dlg, dlg.m_sldSeek).Height() + 18;
        // The default client area is 360 by 240 for the picture, plus the panel (51 at this width)
        // and the controls.
        EXPECT_EQ(client.cy, 51 + controls + 240);
        EXPECT_EQ(WindowRectIn(dlg, dlg.m_wndVideo).Height(), 240);
        EXPECT_EQ(WindowRectIn(dlg, dlg.m_wndPanel).Height(), 51);
        ExpectLayout(dlg);

        CString title;
        dlg.GetWindowText(title);
        EXPECT_EQ(std::string(title), "KOBU Pro 7");
        // The dialog keeps plain handles of its video and panel windows beside the window objects;
        // both must name the same windows.
        EXPECT_EQ(dlg.m_hwndVideo, dlg.m_wndVideo.m_hWnd);
        EXPECT_EQ(dlg.m_hwndPanel, dlg.m_wndPanel.m_hWnd);
        EXPECT_TRUE(dlg.m_wndVideo.GetStyle() & WS_CLIPCHILDREN);
        EXPECT_NE(dlg.m_hAccel, nullptr);
        EXPECT_NE(dlg.GetIcon(TRUE), nullptr);
        // At least one of the three renderers must have been found; which ones depends on the
        // machine, so no single bit is required.
        EXPECT_NE(dlg.m_nRenderers & (kRendererBitEvr | kRendererBitVmr9 | kRendererBitVmr7), 0);
        // SetUp has deleted the stored options, so this is the value used when nothing is stored.
        EXPECT_EQ(dlg.m_options.Renderer, 5);

        // Nothing is open: every transport control is off, the seek slider runs 0 to 2000.
        for (CWnd* b : std::initializer_list<CWnd*>{&dlg.m_btnPlay, &dlg.m_btnPause, &dlg.m_btnStop, &dlg.m_btnBackFrame,
                                                    &dlg.m_btnFwdFrame, &dlg.m_btnPrevScene, &dlg.m_btnNextScene,
                                                    &dlg.m_btnMarkIn, &dlg.m_btnMarkOut, &dlg.m_sldSeek})
            EXPECT_FALSE(b->IsWindowEnabled());
        EXPECT_EQ(dlg.m_sldSeek.GetRangeMax(), 2000);
        EXPECT_EQ(dlg.m_nMarkIn, -1);
        EXPECT_EQ(dlg.m_pFileFamily, nullptr);
        EXPECT_EQ(dlg.m_bHasAudio, 1);
        EXPECT_FALSE(dlg.m_bGraphReady);
        EXPECT_EQ(dlg.m_pTaskbarList, nullptr);
        // One sum covers five timers: it is zero when none of them holds an id.
        EXPECT_EQ(dlg.m_nPositionTimer + dlg.m_nProgressTimer + dlg.m_nSeekTimer + dlg.m_nTimer5 + dlg.m_nTimer2, 0u);
        EXPECT_TRUE(KobuSaveWindowScreenshot(dlg.m_hWnd, KobuScreenshotPath("mainwindow-default.png")));
    }));
    // Run's dialog is gone by now, so the global pointer to the main window must have been cleared
    // with it.
    EXPECT_EQ(g_pMainDlg, nullptr);

    // The map window's web page is told to render as the newest engine would.
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER,
                           "Software\\Microsoft\\Internet Explorer\\Main\\FeatureControl\\FEATURE_BROWSER_EMULATION", 0,
                           KEY_READ, &key),
              ERROR_SUCCESS);
    DWORD value = 0, type = 0, size = sizeof value;
    // Values under this key are named after the executable they apply to, here the test program.
    // Renaming that program means changing the name here too.
    EXPECT_EQ(RegQueryValueEx(key, "kobu_app_tests", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size), ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(value, 9999u);
    RegCloseKey(key);
}

TEST_F(MainWindowTest, KeepsItsControlsInPlaceAtASmallSize)
{
    ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
        // Starts zeroed, so the minimum sizes read below can only come from the window's answer to
        // the message.
        MINMAXINFO mmi{};
        dlg.SendMessage(WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
        EXPECT_EQ(mmi.ptMinTrackSize.x, 340);
        EXPECT_EQ(mmi.ptMinTrackSize.y, 236);
        CRect window;
        dlg.GetWindowRect(&window);
        // Uses exactly the minimum just reported. The client area can be no wider than 340, for
        // which the panel rule gives at most 34350 / 700 = 49, below the 51 of the default size.
        dlg.MoveWindow(window.left, window.top, 340, 236, TRUE);
        KobuUiPump();
        ExpectLayout(dlg);
        // The panel shrinks with the width.
        EXPECT_LT(WindowRectIn(dlg, dlg.m_wndPanel).Height(), 51);
        EXPECT_TRUE(KobuSaveWindowScreenshot(dlg.m_hWnd, KobuScreenshotPath("mainwindow-small.png")));
    }));
}

TEST_F(MainWindowTest, TheMenuStartsInTheNoFileState)
{
    ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
        HMENU menu = dlg.m_menu.GetSafeHmenu();
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(::GetMenu(dlg.m_hWnd), menu);
        ASSERT_EQ(GetMenuItemCount(menu), 4);
        // A sample from each menu rather than the full list. Only commands that work without a
        // file, such as Open, Batch, Options, About and Exit, are expected to be enabled.
        const struct {
            UINT id;
            bool grayed;
        } items[] = {{ID_FILE_OPEN, false},           {ID_FILE_CLOSE, true},         {ID_FILE_SAVE_IMAGE_TIMESTAMP, true},
                     {ID_FILE_COPY_IMAGE_ONLY, true}, {ID_FILE_DISPLAY_MAP, true},   {ID_FILE_PROPERTIES, true},
                     {ID_FILE_BATCH, false},          {ID_FILE_EXIT, false},         {ID_PLAY_PLAYPAUSE, true},
                     {ID_PLAY_BACK_MINUTE, true},     {ID_PLAY_CLEAR_MARKS, true},   {ID_TOOLS_BURNIN_METADATA, true},
                     {ID_TOOLS_FIX_ASPECT, true},     {ID_TOOLS_CONVERT_RAWDV, true}, {ID_DIRECT_MODIFY_DV_METADATA, true},
                     {ID_TOOLS_OPTIONS, false},       {ID_HELP_ABOUT, false}};
        for (const auto& item : items)
            EXPECT_EQ((GetMenuState(menu, item.id, MF_BYCOMMAND) & MF_GRAYED) != 0, item.grayed) << item.id;
        // Submenus are found by position because a popup has no command id of its own. Inserting
        // an item above one of them shifts the MENUPOS constants used here.
        HMENU file = GetSubMenu(menu, MENUPOS_FILE);
        HMENU tools = GetSubMenu(menu, MENUPOS_TOOLS);
        EXPECT_NE(GetSubMenu(file, MENUPOS_FILE_SAVE_IMAGE), nullptr);
        EXPECT_NE(GetSubMenu(file, MENUPOS_FILE_COPY_IMAGE), nullptr);
        EXPECT_NE(GetSubMenu(tools, MENUPOS_TOOLS_CONVERT_DV), nullptr);
        EXPECT_NE(GetSubMenu(tools, MENUPOS_TOOLS_DIRECT), nullptr);
        for (int pos : {MENUPOS_FILE_SAVE_IMAGE, MENUPOS_FILE_COPY_IMAGE})
            EXPECT_TRUE(GetMenuState(file, static_cast<UINT>(pos), MF_BYPOSITION) & MF_GRAYED);
        for (int pos : {MENUPOS_TOOLS_CONVERT_DV, MENUPOS_TOOLS_DIRECT})
            EXPECT_TRUE(GetMenuState(tools, static_cast<UINT>(pos), MF_BYPOSITION) & MF_GRAYED);
        // The part after the tab is the shortcut shown at the right of the menu, and it belongs to
        // the same string. With no file open the step is named as one second; the test of open
        // files covers the I-frame wording.
        char text[64];
        GetMenuString(menu, ID_PLAY_FWD_SECOND, text, sizeof text, MF_BYCOMMAND);
        EXPECT_STREQ(text, "F&wd 1 sec\tShift+Right");
        GetMenuString(menu, ID_PLAY_BACK_SECOND, text, sizeof text, MF_BYCOMMAND);
        EXPECT_STREQ(text, "B&ack 1 sec\tShift+Left");
    }));
}

namespace {

// A file as the menus see it: its type, its video's code, what the open found, and the menu's
// state for it, one digit (1 enabled) per column of kMenuColumns.
struct MenuCase {
    const char* name;
    VideoFileType type;
    // For DV in AVI and raw DV files this decides whether the conversion, burn-in and metadata
    // tools are offered: the rows with 0 have them all gray. The two DvMov rows expect the same
    // menu with and without a DV code.
    DWORD fourcc;
    bool gps;
    // Makes a difference in the Mp4 rows, where the map stays enabled but the GPS export turns
    // gray. The Avchd row with this flag expects the same as the one without it.
    bool locationOnly;
    // False grays the audio extraction for Mp4, while the silent Hdv720 row expects it to stay
    // enabled.
    bool audio;
    // Read from left to right against kMenuColumns. In the DvAvi1 row, 1011111101111001101, the
    // second digit is 0 because the file already is type 1, and the third is 1 because it can
    // become type 2. The last two digits, 0 and 1, mean steps of a second and a title that names
    // the reel.
    const char* enabled;
};

// The codes are case-sensitive: MAKEFOURCC packs the four characters as they are, the first in the
// lowest byte.
constexpr DWORD kDvsd = MAKEFOURCC('d', 'v', 's', 'd');
constexpr DWORD kCdvc = MAKEFOURCC('C', 'D', 'V', 'C');

// A column: the commands that go together, or a popup of the Tools menu by its position.
struct MenuColumn {
    // Empty for a column that stands for a popup. Where several ids are given, they must all have
    // the same state, since one digit speaks for all of them.
    std::initializer_list<UINT> ids;
    // Position in the Tools menu, or -1 when the column is made of commands.
    int toolsPopup;
};

// The order here gives each digit in kMenuCases its meaning. A column added, removed or moved
// needs the same change in every row's string; the length check in the test notices a missing
// digit but not a swapped one.
const MenuColumn kMenuColumns[] = {
    {{}, MENUPOS_TOOLS_CONVERT_DV},
    {{ID_TOOLS_CONVERT_TYPE1}, -1},
    {{ID_TOOLS_CONVERT_TYPE2}, -1},
    {{ID_TOOLS_CONVERT_RAWDV}, -1},
    {{ID_TOOLS_EXTRACT_AUDIO}, -1},
    {{ID_TOOLS_BURNIN_TIMESTAMP, ID_TOOLS_BURNIN_NEW_TIMESTAMP, ID_TOOLS_BURNIN_METADATA}, -1},
    {{ID_TOOLS_SPLIT_DVAVI}, -1},
    {{ID_TOOLS_MODIFY_DV_METADATA}, -1},
    {{ID_TOOLS_FIX_ASPECT}, -1},
    {{}, MENUPOS_TOOLS_DIRECT},
    {{ID_DIRECT_BURNIN_TIMESTAMP, ID_DIRECT_BURNIN_NEW_TIMESTAMP, ID_DIRECT_BURNIN_METADATA,
      ID_DIRECT_MODIFY_DV_METADATA},
     -1},
    {{ID_TOOLS_EXPORT_METADATA}, -1},
    {{ID_TOOLS_EXPORT_SUBTITLES}, -1},
    {{ID_FILE_DISPLAY_MAP, ID_FILE_BROWSER_MAP}, -1},
    {{ID_TOOLS_EXPORT_GPS}, -1},
    {{ID_PLAY_NEXT_SCENE, ID_PLAY_PREV_SCENE}, -1},
    {{ID_PLAY_FWD_MINUTE, ID_PLAY_BACK_MINUTE}, -1},
};

// Then two more digits: the second steps go an I-frame, and the title names the reel.
const MenuCase kMenuCases[] = {
    {"DvAvi1", VideoFileDvAvi1, kDvsd, false, false, true, "1011111101111001101"},
    {"DvAvi1Cdvc", VideoFileDvAvi1, kCdvc, false, false, true, "1011111101111001101"},
    {"DvAvi1OtherCode", VideoFileDvAvi1, 0, false, false, true, "0000000000000001101"},
    {"DvAvi2", VideoFileDvAvi2, kDvsd, false, false, true, "1101111101111001101"},
    {"DvAvi2OtherCode", VideoFileDvAvi2, 0, false, false, true, "0000000000000001101"},
    {"RawDv", VideoFileRawDv, kDvsd, false, false, true, "1110000000011001100"},
    {"RawDvOtherCode", VideoFileRawDv, 0, false, false, true, "0000000000000001100"},
    {"Hdv1080", VideoFileHdv1080, 0, false, false, true, "0000110000011000011"},
    {"Hdv720Silent", VideoFileHdv720, 0, false, false, false, "0000110000011000011"},
    {"Avchd", VideoFileAvchd, 0, false, false, true, "0000110000011000010"},
    {"AvchdGps", VideoFileAvchd, 0, true, false, true, "0000110000011110010"},
    {"AvchdGpsLocationFlag", VideoFileAvchd, 0, true, true, true, "0000110000011110010"},
    {"Mpeg2Ps", VideoFileMpeg2Ps, 0, false, false, true, "0000110010011000010"},
    {"Mpeg2PsGps", VideoFileMpeg2Ps, 0, true, false, true, "0000110010011110010"},
    {"Mp4", VideoFileMp4, 0, false, false, true, "0000110000011000100"},
    {"Mp4SilentGps", VideoFileMp4, 0, true, false, false, "0000010000011110100"},
    {"Mp4GpsLocationOnly", VideoFileMp4, 0, true, true, true, "0000110000011100100"},
    {"DvMov", VideoFileDvMov, kDvsd, false, false, true, "0000010101111001101"},
    {"DvMovOtherCode", VideoFileDvMov, 0, false, false, true, "0000010101111001101"},
};

} // namespace

// Every type's file gets the commands it can take; the rest stay gray.
TEST_F(MainWindowTest, TheMenuOfAnOpenFileFollowsItsType)
{
    // One window serves all rows in turn, so UpdateMenusForFile has to enable and gray items both
    // ways: a state left over from the previous type would show up as a failure in the next row.
    ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
        HMENU menu = dlg.m_menu.GetSafeHmenu();
        ASSERT_NE(menu, nullptr);
        HMENU tools = GetSubMenu(menu, MENUPOS_TOOLS);
        for (const MenuCase& c : kMenuCases) {
            SCOPED_TRACE(c.name);
            // These fields are set by hand in place of opening a file; the menu update is then run
            // on them directly.
            dlg.m_nFileType = c.type;
            dlg.m_dwFileFourcc = c.fourcc;
            dlg.m_bHasGps = c.gps;
            dlg.m_bGpsLocationOnly = c.locationOnly;
            dlg.m_bHasAudio = c.audio;
            dlg.UpdateMenusForFile();
            // Checked before any digit is read, because the loops below index the string without
            // further tests. The 2 is for the I-frame and reel digits after the 17 columns.
            ASSERT_EQ(std::strlen(c.enabled), std::size(kMenuColumns) + 2);
            for (size_t i = 0; i < std::size(kMenuColumns); ++i) {
                const bool expected = c.enabled[i] == '1';
                // A popup is asked for by position in the Tools menu, a command by its id anywhere
                // in the menu bar. For a popup column the id loop below has nothing to run over.
                if (kMenuColumns[i].toolsPopup >= 0)
                    EXPECT_EQ(!(GetMenuState(tools, static_cast<UINT>(kMenuColumns[i].toolsPopup), MF_BYPOSITION) &
                                MF_GRAYED),
                              expected)
                        << "column " << i;
                for (UINT id : kMenuColumns[i].ids)
                    EXPECT_EQ(!(GetMenuState(menu, id, MF_BYCOMMAND) & MF_GRAYED), expected) << "column " << i;
            }
            for (UINT id : {ID_PLAY_FWD_SECOND, ID_PLAY_BACK_SECOND}) {
                char text[64];
                GetMenuString(menu, id, text, sizeof text, MF_BYCOMMAND);
                EXPECT_EQ(std::string(text).find("I-frame") != std::string::npos,
                          c.enabled[std::size(kMenuColumns)] == '1')
                    << text;
            }
            // No reel name was ever set, so a title that names the reel must contain "(no reel)";
            // for the other types the words must be absent.
            const std::string title = dlg.m_strTitle.GetString();
            EXPECT_EQ(title.find("(no reel)") != std::string::npos, c.enabled[std::size(kMenuColumns) + 1] == '1')
                << title;
            // Whatever the type, the commands of any open file.
            for (UINT id : {ID_FILE_CLOSE, ID_FILE_PROPERTIES, ID_PLAY_PLAYPAUSE, ID_PLAY_MARK_IN, ID_PLAY_CLEAR_MARKS,
                            ID_FILE_SAVE_IMAGE_TIMESTAMP})
                EXPECT_FALSE(GetMenuState(menu, id, MF_BYCOMMAND) & MF_GRAYED) << id;
        }
    }));
}

// Sizes are chosen within the offscreen screen and above the window's minimum width (340).
TEST_F(MainWindowTest, SizesItselfForAPictureAsTheScreenAllows)
{
    ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
        const int sx = GetSystemMetrics(SM_CXSCREEN);
        const int sy = GetSystemMetrics(SM_CYSCREEN);
        const int controls = WindowRectIn(dlg, dlg.m_btnPlay).Height() + WindowRectIn(dlg, dlg.m_sldSeek).Height() + 18;
        CRect window;
        CRect client;
        // Refreshes window and client as well as returning the thickness of the frame, with title
        // and menu bar. Most calls below are made only for the refresh, and window and client are
        // out of date after each resize until it runs.
        auto frame = [&] {
            dlg.GetWindowRect(&window);
            dlg.GetClientRect(&client);
            return CSize(window.Width() - client.Width(), window.Height() - client.Height());
        };

        // A picture that fits: shown at its size above the panel, scaled to the width.
        dlg.MoveWindow(0, 0, 400, 400, TRUE);
        // At a width of 400 the panel is 40350 / 700 = 57 high, so the client height must be 57
        // plus the controls plus the picture's 300 lines.
        dlg.SizeWindowToVideo(400, 300, false);
        frame();
        EXPECT_EQ(client.Size(), CSize(400, (400 * 100 + 350) / 700 + controls + 300));
        ExpectLayout(dlg);

        // A size of nothing is refused and changes nothing.
        const CRect before = window;
        // A zero width, a zero height and a negative width are each tried; the window rectangle
        // must be the same after all three.
        dlg.SizeWindowToVideo(0, 240, false);
        dlg.SizeWindowToVideo(360, 0, false);
        dlg.SizeWindowToVideo(-4, 240, false);
        frame();
        EXPECT_EQ(window, before);

        // Wider and taller than the screen, width-bound: the picture's height shrinks and the
        // window keeps the middle of the screen's height, all of it on the screen.
        dlg.MoveWindow(0, 0, 400, 400, TRUE);
        // The frame thickness is kept in f because the expected sizes below are worked out from
        // it.
        const CSize f = frame();
        dlg.SizeWindowToVideo(sx * 2, sy * 5 / 4, false);
        frame();
        // The window may be as wide as the screen, so the picture gets that width less the frame.
        const int A = sx - f.cx;
        // Scales the picture's height by the same factor as its width; adding sx, half the
        // divisor, rounds to the nearest line. On a 1000 by 800 screen with a frame 10 wide, a
        // 2000 by 1000 picture gets A = 990 and 991000 / 2000 = 495 lines.
        const int shorter = (A * (sy * 5 / 4) + sx) / (sx * 2);
        EXPECT_EQ(window.Width(), sx);
        EXPECT_EQ(client.Width(), A);
        // The panel counts as its full 100 here, which holds while the client width is at least
        // 700.
        EXPECT_EQ(client.Height(), shorter + 100 + controls);
        EXPECT_GE(window.top, 0);
        EXPECT_LE(window.top + window.Height(), sy);
        EXPECT_EQ(window.top, (sy - window.Height()) / 2);
        ExpectLayout(dlg);

        // Height-bound: the width shrinks and the window is centred.
        dlg.MoveWindow(0, 0, 400, 400, TRUE);
        dlg.SizeWindowToVideo(sx * 3 / 2, sy * 5 / 4, false);
        frame();
        // The height left for the picture once the full panel, the frame and the controls are
        // taken from the screen's height.
        const int V = sy - 100 - f.cy - controls;
        // Now the width follows from the height, again rounded by half the divisor. If V is 600
        // and the picture 1500 by 1000, the result is 900500 / 1000 = 900.
        const int narrower = (V * (sx * 3 / 2) + sy * 5 / 8) / (sy * 5 / 4);
        EXPECT_EQ(client.Width(), narrower);
        EXPECT_EQ(window.Height(), sy);
        EXPECT_EQ(window.left, (sx - window.Width()) / 2);
    }));
}

TEST_F(MainWindowTest, ForcedAspectWidensThePictureAndKeepsItsHeight)
{
    // One number holds both settings: 1 turns the forced aspect on and 4 gives RendererFDARAspect
    // 2, as the two assertions below confirm. It is stored before Run because the dialog is
    // created there.
    SetOption("RendererFDAR", 1 | 4);
    ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
        ASSERT_TRUE(dlg.m_options.RendererFDAR);
        ASSERT_EQ(dlg.m_options.RendererFDARAspect, 2);
        dlg.MoveWindow(0, 0, 300, 300, TRUE);
        // 288 lines shown as 16:9 are 512 wide, 1088 lines count as 1080; the default size is
        // never forced.
        dlg.SizeWindowToVideo(400, 288, false);
        // 288 * 16 / 9 = 512: the height is kept and the given width of 400 is replaced. With true
        // as the last argument, below, the 400 is used as it is.
        EXPECT_EQ(ClientSize(dlg).cx, 512);
        dlg.SizeWindowToVideo(400, 288, true);
        EXPECT_EQ(ClientSize(dlg).cx, 400);
        // Forcing the aspect is not enough for black bars with the default renderer, 5; the next
        // test shows renderers 1 and 2 painting them when forced.
        EXPECT_FALSE(dlg.PaintsBlackBars());
    }));
}

TEST_F(MainWindowTest, BlackBarsFollowTheRendererOption)
{
    // Renderers 3 and 4 paint bars without a forced aspect. Renderer 2 does so only when the
    // aspect is forced, whichever of the aspects is stored.
    const struct {
        DWORD renderer;
        DWORD forced;
        bool bars;
    } cases[] = {{5, 0, false}, {4, 0, true}, {3, 0, true}, {2, 0, false}, {2, 1 | 4, true}, {1, 1 | 2, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.renderer);
        SetOption("Renderer", c.renderer);
        SetOption("RendererFDAR", c.forced);
        ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
            // When the stored renderer is not among those offered, the dialog holds another value
            // and the row proves nothing. The skip leaves only the lambda, so the loop goes on to
            // the remaining rows, though the test as a whole is then reported as skipped.
            if (dlg.m_options.Renderer != static_cast<int32_t>(c.renderer))
                GTEST_SKIP() << "renderer " << c.renderer << " is not offered here";
            EXPECT_EQ(dlg.PaintsBlackBars(), c.bars);
            RECT picture;
            RECT panel;
            // With no picture there is nothing to fit, so the call must return false; the two
            // rectangles are not looked at.
            EXPECT_FALSE(dlg.GetFittedRectangles(picture, panel));
        }));
    }
}

namespace {

struct PlacementCase {
    const char* name;
    int dx;   // x from the screen's right edge, or -1 for 10
    int width;
    // Windows show command as stored: 1 normal, 2 minimised, 3 maximised.
    int show;
    // False when the stored placement must be ignored and the window opens at its default size.
    bool used;
};

} // namespace

TEST_F(MainWindowTest, RestoresAStoredPlacementThatLiesOnTheScreen)
{
    const int sx = GetSystemMetrics(SM_CXSCREEN);
    const PlacementCase cases[] = {
        {"on the screen", -1, 400, 1, true},
        {"20 from the right edge", 20, 400, 1, false},
        {"21 from the right edge", 21, 400, 1, true},
        {"reaching past the right edge", 600, 700, 1, true},
        {"maximised", -1, 400, 3, true},
        {"minimised comes back normal", -1, 400, 2, true},
    };
    for (const PlacementCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows with 20 and 21 mark the limit: a left edge 20 pixels from the screen's right
        // edge is refused, one pixel more is accepted.
        const int x = c.dx < 0 ? 10 : sx - c.dx;
        SetOption("RMWPos", 1);
        SetOption("RMWx", static_cast<DWORD>(x));
        SetOption("RMWy", 20);
        SetOption("RMWw", static_cast<DWORD>(c.width));
        SetOption("RMWh", 300);
        SetOption("RMWs", static_cast<DWORD>(c.show));
        ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
            WINDOWPLACEMENT wp{};
            // Windows requires the length to be filled in before the call.
            wp.length = sizeof wp;
            ASSERT_TRUE(dlg.GetWindowPlacement(&wp));
            // The normal position is compared, not the current rectangle, because a maximised
            // window covers more than the placement it returns to.
            const CRect normal(wp.rcNormalPosition);
            if (!c.used) {
                EXPECT_EQ(ClientSize(dlg).cx, 360);
                return;
            }
            // The stored width is cut at the screen's right edge and then raised to the minimum.
            // At 600 from the edge, a width of 700 becomes 600; at 21 from the edge, 400 is cut to
            // 21 and raised to 340.
            EXPECT_EQ(normal.left, x);
            EXPECT_EQ(normal.top, 20);
            // Never narrower than the window's minimum.
            EXPECT_EQ(normal.Width(), std::max(std::min(c.width, sx - x), 340));
            EXPECT_EQ(normal.Height(), 300);
            // Compared as two booleans, so the row stored as minimised also proves that the window
            // does not come back maximised.
            EXPECT_EQ(wp.showCmd == SW_SHOWMAXIMIZED, c.show == 3);
            ExpectLayout(dlg);
        }));
    }
}

TEST_F(MainWindowTest, VolumeAndMuteFollowTheSoundCard)
{
    auto card = std::make_shared<FakeSoundCard>();
    // Set before the window starts, so the muted state seen below must have been read from the
    // card and not from a default.
    card->muted = true;
    // Replaces the empty list SetUp installed; it has to happen before Run, as the window looks
    // for its mixer when it starts.
    KobuSetMixerDevicesForTesting(std::vector<std::shared_ptr<KobuMixerDevice>>{card});
    ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
        EXPECT_NE(dlg.m_hMixer, nullptr);
        EXPECT_NE(dlg.m_dwVolumeControl, 0u);
        EXPECT_NE(dlg.m_dwMuteControl, 0u);
        EXPECT_EQ(dlg.m_nVolumeMin, 0);
        EXPECT_EQ(dlg.m_nVolumeMax, 65535);
        EXPECT_TRUE(dlg.m_sldVolume.IsWindowEnabled());
        EXPECT_EQ(dlg.m_sldVolume.GetRangeMax(), 65535);
        EXPECT_EQ(dlg.m_sldVolume.GetPos(), 40000);
        EXPECT_EQ(dlg.m_bMuted, 1);
        EXPECT_TRUE(dlg.m_btnMute.m_bChecked);
        EXPECT_TRUE(dlg.m_btnMute.IsWindowEnabled());

        // From here on the test goes the other way, from window to card. The value is read back
        // both from the card itself and through the dialog.
        EXPECT_TRUE(dlg.SetMixerVolume(1234));
        EXPECT_EQ(card->volume, 1234u);
        DWORD value = 0;
        EXPECT_TRUE(dlg.GetMixerVolume(value));
        EXPECT_EQ(value, 1234u);
        // The Mute button turns the speakers on and off.
        dlg.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_MUTE, BN_CLICKED), reinterpret_cast<LPARAM>(dlg.m_btnMute.m_hWnd));
        // One click must change three things together: the card, the dialog's own m_bMuted and the
        // button's checked look.
        EXPECT_FALSE(card->muted);
        EXPECT_EQ(dlg.m_bMuted, 0);
        EXPECT_FALSE(dlg.m_btnMute.m_bChecked);
        EXPECT_TRUE(dlg.GetMixerMute(value));
        EXPECT_EQ(value, 0u);
    }));
}

TEST_F(MainWindowTest, TheVolumeSliderAndChangesMadeElsewhereMeetTheSoundCard)
{
    auto card = std::make_shared<FakeSoundCard>();
    KobuSetMixerDevicesForTesting(std::vector<std::shared_ptr<KobuMixerDevice>>{card});
    ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
        // Setting the position from code sends no message, so the scroll message that a dragged
        // slider would send is sent by hand.
        dlg.m_sldVolume.SetPos(777);
        dlg.SendMessage(WM_HSCROLL, MAKEWPARAM(TB_THUMBTRACK, 777), reinterpret_cast<LPARAM>(dlg.m_sldVolume.m_hWnd));
        EXPECT_EQ(card->volume, 777u);

        // The fake card's Watch keeps no callback, so changing its fields tells the window
        // nothing. The control change messages below stand for that notice.
        card->volume = 5000;
        card->muted = true;
        const auto mixer = reinterpret_cast<WPARAM>(dlg.m_hMixer);
        // The first parameter names the mixer. A handle that is not the window's own must be
        // ignored, so the slider stays at 777.
        dlg.SendMessage(MM_MIXM_CONTROL_CHANGE, mixer + 1, dlg.m_dwVolumeControl);   // another mixer's
        EXPECT_EQ(dlg.m_sldVolume.GetPos(), 777);
        dlg.SendMessage(MM_MIXM_CONTROL_CHANGE, mixer, dlg.m_dwVolumeControl);
        EXPECT_EQ(dlg.m_sldVolume.GetPos(), 5000);
        // The card is already muted, but the message named the volume control, so only the slider
        // may follow; the mute state waits for its own message.
        EXPECT_EQ(dlg.m_bMuted, 0);
        dlg.SendMessage(MM_MIXM_CONTROL_CHANGE, mixer, dlg.m_dwMuteControl);
        EXPECT_EQ(dlg.m_bMuted, 1);
        EXPECT_TRUE(dlg.m_btnMute.m_bChecked);
    }));
}

TEST_F(MainWindowTest, WithoutASoundCardVolumeAndMuteAreOff)
{
    // A card can offer volume without mute, so the two controls are enabled independently of each
    // other.
    auto noMute = std::make_shared<FakeSoundCard>();
    noMute->hasMute = false;
    const struct {
        const char* name;
        std::vector<std::shared_ptr<KobuMixerDevice>> cards;
        bool volume;
    } cases[] = {{"no card", {}, false}, {"a card without mute", {noMute}, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KobuSetMixerDevicesForTesting(c.cards);
        ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
            EXPECT_EQ(dlg.m_sldVolume.IsWindowEnabled() != FALSE, c.volume);
            EXPECT_FALSE(dlg.m_btnMute.IsWindowEnabled());
            EXPECT_EQ(dlg.m_dwMuteControl, 0u);
            DWORD value = 0;
            EXPECT_FALSE(dlg.GetMixerMute(value));
            // Without a card the call has nothing to set and must report failure; with one it
            // works even though mute is missing.
            EXPECT_EQ(dlg.SetMixerVolume(5), c.volume);
            // Mute without a mute control changes nothing.
            dlg.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_MUTE, BN_CLICKED), reinterpret_cast<LPARAM>(dlg.m_btnMute.m_hWnd));
            EXPECT_EQ(dlg.m_bMuted, c.volume ? 1 : 0);
        }));
    }
}

TEST_F(MainWindowTest, TheCommandLinesFileIsAskedForUnlessItIsASwitch)
{
    // Quotes are removed and blanks inside them kept. A leading slash does not decide by itself:
    // "/no/such/clip.dv" is taken as a path, while "/x clip.dv" is a switch and leaves the request
    // empty.
    const struct {
        const char* line;
        const char* requested;
    } cases[] = {{"clip.dv", "clip.dv"}, {"\"folder with blanks/clip two.mts\"", "folder with blanks/clip two.mts"},
                 {"/no/such/clip.dv", "/no/such/clip.dv"}, {"/x clip.dv", ""}, {"", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // The application holds a plain pointer to writable text, so the line is copied into a
        // string that lives until Run has returned. The pointer is set back to null before that
        // string goes out of scope.
        std::string line = c.line;
        app->m_lpCmdLine = line.data();
        ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
            // Lets messages posted during the start run before the path is compared.
            KobuUiPump();
            EXPECT_EQ(dlg.m_szRequestedPath, c.requested);
        }));
        app->m_lpCmdLine = nullptr;
    }
}

TEST_F(MainWindowTest, ARecentFileReachesTheWindow)
{
    ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
        // The application passes the path to the window as m_pMainWnd, which Run has set. The path
        // is kept whole, and the title is the part after the last slash.
        EXPECT_NE(app->OpenDocumentFile("videos/holiday 2009.m2ts"), nullptr);
        EXPECT_EQ(dlg.m_szRequestedPath, "videos/holiday 2009.m2ts");
        EXPECT_EQ(dlg.m_szRequestedTitle, "holiday 2009.m2ts");
    }));
    // With no exit code set the result is 0; once m_bExitCodeSet is on, the code in m_nExitCode is
    // returned instead.
    EXPECT_EQ(app->ExitInstance(), 0);
    app->m_bExitCodeSet = 1;
    app->m_nExitCode = 500;
    EXPECT_EQ(app->ExitInstance(), 500);
}

TEST_F(MainWindowTest, TimersStartAndStopByTheirIds)
{
    ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
        dlg.StartPositionTimer();
        EXPECT_EQ(dlg.m_nPositionTimer, kPositionTimerId);
        // A value other than 0, so the check after the start proves that starting the timer resets
        // the count. The 9 further down does the same for stopping.
        dlg.m_nProgressTicks = 7;
        dlg.StartProgressTimer();
        EXPECT_EQ(dlg.m_nProgressTimer, kProgressTimerId);
        EXPECT_EQ(dlg.m_nProgressTicks, 0u);
        dlg.StartSeekTimer(0, 4);
        EXPECT_EQ(dlg.m_nSeekTimer, kSeekTimerId);
        EXPECT_EQ(dlg.m_nSeekTarget, 4);
        // Takes no target, so it must keep the 4 given to StartSeekTimer.
        dlg.RestartSeekTimer();
        EXPECT_EQ(dlg.m_nSeekTarget, 4);
        dlg.StartTimer5();
        EXPECT_EQ(dlg.m_nTimer5, kTimer5Id);
        dlg.m_nProgressTicks = 9;
        dlg.StopPositionTimer();
        dlg.StopProgressTimer();
        dlg.StopSeekTimer();
        dlg.StopTimer5();
        EXPECT_EQ(dlg.m_nPositionTimer + dlg.m_nProgressTimer + dlg.m_nSeekTimer + dlg.m_nTimer5, 0u);
        EXPECT_EQ(dlg.m_nProgressTicks, 0u);
        // Stopping a timer that does not run changes nothing.
        dlg.StopSeekTimer();
        EXPECT_EQ(dlg.m_nSeekTimer, 0u);
    }));
}

TEST_F(MainWindowTest, HelpBoxesCarryTheirTopic)
{
    ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
        KobuClearRecordedMessageBoxes();
        // The answers are used in this order. Help must not end the call: the box has to be
        // answered again, and the IDOK that follows is what the method returns.
        KobuQueueMessageBoxAnswer(IDHELP);
        KobuQueueMessageBoxAnswer(IDOK);
        EXPECT_EQ(dlg.MessageBoxWithHelp(1007, nullptr, "text", "caption", MB_ICONHAND), IDOK);
        const auto boxes = KobuRecordedMessageBoxes();
        // Only the first box is examined, so the test asks for at least one record and does not
        // fix how many the Help round adds.
        ASSERT_GE(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].owner, dlg.m_hWnd);
        // The caller passed only the icon; the Help button's flag is added by the method.
        EXPECT_EQ(boxes[0].style, MB_ICONHAND | MB_HELP);
        EXPECT_EQ(boxes[0].helpId, 1007u);
        EXPECT_EQ(boxes[0].caption, "caption");
    }));
}
