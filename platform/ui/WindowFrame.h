#pragma once
// The desktop's own frame around a top-level window: the title bar and borders a window manager
// draws outside the rectangle GetWindowRect gives. A window placed to lie on the screen keeps
// them there too.

#include "ui/WinUser.h"

// The frame's thickness on each side of the window (left, top, right, bottom); all 0 for a child,
// a hidden window or a desktop without a window manager. False for no window.
BOOL KobuGetDesktopFrame(HWND hwnd, LPRECT thickness);
