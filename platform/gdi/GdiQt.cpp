// The drawing layer's own bridges to Qt.

#include "gdi/GdiInternal.h"
#include "gdi/GdiQt.h"

namespace kobu::gdi {

// Bridges bitmaps and QImage in both directions. One way wraps the image's own memory, so drawing
// on the bitmap shows in the image; the other two copy, one out of a bitmap and one into a new DIB
// section. A failure comes back as a null handle or null image.
HBITMAP CreateBitmapOnImage(QImage& image)
{
    QImage::Format f = image.format();
    if (f != QImage::Format_RGB32 && f != QImage::Format_ARGB32 && f != QImage::Format_ARGB32_Premultiplied)
        return nullptr;
    if (image.isNull())
        return nullptr;
    auto b = std::make_unique<Bitmap>();
    b->Wrap(image.bits(), image.width(), image.height(), 32, int(image.bytesPerLine()), false);
    b->format32 = f;
    b->dibSection = true;
    return RegisterBitmap(std::move(b));
}

QImage BitmapToImage(HBITMAP bitmap)
{
    Bitmap* b = AsBitmap(bitmap);
    if (!b || !b->bits)
        return {};
    QImage img = b->PictureCopy(QRect(0, 0, b->width, b->height));
    // The alpha bytes mean what the bitmap's own 32-bit format says, so only the format label
    // changes here and no pixel is converted.
    if (b->bitCount == 32)
        img.reinterpretAsFormat(b->format32);
    return img;
}

HBITMAP CreateDibFromImage(const QImage& image)
{
    if (image.isNull())
        return nullptr;
    const QImage src = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = src.width();
    // The negative height makes the section top-down, so row y starts at y * width * 4 and the
    // copy below needs no flip.
    bi.bmiHeader.biHeight = -src.height();
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bm = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bm)
        return nullptr;
    for (int y = 0; y < src.height(); ++y)
        std::memcpy(static_cast<uchar*>(bits) + size_t(y) * size_t(src.width()) * 4, src.constScanLine(y),
                    size_t(src.width()) * 4);
    return bm;
}

} // namespace kobu::gdi
