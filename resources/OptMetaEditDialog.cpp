// Dialog 164, the "Modify Metadata" options page: time code, date and time, user bits, widescreen
// and NTSC drop-frame changes.

#include "resources/OptMetaEditIds.h"
#include "ui/CommCtrl.h"
#include "ui/Resources.h"
#include "ui/WinUser.h"

namespace {

// Describes the page for changing metadata as blocks, each headed by a check box: time code, date
// and time, user bits, widescreen flag and NSTC time code. The first two blocks pair radio buttons
// for the mode with number fields, and each of those fields is an edit followed at once by the
// up-down that adopts it. The IDC_AMOUNT_ fields also appear on the "Metadata Sources" page, so
// code keyed to those ids can work with either dialog. UDS_NOTHOUSANDS keeps a year such as 2024
// from being written into its edit with a thousands separator.
constexpr DWORD kSpin = UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_AUTOBUDDY | UDS_ARROWKEYS | UDS_NOTHOUSANDS | WS_VISIBLE;
// ES_NUMBER is absent because the style is shared with the user bits edits, which take hex digits
// such as FF. The number fields therefore accept letters and signs as well, and whoever reads them
// must check the text and its range.
constexpr DWORD kEdit = ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP | WS_VISIBLE;
// Exclusive only within a group, so the first radio button of each block adds WS_GROUP to this
// style in the list below.
constexpr DWORD kRadio = BS_AUTORADIOBUTTON | WS_TABSTOP | WS_VISIBLE;
// These boxes toggle themselves but do not enable or disable the fields of their block; the
// template creates those enabled, so any such link is made at run time.
constexpr DWORD kCheck = BS_AUTOCHECKBOX | WS_TABSTOP | WS_VISIBLE;
// Labels take no WS_TABSTOP, so Tab passes over them to the next edit or button.
constexpr DWORD kLabel = SS_LEFT | WS_VISIBLE;
constexpr DWORD kButton = BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE;
// The user can only pick an entry, not type one. The template adds no entries, so the lists must
// be filled before a selection can be set.
constexpr DWORD kList = CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP | WS_VISIBLE;

} // namespace

// IDC_META_DT_FROM_NAME is listed right after the other two date radios although it is drawn at y
// 140, below the amounts. Moved to its visual place, it would fall into the group opened by
// WS_GROUP on IDC_AMOUNT_YEARS and would no longer exclude "Start from" and "Adjust by". The
// up-downs are given position 0, 0 because UDS_ALIGNRIGHT places them at the right edge of their
// edit. A combo box's height includes its dropped list, so IDC_META_NTSC_LIST may reach 189 + 60 =
// 249 on a page 205 high; closed, it shows only the selection.
KOBU_RESOURCE(KobuRegisterDialog,
              KobuDialogTemplate{IDD_OPT_META_EDIT,
                                 "Modify Metadata",
                                 0,
                                 0,
                                 300,
                                 205,
                                 DS_SETFONT | WS_CHILD | WS_CAPTION,
                                 0,
                                 "MS Shell Dlg",
                                 8,
                                 {
                                     {IDC_META_TC_ENABLE, "Button", "Timecode", 7, 7, 100, 10, kCheck},
                                     {IDC_META_TC_START, "Button", "Start from", 17, 31, 60, 10, kRadio | WS_GROUP},
                                     {IDC_META_TC_ADJUST, "Button", "Adjust by", 17, 44, 60, 10, kRadio},
                                     {IDC_META_TC_HOURS_LABEL, "Static", "Hours", 90, 20, 34, 8, kLabel},
                                     {IDC_META_TC_MINUTES_LABEL, "Static", "Mins", 126, 20, 34, 8, kLabel},
                                     {IDC_META_TC_SECONDS_LABEL, "Static", "Secs", 162, 20, 34, 8, kLabel},
                                     {IDC_META_TC_FRAMES_LABEL, "Static", "Frames", 198, 20, 34, 8, kLabel},
                                     {IDC_META_TC_HOURS, "Edit", "", 90, 30, 32, 14, kEdit | WS_GROUP},
                                     {IDC_META_TC_HOURS_SPIN, "msctls_updown32", "", 0, 0, 10, 14, kSpin},
                                     {IDC_META_TC_MINUTES, "Edit", "", 126, 30, 32, 14, kEdit},
                                     {IDC_META_TC_MINUTES_SPIN, "msctls_updown32", "", 0, 0, 10, 14, kSpin},
                                     {IDC_META_TC_SECONDS, "Edit", "", 162, 30, 32, 14, kEdit},
                                     {IDC_META_TC_SECONDS_SPIN, "msctls_updown32", "", 0, 0, 10, 14, kSpin},
                                     {IDC_META_TC_FRAMES, "Edit", "", 198, 30, 32, 14, kEdit},
                                     {IDC_META_TC_FRAMES_SPIN, "msctls_updown32", "", 0, 0, 10, 14, kSpin},
                                     {IDC_META_TC_ZERO, "Button", "Zero", 243, 30, 40, 14, kButton},

                                     {IDC_META_DT_ENABLE, "Button", "Date and Time", 7, 62, 100, 10, kCheck},
                                     {IDC_META_DT_START, "Button", "Start from", 17, 86, 60, 10, kRadio | WS_GROUP},
                                     {IDC_META_DT_ADJUST, "Button", "Adjust by", 17, 99, 60, 10, kRadio},
                                     {IDC_META_DT_FROM_NAME, "Button", "Extract start date and time from file name", 17,
                                      140, 220, 10, kRadio},
                                     {IDC_AMOUNT_YEARS_LABEL, "Static", "Years", 90, 75, 34, 8, kLabel},
                                     {IDC_AMOUNT_MONTHS_LABEL, "Static", "Months", 126, 75, 34, 8, kLabel},
                                     {IDC_AMOUNT_DAYS_LABEL, "Static", "Days", 162, 75, 34, 8, kLabel},
                                     {IDC_AMOUNT_YEARS, "Edit", "", 90, 85, 32, 14, kEdit | WS_GROUP},
                                     {IDC_AMOUNT_YEARS_SPIN, "msctls_updown32", "", 0, 0, 10, 14, kSpin},
                                     {IDC_AMOUNT_MONTHS, "Edit", "", 126, 85, 32, 14, kEdit},
                                     {IDC_AMOUNT_MONTHS_SPIN, "msctls_updown32", "", 0, 0, 10, 14, kSpin},
                                     {IDC_AMOUNT_DAYS, "Edit", "", 162, 85, 32, 14, kEdit},
                                     {IDC_AMOUNT_DAYS_SPIN, "msctls_updown32", "", 0, 0, 10, 14, kSpin},
                                     {IDC_AMOUNT_ZERO_DATE, "Button", "Zero", 243, 85, 40, 14, kButton},
                                     {IDC_AMOUNT_HOURS_LABEL, "Static", "Hours", 90, 104, 34, 8, kLabel},
                                     {IDC_AMOUNT_MINUTES_LABEL, "Static", "Mins", 126, 104, 34, 8, kLabel},
                                     {IDC_AMOUNT_SECONDS_LABEL, "Static", "Secs", 162, 104, 34, 8, kLabel},
                                     {IDC_AMOUNT_HOURS, "Edit", "", 90, 114, 32, 14, kEdit},
                                     {IDC_AMOUNT_HOURS_SPIN, "msctls_updown32", "", 0, 0, 10, 14, kSpin},
                                     {IDC_AMOUNT_MINUTES, "Edit", "", 126, 114, 32, 14, kEdit},
                                     {IDC_AMOUNT_MINUTES_SPIN, "msctls_updown32", "", 0, 0, 10, 14, kSpin},
                                     {IDC_AMOUNT_SECONDS, "Edit", "", 162, 114, 32, 14, kEdit},
                                     {IDC_AMOUNT_SECONDS_SPIN, "msctls_updown32", "", 0, 0, 10, 14, kSpin},
                                     {IDC_AMOUNT_ZERO_TIME, "Button", "Zero", 243, 114, 40, 14, kButton},

                                     {IDC_META_UB_ENABLE, "Button", "Set User Bits (00 to FF)", 7, 160, 110, 10, kCheck},
                                     {IDC_META_UB_1, "Edit", "", 126, 158, 22, 14, kEdit},
                                     {IDC_META_UB_2, "Edit", "", 152, 158, 22, 14, kEdit},
                                     {IDC_META_UB_3, "Edit", "", 178, 158, 22, 14, kEdit},
                                     {IDC_META_UB_4, "Edit", "", 204, 158, 22, 14, kEdit},
                                     {IDC_META_WIDE_ENABLE, "Button", "Change widescreen flag to", 7, 176, 115, 10, kCheck},
                                     {IDC_META_WIDE_LIST, "ComboBox", "", 126, 174, 70, 60, kList},
                                     {IDC_META_NTSC_ENABLE, "Button", "Change NTSC timecode to", 7, 191, 115, 10, kCheck},
                                     {IDC_META_NTSC_LIST, "ComboBox", "", 126, 189, 70, 60, kList},
                                 }});
