#pragma once
// What the players' tests share: a hidden window for the renderers to present into off screen,
// the picture a renderer grabbed as an image, ffmpeg's decode of one frame and the PSNR between two
// pictures.

#include "dshow/DShow.h"

#include <QImage>

#include <filesystem>

namespace testsupport {

HWND HiddenPlayerWindow(int width, int height);
// The grabbed picture (a header and its bits, or a packed DIB when the header is empty), top-down
// RGB32; frees the bits.
QImage GrabbedImage(const BITMAPINFOHEADER& header, BYTE* dib);
// ffmpeg's decode of the frame shown n-th, scaled to width × height; null when it fails.
// autorotate: turned as the file's display matrix says.
QImage FfmpegFrame(const std::filesystem::path& path, size_t n, int width, int height, bool autorotate = false);
double Psnr(const QImage& a, const QImage& b);

} // namespace testsupport
