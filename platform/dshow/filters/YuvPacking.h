#pragma once
// Planar 4:2:0 and 4:1:1 pictures (what libavcodec's DV decoder gives) into the packed 4:2:2 a
// renderer takes: plain copies and averages, cheaper than a general conversion.

#include <cstdint>

// True when `srcFormat` (a libav pixel format) is packed by KobuPackPlanarYuv.
bool KobuCanPackPlanarYuv(int srcFormat);

// Packs a YUV420P or YUV411P picture of width × height into YUYV (uyvy false) or UYVY rows. A 4:2:0
// chroma row serves two picture rows; 4:1:1 chroma is interpolated to the middle of each pixel
// pair (three parts of the nearer sample, one of the next one over). The width is a multiple of 4
// (at most 8192).
bool KobuPackPlanarYuv(const uint8_t* const src[3], const int srcStride[3], int srcFormat, int width, int height,
                       uint8_t* dst, int dstStride, bool uyvy);

