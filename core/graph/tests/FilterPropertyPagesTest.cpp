// The property pages of filters (their own pages, or a compressor's configuration box) and the
// combo-box selector by item data.

#include "core/base/FileHelpers.h"

#include "com/ComPtr.h"
#include "dshow/base/CompressDialogs.h"
#include "dshow/base/Streams.h"
#include "ui/AfxWin.h"
#include "ui/Prsht.h"
#include "ui/UiTest.h"
#include "ui/tests/TestPropertyPage.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace {

// Checks how a filter's settings are found and shown, and how a combo box entry is selected by its
// item data. PagesFilter plays the filter: its public fields decide which interfaces it offers and
// how its calls end, and it records each dialog request. The first tests need only a made-up
// window handle. The fixture adds a real owner window and a filter graph, so that a real property
// sheet can open, and a callback registered beforehand operates that sheet while the call under
// test is still waiting for it.
KOBU_DEFINE_GUID(CLSID_PagesTestFilter, 0x6D2E4B01, 0x7C1A, 0x4F3B, 0x9E, 0x55, 0x10, 0x2A, 0x3B, 0x4C, 0x5D, 0x01);

// A filter with what a test asks for: property pages (a list or a failure), a compressor's dialogs
// (with or without a configuration box, or throwing), and the value the test page edits.
class PagesFilter : public CBaseFilter, public ISpecifyPropertyPages, public IAMVfwCompressDialogs,
                    public testpage::ITestValue {
public:
    PagesFilter() : CBaseFilter("Pages filter", nullptr, &m_lock, CLSID_PagesTestFilter) {}

    // Several base classes bring their own IUnknown; the macro supplies the one set of methods
    // that serves them all.
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override
    {
        // The flags are read at each query, so a test can add or remove an interface on a filter
        // that already exists.
        if (riid == IID_ISpecifyPropertyPages && hasPages)
            return GetInterface(static_cast<ISpecifyPropertyPages*>(this), ppv);
        if (riid == IID_IAMVfwCompressDialogs && hasDialogs)
            return GetInterface(static_cast<IAMVfwCompressDialogs*>(this), ppv);
        if (riid == testpage::IID_ITestValue)
            return GetInterface(static_cast<testpage::ITestValue*>(this), ppv);
        return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
    }
    int GetPinCount() override { return 0; }
    CBasePin* GetPin(int) override { return nullptr; }

    HRESULT GetPages(CAUUID* pPages) override
    {
        // A failure returns before pPages is touched, so there is nothing for the caller to free.
        if (FAILED(pagesResult))
            return pagesResult;
        pPages->cElems = static_cast<ULONG>(pages.size());
        // The caller takes over this array and frees it with CoTaskMemFree, so it can't be memory
        // owned by the vector.
        pPages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID) * pages.size()));
        for (size_t i = 0; i < pages.size(); ++i)
            pPages->pElems[i] = pages[i];
        return S_OK;
    }

    HRESULT ShowDialog(int dialog, HWND hwnd) override
    {
        // Recorded before anything can return or throw, so failed calls are in the list too.
        shown.emplace_back(dialog, hwnd);
        // S_FALSE means there is no box. It is a success code, so a caller that tests only for
        // failure would miss the difference.
        if (dialog == VfwCompressDialog_QueryConfig)
            return hasConfig ? S_OK : S_FALSE;
        if (dialog == VfwCompressDialog_Config) {
            if (throwing == 1)
                throw HRESULT(E_ACCESSDENIED);
            if (throwing == 2)
                throw std::runtime_error("broken compressor");
            return configResult;
        }
        return E_NOTIMPL;
    }
    HRESULT GetState(LPVOID, int*) override { return E_NOTIMPL; }
    HRESULT SetState(LPVOID, int) override { return E_NOTIMPL; }
    HRESULT SendDriverMessage(int, LONG, LONG) override { return E_NOTIMPL; }

    int Get() override { return value; }
    void Set(int v) override { value = v; }

    bool hasPages = false;
    HRESULT pagesResult = S_OK;
    std::vector<GUID> pages{testpage::CLSID_TestValuePage};
    bool hasDialogs = false;
    bool hasConfig = true;
    // 0 lets the configuration call return configResult, 1 makes it throw an HRESULT, and 2 a
    // standard exception.
    int throwing = 0;
    HRESULT configResult = S_OK;
    std::vector<std::pair<int, HWND>> shown;
    int value = 5;

private:
    CCritSec m_lock;
};

// The number belongs to no real window. It is only passed through and compared, so tests that open
// a real sheet use the fixture's owner instead.
HWND Owner() { return reinterpret_cast<HWND>(static_cast<uintptr_t>(0x4242)); }

} // namespace

TEST(FilterPropertyPages, APageListOrAConfigurationBoxCounts)
{
    EXPECT_FALSE(HasPropertyPages(Owner(), nullptr));
    CComPtr<PagesFilter> filter(new PagesFilter);
    EXPECT_FALSE(HasPropertyPages(Owner(), filter));
    filter->hasDialogs = true;
    EXPECT_TRUE(HasPropertyPages(Owner(), filter));
    // One query is all it takes to find out; the configuration box itself must not open.
    ASSERT_EQ(filter->shown.size(), 1u);
    EXPECT_EQ(filter->shown[0], std::make_pair(int(VfwCompressDialog_QueryConfig), Owner()));
    filter->hasConfig = false;
    EXPECT_FALSE(HasPropertyPages(Owner(), filter));
    // Pages are enough, without asking the compressor.
    filter->hasPages = true;
    filter->shown.clear();
    EXPECT_TRUE(HasPropertyPages(Owner(), filter));
    EXPECT_TRUE(filter->shown.empty());
}

TEST(FilterPropertyPages, TheCompressorsConfigurationBox)
{
    EXPECT_EQ(ShowFilterPropertyPages(Owner(), nullptr), E_POINTER);
    CComPtr<PagesFilter> filter(new PagesFilter);
    EXPECT_EQ(ShowFilterPropertyPages(Owner(), filter), E_NOINTERFACE);
    filter->hasDialogs = true;
    filter->configResult = S_FALSE;
    EXPECT_EQ(ShowFilterPropertyPages(Owner(), filter), S_FALSE);
    // The query comes first and the box second, both with the caller's window. The box's S_FALSE
    // is handed back unchanged.
    EXPECT_EQ(filter->shown, (std::vector<std::pair<int, HWND>>{{VfwCompressDialog_QueryConfig, Owner()},
                                                                {VfwCompressDialog_Config, Owner()}}));
    filter->hasConfig = false;
    // A compressor without a box ends like a filter without any dialogs.
    EXPECT_EQ(ShowFilterPropertyPages(Owner(), filter), E_NOINTERFACE);
    filter->hasConfig = true;
    filter->throwing = 1;
    // A thrown HRESULT becomes the return value as it is; the standard exception below carries no
    // code and becomes E_FAIL.
    EXPECT_EQ(ShowFilterPropertyPages(Owner(), filter), E_ACCESSDENIED);
    filter->throwing = 2;
    EXPECT_EQ(ShowFilterPropertyPages(Owner(), filter), E_FAIL);
}

namespace {

class FilterPropertyPagesUi : public testing::Test {
protected:
    void SetUp() override
    {
        KobuUiPump();
        testpage::RegisterTestPages();
        owner = CreateWindowEx(0, "Static", "Owner", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr, nullptr,
                               nullptr);
        CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph));
        filter = new PagesFilter;
        filter->hasPages = true;
        // The name given here is the one the sheet's caption must show, not the "Pages filter"
        // passed to the base class.
        graph->AddFilter(filter, "KOBU Test Compressor");
        KobuUiPump();
    }
    void TearDown() override
    {
        graph.Release();
        filter.Release();
        DestroyWindow(owner);
        KobuUiPump();
        // Checked last, after the graph, the filter and the window are gone and the messages are
        // handled: no page object may outlive its test.
        EXPECT_EQ(testpage::Counts().alive, 0);
    }
    HWND owner = nullptr;
    CComPtr<IGraphBuilder> graph;
    CComPtr<PagesFilter> filter;
};

} // namespace

TEST_F(FilterPropertyPagesUi, TheFrameShowsTheFiltersPagesUnderItsName)
{
    std::string caption;
    // Registered before the sheet opens, because ShowFilterPropertyPages doesn't return until the
    // sheet is closed. The callback runs inside that call, so it may refer to caption on this
    // stack.
    KobuOnNextModal([&](HWND sheet) {
        char text[128] = {};
        GetWindowText(sheet, text, sizeof text);
        caption = text;
        HWND page = PropSheet_GetCurrentPageHwnd(sheet);
        HWND edit = nullptr;
        // The edit field is not a direct child of the sheet's page but lies one window deeper.
        // Each child is asked for the control until one has it.
        for (HWND child = GetWindow(page, GW_CHILD); child && !edit; child = GetWindow(child, GW_HWNDNEXT))
            edit = GetDlgItem(child, testpage::kValueEditId);
        ASSERT_NE(edit, nullptr);
        SetWindowText(edit, "17");
        KobuTestClick(GetDlgItem(sheet, IDOK));
    });
    EXPECT_EQ(ShowFilterPropertyPages(owner, filter), S_OK);
    EXPECT_EQ(caption, "KOBU Test Compressor Properties");
    // The filter started with 5, so 17 shows that OK carried the edited text through the page to
    // the filter.
    EXPECT_EQ(filter->value, 17);
    EXPECT_TRUE(filter->shown.empty());   // pages come before the compressor's box
}

TEST_F(FilterPropertyPagesUi, FailuresOfThePageListAndOfThePagesAreReturned)
{
    filter->pagesResult = E_OUTOFMEMORY;
    EXPECT_EQ(ShowFilterPropertyPages(owner, filter), E_OUTOFMEMORY);
    filter->pagesResult = S_OK;
    filter->pages = {testpage::CLSID_TestThrowingPage};
    EXPECT_EQ(ShowFilterPropertyPages(owner, filter), E_ACCESSDENIED);
    // A modal sheet disables its owner while it is open. After a failed page the owner must be
    // enabled again, or it would take no more input.
    EXPECT_TRUE(IsWindowEnabled(owner));
}

TEST_F(FilterPropertyPagesUi, ComboItemsAreSelectedByTheirData)
{
    CWnd parent;
    parent.Attach(owner);
    CComboBox combo;
    ASSERT_TRUE(combo.Create(WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, CRect(0, 0, 120, 200), &parent, 100));
    // B and C share the value 20, so the search below has to settle on the first match, index 1.
    for (const auto& [text, data] : std::vector<std::pair<const char*, DWORD_PTR>>{{"A", 10}, {"B", 20}, {"C", 20}})
        combo.SetItemData(combo.AddString(text), data);
    combo.SetCurSel(0);
    EXPECT_EQ(SelectComboItemByData(&combo, 20), 1);
    EXPECT_EQ(combo.GetCurSel(), 1);
    EXPECT_EQ(SelectComboItemByData(&combo, 99), -1);
    // A value that isn't found leaves the earlier selection in place.
    EXPECT_EQ(combo.GetCurSel(), 1);
    EXPECT_EQ(SelectComboItemByData(&combo, 10), 0);
    EXPECT_EQ(combo.GetCurSel(), 0);
    combo.ResetContent();
    EXPECT_EQ(SelectComboItemByData(&combo, 10), -1);
    EXPECT_EQ(SelectComboItemByData(nullptr, 10), -1);
    combo.DestroyWindow();
    // parent only borrowed the handle. Without Detach its destructor would destroy the window,
    // which is TearDown's task.
    parent.Detach();
}
