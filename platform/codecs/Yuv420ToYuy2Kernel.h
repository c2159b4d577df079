#pragma once
// 4:2:0 planes into YUY2 rows of the same size, each chroma row weighed 3:1 with its nearer
// neighbour (the scaler's result within a step or two at a tenth of its time). Even widths and
// heights only.

#include <cstdint>

void ConvertYuv420ToYuy2(const uint8_t* const planes[3], const int strides[3], uint8_t* dst, long dstStride, int width,
                         int height);
