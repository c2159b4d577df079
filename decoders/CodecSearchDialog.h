#pragma once
// Steps that the dialogs whose list a search worker fills (the decoder selections and the AVI
// compressor choice) share: the searching state they open in, and the end of the worker thread.

#include "ui/AfxWin.h"

// Moves "Properties" level with the closed list, disables it and OK, and shows the searching
// text in the disabled list.
void ShowSearchStarted(CWnd& dialog, CComboBox& list, CButton& properties, CButton& ok);
// Waits for the thread at most the time given, terminates it after that, and closes the handle.
void EndSearchThread(HANDLE& thread, DWORD timeoutMs);
