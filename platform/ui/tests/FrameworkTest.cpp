// The class library's windows: message maps, dialogs with data exchange, reflection, command
// updates of popup menus, the recent-file list in a menu.

#include "ui/AfxCmn.h"
#include "ui/UiTest.h"

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr UINT kDialogId = 9101;
// The two radio ids must stay next to each other, because CheckRadioButton and
// GetCheckedRadioButton work on a range from first to last id.
constexpr int kEdit = 201, kCheck = 202, kRadio1 = 203, kRadio2 = 204, kCombo = 205, kSlider = 206, kList = 207,
              kButton = 208, kOwnerDraw = 209, kReal = 210;

// Registered when the tests start (the message table of the core is not ready during static
// initialisation of other files).
UINT g_pingMessage = 0;

// WS_GROUP on kRadio1 opens the radio group and WS_GROUP on kCombo closes it, so the group is
// exactly the two radio buttons. DDX_Radio needs the flag on the first button and counts from
// there.
KobuDialogTemplate Template()
{
    return KobuDialogTemplate{
        kDialogId, "Framework test", 0, 0, 240, 170, DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU, 0,
        "MS Shell Dlg", 8,
        {
            {kEdit, "Edit", "", 10, 10, 60, 14, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP | WS_VISIBLE},
            {kReal, "Edit", "", 80, 10, 60, 14, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP | WS_VISIBLE},
            {kCheck, "Button", "Check", 10, 30, 60, 10, BS_AUTOCHECKBOX | WS_TABSTOP | WS_VISIBLE},
            {kRadio1, "Button", "One", 10, 45, 40, 10, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP | WS_VISIBLE},
            {kRadio2, "Button", "Two", 60, 45, 40, 10, BS_AUTORADIOBUTTON | WS_VISIBLE},
            {kCombo, "ComboBox", "", 10, 60, 80, 60, CBS_DROPDOWNLIST | WS_GROUP | WS_TABSTOP | WS_VISIBLE},
            {kSlider, TRACKBAR_CLASS, "", 10, 80, 150, 20, TBS_AUTOTICKS | WS_TABSTOP | WS_VISIBLE},
            {kList, WC_LISTVIEW, "", 10, 105, 150, 40, LVS_REPORT | WS_BORDER | WS_TABSTOP | WS_VISIBLE},
            {kButton, "Button", "Press", 170, 10, 60, 14, BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE},
            {kOwnerDraw, "Button", "", 170, 30, 60, 14, BS_OWNERDRAW | WS_TABSTOP | WS_VISIBLE},
            {IDOK, "Button", "OK", 120, 150, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_VISIBLE},
            {IDCANCEL, "Button", "Cancel", 180, 150, 50, 14, BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE},
        }};
}

// Runs the registration during static initialisation, so the dialog id is known before the first
// test creates a dialog.
const bool g_registered = [] {
    KobuRegisterDialog(Template());
    return true;
}();

// Counts its paints. The draw request of an owner-drawn button goes to the parent, which hands it
// back to this object once DDX_Control has attached it to the control.
class CDrawnButton : public CButton {
public:
    int draws = 0;
    void DrawItem(LPDRAWITEMSTRUCT dis) override
    {
        ++draws;
        // A stock brush belongs to the system, so it isn't deleted here.
        FillRect(dis->hDC, &dis->rcItem, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    }
};

// Keeps the row of each LVN_ITEMCHANGED. The notification is sent to the dialog and reflected to
// the list's own object, so nothing arrives until the control is attached.
class CNotingList : public CListCtrl {
public:
    std::vector<int> changed;

protected:
    void OnItemChanged(NMHDR* nmhdr, LRESULT* result)
    {
        // For this notification the header is the first member of an NMLISTVIEW, which makes the
        // cast valid.
        changed.push_back(reinterpret_cast<NMLISTVIEW*>(nmhdr)->iItem);
        *result = 0;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CNotingList, CListCtrl)
    ON_NOTIFY_REFLECT(LVN_ITEMCHANGED, &CNotingList::OnItemChanged)
END_MESSAGE_MAP()

class CTestDialog : public CDialog {
public:
    explicit CTestDialog(CWnd* parent = nullptr) : CDialog(kDialogId, parent) {}
    // The starting values are what the controls must show after creation. m_radio is an index into
    // the group, not an id: 1 means kRadio2. m_combo 2 means the third string, "two".
    int m_number = 42;
    double m_real = 2.5;
    int m_check = 1;
    int m_radio = 1;
    int m_combo = 2;
    int m_slider = 30;
    CSliderCtrl m_sliderCtrl;
    CNotingList m_list;
    CDrawnButton m_drawn;
    // Scroll codes in the order they arrive, so a test can check how a drag begins and ends.
    std::vector<UINT> scrolls;
    int presses = 0;
    int editChanges = 0;
    int inits = 0;
    LRESULT pinged = 0;
    LRESULT appMessage = 0;

    // The strings go in before the base call, because that call runs the data exchange and selects
    // index 2, which an empty combo box doesn't have. The slider and list objects are used only
    // after it, since the exchange is what attaches them to their controls.
    BOOL OnInitDialog() override
    {
        ++inits;
        CComboBox* combo = static_cast<CComboBox*>(GetDlgItem(kCombo));
        for (const char* s : {"zero", "one", "two", "three"})
            combo->AddString(s);
        CDialog::OnInitDialog();
        // The exchange placed the slider before this range was set, so the position is set once
        // more under the new range.
        m_sliderCtrl.SetRange(0, 100, TRUE);
        m_sliderCtrl.SetPos(m_slider);
        m_list.InsertColumn(0, "Name", LVCFMT_LEFT, 100);
        m_list.InsertItem(0, "first");
        m_list.InsertItem(1, "second");
        return TRUE;
    }

protected:
    // Serves both directions: UpdateData(FALSE) copies members to controls and UpdateData(TRUE)
    // copies them back. The order matters, because a failed step ends the exchange and the members
    // listed after it keep their old values.
    void DoDataExchange(CDataExchange* pDX) override
    {
        CDialog::DoDataExchange(pDX);
        DDX_Control(pDX, kSlider, m_sliderCtrl);
        DDX_Control(pDX, kList, m_list);
        DDX_Control(pDX, kOwnerDraw, m_drawn);
        DDX_Text(pDX, kEdit, m_number);
        // A range check must come straight after the exchange of the same control, since a failure
        // is reported against the control exchanged last.
        DDV_MinMaxInt(pDX, m_number, 0, 1000);
        DDX_Text(pDX, kReal, m_real);
        DDX_Check(pDX, kCheck, m_check);
        DDX_Radio(pDX, kRadio1, m_radio);
        DDX_CBIndex(pDX, kCombo, m_combo);
        DDX_Slider(pDX, kSlider, m_slider);
    }
    void OnPress() { ++presses; }
    void OnEditChange() { ++editChanges; }
    // A horizontal trackbar reports to its parent through WM_HSCROLL, so its TB_ codes arrive
    // here.
    void OnHScroll(UINT code, UINT, CScrollBar*) { scrolls.push_back(code); }
    // Returning the sum shows that both parameters and the result pass through the map: 3 and 4
    // must give 7.
    LRESULT OnApp(WPARAM wParam, LPARAM lParam) { return appMessage = static_cast<LRESULT>(wParam + lParam); }
    LRESULT OnPing(WPARAM wParam, LPARAM) { return pinged = static_cast<LRESULT>(wParam); }
    DECLARE_MESSAGE_MAP()
};

// ON_REGISTERED_MESSAGE keeps the address of g_pingMessage, not its value, so the map may be built
// while the variable is still 0. SetUp fills it before a dialog exists.
BEGIN_MESSAGE_MAP(CTestDialog, CDialog)
    ON_BN_CLICKED(kButton, &CTestDialog::OnPress)
    ON_EN_CHANGE(kEdit, &CTestDialog::OnEditChange)
    ON_WM_HSCROLL()
    ON_MESSAGE(WM_APP + 1, &CTestDialog::OnApp)
    ON_REGISTERED_MESSAGE(g_pingMessage, &CTestDialog::OnPing)
END_MESSAGE_MAP()

void Click(HWND hwnd)
{
    QWidget* w = KobuWidgetOf(hwnd);
    // A failed ASSERT leaves only this helper; the calling test goes on and fails at its own
    // checks.
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2));
    KobuUiPump();
}

class FrameworkUi : public testing::Test {
protected:
    void SetUp() override
    {
        KobuClearUiTestRecords();
        // The same string gives the same message number each time, so registering it again for
        // each test does no harm.
        g_pingMessage = RegisterWindowMessage("KobuFrameworkTestPing");
    }
};

} // namespace

TEST_F(FrameworkUi, ModelessDialogExchangesDataBothWays)
{
    CTestDialog dlg;
    // Create returns after OnInitDialog has run, so the controls already show the members'
    // starting values.
    ASSERT_TRUE(dlg.Create(kDialogId));
    EXPECT_EQ(dlg.inits, 1);
    EXPECT_EQ(CWnd::FromHandlePermanent(dlg.m_hWnd), &dlg);
    EXPECT_EQ(dlg.editChanges, 0);   // the exchange's own text changes reach no handler

    CString text;
    dlg.GetDlgItemText(kEdit, text);
    EXPECT_STREQ(text, "42");
    dlg.GetDlgItemText(kReal, text);
    EXPECT_STREQ(text, "2.5");
    EXPECT_EQ(dlg.IsDlgButtonChecked(kCheck), 1u);
    EXPECT_EQ(dlg.GetCheckedRadioButton(kRadio1, kRadio2), kRadio2);
    EXPECT_EQ(static_cast<CComboBox*>(dlg.GetDlgItem(kCombo))->GetCurSel(), 2);
    EXPECT_EQ(dlg.m_sliderCtrl.GetPos(), 30);

    // The blanks around the number are accepted on the way back: "  7 " is read as 7. Unlike text
    // set by the exchange, this change does reach the handler, once.
    dlg.SetDlgItemText(kEdit, "  7 ");
    EXPECT_EQ(dlg.editChanges, 1);
    dlg.SetDlgItemText(kReal, "-0.125");
    dlg.CheckDlgButton(kCheck, BST_UNCHECKED);
    dlg.CheckRadioButton(kRadio1, kRadio2, kRadio1);
    static_cast<CComboBox*>(dlg.GetDlgItem(kCombo))->SetCurSel(3);
    dlg.m_sliderCtrl.SetPos(77);
    // Copies the controls into the members. The radio group now gives 0, because kRadio1 is the
    // first button of the group.
    ASSERT_TRUE(dlg.UpdateData(TRUE));
    EXPECT_EQ(dlg.m_number, 7);
    EXPECT_DOUBLE_EQ(dlg.m_real, -0.125);
    EXPECT_EQ(dlg.m_check, 0);
    EXPECT_EQ(dlg.m_radio, 0);
    EXPECT_EQ(dlg.m_combo, 3);
    EXPECT_EQ(dlg.m_slider, 77);

    // A value that fails validation keeps the members, tells the user and focuses the control.
    dlg.SetDlgItemText(kEdit, "12x");
    KobuQueueMessageBoxAnswer(IDOK);
    EXPECT_FALSE(dlg.UpdateData(TRUE));
    auto boxes = KobuRecordedMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Please enter an integer.");
    EXPECT_EQ(::GetFocus(), dlg.GetDlgItem(kEdit)->m_hWnd);
    dlg.SetDlgItemText(kEdit, "5000");
    EXPECT_FALSE(dlg.UpdateData(TRUE));
    // The records add up over the test, so the second message is at index 1.
    boxes = KobuRecordedMessageBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].text, "Please enter an integer between 0 and 1000.");
    EXPECT_EQ(dlg.m_number, 5000);   // stored before the range check, as the library does

    // SendMessage hands back what the handler returned, here 3 + 4.
    EXPECT_EQ(dlg.SendMessage(WM_APP + 1, 3, 4), 7);
    EXPECT_EQ(dlg.SendMessage(g_pingMessage, 9, 0), 9);
    EXPECT_EQ(dlg.pinged, 9);
    dlg.DestroyWindow();
    // Destroying the window detaches it, but the C++ object on the stack lives on with a null
    // handle.
    EXPECT_EQ(dlg.m_hWnd, nullptr);
}

TEST_F(FrameworkUi, ClicksDragsAndNotificationsReachTheMessageMaps)
{
    CTestDialog dlg;
    ASSERT_TRUE(dlg.Create(kDialogId));
    // The dialog has to be visible and laid out before simulated mouse input can act on it as a
    // user's would.
    dlg.ShowWindow(SW_SHOW);
    KobuUiPump();

    Click(dlg.GetDlgItem(kButton)->m_hWnd);
    EXPECT_EQ(dlg.presses, 1);

    CRect thumb;
    // The rectangle is in the trackbar's own client coordinates, so its centre serves directly as
    // a position on the widget.
    dlg.m_sliderCtrl.GetThumbRect(&thumb);
    QWidget* tw = KobuWidgetOf(dlg.m_sliderCtrl.m_hWnd);
    const QPoint start(thumb.CenterPoint().x, thumb.CenterPoint().y);
    // Press, move and release are each followed by a pump, so that every step is handled before
    // the next and the scroll codes arrive in order.
    QTest::mousePress(tw, Qt::LeftButton, {}, start);
    KobuUiPump();
    QTest::mouseMove(tw, start + QPoint(40, 0));
    KobuUiPump();
    QTest::mouseRelease(tw, Qt::LeftButton, {}, start + QPoint(40, 0));
    KobuUiPump();
    ASSERT_GE(dlg.scrolls.size(), 2u);
    // A drag starts with TB_THUMBTRACK and closes with TB_ENDTRACK. The number of codes between
    // them isn't fixed, so only the ends are checked.
    EXPECT_EQ(dlg.scrolls.front(), static_cast<UINT>(TB_THUMBTRACK));
    EXPECT_EQ(dlg.scrolls.back(), static_cast<UINT>(TB_ENDTRACK));
    EXPECT_GT(dlg.m_sliderCtrl.GetPos(), 30);

    // Reflected to the controls' own objects.
    dlg.m_list.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
    ASSERT_FALSE(dlg.m_list.changed.empty());
    EXPECT_EQ(dlg.m_list.changed.back(), 1);
    // Invalidate marks the button for painting and UpdateWindow asks for the paint at once. The
    // check is "more than 0", because showing the dialog may have painted it already.
    dlg.m_drawn.Invalidate();
    dlg.m_drawn.UpdateWindow();
    KobuUiPump();
    EXPECT_GT(dlg.m_drawn.draws, 0);
    dlg.DestroyWindow();
}

TEST_F(FrameworkUi, ModalDialogEndsWithOkAndKeepsTheValues)
{
    CTestDialog dlg;
    // The handler must be in place before DoModal, which doesn't return until the dialog has
    // ended.
    KobuOnNextModal([](HWND hwnd) {
        SetDlgItemText(hwnd, kEdit, "123");
        QWidget* ok = KobuWidgetOf(GetDlgItem(hwnd, IDOK));
        QTest::mouseClick(ok, Qt::LeftButton);
    });
    // OK runs the exchange back into the members before the dialog closes, which is how the typed
    // 123 is still there after the window has gone.
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.m_number, 123);
    EXPECT_EQ(dlg.m_hWnd, nullptr);

    CTestDialog cancelled;
    KobuOnNextModal([](HWND hwnd) {
        SetDlgItemText(hwnd, kEdit, "99");
        // Escape in the edit control cancels the dialog. Cancelling does no exchange, so the typed
        // 99 is dropped and m_number stays 42.
        QTest::keyClick(KobuWidgetOf(GetDlgItem(hwnd, kEdit)), Qt::Key_Escape);
    });
    EXPECT_EQ(cancelled.DoModal(), IDCANCEL);
    EXPECT_EQ(cancelled.m_number, 42);
}

// A modal dialog opens centred over its owner. Escape on its open drop-down list closes the list
// only; the next Escape cancels the dialog.
TEST_F(FrameworkUi, ModalDialogOpensOverItsOwnerAndEscapeOnItsDropDownListClosesOnlyTheList)
{
    KobuUiPump();
    // The owner is 600 by 440 at (60, 40), so its centre is (360, 260). The dialog's centre is
    // compared with that point below.
    HWND owner = CreateWindowEx(0, "Static", "owner", WS_POPUP | WS_VISIBLE, 60, 40, 600, 440, nullptr, nullptr,
                                nullptr, nullptr);
    ASSERT_TRUE(owner);
    CTestDialog dlg(CWnd::FromHandle(owner));
    // The handler only notes what it saw; the checks come after DoModal has returned.
    bool listOpened = false, listClosed = false, stayedOpen = false;
    RECT placed{};
    KobuOnNextModal([&](HWND hwnd) {
        GetWindowRect(hwnd, &placed);
        QWidget* combo = KobuWidgetOf(GetDlgItem(hwnd, kCombo));
        QTest::mouseClick(combo, Qt::LeftButton, {}, QPoint(combo->width() / 2, combo->height() / 2));
        KobuUiPump();
        QWidget* list = QApplication::activePopupWidget();
        listOpened = list != nullptr;
        if (!list)
            return;
        // The key as the window system gives it: to the open list, which holds the keyboard.
        QTest::keyClick(list->windowHandle(), Qt::Key_Escape);
        KobuUiPump();
        listClosed = QApplication::activePopupWidget() == nullptr;
        stayedOpen = IsWindow(hwnd) && IsWindowVisible(hwnd);
        // With the list gone, the key goes to the dialog's top-level window. This one must end the
        // dialog and make DoModal return IDCANCEL.
        QTest::keyClick(KobuWidgetOf(hwnd)->window()->windowHandle(), Qt::Key_Escape);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_TRUE(listOpened);
    EXPECT_TRUE(listClosed);
    EXPECT_TRUE(stayedOpen) << "Escape on the list closed the dialog";
    // The midpoint of the dialog's left and right edges against 60 + 300 = 360, with 2 pixels left
    // for rounding.
    EXPECT_NEAR((placed.left + placed.right) / 2, 60 + 600 / 2, 2);
    EXPECT_NEAR((placed.top + placed.bottom) / 2, 40 + 440 / 2, 2);
    DestroyWindow(owner);
}

namespace {

// Owner of the menu's commands. openEnabled starts false, so the update handler greys command 100,
// while 101 is ticked and counts its runs.
class CMenuOwner : public CWnd {
public:
    bool openEnabled = false;
    int saves = 0;
    void OnUpdateOpen(CCmdUI* ui) { ui->Enable(openEnabled); }
    void OnUpdateSave(CCmdUI* ui) { ui->SetCheck(1); }
    void OnOpen() {}
    void OnSave() { ++saves; }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CMenuOwner, CWnd)
    ON_UPDATE_COMMAND_UI(100, &CMenuOwner::OnUpdateOpen)
    ON_UPDATE_COMMAND_UI(101, &CMenuOwner::OnUpdateSave)
    ON_COMMAND(100, &CMenuOwner::OnOpen)
    ON_COMMAND(101, &CMenuOwner::OnSave)
END_MESSAGE_MAP()

void UpdateMenu(CCmdTarget* target, CMenu* menu, BOOL disableWithoutHandler)
{
    // Does by hand what a frame window does before a popup menu opens: visits the items by
    // position and lets the target's update handlers set each one's state.
    CCmdUI state;
    state.m_pMenu = menu;
    state.m_nIndexMax = menu->GetMenuItemCount();
    for (state.m_nIndex = 0; state.m_nIndex < state.m_nIndexMax; ++state.m_nIndex) {
        state.m_nID = menu->GetMenuItemID(static_cast<int>(state.m_nIndex));
        // An id of 0 is a separator and -1 a submenu; neither is a command to update.
        if (state.m_nID != 0 && state.m_nID != static_cast<UINT>(-1))
            state.DoUpdate(target, disableWithoutHandler);
    }
}

} // namespace

TEST_F(FrameworkUi, CommandUpdatesOfAPopupMenu)
{
    CMenuOwner owner;
    ASSERT_TRUE(owner.CreateEx(0, nullptr, "owner", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr));
    CMenu menu;
    ASSERT_TRUE(menu.CreatePopupMenu());
    menu.AppendMenu(MF_STRING, 100, "&Open");
    menu.AppendMenu(MF_STRING, 101, "&Save");
    menu.AppendMenu(MF_STRING, 102, "&Nobody");

    // Command 102 has no handler. With FALSE it is left enabled; with TRUE, further down, it is
    // greyed.
    UpdateMenu(&owner, &menu, FALSE);
    EXPECT_TRUE(menu.GetMenuState(100, MF_BYCOMMAND) & MF_GRAYED);
    EXPECT_TRUE(menu.GetMenuState(101, MF_BYCOMMAND) & MF_CHECKED);
    EXPECT_FALSE(menu.GetMenuState(102, MF_BYCOMMAND) & MF_GRAYED);
    UpdateMenu(&owner, &menu, TRUE);
    EXPECT_TRUE(menu.GetMenuState(102, MF_BYCOMMAND) & MF_GRAYED);

    // A disabled command does not run; an enabled one does.
    owner.SendMessage(WM_COMMAND, 101);
    EXPECT_EQ(owner.saves, 1);
    // The queued answer stands for the user's choice, so the menu doesn't wait for one. The pump
    // lets the chosen command reach the owner before the count is checked.
    KobuQueueMenuAnswer(101);
    menu.TrackPopupMenu(TPM_LEFTALIGN, 10, 10, &owner);
    KobuUiPump();
    EXPECT_EQ(owner.saves, 2);
    owner.DestroyWindow();
}

TEST_F(FrameworkUi, RecentFilesFillTheirMenuItem)
{
    // Room for at most 4 files.
    CRecentFileList list(0, "Recent File List", "File%d", 4);
    CMenu menu;
    ASSERT_TRUE(menu.CreatePopupMenu());
    menu.AppendMenu(MF_STRING, 1, "&Open");
    menu.AppendMenu(MF_STRING, ID_FILE_MRU_FILE1, "Recent File");
    menu.AppendMenu(MF_STRING, 2, "E&xit");
    CCmdUI ui;
    ui.m_pMenu = &menu;
    // Position 1 is the "Recent File" placeholder between Open and Exit, which the list replaces
    // with its entries.
    ui.m_nIndex = 1;
    ui.m_nIndexMax = 3;
    ui.m_nID = ID_FILE_MRU_FILE1;
    // With no files yet the placeholder stays in the menu, greyed.
    list.UpdateMenu(&ui);
    EXPECT_TRUE(menu.GetMenuState(ID_FILE_MRU_FILE1, MF_BYCOMMAND) & MF_GRAYED);

    // The newest file goes to the front, so the one added second becomes entry 1.
    list.Add("/tmp/b&c.dv");
    list.Add("/tmp/a.dv");
    // The state object is pointed at the placeholder again, because an update may move its
    // position and id along.
    ui.m_nIndex = 1;
    ui.m_nID = ID_FILE_MRU_FILE1;
    list.UpdateMenu(&ui);
    // Three items, less the placeholder, plus two files make four.
    ASSERT_EQ(menu.GetMenuItemCount(), 4u);
    CString s;
    menu.GetMenuString(1, s, MF_BYPOSITION);
    EXPECT_STREQ(s, "&1 /tmp/a.dv");
    menu.GetMenuString(2, s, MF_BYPOSITION);
    // The "&" before the number marks the access key. The one in the file's name is doubled, so
    // that it is shown as a character and doesn't become a second key.
    EXPECT_STREQ(s, "&2 /tmp/b&&c.dv");
    // Entries take consecutive ids from ID_FILE_MRU_FILE1, so the second entry has the first id
    // plus 1.
    EXPECT_EQ(menu.GetMenuItemID(2), ID_FILE_MRU_FILE1 + 1);
}
