// Dialog 187, the "Burn-in::Appearance" options page: the explanation on top, the font and its
// height, the locale and custom formats of the recording date and time with their previews, the
// custom text, and the logo below.

#include "resources/OptBurnAppearanceIds.h"
#include "ui/CommCtrl.h"
#include "ui/Resources.h"
#include "ui/WinUser.h"

namespace {

// Builds the template of the appearance page and registers it. The shared styles come first, then
// a function fills in the page header and assigns the list of controls in a single step. The order
// of that list matters as much as the coordinates: it gives the tab order and decides which edit
// field an up-down control attaches to.
constexpr DWORD kPageStyle = DS_SETFONT | WS_CHILD | WS_CAPTION;
// Leaves out ES_NUMBER because the same style serves the date and time formats, the custom text
// and the two heights. The transparency field adds ES_NUMBER in its own row.
constexpr DWORD kEditStyle = ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP | WS_VISIBLE;
// UDS_AUTOBUDDY attaches the up-down to the control just before it, so it must directly follow its
// edit field in the list. Without UDS_SETBUDDYINT the arrows do not write into the field; the page
// has to handle their steps and set the text itself.
constexpr DWORD kNumSpinStyle = UDS_ALIGNRIGHT | UDS_AUTOBUDDY | UDS_ARROWKEYS | WS_VISIBLE;
// Adds UDS_SETBUDDYINT, so the control writes whole numbers into its field by itself. Used for the
// logo transparency, not for the two heights.
constexpr DWORD kIntSpinStyle = UDS_SETBUDDYINT | kNumSpinStyle;
constexpr DWORD kCheckStyle = BS_AUTOCHECKBOX | WS_TABSTOP | WS_VISIBLE;
constexpr DWORD kLabel = SS_LEFT | WS_VISIBLE;
// Without word wrap, a preview longer than its 127 units is cut off at the edge and does not run
// on to a second line that the 13-unit height could not show.
constexpr DWORD kPreview = SS_LEFT | SS_LEFTNOWORDWRAP | WS_VISIBLE;

KobuDialogTemplate BurnAppearancePage()
{
    KobuDialogTemplate t{IDD_OPT_BURN_APPEARANCE, "Burn-in::Appearance", 0, 0, 340, 220, kPageStyle, 0, "MS Shell Dlg", 8, {}};
    // UDS_ALIGNRIGHT moves an up-down inside the right edge of its field and narrows the field.
    // The height field spans 212 to 242, so its arrows end at 242 and leave room for the percent
    // sign at 246, although the template places them from 242 to 252. The font list is
    // owner-drawn, so the page must paint its entries, while CBS_HASSTRINGS keeps the strings in
    // the list for CBS_SORT to order. Both lists are sorted, so an entry's index need not match
    // the order in which it was added.
    t.items = {
        {IDC_BAPP_COMMENT, "Static", "", 7, 4, 326, 34, kLabel},
        {IDC_BAPP_FONT, "ComboBox", "", 7, 42, 150, 120,
         CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS | CBS_SORT | WS_VSCROLL | WS_TABSTOP | WS_VISIBLE},
        {IDC_BAPP_HEIGHT_LABEL, "Static", "Text height", 166, 44, 44, 8, kLabel},
        {IDC_BAPP_HEIGHT, "Edit", "", 212, 42, 30, 13, kEditStyle},
        {IDC_BAPP_HEIGHT_SPIN, UPDOWN_CLASS, "", 242, 42, 10, 13, kNumSpinStyle},
        {IDC_BAPP_HEIGHT_PERCENT, "Static", "%", 246, 44, 8, 8, kLabel},
        {IDC_BAPP_BOLD, "Button", "Bold", 258, 43, 34, 10, kCheckStyle},
        {IDC_BAPP_ITALIC, "Button", "Italic", 296, 43, 37, 10, kCheckStyle},
        {IDC_BAPP_LOCALE_LABEL, "Static", "Rec date/time locale", 7, 63, 80, 8, kLabel},
        {IDC_BAPP_LOCALE, "ComboBox", "", 90, 61, 160, 120, CBS_DROPDOWNLIST | CBS_SORT | WS_VSCROLL | WS_TABSTOP | WS_VISIBLE},
        {IDC_BAPP_CUSTOM_DATE, "Button", "Custom rec date", 7, 81, 80, 10, kCheckStyle},
        {IDC_BAPP_DATE_FORMAT, "Edit", "", 90, 79, 110, 13, kEditStyle},
        {IDC_BAPP_DATE_PREVIEW, "Static", "", 206, 79, 127, 13, kPreview},
        {IDC_BAPP_CUSTOM_TIME, "Button", "Custom rec time", 7, 99, 80, 10, kCheckStyle},
        {IDC_BAPP_TIME_FORMAT, "Edit", "", 90, 97, 110, 13, kEditStyle},
        {IDC_BAPP_TIME_PREVIEW, "Static", "", 206, 97, 127, 13, kPreview},
        {IDC_BAPP_TEXT_LABEL, "Static", "Custom text", 7, 117, 80, 8, kLabel},
        {IDC_BAPP_TEXT, "Edit", "", 90, 115, 110, 13, kEditStyle},
        {IDC_BAPP_TEXT_PREVIEW, "Static", "", 206, 115, 127, 13, kPreview},
        {IDC_BAPP_LOGO_LABEL, "Static", "Logo image file", 7, 139, 80, 8, kLabel},
        {IDC_BAPP_LOGO_PATH, "Edit", "", 90, 137, 196, 13, ES_AUTOHSCROLL | ES_READONLY | WS_BORDER | WS_TABSTOP | WS_VISIBLE},
        {IDC_BAPP_LOGO_BROWSE, "Button", "Browse", 290, 136, 43, 14, BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE},
        {IDC_BAPP_LOGO_TR_LABEL, "Static", "Logo Transparency", 7, 159, 80, 8, kLabel},
        {IDC_BAPP_LOGO_TR, "Edit", "", 90, 157, 26, 13, kEditStyle | ES_NUMBER},
        {IDC_BAPP_LOGO_TR_SPIN, UPDOWN_CLASS, "", 116, 157, 10, 13, kIntSpinStyle},
        {IDC_BAPP_LOGO_TR_PERCENT, "Static", "%", 129, 159, 8, 8, kLabel},
        {IDC_BAPP_LOGO_H_LABEL, "Static", "Logo height", 7, 177, 80, 8, kLabel},
        {IDC_BAPP_LOGO_H, "Edit", "", 90, 175, 30, 13, kEditStyle},
        {IDC_BAPP_LOGO_H_SPIN, UPDOWN_CLASS, "", 120, 175, 10, 13, kNumSpinStyle},
        {IDC_BAPP_LOGO_H_PERCENT, "Static", "%", 133, 177, 8, 8, kLabel},
    };
    return t;
}

} // namespace

KOBU_RESOURCE(KobuRegisterDialog, BurnAppearancePage());
