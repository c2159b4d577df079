/*
 * Provides a COM property page whose lifetime and calls a test can follow from outside.
 * RegisterTestPages registers the class ids; whoever creates a page gives it a site and objects,
 * activates it in a parent window, and later applies and deactivates it. SetObjects keeps an
 * object, Activate loads its number into the edit box, the dialog procedure notes changes, and
 * Apply writes the number back. Objects have to be set before Activate, or the box shows 0. The
 * counters are shared by all pages in the process.
 */
#pragma once
// A property page of the test tree (header only, shared with other libraries' tests): it edits a
// number that its objects offer through ITestValue, in an edit box, and tells its site when the
// text changes.

#include "com/OCIdl.h"
#include "com/ComObject.h"
#include "ui/Resources.h"
#include "ui/WinUser.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

namespace testpage {

struct ITestValue : IUnknown {
    virtual int Get() = 0;
    virtual void Set(int value) = 0;
};
KOBU_INTERFACE_ID(ITestValue, 0x3E6A9C21, 0x51D7, 0x4B0E, 0x8F, 0x42, 0x19, 0x7C, 0x22, 0xA0, 0x5B, 0x61);

KOBU_DEFINE_GUID(CLSID_TestValuePage, 0x3E6A9C22, 0x51D7, 0x4B0E, 0x8F, 0x42, 0x19, 0x7C, 0x22, 0xA0, 0x5B, 0x62);
KOBU_DEFINE_GUID(CLSID_TestThrowingPage, 0x3E6A9C23, 0x51D7, 0x4B0E, 0x8F, 0x42, 0x19, 0x7C, 0x22, 0xA0, 0x5B, 0x63);

constexpr UINT kValueEditId = 1001;

// Only alive goes down again; the other three keep growing, so tests compare them with earlier
// values.
struct Counters {
    std::atomic<int> alive{0};
    std::atomic<int> activations{0};
    std::atomic<int> deactivations{0};
    std::atomic<int> applies{0};
};
// The static in an inline function is one object for the whole program, however many sources
// include this header.
inline Counters& Counts()
{
    static Counters c;
    return c;
}

class TestValuePage final : public KobuComObject<TestValuePage, IPropertyPage> {
public:
    explicit TestValuePage(HRESULT throwOnSetObjects = S_OK) : m_throw(throwOnSetObjects) { ++Counts().alive; }
    ~TestValuePage()
    {
        // Gives back the held object. With a count of 0 SetObjects does not throw, not even for
        // the throwing page, which matters because an exception leaving a destructor ends the
        // program.
        SetObjects(0, nullptr);
        --Counts().alive;
    }

    HRESULT QueryInterface(REFIID riid, void** ppv) override { return HandOut(riid, ppv, {IID_IPropertyPage}); }

    HRESULT SetPageSite(IPropertyPageSite* site) override
    {
        // The new site is referenced before the old one is released, so that setting the same site
        // again cannot drop its last reference. Null just lets the old one go.
        if (site)
            site->AddRef();
        if (m_site)
            m_site->Release();
        m_site = site;
        return S_OK;
    }
    HRESULT Activate(HWND parent, LPCRECT rect, BOOL) override
    {
        static const KobuDialogTemplate layout{0, "", 0, 0, 150, 40, WS_CHILD | DS_CONTROL | DS_SETFONT, 0, "MS Shell Dlg", 8,
                                               {{1000, "Static", "Value:", 7, 9, 30, 8, SS_LEFT},
                                                {kValueEditId, "Edit", "", 40, 7, 60, 12, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP}}};
        // The page's own address travels as the creation parameter, and Proc stores it when
        // WM_INITDIALOG arrives.
        m_window = CreateDialogIndirectParam(nullptr, &layout, parent, &TestValuePage::Proc, reinterpret_cast<LPARAM>(this));
        if (!m_window)
            return E_FAIL;
        // Counted only once the window exists, so that it can be matched by one deactivation.
        ++Counts().activations;
        Move(rect);
        // Setting the text raises EN_CHANGE at once. The flag makes Proc ignore it, or a page just
        // opened would already report a change.
        m_loading = true;
        SetDlgItemInt(m_window, kValueEditId, static_cast<UINT>(m_value ? m_value->Get() : 0), TRUE);
        m_loading = false;
        m_dirty = false;
        return S_OK;
    }
    // A second call finds no window and does nothing, so each activation is counted out once.
    HRESULT Deactivate() override
    {
        if (m_window) {
            DestroyWindow(m_window);
            m_window = nullptr;
            ++Counts().deactivations;
        }
        return S_OK;
    }
    HRESULT GetPageInfo(PROPPAGEINFO* info) override
    {
        if (!info)
            return E_POINTER;
        const std::string title = "Value";
        // The title is allocated with CoTaskMemAlloc because the caller takes it over and frees
        // it. The size includes the end mark: 6 bytes for "Value".
        info->pszTitle = static_cast<LPSTR>(CoTaskMemAlloc(title.size() + 1));
        std::memcpy(info->pszTitle, title.c_str(), title.size() + 1);
        info->size = SIZE{240, 90};
        info->pszDocString = nullptr;
        info->pszHelpFile = nullptr;
        info->dwHelpContext = 0;
        return S_OK;
    }
    HRESULT SetObjects(ULONG count, IUnknown** objects) override
    {
        if (m_value) {
            m_value->Release();
            m_value = nullptr;
        }
        // An empty list only lets the old object go, so it passes even on the page that throws.
        if (count && m_throw != S_OK)
            throw m_throw;
        // Stops at the first object that offers ITestValue. The reference from QueryInterface is
        // kept until the next SetObjects.
        for (ULONG i = 0; i < count && !m_value; ++i)
            objects[i]->QueryInterface(IID_PPV_ARGS(&m_value));
        return count && !m_value ? E_NOINTERFACE : S_OK;
    }
    HRESULT Show(UINT cmd) override
    {
        if (m_window)
            ShowWindow(m_window, static_cast<int>(cmd));
        return S_OK;
    }
    HRESULT Move(LPCRECT rect) override
    {
        // The rectangle holds edges while MoveWindow wants a size: left 10 and right 250 give a
        // width of 240.
        if (m_window && rect)
            MoveWindow(m_window, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, TRUE);
        return S_OK;
    }
    // Both answers count as success in COM, so a caller has to compare with S_OK and not use
    // SUCCEEDED.
    HRESULT IsPageDirty() override { return m_dirty ? S_OK : S_FALSE; }
    // The call is counted even if it fails. Text that is no integer gives E_INVALIDARG, leaving
    // the object untouched and the page still changed.
    HRESULT Apply() override
    {
        ++Counts().applies;
        BOOL ok = FALSE;
        const int v = static_cast<int>(GetDlgItemInt(m_window, kValueEditId, &ok, TRUE));
        if (!ok)
            return E_INVALIDARG;
        if (m_value)
            m_value->Set(v);
        m_dirty = false;
        return S_OK;
    }
    HRESULT Help(LPCSTR) override { return E_NOTIMPL; }
    HRESULT TranslateAccelerator(MSG*) override { return S_FALSE; }

private:
    static INT_PTR CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == WM_INITDIALOG) {
            SetWindowLongPtr(hwnd, DWLP_USER, lParam);
            return FALSE;
        }
        // This is null for messages that arrive before WM_INITDIALOG, and those are ignored.
        auto* self = reinterpret_cast<TestValuePage*>(GetWindowLongPtr(hwnd, DWLP_USER));
        if (self && message == WM_COMMAND && LOWORD(wParam) == kValueEditId && HIWORD(wParam) == EN_CHANGE &&
            !self->m_loading) {
            self->m_dirty = true;
            if (self->m_site)
                self->m_site->OnStatusChange(PROPPAGESTATUS_DIRTY);
        }
        return FALSE;
    }

    HRESULT m_throw;
    IPropertyPageSite* m_site = nullptr;
    ITestValue* m_value = nullptr;
    HWND m_window = nullptr;
    bool m_dirty = false;
    bool m_loading = false;
};

// The page classes: the value page, and one whose SetObjects throws E_ACCESSDENIED.
inline void RegisterTestPages()
{
    // Builds a class factory that remembers which error its pages throw. The factory's Release
    // gives up the creator's own reference, so the caller is left with the one from
    // QueryInterface, and a failed query leaves no page behind.
    auto make = [](HRESULT throwing) {
        return [throwing](IUnknown*, REFIID riid, void** ppv) -> HRESULT {
            auto* page = new TestValuePage(throwing);
            const HRESULT hr = page->QueryInterface(riid, ppv);
            page->Release();
            return hr;
        };
    };
    KobuRegisterClass(CLSID_TestValuePage, "Test value page", make(S_OK));
    KobuRegisterClass(CLSID_TestThrowingPage, "Test throwing page", make(E_ACCESSDENIED));
}

} // namespace testpage
