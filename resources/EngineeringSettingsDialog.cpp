// Dialog 251, Engineering Settings: the warning, the Intel encoder's mode check box, SAVE and Cancel.

#include "resources/ResourceIds.h"
#include "ui/Resources.h"
#include "ui/WinUser.h"

// Registers a fixed modal box with a single setting. The check box toggles itself when clicked, so
// its state has to be read from the control when the user accepts. SAVE carries the id IDOK and is
// the default button, so Enter reaches it, while Escape arrives as IDCANCEL like the Cancel
// button. The check box is the first tab stop and so gets the focus first by default. The warning
// wraps within its 26 units.
KOBU_RESOURCE(KobuRegisterDialog,
              KobuDialogTemplate{IDD_ENGINEERING_SETTINGS,
                                 "Engineering Settings",
                                 0,
                                 0,
                                 230,
                                 96,
                                 DS_SETFONT | DS_MODALFRAME | DS_CENTER | DS_3DLOOK | WS_POPUP | WS_CAPTION | WS_SYSMENU,
                                 0,
                                 "MS Shell Dlg",
                                 8,
                                 {
                                     {0xFFFF, "Static",
                                      "WARNING: Do not change any of these settings unless specifically asked to do so by "
                                      "Customer Support.",
                                      7, 7, 216, 26, SS_LEFT | WS_VISIBLE},
                                     {IDC_ENGINEERING_MODE2, "Button", "Use mode 2 of Intel Encoder", 14, 44, 200, 10,
                                      BS_AUTOCHECKBOX | WS_TABSTOP | WS_VISIBLE},
                                     {IDOK, "Button", "SAVE", 119, 75, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_VISIBLE},
                                     {IDCANCEL, "Button", "Cancel", 173, 75, 50, 14, BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE},
                                 }});
