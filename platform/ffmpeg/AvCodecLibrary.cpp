// libavcodec, opened at its first use instead of by the loader at every program's start.
//
// libavcodec brings some seventy libraries of its own (every encoder's and decoder's), and loading
// and relocating them, and a leak checker's scan of their data at exit, is most of the start-up of
// a program that never decodes: the options and properties windows, a batch that only exports,
// and most test programs. The functions the system calls are defined here (LazyFunction.h).

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/version_major.h>
}

#include "ffmpeg/LazyFunction.h"

#define KOBU_AVCODEC(R, name, params, args)                                                        \
    KOBU_LAZY_FUNCTION("libavcodec.so." KOBU_LAZY_STRINGIZE(LIBAVCODEC_VERSION_MAJOR), R, name, params, args)

KOBU_AVCODEC(const AVCodec*, avcodec_find_decoder, (enum AVCodecID id), (id))
KOBU_AVCODEC(const AVCodec*, avcodec_find_encoder, (enum AVCodecID id), (id))
KOBU_AVCODEC(const AVCodec*, avcodec_find_encoder_by_name, (const char* name), (name))
KOBU_AVCODEC(const char*, avcodec_get_name, (enum AVCodecID id), (id))
KOBU_AVCODEC(const AVCodecDescriptor*, avcodec_descriptor_get, (enum AVCodecID id), (id))
KOBU_AVCODEC(AVCodecContext*, avcodec_alloc_context3, (const AVCodec* codec), (codec))
KOBU_AVCODEC(void, avcodec_free_context, (AVCodecContext** avctx), (avctx))
KOBU_AVCODEC(int, avcodec_open2, (AVCodecContext* avctx, const AVCodec* codec, AVDictionary** options),
             (avctx, codec, options))
KOBU_AVCODEC(void, avcodec_flush_buffers, (AVCodecContext* avctx), (avctx))
KOBU_AVCODEC(int, avcodec_send_packet, (AVCodecContext* avctx, const AVPacket* avpkt), (avctx, avpkt))
KOBU_AVCODEC(int, avcodec_receive_frame, (AVCodecContext* avctx, AVFrame* frame), (avctx, frame))
KOBU_AVCODEC(int, avcodec_send_frame, (AVCodecContext* avctx, const AVFrame* frame), (avctx, frame))
KOBU_AVCODEC(int, avcodec_receive_packet, (AVCodecContext* avctx, AVPacket* avpkt), (avctx, avpkt))
KOBU_AVCODEC(int, avcodec_default_get_buffer2, (AVCodecContext* s, AVFrame* frame, int flags), (s, frame, flags))
KOBU_AVCODEC(int, avcodec_default_execute,
             (AVCodecContext* c, int (*func)(AVCodecContext* c2, void* arg2), void* arg, int* ret, int count,
              int size),
             (c, func, arg, ret, count, size))
KOBU_AVCODEC(AVCodecParameters*, avcodec_parameters_alloc, (void), ())
KOBU_AVCODEC(void, avcodec_parameters_free, (AVCodecParameters** par), (par))
KOBU_AVCODEC(int, avcodec_parameters_copy, (AVCodecParameters* dst, const AVCodecParameters* src), (dst, src))
KOBU_AVCODEC(int, avcodec_parameters_from_context, (AVCodecParameters* par, const AVCodecContext* codec),
             (par, codec))
KOBU_AVCODEC(AVPacket*, av_packet_alloc, (void), ())
KOBU_AVCODEC(void, av_packet_free, (AVPacket** pkt), (pkt))
KOBU_AVCODEC(void, av_packet_unref, (AVPacket* pkt), (pkt))
KOBU_AVCODEC(void, av_packet_rescale_ts, (AVPacket* pkt, AVRational tb_src, AVRational tb_dst), (pkt, tb_src, tb_dst))
KOBU_AVCODEC(AVCodecParserContext*, av_parser_init, (int codec_id), (codec_id))
KOBU_AVCODEC(int, av_parser_parse2,
             (AVCodecParserContext* s, AVCodecContext* avctx, uint8_t** poutbuf, int* poutbuf_size,
              const uint8_t* buf, int buf_size, int64_t pts, int64_t dts, int64_t pos),
             (s, avctx, poutbuf, poutbuf_size, buf, buf_size, pts, dts, pos))
KOBU_AVCODEC(void, av_parser_close, (AVCodecParserContext* s), (s))
