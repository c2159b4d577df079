/*
 * Edits one registry value of the current user through a single check box: IsEngineeringModeSet
 * decides the tick when the dialog opens, and OK alone writes the state back.
 */
#include "app/EngineeringSettings.h"

#include "core/base/RegistryQueries.h"
#include "resources/ResourceIds.h"
#include "win32/Registry.h"

CEngineeringSettings::CEngineeringSettings(CWnd* pParent) : CDialog(IDD_ENGINEERING_SETTINGS, pParent) {}

void CEngineeringSettings::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_ENGINEERING_MODE2, m_chkMode2);
}

BOOL CEngineeringSettings::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_chkMode2.SetCheck(IsEngineeringModeSet() ? BST_CHECKED : BST_UNCHECKED);
    return TRUE;
}

void CEngineeringSettings::OnOK()
{
    // Unticked stores 0 instead of deleting the value, and any other number stored before is
    // replaced.
    const DWORD value = m_chkMode2.GetCheck() == BST_CHECKED ? 2 : 0;
    // The key is only opened, never made: without it there is nothing to set.
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, kOptionsKeyPath, 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
        RegSetValueEx(key, "Ximode", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
        RegCloseKey(key);
    }
    EndDialog(IDOK);
}
