#pragma once
// What the burn-in converters share about their pictures: the heights that decoders pad, and the
// output types they offer in a VIDEOINFOHEADER2 or VIDEOINFOHEADER.

#include "dshow/base/MediaType.h"

// 1081 to 1088 lines are 1080, 2176 are 2160, 736 are 720; other heights stay.
LONG CropPaddedHeight(LONG height);

// The bitmap height of a VIDEOINFOHEADER or VIDEOINFOHEADER2 type, 0 for other formats.
LONG BitmapHeightOf(const AM_MEDIA_TYPE& mt);

// A reconnection that only adds or drops a decoder's padding rows (1080 or 1088 now, 1080, 1084
// or 1088 offered) keeps the connection as it is.
bool IsPaddingOnlyChange(LONG currentHeight, LONG offeredHeight);

struct ConvertedPicture {
    GUID subtype;
    WORD bitCount;
    DWORD compression;
    LONG width;
    LONG height;       // positive
    LONG imageSize;    // bytes of one picture
    double bytesPerPixel;
};

// The type of a converted picture of the input: VIDEOINFOHEADER2 (112 bytes; interlace and picture
// aspect copied from a VIDEOINFOHEADER2 input) or VIDEOINFOHEADER (88 bytes); fixed-size samples,
// target rectangle the picture, the input's frame duration and the bit rate it gives.
void FillConvertedType(CMediaType* pmt, const AM_MEDIA_TYPE& input, bool videoInfo2, const ConvertedPicture& picture);

// SetMediaType of a converter's output: keeps its bitmap header and the length of one picture of
// it (rows of whole dwords); VFW_E_TYPE_NOT_ACCEPTED for a type without a video header.
HRESULT TakeOutputHeader(const CMediaType* pmt, BITMAPINFOHEADER* header, LONG* sampleLength);
