/*
 * Adapts aspect factors when positions meant for one frame size are drawn at another.
 */
#include "core/overlay/OverlayAspect.h"

#include "core/base/ValueHelpers.h"

#include <numeric>

OverlayAspect ScaleOverlayAspect(OverlayAspect aspect, int64_t refWidth, int64_t refHeight, int64_t frameWidth,
                                 int64_t frameHeight)
{
    if (refWidth <= 0 || refHeight <= 0 || frameWidth <= 0 || frameHeight <= 0 ||
        (refWidth == frameWidth && refHeight == frameHeight))
        return aspect;
    // Square factors for 1920 x 1080 drawn at 720 x 576 give 1105920 : 777600, which the divisor
    // 17280 reduces to 64 : 45.
    int64_t f1 = aspect.f1 * refWidth * frameHeight;
    int64_t f2 = aspect.f2 * refHeight * frameWidth;
    const int64_t g = std::gcd(f1, f2);
    if (g > 1) {
        f1 /= g;
        f2 /= g;
    }
    ScaleDown64(f1, f2);
    if (f1 <= 0 || f2 <= 0)
        return aspect;
    return OverlayAspect{f1, f2};
}
