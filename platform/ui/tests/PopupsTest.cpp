// Popups shown without activation, a combo box's list that closes by itself, and thin-bordered
// popups that have no caption.

#include "ui/AfxWin.h"
#include "ui/UiTest.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// Stores the notification code of each WM_COMMAND that reaches the host, in order of arrival, so
// that a test can count how often the combo box reported its list opening or closing. It does not
// look at the control id, since the combo is the only control the fixture puts in it.
class ComboHost : public CWnd {
public:
    std::vector<UINT> codes;

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM) override
    {
        // The high word of wParam holds the code and the low word the control id.
        codes.push_back(HIWORD(wParam));
        return TRUE;
    }
};

class PopupsUi : public testing::Test {
protected:
    void SetUp() override
    {
        KobuUiPump();
        ASSERT_TRUE(host.CreateEx(0, nullptr, "Host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 100, nullptr, nullptr));
        ASSERT_TRUE(combo.Create(WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, CRect(10, 10, 200, 200), &host, 77));
        for (const char* s : {"one", "two", "three"})
            combo.AddString(s);
        KobuUiPump();
        // This makes the host receive one CBN_DROPDOWN before the test body starts, so tests count
        // from an already open list.
        combo.ShowDropDown(TRUE);
        KobuUiPump();
        ASSERT_TRUE(combo.GetDroppedState());
    }
    // Destroying the host destroys its child combo as well.
    void TearDown() override { host.DestroyWindow(); }

    ComboHost host;
    CComboBox combo;
};

} // namespace

TEST_F(PopupsUi, ANoActivatePopupLeavesTheOpenListBe)
{
    CWnd tip;
    ASSERT_TRUE(tip.CreateEx(WS_EX_NOACTIVATE, nullptr, "", WS_POPUP | WS_BORDER, 0, 0, 0, 0, nullptr, nullptr));
    // The popup was made hidden and with no size; this call gives it both a place and visibility,
    // and SWP_NOACTIVATE keeps the activation where it was.
    tip.SetWindowPos(&CWnd::wndTop, 400, 300, 60, 20, SWP_SHOWWINDOW | SWP_NOACTIVATE);
    KobuUiPump();
    EXPECT_TRUE(tip.IsWindowVisible());
    EXPECT_TRUE(combo.GetDroppedState());
    EXPECT_NE(GetActiveWindow(), tip.m_hWnd);
    EXPECT_EQ(std::count(host.codes.begin(), host.codes.end(), static_cast<UINT>(CBN_CLOSEUP)), 0);
    tip.DestroyWindow();
}

TEST_F(PopupsUi, AListThatClosesByItselfSendsItsCloseUp)
{
    CWnd other;
    ASSERT_TRUE(other.CreateEx(0, nullptr, "Other", WS_OVERLAPPEDWINDOW, 320, 0, 200, 100, nullptr, nullptr));
    // SW_SHOW activates the second window, and that alone has to close the list: nothing here
    // calls ShowDropDown(FALSE) first.
    other.ShowWindow(SW_SHOW);
    KobuUiPump();
    EXPECT_FALSE(combo.GetDroppedState());
    EXPECT_EQ(std::count(host.codes.begin(), host.codes.end(), static_cast<UINT>(CBN_DROPDOWN)), 1);
    EXPECT_EQ(std::count(host.codes.begin(), host.codes.end(), static_cast<UINT>(CBN_CLOSEUP)), 1);
    // Closing it again sends nothing more.
    combo.ShowDropDown(FALSE);
    KobuUiPump();
    EXPECT_EQ(std::count(host.codes.begin(), host.codes.end(), static_cast<UINT>(CBN_CLOSEUP)), 1);
    other.DestroyWindow();
}

TEST_F(PopupsUi, AThinBorderIsNoCaption)
{
    CWnd bordered, captioned;
    // WS_CAPTION is made of two bits, WS_BORDER (0x00800000) and WS_DLGFRAME (0x00400000). A check
    // for any bit of WS_CAPTION would therefore take this popup for a captioned one; both bits
    // have to be present.
    ASSERT_TRUE(bordered.CreateEx(0, nullptr, "B", WS_POPUP | WS_BORDER, 0, 0, 50, 20, nullptr, nullptr));
    ASSERT_TRUE(captioned.CreateEx(0, nullptr, "C", WS_POPUP | WS_CAPTION, 0, 0, 50, 20, nullptr, nullptr));
    EXPECT_TRUE(KobuWidgetOf(bordered.m_hWnd)->window()->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(KobuWidgetOf(captioned.m_hWnd)->window()->windowFlags() & Qt::WindowTitleHint);
    bordered.DestroyWindow();
    captioned.DestroyWindow();
}
