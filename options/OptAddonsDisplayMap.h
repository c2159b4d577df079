#pragma once
// The options page "Add-ons::Display Map": after the user agrees to a disclaimer it takes the map
// service's access token and stores it enciphered as the Options value "AoM", or clears it. The
// page writes the profile itself, at once: the sheet's OK or Cancel does not undo it.

#include "ui/AfxDlgs.h"

class COptAddonsDisplayMap : public CPropertyPage {
    DECLARE_DYNAMIC(COptAddonsDisplayMap)

public:
    COptAddonsDisplayMap();
    ~COptAddonsDisplayMap() override;

    CStatic m_comment;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnSetToken();
    void OnClearTokens();
    LRESULT OnCommandHelp(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

private:
    // IDYES when the user agrees.
    int ShowDisclaimer();
    static void DisclaimerHelp(LPHELPINFO info);
    static LRESULT DisclaimerHook(int code, WPARAM wParam, LPARAM lParam);
    static HWND s_disclaimerOwner;
    static HHOOK s_disclaimerHook;
};
