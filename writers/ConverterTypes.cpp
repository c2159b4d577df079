/*
 * Derives output picture types from an input type and reads back the type chosen for the output.
 * FillConvertedType builds a fresh format block from the input's timing and the given picture, and
 * TakeOutputHeader extracts the bitmap header and picture size from such a type. The height
 * helpers deal with the extra rows that decoders add.
 */
#include "writers/ConverterTypes.h"

#include "dshow/base/Errors.h"
#include "dshow/base/VideoFormats.h"

#include <cstring>

// Negative heights match none of the cases and come back unchanged.
LONG CropPaddedHeight(LONG height)
{
    if (height == 2176)
        return 2160;
    if (height == 736)
        return 720;
    if (height >= 1081 && height <= 1088)
        return 1080;
    return height;
}

LONG BitmapHeightOf(const AM_MEDIA_TYPE& mt)
{
    const BITMAPINFOHEADER* header = KobuVideoBitmapHeader(mt);
    return header ? header->biHeight : 0;
}

// The test is not symmetric: 1084 is accepted as an offer but not as the current height.
bool IsPaddingOnlyChange(LONG currentHeight, LONG offeredHeight)
{
    return (currentHeight == 1080 || currentHeight == 1088) &&
           (offeredHeight == 1080 || offeredHeight == 1084 || offeredHeight == 1088);
}

// input must not be the type held by pmt, since its format block is read again after pmt has been
// reset.
void FillConvertedType(CMediaType* pmt, const AM_MEDIA_TYPE& input, bool videoInfo2, const ConvertedPicture& picture)
{
    const REFERENCE_TIME frameTime = KobuAvgTimePerFrame(input);
    *pmt = CMediaType();  // frees what a reused type held
    pmt->SetType(&MEDIATYPE_Video);
    pmt->SetSubtype(&picture.subtype);
    pmt->SetSampleSize(static_cast<ULONG>(picture.imageSize));
    pmt->SetTemporalCompression(FALSE);

    BITMAPINFOHEADER* header = nullptr;
    VIDEOINFOHEADER* common = nullptr;  // the leading fields both layouts share
    if (videoInfo2) {
        pmt->SetFormatType(&FORMAT_VideoInfo2);
        auto* vih2 = reinterpret_cast<VIDEOINFOHEADER2*>(pmt->AllocFormatBuffer(sizeof(VIDEOINFOHEADER2)));
        std::memset(vih2, 0, sizeof *vih2);
        // Without a complete VIDEOINFOHEADER2 as input, the interlace flags and aspect ratio stay
        // zero from the memset.
        if (input.formattype == FORMAT_VideoInfo2 && input.pbFormat && input.cbFormat >= sizeof(VIDEOINFOHEADER2)) {
            const auto* in = reinterpret_cast<const VIDEOINFOHEADER2*>(input.pbFormat);
            vih2->dwInterlaceFlags = in->dwInterlaceFlags;
            vih2->dwPictAspectRatioX = in->dwPictAspectRatioX;
            vih2->dwPictAspectRatioY = in->dwPictAspectRatioY;
        }
        header = &vih2->bmiHeader;
        // Both structures begin with the same fields up to AvgTimePerFrame, so one pointer serves
        // both. bmiHeader lies at different offsets and needs its own pointer.
        common = reinterpret_cast<VIDEOINFOHEADER*>(vih2);
    } else {
        pmt->SetFormatType(&FORMAT_VideoInfo);
        auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(pmt->AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
        std::memset(vih, 0, sizeof *vih);
        header = &vih->bmiHeader;
        common = vih;
    }
    common->rcSource = RECT{0, 0, 0, 0};
    common->rcTarget = RECT{0, 0, picture.width, picture.height};
    common->dwBitRate = static_cast<DWORD>(static_cast<double>(frameTime) / 10000000.0 * picture.width *
                                           picture.height * picture.bytesPerPixel);
    common->dwBitErrorRate = 0;
    common->AvgTimePerFrame = frameTime;
    header->biSize = sizeof(BITMAPINFOHEADER);
    header->biWidth = picture.width;
    header->biHeight = picture.height;
    header->biPlanes = 1;
    header->biBitCount = picture.bitCount;
    header->biCompression = picture.compression;
    header->biSizeImage = static_cast<DWORD>(picture.imageSize);
}

// On rejection neither output parameter is touched; a null pmt is treated like a type without a
// video header.
HRESULT TakeOutputHeader(const CMediaType* pmt, BITMAPINFOHEADER* header, LONG* sampleLength)
{
    const BITMAPINFOHEADER* h = pmt ? KobuVideoBitmapHeader(*pmt) : nullptr;
    if (!h)
        return VFW_E_TYPE_NOT_ACCEPTED;
    *header = *h;
    // Rows are rounded up to 4 bytes: 10 pixels of 24 bits are 240 bits, (240 + 31) / 32 = 8
    // dwords, 32 bytes. A height of 5 or -5 gives 160, as the sign only marks the row order.
    const int64_t length = int64_t((h->biBitCount * int64_t(h->biWidth) + 31) / 32) * 4 * h->biHeight;
    *sampleLength = static_cast<LONG>(length < 0 ? -length : length);
    return S_OK;
}
