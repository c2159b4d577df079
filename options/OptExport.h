#pragma once
// The options page "Export Metadata": which frames an export of the per-frame metadata writes and
// whether it begins with a header. The opener fills the members and reads them back after OK.

#include "ui/AfxDlgs.h"

class COptExport : public CPropertyPage {
    DECLARE_DYNAMIC(COptExport)

public:
    COptExport();
    ~COptExport() override;

    BOOL m_initialised = FALSE;
    int m_exportMode = 0;   // 0 all frames, 1 at any change or discontinuity, 2 at each scene change
    BYTE m_exportHeader = FALSE;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    LRESULT OnCommandHelp(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()
};
