// Dialog 136, the options page "Rendering": the video renderer, the rotation-capable renderer of
// another maker and the forced display aspect ratio.

#include "resources/OptRenderIds.h"
#include "ui/Resources.h"
#include "ui/WinUser.h"

namespace {
// Describes the rendering page: a five-way renderer choice with a hint beside it, a rotation
// switch, and a switch with two aspect ratios. WS_GROUP marks where each set begins, so choosing a
// ratio leaves the renderer choice alone. All controls are created enabled and unchecked; the
// hint's statement that missing renderers cannot be chosen therefore depends on page code
// disabling their buttons at run time.
constexpr DWORD kRadio = BS_AUTORADIOBUTTON | WS_TABSTOP | WS_VISIBLE;
// Shared by both switches; the rotation one adds styles for a longer caption.
constexpr DWORD kCheck = BS_AUTOCHECKBOX | WS_TABSTOP | WS_VISIBLE;
}

// IDC_RENDER_ROTATION is 20 units high so that BS_MULTILINE can wrap its caption onto a second
// line, and BS_TOP keeps a one-line caption at the top instead of centred. IDC_RENDER_RATIO_16_9
// carries its own WS_GROUP so that the arrow keys stay between the two ratios and do not reach the
// check box before them.
KOBU_RESOURCE(KobuRegisterDialog,
              KobuDialogTemplate{IDD_OPT_RENDER,
                                 "Rendering",
                                 0,
                                 0,
                                 280,
                                 214,
                                 DS_SETFONT | DS_3DLOOK | WS_CHILD | WS_DISABLED | WS_CAPTION,
                                 0,
                                 "MS Shell Dlg",
                                 8,
                                 {
                                     {0xFFFF, "Button", "Video renderer", 7, 4, 266, 86, BS_GROUPBOX | WS_VISIBLE},
                                     {IDC_RENDER_EVR, "Button", "EVR (recommended)", 15, 17, 120, 10, kRadio | WS_GROUP},
                                     {IDC_RENDER_VMR9_WINDOWLESS, "Button", "VMR9 Windowless", 15, 31, 120, 10, kRadio},
                                     {IDC_RENDER_VMR9_WINDOWED, "Button", "VMR9 Windowed", 15, 45, 120, 10, kRadio},
                                     {IDC_RENDER_VMR7_WINDOWLESS, "Button", "VMR7 Windowless", 15, 59, 120, 10, kRadio},
                                     {IDC_RENDER_VMR7_WINDOWED, "Button", "VMR7 Windowed", 15, 73, 120, 10, kRadio},
                                     {0xFFFF, "Static",
                                      "EVR suits most computers. Choose a VMR renderer only when video does not play "
                                      "smoothly or shows wrong colours with EVR. Renderers not found on this computer "
                                      "cannot be chosen.",
                                      142, 17, 124, 66, SS_LEFT | WS_VISIBLE},
                                     {IDC_RENDER_ROTATION, "Button", "Use third-party rotation-capable renderer", 7, 98, 266, 20,
                                      kCheck | BS_MULTILINE | BS_TOP | WS_GROUP},
                                     {0xFFFF, "Button", "Display aspect ratio", 7, 124, 266, 46, BS_GROUPBOX | WS_VISIBLE},
                                     {IDC_RENDER_FORCE_RATIO, "Button", "Force Display Aspect Ratio to:", 15, 138, 130, 10, kCheck | WS_GROUP},
                                     {IDC_RENDER_RATIO_16_9, "Button", "16:9", 152, 138, 40, 10, kRadio | WS_GROUP},
                                     {IDC_RENDER_RATIO_4_3, "Button", "4:3", 152, 152, 40, 10, kRadio},
                                 }});
