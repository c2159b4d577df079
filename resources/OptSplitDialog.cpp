// Dialog 9, the "Splitter" options page: the trigger group with its two gaps, the file-name format
// group and the pre-roll delay.

#include "resources/OptSplitIds.h"
#include "ui/CommCtrl.h"
#include "ui/Resources.h"
#include "ui/WinUser.h"

namespace {

// Describes an options page as a dialog template that is registered when the program starts. The
// order of the control rows carries meaning: it sets the tab order, the extent of each radio group
// and which edit box a spin control serves. UDS_AUTOBUDDY attaches a spin to the control created
// just before it, so an msctls_updown32 row must stay directly below its Edit row. UDS_ALIGNRIGHT
// then moves the spin to that box's right edge, which is why those rows can give 0, 0 as their
// position.
constexpr DWORD kSpin = UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_AUTOBUDDY | UDS_ARROWKEYS | UDS_NOTHOUSANDS | WS_VISIBLE;
// ES_NUMBER limits typing to digits but sets no range.
constexpr DWORD kEdit = ES_AUTOHSCROLL | ES_NUMBER | WS_BORDER | WS_TABSTOP | WS_VISIBLE;
// WS_GROUP is added by the row that opens a radio group; set here, it would make each button its
// own group, and checking one would no longer clear the others.
constexpr DWORD kRadio = BS_AUTORADIOBUTTON | WS_TABSTOP | WS_VISIBLE;

} // namespace

// The trigger group runs from the timecode button up to the row before the sequence button, whose
// WS_GROUP opens the second group; the pre-roll label's WS_GROUP ends that one. Edit boxes are
// centred on their radio buttons: 19 + 14 / 2 and 21 + 10 / 2 both give 26.
KOBU_RESOURCE(KobuRegisterDialog,
              KobuDialogTemplate{IDD_OPT_SPLIT,
                                 "Splitter",
                                 0,
                                 0,
                                 300,
                                 200,
                                 DS_SETFONT | WS_CHILD | WS_CAPTION,
                                 0,
                                 "MS Shell Dlg",
                                 8,
                                 {
                                     {IDC_SPLIT_TRIGGER_GROUP, "Button", "Trigger on", 7, 7, 286, 74, BS_GROUPBOX | WS_VISIBLE},
                                     {IDC_SPLIT_TRIG_TIMECODE, "Button", "Timecode discontinuity of at least", 17, 21, 150, 10,
                                      kRadio | WS_GROUP},
                                     {IDC_SPLIT_FRAMES, "Edit", "", 172, 19, 36, 14, kEdit},
                                     {IDC_SPLIT_FRAMES_SPIN, "msctls_updown32", "", 0, 0, 10, 14, kSpin},
                                     {IDC_SPLIT_FRAMES_LABEL, "Static", "frames", 213, 21, 40, 8, SS_LEFT | WS_VISIBLE},
                                     {IDC_SPLIT_TRIG_DATETIME, "Button", "Date/Time discontinuity of at least", 17, 37, 150, 10,
                                      kRadio},
                                     {IDC_SPLIT_SECONDS, "Edit", "", 172, 35, 36, 14, kEdit},
                                     {IDC_SPLIT_SECONDS_SPIN, "msctls_updown32", "", 0, 0, 10, 14, kSpin},
                                     {IDC_SPLIT_SECONDS_LABEL, "Static", "secs", 213, 37, 40, 8, SS_LEFT | WS_VISIBLE},
                                     {IDC_SPLIT_TRIG_USERBITS, "Button", "User Bits change", 17, 53, 150, 10, kRadio},
                                     {IDC_SPLIT_TRIG_INDEX, "Button", "Tape Index marker", 17, 67, 150, 10, kRadio},
                                     {IDC_SPLIT_NAME_GROUP, "Button", "File name format", 7, 88, 286, 70, BS_GROUPBOX | WS_VISIBLE},
                                     {IDC_SPLIT_NAME_SEQUENCE, "Button", "Sequential file number (nnnn)", 17, 102, 200, 10,
                                      kRadio | WS_GROUP},
                                     {IDC_SPLIT_NAME_TIMECODE, "Button", "Timecode (hh.mm.ss.ff)", 17, 116, 200, 10, kRadio},
                                     {IDC_SPLIT_NAME_DATETIME, "Button", "Date/Time (yyyy-mm-dd hh.mm.ss)", 17, 130, 200, 10, kRadio},
                                     {IDC_SPLIT_NAME_USERBITS, "Button", "User Bits (nn.nn.nn.nn)", 17, 144, 200, 10, kRadio},
                                     {IDC_SPLIT_PREROLL_LABEL, "Static", "Pre-roll delay", 7, 170, 60, 8, SS_LEFT | WS_VISIBLE | WS_GROUP},
                                     {IDC_SPLIT_PREROLL, "Edit", "", 70, 168, 30, 14, kEdit},
                                     {IDC_SPLIT_PREROLL_SPIN, "msctls_updown32", "", 0, 0, 10, 14, kSpin},
                                     {IDC_SPLIT_PREROLL_UNIT, "Static", "secs", 105, 170, 30, 8, SS_LEFT | WS_VISIBLE},
                                 }});
