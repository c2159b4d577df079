#pragma once
// About KOBU Pro (dialog 100): the program's name, version, bitness, the state of Intel QuickSync
// on this computer, the copyright and the maker's web address, whose link opens in the browser.

#include "app/AutoRichEditCtrl.h"
#include "ui/AfxWin.h"

class CAboutDlg : public CDialog {
public:
    CAboutDlg();

    // The RTF text the box shows, with the bitness and the QuickSync line filled in.
    static CString MakeAboutText();
    // The letter of the QuickSync line for a probe's answers.
    static char QuickSyncLetter(HRESULT result, int32_t implementation, bool intelCpu, bool partial);

    CAutoRichEditCtrl m_text;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnLinkNotify(NMHDR* pNMHDR, LRESULT* pResult);
    void OnPaint();

    DECLARE_MESSAGE_MAP()
};
