// Dialog 100, About KOBU Pro: the program's icon, the text with its links, OK.

#include "resources/ResourceIds.h"
#include "ui/Resources.h"
#include "ui/RichEdit.h"
#include "ui/WinUser.h"

// Registers a fixed, centred modal box. The text "#128" on the SS_ICON control names icon resource
// 128 by number and is not shown as text. The rich edit control starts empty and is read-only, so
// its text has to be set at run time. OK is the default button, and its right edge, 178 + 50 =
// 228, lines up with that of the text at 40 + 188.
KOBU_RESOURCE(KobuRegisterDialog,
              KobuDialogTemplate{IDD_ABOUTBOX,
                                 "About KOBU Pro",
                                 0,
                                 0,
                                 236,
                                 96,
                                 DS_SETFONT | DS_MODALFRAME | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU,
                                 0,
                                 "MS Shell Dlg",
                                 8,
                                 {
                                     {0xFFFF, "Static", "#128", 10, 10, 21, 20, SS_ICON | WS_VISIBLE},
                                     {IDC_ABOUT_TEXT, RICHEDIT_CLASS, "", 40, 10, 188, 58,
                                      ES_MULTILINE | ES_READONLY | WS_VISIBLE, 0},
                                     {IDOK, "Button", "OK", 178, 75, 50, 14,
                                      BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP | WS_VISIBLE},
                                 }});
