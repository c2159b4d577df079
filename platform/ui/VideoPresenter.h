#pragma once
// The windows layer's presenter of the video renderers (dshow/VideoPresenter.h): a picture
// presented into a window is kept (a copy) and drawn into the window's picture at its
// destination, with the rest of the renderer's area in the border colour; from another thread the
// drawing is posted to the window's thread. After the window has painted (WM_PAINT, whatever its
// procedure drew) the last picture is drawn again, as a renderer's own window would repaint.

#include "dshow/renderers/VideoPresenter.h"

namespace kobu::ui {

class HostedWindow;

// Installs the presenter and follows display changes (once per process, from EnsureUi).
void InstallVideoPresenter();
// Draws the window's last picture again after it painted; false when it has none.
bool PaintPresentedVideo(HostedWindow* host);
// The window ended.
void ForgetPresentedVideo(HWND hwnd);

} // namespace kobu::ui
