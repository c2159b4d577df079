/*
 * Flags an empty edit as an error and returns the user to a refused field.
 */
#include "options/CheckEditText.h"

void CheckEditText(CWnd* edit, LRESULT* result)
{
    if (*result != 0 || !edit)
        return;
    // One character and the terminator are enough to tell empty from filled.
    char text[2] = {};
    if (edit->GetWindowText(text, sizeof text) == 0)
        *result |= 0x10000;
}

void ShowBadEditValue(CWnd* edit, LPCTSTR message)
{
    AfxMessageBox(message, MB_ICONEXCLAMATION | MB_OK);
    if (!edit)
        return;
    edit->SetFocus();
    edit->SendMessage(EM_SETSEL, 0, -1);
    edit->SendMessage(EM_SCROLLCARET);
}
