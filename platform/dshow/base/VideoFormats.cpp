/*
 * Describes uncompressed and DV pictures as DirectShow media types, reads such types back into a
 * memory layout, and converts pictures between layouts with libswscale. The fill functions build a
 * format block, KobuGetPictureLayout turns a media type into size, stride, direction and pixel
 * format, and KobuPictureRows turns that into a first row and a signed step. KobuPictureConverter
 * takes two such layouts, or raw planes, and scales from one to the other. It keeps its scaler
 * context and scratch buffer between calls, so concurrent calls on one object would share them.
 */
#include "dshow/base/VideoFormats.h"

#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

// 0 stands for a subtype this code does not handle, and KobuGetPictureLayout relies on that. The
// list must stay in step with KobuPixelFormat, which reports an unknown subtype as -1 instead.
int KobuBitsPerPixel(const GUID& subtype)
{
    if (subtype == MEDIASUBTYPE_RGB32 || subtype == MEDIASUBTYPE_ARGB32)
        return 32;
    if (subtype == MEDIASUBTYPE_RGB24)
        return 24;
    if (subtype == MEDIASUBTYPE_RGB565 || subtype == MEDIASUBTYPE_RGB555 || subtype == MEDIASUBTYPE_YUY2 ||
        subtype == MEDIASUBTYPE_UYVY)
        return 16;
    return 0;
}

int KobuPixelFormat(const GUID& subtype)
{
    // DirectShow names these colours from the high bits down, FFmpeg by their byte order in
    // memory, so RGB32 becomes BGRA and RGB24 becomes BGR24.
    if (subtype == MEDIASUBTYPE_RGB32 || subtype == MEDIASUBTYPE_ARGB32)
        return AV_PIX_FMT_BGRA;
    if (subtype == MEDIASUBTYPE_RGB24)
        return AV_PIX_FMT_BGR24;
    if (subtype == MEDIASUBTYPE_RGB565)
        return AV_PIX_FMT_RGB565LE;
    if (subtype == MEDIASUBTYPE_RGB555)
        return AV_PIX_FMT_RGB555LE;
    if (subtype == MEDIASUBTYPE_YUY2)
        return AV_PIX_FMT_YUYV422;
    if (subtype == MEDIASUBTYPE_UYVY)
        return AV_PIX_FMT_UYVY422;
    return -1;
}

// Starts the type afresh with a zeroed header. extraFormatBytes reserves room behind it for the
// caller to fill. The returned pointer leads into pmt's buffer and is good until that buffer is
// replaced.
VIDEOINFOHEADER* KobuFillVideoInfo(CMediaType* pmt, const GUID& subtype, LONG width, LONG height,
                                   REFERENCE_TIME frameTime, WORD bitCount, DWORD compression, LONG size,
                                   ULONG extraFormatBytes)
{
    pmt->InitMediaType();
    pmt->SetType(&MEDIATYPE_Video);
    pmt->SetSubtype(&subtype);
    pmt->SetFormatType(&FORMAT_VideoInfo);
    pmt->SetTemporalCompression(FALSE);
    pmt->SetSampleSize(static_cast<ULONG>(size));
    const ULONG formatSize = sizeof(VIDEOINFOHEADER) + extraFormatBytes;
    BYTE* format = pmt->AllocFormatBuffer(formatSize);
    std::memset(format, 0, formatSize);
    auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(format);
    vih->AvgTimePerFrame = frameTime;
    // A frame time of 0 leaves the bit rate 0 and avoids a division by zero. The product is
    // widened to 64 bits first: 614400 bytes at 400000 (40 ms) give 614400 * 8 * 25 = 122880000
    // bits per second.
    if (frameTime > 0)
        vih->dwBitRate = static_cast<DWORD>(LONGLONG(size) * 8 * UNITS / frameTime);
    vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih->bmiHeader.biWidth = width;
    vih->bmiHeader.biHeight = height;
    vih->bmiHeader.biPlanes = 1;
    vih->bmiHeader.biBitCount = bitCount;
    vih->bmiHeader.biCompression = compression;
    vih->bmiHeader.biSizeImage = static_cast<DWORD>(size);
    return vih;
}

void KobuFillVideoType(CMediaType* pmt, const GUID& subtype, LONG width, LONG height, REFERENCE_TIME frameTime)
{
    const int bpp = KobuBitsPerPixel(subtype);
    // Rows are padded to 4 bytes: 101 pixels at 24 bits are 303 bytes, and 303 + 3 = 306 is cut
    // down to 304.
    const LONG stride = ((width * bpp / 8) + 3) & ~3;
    // 5-6-5 pictures carry their colour masks after the header.
    const bool masks = subtype == MEDIASUBTYPE_RGB565;
    const bool yuv = subtype == MEDIASUBTYPE_YUY2 || subtype == MEDIASUBTYPE_UYVY;
    VIDEOINFOHEADER* vih = KobuFillVideoInfo(pmt, subtype, width, height, frameTime, static_cast<WORD>(bpp),
                                             yuv ? subtype.Data1 : masks ? BI_BITFIELDS : BI_RGB, stride * height,
                                             masks ? 3 * sizeof(DWORD) : 0);
    if (masks) {
        const DWORD colourMasks[3] = {0xF800, 0x07E0, 0x001F};
        std::memcpy(reinterpret_cast<BYTE*>(vih) + sizeof(VIDEOINFOHEADER), colourMasks, sizeof(colourMasks));
    }
}

bool KobuToVideoInfo2(CMediaType* pmt, DWORD aspectX, DWORD aspectY, DWORD interlaceFlags)
{
    if (*pmt->FormatType() != FORMAT_VideoInfo || pmt->FormatLength() < sizeof(VIDEOINFOHEADER) || !pmt->Format())
        return false;
    const auto* from = reinterpret_cast<const VIDEOINFOHEADER*>(pmt->Format());
    // What follows the header, such as the 12 bytes of RGB565 masks, is kept. bmiHeader ends both
    // structures, so these bytes still come straight after it.
    const ULONG extra = pmt->FormatLength() - ULONG(sizeof(VIDEOINFOHEADER));
    // Built apart, because from points into the format block that is about to be replaced.
    std::vector<BYTE> block(sizeof(VIDEOINFOHEADER2) + extra, 0);
    auto* to = reinterpret_cast<VIDEOINFOHEADER2*>(block.data());
    to->rcSource = from->rcSource;
    to->rcTarget = from->rcTarget;
    to->dwBitRate = from->dwBitRate;
    to->dwBitErrorRate = from->dwBitErrorRate;
    to->AvgTimePerFrame = from->AvgTimePerFrame;
    to->dwInterlaceFlags = interlaceFlags;
    to->dwPictAspectRatioX = aspectX;
    to->dwPictAspectRatioY = aspectY;
    to->bmiHeader = from->bmiHeader;
    std::memcpy(block.data() + sizeof(VIDEOINFOHEADER2), pmt->Format() + sizeof(VIDEOINFOHEADER), extra);
    pmt->SetFormatType(&FORMAT_VideoInfo2);
    return pmt->SetFormat(block.data(), ULONG(block.size()));
}

bool KobuPictureAspect(const AM_MEDIA_TYPE& mt, DWORD* aspectX, DWORD* aspectY)
{
    if (mt.formattype != FORMAT_VideoInfo2 || mt.cbFormat < sizeof(VIDEOINFOHEADER2) || !mt.pbFormat)
        return false;
    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER2*>(mt.pbFormat);
    if (!vih->dwPictAspectRatioX || !vih->dwPictAspectRatioY)
        return false;
    *aspectX = vih->dwPictAspectRatioX;
    *aspectY = vih->dwPictAspectRatioY;
    return true;
}

void KobuFillDvVideoType(CMediaType* pmt, bool pal)
{
    pmt->InitMediaType();
    pmt->SetType(&MEDIATYPE_Video);
    pmt->SetSubtype(&MEDIASUBTYPE_dvsd);
    pmt->SetFormatType(&FORMAT_VideoInfo);
    pmt->SetTemporalCompression(FALSE);
    const LONG size = pal ? 144000 : 120000;
    pmt->SetSampleSize(static_cast<ULONG>(size));
    auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(pmt->AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
    std::memset(vih, 0, sizeof(*vih));
    const LONG height = pal ? 576 : 480;
    vih->AvgTimePerFrame = pal ? 400000 : 333667;
    // For PAL, 144000 bytes at 400000 per frame give 144000 * 8 * 25 = 28800000 bits per second.
    vih->dwBitRate = static_cast<DWORD>(LONGLONG(size) * 8 * UNITS / vih->AvgTimePerFrame);
    vih->rcSource = RECT{0, 0, 720, height};
    vih->rcTarget = vih->rcSource;
    vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih->bmiHeader.biWidth = 720;
    vih->bmiHeader.biHeight = height;
    vih->bmiHeader.biPlanes = 1;
    vih->bmiHeader.biBitCount = 24;
    vih->bmiHeader.biCompression = MEDIASUBTYPE_dvsd.Data1;
    vih->bmiHeader.biSizeImage = static_cast<DWORD>(size);
}

const BITMAPINFOHEADER* KobuVideoBitmapHeader(const AM_MEDIA_TYPE& mt)
{
    if (!mt.pbFormat)
        return nullptr;
    // The length is tested before the cast, so a truncated block yields null. The result points
    // into mt's format block and must not outlive it.
    if (mt.formattype == FORMAT_VideoInfo && mt.cbFormat >= sizeof(VIDEOINFOHEADER))
        return &reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat)->bmiHeader;
    if (mt.formattype == FORMAT_VideoInfo2 && mt.cbFormat >= sizeof(VIDEOINFOHEADER2))
        return &reinterpret_cast<const VIDEOINFOHEADER2*>(mt.pbFormat)->bmiHeader;
    return nullptr;
}

REFERENCE_TIME KobuAvgTimePerFrame(const AM_MEDIA_TYPE& mt)
{
    if (!mt.pbFormat)
        return 0;
    if (mt.formattype == FORMAT_VideoInfo && mt.cbFormat >= sizeof(VIDEOINFOHEADER))
        return reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat)->AvgTimePerFrame;
    if (mt.formattype == FORMAT_VideoInfo2 && mt.cbFormat >= sizeof(VIDEOINFOHEADER2))
        return reinterpret_cast<const VIDEOINFOHEADER2*>(mt.pbFormat)->AvgTimePerFrame;
    return 0;
}

bool KobuGetPictureLayout(const AM_MEDIA_TYPE& mt, KobuPictureLayout* layout)
{
    *layout = KobuPictureLayout{};
    const BITMAPINFOHEADER* bih = KobuVideoBitmapHeader(mt);
    const int bpp = KobuBitsPerPixel(mt.subtype);
    // A negative height is legal and marks a top-down bitmap; a height of 0 or a width below 1 is
    // refused, with layout left in its default state.
    if (!bih || !bpp || bih->biWidth <= 0 || bih->biHeight == 0)
        return false;
    // Both VIDEOINFOHEADER and VIDEOINFOHEADER2 start with the source rectangle.
    const RECT& rc = *reinterpret_cast<const RECT*>(mt.pbFormat);
    const LONG bitmapHeight = std::labs(bih->biHeight);
    layout->width = bih->biWidth;
    layout->height = bitmapHeight;
    // A source rectangle that fits the bitmap narrows the picture; an empty one, as
    // KobuFillVideoInfo leaves it, means the whole bitmap.
    if (rc.right > rc.left && rc.bottom > rc.top && rc.right <= bih->biWidth && rc.bottom <= bitmapHeight) {
        layout->width = rc.right - rc.left;
        layout->height = rc.bottom - rc.top;
    }
    layout->bitsPerPixel = bpp;
    // Taken from the bitmap width, not the picture width: with 720 of 736 pixels used at 24 bits,
    // rows are 2208 bytes apart rather than 2160.
    layout->stride = ((bih->biWidth * bpp / 8) + 3) & ~3;
    const bool yuv = mt.subtype == MEDIASUBTYPE_YUY2 || mt.subtype == MEDIASUBTYPE_UYVY;
    // YUV rows run downwards whatever the sign of the height; RGB rows do so just for a negative
    // one.
    layout->topDown = yuv || bih->biHeight < 0;
    layout->pixelFormat = KobuPixelFormat(mt.subtype);
    return true;
}

// Finds the top row and the way to the one below it. In a bottom-up picture with 480 rows of 1920
// bytes, the top row starts at 479 * 1920 = 919680 and the step is -1920.
void KobuPictureRows(BYTE* buffer, const KobuPictureLayout& layout, uint8_t** first, int* step)
{
    if (layout.topDown) {
        *first = buffer;
        *step = layout.stride;
    } else {
        *first = buffer + size_t(layout.height - 1) * size_t(layout.stride);
        *step = -layout.stride;
    }
}

namespace {

void KeepBuffer(void*, uint8_t*) {}

// A frame over memory the caller owns: the scaler's frame interface holds references to it.
AVFrame* WrapFrame(const uint8_t* const data[4], const int stride[4], int format, int width, int height)
{
    AVFrame* frame = av_frame_alloc();
    if (!frame)
        return nullptr;
    for (int i = 0; i < 4; ++i) {
        frame->data[i] = const_cast<uint8_t*>(data[i]);
        frame->linesize[i] = stride[i];
    }
    frame->format = format;
    frame->width = width;
    frame->height = height;
    // The size of 1 is nominal: pixels are reached through data and linesize, and the buffer just
    // gives the frame something to count references on.
    frame->buf[0] = av_buffer_create(const_cast<uint8_t*>(data[0]), 1, KeepBuffer, nullptr, 0);
    if (!frame->buf[0])
        av_frame_free(&frame);
    return frame;
}

} // namespace

bool KobuPictureConverter::ScaleFrames(const uint8_t* const src[4], const int srcStride[4], int srcFormat,
                                       int srcWidth, int srcHeight, uint8_t* const dst[4], const int dstStride[4],
                                       int dstFormat, int dstWidth, int dstHeight)
{
    // The scaler's slice threads work through its frame interface.
    AVFrame* in = WrapFrame(src, srcStride, srcFormat, srcWidth, srcHeight);
    AVFrame* out = WrapFrame(dst, dstStride, dstFormat, dstWidth, dstHeight);
    // Either frame may be null after a failed allocation; av_frame_free accepts that, so success
    // and failure share one clean-up path.
    const bool ok = in && out && sws_scale_frame(m_pContext, out, in) >= 0;
    av_frame_free(&in);
    av_frame_free(&out);
    return ok;
}

KobuPictureConverter::~KobuPictureConverter()
{
    if (m_pContext)
        sws_freeContext(m_pContext);
}

bool KobuPictureConverter::Convert(const uint8_t* const src[4], const int srcStride[4], int srcFormat, int srcWidth,
                                   int srcHeight, uint8_t* const dst[4], const int dstStride[4], int dstFormat,
                                   int dstWidth, int dstHeight)
{
    // The context is rebuilt when one of these values differs from the last build. m_threads is
    // outside the key and is read at a build.
    const int key[7] = {srcFormat, srcWidth, srcHeight, dstFormat, dstWidth, dstHeight, m_bt709 ? 1 : 0};
    if (!m_pContext || std::memcmp(key, m_key, sizeof(key)) != 0) {
        if (m_pContext)
            sws_freeContext(m_pContext);
        m_pContext = sws_alloc_context();
        if (!m_pContext)
            return false;
        av_opt_set_int(m_pContext, "srcw", srcWidth, 0);
        av_opt_set_int(m_pContext, "srch", srcHeight, 0);
        av_opt_set_int(m_pContext, "src_format", srcFormat, 0);
        av_opt_set_int(m_pContext, "dstw", dstWidth, 0);
        av_opt_set_int(m_pContext, "dsth", dstHeight, 0);
        av_opt_set_int(m_pContext, "dst_format", dstFormat, 0);
        av_opt_set_int(m_pContext, "sws_flags", SWS_BICUBIC, 0);
        av_opt_set_int(m_pContext, "threads", m_threads, 0);
        if (sws_init_context(m_pContext, nullptr, nullptr) < 0) {
            sws_freeContext(m_pContext);
            // Null makes the next call build again instead of using a freed context.
            m_pContext = nullptr;
            return false;
        }
        if (m_bt709) {
            const int* matrix = sws_getCoefficients(SWS_CS_ITU709);
            // Both ranges are 0, meaning limited. Brightness 0 changes nothing, nor do contrast
            // and saturation at 1 << 16, which is 1.0 in 16.16 fixed point.
            sws_setColorspaceDetails(m_pContext, matrix, 0, matrix, 0, 0, 1 << 16, 1 << 16);
        }
        std::memcpy(m_key, key, sizeof(key));
    }
    // The SIMD converters write whole groups of 16 pixels: a row that ends inside a group spills
    // into what follows it (the next row, or past the buffer). Such rows go through a roomier buffer.
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(AVPixelFormat(dstFormat));
    // Planar targets take the direct way, since the scratch buffer has a single plane.
    const bool packed = desc && !(desc->flags & AV_PIX_FMT_FLAG_PLANAR);
    if (!packed || dstWidth % 16 == 0) {
        if (m_threads == 1)
            return sws_scale(m_pContext, src, srcStride, 0, srcHeight, dst, dstStride) > 0;
        return ScaleFrames(src, srcStride, srcFormat, srcWidth, srcHeight, dst, dstStride, dstFormat, dstWidth,
                           dstHeight);
    }
    const int bytesPerPixel = av_get_bits_per_pixel(desc) / 8;
    // Room for 16 more pixels, rounded up to 64 bytes: 1366 pixels of 4 bytes give 1382 * 4 + 63 =
    // 5591, cut down to 5568. The spare row added below takes a spill from the last one.
    const int stride = ((dstWidth + 16) * bytesPerPixel + 63) & ~63;
    m_scratch.resize(size_t(stride) * size_t(dstHeight + 1));
    uint8_t* const scratch[4] = {m_scratch.data(), nullptr, nullptr, nullptr};
    const int scratchStride[4] = {stride, 0, 0, 0};
    if (sws_scale(m_pContext, src, srcStride, 0, srcHeight, scratch, scratchStride) <= 0)
        return false;
    const size_t row = size_t(dstWidth) * size_t(bytesPerPixel);
    // Copies just the visible bytes, 1366 * 4 = 5464 in that example. The signed offset lets a
    // negative stride walk up through a bottom-up target.
    for (int y = 0; y < dstHeight; ++y)
        std::memcpy(dst[0] + ptrdiff_t(y) * dstStride[0], m_scratch.data() + size_t(y) * size_t(stride), row);
    return true;
}

// Both pictures are addressed from their top row, so a bottom-up source comes out upright in a
// top-down target and the reverse. One plane is enough, since KobuPixelFormat yields packed
// formats.
bool KobuPictureConverter::Convert(const BYTE* src, const KobuPictureLayout& from, BYTE* dst,
                                   const KobuPictureLayout& to)
{
    if (from.pixelFormat < 0 || to.pixelFormat < 0)
        return false;
    uint8_t* srcFirst = nullptr;
    uint8_t* dstFirst = nullptr;
    int srcStep = 0, dstStep = 0;
    KobuPictureRows(const_cast<BYTE*>(src), from, &srcFirst, &srcStep);
    KobuPictureRows(dst, to, &dstFirst, &dstStep);
    const uint8_t* srcPlanes[4] = {srcFirst, nullptr, nullptr, nullptr};
    const int srcStrides[4] = {srcStep, 0, 0, 0};
    uint8_t* dstPlanes[4] = {dstFirst, nullptr, nullptr, nullptr};
    const int dstStrides[4] = {dstStep, 0, 0, 0};
    return Convert(srcPlanes, srcStrides, from.pixelFormat, from.width, from.height, dstPlanes, dstStrides,
                   to.pixelFormat, to.width, to.height);
}
