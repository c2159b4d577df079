#pragma once
// CBasePropertyPage: a filter's property page as a dialog of the page's library (its dialog and
// title string found by id under the library's module handle). The derived page connects to the
// object it edits, reacts to the dialog's messages and applies its changes; the base class keeps
// the page site, the dialog window and the dirty flag, and answers the frame.

#include "com/OCIdl.h"
#include "dshow/base/ComBase.h"

class CBasePropertyPage : public IPropertyPage, public CUnknown {
public:
    // resources: the module handle under which the page's library registered its dialog and string.
    CBasePropertyPage(LPCTSTR pName, LPUNKNOWN pUnk, int DialogId, int TitleId, HINSTANCE resources);
    ~CBasePropertyPage() override;

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // What a page provides.
    virtual HRESULT OnConnect(IUnknown* pUnknown) { (void)pUnknown; return S_OK; }
    virtual HRESULT OnDisconnect() { return S_OK; }
    virtual HRESULT OnActivate() { return S_OK; }
    virtual HRESULT OnDeactivate() { return S_OK; }
    virtual HRESULT OnApplyChanges() { return S_OK; }
    virtual INT_PTR OnReceiveMessage(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

    // IPropertyPage
    HRESULT SetPageSite(IPropertyPageSite* pPageSite) override;
    HRESULT Activate(HWND hwndParent, LPCRECT prect, BOOL fModal) override;
    HRESULT Deactivate() override;
    HRESULT GetPageInfo(PROPPAGEINFO* pPageInfo) override;
    HRESULT SetObjects(ULONG cObjects, IUnknown** ppUnk) override;
    HRESULT Show(UINT nCmdShow) override;
    HRESULT Move(LPCRECT prect) override;
    HRESULT IsPageDirty() override { return m_bDirty ? S_OK : S_FALSE; }
    HRESULT Apply() override;
    HRESULT Help(LPCSTR) override { return E_NOTIMPL; }
    HRESULT TranslateAccelerator(MSG*) override { return E_NOTIMPL; }

protected:
    HWND m_hwnd = nullptr;   // the dialog while active
    HWND m_Dlg = nullptr;    // the dialog from WM_INITDIALOG on
    IPropertyPageSite* m_pPageSite = nullptr;
    BOOL m_bDirty = FALSE;

private:
    static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

    int m_DialogId;
    int m_TitleId;
    HINSTANCE m_hResources;
    BOOL m_bObjectSet = FALSE;
};
