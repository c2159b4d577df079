// The "codecbridge" filter's property page in the property frame: the list of compressors with the
// filter's own selected, the About and Configure buttons following the selection, the two dialogs,
// and Apply setting the filter's compressor.

#include "codecbridge/CodecBridgeClasses.h"
#include "codecbridge/CodecBridgeResources.h"
#include "codecbridge/PropertyPage.h"
#include "codecbridge/VideoForWindowsFilter.h"
#include "com/ComPtr.h"
#include "FilterFixture.h"
#include "ui/OleCtl.h"
#include "ui/UiTest.h"
#include "ui/WinUser.h"
#include "vfw/CompressorDrivers.h"

#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The click goes through the Qt widget behind the handle, so the button handles it as mouse input
// rather than as a posted command. A failed ASSERT_NE returns from this helper only: the test is
// marked as failed, but the caller runs on.
void Click(HWND button)
{
    QWidget* w = KobuWidgetOf(button);
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

// Entries are read by index, so the result keeps the list's order and its duplicates. CB_GETLBTEXT
// is given no buffer size, so an entry must fit in 255 characters and its terminator.
std::vector<std::string> Items(HWND combo)
{
    std::vector<std::string> items;
    const int count = int(SendMessage(combo, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        char text[256] = {};
        SendMessage(combo, CB_GETLBTEXT, WPARAM(i), reinterpret_cast<LPARAM>(text));
        items.push_back(text);
    }
    return items;
}

// Reads the combo's own window text, which is empty when nothing is selected, so no index has to
// be looked up first.
std::string Selected(HWND combo)
{
    char text[256] = {};
    GetWindowText(combo, text, sizeof text);
    return text;
}

// CB_SETCURSEL changes the selection without notifying the parent, as a user's choice would. The
// CBN_SELCHANGE is therefore sent by hand; without it the page would not learn of the choice and
// its buttons would keep their old state.
void Choose(HWND combo, int index)
{
    SendMessage(combo, CB_SETCURSEL, WPARAM(index), 0);
    SendMessage(GetParent(combo), WM_COMMAND, MAKEWPARAM(IDC_VFW_COMPRESSOR, CBN_SELCHANGE),
                reinterpret_cast<LPARAM>(combo));
}

class CodecBridgePage : public FilterFixture {
protected:
    // The query takes a reference for the returned pointer, so the page lives as long as the
    // caller's CComPtr and needs no release of its own.
    CComPtr<IPropertyPage> NewPage()
    {
        HRESULT hr = S_OK;
        CUnknown* page = PropertyPage::CreateInstance(nullptr, &hr);
        CComPtr<IPropertyPage> p;
        page->NonDelegatingQueryInterface(IID_PPV_ARGS(&p.p));
        return p;
    }
};

// For tests that open the property frame: it supplies a registered dialog template and a visible
// window to own the frame.
class CodecBridgePageUi : public CodecBridgePage {
protected:
    void SetUp() override
    {
        CodecBridgePage::SetUp();
        KobuUiPump();
        KobuRegisterTemplate(g_Templates[1]);
        m_owner = CreateWindowEx(0, "Static", "Owner", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr,
                                 nullptr, nullptr);
        KobuUiPump();
    }
    // Undoes SetUp in reverse: the owner window goes first and its pending messages are pumped
    // while the filter still exists, then the base class releases the filter.
    void TearDown() override
    {
        DestroyWindow(m_owner);
        KobuUiPump();
        CodecBridgePage::TearDown();
    }
    HWND m_owner = nullptr;
};

} // namespace

// Follows the connection state of one page through SetObjects: a count of 1 connects, a count of 0
// disconnects, and a disconnect is valid only after a successful connect.
TEST_F(CodecBridgePage, ConnectsOnlyToTheFilterAndDisconnectsOnce)
{
    CComPtr<IPropertyPage> page = NewPage();
    HRESULT hr = S_OK;
    CUnknown* other = PropertyPage::CreateInstance(nullptr, &hr);   // any object without the filter's interface
    CComPtr<IUnknown> otherRef;
    other->NonDelegatingQueryInterface(IID_PPV_ARGS(&otherRef.p));
    IUnknown* wrong[] = {otherRef};
    // The refused object must leave the page unconnected, which is why the disconnect on the next
    // line is unexpected.
    EXPECT_EQ(page->SetObjects(1, wrong), E_NOINTERFACE);
    EXPECT_EQ(page->SetObjects(0, nullptr), E_UNEXPECTED);

    CComPtr<IUnknown> filter;
    m_filter->NonDelegatingQueryInterface(IID_PPV_ARGS(&filter.p));
    IUnknown* objects[] = {filter};
    EXPECT_EQ(page->SetObjects(1, objects), S_OK);
    EXPECT_EQ(page->SetObjects(0, nullptr), S_OK);
    // The first disconnect has already let go of the filter, so the second one has nothing to
    // release.
    EXPECT_EQ(page->SetObjects(0, nullptr), E_UNEXPECTED);

    // The title and size are available although no filter is connected at this point.
    PROPPAGEINFO info{};
    ASSERT_EQ(page->GetPageInfo(&info), S_OK);
    EXPECT_STREQ(info.pszTitle, "VFW Video Compressor");
    EXPECT_GT(info.size.cx, 250);
    EXPECT_GT(info.size.cy, 88);
    // GetPageInfo hands the title's memory over to its caller.
    CoTaskMemFree(info.pszTitle);
}

// Drives the whole frame from inside its modal loop. The lambda checks the list, changes the
// choice from FFV1 to DV and then to Motion JPEG, opens both dialogs and presses OK; the checks
// after OleCreatePropertyFrame see what was applied.
TEST_F(CodecBridgePageUi, ListsTheCompressorsFollowsTheChoiceAndAppliesIt)
{
    ASSERT_TRUE(m_filter->SetCompressor(u"KOBU FFV1 Lossless Video Compressor"));
    CComPtr<IUnknown> filter;
    m_filter->NonDelegatingQueryInterface(IID_PPV_ARGS(&filter.p));
    IUnknown* objects[] = {filter};
    CLSID pages[] = {CLSID_VideoForWindowsPropertyPage};
    // The JPEG quality is kept outside the filter and the Configure dialog below changes it, so
    // the old value is saved here and put back at the end for later tests.
    const int quality = KobuMotionJpegQuality();
    std::vector<std::string> items;
    bool sawAbout = false, sawConfigure = false;
    // The handler has to be set before the frame opens, because OleCreatePropertyFrame returns
    // only once the sheet is closed. Its captures by reference stay valid for the same reason.
    KobuOnNextModal([&](HWND sheet) {
        HWND combo = KobuFindChildById(sheet, IDC_VFW_COMPRESSOR);
        HWND about = KobuFindChildById(sheet, IDC_VFW_ABOUT);
        HWND configure = KobuFindChildById(sheet, IDC_VFW_CONFIGURE);
        ASSERT_NE(combo, nullptr);
        items = Items(combo);
        EXPECT_EQ(Selected(combo), "KOBU FFV1 Lossless Video Compressor");
        EXPECT_TRUE(IsWindowEnabled(about));
        EXPECT_FALSE(IsWindowEnabled(configure));
        KobuSaveWindowScreenshot(sheet, KobuScreenshotPath("codecbridge-page.png"));

        Choose(combo, 2);   // DV
        EXPECT_EQ(Selected(combo), "KOBU DV Video Compressor");
        EXPECT_FALSE(IsWindowEnabled(about));
        EXPECT_FALSE(IsWindowEnabled(configure));

        Choose(combo, 1);   // Motion JPEG
        EXPECT_TRUE(IsWindowEnabled(about));
        EXPECT_TRUE(IsWindowEnabled(configure));
        // Set before the click, since the dialog is modal and the click would otherwise wait for
        // someone to close it. The flag proves that a dialog really appeared.
        KobuOnNextModal([&](HWND dialog) {
            sawAbout = true;
            KobuSaveWindowScreenshot(dialog, KobuScreenshotPath("codecbridge-about.png"));
            Click(GetDlgItem(dialog, IDOK));
        });
        Click(about);
        KobuUiPump();
        EXPECT_TRUE(sawAbout);
        KobuOnNextModal([&](HWND dialog) {
            sawConfigure = true;
            // The 20 entered here is the value KobuMotionJpegQuality must return after the frame
            // has closed.
            SetDlgItemInt(dialog, 1000, 20, FALSE);
            KobuSaveWindowScreenshot(dialog, KobuScreenshotPath("codecbridge-configure.png"));
            Click(GetDlgItem(dialog, IDOK));
        });
        Click(configure);
        KobuUiPump();
        EXPECT_TRUE(sawConfigure);
        // The choice reaches the filter only when the page is applied.
        EXPECT_EQ(std::u16string(m_filter->GetCompressor()), u"KOBU FFV1 Lossless Video Compressor");
        // OK applies the page before closing it, with index 1 still chosen, so the filter moves
        // from FFV1 to Motion JPEG.
        Click(GetDlgItem(sheet, IDOK));
    });
    EXPECT_EQ(OleCreatePropertyFrame(m_owner, 0, 0, "codecbridge", 1, objects, 1, pages, 0, 0, nullptr), S_OK);
    EXPECT_TRUE(sawAbout);
    EXPECT_TRUE(sawConfigure);
    EXPECT_EQ(KobuMotionJpegQuality(), 20);
    KobuSetMotionJpegQuality(quality);
    EXPECT_EQ(std::u16string(m_filter->GetCompressor()), u"KOBU Motion JPEG Video Compressor");
    // Every driver that opens is listed, the twins both, and the one the filter's search skips too.
    const std::vector<std::string> expected = {"KOBU FFV1 Lossless Video Compressor", "KOBU Motion JPEG Video Compressor",
                                               "KOBU DV Video Compressor",            "Test Refusing Compressor",
                                               "Test Faltering Compressor",           "Test Twin Compressor",
                                               "Test Twin Compressor",                "Test Skipped Compressor"};
    // "Test Throwing Compressor" is absent because its DRV_OPEN throws, so the six test drivers
    // add five entries after the platform's three.
    EXPECT_EQ(items, expected);
}

// The second name is in lower case, so it also shows that the match ignores case. Its index is 5
// because the three platform compressors and the refusing and faltering drivers take 0 to 4; the
// other twin is at 6.
TEST_F(CodecBridgePageUi, AFilterWithAnUnknownNameShowsNoSelectionAndTheFirstTwinIsSelected)
{
    struct Case {
        const char16_t* name;
        bool set;
        std::string selected;
        int index;
    };
    // The unknown name goes first, while the filter has no earlier name, since a failed
    // SetCompressor keeps the previous one.
    for (const Case& c : {Case{u"No Such Compressor", false, "", -1}, Case{u"test twin compressor", true, "Test Twin Compressor", 5}}) {
        EXPECT_EQ(m_filter->SetCompressor(c.name), c.set);
        CComPtr<IUnknown> filter;
        m_filter->NonDelegatingQueryInterface(IID_PPV_ARGS(&filter.p));
        IUnknown* objects[] = {filter};
        CLSID pages[] = {CLSID_VideoForWindowsPropertyPage};
        KobuOnNextModal([&](HWND sheet) {
            HWND combo = KobuFindChildById(sheet, IDC_VFW_COMPRESSOR);
            ASSERT_NE(combo, nullptr);
            EXPECT_EQ(Selected(combo), c.selected);
            EXPECT_EQ(int(SendMessage(combo, CB_GETCURSEL, 0, 0)), c.index);
            // The frame is cancelled, yet OleCreatePropertyFrame still returns S_OK.
            Click(GetDlgItem(sheet, IDCANCEL));
        });
        EXPECT_EQ(OleCreatePropertyFrame(m_owner, 0, 0, "codecbridge", 1, objects, 1, pages, 0, 0, nullptr), S_OK);
    }
}
