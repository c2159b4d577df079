// Dialog 249, Burn-In New Time Stamp: what the tool does, the time and date pickers with their
// format labels, the point of the file they stand for, OK and Cancel.

#include "resources/UserDateTimeIds.h"
#include "ui/DateTimePick.h"
#include "ui/Resources.h"
#include "ui/WinUser.h"

// Describes a modal popup that takes a time, a date and the point they apply to, and registers it
// as a dialog template at program start. The description and the two format labels have no text
// here and stay blank until code sets them; each format label shares its picker's left edge and
// width (40 and 146, 90 wide). DTS_UPDOWN gives the date picker arrows instead of a drop-down
// calendar. The two radio buttons form one group, opened by the first one's WS_GROUP and ended by
// that of OK; the second has no WS_TABSTOP and is reached with the arrow keys.
KOBU_RESOURCE(KobuRegisterDialog,
              KobuDialogTemplate{IDD_USER_DATE_TIME,
                                 "Burn-In New Time Stamp",
                                 0,
                                 0,
                                 276,
                                 172,
                                 DS_SETFONT | DS_MODALFRAME | DS_CENTER | DS_3DLOOK | WS_POPUP | WS_CAPTION | WS_SYSMENU |
                                     DS_CONTEXTHELP,
                                 0,
                                 "MS Shell Dlg",
                                 8,
                                 {
                                     {IDC_UDT_DESCRIPTION, "Static", "", 7, 7, 262, 42, SS_LEFT | SS_NOPREFIX | WS_VISIBLE},
                                     {IDC_UDT_TIME_FORMAT, "Static", "", 40, 56, 90, 8, SS_LEFT | SS_NOPREFIX | WS_VISIBLE},
                                     {IDC_UDT_DATE_FORMAT, "Static", "", 146, 56, 90, 8, SS_LEFT | SS_NOPREFIX | WS_VISIBLE},
                                     {IDC_UDT_TIME, DATETIMEPICK_CLASS, "", 40, 66, 90, 14,
                                      DTS_TIMEFORMAT | DTS_UPDOWN | WS_TABSTOP | WS_VISIBLE | WS_GROUP},
                                     {IDC_UDT_DATE, DATETIMEPICK_CLASS, "", 146, 66, 90, 14,
                                      DTS_SHORTDATEFORMAT | DTS_UPDOWN | WS_TABSTOP | WS_VISIBLE},
                                     {IDC_UDT_CORRESPONDS, "Static", "This date and time corresponds to ...", 7, 90, 262,
                                      8, SS_LEFT | WS_VISIBLE},
                                     {IDC_UDT_FROM_START, "Button", "Beginning of the input file", 19, 104, 200, 10,
                                      BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP | WS_VISIBLE},
                                     {IDC_UDT_FROM_MARK_IN, "Button", "Mark In location", 19, 118, 200, 10,
                                      BS_AUTORADIOBUTTON | WS_VISIBLE},
                                     {IDOK, "Button", "OK", 165, 151, 50, 14,
                                      BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP | WS_VISIBLE},
                                     {IDCANCEL, "Button", "Cancel", 219, 151, 50, 14, BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE},
                                 }});
