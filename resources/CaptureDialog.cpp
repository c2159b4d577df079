// Dialog 170, Capture DV: the device and its preview, the transport buttons with Mute and the
// volume, the status fields, the capture path and the engine's texts, the disk space and buffer,
// the two switches and the capture buttons. The window's least size is the template's.

#include "resources/CaptureDialogIds.h"
#include "ui/CommCtrl.h"
#include "ui/Resources.h"
#include "ui/WinUser.h"

namespace {

constexpr DWORD kTransport = BS_OWNERDRAW | WS_VISIBLE;
constexpr DWORD kPush = BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE;
constexpr DWORD kBox = BS_AUTOCHECKBOX | WS_TABSTOP | WS_VISIBLE;
constexpr DWORD kLabel = SS_LEFT | WS_VISIBLE;
constexpr DWORD kValue = SS_LEFT | SS_NOPREFIX | WS_VISIBLE;
// Long paths keep their start and their file name.
constexpr DWORD kPath = kValue | SS_PATHELLIPSIS;

} // namespace

KOBU_RESOURCE(KobuRegisterDialog,
              KobuDialogTemplate{IDD_CAPTURE_DIALOG,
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
                                 {
                                     {0xFFFF, "Static", "DV Device", 7, 9, 40, 8, kLabel},
                                     {IDC_CAPTURE_DEVICE, "ComboBox", "", 50, 7, 190, 80, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP | WS_VISIBLE},
                                     {IDC_CAPTURE_REFRESH, "Button", "Refresh", 245, 6, 48, 14, kPush},
                                     {IDC_CAPTURE_PREVIEW, "Static", "", 7, 25, 286, 176, SS_LEFT | WS_VISIBLE},
                                     {IDC_CAPTURE_PLAY, "Button", "", 7, 208, 15, 14, kTransport},
                                     {IDC_CAPTURE_TRANSPORT_PAUSE, "Button", "", 23, 208, 15, 14, kTransport},
                                     {IDC_CAPTURE_STOP, "Button", "", 39, 208, 15, 14, kTransport},
                                     {IDC_CAPTURE_REWIND, "Button", "", 59, 208, 15, 14, kTransport},
                                     {IDC_CAPTURE_FAST_FORWARD, "Button", "", 75, 208, 15, 14, kTransport},
                                     {IDC_CAPTURE_BACK_FRAME, "Button", "", 95, 208, 15, 14, kTransport},
                                     {IDC_CAPTURE_FWD_FRAME, "Button", "", 111, 208, 15, 14, kTransport},
                                     {IDC_CAPTURE_PLAY_REWIND, "Button", "", 131, 208, 15, 14, kTransport},
                                     {IDC_CAPTURE_PLAY_FAST_FORWARD, "Button", "", 147, 208, 15, 14, kTransport},
                                     {IDC_CAPTURE_MUTE, "Button", "", 200, 208, 15, 14, kTransport},
                                     {IDC_CAPTURE_VOLUME, TRACKBAR_CLASS, "", 218, 208, 75, 14, TBS_HORZ | TBS_NOTICKS | TBS_BOTH | WS_TABSTOP | WS_VISIBLE},
                                     {0xFFFF, "Static", "Mode", 7, 228, 45, 8, kLabel},
                                     {IDC_CAPTURE_MODE, "Static", "", 55, 228, 90, 8, kValue},
                                     {0xFFFF, "Static", "Timecode", 152, 228, 45, 8, kLabel},
                                     {IDC_CAPTURE_TIMECODE, "Static", "", 200, 228, 93, 8, kValue},
                                     {0xFFFF, "Static", "Signal", 7, 240, 45, 8, kLabel},
                                     {IDC_CAPTURE_SIGNAL, "Static", "", 55, 240, 90, 8, kValue},
                                     {0xFFFF, "Static", "Date/Time", 152, 240, 45, 8, kLabel},
                                     {IDC_CAPTURE_DATETIME, "Static", "", 200, 240, 93, 8, kValue},
                                     {0xFFFF, "Static", "Dropped", 7, 252, 45, 8, kLabel},
                                     {IDC_CAPTURE_DROPPED, "Static", "", 55, 252, 90, 8, kValue},
                                     {0xFFFF, "Static", "Duration", 152, 252, 45, 8, kLabel},
                                     {IDC_CAPTURE_DURATION, "Static", "", 200, 252, 93, 8, kValue},
                                     {0xFFFF, "Static", "Capture path", 7, 270, 45, 8, kLabel},
                                     {IDC_CAPTURE_PATH, "Edit", "", 55, 268, 186, 12, ES_AUTOHSCROLL | ES_READONLY | WS_BORDER | WS_TABSTOP | WS_VISIBLE},
                                     {IDC_CAPTURE_BROWSE, "Button", "Browse", 245, 267, 48, 14, kPush},
                                     {0xFFFF, "Static", "Reel name", 7, 284, 45, 8, kLabel},
                                     {IDC_CAPTURE_REEL, "Static", "", 55, 284, 238, 8, kPath},
                                     {0xFFFF, "Static", "File number", 7, 296, 45, 8, kLabel},
                                     {IDC_CAPTURE_FILE_NUMBER, "Static", "", 55, 296, 238, 8, kValue},
                                     {0xFFFF, "Static", "File path", 7, 308, 45, 8, kLabel},
                                     {IDC_CAPTURE_FILE_PATH, "Static", "", 55, 308, 238, 8, kPath},
                                     {0xFFFF, "Static", "Log file", 7, 320, 45, 8, kLabel},
                                     {IDC_CAPTURE_LOG_FILE, "Static", "", 55, 320, 238, 8, kPath},
                                     {0xFFFF, "Static", "Last error", 7, 332, 45, 8, kLabel},
                                     {IDC_CAPTURE_LAST_ERROR, "Static", "", 55, 332, 238, 8, kPath},
                                     {0xFFFF, "Static", "Disk free space", 7, 346, 62, 8, kLabel},
                                     {IDC_CAPTURE_DISK_FREE, "Static", "", 70, 346, 100, 8, kValue},
                                     {0xFFFF, "Static", "Buffer", 172, 346, 25, 8, kLabel},
                                     {IDC_CAPTURE_BUFFER, "msctls_progress32", "", 200, 345, 93, 10, WS_BORDER | WS_VISIBLE},
                                     {IDC_CAPTURE_USE_SPLITTER, "Button", "Use Splitter", 7, 360, 70, 10, kBox},
                                     {IDC_CAPTURE_SLAVE, "Button", "Slave to camera", 85, 360, 80, 10, kBox},
                                     {IDC_CAPTURE_START, "Button", "Capture", 7, 376, 58, 16, kPush},
                                     {IDC_CAPTURE_PAUSE, "Button", "Pause", 69, 376, 44, 16, kPush},
                                     {IDC_CAPTURE_SPLIT_NOW, "Button", "Split Now", 117, 376, 44, 16, kPush},
                                     {IDC_CAPTURE_OPTIONS, "Button", "Options", 165, 376, 40, 16, kPush},
                                     {IDC_CAPTURE_HELP, "Button", "Help", 209, 376, 40, 16, kPush},
                                     {IDC_CAPTURE_CLOSE, "Button", "Close", 253, 376, 40, 16, kPush},
                                 }});
