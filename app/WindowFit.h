#pragma once
// The main window's size for a picture: the picture at its own size above the metadata panel and
// the controls, or, where the screen is too small, as large as the screen allows with its shape
// kept. Sizes are in pixels; the panel shrinks with a client narrower than its own width.

#include <cstdint>

struct WindowFitInput {
    int64_t width;           // the picture
    int64_t height;
    int64_t frameWidth;      // window size minus client size
    int64_t frameHeight;
    int64_t controlsHeight;  // the seek slider and the button row with their gaps
    int64_t panelWidth;      // the panel's own size
    int64_t panelHeight;
    int64_t left;            // where the window is now
    int64_t top;
    int64_t screenWidth;
    int64_t screenHeight;
};

struct WindowFitRect {
    int64_t left;
    int64_t top;
    int64_t width;
    int64_t height;
};

// The window's new place and size. The picture must have a positive width and height.
WindowFitRect FitWindowToPicture(const WindowFitInput& in);
// The desktop's title bar and borders around the window (their thickness on each side), moved
// onto the screen with it on each axis where both fit; the size stays.
struct WindowFitFrame {
    int64_t left;
    int64_t top;
    int64_t right;
    int64_t bottom;
};
WindowFitRect FrameOnScreen(const WindowFitRect& fit, const WindowFitFrame& frame, const WindowFitInput& in);
// The same size placed, with the frame, in the middle of the screen: a window that was centred
// when it grows stays so, where kept at its top left it would end in the screen's bottom-right
// corner.
WindowFitRect CentredOnScreen(const WindowFitRect& fit, const WindowFitFrame& frame, const WindowFitInput& in);
// The window shows the picture whole at its size on the screen.
bool WindowFitsPicture(const WindowFitInput& in);
// The size an opened recording's picture is shown at: its own where the window fits the screen
// with it; for high definition (720 lines or more) that does not, half of it where that fits;
// else its own, which the fit above makes as large as the screen allows.
struct WindowFitSize {
    int64_t width;
    int64_t height;
};
WindowFitSize OpeningPictureSize(const WindowFitInput& in);
