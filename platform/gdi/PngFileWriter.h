#pragma once
// PNG files of true-colour pictures: a cheap row filter and fast deflate, the picture compressed
// in bands on every processor the process has; several times quicker than a full filter search
// for a frame of video, at a larger file.

#include <cstddef>

class QIODevice;
class QImage;

namespace kobu::gdi {

// 32-bit pixels in memory (QRgb: blue, green, red, alpha bytes) read where they lie: the top row
// at top, each row below it stride bytes on (negative for bottom-up memory).
struct PngRows {
    const unsigned char* top = nullptr;
    std::ptrdiff_t stride = 0;
    int width = 0;
    int height = 0;
    bool alpha = false;   // written as RGBA, else the fourth bytes are ignored and RGB written
    int dotsPerMeterX = 0;
    int dotsPerMeterY = 0;
};

// Writes the rows as 8-bit RGB or RGBA; false when the device refuses a write or the rows are
// unusable.
bool WriteFastPng(QIODevice& device, const PngRows& rows);

// Writes an RGB32 picture as 8-bit RGB, an ARGB32 one as 8-bit RGBA, with the picture's
// resolution; false when the device refuses a write or the picture is of another format.
bool WriteFastPng(QIODevice& device, const QImage& picture);

} // namespace kobu::gdi
