// Dialog 184, the "Burn-in::Positioning" options page: the comment, two columns of eleven rows
// (label, X and Y with their up-downs) under "X %" / "Y %" headers, and the orientation list.

#include "resources/OptBurnUserIds.h"
#include "ui/CommCtrl.h"
#include "ui/Resources.h"
#include "ui/WinUser.h"

namespace {

// Builds the template of the positioning page and registers it. The comment and column headers are
// assigned first; a loop then turns each entry of kBurnPositionRows into a label and two number
// fields with up-downs, and the orientation list closes the page. The table supplies ids and
// captions, while positions are computed from the index, so the order of the table is the order on
// screen.
constexpr DWORD kSpinStyle = UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_AUTOBUDDY | UDS_ARROWKEYS | WS_VISIBLE;
constexpr DWORD kEditStyle = ES_AUTOHSCROLL | ES_NUMBER | WS_BORDER | WS_TABSTOP | WS_VISIBLE;

constexpr const char* kComment =
    "These controls allow you to independently position each item of metadata anywhere on the video frame. To "
    "use these controls you must have selected the \"Advanced\" Text Layout in the \"Burn-in\" options, otherwise "
    "the text will be positioned in fixed columns.";

KobuDialogTemplate PositionPage()
{
    KobuDialogTemplate t{IDD_OPT_BURN_USER, "Burn-in::Positioning", 0, 0, 340, 218, DS_SETFONT | WS_CHILD | WS_CAPTION,
                         0, "MS Shell Dlg", 8, {}};
    // The right headers are the left ones moved by 170, the distance between the columns at 7 and
    // 177. Moving a column means moving its headers too.
    t.items = {
        {IDC_BURNPOS_COMMENT, "Static", kComment, 7, 4, 326, 26, SS_LEFT | WS_VISIBLE},
        {IDC_BURNPOS_HEAD_X_LEFT, "Static", "X %", 70, 32, 36, 8, SS_CENTER | WS_VISIBLE},
        {IDC_BURNPOS_HEAD_Y_LEFT, "Static", "Y %", 112, 32, 36, 8, SS_CENTER | WS_VISIBLE},
        {IDC_BURNPOS_HEAD_X_RIGHT, "Static", "X %", 240, 32, 36, 8, SS_CENTER | WS_VISIBLE},
        {IDC_BURNPOS_HEAD_Y_RIGHT, "Static", "Y %", 282, 32, 36, 8, SS_CENTER | WS_VISIBLE},
    };
    constexpr size_t kPerColumn = 11;
    for (size_t i = 0; i < std::size(kBurnPositionRows); ++i) {
        const BurnPositionRow& r = kBurnPositionRows[i];
        // The first 11 entries go left and all later ones right. With a 23rd entry, index 22, the
        // row number would wrap to 0 while x stayed 177, placing it on top of index 11.
        const short x = i < kPerColumn ? 7 : 177;
        // Index 10 is at 42 + 10 * 14 = 182 and ends at 194, above the orientation row at 201;
        // index 11 starts the right column at 42 again.
        const short y = short(42 + (i % kPerColumn) * 14);
        t.items.push_back({r.label, "Static", r.text, x, short(y + 2), 64, 8, SS_LEFT | WS_VISIBLE});
        t.items.push_back({r.xEdit, "Edit", "", short(x + 70), y, 26, 12, kEditStyle});
        // Must follow its own edit field directly, as UDS_AUTOBUDDY attaches it to the control
        // before it. The same holds for the Y pair below.
        t.items.push_back({r.xSpin, UPDOWN_CLASS, "", short(x + 96), y, 10, 12, kSpinStyle});
        t.items.push_back({r.yEdit, "Edit", "", short(x + 112), y, 26, 12, kEditStyle});
        t.items.push_back({r.ySpin, UPDOWN_CLASS, "", short(x + 138), y, 10, 12, kSpinStyle});
    }
    t.items.push_back({IDC_BURNPOS_ORIENTATION_LABEL, "Static", "Orientation", 7, 203, 64, 8, SS_LEFT | WS_VISIBLE});
    t.items.push_back({IDC_BURNPOS_ORIENTATION, "ComboBox", "", 77, 201, 120, 80,
                       CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP | WS_VISIBLE});
    return t;
}

} // namespace

KOBU_RESOURCE(KobuRegisterDialog, PositionPage());
