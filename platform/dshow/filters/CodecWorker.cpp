#include "dshow/filters/CodecWorker.h"

#include <algorithm>
#include <cstring>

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
    auto* self = static_cast<KobuCodecWorker*>(c->opaque);
    // A frame of another segment count (the other line system) is worked on whole.
    if (!self || self->m_segmentCount != count)
        return avcodec_default_execute(c, work, items, results, count, size);
    // The wanted segments' items side by side, run by libavcodec's own loop (which also leaves the
    // processor's floating-point state as the caller expects).
    std::vector<int>& wanted = self->m_wanted;
    wanted.clear();
    for (int i = 0; i < count && i < dvdif::kMaxSegments; ++i)
        if (self->m_segments.test(size_t(i)))
            wanted.push_back(i);
    self->m_items.resize(wanted.size() * size_t(size));
    for (size_t k = 0; k < wanted.size(); ++k)
        std::memcpy(self->m_items.data() + k * size_t(size), static_cast<const char*>(items) + size_t(wanted[k]) * size_t(size),
                    size_t(size));
    self->m_results.assign(wanted.size(), 0);
    avcodec_default_execute(c, work, self->m_items.data(), self->m_results.data(), int(wanted.size()), size);
    if (results) {
        std::fill(results, results + count, 0);
        for (size_t k = 0; k < wanted.size(); ++k)
            results[wanted[k]] = self->m_results[k];
    }
    return 0;
}
