// Dialog 200, Fix Aspect Ratio: the explanation, the choice of 16 x 9 or 4 x 3, OK and Cancel.

#include "resources/ResourceIds.h"
#include "ui/Resources.h"
#include "ui/WinUser.h"

// Registers a fixed modal box with one either-or choice. WS_GROUP on the first radio button opens
// the group and WS_GROUP on OK closes it, so the arrow keys and the automatic clearing stay
// between the two ratios; a control put between them must not carry that style. The template
// checks neither button, so the initial choice has to be set at run time. The explanation also
// starts empty, and its SS_NOPREFIX style shows ampersands as they are.
KOBU_RESOURCE(KobuRegisterDialog,
              KobuDialogTemplate{IDD_ASPECT_RATIO_SELECT,
                                 "Fix Aspect Ratio",
                                 0,
                                 0,
                                 262,
                                 142,
                                 DS_SETFONT | DS_MODALFRAME | DS_CENTER | DS_3DLOOK | WS_POPUP | WS_CAPTION | WS_SYSMENU,
                                 0,
                                 "MS Shell Dlg",
                                 8,
                                 {
                                     {IDC_ASPECT_TEXT, "Static", "", 7, 7, 248, 58, SS_LEFT | SS_NOPREFIX | WS_VISIBLE},
                                     {0xFFFF, "Static", "Select the required aspect ratio:", 7, 70, 180, 8, SS_LEFT | WS_VISIBLE},
                                     {IDC_ASPECT_WIDE, "Button", "16 x 9 (widescreen)", 19, 84, 120, 10,
                                      BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP | WS_VISIBLE},
                                     {IDC_ASPECT_NARROW, "Button", "4 x 3", 19, 98, 120, 10, BS_AUTORADIOBUTTON | WS_VISIBLE},
                                     {IDOK, "Button", "OK", 151, 121, 50, 14, BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP | WS_VISIBLE},
                                     {IDCANCEL, "Button", "Cancel", 205, 121, 50, 14, BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE},
                                 }});
