// Colours in hue, luminance and saturation (the shell's 0 to 240 scale).

#include "shell/Shlwapi.h"
#include "gdi/WinGdi.h"

#include <algorithm>

namespace {

// Converts colours between RGB and integer hue, luminance and saturation, and shifts their
// brightness. ColorAdjustLuma runs both conversions in turn: it splits the colour, moves only the
// luminance, then rebuilds it with the old hue and saturation. The arithmetic is all integer, and
// many divisions first add half the divisor so that they round instead of truncating, so a round
// trip can still be off by a step.
constexpr int kHlsMax = 240;
constexpr int kRgbMax = 255;

// Wraps once, so hue may be at most one turn out of range. The result climbs from n1 to n2 over
// the first sixth, holds n2 up to half, falls back by two thirds, then stays at n1. With n1 = 0
// and n2 = 240, hue 20 gives (240 * 20 + 20) / 40 = 120.
int HueToRgb(int n1, int n2, int hue)
{
    if (hue < 0)
        hue += kHlsMax;
    if (hue > kHlsMax)
        hue -= kHlsMax;
    if (hue < kHlsMax / 6)
        return n1 + ((n2 - n1) * hue + kHlsMax / 12) / (kHlsMax / 6);
    if (hue < kHlsMax / 2)
        return n2;
    if (hue < kHlsMax * 2 / 3)
        return n1 + ((n2 - n1) * (kHlsMax * 2 / 3 - hue) + kHlsMax / 12) / (kHlsMax / 6);
    return n1;
}

} // namespace

void ColorRGBToHLS(COLORREF clrRGB, WORD* pwHue, WORD* pwLuminance, WORD* pwSaturation)
{
    const int r = GetRValue(clrRGB), g = GetGValue(clrRGB), b = GetBValue(clrRGB);
    const int cMax = std::max({r, g, b}), cMin = std::min({r, g, b});
    const int l = ((cMax + cMin) * kHlsMax + kRgbMax) / (2 * kRgbMax);
    int h = 0, s = 0;
    if (cMax == cMin) {
        h = kHlsMax * 2 / 3;   // undefined hue, as the shell reports it
    } else {
        const int delta = cMax - cMin;
        // Unequal channels keep cMax + cMin above 0 and below 510, so neither divisor can be zero.
        // Pure red has l = 120 and s = (255 * 240 + 127) / 255 = 240.
        if (l <= kHlsMax / 2)
            s = (delta * kHlsMax + (cMax + cMin) / 2) / (cMax + cMin);
        else
            s = (delta * kHlsMax + (2 * kRgbMax - cMax - cMin) / 2) / (2 * kRgbMax - cMax - cMin);
        const int rDelta = ((cMax - r) * (kHlsMax / 6) + delta / 2) / delta;
        const int gDelta = ((cMax - g) * (kHlsMax / 6) + delta / 2) / delta;
        const int bDelta = ((cMax - b) * (kHlsMax / 6) + delta / 2) / delta;
        if (r == cMax)
            h = bDelta - gDelta;
        else if (g == cMax)
            h = kHlsMax / 3 + rDelta - bDelta;
        else
            h = kHlsMax * 2 / 3 + gDelta - rDelta;
        if (h < 0)
            h += kHlsMax;
        if (h > kHlsMax)
            h -= kHlsMax;
    }
    if (pwHue)
        *pwHue = static_cast<WORD>(h);
    if (pwLuminance)
        *pwLuminance = static_cast<WORD>(l);
    if (pwSaturation)
        *pwSaturation = static_cast<WORD>(s);
}

COLORREF ColorHLSToRGB(WORD wHue, WORD wLuminance, WORD wSaturation)
{
    const int h = wHue, l = std::min<int>(wLuminance, kHlsMax), s = std::min<int>(wSaturation, kHlsMax);
    if (s == 0) {
        const int v = (l * kRgbMax) / kHlsMax;
        return RGB(v, v, v);
    }
    const int m2 = l <= kHlsMax / 2 ? (l * (kHlsMax + s) + kHlsMax / 2) / kHlsMax : l + s - ((l * s) + kHlsMax / 2) / kHlsMax;
    const int m1 = 2 * l - m2;
    auto channel = [&](int hue) { return std::clamp((HueToRgb(m1, m2, hue) * kRgbMax + kHlsMax / 2) / kHlsMax, 0, 255); };
    return RGB(channel(h + kHlsMax / 3), channel(h), channel(h - kHlsMax / 3));
}

COLORREF ColorAdjustLuma(COLORREF clrRGB, int n, BOOL fScale)
{
    if (n == 0)
        return clrRGB;
    WORD h = 0, l = 0, s = 0;
    ColorRGBToHLS(clrRGB, &h, &l, &s);
    int luma = l;
    // n counts thousandths, of the room left in its direction when scaling, else of the full
    // range. From luma 120, n = 500 gives 180 scaled and 240 unscaled.
    if (fScale)
        luma += n > 0 ? (kHlsMax - luma) * n / 1000 : luma * n / 1000;
    else
        luma += kHlsMax * n / 1000;
    return ColorHLSToRGB(h, static_cast<WORD>(std::clamp(luma, 0, kHlsMax)), s);
}
