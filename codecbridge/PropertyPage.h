#pragma once
// PropertyPage: the "codecbridge" filter's page: a list of the installed video compressors by
// description, the filter's own selected, with the About and Configure buttons of the one chosen.
// Applying the page sets the filter's compressor.

#include "codecbridge/IVideoForWindowsFilter.h"
#include "dshow/pages/BasePropertyPage.h"

class PropertyPage : public CBasePropertyPage {
public:
    PropertyPage(LPUNKNOWN pUnk, HRESULT* phr);
    ~PropertyPage() override;
    static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);

    HRESULT OnConnect(IUnknown* pUnknown) override;
    HRESULT OnDisconnect() override;
    HRESULT OnActivate() override;
    HRESULT OnApplyChanges() override;
    INT_PTR OnReceiveMessage(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) override;

private:
    void FillCompressors();
    void MarkDirtyAndUpdateButtons();
    std::u16string ChosenName() const;

    IVideoForWindowsFilter* m_pFilter = nullptr;
    HWND m_combo = nullptr;
    HWND m_about = nullptr;
    HWND m_configure = nullptr;
};
