// The demuxing functions the tests read outputs back with, opened at their first call: libavformat
// brings some ninety libraries, and loading them at every start of a test program costs a test
// process more than most of its tests (LazyFunction.h).

extern "C" {
#include <libavformat/avformat.h>
#include <libavformat/version_major.h>
}

#include "ffmpeg/LazyFunction.h"

#define KOBU_AVFORMAT(R, name, params, args)                                                       \
    KOBU_LAZY_FUNCTION("libavformat.so." KOBU_LAZY_STRINGIZE(LIBAVFORMAT_VERSION_MAJOR), R, name, params, args)

KOBU_AVFORMAT(int, avformat_open_input,
              (AVFormatContext** ps, const char* url, const AVInputFormat* fmt, AVDictionary** options),
              (ps, url, fmt, options))
KOBU_AVFORMAT(int, avformat_find_stream_info, (AVFormatContext* ic, AVDictionary** options), (ic, options))
KOBU_AVFORMAT(int, av_find_best_stream,
              (AVFormatContext* ic, enum AVMediaType type, int wanted_stream_nb, int related_stream,
               const AVCodec** decoder_ret, int flags),
              (ic, type, wanted_stream_nb, related_stream, decoder_ret, flags))
KOBU_AVFORMAT(int, av_read_frame, (AVFormatContext* s, AVPacket* pkt), (s, pkt))
KOBU_AVFORMAT(void, avformat_close_input, (AVFormatContext** s), (s))
