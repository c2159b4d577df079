// Dialog 135, the "Burn-in" options page: the part of the file, the text layout and basic text
// properties on the left, the items to burn in on the right, the custom text and logo below them.

#include "resources/OptBurnIds.h"
#include "ui/CommCtrl.h"
#include "ui/Resources.h"
#include "ui/WinUser.h"

namespace {

// Builds the template of the main burn-in page and registers it. The fixed controls are assigned
// as one list; a loop then appends a checkbox for each entry of the item table, and the note and
// the Advanced-only options follow. Radio buttons are divided into sets by WS_GROUP and list
// order, not by the group boxes drawn around them. The template carries no values or ranges, which
// must be set at run time.
constexpr DWORD kPageStyle = DS_SETFONT | WS_CHILD | WS_CAPTION;
// Each up-down takes the control listed just before it as its buddy and writes whole numbers
// there, so an edit field and its arrows must stay next to each other in the list.
constexpr DWORD kSpinStyle = UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_AUTOBUDDY | UDS_ARROWKEYS | WS_VISIBLE;
constexpr DWORD kEditStyle = ES_AUTOHSCROLL | ES_NUMBER | WS_BORDER | WS_TABSTOP | WS_VISIBLE;
constexpr DWORD kCheckStyle = BS_AUTOCHECKBOX | WS_TABSTOP | WS_VISIBLE;

// One checkbox of the item grid: the control id and its caption. The position is not stored, since
// it follows from the entry's index in the table.
struct Item {
    UINT id;
    const char* text;
};

// Two columns of ten, in the order of their bits.
constexpr Item kItems[] = {
    {IDC_BURN_ITEM_TIMECODE, "Timecode"},           {IDC_BURN_ITEM_USER_BITS, "User bits"},
    {IDC_BURN_ITEM_PROGRESS, "File progress"},      {IDC_BURN_ITEM_FRAME_TYPE, "Frame type (not DV)"},
    {IDC_BURN_ITEM_REC_TIME, "Rec time"},           {IDC_BURN_ITEM_REC_DATE, "Rec date"},
    {IDC_BURN_ITEM_SHUTTER, "Shutter speed"},       {IDC_BURN_ITEM_IRIS, "Iris"},
    {IDC_BURN_ITEM_STABILIZER, "Stabilizer"},       {IDC_BURN_ITEM_GAIN, "Gain"},
    {IDC_BURN_ITEM_EXPOSURE, "Exposure mode"},      {IDC_BURN_ITEM_WHITE_BALANCE, "White balance"},
    {IDC_BURN_ITEM_FOCUS_MODE, "Focus mode"},       {IDC_BURN_ITEM_FOCUS_DISTANCE, "Focus distance"},
    {IDC_BURN_ITEM_AUDIO, "Audio (DV only)"},       {IDC_BURN_ITEM_LATITUDE, "Latitude"},
    {IDC_BURN_ITEM_LONGITUDE, "Longitude"},         {IDC_BURN_ITEM_ALTITUDE, "Altitude"},
    {IDC_BURN_ITEM_SPEED, "Speed"},                 {IDC_BURN_ITEM_TRACK, "Track"},
};

KobuDialogTemplate BurnPage()
{
    KobuDialogTemplate t{IDD_OPT_BURN, "Burn-in", 0, 0, 340, 220, kPageStyle, 0, "MS Shell Dlg", 8, {}};
    // WS_GROUP on the duration field closes the All frames / Start of file pair, and on the 4:3
    // checkbox it closes the three layout choices. Without these, a radio set would run on into
    // the controls after it. The labels with id 0xFFFF share that id, so code cannot pick one of
    // them out by it.
    t.items = {
        {IDC_BURN_ALL_FRAMES, "Button", "All frames", 7, 9, 70, 10, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP | WS_VISIBLE},
        {IDC_BURN_START_ONLY, "Button", "Start of file for", 7, 24, 66, 10, BS_AUTORADIOBUTTON | WS_VISIBLE},
        {IDC_BURN_DURATION, "Edit", "", 74, 22, 24, 13, kEditStyle | WS_GROUP},
        {IDC_BURN_DURATION_SPIN, UPDOWN_CLASS, "", 98, 22, 10, 13, kSpinStyle},
        {IDC_BURN_DURATION_UNIT, "ComboBox", "", 111, 22, 46, 40, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP | WS_VISIBLE},
        {IDC_BURN_LAYOUT_GROUP, "Button", "Text Layout", 7, 42, 150, 62, BS_GROUPBOX | WS_VISIBLE},
        {IDC_BURN_LAYOUT_ADVANCED, "Button", "Advanced", 14, 54, 130, 10, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP | WS_VISIBLE},
        {IDC_BURN_LAYOUT_FIXED80, "Button", "Fixed 80% (deprecated)", 14, 66, 130, 10, BS_AUTORADIOBUTTON | WS_VISIBLE},
        {IDC_BURN_LAYOUT_FIXED90, "Button", "Fixed 90% (deprecated)", 14, 78, 130, 10, BS_AUTORADIOBUTTON | WS_VISIBLE},
        {IDC_BURN_AREA_4_3, "Button", "Always use 4:3 area", 14, 90, 130, 10, kCheckStyle | WS_GROUP},
        {IDC_BURN_TEXT_GROUP, "Button", "Basic Text Properties", 7, 110, 150, 74, BS_GROUPBOX | WS_VISIBLE},
        {0xFFFF, "Static", "Text brightness", 14, 124, 88, 8, SS_LEFT | WS_VISIBLE},
        {IDC_BURN_BRIGHTNESS, "Edit", "", 106, 122, 28, 13, kEditStyle},
        {IDC_BURN_BRIGHTNESS_SPIN, UPDOWN_CLASS, "", 134, 122, 10, 13, kSpinStyle},
        {0xFFFF, "Static", "Outline/Bgd brightness", 14, 140, 88, 8, SS_LEFT | WS_VISIBLE},
        {IDC_BURN_OUTLINE, "Edit", "", 106, 138, 28, 13, kEditStyle},
        {IDC_BURN_OUTLINE_SPIN, UPDOWN_CLASS, "", 134, 138, 10, 13, kSpinStyle},
        {0xFFFF, "Static", "Transparency", 14, 156, 88, 8, SS_LEFT | WS_VISIBLE},
        {IDC_BURN_TRANSPARENCY, "Edit", "", 106, 154, 28, 13, kEditStyle},
        {IDC_BURN_TRANSPARENCY_SPIN, UPDOWN_CLASS, "", 134, 154, 10, 13, kSpinStyle},
        {IDC_BURN_RECT_BACKGROUND, "Button", "Use rectangular background", 14, 170, 136, 10, kCheckStyle},
        {IDC_BURN_ITEMS_GROUP, "Button", "Items to Burn-in", 164, 4, 169, 180, BS_GROUPBOX | WS_VISIBLE},
    };
    // Fills the grid row by row, so neighbours in the table sit side by side and the tab order
    // runs left to right. The assignment above replaces the whole list, so these additions have to
    // come after it.
    for (size_t i = 0; i < std::size(kItems); ++i) {
        // Even indexes go to the left column and odd ones to the right. The right column ends at
        // 252 + 78 = 330, just inside the group box, which ends at 333.
        const short x = i % 2 ? 252 : 171;
        // Two entries share a row: indexes 0 and 1 are at 17, and index 19 is at 17 + 9 * 11 =
        // 116, ending at 126. A 21st entry would start at 127 and run into the note at 130.
        const short y = short(17 + (i / 2) * 11);
        t.items.push_back({kItems[i].id, "Button", kItems[i].text, x, y, 78, 10, kCheckStyle});
    }
    // Fills the rest of the group box below the grid: from 130 to 180, with the box ending at 184.
    t.items.push_back({IDC_BURN_STAMP_NOTE, "Static", ".", 171, 130, 156, 50, SS_LEFT | WS_VISIBLE});
    // Stands below the group box and above the two checkboxes, which keep the grid's columns at
    // 171 and 252 and end at 216 on a page 220 units high.
    t.items.push_back({0xFFFF, "Static", "The items below only apply to the Advanced text layout", 164, 188, 169, 16,
                       SS_LEFT | WS_VISIBLE});
    t.items.push_back({IDC_BURN_CUSTOM_TEXT, "Button", "Custom text", 171, 206, 78, 10, kCheckStyle});
    t.items.push_back({IDC_BURN_LOGO, "Button", "Logo image", 252, 206, 78, 10, kCheckStyle});
    return t;
}

} // namespace

KOBU_RESOURCE(KobuRegisterDialog, BurnPage());
