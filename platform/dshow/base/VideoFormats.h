#pragma once
// Uncompressed video as the platform's filters exchange it: the types of RGB and YUY2 pictures,
// their layout in memory (stride, row order, the source rectangle), and conversion between
// picture formats over libswscale.

#include "dshow/base/MediaType.h"

#include <cstdint>
#include <vector>

struct SwsContext;

// Fills a FORMAT_VideoInfo type for an uncompressed picture (RGB32, RGB24, RGB565, RGB555, YUY2,
// UYVY) of that size; RGB rows run bottom up.
void KobuFillVideoType(CMediaType* pmt, const GUID& subtype, LONG width, LONG height, REFERENCE_TIME frameTime);
// The part of those types that all uncompressed pictures share: a FORMAT_VideoInfo type of a
// picture of size bytes with that bit count and compression, room for extraFormatBytes after the
// header. Returns the header.
VIDEOINFOHEADER* KobuFillVideoInfo(CMediaType* pmt, const GUID& subtype, LONG width, LONG height,
                                   REFERENCE_TIME frameTime, WORD bitCount, DWORD compression, LONG size,
                                   ULONG extraFormatBytes = 0);
// Turns a FORMAT_VideoInfo type into the same picture in a VIDEOINFOHEADER2 with the picture
// aspect ratio given (what follows the bitmap header, such as colour masks, is kept); false for
// any other format.
bool KobuToVideoInfo2(CMediaType* pmt, DWORD aspectX, DWORD aspectY, DWORD interlaceFlags = 0);
// The picture aspect ratio of a VIDEOINFOHEADER2 type; false for other formats or when unset.
bool KobuPictureAspect(const AM_MEDIA_TYPE& mt, DWORD* aspectX, DWORD* aspectY);
// Fills the type of dvsd video frames (FORMAT_VideoInfo) of the 625- or 525-line system.
void KobuFillDvVideoType(CMediaType* pmt, bool pal);
// Bits per pixel of those subtypes, 0 for others.
int KobuBitsPerPixel(const GUID& subtype);
// The libav pixel format of those subtypes (-1 for others).
int KobuPixelFormat(const GUID& subtype);
// The BITMAPINFOHEADER of a VIDEOINFOHEADER or VIDEOINFOHEADER2 type, null for other formats.
const BITMAPINFOHEADER* KobuVideoBitmapHeader(const AM_MEDIA_TYPE& mt);
// Frame duration of such a type (0 when it has none).
REFERENCE_TIME KobuAvgTimePerFrame(const AM_MEDIA_TYPE& mt);

// Where the picture of such a type lies in a buffer: its size (the source rectangle when set,
// else the bitmap's), the stride in bytes (the bitmap's width counts the pixels of a row, which may
// be more than the picture's width), and whether rows run top down (YUV always; RGB when the
// height is negative).
struct KobuPictureLayout {
    LONG width = 0;
    LONG height = 0;
    LONG stride = 0;
    bool topDown = false;
    int pixelFormat = -1;
    int bitsPerPixel = 0;
};
bool KobuGetPictureLayout(const AM_MEDIA_TYPE& mt, KobuPictureLayout* layout);
// The first row's address and the step between rows in display order for that layout.
void KobuPictureRows(BYTE* buffer, const KobuPictureLayout& layout, uint8_t** first, int* step);

// Converts and scales pictures; the conversion context is kept while the formats stay.
class KobuPictureConverter {
public:
    KobuPictureConverter() = default;
    KobuPictureConverter(const KobuPictureConverter&) = delete;
    KobuPictureConverter& operator=(const KobuPictureConverter&) = delete;
    ~KobuPictureConverter();

    // Slice threads of the conversion (0: as many as the processor has).
    void SetThreads(int threads) { m_threads = threads; }
    // The YUV matrix between RGB and YUV pictures: BT.709 instead of BT.601.
    void SetHighDefinitionMatrix(bool bt709) { m_bt709 = bt709; }
    bool Convert(const uint8_t* const src[4], const int srcStride[4], int srcFormat, int srcWidth, int srcHeight,
                 uint8_t* const dst[4], const int dstStride[4], int dstFormat, int dstWidth, int dstHeight);
    // Between two buffers laid out as described.
    bool Convert(const BYTE* src, const KobuPictureLayout& from, BYTE* dst, const KobuPictureLayout& to);

private:
    bool ScaleFrames(const uint8_t* const src[4], const int srcStride[4], int srcFormat, int srcWidth, int srcHeight,
                     uint8_t* const dst[4], const int dstStride[4], int dstFormat, int dstWidth, int dstHeight);

    SwsContext* m_pContext = nullptr;
    std::vector<uint8_t> m_scratch;
    int m_key[7] = {-1, -1, -1, -1, -1, -1, -1};
    int m_threads = 1;
    bool m_bt709 = false;
};
