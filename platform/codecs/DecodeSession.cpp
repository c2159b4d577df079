/*
 * Feeds samples to a libavcodec decoder and passes the decoded frames to a caller's sink. Open
 * builds the decoder and optional parser; Decode turns a sample into padded packets, SendPacket
 * pushes them and ReceiveFrames collects what is ready. Drain empties parser and decoder at the
 * end of a stream, and Flush discards their contents. The calls share one packet, frame and input
 * buffer without a lock, so a session serves one thread at a time.
 */
#include "codecs/DecodeSession.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

KobuDecodeSession::~KobuDecodeSession() { Close(); }

bool KobuDecodeSession::Open(const KobuCodecInput& input, int threads)
{
    Close();
    m_input = input;
    const AVCodec* codec = avcodec_find_decoder(AVCodecID(input.codecId));
    if (!codec)
        return false;
    m_pContext = avcodec_alloc_context3(codec);
    m_pPacket = av_packet_alloc();
    m_pFrame = av_frame_alloc();
    if (!m_pContext || !m_pPacket || !m_pFrame) {
        Close();
        return false;
    }
    // Ticks are 100 ns, so a 40 ms frame lasts 400000 of them and sample times need no rescaling.
    m_pContext->pkt_timebase = AVRational{1, 10000000};
    m_pContext->time_base = AVRational{1, 10000000};
    if (input.width > 0) {
        m_pContext->width = input.width;
        m_pContext->height = input.height;
    }
    if (input.sampleRate > 0) {
        m_pContext->sample_rate = input.sampleRate;
        av_channel_layout_default(&m_pContext->ch_layout, input.channels);
    }
    if (!input.extradata.empty()) {
        // Must come from libav's allocator, since avcodec_free_context frees it with the context.
        // The zeroed padding is there because libav's bit readers may read past the end.
        m_pContext->extradata = static_cast<uint8_t*>(av_mallocz(input.extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!m_pContext->extradata) {
            Close();
            return false;
        }
        std::memcpy(m_pContext->extradata, input.extradata.data(), input.extradata.size());
        m_pContext->extradata_size = int(input.extradata.size());
    }
    m_pContext->thread_count = threads > 0 ? threads : 1;
    m_pContext->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    if (avcodec_open2(m_pContext, codec, nullptr) < 0) {
        Close();
        return false;
    }
    if (input.needsParser && !OpenParser()) {
        Close();
        return false;
    }
    return true;
}

// A null parser isn't a failure: Decode then sends whole samples. Any earlier parser is closed
// first, which lets Flush use this as a reset.
bool KobuDecodeSession::OpenParser()
{
    if (m_pParser)
        av_parser_close(m_pParser);
    m_pParser = av_parser_init(m_input.codecId);
    // A codec without a parser takes the samples as they come.
    return true;
}

void KobuDecodeSession::Close()
{
    if (m_pParser)
        av_parser_close(m_pParser);
    m_pParser = nullptr;
    if (m_pContext)
        avcodec_free_context(&m_pContext);
    if (m_pPacket)
        av_packet_free(&m_pPacket);
    if (m_pFrame)
        av_frame_free(&m_pFrame);
    m_buffer.clear();
}

HRESULT KobuDecodeSession::ReceiveFrames(const FrameSink& sink)
{
    for (;;) {
        const int ret = avcodec_receive_frame(m_pContext, m_pFrame);
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
            return S_OK;
        if (ret < 0)
            return S_OK;  // a broken frame is left out
        // The frame is lent for the length of the call: the unref below drops its buffers, so a
        // sink that keeps the picture needs its own reference.
        const HRESULT hr = sink(m_pFrame);
        av_frame_unref(m_pFrame);
        if (FAILED(hr))
            return hr;
    }
}

// Offers the same packet again while the decoder answers EAGAIN, taking one frame out between
// tries. A null packet starts the decoder's end-of-stream drain.
HRESULT KobuDecodeSession::SendPacket(AVPacket* packet, const FrameSink& sink)
{
    for (;;) {
        const int ret = avcodec_send_packet(m_pContext, packet);
        if (ret == AVERROR(EAGAIN)) {
            // Frames wait to be taken before the decoder takes more.
            const int got = avcodec_receive_frame(m_pContext, m_pFrame);
            if (got < 0)
                return S_OK;
            const HRESULT hr = sink(m_pFrame);
            av_frame_unref(m_pFrame);
            if (FAILED(hr))
                return hr;
            continue;
        }
        // Taken, refused as broken, or at the end: what is ready goes out.
        return ReceiveFrames(sink);
    }
}

HRESULT KobuDecodeSession::Decode(const uint8_t* data, size_t size, int64_t time, const FrameSink& sink)
{
    if (!m_pContext)
        return E_UNEXPECTED;
    if (!data || size == 0)
        return S_OK;
    const uint8_t* in = data;
    size_t inSize = size;
    if (m_input.nalLengthSize > 0) {
        // A malformed length keeps the units before it.
        KobuLengthPrefixedToAnnexB(data, size, m_input.nalLengthSize, &m_annexB);
        in = m_annexB.data();
        inSize = m_annexB.size();
        if (inSize == 0)
            return S_OK;
    }
    // libav requires zeroed padding after packet data, which the incoming sample isn't known to
    // have.
    m_buffer.resize(inSize + AV_INPUT_BUFFER_PADDING_SIZE);
    std::memcpy(m_buffer.data(), in, inSize);
    std::memset(m_buffer.data() + inSize, 0, AV_INPUT_BUFFER_PADDING_SIZE);

    if (!m_pParser) {
        m_pPacket->data = m_buffer.data();
        m_pPacket->size = int(inSize);
        m_pPacket->pts = time;
        m_pPacket->dts = AV_NOPTS_VALUE;
        const HRESULT hr = SendPacket(m_pPacket, sink);
        m_pPacket->data = nullptr;
        m_pPacket->size = 0;
        return hr;
    }
    const uint8_t* p = m_buffer.data();
    int left = int(inSize);
    int64_t pts = time;
    while (left > 0) {
        uint8_t* out = nullptr;
        int outSize = 0;
        const int used = av_parser_parse2(m_pParser, m_pContext, &out, &outSize, p, left, pts, AV_NOPTS_VALUE, 0);
        if (used < 0)
            break;
        p += used;
        left -= used;
        // The time belongs to the start of the sample, so later pieces go in without one and a
        // second frame cut from the same sample isn't given it again.
        pts = AV_NOPTS_VALUE;
        if (outSize > 0) {
            m_pPacket->data = out;
            m_pPacket->size = outSize;
            m_pPacket->pts = m_pParser->pts;
            m_pPacket->dts = AV_NOPTS_VALUE;
            const HRESULT hr = SendPacket(m_pPacket, sink);
            m_pPacket->data = nullptr;
            m_pPacket->size = 0;
            if (FAILED(hr))
                return hr;
        }
        // No input used and no frame given means no progress; without this exit the loop could
        // spin forever.
        if (used == 0 && outSize == 0)
            break;
    }
    return S_OK;
}

HRESULT KobuDecodeSession::Drain(const FrameSink& sink)
{
    if (!m_pContext)
        return S_OK;
    HRESULT hr = S_OK;
    if (m_pParser) {
        uint8_t* out = nullptr;
        int outSize = 0;
        // A parser often knows that a frame is complete only when the next one starts, so the last
        // frame can stay inside until empty input pushes it out.
        av_parser_parse2(m_pParser, m_pContext, &out, &outSize, nullptr, 0, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        if (outSize > 0) {
            m_pPacket->data = out;
            m_pPacket->size = outSize;
            m_pPacket->pts = m_pParser->pts;
            m_pPacket->dts = AV_NOPTS_VALUE;
            hr = SendPacket(m_pPacket, sink);
            m_pPacket->data = nullptr;
            m_pPacket->size = 0;
        }
    }
    if (SUCCEEDED(hr))
        hr = SendPacket(nullptr, sink);
    // After a drain the decoder refuses packets until its buffers are flushed. This runs after a
    // sink failure too.
    Flush();
    return hr;
}

void KobuDecodeSession::Flush()
{
    if (!m_pContext)
        return;
    avcodec_flush_buffers(m_pContext);
    // Bytes of an unfinished frame would otherwise be joined to the first sample after a seek; a
    // new parser drops them.
    if (m_pParser)
        OpenParser();
}
