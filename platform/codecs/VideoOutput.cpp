/*
 * Offers the decoders' uncompressed picture types, reads an agreed type back into a buffer layout,
 * and writes decoded frames by that layout. The table of kinds serves both the offering and the
 * reading, and both size a picture with the same helpers, so the announced sample size and the
 * later layout agree. A caller fills types by position, passes the accepted one to
 * KobuGetVideoOutputLayout and hands the layout to the writer with each frame. The writer either
 * takes a direct path to YUY2 or goes through a scaler context that it keeps between frames.
 */
#include "codecs/VideoOutput.h"

#include "codecs/Yuv420ToYuy2Kernel.h"

#include <cstdlib>
#include <cstring>
#include <numeric>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace {

struct OutputKind {
    const GUID* subtype;
    int bits;
    int pixelFormat;
};

// The order here is the order of offering within each format block kind. YV12 maps to the
// U-before-V YUV420P, so its swapped planes are handled through swapChroma when writing.
const OutputKind kKinds[] = {
    {&MEDIASUBTYPE_NV12, 12, AV_PIX_FMT_NV12},
    {&MEDIASUBTYPE_YV12, 12, AV_PIX_FMT_YUV420P},
    {&MEDIASUBTYPE_YUY2, 16, AV_PIX_FMT_YUYV422},
    {&MEDIASUBTYPE_RGB32, 32, AV_PIX_FMT_BGRA},
};
constexpr int kKindCount = int(std::size(kKinds));

const OutputKind* FindKind(const GUID& subtype)
{
    for (const OutputKind& k : kKinds)
        if (*k.subtype == subtype)
            return &k;
    return nullptr;
}

// Twelve bits per pixel means 4:2:0 here, so NV12 counts as planar although its U and V share a
// plane.
bool Planar(const OutputKind& k) { return k.bits == 12; }

LONG RowBytes(const OutputKind& k, LONG bitmapWidth)
{
    if (Planar(k))
        return bitmapWidth;
    // Packed rows are padded to four bytes: a YUY2 bitmap 5 pixels wide has 10 bytes of pixels and
    // a stride of 12.
    return ((bitmapWidth * k.bits / 8) + 3) & ~3;
}

int64_t PictureBytes(const OutputKind& k, LONG bitmapWidth, LONG height)
{
    const int64_t row = RowBytes(k, bitmapWidth);
    // The chroma of 4:2:0 adds half the luma: 1920 by 1080 gives 2073600 + 1036800 = 3110400
    // bytes. The 64-bit row keeps the product from overflowing 32 bits.
    return Planar(k) ? row * height * 3 / 2 : row * height;
}

} // namespace

int KobuVideoOutputTypeCount() { return 2 * kKindCount; }

bool KobuFillVideoOutputType(int position, const KobuCodecInput& input, CMediaType* pmt)
{
    if (position < 0 || position >= KobuVideoOutputTypeCount())
        return false;
    // The first four positions carry a VIDEOINFOHEADER2 and the last four the older header.
    // Position 5 is thus YV12 (5 % 4 = 1) in a VIDEOINFOHEADER.
    const OutputKind& kind = kKinds[position % kKindCount];
    const bool vih2 = position < kKindCount;
    // 4:2:0 pictures have whole chroma samples.
    const LONG width = Planar(kind) || kind.bits == 16 ? (input.width + 1) & ~1 : input.width;
    const LONG height = Planar(kind) ? (input.height + 1) & ~1 : input.height;
    const int64_t size = PictureBytes(kind, width, height);

    pmt->InitMediaType();
    pmt->SetType(&MEDIATYPE_Video);
    pmt->SetSubtype(kind.subtype);
    pmt->SetTemporalCompression(FALSE);
    pmt->SetSampleSize(ULONG(size));
    BITMAPINFOHEADER* bih = nullptr;
    // The rectangles keep the true picture size while the bitmap may be rounded up. A 719 by 405
    // input offered as NV12 has a 720 by 406 bitmap and a 719 by 405 rectangle.
    const RECT rect{0, 0, LONG(input.width), LONG(input.height)};
    if (vih2) {
        pmt->SetFormatType(&FORMAT_VideoInfo2);
        auto* vih = reinterpret_cast<VIDEOINFOHEADER2*>(pmt->AllocFormatBuffer(sizeof(VIDEOINFOHEADER2)));
        if (!vih)
            return false;
        std::memset(vih, 0, sizeof(*vih));
        vih->rcSource = vih->rcTarget = rect;
        vih->AvgTimePerFrame = input.frameTime;
        vih->dwInterlaceFlags = input.interlaceFlags;
        int ax = input.aspectX, ay = input.aspectY;
        // Without a stated aspect the pixels are taken as square: 1920 by 1080 divides by 120 to
        // 16:9.
        if (ax <= 0 || ay <= 0) {
            ax = input.width;
            ay = input.height;
        }
        const int g = std::gcd(ax, ay);
        vih->dwPictAspectRatioX = DWORD(ax / g);
        vih->dwPictAspectRatioY = DWORD(ay / g);
        bih = &vih->bmiHeader;
    } else {
        pmt->SetFormatType(&FORMAT_VideoInfo);
        auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(pmt->AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
        if (!vih)
            return false;
        std::memset(vih, 0, sizeof(*vih));
        vih->rcSource = vih->rcTarget = rect;
        vih->AvgTimePerFrame = input.frameTime;
        bih = &vih->bmiHeader;
    }
    bih->biSize = sizeof(BITMAPINFOHEADER);
    bih->biWidth = width;
    bih->biHeight = height;
    bih->biPlanes = 1;
    bih->biBitCount = WORD(kind.bits);
    // The first field of a YUV subtype's GUID is its FOURCC. RGB32 has none and says BI_RGB; its
    // positive height makes the offered bitmap bottom-up.
    bih->biCompression = kind.bits == 32 ? BI_RGB : kind.subtype->Data1;
    bih->biSizeImage = DWORD(size);
    return true;
}

bool KobuGetVideoOutputLayout(const AM_MEDIA_TYPE& mt, KobuVideoOutputLayout* layout)
{
    *layout = KobuVideoOutputLayout{};
    const OutputKind* kind = FindKind(mt.subtype);
    if (mt.majortype != MEDIATYPE_Video || !kind || !mt.pbFormat)
        return false;
    const BITMAPINFOHEADER* bih = nullptr;
    // The block's length is checked against the header its format type names before that header is
    // read.
    if (mt.formattype == FORMAT_VideoInfo && mt.cbFormat >= sizeof(VIDEOINFOHEADER))
        bih = &reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat)->bmiHeader;
    else if (mt.formattype == FORMAT_VideoInfo2 && mt.cbFormat >= sizeof(VIDEOINFOHEADER2))
        bih = &reinterpret_cast<const VIDEOINFOHEADER2*>(mt.pbFormat)->bmiHeader;
    if (!bih || bih->biWidth <= 0 || bih->biHeight == 0)
        return false;
    const LONG bitmapHeight = std::labs(bih->biHeight);
    // Each chroma sample covers two columns and two rows, so an odd planar bitmap has no whole
    // chroma plane and is refused.
    if (Planar(*kind) && ((bih->biWidth & 1) || (bitmapHeight & 1)))
        return false;
    // Both headers begin with the source rectangle: the picture within a wider bitmap.
    const RECT& rc = *reinterpret_cast<const RECT*>(mt.pbFormat);
    layout->width = bih->biWidth;
    layout->height = bitmapHeight;
    // An empty rectangle, or one reaching past the bitmap, leaves the whole bitmap as the picture.
    // A 1920 wide rectangle in a 2048 wide NV12 bitmap gives width 1920 but stride 2048.
    if (rc.right > rc.left && rc.bottom > rc.top && rc.right <= bih->biWidth && rc.bottom <= bitmapHeight) {
        layout->width = rc.right - rc.left;
        layout->height = rc.bottom - rc.top;
    }
    layout->subtype = mt.subtype;
    layout->stride = RowBytes(*kind, bih->biWidth);
    // The sign of the height gives the row order for RGB only; YUV pictures are laid top-down
    // whichever sign they carry.
    layout->bottomUp = kind->bits == 32 && bih->biHeight > 0;
    layout->pixelFormat = kind->pixelFormat;
    layout->swapChroma = mt.subtype == MEDIASUBTYPE_YV12;
    layout->rows = bitmapHeight;
    layout->size = PictureBytes(*kind, bih->biWidth, bitmapHeight);
    return true;
}

KobuVideoFrameWriter::~KobuVideoFrameWriter()
{
    if (m_pContext)
        sws_freeContext(m_pContext);
}

bool KobuVideoFrameWriter::Write(const AVFrame* frame, BYTE* buffer, const KobuVideoOutputLayout& layout)
{
    if (!frame || !buffer || layout.pixelFormat < 0)
        return false;
    // The common case of a camcorder's pictures to YUY2 needs no scaler: it is the slowest step
    // of a burn-in otherwise.
    if (frame->format == AV_PIX_FMT_YUV420P && layout.pixelFormat == AV_PIX_FMT_YUYV422 &&
        frame->color_range != AVCOL_RANGE_JPEG && frame->width == layout.width && frame->height == layout.height &&
        frame->width % 2 == 0 && frame->height % 2 == 0 && frame->linesize[0] > 0 && frame->linesize[1] > 0 &&
        frame->linesize[2] > 0) {
        const int strides[3] = {frame->linesize[0], frame->linesize[1], frame->linesize[2]};
        ConvertYuv420ToYuy2(frame->data, strides, buffer, layout.stride, frame->width, frame->height);
        return true;
    }
    // A frame that names no matrix gets one by its height: 720 lines take BT.709, 480 or 576 lines
    // SMPTE 170M.
    const int colorspace = frame->colorspace == AVCOL_SPC_UNSPECIFIED
                               ? (frame->height > 576 ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M)
                               : frame->colorspace;
    const int fullRange = frame->color_range == AVCOL_RANGE_JPEG ? 1 : 0;
    const int key[8] = {frame->format, frame->width, frame->height, layout.pixelFormat,
                        layout.width,  layout.height, colorspace,  fullRange};
    // A change in any of the eight values rebuilds the context, matrix and range included, since
    // they are set on it only once, just below.
    if (!m_pContext || std::memcmp(key, m_key, sizeof(key)) != 0) {
        if (m_pContext)
            sws_freeContext(m_pContext);
        m_pContext = sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), layout.width,
                                    layout.height, AVPixelFormat(layout.pixelFormat), SWS_BICUBIC, nullptr, nullptr,
                                    nullptr);
        // The null context left by a failure makes the next call try again, even with an unchanged
        // key.
        if (!m_pContext)
            return false;
        const int* coefficients = sws_getCoefficients(colorspace);
        // Source and destination share one matrix, and the destination range is limited (0), so
        // full-range YUV is squeezed. Brightness 0 and 1 << 16 for contrast and saturation leave
        // the colours alone.
        sws_setColorspaceDetails(m_pContext, coefficients, fullRange, coefficients, 0, 0, 1 << 16, 1 << 16);
        std::memcpy(m_key, key, sizeof(key));
    }
    uint8_t* planes[4] = {};
    int strides[4] = {};
    // Chroma follows all rows of the bitmap, not just the picture's: 1080 lines in a 1088-row
    // bitmap with stride 1920 put it at byte 2088960.
    const int64_t lumaBytes = int64_t(layout.stride) * layout.rows;
    if (layout.pixelFormat == AV_PIX_FMT_NV12) {
        planes[0] = buffer;
        planes[1] = buffer + lumaBytes;
        strides[0] = strides[1] = layout.stride;
    } else if (layout.pixelFormat == AV_PIX_FMT_YUV420P) {
        const int64_t chroma = int64_t(layout.stride / 2) * (layout.rows / 2);
        planes[0] = buffer;
        BYTE* first = buffer + lumaBytes;
        // The scaler expects U in plane 1 and V in plane 2, so for YV12 the first chroma block in
        // the buffer is plane 2.
        planes[layout.swapChroma ? 2 : 1] = first;
        planes[layout.swapChroma ? 1 : 2] = first + chroma;
        strides[0] = layout.stride;
        strides[1] = strides[2] = layout.stride / 2;
    } else if (layout.bottomUp) {
        // The picture's top row goes into the buffer's last row, and the negative stride walks
        // upwards from there.
        planes[0] = buffer + lumaBytes - layout.stride;
        strides[0] = -layout.stride;
    } else {
        planes[0] = buffer;
        strides[0] = layout.stride;
    }
    return sws_scale(m_pContext, frame->data, frame->linesize, 0, frame->height, planes, strides) > 0;
}
