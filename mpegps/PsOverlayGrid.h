#pragma once
// The grid of the program-stream burn-in: its characters are 5 % of the frame's height on a
// picture wider than 4:3, 4.3 % (80 % block) or 4.6 % (90 % block) otherwise; drawn for a 4:3
// area on a picture of 576 lines or fewer, a character is one pixel narrower (or the pixel
// aspect's share of its width) rather than scaled to the 4:3 width.

#include "core/overlay/OverlayGrid.h"

class CPsOverlayGrid : public COverlayGrid {
protected:
    int GridFontHeight(int width, int height) const override;
    int GridCharacterWidth(int width, int height, int cw) const override;
};
