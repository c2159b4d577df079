#pragma once
// YUY2 rows into NV12: luma as it lies, chroma the rounded mean of the two rows of a pair. Rows of
// any even width; nothing beyond the rows is read or written.

#include "codecs/SimdLevel.h"

#include <cstdint>

// Two YUY2 rows of width pixels into two luma rows and one row of U, V pairs.
void ConvertYuy2RowPair(const uint8_t* s0, const uint8_t* s1, uint8_t* y0, uint8_t* y1, uint8_t* uv, int width,
                        KobuSimdLevel simd = KobuProcessorSimdLevel());
