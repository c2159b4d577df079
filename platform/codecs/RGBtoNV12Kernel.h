#pragma once
// The arithmetic of the RGB to NV12 converter: studio-range BT.601 or BT.709, luma per pixel in
// 15-bit fixed point with rounding, chroma from the sums of 2 x 2 blocks. Rows of any even width;
// nothing beyond the rows is read or written.

#include "codecs/SimdLevel.h"

#include <cstdint>

struct RgbNv12Matrix {
    int16_t kR, kG, kB;
    int16_t uR, uG, uB;
    int16_t vR, vG, vB;
};

extern const RgbNv12Matrix kRgbNv12Bt601;
extern const RgbNv12Matrix kRgbNv12Bt709;

// Two RGB32 rows (B, G, R, x) of width pixels into two luma rows and one row of U, V pairs.
void ConvertRgbRowPair(const uint8_t* s0, const uint8_t* s1, uint8_t* y0, uint8_t* y1, uint8_t* uv, int width,
                       const RgbNv12Matrix& m, KobuSimdLevel simd = KobuProcessorSimdLevel());

// rows rows (even) of RGB32, width x 4 bytes each and taken in memory order, into a luma plane of
// width-byte rows and the chroma plane at chroma. Interlaced pictures average chroma within each
// field (rows r and r + 2); a last pair of rows that makes no field quad is taken as a frame pair.
void ConvertRgbToNv12Frame(const uint8_t* src, uint8_t* luma, uint8_t* chroma, int width, int rows, bool interlaced,
                           bool bt709);
