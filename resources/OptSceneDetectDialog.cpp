// Dialog 134, the "Scenes" options page: the explanation and fourteen scene-change boxes in one group.

#include "resources/OptSceneDetectIds.h"
#include "ui/Resources.h"
#include "ui/WinUser.h"

namespace {

// Builds the scene page in code instead of one literal list: the fixed items come first, then two
// loops turn small id and text tables into check boxes in two columns. Tab order follows the same
// path, down the left column and then down the right.
constexpr DWORD kBox = BS_AUTOCHECKBOX | WS_TABSTOP | WS_VISIBLE;

KobuDialogTemplate ScenePage()
{
    KobuDialogTemplate t{IDD_OPT_SCENE_DETECT, "Scenes", 0, 0, 300, 200, DS_SETFONT | WS_CHILD | WS_CAPTION,
                         0, "MS Shell Dlg", 8, {}};
    // This assignment replaces the whole list, so it has to come before the loops that append to
    // it.
    t.items = {
        {IDC_SCENE_COMMENT, "Static",
         "Scene changes are detected at Timecode discontinuities, Recording Date/Time discontinuities, or at changes "
         "in other metadata items. Scenes are only supported for DV file types.",
         7, 7, 286, 26, SS_LEFT | WS_VISIBLE},
        {0xFFFF, "Button", "Scene Changes (DV only)", 7, 38, 286, 150, BS_GROUPBOX | WS_VISIBLE},
    };
    // Holds only what differs between boxes; column, size and style come from the loops.
    struct Box {
        UINT id;
        const char* text;
    };
    constexpr Box kLeft[] = {{IDC_SCENE_TIMECODE, "Timecode discontinuity"},
                             {IDC_SCENE_USERBITS, "User Bits change"},
                             {IDC_SCENE_RECDATE, "Recording date/time discontinuity"},
                             {IDC_SCENE_SHUTTER, "Shutter speed"},
                             {IDC_SCENE_IRIS, "Iris"},
                             {IDC_SCENE_STABILIZER, "Stabilizer"},
                             {IDC_SCENE_GAIN, "Gain"}};
    constexpr Box kRight[] = {{IDC_SCENE_AEMODE, "Auto-Exposure Mode"},
                              {IDC_SCENE_WHITEBALANCE, "White Balance"},
                              {IDC_SCENE_FOCUS, "Focus"},
                              {IDC_SCENE_AUDIOFREQ, "Audio sampling freq"},
                              {IDC_SCENE_AUDIOLOCK, "Audio locked/unlocked"},
                              {IDC_SCENE_TAPEINDEX, "Tape Index point"},
                              {IDC_SCENE_DROPPED, "Dropped Frame"}};
    // Rows are 18 units apart, so the seventh box sits at 54 + 6 * 18 = 162 and ends at 172,
    // inside the group box that ends at 38 + 150 = 188. An eighth row would end at 190, past the
    // frame.
    short y = 54;
    for (const Box& b : kLeft) {
        t.items.push_back({b.id, "Button", b.text, 17, y, 130, 10, kBox});
        // The sum is an int, so the cast makes the narrowing back to short explicit.
        y = static_cast<short>(y + 18);
    }
    // Back to the first row, so the right column lines up with the left.
    y = 54;
    for (const Box& b : kRight) {
        t.items.push_back({b.id, "Button", b.text, 157, y, 130, 10, kBox});
        y = static_cast<short>(y + 18);
    }
    return t;
}

} // namespace

KOBU_RESOURCE(KobuRegisterDialog, ScenePage());
