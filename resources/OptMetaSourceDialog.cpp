// Dialog 201, the "Metadata Sources" options page: the date source of each file family and the
// date and time adjustment.

#include "resources/OptMetaSourceIds.h"
#include "ui/CommCtrl.h"
#include "ui/Resources.h"
#include "ui/WinUser.h"

namespace {

// Describes a page with one drop-down list per file family and, below them, a check box with six
// amounts for shifting date and time. Each amount is listed as label, edit, up-down, and that
// order must hold because UDS_AUTOBUDDY ties the up-down to the control just before it. The
// amounts use the shared IDC_AMOUNT_ ids, which the "Modify Metadata" page also uses. List
// entries, the explanation text and the up-down ranges are not part of the template and have to be
// set at run time.
constexpr DWORD kSpin = UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_AUTOBUDDY | UDS_ARROWKEYS | UDS_NOTHOUSANDS | WS_VISIBLE;
// Without ES_NUMBER a minus sign can be typed, but so can any other character, so the text needs
// checking when it is read.
constexpr DWORD kEdit = ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP | WS_VISIBLE;
constexpr DWORD kCheck = BS_AUTOCHECKBOX | WS_TABSTOP | WS_VISIBLE;
// SS_LEFT wraps long text, which lets the explanation use its full 366 by 36 area. Static text
// treats a single ampersand as a shortcut mark, so the file family labels write two to show one.
constexpr DWORD kLabel = SS_LEFT | WS_VISIBLE;
// Both Zero buttons stand last in the list, so Tab reaches them after all six amounts, although
// the date one is drawn between days and hours.
constexpr DWORD kButton = BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE;
// The height of 100 covers the dropped list, not the closed box, which is why rows only 16 units
// apart do not collide.
constexpr DWORD kList = CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP | WS_VISIBLE;

} // namespace

// clang-format off
KOBU_RESOURCE(KobuRegisterDialog,
    KobuDialogTemplate{IDD_OPT_META_SOURCE, "Metadata Sources", 0, 0, 380, 199, DS_SETFONT | WS_CHILD | WS_CAPTION, 0,
                       "MS Shell Dlg", 8, {
        {IDC_MSRC_EXPLANATION, "Static", "", 7, 7, 366, 36, kLabel},
        {IDC_MSRC_DVAVI_LABEL, "Static", "DV AVI && Raw DV files", 7, 52, 158, 8, kLabel},
        {IDC_MSRC_DVAVI, "ComboBox", "", 168, 50, 205, 100, kList},
        {IDC_MSRC_DVMOV_LABEL, "Static", "DV MOV files", 7, 68, 158, 8, kLabel},
        {IDC_MSRC_DVMOV, "ComboBox", "", 168, 66, 205, 100, kList},
        {IDC_MSRC_HDV_LABEL, "Static", "HDV M2T files", 7, 84, 158, 8, kLabel},
        {IDC_MSRC_HDV, "ComboBox", "", 168, 82, 205, 100, kList},
        {IDC_MSRC_MTS_LABEL, "Static", "AVCHD MTS/M2TS files", 7, 100, 158, 8, kLabel},
        {IDC_MSRC_MTS, "ComboBox", "", 168, 98, 205, 100, kList},
        {IDC_MSRC_M2PS_LABEL, "Static", "MPEG-2 Program Stream files (MPG, VOB, MOD)", 7, 116, 158, 8, kLabel},
        {IDC_MSRC_M2PS, "ComboBox", "", 168, 114, 205, 100, kList},
        {IDC_MSRC_MP4_LABEL, "Static", "MOV && MP4 files (except DV MOV)", 7, 132, 158, 8, kLabel},
        {IDC_MSRC_MP4, "ComboBox", "", 168, 130, 205, 100, kList},
        {IDC_MSRC_ADJUST, "Button", "Adjust Date and Time by ...", 7, 154, 150, 10, kCheck},
        {IDC_AMOUNT_YEARS_LABEL, "Static", "Years", 17, 168, 34, 8, kLabel},
        {IDC_AMOUNT_YEARS, "Edit", "", 17, 178, 32, 14, kEdit},
        {IDC_AMOUNT_YEARS_SPIN, "msctls_updown32", "", 0, 0, 10, 14, kSpin},
        {IDC_AMOUNT_MONTHS_LABEL, "Static", "Months", 53, 168, 34, 8, kLabel},
        {IDC_AMOUNT_MONTHS, "Edit", "", 53, 178, 32, 14, kEdit},
        {IDC_AMOUNT_MONTHS_SPIN, "msctls_updown32", "", 0, 0, 10, 14, kSpin},
        {IDC_AMOUNT_DAYS_LABEL, "Static", "Days", 89, 168, 34, 8, kLabel},
        {IDC_AMOUNT_DAYS, "Edit", "", 89, 178, 32, 14, kEdit},
        {IDC_AMOUNT_DAYS_SPIN, "msctls_updown32", "", 0, 0, 10, 14, kSpin},
        {IDC_AMOUNT_HOURS_LABEL, "Static", "Hours", 175, 168, 34, 8, kLabel},
        {IDC_AMOUNT_HOURS, "Edit", "", 175, 178, 32, 14, kEdit},
        {IDC_AMOUNT_HOURS_SPIN, "msctls_updown32", "", 0, 0, 10, 14, kSpin},
        {IDC_AMOUNT_MINUTES_LABEL, "Static", "Mins", 211, 168, 34, 8, kLabel},
        {IDC_AMOUNT_MINUTES, "Edit", "", 211, 178, 32, 14, kEdit},
        {IDC_AMOUNT_MINUTES_SPIN, "msctls_updown32", "", 0, 0, 10, 14, kSpin},
        {IDC_AMOUNT_SECONDS_LABEL, "Static", "Secs", 247, 168, 34, 8, kLabel},
        {IDC_AMOUNT_SECONDS, "Edit", "", 247, 178, 32, 14, kEdit},
        {IDC_AMOUNT_SECONDS_SPIN, "msctls_updown32", "", 0, 0, 10, 14, kSpin},
        {IDC_AMOUNT_ZERO_DATE, "Button", "Zero", 125, 178, 36, 14, kButton},
        {IDC_AMOUNT_ZERO_TIME, "Button", "Zero", 283, 178, 36, 14, kButton},
    }});
// clang-format on
