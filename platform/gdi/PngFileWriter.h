#pragma once
// PNG files of true-colour pictures: a cheap row filter and fast deflate, the picture compressed
// in bands on every processor the process has; several times quicker than a full filter search
// for a frame of video, at a larger file.

class QIODevice;
class QImage;

namespace kobu::gdi {

// Writes an RGB32 picture as 8-bit RGB, an ARGB32 one as 8-bit RGBA, with the picture's
// resolution; false when the device refuses a write or the picture is of another format.
bool WriteFastPng(QIODevice& device, const QImage& picture);

} // namespace kobu::gdi
