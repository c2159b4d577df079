// Dialog 133, the options page "General": date and time display, geotagging display, the main
// window's placement and the JPEG quality of saved pictures.

#include "resources/OptGeneralIds.h"
#include "ui/CommCtrl.h"
#include "ui/Resources.h"
#include "ui/WinUser.h"

namespace {
// Describes the general page as a static control list in which WS_GROUP separates the independent
// settings. The date radios and the drop-frame radios are two exclusive sets; the century edit,
// the first check box and the slider each open a new group after them. The up-down finds its edit
// by position in the list, so the two entries must stay adjacent. Initial states, the century
// value and range and the slider range are not in the template and have to be supplied at run
// time.
constexpr DWORD kRadio = BS_AUTORADIOBUTTON | WS_TABSTOP | WS_VISIBLE;
// An auto check box flips its own mark on a click, so page code only has to set the first state
// and read the last one.
constexpr DWORD kCheck = BS_AUTOCHECKBOX | WS_TABSTOP | WS_VISIBLE;
constexpr DWORD kLabel = SS_LEFT | WS_VISIBLE;
}

// The century up-down is given x 164, the right edge of its edit (138 + 26), but UDS_ALIGNRIGHT
// moves it inside that edge and narrows the edit. That leaves 6 units before "or greater" at 170;
// left at 164 with width 10, it would cover the start of that label. The edit has no
// ES_AUTOHSCROLL, so it accepts only as many digits as fit its width. IDC_GEN_JPEG_VALUE starts
// empty, and the trackbar does not write to it, so page code must update it when the slider moves.
KOBU_RESOURCE(KobuRegisterDialog,
              KobuDialogTemplate{IDD_OPT_GENERAL,
                                 "General",
                                 0,
                                 0,
                                 280,
                                 214,
                                 DS_SETFONT | DS_3DLOOK | WS_CHILD | WS_DISABLED | WS_CAPTION,
                                 0,
                                 "MS Shell Dlg",
                                 8,
                                 {
                                     {0xFFFF, "Button", "Date format", 7, 4, 128, 56, BS_GROUPBOX | WS_VISIBLE},
                                     {IDC_GEN_DATE_DMY, "Button", "dd/mm/yyyy", 15, 17, 112, 10, kRadio | WS_GROUP},
                                     {IDC_GEN_DATE_MDY, "Button", "mm/dd/yyyy", 15, 30, 112, 10, kRadio},
                                     {IDC_GEN_DATE_YMD, "Button", "yyyy-mm-dd", 15, 43, 112, 10, kRadio},
                                     {0xFFFF, "Button", "Time code", 145, 4, 128, 56, BS_GROUPBOX | WS_VISIBLE},
                                     {0xFFFF, "Static", "Drop-frame format:", 153, 17, 112, 8, kLabel},
                                     {IDC_GEN_DROP_COLONS, "Button", "hh:mm:ss;ff", 153, 30, 112, 10, kRadio | WS_GROUP},
                                     {IDC_GEN_DROP_SEMICOLONS, "Button", "hh;mm;ss;ff", 153, 43, 112, 10, kRadio},
                                     {0xFFFF, "Static", "2-digit years become 19yy when yy is", 7, 70, 128, 8, kLabel},
                                     {IDC_GEN_CENTURY_EDIT, "Edit", "", 138, 68, 26, 13,
                                      ES_LEFT | ES_NUMBER | WS_BORDER | WS_TABSTOP | WS_VISIBLE | WS_GROUP},
                                     {IDC_GEN_CENTURY_SPIN, UPDOWN_CLASS, "", 164, 68, 10, 13,
                                      UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_AUTOBUDDY | UDS_ARROWKEYS | WS_VISIBLE},
                                     {0xFFFF, "Static", "or greater", 170, 70, 60, 8, kLabel},
                                     {IDC_GEN_TIME_12H, "Button", "Display time in 12 hour am/pm format", 7, 88, 266, 10, kCheck | WS_GROUP},
                                     {IDC_GEN_FRAME_PROGRESS, "Button", "Display file progress as frame number", 7, 101, 266, 10, kCheck},
                                     {IDC_GEN_GEOTAG_SHOW, "Button", "Display Geotagging data", 7, 114, 266, 10, kCheck},
                                     {IDC_GEN_GEOTAG_DECIMAL, "Button", "Display Geotagging locations in decimal", 7, 127, 266, 10, kCheck},
                                     {IDC_GEN_GEOTAG_IMPERIAL, "Button", "Display Geotagging distances in ft and mi/h", 7, 140, 266, 10, kCheck},
                                     {IDC_GEN_REMEMBER_WINDOW, "Button", "Remember main window position and size", 7, 153, 266, 10, kCheck},
                                     {0xFFFF, "Static", "Save Image JPEG Quality", 7, 172, 160, 8, kLabel},
                                     {IDC_GEN_JPEG_SLIDER, TRACKBAR_CLASS, "", 7, 183, 160, 15,
                                      TBS_HORZ | TBS_BOTTOM | TBS_NOTICKS | WS_TABSTOP | WS_VISIBLE | WS_GROUP},
                                     {IDC_GEN_JPEG_VALUE, "Static", "", 172, 186, 24, 8, kLabel},
                                 }});
