// Message boxes as dialogs of the windows layer, and the window hooks that see them activated:
// a hook renames the buttons of a box, which then answers with the ids of the buttons it renamed.

#include "ui/Resources.h"
#include "ui/UiTest.h"

#include <QFont>
#include <QFontMetrics>
#include <QWidget>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Both recording hooks append here, so the order of the entries is the order of the calls.
std::vector<std::string> g_calls;
// The handles are global because each hook procedure passes its own to CallNextHookEx and TearDown
// removes those that are not null. A test that unhooks one itself must set it to null.
HHOOK g_first = nullptr;
HHOOK g_second = nullptr;

// The call is recorded before it is passed on. Recorded after CallNextHookEx, the entries would
// come out oldest hook first.
LRESULT FirstHook(int code, WPARAM wParam, LPARAM lParam)
{
    g_calls.push_back("first " + std::to_string(code));
    return CallNextHookEx(g_first, code, wParam, lParam);
}

LRESULT SecondHook(int code, WPARAM wParam, LPARAM lParam)
{
    g_calls.push_back("second " + std::to_string(code));
    return CallNextHookEx(g_second, code, wParam, lParam);
}

// The disclaimer's hook: Yes and No renamed when the box is activated.
HHOOK g_renamer = nullptr;
std::vector<HWND> g_activated;
// Starts as neither null nor a real window, so a hook that never ran can't be mistaken for an
// activation with no window active before it.
HWND g_previouslyActive = reinterpret_cast<HWND>(-1);

// Returning 0 for an activation lets it go ahead but ends the chain there: hooks installed earlier
// don't see it. Other codes are passed on.
LRESULT RenamingHook(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HCBT_ACTIVATE) {
        auto box = reinterpret_cast<HWND>(wParam);
        g_activated.push_back(box);
        // lParam points to a CBTACTIVATESTRUCT only for HCBT_ACTIVATE, so the cast has to stay
        // inside this branch.
        g_previouslyActive = reinterpret_cast<CBTACTIVATESTRUCT*>(lParam)->hWndActive;
        SetDlgItemText(box, IDYES, "Agree");
        SetDlgItemText(box, IDNO, "Disagree");
        return 0;
    }
    return CallNextHookEx(g_renamer, code, wParam, lParam);
}

std::string ItemText(HWND dlg, int id)
{
    // The buffer starts zeroed, so an item that gives no text reads as an empty string. Texts of
    // 2048 characters or more would come back cut.
    char text[2048] = {};
    GetDlgItemText(dlg, id, text, sizeof text);
    return text;
}

int g_helpContext = 0;
void RecordHelp(LPHELPINFO info) { g_helpContext = static_cast<int>(info->dwContextId); }

class MessageBoxUi : public testing::Test {
protected:
    void SetUp() override
    {
        KobuClearUiTestRecords();
        KobuUiPump();
        g_calls.clear();
        g_activated.clear();
        g_helpContext = 0;
    }
    void TearDown() override
    {
        KobuSetUiTestHook(-1);
        // Null handles are skipped and each handle is cleared as it is unhooked, so a hook the
        // test has already removed is not removed twice and none reaches the next test.
        for (HHOOK* hook : {&g_first, &g_second, &g_renamer})
            if (*hook)
                UnhookWindowsHookEx(std::exchange(*hook, nullptr));
        KobuUiPump();
    }

    // A real box (the test hook off for it); the action runs in its modal loop.
    int ShowRealBox(const char* text, UINT style, const std::function<void(HWND)>& action, HWND owner = nullptr,
                    const char* caption = "Disclaimer")
    {
        // The 0 has to be set before the box opens. The callback sets -1 again before it runs the
        // action, so the 0 covers only the opening of this box and not what the action does. The
        // action must end the box, or MessageBoxIndirect does not return.
        KobuSetUiTestHook(0);
        bool ran = false;
        KobuOnNextModal([&](HWND box) {
            KobuSetUiTestHook(-1);
            ran = true;
            action(box);
        });
        MSGBOXPARAMS params{};
        params.cbSize = sizeof params;
        params.hwndOwner = owner;
        params.lpszText = text;
        params.lpszCaption = caption;
        params.dwStyle = style;
        // Pressing Help hands this number to RecordHelp in the HELPINFO, which is how a test knows
        // the callback ran.
        params.dwContextHelpId = 1008;
        params.lpfnMsgBoxCallback = RecordHelp;
        const int answer = MessageBoxIndirect(&params);
        KobuSetUiTestHook(-1);
        // Catches a box that was answered without entering its modal loop, where the checks inside
        // the action would have been skipped unnoticed.
        EXPECT_TRUE(ran);
        return answer;
    }
};

} // namespace

TEST_F(MessageBoxUi, HooksOfAThreadAreCalledNewestFirstAndPassTheEventOn)
{
    // Three registrations that must fail: no procedure, a hook type other than WH_CBT, and thread
    // 0, which asks for a hook on all threads, without a module.
    EXPECT_EQ(SetWindowsHookEx(WH_CBT, nullptr, nullptr, GetCurrentThreadId()), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FILTER_PROC));
    EXPECT_EQ(SetWindowsHookEx(2, FirstHook, nullptr, GetCurrentThreadId()), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HOOK_FILTER));
    EXPECT_EQ(SetWindowsHookEx(WH_CBT, FirstHook, nullptr, 0), nullptr);

    g_first = SetWindowsHookEx(WH_CBT, FirstHook, nullptr, GetCurrentThreadId());
    g_second = SetWindowsHookEx(WH_CBT, SecondHook, nullptr, GetCurrentThreadId());
    ASSERT_NE(g_first, nullptr);
    ASSERT_NE(g_second, nullptr);
    HWND window = CreateWindowEx(0, "Static", "top", WS_POPUP, 0, 0, 50, 20, nullptr, nullptr, nullptr, nullptr);
    ShowWindow(window, SW_SHOWNORMAL);
    // HCBT_ACTIVATE is 5. Showing the window activates it once, and that one event passes through
    // both hooks, the newest first.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"second 5", "first 5"}));

    g_calls.clear();
    ASSERT_TRUE(UnhookWindowsHookEx(g_second));
    g_second = nullptr;
    // A handle that was never given out is refused, and the hook still installed keeps working, as
    // the next window shows.
    EXPECT_FALSE(UnhookWindowsHookEx(reinterpret_cast<HHOOK>(0x7777)));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HOOK_HANDLE));
    HWND other = CreateWindowEx(0, "Static", "other", WS_POPUP, 0, 0, 50, 20, nullptr, nullptr, nullptr, nullptr);
    ShowWindow(other, SW_SHOWNORMAL);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"first 5"}));
    // Activating the active window again is no activation.
    g_calls.clear();
    SetActiveWindow(other);
    EXPECT_TRUE(g_calls.empty());
    DestroyWindow(other);
    DestroyWindow(window);
}

TEST_F(MessageBoxUi, TheBoxIsADialogWhoseRenamedButtonsAnswerAsTheyDidBefore)
{
    HWND owner = CreateWindowEx(0, "Static", "owner", WS_POPUP | WS_VISIBLE, 100, 100, 600, 400, nullptr, nullptr, nullptr,
                                nullptr);
    SetActiveWindow(owner);
    KobuUiPump();
    // Installed only after the owner is active and the queue is pumped, so the hook does not take
    // the owner's own activation for a box and g_previouslyActive can be checked against the
    // owner.
    g_renamer = SetWindowsHookEx(WH_CBT, RenamingHook, nullptr, GetCurrentThreadId());
    const char* text = "Disclaimer: We are not responsible for any fees which you may be charged for map images. "
                       "For further details, click the Help button below.\n\n"
                       "Click the Agree button only if you understand and agree with the above disclaimer.";
    struct Case {
        const char* name;
        int press;   // 0: Enter on the default button
        int answer;
    };
    // The third case presses no button: MB_DEFBUTTON2 makes No the default, so Enter answers IDNO.
    const Case cases[] = {{"Agree", IDYES, IDYES}, {"Disagree", IDNO, IDNO}, {"Enter", 0, IDNO}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the second case would still hold the first box, and the comparison with a
        // list of one would fail.
        g_activated.clear();
        const int answer = ShowRealBox(text, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2 | MB_HELP, [&](HWND box) {
            EXPECT_EQ(g_activated, std::vector<HWND>{box});
            EXPECT_EQ(g_previouslyActive, owner);
            // The owner is disabled while the box runs and must be enabled again once it has
            // answered, which is checked after the call.
            EXPECT_FALSE(IsWindowEnabled(owner));
            EXPECT_EQ(ItemText(box, IDYES), "Agree");
            EXPECT_EQ(ItemText(box, IDNO), "Disagree");
            EXPECT_EQ(ItemText(box, IDHELP), "Help");
            // 0xFFFF is the id of the control that holds the message text.
            EXPECT_EQ(ItemText(box, 0xFFFF), text);
            EXPECT_EQ(GetFocus(), GetDlgItem(box, IDNO));
            char caption[64] = {};
            GetWindowText(box, caption, sizeof caption);
            EXPECT_STREQ(caption, "Disclaimer");
            // Help runs the callback and keeps the box.
            KobuTestClick(GetDlgItem(box, IDHELP));
            EXPECT_EQ(g_helpContext, 1008);
            EXPECT_TRUE(IsWindow(box));
            if (c.press == IDYES) {
                EXPECT_TRUE(KobuSaveWindowScreenshot(box, KobuScreenshotPath("message-box-agree.png")));
            }
            if (c.press) {
                KobuTestClick(GetDlgItem(box, c.press));
            } else {
                KobuTestKey(GetDlgItem(box, IDNO), VK_RETURN);
            }
        }, owner);
        EXPECT_EQ(answer, c.answer);
        EXPECT_TRUE(IsWindowEnabled(owner));
    }
    DestroyWindow(owner);
}

TEST_F(MessageBoxUi, EscapeAnswersCancelOrTheOnlyOkAndDoesNothingToYesAndNo)
{
    const struct {
        const char* name;
        UINT style;
        int answer;   // 0: the box stays
    } cases[] = {{"OK", MB_OK, IDOK},
                 {"OK and Help", MB_OK | MB_HELP, IDOK},
                 {"OK and Cancel", MB_OKCANCEL, IDCANCEL},
                 {"Yes and No", MB_YESNO, 0},
                 {"Yes, No and Help", MB_YESNO | MB_HELP, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int answer = ShowRealBox("Go on?", c.style | MB_ICONEXCLAMATION, [&](HWND box) {
            KobuTestKey(GetFocus(), VK_ESCAPE);
            // Escape has left this box open, so the action presses Yes to end the modal loop. That
            // is why a case with answer 0 expects IDYES below.
            if (!c.answer) {
                EXPECT_TRUE(IsWindow(box));
                KobuTestClick(GetDlgItem(box, IDYES));
            }
        });
        EXPECT_EQ(answer, c.answer ? c.answer : IDYES);
    }
}

// A box with OK and Help (the program's error boxes) closes by its close box as by OK, and is wide
// enough for its whole caption however short its text.
TEST_F(MessageBoxUi, ABoxWithOkAndHelpClosesByItsCloseBoxAndShowsItsWholeCaption)
{
    const char* caption = "Batch Processing window is active - KOBU Pro 7";
    const int answer = ShowRealBox("No.", MB_OK | MB_HELP | MB_ICONHAND, [&](HWND box) {
        RECT frame;
        GetWindowRect(box, &frame);
        QFont bold = KobuWidgetOf(box)->font();
        bold.setBold(true);
        // The text "No." is much narrower than the caption, so only a width taken from the caption
        // can pass. It is measured in bold, and the 100 is added on top of the caption's own
        // width.
        EXPECT_GE(frame.right - frame.left, QFontMetrics(bold).horizontalAdvance(caption) + 100);
        // Closes the top-level widget as its close box would. The box has no Cancel button, so the
        // close has to answer IDOK.
        KobuWidgetOf(box)->window()->close();
        KobuUiPump();
    }, nullptr, caption);
    EXPECT_EQ(answer, IDOK);
}

TEST_F(MessageBoxUi, TabbedLinesShowAsATableInABoxWideEnoughForThem)
{
    const std::string text = "A fatal exception has occured.\r\n\r\nFault Module Name:  \tlibkobu_probe.so\r\n"
                             "Exception Code:\t\t0xc0000005\r\nFault Offset:\t\t0x1a2b";
    ShowRealBox(text.c_str(), MB_ICONERROR, [&](HWND box) {
        // However the tabbed lines are laid out, the text read back must be the original, with its
        // tabs and line ends unchanged.
        EXPECT_EQ(ItemText(box, 0xFFFF), text);
        RECT textRect, okRect, client;
        GetWindowRect(GetDlgItem(box, 0xFFFF), &textRect);
        GetWindowRect(GetDlgItem(box, IDOK), &okRect);
        GetClientRect(box, &client);
        // Both rectangles are in screen coordinates and can be compared directly. The client
        // rectangle starts at 0, so below only a width is compared with it.
        EXPECT_GE(okRect.top, textRect.bottom);
        EXPECT_LE(okRect.right - okRect.left, client.right);
        EXPECT_TRUE(KobuSaveWindowScreenshot(box, KobuScreenshotPath("message-box-table.png")));
        KobuTestClick(GetDlgItem(box, IDOK));
    });
}

// A blank line after a table stays: the text below it sits a line lower than without it.
TEST_F(MessageBoxUi, ABlankLineAfterATableStays)
{
    // Set each time a box is shown, and read only after both heights have been taken.
    int line = 0;
    auto textHeight = [&](const char* text) {
        int height = 0;
        ShowRealBox(text, MB_ICONHAND, [&](HWND box) {
            RECT r;
            GetWindowRect(GetDlgItem(box, 0xFFFF), &r);
            height = r.bottom - r.top;
            line = QFontMetrics(KobuWidgetOf(GetDlgItem(box, 0xFFFF))->font()).height();
            KobuTestClick(GetDlgItem(box, IDOK));
        });
        return height;
    };
    // The two texts differ by a single "\r\n" before the last line. The escapes are a bullet in
    // UTF-8, and the space after them is needed: a "D" right after \xA2 would be read as another
    // hex digit.
    const int joined = textHeight("Formats:\r\n\r\n\t\xE2\x80\xA2 DV AVI\r\n\t\xE2\x80\xA2 MP4/MOV\r\nFor more details.");
    const int apart = textHeight("Formats:\r\n\r\n\t\xE2\x80\xA2 DV AVI\r\n\t\xE2\x80\xA2 MP4/MOV\r\n\r\nFor more details.");
    // With a line height of 16 the blank line must add at least 12 pixels, so a slightly smaller
    // gap passes but a dropped line does not.
    EXPECT_GE(apart - joined, line * 3 / 4) << apart << " vs " << joined;
}

// With the test hook on, a box is not shown; the hooks of the thread still see it activated and
// the record keeps what they made of its buttons.
TEST_F(MessageBoxUi, RecordedBoxesKeepTheButtonsAsTheHooksLeftThem)
{
    // Shown before the hook is installed, so its record keeps the standard names with their
    // ampersands.
    MessageBox(nullptr, "Plain", "Box", MB_YESNO);
    g_renamer = SetWindowsHookEx(WH_CBT, RenamingHook, nullptr, GetCurrentThreadId());
    // The queued answer serves the next box only. The one after it finds none queued and answers
    // with its default button, which MB_DEFBUTTON2 makes No.
    KobuQueueMessageBoxAnswer(IDYES);
    EXPECT_EQ(MessageBox(nullptr, "Renamed", "Box", MB_YESNO | MB_DEFBUTTON2 | MB_HELP), IDYES);
    EXPECT_EQ(MessageBox(nullptr, "Renamed", "Box", MB_YESNO | MB_DEFBUTTON2), IDNO);
    const auto boxes = KobuRecordedMessageBoxes();
    ASSERT_EQ(boxes.size(), 3u);
    using B = std::vector<KobuMessageBoxButton>;
    EXPECT_EQ(boxes[0].buttons, (B{{IDYES, "&Yes"}, {IDNO, "&No"}}));
    EXPECT_EQ(boxes[1].buttons, (B{{IDYES, "Agree"}, {IDNO, "Disagree"}, {IDHELP, "Help"}}));
    EXPECT_EQ(boxes[2].buttons, (B{{IDYES, "Agree"}, {IDNO, "Disagree"}}));
    // Two activations for three boxes, since the first came before the hook.
    EXPECT_EQ(g_activated.size(), 2u);
}
