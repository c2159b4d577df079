#include "decoders/CodecSearchDialog.h"

#include "win32/Kernel.h"

void ShowSearchStarted(CWnd& dialog, CComboBox& list, CButton& properties, CButton& ok)
{
    CRect listRect, button;
    list.GetWindowRect(&listRect);
    properties.GetWindowRect(&button);
    dialog.ScreenToClient(&listRect);
    dialog.ScreenToClient(&button);
    properties.MoveWindow(button.left, listRect.top, button.Width(), listRect.Height(), TRUE);

    properties.EnableWindow(FALSE);
    ok.EnableWindow(FALSE);
    list.AddString("Searching, please wait ...");
    list.SetCurSel(0);
    list.EnableWindow(FALSE);
}

void EndSearchThread(HANDLE& thread, DWORD timeoutMs)
{
    if (!thread)
        return;
    if (WaitForSingleObject(thread, timeoutMs) == WAIT_TIMEOUT)
        TerminateThread(thread, 0);
    CloseHandle(thread);
    thread = nullptr;
}
