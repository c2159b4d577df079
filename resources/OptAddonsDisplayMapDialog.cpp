// Dialog 232, the options page "Add-ons::Display Map": stores or clears the map access token.

#include "resources/OptAddonsDisplayMapIds.h"
#include "ui/Resources.h"
#include "ui/WinUser.h"

namespace {
// Lays out the options page with an explanatory text above one button to set the map token and one
// to clear the stored tokens. The template gives only places and ids; what the buttons do belongs
// to the page's code. Like the other add-ons page, it is a child that starts hidden and disabled.
constexpr DWORD kPageStyle = DS_SETFONT | DS_3DLOOK | WS_CHILD | WS_DISABLED | WS_CAPTION;
}

// The explanation is empty here and shows nothing until text is set at run time. SS_NOPREFIX makes
// an ampersand in that text appear as it is, instead of underlining the next letter.
KOBU_RESOURCE(KobuRegisterDialog,
              KobuDialogTemplate{IDD_OPT_ADDONS_DISPLAY_MAP,
                                 "Add-ons::Display Map",
                                 0,
                                 0,
                                 280,
                                 214,
                                 kPageStyle,
                                 0,
                                 "MS Shell Dlg",
                                 8,
                                 {
                                     {IDC_DISPLAY_MAP_COMMENT, "Static", "", 7, 7, 266, 72, SS_LEFT | SS_NOPREFIX | WS_VISIBLE},
                                     {IDC_DISPLAY_MAP_SET_TOKEN, "Button", "Set Mapbox Access Token", 7, 84, 110, 14,
                                      BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE},
                                     {IDC_DISPLAY_MAP_CLEAR_TOKENS, "Button", "Clear Tokens", 124, 84, 70, 14,
                                      BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE},
                                 }});
