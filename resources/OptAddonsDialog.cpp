// Dialog 230, the options page "Add-ons": the head page of the add-ons branch.

#include "resources/OptAddonsIds.h"
#include "ui/Resources.h"
#include "ui/WinUser.h"

namespace {
// Lays out an options page with a single line of explanation and no input controls. The style
// makes it a child that starts disabled and, lacking WS_VISIBLE, hidden, so its host has to show
// and enable it.
constexpr DWORD kPageStyle = DS_SETFONT | DS_3DLOOK | WS_CHILD | WS_DISABLED | WS_CAPTION;
}

// The text keeps a margin of 7 units on both sides: 7 + 266 + 7 gives the page width of 280.
KOBU_RESOURCE(KobuRegisterDialog,
              KobuDialogTemplate{IDD_OPT_ADDONS,
                                 "Add-ons",
                                 0,
                                 0,
                                 280,
                                 214,
                                 kPageStyle,
                                 0,
                                 "MS Shell Dlg",
                                 8,
                                 {
                                     {IDC_ADDONS_COMMENT, "Static", "Option pages in this section are used for settings of Add-ons",
                                      7, 7, 266, 20, SS_LEFT | WS_VISIBLE},
                                 }});
