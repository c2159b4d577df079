// Dialog 102, the main window: the video area, the metadata panel, the seek slider, the transport
// buttons, Mute and the volume slider. The window places every control itself when its size
// changes; the rectangles here only give the sliders their heights and the volume slider its
// width.

#include "resources/ResourceIds.h"
#include "ui/CommCtrl.h"
#include "ui/Resources.h"
#include "ui/WinUser.h"

namespace {

// Registers the resizable main window, with its video and panel areas on top and the sliders and
// transport buttons below. This style is shared by all the buttons: they are owner-drawn, so their
// faces are painted at run time and their texts are empty. It has no WS_TABSTOP, which leaves the
// two sliders as the only tab stops.
constexpr DWORD kTransport = BS_OWNERDRAW | WS_VISIBLE;

} // namespace

// WS_CLIPCHILDREN keeps the window's own painting off the video area and the other children, which
// limits flicker. WS_EX_APPWINDOW gives the window a taskbar button. Take care with the slider
// rectangles when editing: the seek slider's height of 16 and the volume slider's 48 by 14 are the
// sizes that matter. The volume slider has no ticks and TBS_BOTH, while the seek slider is a plain
// bottom-tick one.
KOBU_RESOURCE(KobuRegisterDialog,
              KobuDialogTemplate{IDD_KOBU_DIALOG,
                                 "KOBU Pro",
                                 0,
                                 0,
                                 240,
                                 200,
                                 DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX |
                                     WS_THICKFRAME | WS_CLIPCHILDREN,
                                 WS_EX_APPWINDOW,
                                 "MS Shell Dlg",
                                 8,
                                 {
                                     {IDC_VIDEO_WINDOW, "Static", "", 0, 0, 240, 110, SS_LEFT | WS_VISIBLE},
                                     {IDC_PANEL_WINDOW, "Static", "", 0, 112, 240, 32, SS_LEFT | WS_VISIBLE},
                                     {IDC_SEEK_SLIDER, TRACKBAR_CLASS, "", 7, 148, 226, 16,
                                      TBS_HORZ | TBS_BOTTOM | WS_TABSTOP | WS_VISIBLE},
                                     {IDC_PLAY, "Button", "", 7, 170, 15, 14, kTransport},
                                     {IDC_PAUSE, "Button", "", 23, 170, 15, 14, kTransport},
                                     {IDC_STOP, "Button", "", 39, 170, 15, 14, kTransport},
                                     {IDC_BACK_FRAME, "Button", "", 59, 170, 15, 14, kTransport},
                                     {IDC_FWD_FRAME, "Button", "", 75, 170, 15, 14, kTransport},
                                     {IDC_PREV_SCENE, "Button", "", 95, 170, 15, 14, kTransport},
                                     {IDC_NEXT_SCENE, "Button", "", 111, 170, 15, 14, kTransport},
                                     {IDC_MARK_IN, "Button", "", 131, 170, 15, 14, kTransport},
                                     {IDC_MARK_OUT, "Button", "", 147, 170, 15, 14, kTransport},
                                     {IDC_MUTE, "Button", "", 170, 170, 15, 14, kTransport},
                                     {IDC_VOLUME, TRACKBAR_CLASS, "", 188, 170, 48, 14,
                                      TBS_HORZ | TBS_NOTICKS | TBS_BOTH | WS_TABSTOP | WS_VISIBLE},
                                 },
                                 nullptr,
                                 0});
