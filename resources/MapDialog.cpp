// Dialog 226, the map window: the place of the web page, and its bar of buttons and the two modes.

#include "resources/MapDialogIds.h"
#include "ui/Resources.h"
#include "ui/WinUser.h"

// Lays out the map window in dialog units: the host area takes the top 252 of 272 units, and the
// row of controls sits in the remaining 20, with buttons from 255 to 269. WS_GROUP on Follow
// starts the radio pair and WS_GROUP on Get Track ends it, so choosing Follow or Track Overview
// clears the other automatically; a control inserted between them must not carry that style. The
// frame can be resized and maximized, so these coordinates hold only for the initial size. The
// last static has no WS_VISIBLE and stays hidden over the host's corner.
KOBU_RESOURCE(KobuRegisterDialog,
              KobuDialogTemplate{IDD_MAP_DIALOG,
                                 "Map",
                                 0,
                                 0,
                                 527,
                                 272,
                                 DS_SETFONT | DS_3DLOOK | WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU |
                                     WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX,
                                 0,
                                 "MS Shell Dlg",
                                 8,
                                 {
                                     {IDC_MAP_HOST, "Static", "Map", 0, 0, 527, 252, SS_LEFT | WS_VISIBLE},
                                     {IDC_MAP_BROWSER, "Button", "Browser", 4, 255, 50, 14,
                                      BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE},
                                     {IDC_MAP_PRINT, "Button", "Print", 58, 255, 50, 14,
                                      BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE},
                                     {IDC_MAP_FOLLOW, "Button", "Follow", 250, 257, 10, 10,
                                      BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP | WS_VISIBLE},
                                     {IDC_MAP_OVERVIEW, "Button", "Track Overview", 294, 257, 10, 10,
                                      BS_AUTORADIOBUTTON | WS_TABSTOP | WS_VISIBLE},
                                     {IDC_MAP_GET_TRACK, "Button", "Get Track", 362, 255, 50, 14,
                                      BS_PUSHBUTTON | WS_GROUP | WS_TABSTOP | WS_VISIBLE},
                                     {IDC_MAP_RESET, "Button", "Reset", 416, 255, 50, 14,
                                      BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE},
                                     {IDC_MAP_CLOSE, "Button", "CLOSE", 473, 255, 50, 14,
                                      BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE},
                                     {IDC_MAP_UNUSED, "Static", "", 0, 0, 10, 10, SS_LEFT},
                                 }});
