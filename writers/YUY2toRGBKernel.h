#pragma once
// The row arithmetic of the YUY2 to RGB converter: studio-range BT.601 or BT.709 in 14-bit fixed
// point, chroma doubled at even pixels and summed with the next pair's at odd ones. Rows of any
// even width; nothing beyond the row is read or written.

#include "codecs/SimdLevel.h"

#include <cstdint>

struct Yuy2RgbMatrix {
    int16_t kY, kRV, kGU, kGV, kBU;
};

extern const Yuy2RgbMatrix kYuy2RgbBt601;
extern const Yuy2RgbMatrix kYuy2RgbBt709;

// One row of width pixels (even) into 3- or 4-byte pixels (B, G, R[, 255]).
void ConvertYuy2Row(const uint8_t* src, uint8_t* dst, int width, int bytesPerPixel, const Yuy2RgbMatrix& m,
                    KobuSimdLevel simd = KobuProcessorSimdLevel());

// rows rows of YUY2 (srcStride apart, top first) into dst, dstStride apart; bottom-up writes the
// last source row first. Bytes of a row beyond its pixels are zeroed.
void ConvertYuy2Frame(const uint8_t* src, long srcStride, uint8_t* dst, long dstStride, int width, int rows,
                      int bytesPerPixel, bool bottomUp, bool bt709);
