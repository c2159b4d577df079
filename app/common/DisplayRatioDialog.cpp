/*
 * Shows the two aspect ratios as radio buttons, set from m_bWide on opening and read back only by
 * OnOK, so a cancelled dialog leaves the caller's value alone.
 */
#include "app/common/DisplayRatioDialog.h"

#include "resources/ResourceIds.h"

CAspectRatioSelect::CAspectRatioSelect(CWnd* pParent) : CDialog(IDD_ASPECT_RATIO_SELECT, pParent) {}

void CAspectRatioSelect::DoDataExchange(CDataExchange* pDX) { CDialog::DoDataExchange(pDX); }

BOOL CAspectRatioSelect::OnInitDialog()
{
    CDialog::OnInitDialog();
    SetDlgItemText(IDC_ASPECT_TEXT,
                   "This allows you to set the aspect ratio of MOD and other MPEG-2 Program Stream files.\r\n\r\n"
                   "In particular, 16:9 (widescreen) MOD files can sometimes be displayed incorrectly as 4:3 due to an "
                   "inconsistency in the aspect ratio data in the file - this tool can fix the file so that it is always "
                   "recognised correctly as 16:9.");
    // This also clears the other buttons in the id range from IDC_ASPECT_WIDE to
    // IDC_ASPECT_NARROW.
    CheckRadioButton(IDC_ASPECT_WIDE, IDC_ASPECT_NARROW, m_bWide ? IDC_ASPECT_WIDE : IDC_ASPECT_NARROW);
    return TRUE;
}

void CAspectRatioSelect::OnOK()
{
    m_bWide = IsDlgButtonChecked(IDC_ASPECT_WIDE) == BST_CHECKED;
    EndDialog(IDOK);
}
