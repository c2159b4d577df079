#pragma once
// What one frame worker of the DV decoder or encoder keeps to itself: a libavcodec context, a frame
// and a packet, and a picture converter.

#include "dshow/base/VideoFormats.h"
#include "dshow/filters/DvVideoSegments.h"

#include <vector>

struct AVCodec;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;

struct KobuCodecWorker {
    KobuCodecWorker() = default;
    KobuCodecWorker(const KobuCodecWorker&) = delete;
    KobuCodecWorker& operator=(const KobuCodecWorker&) = delete;
    ~KobuCodecWorker();

    // The context (not opened yet), the frame and the packet of the codec; false when one of them
    // cannot be made.
    bool Allocate(const AVCodec* c);
    // The DV codec (opened) works only on these of a frame's count video segments from the next
    // frame on, or on all of them (null); what it leaves out is undefined in its output.
    void LimitToSegments(const dvdif::SegmentSet* segments, int count);

    AVCodecContext* codec = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    KobuPictureConverter converter;

private:
    static int RunSegments(AVCodecContext* c, int (*work)(AVCodecContext*, void*), void* items, int* results,
                           int count, int size);

    dvdif::SegmentSet m_segments;
    int m_segmentCount = 0;  // 0: all segments
    std::vector<int> m_wanted, m_results;
    std::vector<char> m_items;
};
