/*
 * Works out the main window's place and size in integer arithmetic, from the numbers in
 * WindowFitInput alone. OpeningPictureSize chooses the picture size to ask for, and
 * FitWindowToPicture turns such a size into a window rectangle. CentredOnScreen and FrameOnScreen
 * take a finished rectangle and move it so that the desktop's frame is counted too, without
 * changing its size.
 */
#include "app/WindowFit.h"

#include <algorithm>

namespace {

// Adding half the divisor rounds to the nearest pixel: a 720 by 100 panel in a width of 320 gives
// (32000 + 360) / 720 = 44.
int64_t PanelHeightFor(const WindowFitInput& in)
{
    return in.width < in.panelWidth ? (in.width * in.panelHeight + in.panelWidth / 2) / in.panelWidth : in.panelHeight;
}

} // namespace

bool WindowFitsPicture(const WindowFitInput& in)
{
    return in.frameWidth + in.width <= in.screenWidth &&
           in.frameHeight + PanelHeightFor(in) + in.controlsHeight + in.height <= in.screenHeight;
}

WindowFitSize OpeningPictureSize(const WindowFitInput& in)
{
    if (in.height >= 720 && !WindowFitsPicture(in)) {
        WindowFitInput half = in;
        half.width = in.width / 2;
        half.height = in.height / 2;
        if (WindowFitsPicture(half))
            return {half.width, half.height};
    }
    return {in.width, in.height};
}

WindowFitRect FitWindowToPicture(const WindowFitInput& in)
{
    const int64_t W = in.width;
    const int64_t H = in.height;
    const int64_t Fx = in.frameWidth;
    const int64_t Fy = in.frameHeight;
    const int64_t C = in.controlsHeight;
    const int64_t cx = in.panelWidth;
    const int64_t cy = in.panelHeight;
    const int64_t Sx = in.screenWidth;
    const int64_t Sy = in.screenHeight;
    int64_t X = in.left;
    int64_t Y = in.top;

    int64_t Ww = Fx + W;
    int64_t Wh = Fy + PanelHeightFor(in) + C + H;

    bool cut = false;
    // On each axis the window is first moved back onto the screen, and cut to the screen's size
    // only if it is larger than that.
    if (X + Ww > Sx) {
        X = Sx - Ww;
        if (X < 0) {
            X = 0;
            Ww = Sx;
            cut = true;
        }
    }
    if (Y + Wh > Sy) {
        Y = Sy - Wh;
        if (Y < 0) {
            Y = 0;
            Wh = Sy;
            cut = true;
        }
    }
    if (!cut)
        return {X, Y, Ww, Wh};

    int64_t clientWidth = Ww - Fx;
    const int64_t A = clientWidth;
    const int64_t V = Wh - cy - Fy - C;
    // N is the width the picture would have at the height V left for it. A 1280 by 720 picture
    // with V = 500 and A = 990 gives N = 888, so the width is the side to shrink, to 889 after
    // rounding.
    const int64_t N = V * W / H;
    if (N > A) {
        // The picture's height shrinks; the window keeps the middle of the span it had, so it
        // stays on the screen.
        const int64_t shorter = (A * H + W / 2) / W;
        const int64_t newHeight = shorter + cy + Fy + C;
        Y += (Wh - newHeight) / 2;
        Wh = newHeight;
    } else if (N < A) {
        const int64_t narrower = (V * W + H / 2) / H;
        Ww = narrower + Fx;
        X = (Sx - Ww) / 2;
        clientWidth = narrower;
    }
    if (clientWidth < cx) {
        // The panel shrinks with the width: picture and panel share the client height the window
        // has, whatever its place on the screen, and the client width the screen has.
        const int64_t available = Wh - Fy - C;
        // Solves w * H / W + w * cy / cx = available for w. With available 300, a 600 by 1200
        // picture and a 400 by 100 panel, w is 133: about 266 for the picture and 33 for the
        // panel.
        const int64_t fitted = std::min(available * W * cx / (cy * W + H * cx), Sx - Fx);
        Ww = fitted + Fx;
        X = (Sx - Ww) / 2;
    }
    return {X, Y, Ww, Wh};
}

WindowFitRect CentredOnScreen(const WindowFitRect& fit, const WindowFitFrame& frame, const WindowFitInput& in)
{
    // An axis the window fills with its frame keeps the place the fit gave it.
    const auto middle = [](int64_t at, int64_t size, int64_t before, int64_t after, int64_t screen) {
        // The result is the window's own edge, not the frame's, so the leading border is added
        // back: size 600 with borders of 10 on a screen of 1000 gives 190 + 10 = 200.
        const int64_t outer = before + size + after;
        return outer > screen ? at : (screen - outer) / 2 + before;
    };
    return {middle(fit.left, fit.width, frame.left, frame.right, in.screenWidth),
            middle(fit.top, fit.height, frame.top, frame.bottom, in.screenHeight), fit.width, fit.height};
}

WindowFitRect FrameOnScreen(const WindowFitRect& fit, const WindowFitFrame& frame, const WindowFitInput& in)
{
    const auto onScreen = [](int64_t at, int64_t size, int64_t before, int64_t after, int64_t screen) {
        // This test also keeps the clamp valid, as its lower bound must not exceed its upper one.
        if (before + size + after > screen)
            return at;
        return std::clamp(at, before, screen - after - size);
    };
    return {onScreen(fit.left, fit.width, frame.left, frame.right, in.screenWidth),
            onScreen(fit.top, fit.height, frame.top, frame.bottom, in.screenHeight), fit.width, fit.height};
}
