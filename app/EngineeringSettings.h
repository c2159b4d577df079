#pragma once
// Tools > Engineering Settings (dialog 251): one service value, "Ximode" in the option section,
// read and written straight in the registry. Support asks users to set it; nothing else reads the
// dialog.

#include "ui/AfxWin.h"

class CEngineeringSettings : public CDialog {
public:
    explicit CEngineeringSettings(CWnd* pParent = nullptr);

    CButton m_chkMode2;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
};
