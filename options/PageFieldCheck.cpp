#include "options/PageFieldCheck.h"

#include "options/CheckEditText.h"
#include "ui/AfxCmn.h"

DWORD CheckEditText(CWnd& page, UINT editId, DWORD position)
{
    LRESULT result = position;
    CheckEditText(page.GetDlgItem(editId), &result);
    return static_cast<DWORD>(result);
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
    ShowBadEditValue(page.GetDlgItem(editId), message);
    return FALSE;
}
