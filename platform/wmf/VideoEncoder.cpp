/*
 * Turns uncompressed pictures into WMV2 packets in two stages. Open sets up the codec context, the
 * picture pool and the converter, and must succeed before the stages run. Convert deinterlaces a
 * sample through Rows and scales it into a pooled 4:2:0 frame; Encode numbers that frame and codes
 * it. The stages can run on two threads because Convert works on the converter, the blend buffer
 * and the pool, while Encode works on the codec's state and the frame counter.
 */
#include "wmf/VideoEncoder.h"

#include "wmf/CodecList.h"

#include "win32/ProcessorAffinity.h"

#include <algorithm>
#include <cstring>
#include <limits>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixfmt.h>
}

// Frames still in use may hold pool buffers: av_buffer_pool_uninit only marks the pool, which is
// freed once the last buffer has come back.
KobuWmvEncoder::~KobuWmvEncoder()
{
    av_buffer_pool_uninit(&m_pictures);
    avcodec_free_context(&m_context);
}

int KobuWmvEncoder::Quantiser(DWORD quality)
{
    // Quantiser 1 clips the coefficients of these codecs and looks worse than 2.
    const int q = int(std::clamp<DWORD>(quality, 1, 100));
    // The 49 rounds the division by 99 to the nearest step: quality 100 gives 2 + 49 / 99 = 2,
    // quality 50 gives 2 + 1499 / 99 = 17 and quality 1 gives 2 + 2920 / 99 = 31.
    return 2 + ((100 - q) * 29 + 49) / 99;
}

HRESULT KobuWmvEncoder::Open(const Settings& settings)
{
    m_settings = settings;
    if (*settings.input.Type() != MEDIATYPE_Video || !KobuGetPictureLayout(settings.input, &m_layout) ||
        m_layout.pixelFormat < 0 || settings.width <= 0 || settings.height <= 0 || settings.width > 16384 ||
        settings.height > 16384)
        return NS_E_INVALID_INPUT_FORMAT;
    if (!KobuCanEncodeVideo(WMMEDIASUBTYPE_WMV2))
        return NS_E_VIDEO_CODEC_NOT_INSTALLED;
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_WMV2);
    m_context = avcodec_alloc_context3(codec);
    if (!m_context)
        return E_OUTOFMEMORY;
    const REFERENCE_TIME duration = settings.frameDuration > 0 ? settings.frameDuration : 400000;
    AVRational frame{0, 0};
    // Durations count 100-nanosecond units, so 400000 over 10000000 reduces to a time base of
    // 1/25, and the frame rate is its inverse, 25/1.
    av_reduce(&frame.num, &frame.den, duration, 10000000, std::numeric_limits<int>::max());
    m_context->time_base = frame;
    m_context->framerate = AVRational{frame.den, frame.num};
    // 4:2:0 pictures of this codec have even sizes: an odd one loses its last column or row to
    // the scaler.
    m_settings.width = std::max<LONG>(settings.width & ~1, 2);
    m_settings.height = std::max<LONG>(settings.height & ~1, 2);
    m_context->width = m_settings.width;
    m_context->height = m_settings.height;
    m_context->pix_fmt = AV_PIX_FMT_YUV420P;
    m_context->max_b_frames = 0;
    const LONGLONG spacing = settings.keyFrameSpacing > 0 ? settings.keyFrameSpacing : 50000000;
    // Adding half a duration rounds to the nearest whole picture: a spacing of 50000000 at a
    // duration of 333667 gives 150. The clamp also keeps the cast to int in range.
    m_context->gop_size = int(std::clamp<LONGLONG>((spacing + duration / 2) / duration, 1, 100000));
    // The first flag makes the encoder hold to global_quality instead of a bit rate; the second
    // puts its headers in extradata, which FillParameters copies out.
    m_context->flags |= AV_CODEC_FLAG_QSCALE | AV_CODEC_FLAG_GLOBAL_HEADER;
    m_context->global_quality = Quantiser(settings.quality) * FF_QP2LAMBDA;
    m_context->thread_count = 1;
    if (avcodec_open2(m_context, codec, nullptr) < 0)
        return NS_E_VIDEO_CODEC_ERROR;
    // Pictures the encoder still holds keep their memory; the others come back for the next ones.
    const int size = av_image_get_buffer_size(AV_PIX_FMT_YUV420P, m_settings.width, m_settings.height, 32);
    m_pictures = size > 0 ? av_buffer_pool_init(size_t(size) + 64, nullptr) : nullptr;
    if (!m_pictures)
        return E_OUTOFMEMORY;
    // The encoder has no threads of its own; the conversion takes the processors it may have.
    m_converter.SetThreads(std::min(KobuAffinityProcessorCount(), 8));
    return S_OK;
}

HRESULT KobuWmvEncoder::FillParameters(AVCodecParameters* parameters) const
{
    if (!m_context)
        return NS_E_INVALID_REQUEST;
    return avcodec_parameters_from_context(parameters, m_context) < 0 ? E_OUTOFMEMORY : S_OK;
}

void KobuWmvEncoder::Rows(const BYTE* data, KobuPictureLayout* layout, const uint8_t** first, int* step)
{
    uint8_t* row = nullptr;
    KobuPictureRows(const_cast<BYTE*>(data), *layout, &row, step);
    *first = row;
    if (m_settings.deinterlaceMode == 2 && layout->height >= 2) {
        // One field: every other line from the first, at half the height.
        *step *= 2;
        layout->height /= 2;
    } else if (m_settings.deinterlaceMode == 1 && layout->height >= 3) {
        // Both fields blended: each line with half of each neighbour, in display order.
        const size_t width = size_t(layout->width) * size_t(layout->bitsPerPixel / 8);
        const int h = layout->height;
        m_blended.resize(width * size_t(h));
        for (int y = 0; y < h; ++y) {
            // The first and last lines stand in for the neighbours they lack. The weights 1, 2, 1
            // add up to 4 and the added 2 rounds: 255 between two zeros gives (510 + 2) >> 2 =
            // 128.
            const uint8_t* above = row + ptrdiff_t(std::max(y - 1, 0)) * *step;
            const uint8_t* line = row + ptrdiff_t(y) * *step;
            const uint8_t* below = row + ptrdiff_t(std::min(y + 1, h - 1)) * *step;
            uint8_t* out = m_blended.data() + size_t(y) * width;
            for (size_t x = 0; x < width; ++x)
                out[x] = uint8_t((above[x] + 2 * line[x] + below[x] + 2) >> 2);
        }
        *first = m_blended.data();
        *step = int(width);
    }
}

HRESULT KobuWmvEncoder::Convert(const BYTE* data, DWORD length, AVFrame* frame)
{
    if (!m_context)
        return NS_E_INVALID_REQUEST;
    if (!data || uint64_t(length) < uint64_t(m_layout.stride) * uint64_t(m_layout.height))
        return NS_E_INVALID_INPUT_FORMAT;
    // Unreferencing resets the frame's fields as well as releasing its old picture, so format and
    // size are set again below.
    av_frame_unref(frame);
    frame->buf[0] = av_buffer_pool_get(m_pictures);
    if (!frame->buf[0])
        return E_OUTOFMEMORY;
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = m_settings.width;
    frame->height = m_settings.height;
    // The alignment of 32 must match the one Open used for the pool's buffer size, or the planes
    // could run past the buffer.
    av_image_fill_arrays(frame->data, frame->linesize, frame->buf[0]->data, AV_PIX_FMT_YUV420P, frame->width,
                         frame->height, 32);
    KobuPictureLayout layout = m_layout;
    const uint8_t* first = nullptr;
    int step = 0;
    Rows(data, &layout, &first, &step);
    const uint8_t* src[4] = {first, nullptr, nullptr, nullptr};
    const int srcStride[4] = {step, 0, 0, 0};
    if (!m_converter.Convert(src, srcStride, layout.pixelFormat, layout.width, layout.height, frame->data,
                             frame->linesize, AV_PIX_FMT_YUV420P, m_settings.width, m_settings.height))
        return NS_E_VIDEO_CODEC_ERROR;
    return S_OK;
}

HRESULT KobuWmvEncoder::Encode(AVFrame* frame, AVPacket* packet)
{
    if (!m_context)
        return NS_E_INVALID_REQUEST;
    // Timestamps count pictures in time_base units, so at 1/25 the picture numbered 50 stands at
    // two seconds.
    frame->pts = m_frames++;
    frame->quality = m_context->global_quality;
    frame->pict_type = AV_PICTURE_TYPE_NONE;
    if (avcodec_send_frame(m_context, frame) < 0)
        return NS_E_VIDEO_CODEC_ERROR;
    // The encoder keeps no pictures back: each one gives its packet at once.
    return avcodec_receive_packet(m_context, packet) < 0 ? NS_E_VIDEO_CODEC_ERROR : S_OK;
}
