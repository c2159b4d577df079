#include "vfw/PictureEncoder.h"

#include "dshow/base/Guids.h"
#include "win32/ProcessorAffinity.h"

#include <cstdlib>
#include <cstring>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libavutil/rational.h>
}

namespace {
// The rows belong to the caller; the codec only reads them.
void LeaveBuffer(void*, uint8_t*) {}
}   // namespace

CKobuPictureEncoder::~CKobuPictureEncoder() { Close(); }

bool CKobuPictureEncoder::TakesSubtype(const GUID& subtype) const
{
    return subtype == MEDIASUBTYPE_RGB24 || subtype == MEDIASUBTYPE_RGB32 ||
           (subtype == MEDIASUBTYPE_ARGB32 && m_setup.keepsAlpha);
}

int CKobuPictureEncoder::EncoderFormat(const GUID& subtype, LONG height) const
{
    if (m_setup.codecId == AV_CODEC_ID_MJPEG)
        return AV_PIX_FMT_YUVJ420P;
    if (m_setup.codecId == AV_CODEC_ID_DVVIDEO)
        return height == 480 ? AV_PIX_FMT_YUV411P : AV_PIX_FMT_YUV420P;
    // RGB32 carries no alpha: its fourth byte is left out.
    if (m_setup.keepsAlpha && subtype == MEDIASUBTYPE_ARGB32)
        return AV_PIX_FMT_BGRA;
    return AV_PIX_FMT_0RGB32;
}

int CKobuPictureEncoder::BitCount(const GUID& inputSubtype) const
{
    return EncoderFormat(inputSubtype, 0) == AV_PIX_FMT_BGRA ? 32 : 24;
}

bool CKobuPictureEncoder::TakesSize(LONG width, LONG height) const
{
    if (m_setup.codecId == AV_CODEC_ID_DVVIDEO)
        return width == 720 && (height == 576 || height == 480);
    return width > 0 && height > 0;
}

// Lossless compression of noise may exceed the picture itself.
LONG CKobuPictureEncoder::BufferSize(LONG width, LONG height) { return width * height * 5 + 65536; }

HRESULT CKobuPictureEncoder::Open(const KobuPictureLayout& layout, const GUID& subtype, REFERENCE_TIME frameTime)
{
    Close();
    const AVCodec* codec = avcodec_find_encoder(AVCodecID(m_setup.codecId));
    if (!codec || !TakesSize(layout.width, layout.height))
        return E_FAIL;
    m_pCodec = avcodec_alloc_context3(codec);
    m_pFrame = av_frame_alloc();
    m_pSpare = av_frame_alloc();
    m_pBorrowed = av_frame_alloc();
    m_pPacket = av_packet_alloc();
    if (!m_pCodec || !m_pFrame || !m_pSpare || !m_pBorrowed || !m_pPacket) {
        Close();
        return E_OUTOFMEMORY;
    }
    m_pCodec->width = layout.width;
    m_pCodec->height = layout.height;
    m_pCodec->pix_fmt = AVPixelFormat(EncoderFormat(subtype, layout.height));
    AVRational timeBase{1, 25};
    if (m_setup.codecId == AV_CODEC_ID_DVVIDEO)
        timeBase = layout.height == 480 ? AVRational{1001, 30000} : AVRational{1, 25};
    else if (frameTime > 0)
        av_reduce(&timeBase.num, &timeBase.den, frameTime, 10000000, INT32_MAX);
    m_pCodec->time_base = timeBase;
    m_pCodec->thread_count = KobuAffinityProcessorCount();
    m_pCodec->thread_type = FF_THREAD_SLICE;
    // The colour conversion costs as much as the coding: it takes the same cores.
    m_converter.SetThreads(m_pCodec->thread_count);
    if (m_setup.codecId == AV_CODEC_ID_FFV1) {
        // Version 3 cuts each picture into slices that are compressed side by side.
        m_pCodec->level = 3;
        m_pCodec->slices = 16;
    }
    if (m_setup.codecId == AV_CODEC_ID_MJPEG) {
        m_pCodec->color_range = AVCOL_RANGE_JPEG;
        m_pCodec->flags |= AV_CODEC_FLAG_QSCALE;
        m_pCodec->global_quality = FF_QP2LAMBDA * m_qualityScale;
    }
    if (avcodec_open2(m_pCodec, codec, nullptr) < 0) {
        Close();
        return E_FAIL;
    }
    m_pFrame->format = m_pCodec->pix_fmt;
    m_pFrame->width = m_pCodec->width;
    m_pFrame->height = m_pCodec->height;
    m_pFrame->color_range = m_pCodec->color_range;
    if (av_frame_get_buffer(m_pFrame, 0) < 0) {
        Close();
        return E_OUTOFMEMORY;
    }
    m_pSpare->format = m_pFrame->format;
    m_pSpare->width = m_pFrame->width;
    m_pSpare->height = m_pFrame->height;
    m_pSpare->color_range = m_pFrame->color_range;
    m_pictures = 0;
    m_tried = false;
    m_atOnce = false;
    return S_OK;
}

void CKobuPictureEncoder::Close()
{
    avcodec_free_context(&m_pCodec);
    av_frame_free(&m_pFrame);
    av_frame_free(&m_pSpare);
    av_frame_free(&m_pBorrowed);
    av_packet_free(&m_pPacket);
}

bool CKobuPictureEncoder::BorrowsPicture(const KobuPictureLayout& layout) const
{
    // A codec that codes each picture at once and never reads an earlier one again is done with
    // the rows on return, even when it keeps a reference (FFV1 keeps the last): intra-only codecs,
    // and FFV1, whose pictures carry only the coder's state from one to the next, never pixels.
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(m_pCodec->codec_id);
    const bool intra = m_pCodec->codec_id == AV_CODEC_ID_FFV1 ||
                       (descriptor && (descriptor->props & AV_CODEC_PROP_INTRA_ONLY));
    return m_atOnce && intra &&
           layout.pixelFormat == m_pFrame->format && layout.width == m_pFrame->width &&
           layout.height == m_pFrame->height && !(m_pCodec->active_thread_type & FF_THREAD_FRAME);
}

std::vector<BYTE> CKobuPictureEncoder::ExtraData() const
{
    if (!m_pCodec || !m_pCodec->extradata)
        return {};
    return std::vector<BYTE>(m_pCodec->extradata, m_pCodec->extradata + m_pCodec->extradata_size);
}

HRESULT CKobuPictureEncoder::Encode(BYTE* picture, const KobuPictureLayout& layout, BYTE* out, LONG room,
                                    LONG* written)
{
    *written = 0;
    if (!m_pCodec || !picture || !out)
        return E_UNEXPECTED;
    uint8_t* first = nullptr;
    int step = 0;
    KobuPictureRows(picture, layout, &first, &step);
    AVFrame* sent = m_pFrame;
    if (BorrowsPicture(layout)) {
        // The picture is already in the codec's own format: the codec reads the caller's rows.
        av_frame_unref(m_pBorrowed);
        m_pBorrowed->buf[0] = av_buffer_create(picture, size_t(layout.height) * size_t(std::abs(step)),
                                               LeaveBuffer, nullptr, AV_BUFFER_FLAG_READONLY);
        if (!m_pBorrowed->buf[0])
            return E_OUTOFMEMORY;
        m_pBorrowed->data[0] = first;
        m_pBorrowed->linesize[0] = step;
        m_pBorrowed->format = m_pFrame->format;
        m_pBorrowed->width = m_pFrame->width;
        m_pBorrowed->height = m_pFrame->height;
        m_pBorrowed->color_range = m_pFrame->color_range;
        sent = m_pBorrowed;
    } else {
        // A codec may keep the last picture it was given (FFV1 does): the next one goes into the
        // spare buffer rather than into a copy of the kept one that is written over at once.
        if (!av_frame_is_writable(m_pFrame))
            std::swap(m_pFrame, m_pSpare);
        if (m_pFrame->buf[0] ? av_frame_make_writable(m_pFrame) < 0 : av_frame_get_buffer(m_pFrame, 0) < 0)
            return E_OUTOFMEMORY;
        sent = m_pFrame;
        const uint8_t* planes[4] = {first, nullptr, nullptr, nullptr};
        const int strides[4] = {step, 0, 0, 0};
        if (!m_converter.Convert(planes, strides, layout.pixelFormat, layout.width, layout.height, m_pFrame->data,
                                 m_pFrame->linesize, m_pFrame->format, m_pFrame->width, m_pFrame->height))
            return E_FAIL;
    }
    sent->pts = m_pictures++;
    const int sentResult = avcodec_send_frame(m_pCodec, sent);
    if (sent == m_pBorrowed && sentResult < 0)
        av_frame_unref(m_pBorrowed);
    if (sentResult < 0)
        return E_FAIL;
    const int received = avcodec_receive_packet(m_pCodec, m_pPacket);
    if (!m_tried) {
        m_tried = true;
        m_atOnce = received == 0;
    } else if (received != 0) {
        // Held back after all: the caller's rows will have changed by the time it is coded.
        m_atOnce = false;
    }
    if (sent == m_pBorrowed)
        av_frame_unref(m_pBorrowed);
    if (received == AVERROR(EAGAIN))
        return S_FALSE;
    if (received < 0)
        return E_FAIL;
    HRESULT hr = S_OK;
    if (m_pPacket->size > room) {
        hr = E_FAIL;
    } else {
        std::memcpy(out, m_pPacket->data, size_t(m_pPacket->size));
        *written = m_pPacket->size;
    }
    av_packet_unref(m_pPacket);
    return hr;
}
