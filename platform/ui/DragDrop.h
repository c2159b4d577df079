#pragma once
// Files dropped on a window: WM_DROPFILES with a drop handle, for windows that accept files.

#include "win32/WinTypes.h"

#include <string>
#include <vector>

KOBU_DECLARE_HANDLE(HDROP);

// The window (WS_EX_ACCEPTFILES) takes files dropped on it or on its children that do not take
// them themselves.
void DragAcceptFiles(HWND hWnd, BOOL fAccept);
// iFile 0xFFFFFFFF: the number of files; a null buffer: the length of the name; else the name
// copied (cut to cch - 1) and its length.
UINT DragQueryFile(HDROP hDrop, UINT iFile, LPTSTR lpszFile, UINT cch);
// The drop point in the client coordinates of the window; TRUE when it lies in the client area.
BOOL DragQueryPoint(HDROP hDrop, LPPOINT ppt);
void DragFinish(HDROP hDrop);

// A drop handle as the layer makes one (for tests that drop files without a drag).
HDROP KobuMakeDrop(const std::vector<std::string>& files, POINT point, bool inClient = true);

#define DragQueryFileW DragQueryFile
