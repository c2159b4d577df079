/*
 * Drops Help and Apply before the sheet is created, then turns OK into the one visible button.
 */
#include "propsmap/FilePropertiesSheet.h"

CFilePropertiesSheet::CFilePropertiesSheet(CWnd* parent) : CPropertySheet("File properties", parent)
{
    m_psh.dwFlags &= ~PSH_HASHELP;
    m_psh.dwFlags |= PSH_NOAPPLYNOW;
}

BOOL CFilePropertiesSheet::OnInitDialog()
{
    const BOOL result = CPropertySheet::OnInitDialog();
    CWnd* ok = GetDlgItem(IDOK);
    CWnd* cancel = GetDlgItem(IDCANCEL);
    if (ok && cancel) {
        ok->SetWindowText("Close");
        CRect place;
        cancel->GetWindowRect(&place);
        // The rectangle is in screen coordinates, but a child window is placed in the sheet's
        // client coordinates.
        ScreenToClient(&place);
        cancel->ShowWindow(SW_HIDE);
        ok->SetWindowPos(nullptr, place.left, place.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    return result;
}
