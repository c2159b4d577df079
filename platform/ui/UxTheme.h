#pragma once
// Visual styles: the theme parts the system's controls are drawn with, for windows that draw
// themselves in the system's look. Here the toolbar's button part exists (class "TOOLBAR"), drawn
// in the desktop's colours. Visual styles are on unless a test turns them off. The functions are
// also exported by the built-in module "UxTheme.dll" (LoadLibrary, GetProcAddress).

#include "ui/WinUser.h"

using HTHEME = HANDLE;

// Toolbar parts and states.
#define TP_BUTTON 1
#define TP_DROPDOWNBUTTON 2
#define TP_SPLITBUTTON 3
#define TP_SEPARATOR 5
#define TS_NORMAL 1
#define TS_HOT 2
#define TS_PRESSED 3
#define TS_DISABLED 4
#define TS_CHECKED 5
#define TS_HOTCHECKED 6

BOOL IsAppThemed();
BOOL IsThemeActive();
// The theme data of the first class of the list (";" separated) that has parts here; null when
// none has or visual styles are off. Class names compare without case.
HTHEME OpenThemeData(HWND hwnd, LPCTSTR pszClassList);
HRESULT CloseThemeData(HTHEME hTheme);
// E_INVALIDARG for a part or state the class does not have.
HRESULT DrawThemeBackground(HTHEME hTheme, HDC hdc, int iPartId, int iStateId, const RECT* pRect, const RECT* pClipRect);
HRESULT GetThemeBackgroundContentRect(HTHEME hTheme, HDC hdc, int iPartId, int iStateId, const RECT* pBoundingRect,
                                      LPRECT pContentRect);
// Paints what the parent shows under the child window into the child's device context (what the
// parent painted there; before it painted, its WM_CTLCOLORBTN brush or the face colour).
HRESULT DrawThemeParentBackground(HWND hwnd, HDC hdc, const RECT* prc);

// Turns visual styles off (or on again), as a user choosing the classic look does.
void KobuSetVisualStyles(bool on);

namespace kobu::ui {
// Adds the functions to the exports of "UxTheme.dll".
void RegisterThemeExports();
} // namespace kobu::ui
