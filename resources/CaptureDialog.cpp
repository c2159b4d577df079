// Dialog 170, Capture DV: the device and its preview, the transport buttons with Mute and the
// volume, the status fields, the capture path and the engine's texts, the disk space and buffer,
// the two switches and the capture buttons. The window's least size is the template's.

#include "resources/CaptureDialogIds.h"
#include "ui/CommCtrl.h"
#include "ui/Resources.h"
#include "ui/WinUser.h"

#include <iterator>

namespace {

// Builds the capture window's template from small tables, so that a control is added by extending
// a table and not by working out its rectangle. CaptureWindow places the fixed controls directly
// and walks the tables for the transport buttons, status fields, file fields and bottom buttons.
// The style constants are shared by those entries. Items are appended in tab order, and transport
// buttons carry no WS_TABSTOP, so the Tab key passes over them.
constexpr DWORD kTransport = BS_OWNERDRAW | WS_VISIBLE;
constexpr DWORD kPush = BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE;
constexpr DWORD kBox = BS_AUTOCHECKBOX | WS_TABSTOP | WS_VISIBLE;
constexpr DWORD kLabel = SS_LEFT | WS_VISIBLE;
// SS_NOPREFIX shows an ampersand in a value, such as a file name, as it is; without it the control
// would underline the next character.
constexpr DWORD kValue = SS_LEFT | SS_NOPREFIX | WS_VISIBLE;
// Long paths keep their start and their file name.
constexpr DWORD kPath = kValue | SS_PATHELLIPSIS;

// One captioned value: the label becomes a static with no usable id, while id belongs to the
// static beside it that shows the value.
struct Field {
    UINT id;
    const char* label;
    // Entries that leave the style out get the plain value style; those that hold long text name
    // kPath instead.
    DWORD style = kValue;
};

// In groups: play, pause and stop; the winds; the frame steps; play while winding.
constexpr UINT kTransportButtons[] = {IDC_CAPTURE_PLAY,        IDC_CAPTURE_TRANSPORT_PAUSE, IDC_CAPTURE_STOP,
                                      IDC_CAPTURE_REWIND,      IDC_CAPTURE_FAST_FORWARD,    IDC_CAPTURE_BACK_FRAME,
                                      IDC_CAPTURE_FWD_FRAME,   IDC_CAPTURE_PLAY_REWIND,     IDC_CAPTURE_PLAY_FAST_FORWARD};

// Two to a row.
constexpr Field kStatusFields[] = {{IDC_CAPTURE_MODE, "Mode"},       {IDC_CAPTURE_TIMECODE, "Timecode"},
                                   {IDC_CAPTURE_SIGNAL, "Signal"},   {IDC_CAPTURE_DATETIME, "Date/Time"},
                                   {IDC_CAPTURE_DROPPED, "Dropped"}, {IDC_CAPTURE_DURATION, "Duration"}};

// One field per row, in screen order. File number keeps the default style, as it is not a path.
constexpr Field kFileFields[] = {{IDC_CAPTURE_REEL, "Reel name", kPath},
                                 {IDC_CAPTURE_FILE_NUMBER, "File number"},
                                 {IDC_CAPTURE_FILE_PATH, "File path", kPath},
                                 {IDC_CAPTURE_LOG_FILE, "Log file", kPath},
                                 {IDC_CAPTURE_LAST_ERROR, "Last error", kPath}};

// The height and the gap are the same for all these buttons, so only the width, in dialog units,
// is stored.
struct PushButton {
    UINT id;
    const char* text;
    short width;
};
// The widths add up to 266 and the five gaps of 4 to 20, so the row fills 286 units from 7 to 293
// in a window 300 wide. A wider or added button needs the room taken from another.
constexpr PushButton kCaptureButtons[] = {{IDC_CAPTURE_START, "Capture", 58}, {IDC_CAPTURE_PAUSE, "Pause", 44},
                                          {IDC_CAPTURE_SPLIT_NOW, "Split Now", 44}, {IDC_CAPTURE_OPTIONS, "Options", 40},
                                          {IDC_CAPTURE_HELP, "Help", 40},         {IDC_CAPTURE_CLOSE, "Close", 40}};

// Returns the complete template by value. The vertical positions of the blocks are fixed numbers,
// so a row added to a table also means moving what lies below it.
KobuDialogTemplate CaptureWindow()
{
    KobuDialogTemplate t{IDD_CAPTURE_DIALOG,
                         "Capture DV",
                         0,
                         0,
                         300,
                         399,
                         DS_SETFONT | DS_3DLOOK | WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_THICKFRAME |
                             WS_CLIPCHILDREN,
                         0,
                         "MS Shell Dlg",
                         8,
                         {}};
    // The height of 80 for the device box includes its opened list, not just the closed field.
    t.items = {
        {0xFFFF, "Static", "DV Device", 7, 9, 40, 8, kLabel},
        {IDC_CAPTURE_DEVICE, "ComboBox", "", 50, 7, 190, 80, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP | WS_VISIBLE},
        {IDC_CAPTURE_REFRESH, "Button", "Refresh", 245, 6, 48, 14, kPush},
        {IDC_CAPTURE_PREVIEW, "Static", "", 7, 25, 286, 176, SS_LEFT | WS_VISIBLE},
    };
    for (size_t i = 0; i < std::size(kTransportButtons); ++i) {
        // The first three buttons form group 0 and the rest go in pairs: indexes 3 and 4 give 1, 5
        // and 6 give 2, 7 and 8 give 3. Adding a button to the first group breaks this sum.
        const size_t group = i < 3 ? 0 : (i - 1) / 2;
        // Buttons are 15 wide on a pitch of 16, with 4 more units for each group passed. Index 3
        // lands at 7 + 48 + 4 = 59, and the last at 147, ending well before Mute at 200.
        t.items.push_back({kTransportButtons[i], "Button", "", short(7 + 16 * i + 4 * group), 208, 15, 14, kTransport});
    }
    t.items.push_back({IDC_CAPTURE_MUTE, "Button", "", 200, 208, 15, 14, kTransport});
    t.items.push_back({IDC_CAPTURE_VOLUME, TRACKBAR_CLASS, "", 218, 208, 75, 14,
                       TBS_HORZ | TBS_NOTICKS | TBS_BOTH | WS_TABSTOP | WS_VISIBLE});
    for (size_t i = 0; i < std::size(kStatusFields); ++i) {
        const Field& f = kStatusFields[i];
        const bool left = i % 2 == 0;
        // Integer division puts two neighbours on one row: indexes 2 and 3 both give 240. Even
        // indexes take the left column.
        const short y = short(228 + 12 * (i / 2));
        t.items.push_back({0xFFFF, "Static", f.label, short(left ? 7 : 152), y, 45, 8, kLabel});
        t.items.push_back({f.id, "Static", "", short(left ? 55 : 200), y, short(left ? 90 : 93), 8, f.style});
    }
    t.items.push_back({0xFFFF, "Static", "Capture path", 7, 270, 45, 8, kLabel});
    t.items.push_back({IDC_CAPTURE_PATH, "Edit", "", 55, 268, 186, 12,
                       ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP | WS_VISIBLE});
    t.items.push_back({IDC_CAPTURE_BROWSE, "Button", "Browse", 245, 267, 48, 14, kPush});
    for (size_t i = 0; i < std::size(kFileFields); ++i) {
        const Field& f = kFileFields[i];
        // Five rows end at 284 + 48 + 8 = 340, just above the disk space line at 346.
        const short y = short(284 + 12 * i);
        t.items.push_back({0xFFFF, "Static", f.label, 7, y, 45, 8, kLabel});
        t.items.push_back({f.id, "Static", "", 55, y, 238, 8, f.style});
    }
    t.items.push_back({0xFFFF, "Static", "Disk free space", 7, 346, 62, 8, kLabel});
    t.items.push_back({IDC_CAPTURE_DISK_FREE, "Static", "", 70, 346, 100, 8, kValue});
    t.items.push_back({0xFFFF, "Static", "Buffer", 172, 346, 25, 8, kLabel});
    t.items.push_back({IDC_CAPTURE_BUFFER, "msctls_progress32", "", 200, 345, 93, 10, WS_BORDER | WS_VISIBLE});
    t.items.push_back({IDC_CAPTURE_USE_SPLITTER, "Button", "Use Splitter", 7, 360, 70, 10, kBox});
    t.items.push_back({IDC_CAPTURE_SLAVE, "Button", "Slave to camera", 85, 360, 80, 10, kBox});
    short x = 7;
    for (const PushButton& b : kCaptureButtons) {
        t.items.push_back({b.id, "Button", b.text, x, 376, b.width, 16, kPush});
        // x carries the running left edge, so Pause starts at 7 + 58 + 4 = 69. The cast is there
        // because the sum is computed as int.
        x = short(x + b.width + 4);
    }
    return t;
}

} // namespace

KOBU_RESOURCE(KobuRegisterDialog, CaptureWindow());
