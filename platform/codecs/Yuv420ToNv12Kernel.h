#pragma once
// 4:2:0 planes into NV12: luma rows as they lie, the U and V rows of a row pair interleaved.
// Nothing beyond the rows is read or written.

#include <cstdint>

// Two luma rows of width pixels and their chroma rows (width / 2 values each) into two luma rows
// and one row of U, V pairs. Even widths.
void ConvertYuv420RowPair(const uint8_t* y0In, const uint8_t* y1In, const uint8_t* u, const uint8_t* v, uint8_t* y0,
                          uint8_t* y1, uint8_t* uv, int width);
