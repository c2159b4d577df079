// OleCreatePropertyFrame: property-page objects shown in a property sheet.

#include "ui/OleCtl.h"
#include "ui/Prsht.h"
#include "ui/UiInternal.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace kobu::ui {

namespace {

// One page of the frame, and the site the page talks to. The frame owns it for the whole call;
// the page's references to its site do not keep it.
class FramePage final : public IPropertyPageSite {
public:
    // Answers for the two interfaces the site has. No reference is counted, because the lifetime
    // does not depend on the count.
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IPropertyPageSite) {
            *ppv = static_cast<IPropertyPageSite*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // The counts are constants, so a surplus Release by a page cannot free the site.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }

    // A page reports a change here, and the sheet, which is the parent of the page window, then
    // enables Apply. A report made before the window exists, such as during SetObjects, is
    // dropped.
    HRESULT OnStatusChange(DWORD flags) override
    {
        if (window && IsWindow(window) && (flags & PROPPAGESTATUS_DIRTY))
            PropSheet_Changed(GetParent(window), window);
        return S_OK;
    }
    HRESULT GetLocaleID(LCID* locale) override
    {
        if (!locale)
            return E_POINTER;
        *locale = lcid;
        return S_OK;
    }
    HRESULT GetPageContainer(IUnknown** unk) override
    {
        if (unk)
            *unk = nullptr;
        return E_NOTIMPL;
    }
    // S_FALSE tells the page that the frame did not use the key.
    HRESULT TranslateAccelerator(MSG*) override { return S_FALSE; }

    IPropertyPage* page = nullptr;
    LCID lcid = 0;
    HWND window = nullptr;   // the sheet's page window the page draws into
    // Set once Activate has succeeded; Move, Apply and Deactivate are called only on such a page.
    bool active = false;
    std::string title;
    KobuDialogTemplate layout{};
};

// Pages are given back whatever way the frame ends.
struct FramePages {
    // Held by pointer so that a site keeps its address when the vector grows; the page and the
    // sheet both hold that address.
    std::vector<std::unique_ptr<FramePage>> pages;
    ~FramePages()
    {
        // The page lets go of the objects and the site before its last reference from here is
        // released. The sites themselves are freed after this loop.
        for (auto& p : pages) {
            p->page->SetObjects(0, nullptr);
            p->page->SetPageSite(nullptr);
            p->page->Release();
        }
    }
};

// One procedure serves every page of the frame. The FramePage is kept in DWLP_USER and is null
// until WM_INITDIALOG has stored it.
INT_PTR CALLBACK FramePageProc(HWND hwnd, UINT message, WPARAM, LPARAM lParam)
{
    auto* fp = reinterpret_cast<FramePage*>(GetWindowLongPtr(hwnd, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG: {
        // The sheet passes its PROPSHEETPAGE here, whose own lParam carries the FramePage set in
        // OleCreatePropertyFrame.
        fp = reinterpret_cast<FramePage*>(reinterpret_cast<const PROPSHEETPAGE*>(lParam)->lParam);
        SetWindowLongPtr(hwnd, DWLP_USER, reinterpret_cast<LONG_PTR>(fp));
        fp->window = hwnd;
        RECT rc;
        GetClientRect(hwnd, &rc);
        if (SUCCEEDED(fp->page->Activate(hwnd, &rc, TRUE))) {
            fp->active = true;
            fp->page->Show(SW_SHOW);
        }
        return TRUE;
    }
    case WM_SIZE:
        if (fp && fp->active) {
            const RECT rc{0, 0, LOWORD(lParam), HIWORD(lParam)};
            fp->page->Move(&rc);
        }
        return FALSE;
    case WM_NOTIFY: {
        const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
        if (!fp || !hdr)
            return FALSE;
        LRESULT result = PSNRET_NOERROR;
        // A failed Apply answers PSNRET_INVALID, which makes the sheet stop applying, stay open
        // and bring this page to the front.
        if (hdr->code == PSN_APPLY) {
            // A page that cannot say whether it changed is applied.
            if (fp->active && fp->page->IsPageDirty() != S_FALSE && FAILED(fp->page->Apply()))
                result = PSNRET_INVALID;
        } else if (hdr->code != PSN_KILLACTIVE && hdr->code != PSN_SETACTIVE && hdr->code != PSN_RESET) {
            return FALSE;
        }
        // The return value of a dialog procedure only says "handled"; the answer for the sender
        // goes into DWLP_MSGRESULT.
        SetWindowLongPtr(hwnd, DWLP_MSGRESULT, result);
        return TRUE;
    }
    // The page is deactivated while its parent window still exists. Clearing window makes later
    // status reports do nothing.
    case WM_DESTROY:
        if (fp) {
            if (fp->active)
                fp->page->Deactivate();
            fp->active = false;
            fp->window = nullptr;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

// Dialog units for a page size in pixels, rounded up.
short Units(LONG pixels, int base, int per)
{
    // Rounding up keeps the page from being cut off: 200 pixels at base 6 and 4 units give (800 +
    // 5) / 6 = 134, where 133 would be too narrow. Negative sizes count as 0.
    return static_cast<short>((std::max<LONG>(pixels, 0) * per + base - 1) / base);
}

} // namespace

} // namespace kobu::ui

using namespace kobu::ui;

// Works in two passes: create and measure the page objects, then wrap each in a PROPSHEETPAGE and
// run a modal sheet over them.
HRESULT OleCreatePropertyFrame(HWND hwndOwner, UINT, UINT, LPCSTR lpszCaption, ULONG cObjects, LPUNKNOWN* ppUnk,
                               ULONG cPages, LPCLSID pPageClsID, LCID lcid, DWORD, LPVOID)
{
    if ((cObjects && !ppUnk) || (cPages && !pPageClsID))
        return E_POINTER;
    EnsureUi();
    FramePages frame;
    HRESULT failure = S_OK;
    for (ULONG i = 0; i < cPages; ++i) {
        IPropertyPage* page = nullptr;
        HRESULT hr = CoCreateInstance(pPageClsID[i], nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&page));
        if (FAILED(hr)) {
            // The first failure is kept for the case that no page can be made; the other pages are
            // still tried.
            failure = SUCCEEDED(failure) ? hr : failure;
            continue;
        }
        auto fp = std::make_unique<FramePage>();
        fp->page = page;
        fp->lcid = lcid;
        FramePage* p = fp.get();
        // The frame takes the page over before any call into it, so its destructor releases it.
        // Moving the unique_ptr leaves p valid.
        frame.pages.push_back(std::move(fp));
        page->SetPageSite(p);
        page->SetObjects(cObjects, ppUnk);
        PROPPAGEINFO info{};
        info.cb = sizeof info;
        // The strings are the caller's to free, so the title is copied first. If the call fails,
        // the title stays empty and the size 0, and the width becomes the minimum of 160 units.
        if (SUCCEEDED(page->GetPageInfo(&info))) {
            p->title = info.pszTitle ? info.pszTitle : "";
            CoTaskMemFree(info.pszTitle);
            CoTaskMemFree(info.pszDocString);
            CoTaskMemFree(info.pszHelpFile);
        }
        // A template without controls, since the page object supplies its own.
        p->layout = KobuDialogTemplate{0, "", 0, 0, 0, 0, WS_CHILD | DS_CONTROL | DS_SETFONT | DS_3DLOOK,
                                       WS_EX_CONTROLPARENT, "MS Shell Dlg", 8, {}};
        int baseX = 6, baseY = 13;
        TemplateBaseUnits(&p->layout, baseX, baseY);
        // Wide enough for the sheet's OK, Cancel and Apply buttons below it.
        p->layout.cx = std::max<short>(Units(info.size.cx, baseX, 4), 160);
        p->layout.cy = Units(info.size.cy, baseY, 8);
    }
    // No pages asked for is a success; pages asked for but none made returns the first failure.
    if (frame.pages.empty())
        return cPages ? failure : S_OK;

    // The sheet entries point to layouts and titles inside frame. That holds because the sheet is
    // modal and ends before this function returns.
    std::vector<PROPSHEETPAGE> sheets(frame.pages.size());
    for (size_t i = 0; i < frame.pages.size(); ++i) {
        PROPSHEETPAGE& psp = sheets[i];
        psp = PROPSHEETPAGE{};
        psp.dwSize = sizeof psp;
        psp.dwFlags = PSP_DLGINDIRECT | PSP_USETITLE;
        psp.pResource = &frame.pages[i]->layout;
        psp.pszTitle = frame.pages[i]->title.c_str();
        psp.pfnDlgProc = FramePageProc;
        psp.lParam = reinterpret_cast<LPARAM>(frame.pages[i].get());
    }
    PROPSHEETHEADER header{};
    header.dwSize = sizeof header;
    header.dwFlags = PSH_PROPSHEETPAGE | PSH_PROPTITLE | PSH_NOCONTEXTHELP;
    header.hwndParent = hwndOwner;
    header.pszCaption = lpszCaption ? lpszCaption : "";
    header.nPages = static_cast<UINT>(sheets.size());
    header.ppsp = sheets.data();
    // Cancel gives 0 and OK a positive value, so only the negative failure value becomes E_FAIL.
    return PropertySheet(&header) < 0 ? E_FAIL : S_OK;
}
