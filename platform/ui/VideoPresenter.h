#pragma once
// The seam through which video renderers show their pictures in a window: a renderer presents a
// frame (from its streaming thread or any other) into a window, scaled from its source rectangle
// into the destination rectangle of the window's client area; the window repaints the last frame
// when it paints (its WM_PAINT handler, or the renderer's handling of the window's messages, calls
// KobuPaintVideoFrame with the paint device context). Outside the destination rectangle the window
// paints what it paints (the renderers' border colour through WM_ERASEBKGND).

#include "ui/WinUser.h"

#include <vector>

struct KobuVideoFrame {
    enum Format { BGRX32, BGRA32, BGR24 };
    const BYTE* bits = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;           // bytes from one row to the next in memory
    Format format = BGRX32;
    bool bottomUp = false;    // the first row in memory is the bottom of the picture (DIB order)
    RECT source{0, 0, 0, 0};  // empty: the whole frame
    RECT destination{0, 0, 0, 0};   // client coordinates; empty: the whole client area
};

// Keeps a copy of the frame for the window and asks the window to repaint the destination. False
// for a window that does not exist or a frame without pixels.
bool KobuPresentVideoFrame(HWND hwnd, const KobuVideoFrame& frame);
// Draws the window's last frame into the device context (user-interface thread); false when the
// window has none.
bool KobuPaintVideoFrame(HWND hwnd, HDC hdc);
// Forgets the window's frame (the renderer goes away); the window repaints.
void KobuClearVideoFrame(HWND hwnd);
// The last frame as top-down 32-bit BGRA pixels; false when there is none.
bool KobuGetVideoFrame(HWND hwnd, std::vector<BYTE>& pixels, int& width, int& height);
