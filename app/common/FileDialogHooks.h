#pragma once
// The hooks of the classic open and save dialogs: they open centred on the screen, and the split
// dialog (template 163 below the dialog's own controls) asks for the reel name of the split files
// and names its OK button "&Split".

#include "ui/CommDlg.h"
#include "win32/CString.h"

// The open file's reel name, proposed by the split dialog.
extern CString g_strReelName;
// The reel name entered in the split dialog, trimmed (read by the split command).
extern CString g_strChosenReelName;

// Centres the window on the primary screen, keeping its size and Z order.
void CenterWindowInWorkArea(HWND hwnd);
// Hook of the centred dialogs; always 0.
UINT_PTR CALLBACK FileDialogCenterHook(HWND hdlg, UINT uiMsg, WPARAM wParam, LPARAM lParam);
// Hook of the split dialog; always 0.
UINT_PTR CALLBACK SplitFileDialogHook(HWND hdlg, UINT uiMsg, WPARAM wParam, LPARAM lParam);
// Hook of the classic capture file dialog (the same reel name field, OK named "&Set File"); always 0.
UINT_PTR CALLBACK CaptureFileDialogHook(HWND hdlg, UINT uiMsg, WPARAM wParam, LPARAM lParam);
