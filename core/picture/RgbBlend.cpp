/*
 * Mixes one pixel buffer into another with whole-number arithmetic, working only on whole pixels,
 * so leftover bytes at the end stay as they were.
 */
#include "core/picture/RgbBlend.h"

void BlendRgbRows(uint8_t* destination, const uint8_t* source, size_t byteCount, size_t step, int percent)
{
    if (!destination || !source || step < 3)
        return;
    const int keep = percent, take = 100 - percent;
    const size_t pixels = byteCount / step;
    for (size_t i = 0; i < pixels; ++i) {
        uint8_t* d = destination + i * step;
        const uint8_t* s = source + i * step;
        if (d[0] == s[0] && d[1] == s[1] && d[2] == s[2])
            continue;
        // With percent from 0 to 100 the sum is at most 25500, so the quotient fits a byte.
        for (int c = 0; c < 3; ++c)
            d[c] = static_cast<uint8_t>((keep * d[c] + take * s[c]) / 100);
    }
}
