#pragma once
// What stands behind GDI+ images, graphics and paths.

#include "gdi/GdiInternal.h"
#include "gdi/GdiPlus.h"

#include <QPainterPath>

#include <optional>
#include <vector>

namespace kobu::gdi {

struct ImageData {
    Bitmap surface;                       // the pixels, owned or the caller's
    Gdiplus::PixelFormat format = 0;
    std::vector<Gdiplus::ARGB> palette;   // indexed formats, with alpha
    UINT paletteFlags = 0;
    GUID rawFormat = Gdiplus::ImageFormatMemoryBMP;
    float dpiX = 96, dpiY = 96;
    bool fromFile = false;

    // LockBits in a format or place other than the memory's own.
    bool locked = false;
    std::vector<uchar> lockBuffer;
    QRect lockRect;
    UINT lockFlags = 0;
    Gdiplus::PixelFormat lockFormat = 0;
};

struct GraphicsData {
    HDC hdc = nullptr;
    Gdiplus::Image* image = nullptr;
    Gdiplus::InterpolationMode interpolation = Gdiplus::InterpolationModeBilinear;
    Gdiplus::SmoothingMode smoothing = Gdiplus::SmoothingModeNone;
    Gdiplus::CompositingMode compositing = Gdiplus::CompositingModeSourceOver;
    Gdiplus::TextRenderingHint textHint = Gdiplus::TextRenderingHintSystemDefault;
    QTransform world;
    std::optional<QPainterPath> clip; // page coordinates
};

struct PathData {
    QPainterPath path;
};

bool GdiplusStarted();

// Sets the surface's layout for a pixel format; false for formats this layer does not keep.
bool SetupFormat(Bitmap& surface, Gdiplus::PixelFormat format);
// A new image with its own memory in the given format.
std::unique_ptr<ImageData> NewImage(int width, int height, Gdiplus::PixelFormat format);
// Picture-order copy of a rectangle of the image in the nearest Qt format: premultiplied ARGB for
// PARGB, straight ARGB for ARGB and indexed pictures, opaque RGB32 for the others.
QImage Picture(const ImageData& img, const QRect& r);
// Writes a picture (any Qt format) into the image at a position, in the image's format.
void StorePicture(ImageData& img, const QImage& picture, QPoint at);
int IndexAt(const Bitmap& b, int x, int y);
void SetIndexAt(Bitmap& b, int x, int y, int index);
Gdiplus::PixelFormat FormatOfBitCount(int bitCount);

} // namespace kobu::gdi
