#pragma once
// 4:2:0 planes into YUY2 rows of the same size, chroma rows interpolated with the scaler's own
// bicubic (four rows, a = -0.6), at a tenth of its time. Even widths and heights only.

#include <cstdint>

void ConvertYuv420ToYuy2(const uint8_t* const planes[3], const int strides[3], uint8_t* dst, long dstStride, int width,
                         int height);
// Only the rows [first, end) of that picture, each as the whole picture's conversion makes it; dst
// is the picture's first row.
void ConvertYuv420ToYuy2Rows(const uint8_t* const planes[3], const int strides[3], uint8_t* dst, long dstStride,
                             int width, int height, int first, int end);
