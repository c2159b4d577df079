// Dialog 185, the options page "Export Metadata": which frames an export writes and its header.

#include "resources/OptExportIds.h"
#include "ui/Resources.h"
#include "ui/WinUser.h"

namespace {
// Lays out a three-way radio choice of frames and an independent check box for the header.
constexpr DWORD kRadio = BS_AUTORADIOBUTTON | WS_TABSTOP | WS_VISIBLE;
}

// WS_GROUP on IDC_EXPORT_HEADER closes the radio group, so the arrow keys move among the three
// frame choices without reaching the check box. A fourth choice belongs before that entry and
// without WS_GROUP of its own. The page is created disabled and not visible, so whatever hosts it
// has to enable and show it before it can take input.
KOBU_RESOURCE(KobuRegisterDialog,
              KobuDialogTemplate{IDD_OPT_EXPORT,
                                 "Export Metadata",
                                 0,
                                 0,
                                 280,
                                 214,
                                 DS_SETFONT | DS_3DLOOK | WS_CHILD | WS_DISABLED | WS_CAPTION,
                                 0,
                                 "MS Shell Dlg",
                                 8,
                                 {
                                     {0xFFFF, "Static", "Export metadata ...", 7, 7, 266, 8, SS_LEFT | WS_VISIBLE},
                                     {IDC_EXPORT_ALL_FRAMES, "Button", "For all frames", 15, 21, 200, 10, kRadio | WS_GROUP},
                                     {IDC_EXPORT_AT_CHANGE, "Button", "At any Change or Discontinuity", 15, 35, 200, 10, kRadio},
                                     {IDC_EXPORT_AT_SCENE, "Button", "At each scene change", 15, 49, 200, 10, kRadio},
                                     {IDC_EXPORT_HEADER, "Button", "Export header", 7, 69, 200, 10,
                                      BS_AUTOCHECKBOX | WS_TABSTOP | WS_VISIBLE | WS_GROUP},
                                 }});
