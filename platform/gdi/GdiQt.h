#pragma once
// What the window layer and tests need of the drawing layer in Qt terms.

#include "gdi/WinGdi.h"

#include <QFont>
#include <QImage>

namespace kobu::gdi {

// The window layer answers GetDC and ReleaseDC for its windows (a null window is the screen).
using WindowDcGetter = HDC (*)(HWND);
using WindowDcReleaser = int (*)(HWND, HDC);
void SetWindowDcHooks(WindowDcGetter get, WindowDcReleaser release);

// A DC that is not a memory DC (OBJ_DC) drawing into the given bitmap, for window painting. The
// bitmap stays selected until DeleteDC.
HDC CreateWindowDc(HWND window, HBITMAP target);

// A bitmap over the memory of a 32-bit image (RGB32, ARGB32 or premultiplied ARGB32). The image
// must keep its memory (no detach) for the life of the bitmap.
HBITMAP CreateBitmapOnImage(QImage& image);

// A top-down copy of the bitmap's picture as 32-bit (alpha as stored).
QImage BitmapToImage(HBITMAP bitmap);

// A 32-bit top-down DIB section holding a copy of the image.
HBITMAP CreateDibFromImage(const QImage& image);

// The Qt font a font handle draws with.
QFont QFontOf(HFONT font);

} // namespace kobu::gdi
