/*
 * Shows the export mode and the header flag in OnInitDialog and reads them back in OnOK; the
 * opener exchanges both directly through the public members.
 */
#include "options/OptExport.h"

#include "core/window/HelpPages.h"
#include "resources/OptExportIds.h"

IMPLEMENT_DYNAMIC(COptExport, CPropertyPage)

BEGIN_MESSAGE_MAP(COptExport, CPropertyPage)
    ON_MESSAGE(WM_COMMANDHELP, &COptExport::OnCommandHelp)
END_MESSAGE_MAP()

COptExport::COptExport() : CPropertyPage(IDD_OPT_EXPORT) {}

COptExport::~COptExport() = default;

void COptExport::DoDataExchange(CDataExchange* pDX) { CPropertyPage::DoDataExchange(pDX); }

BOOL COptExport::OnInitDialog()
{
    m_initialised = TRUE;
    CPropertyPage::OnInitDialog();
    // CheckRadioButton clears every button whose id lies between the first and the last, so the
    // three ids must be consecutive. Any mode other than 0 or 1 is shown as 2.
    CheckRadioButton(IDC_EXPORT_ALL_FRAMES, IDC_EXPORT_AT_SCENE,
                     m_exportMode == 0   ? IDC_EXPORT_ALL_FRAMES
                     : m_exportMode == 1 ? IDC_EXPORT_AT_CHANGE
                                         : IDC_EXPORT_AT_SCENE);
    CheckDlgButton(IDC_EXPORT_HEADER, m_exportHeader ? BST_CHECKED : BST_UNCHECKED);
    return TRUE;
}

void COptExport::OnOK()
{
    // The controls exist only after OnInitDialog, so an unopened page keeps its members.
    if (!m_initialised)
        return;
    // Mode 2 is what remains when neither of the first two buttons is checked.
    m_exportMode = IsDlgButtonChecked(IDC_EXPORT_ALL_FRAMES) ? 0 : IsDlgButtonChecked(IDC_EXPORT_AT_CHANGE) ? 1 : 2;
    m_exportHeader = IsDlgButtonChecked(IDC_EXPORT_HEADER) == BST_CHECKED;
}

LRESULT COptExport::OnCommandHelp(WPARAM, LPARAM)
{
    ShowHelpPage(m_hWnd, "options_export_metadata.html");
    return TRUE;
}
