#include "dshow/filters/CodecWorker.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

KobuCodecWorker::~KobuCodecWorker()
{
    if (codec)
        avcodec_free_context(&codec);
    if (frame)
        av_frame_free(&frame);
    if (packet)
        av_packet_free(&packet);
}

bool KobuCodecWorker::Allocate(const AVCodec* c)
{
    codec = c ? avcodec_alloc_context3(c) : nullptr;
    frame = av_frame_alloc();
    packet = av_packet_alloc();
    return codec && frame && packet;
}
