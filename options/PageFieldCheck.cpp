#include "options/PageFieldCheck.h"

#include "ui/AfxCmn.h"
#include "win32/MessageBox.h"

DWORD CheckEditText(CWnd& page, UINT editId, DWORD position)
{
    if (LOWORD(position) == 0 && HIWORD(position) == 0 && page.GetDlgItem(editId)) {
        CString text;
        page.GetDlgItemText(editId, text);
        if (text.IsEmpty())
            position |= 0x10000;
    }
    return position;
}

bool SpinFieldValid(CWnd& page, UINT spinId, UINT editId)
{
    CWnd* spin = page.GetDlgItem(spinId);
    if (!spin)
        return false;
    const auto position = static_cast<DWORD>(spin->SendMessage(UDM_GETPOS));
    return HIWORD(CheckEditText(page, editId, position)) == 0;
}

BOOL RefuseField(CWnd& page, UINT editId, LPCTSTR message)
{
    AfxMessageBox(message, MB_ICONEXCLAMATION);
    if (CWnd* edit = page.GetDlgItem(editId)) {
        edit->SetFocus();
        edit->SendMessage(EM_SETSEL, 0, -1);
        edit->SendMessage(EM_SCROLLCARET);
    }
    return FALSE;
}
