#pragma once
// The message the desktop sends when the window's taskbar button exists ("TaskbarButtonCreated"),
// and letting it through the window's message filter.

#include "win32/WinTypes.h"

// The registered message's id.
UINT TaskbarButtonCreatedMessage();
// Lets the message reach the window; the filter call's result, 0 when the call is not available.
BOOL AllowTaskbarMessage(HWND window);
