/*
 * Works out the burn-in's character height and width from the frame size and pixel aspect, in
 * whole numbers.
 */
#include "mpegps/PsOverlayGrid.h"

int CPsOverlayGrid::GridFontHeight(int width, int height) const
{
    const int64_t W = width, H = height > 0 ? height : 1, x = aspect.f1, y = aspect.f2;
    // The fraction is dropped, so wide begins at 5:3. 720 x 576 at 16:15 gives 768 * 3 / 576 = 4,
    // not wide, and at 90 % a height of 26.
    const bool wide = (W * x + y / 2) / y * 3 / H > 4;
    const int64_t s = wide ? 50 : Percent() == 80 ? 43 : 46;
    return int((H * s + 500) / 1000);
}

int CPsOverlayGrid::GridCharacterWidth(int width, int height, int cw) const
{
    if (!fourThree || height > 576)
        return COverlayGrid::GridCharacterWidth(width, height, cw);
    if (aspect.Square())
        return cw - 1;
    return int(aspect.f2 * cw / aspect.f1);
}
