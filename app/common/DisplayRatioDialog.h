#pragma once
// Fix Aspect Ratio: the modal choice between 16 x 9 and 4 x 3 (dialog 200). The caller sets
// m_bWide (or leaves it at 1), runs DoModal and reads m_bWide after IDOK.

#include "ui/AfxWin.h"

class CAspectRatioSelect : public CDialog {
public:
    explicit CAspectRatioSelect(CWnd* pParent = nullptr);
    int m_bWide = 1;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
};
