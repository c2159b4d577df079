#pragma once
// What one frame worker of the DV decoder or encoder keeps to itself: a libavcodec context, a frame
// and a packet, and a picture converter.

#include "dshow/base/VideoFormats.h"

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

    AVCodecContext* codec = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    KobuPictureConverter converter;
};
