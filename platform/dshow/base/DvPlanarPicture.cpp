/*
 * Describes, lays out, copies and blackens planar DV pictures held in one buffer without row
 * padding. A media type is turned into a pixel format and size, from which the plane addresses and
 * strides are computed after the size and buffer length are checked. The copy and the black fill
 * then work from that description and check nothing themselves, so it must come from a successful
 * call with a real buffer.
 */
#include "dshow/base/DvPlanarPicture.h"

#include "dshow/base/VideoFormats.h"

#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace {

// Chroma plane width and height of a width × height picture.
void ChromaSize(int pixelFormat, int width, int height, int* cw, int* ch)
{
    // A 720 × 576 picture in 4:2:0 has chroma planes of 360 × 288; a 720 × 480 picture in 4:1:1
    // has 180 × 480.
    const bool is411 = pixelFormat == AV_PIX_FMT_YUV411P;
    *cw = is411 ? width / 4 : width / 2;
    *ch = is411 ? height : height / 2;
}

bool WholeChroma(int pixelFormat, LONG width, LONG height)
{
    // 4:1:1 keeps every chroma row, so only its width is restricted; 4:2:0 halves both directions
    // and needs both even.
    return pixelFormat == AV_PIX_FMT_YUV411P ? width % 4 == 0 : width % 2 == 0 && height % 2 == 0;
}

} // namespace

const GUID& KobuDvPlanarSubtype(bool pal) { return pal ? MEDIASUBTYPE_I420 : MEDIASUBTYPE_Y41B; }

bool KobuIsDvPlanarSubtype(const GUID& subtype) { return KobuDvPlanarPixelFormat(subtype) >= 0; }

int KobuDvPlanarPixelFormat(const GUID& subtype)
{
    if (subtype == MEDIASUBTYPE_I420)
        return AV_PIX_FMT_YUV420P;
    if (subtype == MEDIASUBTYPE_Y41B)
        return AV_PIX_FMT_YUV411P;
    return -1;
}

// For 720 × 576 the image size is 622080 bytes: 414720 of luma and twice 103680 of chroma. The
// subtype's first GUID field serves as the compression code.
void KobuFillDvPlanarType(CMediaType* pmt, const GUID& subtype, LONG width, LONG height, REFERENCE_TIME frameTime)
{
    // Both layouts take a byte and a half per pixel.
    KobuFillVideoInfo(pmt, subtype, width, height, frameTime, 12, subtype.Data1, width * height * 3 / 2);
}

bool KobuDvPlanes(const AM_MEDIA_TYPE& mt, BYTE* buffer, LONG size, KobuPlanarPicture* picture)
{
    *picture = KobuPlanarPicture{};
    const BITMAPINFOHEADER* bih = KobuVideoBitmapHeader(mt);
    // An unknown subtype gives pixel format -1, which KobuDvPlanesOf refuses. The sign of the
    // height is dropped because the rows run top down either way.
    return bih && KobuDvPlanesOf(KobuDvPlanarPixelFormat(mt.subtype), bih->biWidth, std::labs(bih->biHeight), buffer,
                                 size, picture);
}

bool KobuDvPlanesOf(int pixelFormat, LONG width, LONG height, BYTE* buffer, LONG size, KobuPlanarPicture* picture)
{
    *picture = KobuPlanarPicture{};
    if ((pixelFormat != AV_PIX_FMT_YUV420P && pixelFormat != AV_PIX_FMT_YUV411P) || width <= 0 || height <= 0)
        return false;
    // The needed size is computed in 64 bits so that a large width and height cannot overflow the
    // product. Without a buffer the size is not looked at.
    if (!WholeChroma(pixelFormat, width, height) || (buffer && int64_t(size) < int64_t(width) * height * 3 / 2))
        return false;
    int cw = 0, ch = 0;
    ChromaSize(pixelFormat, width, height, &cw, &ch);
    if (buffer) {
        picture->planes[0] = buffer;
        // At 720 × 576 the second plane starts at byte 414720 and the third at 518400.
        picture->planes[1] = buffer + size_t(width) * size_t(height);
        picture->planes[2] = picture->planes[1] + size_t(cw) * size_t(ch);
    }
    picture->strides[0] = width;
    picture->strides[1] = picture->strides[2] = cw;
    picture->pixelFormat = pixelFormat;
    picture->width = width;
    picture->height = height;
    return true;
}

bool KobuDvPlanarLayout(const AM_MEDIA_TYPE& mt, KobuPictureLayout* layout)
{
    KobuPlanarPicture planes;
    // The null buffer asks for the geometry only, so the size of 0 does not make the call fail.
    if (!KobuDvPlanes(mt, nullptr, 0, &planes))
        return false;
    *layout = KobuPictureLayout{};
    layout->width = planes.width;
    layout->height = planes.height;
    layout->stride = planes.width;
    layout->topDown = true;
    layout->pixelFormat = planes.pixelFormat;
    layout->bitsPerPixel = 12;
    return true;
}

void KobuCopyDvPlanes(const uint8_t* const src[3], const int srcStride[3], const KobuPlanarPicture& picture)
{
    int cw = 0, ch = 0;
    ChromaSize(picture.pixelFormat, picture.width, picture.height, &cw, &ch);
    for (int p = 0; p < 3; ++p) {
        const int w = p == 0 ? picture.width : cw, h = p == 0 ? picture.height : ch;
        // When both strides equal the row width the plane is one unbroken block and a single copy
        // does. Otherwise each row is copied alone, which leaves out any padding in the source;
        // the signed offsets also allow a negative source stride.
        if (srcStride[p] == picture.strides[p] && srcStride[p] == w) {
            std::memcpy(picture.planes[p], src[p], size_t(w) * size_t(h));
            continue;
        }
        for (int y = 0; y < h; ++y)
            std::memcpy(picture.planes[p] + std::ptrdiff_t(y) * picture.strides[p],
                        src[p] + std::ptrdiff_t(y) * srcStride[p], size_t(w));
    }
}

void KobuFillDvPlanesBlack(const KobuPlanarPicture& picture)
{
    int cw = 0, ch = 0;
    ChromaSize(picture.pixelFormat, picture.width, picture.height, &cw, &ch);
    for (int p = 0; p < 3; ++p) {
        const int w = p == 0 ? picture.width : cw, h = p == 0 ? picture.height : ch;
        for (int y = 0; y < h; ++y)
            std::memset(picture.planes[p] + std::ptrdiff_t(y) * picture.strides[p], p == 0 ? 16 : 128, size_t(w));
    }
}
