/*
 * Takes a property page through the calls its frame makes and refuses those that come out of
 * order. SetObjects must have supplied an object before Activate builds the dialog, and Apply
 * needs a page site as well. DialogProc ties the window to its page object and passes messages on
 * to the virtual OnReceiveMessage. A derived page joins in through the On... hooks, which run
 * while the dialog and the object flag are in the state that each step needs.
 */
#include "dshow/pages/BasePropertyPage.h"

#include "ui/WinUser.h"
#include "ui/Resources.h"
#include "win32/CString.h"

#include <cstring>

CBasePropertyPage::CBasePropertyPage(LPCTSTR pName, LPUNKNOWN pUnk, int DialogId, int TitleId, HINSTANCE resources)
    : CUnknown(pName, pUnk), m_DialogId(DialogId), m_TitleId(TitleId), m_hResources(resources)
{
}

CBasePropertyPage::~CBasePropertyPage()
{
    // A page destroyed while active takes its dialog along. OnDeactivate is not called here, and
    // the derived part is already gone, so messages sent by DestroyWindow reach this class's own
    // OnReceiveMessage.
    if (m_hwnd)
        DestroyWindow(m_hwnd);
    if (m_pPageSite)
        m_pPageSite->Release();
}

HRESULT CBasePropertyPage::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IPropertyPage)
        return GetInterface(static_cast<IPropertyPage*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

INT_PTR CBasePropertyPage::OnReceiveMessage(HWND, UINT uMsg, WPARAM, LPARAM)
{
    // The dialog's children are its tab stops.
    return uMsg == WM_INITDIALOG ? TRUE : FALSE;
}

INT_PTR CALLBACK CBasePropertyPage::DialogProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    CBasePropertyPage* page = nullptr;
    if (uMsg == WM_INITDIALOG) {
        // The pointer given to CreateDialogParam is kept in the window, since later messages don't
        // carry it.
        SetWindowLongPtr(hwnd, DWLP_USER, lParam);
        page = reinterpret_cast<CBasePropertyPage*>(lParam);
        if (!page)
            return FALSE;
        page->m_Dlg = hwnd;
    } else {
        // Messages that arrive before WM_INITDIALOG, such as WM_SETFONT, find no pointer stored
        // yet and get FALSE.
        page = reinterpret_cast<CBasePropertyPage*>(GetWindowLongPtr(hwnd, DWLP_USER));
    }
    return page ? page->OnReceiveMessage(hwnd, uMsg, wParam, lParam) : FALSE;
}

HRESULT CBasePropertyPage::SetPageSite(IPropertyPageSite* pPageSite)
{
    if (pPageSite) {
        if (m_pPageSite)
            return E_UNEXPECTED;
        m_pPageSite = pPageSite;
        m_pPageSite->AddRef();
    } else {
        if (!m_pPageSite)
            return E_UNEXPECTED;
        m_pPageSite->Release();
        m_pPageSite = nullptr;
    }
    return S_OK;
}

HRESULT CBasePropertyPage::Activate(HWND hwndParent, LPCRECT prect, BOOL)
{
    CheckPointer(prect, E_POINTER);
    if (!m_bObjectSet || m_hwnd)
        return E_UNEXPECTED;
    // WM_INITDIALOG runs inside this call, when m_hwnd is still null; a handler for it has to use
    // m_Dlg or its own hwnd argument.
    m_hwnd = CreateDialogParam(m_hResources, MAKEINTRESOURCE(m_DialogId), hwndParent, DialogProc,
                               reinterpret_cast<LPARAM>(this));
    if (!m_hwnd)
        return E_OUTOFMEMORY;
    OnActivate();
    Move(prect);
    return Show(SW_SHOWNORMAL);
}

HRESULT CBasePropertyPage::Deactivate()
{
    if (!m_hwnd)
        return E_UNEXPECTED;
    // The hook comes before DestroyWindow so that a page can still read its controls.
    OnDeactivate();
    DestroyWindow(m_hwnd);
    m_hwnd = nullptr;
    m_Dlg = nullptr;
    return S_OK;
}

HRESULT CBasePropertyPage::GetPageInfo(PROPPAGEINFO* pPageInfo)
{
    CheckPointer(pPageInfo, E_POINTER);
    char title[256] = {};
    // A missing string leaves the zeroed buffer, and so an empty title; a long one is cut to fit.
    LoadString(m_hResources, UINT(m_TitleId), title, sizeof title);
    const size_t length = std::strlen(title) + 1;
    pPageInfo->cb = sizeof(PROPPAGEINFO);
    // The caller owns the title and frees it with CoTaskMemFree.
    pPageInfo->pszTitle = static_cast<LPSTR>(CoTaskMemAlloc(length));
    if (!pPageInfo->pszTitle)
        return E_OUTOFMEMORY;
    std::memcpy(pPageInfo->pszTitle, title, length);
    pPageInfo->pszDocString = nullptr;
    pPageInfo->pszHelpFile = nullptr;
    pPageInfo->dwHelpContext = 0;
    pPageInfo->size = SIZE{0, 0};
    // The dialog's size in pixels, from its template in dialog units.
    if (const KobuDialogTemplate* t = KobuFindDialog(m_hResources, MAKEINTRESOURCE(m_DialogId))) {
        const LONG units = GetDialogBaseUnits();
        // Base units are the width of four horizontal and the height of eight vertical dialog
        // units: with a base of 8 by 16, a template of 200 by 100 gives 400 by 200 pixels.
        pPageInfo->size = SIZE{t->cx * LOWORD(units) / 4, t->cy * HIWORD(units) / 8};
    }
    return S_OK;
}

HRESULT CBasePropertyPage::SetObjects(ULONG cObjects, IUnknown** ppUnk)
{
    if (cObjects == 1) {
        if (!ppUnk || !*ppUnk)
            return E_POINTER;
        m_bObjectSet = TRUE;
        return OnConnect(*ppUnk);
    }
    if (cObjects == 0) {
        m_bObjectSet = FALSE;
        return OnDisconnect();
    }
    return E_UNEXPECTED;
}

HRESULT CBasePropertyPage::Show(UINT nCmdShow)
{
    if (!m_hwnd)
        return E_UNEXPECTED;
    if (nCmdShow != SW_SHOW && nCmdShow != SW_SHOWNORMAL && nCmdShow != SW_HIDE)
        return E_INVALIDARG;
    ShowWindow(m_hwnd, int(nCmdShow));
    InvalidateRect(m_hwnd, nullptr, TRUE);
    return S_OK;
}

HRESULT CBasePropertyPage::Move(LPCRECT prect)
{
    CheckPointer(prect, E_POINTER);
    if (!m_hwnd)
        return E_UNEXPECTED;
    // MoveWindow takes a size, not edges: left 10 and right 210 give a width of 200.
    MoveWindow(m_hwnd, prect->left, prect->top, prect->right - prect->left, prect->bottom - prect->top, TRUE);
    return S_OK;
}

HRESULT CBasePropertyPage::Apply()
{
    if (!m_bObjectSet || !m_pPageSite)
        return E_UNEXPECTED;
    if (!m_bDirty)
        return S_OK;
    // A failed apply leaves the page dirty, so the next Apply tries again.
    const HRESULT hr = OnApplyChanges();
    if (SUCCEEDED(hr))
        m_bDirty = FALSE;
    return hr;
}
