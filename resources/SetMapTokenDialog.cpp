// Dialog 228, the map access token: the explanation, the token box, Paste, OK, Cancel and Help.

#include "resources/SetMapTokenIds.h"
#include "ui/Resources.h"
#include "ui/WinUser.h"

// Describes a modal popup for entering a long text token and registers it as a dialog template at
// program start. The explanation has no text here, so it stays blank until code sets it;
// SS_NOPREFIX shows an "&" in it as written. The edit box scrolls sideways instead of wrapping, so
// a long token stays on one line. ES_WANTRETURN makes Enter insert a line break there instead of
// pressing OK, so the text read back can contain line breaks.
KOBU_RESOURCE(KobuRegisterDialog,
              KobuDialogTemplate{IDD_SET_MAP_TOKEN,
                                 "Enter your Mapbox Access Token",
                                 0,
                                 0,
                                 303,
                                 115,
                                 DS_SETFONT | DS_MODALFRAME | DS_CENTER | DS_3DLOOK | WS_POPUP | WS_CAPTION | WS_SYSMENU,
                                 0,
                                 "MS Shell Dlg",
                                 8,
                                 {
                                     {IDC_MAP_TOKEN_COMMENT, "Static", "", 7, 7, 289, 42, SS_LEFT | SS_NOPREFIX | WS_VISIBLE},
                                     {IDC_MAP_TOKEN_EDIT, "Edit", "", 7, 52, 289, 34,
                                      ES_LEFT | ES_MULTILINE | ES_AUTOHSCROLL | ES_WANTRETURN | WS_BORDER | WS_HSCROLL |
                                          WS_TABSTOP | WS_VISIBLE},
                                     {IDC_MAP_TOKEN_PASTE, "Button", "Paste", 7, 94, 50, 14,
                                      BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE},
                                     {IDOK, "Button", "OK", 136, 94, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_VISIBLE},
                                     {IDCANCEL, "Button", "Cancel", 191, 94, 50, 14, BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE},
                                     {IDHELP, "Button", "Help", 246, 94, 50, 14, BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE},
                                 }});
