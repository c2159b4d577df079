#pragma once
// The DV codec's own pictures as the DV filters hand them on: planar 4:2:0 ("I420") for 625-line
// and planar 4:1:1 ("Y41B") for 525-line frames, rows top down, the luma plane followed by the Cb
// and the Cr plane. The decoder offers them after its packed types and the encoder takes them as
// they are, so a picture that goes from one to the other passes no colour conversion.

#include "dshow/base/MediaType.h"
#include "dshow/base/VideoFormats.h"

#include <cstdint>

struct KobuPlanarPicture {
    uint8_t* planes[3] = {};
    int strides[3] = {};
    int pixelFormat = -1;  // AV_PIX_FMT_YUV420P or AV_PIX_FMT_YUV411P
    int width = 0;
    int height = 0;
};

// I420 for the 625-line system, Y41B for the 525-line one.
const GUID& KobuDvPlanarSubtype(bool pal);
bool KobuIsDvPlanarSubtype(const GUID& subtype);
// The libav pixel format of those subtypes (-1 for others).
int KobuDvPlanarPixelFormat(const GUID& subtype);
// A FORMAT_VideoInfo type of such a picture; width and height are whole chroma samples.
void KobuFillDvPlanarType(CMediaType* pmt, const GUID& subtype, LONG width, LONG height, REFERENCE_TIME frameTime);
// Where the planes of a picture of such a type lie in a buffer of size bytes (without a buffer only
// the geometry); false for another type, a size without whole chroma samples or a buffer too small.
bool KobuDvPlanes(const AM_MEDIA_TYPE& mt, BYTE* buffer, LONG size, KobuPlanarPicture* picture);
// The same for a buffer holding a picture of that libav format and size.
bool KobuDvPlanesOf(int pixelFormat, LONG width, LONG height, BYTE* buffer, LONG size, KobuPlanarPicture* picture);
// The picture of such a type as a KobuPictureLayout: 12 bits per pixel, rows of the luma plane's
// width, top down; false for another type.
bool KobuDvPlanarLayout(const AM_MEDIA_TYPE& mt, KobuPictureLayout* layout);
// Copies the planes of a picture of the same size and format into picture.
void KobuCopyDvPlanes(const uint8_t* const src[3], const int srcStride[3], const KobuPlanarPicture& picture);
// Black (luma 16, chroma 128).
void KobuFillDvPlanesBlack(const KobuPlanarPicture& picture);
