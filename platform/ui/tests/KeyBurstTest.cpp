// Keys that come faster than the queue is pumped (a fast typist, a tool that types, the test
// library's Ctrl+letter) are handled as they were pressed: the characters in order and case, each
// key with the modifiers held when it was pressed. Tab stops once on a group of radio buttons, at
// its checked button, and the arrows move the choice within the group.

#include "ui/Resources.h"
#include "ui/UiTest.h"

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr int kBurstEdit = 401, kBurstFirst = 402, kBurstSecond = 403, kBurstThird = 404, kBurstCheck = 405;

KobuDialogTemplate BurstFormTemplate()
{
    constexpr DWORD radio = BS_AUTORADIOBUTTON | WS_TABSTOP | WS_VISIBLE;
    return KobuDialogTemplate{0, "Form", 0, 0, 200, 110, DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_VISIBLE, 0,
                              "MS Shell Dlg", 8,
                              {
                                  {kBurstEdit, "Edit", "", 10, 10, 120, 14, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP | WS_VISIBLE},
                                  {kBurstFirst, "Button", "First", 10, 30, 80, 10, radio | WS_GROUP},
                                  {kBurstSecond, "Button", "Second", 10, 42, 80, 10, radio},
                                  {kBurstThird, "Button", "Third", 10, 54, 80, 10, radio},
                                  {kBurstCheck, "Button", "Keep it", 10, 70, 80, 10, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP | WS_VISIBLE},
                                  {IDOK, "Button", "OK", 90, 90, 50, 14, BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP | WS_VISIBLE},
                                  {IDCANCEL, "Button", "Cancel", 145, 90, 50, 14, BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE},
                              }};
}

INT_PTR CALLBACK BurstFormProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        CheckRadioButton(hwnd, kBurstFirst, kBurstThird, kBurstSecond);
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)
            EndDialog(hwnd, LOWORD(wParam));
        return TRUE;
    default:
        return FALSE;
    }
}

// Types the keys into the widget as one burst, nothing pumped between them: an upper-case letter
// with Shift, '^' and a letter as Ctrl and the letter, '\b' as Backspace.
void TypeBurst(QWidget* target, const std::string& keys)
{
    for (size_t i = 0; i < keys.size(); ++i) {
        const char c = keys[i];
        if (c == '^' && i + 1 < keys.size())
            QTest::keyClick(target, keys[++i], Qt::ControlModifier);
        else if (c == '\b')
            QTest::keyClick(target, Qt::Key_Backspace);
        else
            QTest::keyClick(target, c, c >= 'A' && c <= 'Z' ? Qt::ShiftModifier : Qt::NoModifier);
    }
}

std::string BurstTextOf(HWND hwnd)
{
    char text[256] = {};
    GetWindowText(hwnd, text, sizeof text);
    return text;
}

// What a window saw of each key and click: the key and the modifiers GetKeyState gave then.
struct BurstSeen {
    UINT message;
    WPARAM key;
    bool ctrl;
    bool shift;
};
std::vector<BurstSeen> g_burstSeen;

LRESULT BurstWatchingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_KEYDOWN || message == WM_LBUTTONDOWN)
        g_burstSeen.push_back({message, message == WM_KEYDOWN ? wParam : 0, GetKeyState(VK_CONTROL) < 0, GetKeyState(VK_SHIFT) < 0});
    return DefWindowProc(hwnd, message, wParam, lParam);
}

class KeyBurstUi : public testing::Test {
protected:
    void SetUp() override
    {
        KobuUiPump();
        KobuClearUiTestRecords();
        g_burstSeen.clear();
    }
};

} // namespace

TEST_F(KeyBurstUi, KeysTypedInOneBurstComeOutAsTyped)
{
    const struct {
        const char* keys;
        const char* text;
    } cases[] = {
        {"Kobu DV 1080i", "Kobu DV 1080i"},
        {"xy^aKoBu", "KoBu"},   // Ctrl+A selects what was typed, the rest replaces it
        {"Kobj\bu", "Kobu"},
        {"dV Dv vD", "dV Dv vD"},
    };
    const KobuDialogTemplate t = BurstFormTemplate();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        std::string typed;
        KobuOnNextModal([&](HWND dialog) {
            HWND edit = GetDlgItem(dialog, kBurstEdit);
            ASSERT_EQ(GetFocus(), edit);
            QWidget* box = KobuWidgetOf(edit);
            ASSERT_TRUE(box);
            TypeBurst(box->focusProxy() ? box->focusProxy() : box, c.keys);
            KobuUiPump();
            typed = BurstTextOf(edit);
            KobuTestKey(GetFocus(), VK_ESCAPE);
        });
        EXPECT_EQ(DialogBoxIndirectParam(nullptr, &t, nullptr, BurstFormProc, 0), IDCANCEL);
        EXPECT_EQ(typed, c.text);
    }
}

TEST_F(KeyBurstUi, AKeyOrClickSentInABurstSeesTheModifiersHeldWhenItWasPressed)
{
    HWND hwnd = KobuMakeTestWindow("KobuTestKeyBurstWindow", BurstWatchingProc, 160, 100);
    ASSERT_NE(hwnd, nullptr);
    QWidget* widget = KobuWidgetOf(hwnd);
    ASSERT_NE(widget, nullptr);

    // Ctrl down, O, Ctrl up, then a plain P; a click with Shift held, then a plain A.
    QTest::keyClick(widget, Qt::Key_O, Qt::ControlModifier);
    QTest::keyClick(widget, Qt::Key_P);
    QTest::mouseClick(widget, Qt::LeftButton, Qt::ShiftModifier, QPoint(20, 20));
    QTest::keyClick(widget, Qt::Key_A);
    KobuUiPump();
    const std::vector<BurstSeen> expected = {
        {WM_KEYDOWN, VK_CONTROL, true, false}, {WM_KEYDOWN, 'O', true, false}, {WM_KEYDOWN, 'P', false, false},
        {WM_LBUTTONDOWN, 0, false, true},      {WM_KEYDOWN, 'A', false, false},
    };
    ASSERT_EQ(g_burstSeen.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(g_burstSeen[i].message, expected[i].message);
        EXPECT_EQ(g_burstSeen[i].key, expected[i].key);
        EXPECT_EQ(g_burstSeen[i].ctrl, expected[i].ctrl);
        EXPECT_EQ(g_burstSeen[i].shift, expected[i].shift);
    }
    DestroyWindow(hwnd);
}

TEST_F(KeyBurstUi, TabStopsOnceOnARadioGroupAtItsCheckedButtonAndTheArrowsMoveTheChoice)
{
    const KobuDialogTemplate t = BurstFormTemplate();
    std::vector<int> stops;
    int afterBack = 0, afterDown = 0, afterUp = 0;
    std::vector<UINT> checks;
    KobuOnNextModal([&](HWND dialog) {
        // Once round the Tab order from the edit box.
        for (int step = 0; step < 8; ++step) {
            stops.push_back(GetDlgCtrlID(GetFocus()));
            KobuTestKey(GetFocus(), VK_TAB);
            if (GetDlgCtrlID(GetFocus()) == kBurstEdit)
                break;
        }
        // Back from the check box to the group, then Down and Up within it.
        for (int step = 0; step < 8 && GetDlgCtrlID(GetFocus()) != kBurstCheck; ++step)
            KobuTestKey(GetFocus(), VK_TAB);
        KobuTestKey(GetFocus(), VK_TAB, false, true);
        afterBack = GetDlgCtrlID(GetFocus());
        KobuTestKey(GetFocus(), VK_DOWN);
        afterDown = GetDlgCtrlID(GetFocus());
        for (const int id : {kBurstFirst, kBurstSecond, kBurstThird})
            checks.push_back(IsDlgButtonChecked(dialog, id));
        KobuTestKey(GetFocus(), VK_UP);
        KobuTestKey(GetFocus(), VK_UP);
        afterUp = GetDlgCtrlID(GetFocus());
        for (const int id : {kBurstFirst, kBurstSecond, kBurstThird})
            checks.push_back(IsDlgButtonChecked(dialog, id));
        KobuTestKey(GetFocus(), VK_ESCAPE);
    });
    EXPECT_EQ(DialogBoxIndirectParam(nullptr, &t, nullptr, BurstFormProc, 0), IDCANCEL);
    EXPECT_EQ(stops, (std::vector<int>{kBurstEdit, kBurstSecond, kBurstCheck, IDOK, IDCANCEL}));
    EXPECT_EQ(afterBack, kBurstSecond);
    EXPECT_EQ(afterDown, kBurstThird);
    EXPECT_EQ(afterUp, kBurstFirst);
    EXPECT_EQ(checks, (std::vector<UINT>{BST_UNCHECKED, BST_UNCHECKED, BST_CHECKED, BST_CHECKED, BST_UNCHECKED, BST_UNCHECKED}));
}
