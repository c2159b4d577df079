// The property frame: page objects created from their class ids, given the objects, shown as tabs
// of a modal sheet; OK applies the changed pages, Cancel none; the pages are given back.

#include "TestPropertyPage.h"

#include "ui/OleCtl.h"
#include "ui/Prsht.h"
#include "ui/UiTest.h"

#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// An object that lives on the test's stack and is edited by the page. The count starts at 1 for
// the test itself and Release never deletes, so the test can still read refs after the frame has
// returned: 1 means that each reference taken was given back.
class Value final : public testpage::ITestValue {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown || riid == testpage::IID_ITestValue) {
            *ppv = static_cast<testpage::ITestValue*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    int Get() override { return value; }
    void Set(int v) override { value = v; }
    int value = 5;
    ULONG refs = 1;
};

// Sends a mouse press and release to the middle of the button's widget, so the click takes the
// same way as a user's. A failed ASSERT leaves only this helper, not the test that called it.
void Click(HWND button)
{
    QWidget* w = KobuWidgetOf(button);
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

// Gives each test registered page classes and a visible owner window, and checks afterwards that
// no page object is still alive.
class PropertyFrameUi : public testing::Test {
protected:
    void SetUp() override
    {
        KobuUiPump();
        testpage::RegisterTestPages();
        owner = CreateWindowEx(0, "Static", "Owner", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr, nullptr,
                               nullptr);
        KobuUiPump();
    }
    void TearDown() override
    {
        DestroyWindow(owner);
        KobuUiPump();
        // The page counts itself in its constructor and out in its destructor, so anything but 0
        // means that a reference to a page was kept.
        EXPECT_EQ(testpage::Counts().alive, 0);
    }
    HWND owner = nullptr;
};

} // namespace

TEST_F(PropertyFrameUi, OkAppliesTheChangedPage)
{
    Value value;
    IUnknown* objects[] = {&value};
    CLSID pages[] = {testpage::CLSID_TestValuePage};
    std::string caption;
    // The counters run on for the whole process, so the test compares with the values from before
    // the frame was opened.
    const int activations = testpage::Counts().activations, applies = testpage::Counts().applies;
    // The callback has to be set before the frame opens, because OleCreatePropertyFrame does not
    // return until the sheet is closed. The callback runs within that call, so its references to
    // the locals stay valid.
    KobuOnNextModal([&](HWND sheet) {
        char text[128] = {};
        GetWindowText(sheet, text, sizeof text);
        caption = text;
        EXPECT_FALSE(IsWindowEnabled(owner));
        HWND edit = KobuFindChildById(sheet, testpage::kValueEditId);
        ASSERT_NE(edit, nullptr);
        char shown[16] = {};
        GetWindowText(edit, shown, sizeof shown);
        EXPECT_STREQ(shown, "5");
        HWND apply = GetDlgItem(sheet, KOBU_PSH_APPLY_ID);
        ASSERT_NE(apply, nullptr);
        // Loading the 5 into the edit box also changes its text, but the page ignores changes made
        // while it loads, so there is nothing to apply yet.
        EXPECT_FALSE(IsWindowEnabled(apply));
        SetWindowText(edit, "42");   // the page tells its site it changed
        EXPECT_TRUE(IsWindowEnabled(apply));
        // The page's window lies inside the sheet's page area, the size it asked for.
        RECT rc;
        // The edit's parent is the page's dialog, and the parent of that is the area the sheet
        // gave it. 240 by 90 is what the page's GetPageInfo returns.
        GetClientRect(GetParent(GetParent(edit)), &rc);
        EXPECT_GE(rc.right, 240);
        EXPECT_GE(rc.bottom, 90);
        KobuSaveWindowScreenshot(sheet, KobuScreenshotPath("property-frame.png"));
        Click(GetDlgItem(sheet, IDOK));
    });
    EXPECT_EQ(OleCreatePropertyFrame(owner, 0, 0, "Test Filter", 1, objects, 1, pages, 0, 0, nullptr), S_OK);
    EXPECT_EQ(caption, "Test Filter Properties");
    EXPECT_EQ(value.value, 42);
    EXPECT_EQ(testpage::Counts().activations, activations + 1);
    EXPECT_EQ(testpage::Counts().applies, applies + 1);
    // Compares the totals of the process: each page window that was made has also been destroyed.
    EXPECT_EQ(testpage::Counts().deactivations, testpage::Counts().activations.load());
    EXPECT_EQ(value.refs, 1u);   // the page let go of the object
    EXPECT_TRUE(IsWindowEnabled(owner));
}

TEST_F(PropertyFrameUi, CancelLeavesTheObjectAsItWas)
{
    Value value;
    IUnknown* objects[] = {&value};
    // The same class id twice must give two separate pages, each with its own tab.
    CLSID pages[] = {testpage::CLSID_TestValuePage, testpage::CLSID_TestValuePage};
    int tabs = 0;
    KobuOnNextModal([&](HWND sheet) {
        tabs = static_cast<int>(SendMessage(PropSheet_GetTabControl(sheet), TCM_GETITEMCOUNT, 0, 0));
        // This only marks the page as changed. The number reaches the object in the page's Apply,
        // which Cancel must not call, so the value stays 5.
        SetWindowText(KobuFindChildById(sheet, testpage::kValueEditId), "9");
        Click(GetDlgItem(sheet, IDCANCEL));
    });
    EXPECT_EQ(OleCreatePropertyFrame(owner, 0, 0, "Two", 1, objects, 2, pages, 0, 0, nullptr), S_OK);
    EXPECT_EQ(tabs, 2);
    EXPECT_EQ(value.value, 5);
    EXPECT_EQ(value.refs, 1u);
}

TEST_F(PropertyFrameUi, PagesThatCannotBeMadeAreLeftOut)
{
    Value value;
    IUnknown* objects[] = {&value};
    CLSID unknown[] = {GUID{0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}}};
    // No page can be made, so the error comes back and no sheet is shown; no callback is set for
    // these three calls.
    EXPECT_EQ(OleCreatePropertyFrame(owner, 0, 0, "None", 1, objects, 1, unknown, 0, 0, nullptr), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(OleCreatePropertyFrame(owner, 0, 0, "None", 1, objects, 0, nullptr, 0, 0, nullptr), S_OK);
    // The class id is unknown here too, yet the answer is E_POINTER: the missing object array is
    // reported ahead of the class.
    EXPECT_EQ(OleCreatePropertyFrame(owner, 0, 0, "None", 1, nullptr, 1, unknown, 0, 0, nullptr), E_POINTER);
    // The unknown class stands first, so a frame that gave up at the first failure would not reach
    // the page that works.
    CLSID mixed[] = {unknown[0], testpage::CLSID_TestValuePage};
    bool shown = false;
    KobuOnNextModal([&](HWND sheet) {
        shown = true;
        EXPECT_EQ(SendMessage(PropSheet_GetTabControl(sheet), TCM_GETITEMCOUNT, 0, 0), 1);
        Click(GetDlgItem(sheet, IDOK));
    });
    EXPECT_EQ(OleCreatePropertyFrame(owner, 0, 0, "Mixed", 1, objects, 2, mixed, 0, 0, nullptr), S_OK);
    EXPECT_TRUE(shown);
    EXPECT_EQ(value.value, 5);   // nothing changed, nothing applied
}
