// Property sheets: lazy pages, refused page changes, apply, cancel, help, the PSM_ messages.

#include "ui/AfxDlgs.h"
#include "ui/UiTest.h"

#include <QTabBar>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr UINT kPageA = 9201, kPageB = 9202;
constexpr int kValue = 301, kFlag = 302;

// The templates are registered while the program's statics are initialised, before any test builds
// a page from them. The variable exists only to run this code.
const bool g_registered = [] {
    KobuRegisterDialog(KobuDialogTemplate{kPageA, "Numbers", 0, 0, 180, 90, DS_SETFONT | WS_CHILD | WS_CAPTION, 0, "MS Shell Dlg", 8,
                                          {
                                              {0xFFFF, "Static", "Value (0 to 10):", 7, 9, 60, 8, WS_VISIBLE},
                                              {kValue, "Edit", "", 70, 7, 40, 14, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP | WS_VISIBLE},
                                          }});
    KobuRegisterDialog(KobuDialogTemplate{kPageB, "Switches", 0, 0, 200, 110, DS_SETFONT | WS_CHILD | WS_CAPTION, 0, "MS Shell Dlg", 8,
                                          {
                                              {kFlag, "Button", "Enabled", 7, 7, 80, 10, BS_AUTOCHECKBOX | WS_TABSTOP | WS_VISIBLE},
                                          }});
    return true;
}();

// Both page classes append to this one list, so it shows the order of calls across pages. The
// fixture empties it before each test.
std::vector<std::string> g_events;

// A page with a number that must lie between 0 and 10. Data exchange copies and checks it when the
// page is left or applied, and a failed check keeps the sheet on this page.
class CNumbersPage : public CPropertyPage {
public:
    CNumbersPage() : CPropertyPage(kPageA) {}
    int m_value = 5;
    BOOL OnApply() override
    {
        g_events.push_back("apply A");
        return CPropertyPage::OnApply();
    }
    void OnReset() override { g_events.push_back("reset A"); }

protected:
    void DoDataExchange(CDataExchange* pDX) override
    {
        DDX_Text(pDX, kValue, m_value);
        // The check belongs directly after the exchange of the same control, as a failed check
        // puts the focus back on the control exchanged last.
        DDV_MinMaxInt(pDX, m_value, 0, 10);
    }
    // The TRUE returned here is what the sender of WM_COMMANDHELP to the sheet gets back, which
    // shows that the sheet passes the message on to its active page.
    LRESULT OnCommandHelp(WPARAM, LPARAM)
    {
        g_events.push_back("help A");
        return TRUE;
    }
    // Marks the page as changed, which enables the sheet's Apply button. EN_CHANGE also comes when
    // a test sets the text with SetDlgItemText, so no typing is needed.
    void OnValueChange() { SetModified(); }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CNumbersPage, CPropertyPage)
    ON_MESSAGE(WM_COMMANDHELP, &CNumbersPage::OnCommandHelp)
    ON_EN_CHANGE(kValue, &CNumbersPage::OnValueChange)
END_MESSAGE_MAP()

class CSwitchesPage : public CPropertyPage {
public:
    CSwitchesPage() : CPropertyPage(kPageB) {}
    int m_flag = 0;
    // Counts how often the page's dialog was initialised; it stays 0 until the page is first
    // shown.
    int inits = 0;
    BOOL OnInitDialog() override
    {
        ++inits;
        return CPropertyPage::OnInitDialog();
    }
    BOOL OnApply() override
    {
        g_events.push_back("apply B");
        return CPropertyPage::OnApply();
    }

protected:
    // There is no check here, so this page has no value that could hold the sheet back.
    void DoDataExchange(CDataExchange* pDX) override { DDX_Check(pDX, kFlag, m_flag); }
};

// The tab control's widget holds the QTabBar somewhere below it. The result is null when the
// handle has no widget or the widget has no tab bar.
QTabBar* TabBarOf(HWND tab)
{
    QWidget* w = KobuWidgetOf(tab);
    return w ? w->findChild<QTabBar*>() : nullptr;
}

// Clicks the middle of the tab at a zero-based index, then pumps so that the page change and what
// it posted are done before the caller checks the result.
void ClickTab(HWND tab, int index)
{
    QTabBar* bar = TabBarOf(tab);
    ASSERT_NE(bar, nullptr);
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
    KobuUiPump();
}

void ClickButton(HWND button)
{
    QWidget* w = KobuWidgetOf(button);
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

class PropertySheetUi : public testing::Test {
protected:
    void SetUp() override
    {
        g_events.clear();
        // A message box recorded by an earlier test would spoil the check for exactly one box.
        KobuClearUiTestRecords();
    }
};

} // namespace

TEST_F(PropertySheetUi, PagesAreMadeWhenShownAndMayRefuseToGo)
{
    CNumbersPage a;
    CSwitchesPage b;
    CPropertySheet sheet("Options");
    // The order of the AddPage calls sets the indexes: a is 0, b is 1.
    sheet.AddPage(&a);
    sheet.AddPage(&b);
    bool checked = false;
    KobuOnNextModal([&](HWND hwnd) {
        EXPECT_EQ(hwnd, sheet.m_hWnd);
        EXPECT_NE(a.m_hWnd, nullptr);
        EXPECT_EQ(b.m_hWnd, nullptr);   // not shown yet
        EXPECT_EQ(sheet.GetActivePage(), &a);
        CTabCtrl* tab = sheet.GetTabControl();
        ASSERT_NE(tab, nullptr);
        EXPECT_EQ(tab->GetDlgCtrlID(), AFX_IDC_TAB_CONTROL);
        EXPECT_EQ(tab->GetItemCount(), 2);
        HWND apply = ::GetDlgItem(hwnd, ID_APPLY_NOW);
        ASSERT_NE(apply, nullptr);
        EXPECT_FALSE(::IsWindowEnabled(apply));

        // An invalid value keeps the page: the page's check tells the user.
        a.SetDlgItemText(kValue, "42");
        EXPECT_TRUE(::IsWindowEnabled(apply));   // the page said it changed
        // The answer has to be queued before the click, because the box comes up while the click
        // is being handled.
        KobuQueueMessageBoxAnswer(IDOK);
        // Leaving page A runs its data exchange; 42 is above 10, so the box appears, the index
        // stays 0 and page B is still not made.
        ClickTab(tab->m_hWnd, 1);
        EXPECT_EQ(sheet.GetActiveIndex(), 0);
        EXPECT_EQ(b.m_hWnd, nullptr);
        const auto boxes = KobuRecordedMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "Please enter an integer between 0 and 10.");

        a.SetDlgItemText(kValue, "7");
        ClickTab(tab->m_hWnd, 1);
        EXPECT_EQ(sheet.GetActiveIndex(), 1);
        EXPECT_EQ(sheet.GetActivePage(), &b);
        ASSERT_NE(b.m_hWnd, nullptr);
        EXPECT_EQ(b.inits, 1);
        EXPECT_FALSE(a.IsWindowVisible());
        EXPECT_TRUE(b.IsWindowVisible());
        // The page sits in the tab control's display area.
        CRect tabRect, pageRect;
        tab->GetWindowRect(&tabRect);
        b.GetWindowRect(&pageRect);
        EXPECT_TRUE(tabRect.PtInRect(pageRect.TopLeft()));
        // The tabs take up the top of the control, so the page has to begin clearly below its
        // upper edge.
        EXPECT_GT(pageRect.top, tabRect.top + 10);

        b.CheckDlgButton(kFlag, BST_CHECKED);
        // Page A has to be active again for the help message to reach it; B keeps its window and
        // its checked box.
        EXPECT_TRUE(sheet.SetActivePage(0));
        EXPECT_EQ(sheet.SendMessage(WM_COMMANDHELP), TRUE);
        checked = true;
        ClickButton(::GetDlgItem(hwnd, IDOK));
    });
    EXPECT_EQ(sheet.DoModal(), IDOK);
    EXPECT_TRUE(checked);
    // The windows are gone by now, but the values were copied into the page members when OK
    // applied the pages.
    EXPECT_EQ(a.m_value, 7);
    EXPECT_EQ(b.m_flag, 1);
    // Both pages are applied in the order they were added, although only A was active when OK was
    // clicked.
    EXPECT_EQ(g_events, (std::vector<std::string>{"help A", "apply A", "apply B"}));
    EXPECT_EQ(sheet.m_hWnd, nullptr);
    EXPECT_EQ(a.m_hWnd, nullptr);
}

TEST_F(PropertySheetUi, CancelResetsThePagesThatExist)
{
    CNumbersPage a;
    CSwitchesPage b;
    CPropertySheet sheet("Options", nullptr, 0);
    // The flag has to be set before DoModal, which builds the buttons from it.
    sheet.m_psh.dwFlags |= PSH_NOAPPLYNOW;
    sheet.AddPage(&a);
    sheet.AddPage(&b);
    KobuOnNextModal([&](HWND hwnd) {
        EXPECT_EQ(::GetDlgItem(hwnd, ID_APPLY_NOW), nullptr);
        a.SetDlgItemText(kValue, "3");
        // The key goes to the edit box, not to the Cancel button, so the sheet itself has to turn
        // Escape into a cancel.
        QTest::keyClick(KobuWidgetOf(a.GetDlgItem(kValue)->m_hWnd), Qt::Key_Escape);
    });
    EXPECT_EQ(sheet.DoModal(), IDCANCEL);
    // The 3 was only in the edit box; no data exchange took place, so the member keeps its 5.
    EXPECT_EQ(a.m_value, 5);
    // Page B never got a window, so it has nothing to reset and is not told.
    EXPECT_EQ(g_events, (std::vector<std::string>{"reset A"}));
}

TEST_F(PropertySheetUi, PlatformSheetAnswersItsMessages)
{
    struct Seen {
        std::vector<UINT> codes;
    } seen;
    // The dialog procedure must convert to a plain function pointer, so the lambda cannot capture
    // anything. It reaches the test's local through this static pointer instead, which is valid
    // only while the test runs.
    static Seen* s_seen;
    s_seen = &seen;
    auto proc = [](HWND hwnd, UINT message, WPARAM, LPARAM lParam) -> INT_PTR {
        if (message == WM_NOTIFY) {
            const UINT code = reinterpret_cast<NMHDR*>(lParam)->code;
            s_seen->codes.push_back(code);
            // A dialog procedure's return value only says whether it handled the message; the
            // answer to the notification goes into DWLP_MSGRESULT. Zero lets the page go for
            // PSN_KILLACTIVE and reports success for PSN_APPLY.
            SetWindowLongPtr(hwnd, DWLP_MSGRESULT, 0);
            return TRUE;
        }
        return message == WM_INITDIALOG;
    };
    PROPSHEETPAGE pages[2]{};
    for (auto& p : pages) {
        p.dwSize = sizeof p;
        p.pfnDlgProc = proc;
    }
    pages[0].pszTemplate = MAKEINTRESOURCE(kPageA);
    pages[1].pszTemplate = MAKEINTRESOURCE(kPageB);
    pages[1].dwFlags = PSP_USETITLE;
    pages[1].pszTitle = "Second";
    PROPSHEETHEADER h{};
    h.dwSize = sizeof h;
    // PSH_PROPSHEETPAGE says that ppsp points to page structures and not to page handles. With
    // PSH_MODELESS the call returns at once with the sheet's window, hence the cast of its result.
    h.dwFlags = PSH_PROPSHEETPAGE | PSH_MODELESS;
    h.pszCaption = "Plain";
    h.nPages = 2;
    h.ppsp = pages;
    auto sheet = reinterpret_cast<HWND>(PropertySheet(&h));
    ASSERT_NE(sheet, nullptr);
    HWND tab = PropSheet_GetTabControl(sheet);
    ASSERT_NE(tab, nullptr);
    char text[64] = {};
    TCITEM item{};
    item.mask = TCIF_TEXT;
    item.pszText = text;
    // The caller supplies the buffer and its size, and the control copies the tab's text into it.
    item.cchTextMax = sizeof text;
    SendMessage(tab, TCM_GETITEM, 1, reinterpret_cast<LPARAM>(&item));
    EXPECT_STREQ(text, "Second");
    EXPECT_EQ(PropSheet_IdToIndex(sheet, kPageB), 1);
    EXPECT_EQ(PropSheet_IndexToId(sheet, 0), static_cast<LRESULT>(kPageA));
    // The second page has a tab but has not been shown, so it has no window yet.
    EXPECT_EQ(PropSheet_IndexToHwnd(sheet, 1), nullptr);
    EXPECT_TRUE(PropSheet_SetCurSelByID(sheet, kPageB));
    HWND second = PropSheet_GetCurrentPageHwnd(sheet);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(PropSheet_HwndToIndex(sheet, second), 1);
    // While the sheet is still open there is no result, which is reported as -1.
    EXPECT_EQ(PropSheet_GetResult(sheet), -1);
    PropSheet_Changed(sheet, second);
    SendMessage(sheet, PSM_PRESSBUTTON, PSBTN_OK, 0);
    // A null current page is how a modeless sheet tells its owner that it is finished. It does not
    // destroy itself; the owner does that, as at the end of this test.
    EXPECT_EQ(PropSheet_GetCurrentPageHwnd(sheet), nullptr);
    EXPECT_EQ(PropSheet_GetResult(sheet), 1);
    // Opening activates the first page. Selecting the second sends a kill to the first and an
    // activation to the second. OK then sends a kill to the second and one PSN_APPLY for each of
    // the two pages.
    const std::vector<UINT> expected{PSN_SETACTIVE, PSN_KILLACTIVE, PSN_SETACTIVE, PSN_KILLACTIVE, PSN_APPLY, PSN_APPLY};
    EXPECT_EQ(seen.codes, expected);
    DestroyWindow(sheet);
}
