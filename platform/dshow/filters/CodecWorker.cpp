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

void KobuCodecWorker::LimitToSegments(const dvdif::SegmentSet* segments, int count)
{
    m_segmentCount = segments ? count : 0;
    if (segments)
        m_segments = *segments;
    // The codec hands its video segments, in their order, to the context's execute function.
    codec->opaque = this;
    codec->execute = &KobuCodecWorker::RunSegments;
}

int KobuCodecWorker::RunSegments(AVCodecContext* c, int (*work)(AVCodecContext*, void*), void* items, int* results,
                                 int count, int size)
{
    const auto* self = static_cast<const KobuCodecWorker*>(c->opaque);
    // A frame of another segment count (the other line system) is worked on whole.
    const bool all = !self || self->m_segmentCount != count;
    for (int i = 0; i < count; ++i) {
        const bool wanted = all || (i < dvdif::kMaxSegments && self->m_segments.test(size_t(i)));
        const int result = wanted ? work(c, static_cast<char*>(items) + size_t(i) * size_t(size)) : 0;
        if (results)
            results[i] = result;
    }
    return 0;
}
