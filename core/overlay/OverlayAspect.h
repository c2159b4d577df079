#pragma once
// The aspect factors of a burn-in overlay: the frame's pixels are shown f1/f2 times as wide as high
// (1:1 for square pixels). Texts and the logo are narrowed by f2/f1 so that they keep their shape
// on the displayed picture.

#include <cstdint>

struct OverlayAspect {
    int64_t f1 = 1;
    int64_t f2 = 1;
    bool Square() const { return f1 == f2; }
};

// The factors of a frame drawn at frameWidth x frameHeight for positions meant for refWidth x
// refHeight: f1 x refWidth x frameHeight : f2 x refHeight x frameWidth, reduced (and brought
// within 32 bits). Unchanged when the sizes are equal or either is empty.
OverlayAspect ScaleOverlayAspect(OverlayAspect aspect, int64_t refWidth, int64_t refHeight, int64_t frameWidth,
                                 int64_t frameHeight);
