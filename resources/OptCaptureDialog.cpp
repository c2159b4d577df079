// Dialog 173, the "Capture" options page: when a capture stops (with the duration and the no-frames
// time-out beside their choices), the AVI file type and three switches.

#include "resources/OptCaptureIds.h"
#include "ui/CommCtrl.h"
#include "ui/Resources.h"
#include "ui/WinUser.h"

namespace {

// Describes the capture page as one fixed list of controls and passes it to KOBU_RESOURCE with
// KobuRegisterDialog. The order of that list matters as much as the coordinates: it gives the Tab
// order, pairs each up-down with its edit and decides which radio buttons exclude each other.
// UDS_AUTOBUDDY makes an up-down adopt the control created just before it, so every spin entry
// must directly follow its edit; a label put between them would become the buddy instead. The
// template holds no ranges, values or checked states, so those have to be set at run time.
constexpr DWORD kSpin = UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_AUTOBUDDY | UDS_ARROWKEYS | WS_VISIBLE;
// ES_NUMBER restricts typing to digits, which suits the hours, minutes, seconds and no-frames
// counts, but it does not limit their size.
constexpr DWORD kEdit = ES_AUTOHSCROLL | ES_NUMBER | WS_BORDER | WS_TABSTOP | WS_VISIBLE;
// An auto radio button clears the other radio buttons of its group, and a group runs from one
// WS_GROUP control up to the next. WS_GROUP is therefore left out here and added only on the first
// button of each set.
constexpr DWORD kRadio = BS_AUTORADIOBUTTON | WS_TABSTOP | WS_VISIBLE;
constexpr DWORD kBox = BS_AUTOCHECKBOX | WS_TABSTOP | WS_VISIBLE;
constexpr DWORD kLabel = SS_LEFT | WS_VISIBLE;

} // namespace

// The three stop choices form one group even though edits and labels stand between them, because
// nothing from IDC_CAPTURE_STOP_USER to IDC_CAPTURE_AVI_TYPE1 carries WS_GROUP. Adding it to one
// of those edits would cut IDC_CAPTURE_STOP_NOFRAMES off, and two stop choices could then be
// checked at once.
KOBU_RESOURCE(KobuRegisterDialog,
              KobuDialogTemplate{IDD_OPT_CAPTURE,
                                 "Capture",
                                 0,
                                 0,
                                 300,
                                 200,
                                 DS_SETFONT | WS_CHILD | WS_CAPTION,
                                 0,
                                 "MS Shell Dlg",
                                 8,
                                 {
                                     {0xFFFF, "Button", "Capture stops when ...", 7, 7, 286, 84, BS_GROUPBOX | WS_VISIBLE},
                                     {IDC_CAPTURE_STOP_USER, "Button", "User stops capture manually", 17, 21, 150, 10, kRadio | WS_GROUP},
                                     {IDC_CAPTURE_STOP_DURATION, "Button", "Capture duration reaches", 17, 37, 150, 10, kRadio},
                                     {IDC_CAPTURE_HOURS_LABEL, "Static", "Hours", 27, 51, 28, 8, kLabel},
                                     {IDC_CAPTURE_HOURS, "Edit", "", 27, 60, 28, 14, kEdit},
                                     {IDC_CAPTURE_HOURS_SPIN, UPDOWN_CLASS, "", 0, 0, 10, 14, kSpin},
                                     {IDC_CAPTURE_MINUTES_LABEL, "Static", "Mins", 63, 51, 28, 8, kLabel},
                                     {IDC_CAPTURE_MINUTES, "Edit", "", 63, 60, 28, 14, kEdit},
                                     {IDC_CAPTURE_MINUTES_SPIN, UPDOWN_CLASS, "", 0, 0, 10, 14, kSpin},
                                     {IDC_CAPTURE_SECONDS_LABEL, "Static", "Secs", 99, 51, 28, 8, kLabel},
                                     {IDC_CAPTURE_SECONDS, "Edit", "", 99, 60, 28, 14, kEdit},
                                     {IDC_CAPTURE_SECONDS_SPIN, UPDOWN_CLASS, "", 0, 0, 10, 14, kSpin},
                                     {IDC_CAPTURE_ZERO, "Button", "Zero", 135, 60, 32, 14, BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE},
                                     {IDC_CAPTURE_STOP_NOFRAMES, "Button", "No frames are delivered for", 17, 77, 112, 10, kRadio},
                                     {IDC_CAPTURE_NOFRAMES, "Edit", "", 135, 75, 28, 14, kEdit},
                                     {IDC_CAPTURE_NOFRAMES_SPIN, UPDOWN_CLASS, "", 0, 0, 10, 14, kSpin},
                                     {IDC_CAPTURE_NOFRAMES_LABEL, "Static", "secs", 168, 77, 30, 8, kLabel},
                                     {IDC_CAPTURE_AVI_GROUP, "Button", "AVI file type", 7, 98, 286, 30, BS_GROUPBOX | WS_VISIBLE},
                                     {IDC_CAPTURE_AVI_TYPE1, "Button", "AVI Type 1", 17, 112, 80, 10, kRadio | WS_GROUP},
                                     {IDC_CAPTURE_AVI_TYPE2, "Button", "AVI Type 2", 107, 112, 80, 10, kRadio},
                                     {IDC_CAPTURE_SPLIT, "Button", "Use Splitter to create multiple capture files", 7, 138, 286, 10,
                                      kBox | WS_GROUP},
                                     {IDC_CAPTURE_SLAVE, "Button", "Slave to camera", 7, 154, 286, 10, kBox},
                                     {IDC_CAPTURE_CURRENT_TOD, "Button", "Use current date && time", 7, 170, 286, 10, kBox},
                                 }});
