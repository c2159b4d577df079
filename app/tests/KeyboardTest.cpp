// The main window's keyboard: every key of the map sends the command of its menu item under its
// modifiers and in its state of the player, the accelerator opens files from anywhere, keys of the
// map do nothing else when they do not apply, and the system menu's item opens the About box.

#include "MainWindowFixture.h"

#include "app/KeyMap.h"
#include "avchd/AVCPlayGraph.h"
#include "dv/DVPlayerGraph.h"
#include "mp4/MP4PlayGraph.h"
#include "resources/ResourceIds.h"

#include <cctype>

namespace {

// Drives the main window's key handling from a table: each row of kKeys becomes one KeyboardUi
// test. SetPlayer puts the window in the row's player state, Modifiers holds Ctrl, Shift and Alt
// down, and Press hands the key straight to PreTranslateMessage. The window then lists what it was
// asked to do in dlg.commands, but only while recordCommands is on, so recording starts before the
// key and ends after the message pump has run. The plain MainWindowTest cases reuse these helpers
// for keys outside the table, a disabled window and the ways to close, and also check the command
// handlers and the system menu.
enum class Player { None, DvOpen, DvReady, AvchdReady, Mp4Ready };

// One key press and what must come of it. The name is both the text of a failure and, stripped to
// letters and digits, the name of the test.
struct KeyCase {
    const char* name;
    // Windows sends WM_SYSKEYDOWN in place of WM_KEYDOWN while Alt is held, so rows with alt set
    // use kSysDown.
    UINT message;
    UINT vk;
    bool ctrl;
    bool shift;
    bool alt;
    Player player;
    // A row with zero still expects Press to return TRUE: the key is swallowed even when it sends
    // nothing. The two rows that turn an MP4 picture are zero as well, because they reach the
    // player without a command.
    UINT command;   // 0: none
};

constexpr UINT kDown = WM_KEYDOWN;
constexpr UINT kSysDown = WM_SYSKEYDOWN;

// Some rows hold modifiers on purpose where they must make no difference: Page Down is pressed
// with Ctrl and Shift and still has to send ID_PLAY_NEXT_SCENE. Others repeat a key in a state
// where it must not apply, such as Ctrl+M with a DV file.
const KeyCase kKeys[] = {
    {"Space plays or pauses a ready graph", kDown, VK_SPACE, false, false, false, Player::DvReady, ID_PLAY_PLAYPAUSE},
    {"Alt+Space plays instead of opening the system menu", kSysDown, VK_SPACE, false, false, true, Player::DvReady,
     ID_PLAY_PLAYPAUSE},
    {"Space without a file does nothing", kDown, VK_SPACE, false, false, false, Player::None, 0},
    {"Space with a graph that is not ready does nothing", kDown, VK_SPACE, false, false, false, Player::DvOpen, 0},
    {"Page Up goes to the previous scene", kDown, VK_PRIOR, false, false, false, Player::None, ID_PLAY_PREV_SCENE},
    {"Page Down goes to the next scene", kDown, VK_NEXT, true, true, false, Player::None, ID_PLAY_NEXT_SCENE},
    {"Left steps a frame back", kDown, VK_LEFT, false, false, false, Player::DvReady, ID_PLAY_BACK_FRAME},
    {"Shift+Left steps a second back", kDown, VK_LEFT, false, true, false, Player::DvReady, ID_PLAY_BACK_SECOND},
    {"Ctrl+Left steps a minute back", kDown, VK_LEFT, true, false, false, Player::DvReady, ID_PLAY_BACK_MINUTE},
    {"Ctrl wins over Shift", kDown, VK_LEFT, true, true, false, Player::DvReady, ID_PLAY_BACK_MINUTE},
    {"Down is Left", kDown, VK_DOWN, false, false, false, Player::DvReady, ID_PLAY_BACK_FRAME},
    {"Shift+Down is Shift+Left", kDown, VK_DOWN, false, true, false, Player::DvReady, ID_PLAY_BACK_SECOND},
    {"Ctrl+Down is Ctrl+Left", kDown, VK_DOWN, true, false, false, Player::DvReady, ID_PLAY_BACK_MINUTE},
    {"Right steps a frame on", kDown, VK_RIGHT, false, false, false, Player::DvReady, ID_PLAY_FWD_FRAME},
    {"Shift+Right steps a second on", kDown, VK_RIGHT, false, true, false, Player::DvReady, ID_PLAY_FWD_SECOND},
    {"Ctrl+Right steps a minute on", kDown, VK_RIGHT, true, false, false, Player::DvReady, ID_PLAY_FWD_MINUTE},
    {"Up is Right", kDown, VK_UP, false, false, false, Player::DvReady, ID_PLAY_FWD_FRAME},
    {"Shift+Up is Shift+Right", kDown, VK_UP, false, true, false, Player::DvReady, ID_PLAY_FWD_SECOND},
    {"Ctrl+Up is Ctrl+Right", kDown, VK_UP, true, false, false, Player::DvReady, ID_PLAY_FWD_MINUTE},
    {"arrows without a ready graph do nothing", kDown, VK_RIGHT, false, false, false, Player::DvOpen, 0},
    {"Ctrl+C copies the image with its time stamp", kDown, 'C', true, false, false, Player::DvOpen,
     ID_FILE_COPY_IMAGE_TIMESTAMP},
    {"Ctrl+Shift+C copies it with its metadata", kDown, 'C', true, true, false, Player::DvOpen, ID_FILE_COPY_IMAGE_METADATA},
    {"C alone does nothing", kDown, 'C', false, false, false, Player::DvReady, 0},
    {"Ctrl+C without a file does nothing", kDown, 'C', true, false, false, Player::None, 0},
    {"Ctrl+S saves the image with its time stamp", kDown, 'S', true, false, false, Player::DvOpen,
     ID_FILE_SAVE_IMAGE_TIMESTAMP},
    {"Ctrl+Shift+S saves it with its metadata", kDown, 'S', true, true, false, Player::DvOpen, ID_FILE_SAVE_IMAGE_METADATA},
    {"S alone does nothing", kDown, 'S', false, true, false, Player::DvReady, 0},
    {"Ctrl+M shows the map of an AVCHD file", kDown, 'M', true, false, false, Player::AvchdReady, ID_FILE_DISPLAY_MAP},
    {"Ctrl+M with a DV file does nothing", kDown, 'M', true, false, false, Player::DvReady, 0},
    {"Ctrl+W opens the browser map of an MP4 file", kDown, 'W', true, false, false, Player::Mp4Ready, ID_FILE_BROWSER_MAP},
    {"Ctrl+W with a DV file does nothing", kDown, 'W', true, false, false, Player::DvReady, 0},
    {"Period stops a ready graph", kDown, VK_OEM_PERIOD, false, false, false, Player::DvReady, ID_PLAY_STOP},
    {"Period without a file does nothing", kDown, VK_OEM_PERIOD, false, false, false, Player::None, 0},
    {"[ marks the in point", kDown, VK_OEM_4, false, false, false, Player::None, ID_PLAY_MARK_IN},
    {"] marks the out point", kDown, VK_OEM_6, true, false, false, Player::None, ID_PLAY_MARK_OUT},
    {"Ctrl+Shift+Alt+Left turns an MP4 picture", kSysDown, VK_LEFT, true, true, true, Player::Mp4Ready, 0},
    {"Ctrl+Shift+Alt+Right turns an MP4 picture", kSysDown, VK_RIGHT, true, true, true, Player::Mp4Ready, 0},
    {"Ctrl+Shift+Alt+Left with a DV file steps a minute back", kSysDown, VK_LEFT, true, true, true, Player::DvReady,
     ID_PLAY_BACK_MINUTE},
    {"Ctrl+Shift+Alt+Up with an MP4 file steps a minute on", kSysDown, VK_UP, true, true, true, Player::Mp4Ready,
     ID_PLAY_FWD_MINUTE},
    {"Ctrl+O opens a file from anywhere", kDown, 'O', true, false, false, Player::None, ID_FILE_OPEN_KEY},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// KeyCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

// The rotation keys call the MP4/MOV player and lay the window out.
void SetPlayer(TestMainDlg& dlg, Player p)
{
    // Player::None matches no branch below, so this line is what leaves the window without a
    // player.
    dlg.m_pPlayer = nullptr;
    if (p == Player::DvOpen || p == Player::DvReady)
        dlg.m_pPlayer = IdleGraph<CDVPlayerGraph>();
    else if (p == Player::AvchdReady)
        dlg.m_pPlayer = IdleGraph<CAVCPlayGraph>();
    else if (p == Player::Mp4Ready)
        dlg.m_pPlayer = IdleGraph<CMP4PlayGraph>();
    // Readiness is a flag apart from the player: DvOpen and DvReady get the same kind of graph,
    // and only this line tells them apart.
    dlg.m_bGraphReady = p == Player::DvReady || p == Player::AvchdReady || p == Player::Mp4Ready;
}

// Holds the modifier keys for the length of a scope, so an assertion that returns early cannot
// leave one down for the next key press.
struct Modifiers {
    Modifiers(bool ctrl, bool shift, bool alt)
    {
        KobuSetKeyStateForTesting(VK_CONTROL, ctrl);
        KobuSetKeyStateForTesting(VK_SHIFT, shift);
        KobuSetKeyStateForTesting(VK_MENU, alt);
    }
    // All three keys go up whatever their state was before, so an inner Modifiers would also
    // release the keys of an outer one.
    ~Modifiers()
    {
        KobuSetKeyStateForTesting(VK_CONTROL, false);
        KobuSetKeyStateForTesting(VK_SHIFT, false);
        KobuSetKeyStateForTesting(VK_MENU, false);
    }
};

// A key as it arrives for the focused control.
BOOL Press(TestMainDlg& dlg, UINT message, UINT vk, HWND target = nullptr)
{
    // The message is never dispatched: the result only tells whether the window consumed the key.
    // lParam stays zero, so Alt shows in the message kind and the key state, not in the context
    // bit.
    MSG msg{};
    msg.hwnd = target ? target : dlg.m_sldSeek.m_hWnd;
    msg.message = message;
    msg.wParam = vk;
    return dlg.PreTranslateMessage(&msg);
}

class KeyboardUi : public MainWindowTest, public testing::WithParamInterface<KeyCase> {};

} // namespace

TEST_P(KeyboardUi, KeysSendTheCommandsOfTheirMenuItems)
{
    const KeyCase& c = GetParam();
    ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
        SetPlayer(dlg, c.player);
        dlg.recordCommands = true;
        {
            // The keys need to be down only while PreTranslateMessage runs; they are up again
            // before the pump.
            Modifiers held(c.ctrl, c.shift, c.alt);
            EXPECT_TRUE(Press(dlg, c.message, c.vk));
        }
        // Lets a command that is still queued arrive before recording stops.
        KobuUiPump();
        dlg.recordCommands = false;
        // The whole list is compared, so a command sent twice fails too. In the other branch
        // front() is evaluated only when the list is not empty, as the streamed text is built only
        // on failure.
        if (c.command)
            EXPECT_EQ(dlg.commands, std::vector<UINT>{c.command});
        else
            EXPECT_TRUE(dlg.commands.empty()) << dlg.commands.front();
    }));
}

INSTANTIATE_TEST_SUITE_P(KeyMap, KeyboardUi, testing::ValuesIn(kKeys), [](const auto& info) {
    std::string name;
    // GoogleTest accepts only letters, digits and underscores here, and each name must be unique:
    // "Shift+Left steps a second back" becomes "ShiftLeftstepsasecondback". Two rows that differ
    // only in punctuation or spaces would collide. The cast keeps std::isalnum defined for
    // negative char values.
    for (const char* p = info.param.name; *p; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p)))
            name += *p;
    return name;
});

TEST_F(MainWindowTest, KeysOutsideTheMapGoTheDialogsWay)
{
    ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
        SetPlayer(dlg, Player::DvReady);
        dlg.recordCommands = true;
        Press(dlg, WM_KEYDOWN, 'A');
        Press(dlg, WM_KEYDOWN, VK_F5);
        EXPECT_TRUE(dlg.commands.empty());
        // Releasing an arrow never reaches the focused control.
        for (UINT vk : {VK_LEFT, VK_UP, VK_RIGHT, VK_DOWN}) {
            EXPECT_TRUE(Press(dlg, WM_KEYUP, vk));
            EXPECT_TRUE(Press(dlg, WM_SYSKEYUP, vk));
        }
        dlg.recordCommands = false;
    }));
}

// Enter and Escape would press the dialog's OK and Cancel, which would end the program with the
// file and its place lost; the window's own ways to close still close it.
TEST_F(MainWindowTest, EnterAndEscapeLeaveTheWindowOpen)
{
    ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
        // The keys are tried both on a child control and on the dialog itself.
        for (HWND target : {dlg.m_sldSeek.m_hWnd, dlg.m_hWnd}) {
            for (UINT vk : {VK_RETURN, VK_ESCAPE}) {
                Press(dlg, WM_KEYDOWN, vk, target);
                KobuUiPump();
                // MFC keeps this flag set while the modal loop is to go on and clears it when the
                // dialog is ended, so it tells whether the window would close.
                EXPECT_TRUE(dlg.m_nFlags & WF_CONTINUEMODAL) << "key " << vk;
            }
        }
        // The same commands sent directly, past the key handling: the window has to ignore OK and
        // Cancel themselves, not just the keys that press them.
        for (int id : {IDOK, IDCANCEL}) {
            dlg.SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
            EXPECT_TRUE(dlg.m_nFlags & WF_CONTINUEMODAL) << "command " << id;
        }
    }));
    const struct {
        const char* name;
        UINT message;
        WPARAM wParam;
    } closers[] = {
        {"File > Exit", WM_COMMAND, ID_FILE_EXIT},
        {"the close box", WM_CLOSE, 0},
        {"Alt+F4", WM_SYSCOMMAND, SC_CLOSE},
    };
    for (const auto& c : closers) {
        SCOPED_TRACE(c.name);
        // Each way of closing ends its window, so each needs a run of its own.
        ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
            dlg.SendMessage(c.message, c.wParam, 0);
            KobuUiPump();
            EXPECT_FALSE(dlg.m_nFlags & WF_CONTINUEMODAL);
        }));
    }
}

TEST_F(MainWindowTest, KeysOfADisabledWindowAreSwallowed)
{
    ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
        SetPlayer(dlg, Player::DvReady);
        dlg.recordCommands = true;
        dlg.EnableWindow(FALSE);
        {
            Modifiers held(true, false, false);
            EXPECT_TRUE(Press(dlg, WM_KEYDOWN, 'O'));
        }
        EXPECT_TRUE(Press(dlg, WM_KEYDOWN, VK_SPACE));
        // Even a key outside the map is consumed here, and so is its release below.
        EXPECT_TRUE(Press(dlg, WM_KEYDOWN, 'A'));
        EXPECT_TRUE(Press(dlg, WM_KEYUP, 'A'));
        // Enabled again before the pump, so a command left in the queue would reach a working
        // window and be recorded.
        dlg.EnableWindow(TRUE);
        KobuUiPump();
        EXPECT_TRUE(dlg.commands.empty());
        dlg.recordCommands = false;
    }));
}

TEST_F(MainWindowTest, EveryCommandOfTheKeyMapHasItsHandler)
{
    ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
        for (const KeyMapEntry& e : kKeyMap) {
            AFX_CMDHANDLERINFO info{};
            // Given a handler info, OnCmdMsg only looks the handler up and does not call it; the
            // message sent below is what runs it.
            EXPECT_TRUE(dlg.OnCmdMsg(e.command, CN_COMMAND, nullptr, &info)) << e.command;
            // The handlers of later work do nothing while no file is open.
            dlg.SendMessage(WM_COMMAND, MAKEWPARAM(e.command, 0), 0);
        }
        // No row of kKeys sends these, so they are looked up separately, without being run.
        for (UINT id : {ID_FILE_SAVE_IMAGE_ONLY, ID_FILE_COPY_IMAGE_ONLY, ID_PLAY_CLEAR_MARKS, ID_HELP_ABOUT}) {
            AFX_CMDHANDLERINFO info{};
            EXPECT_TRUE(dlg.OnCmdMsg(id, CN_COMMAND, nullptr, &info)) << id;
        }
        // Play and mark-in were among the commands just run with no file open: neither may leave a
        // trace, and -1 is the mark not set.
        EXPECT_FALSE(dlg.m_bPlaying);
        EXPECT_EQ(dlg.m_nMarkIn, -1);
    }));
}

TEST_F(MainWindowTest, TheSystemMenusAboutItemOpensTheAboutBox)
{
    ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
        // FALSE returns the window's own copy of the menu, with its added items; TRUE would reset
        // it to the standard one.
        HMENU sys = ::GetSystemMenu(dlg.m_hWnd, FALSE);
        ASSERT_NE(sys, nullptr);
        const int count = GetMenuItemCount(sys);
        ASSERT_GE(count, 2);
        EXPECT_EQ(GetMenuItemID(sys, count - 1), static_cast<UINT>(IDM_ABOUTBOX));
        EXPECT_EQ(GetMenuItemID(sys, count - 2), 0u);   // the separator
        char text[64];
        GetMenuString(sys, IDM_ABOUTBOX, text, sizeof text, MF_BYCOMMAND);
        EXPECT_STREQ(text, "&About KOBU...");

        // Every id from 0x10 to 0x1F opens the box.
        for (UINT id : {0x0010u, 0x001Fu}) {
            // Starts empty for each id, so a box that does not open fails the comparison below.
            std::string caption;
            // Set before the command is sent, because the box is modal and SendMessage returns
            // only once it has closed. The callback posts IDOK instead of sending it, so the box
            // closes after the callback is done.
            KobuOnNextModal([&](HWND box) {
                char t[64] = {};
                ::GetWindowText(box, t, sizeof t);
                caption = t;
                ::PostMessage(box, WM_COMMAND, IDOK, 0);
            });
            dlg.SendMessage(WM_SYSCOMMAND, id, 0);
            KobuUiPump();
            EXPECT_EQ(caption, "About KOBU Pro") << id;
        }
    }));
}
