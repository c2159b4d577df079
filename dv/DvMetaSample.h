#pragma once
// DvMetaSample: the sample of the AVI demultiplexer's "Meta" pin, one per delivered DV frame: the
// frame's FrameRateType and its pack table, with the video sample's times and flags. The video
// delivery thread hands it to the "Meta" pin thread as a DvMetaRecord through the filter's queue.

#include "core/camera/DvPackTable.h"
#include "dshow/base/Streams.h"

#include <cstddef>
#include <cstdint>

constexpr LONG kDvMetaSampleSize = 1284;

struct DvMetaSample {
    int32_t rateType;    // FrameRateType: 2, 3 or 4
    DvPackTable packs;
};
static_assert(offsetof(DvMetaSample, packs) == 4);
static_assert(sizeof(DvMetaSample) == kDvMetaSampleSize);

struct DvMetaRecord {
    BYTE lastFrame = 0;        // the video run ends with this frame
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    LONGLONG mediaTime = -1;   // the video sample's media-time start, -1 when it has none
    BOOL syncPoint = FALSE;
    BOOL preroll = FALSE;
    BOOL discontinuity = FALSE;
    DvMetaSample sample{};
    // Ends the "Meta" stream without a sample: the video run ended after a frame whose record
    // could not know it was the last (a read failure, trailing empty chunks).
    bool endOnly = false;
};

// The "Meta" pin's type: MEDIATYPE_Stream, no subtype, no format, fixed-size samples.
CMediaType DvMetaMediaType();

// The rate type of a frame of that many DIF sequences with those packs.
int32_t DvMetaRateType(const DvPackTable& packs, int sequences);

// The record of a video sample whose times, media time and data are set; null when out of memory.
DvMetaRecord* BuildDvMetaRecord(IMediaSample* pVideo, bool lastFrame);

// Writes the record into a sample of the "Meta" pin (a buffer of at least 1284 bytes).
HRESULT FillDvMetaSample(IMediaSample* pSample, const DvMetaRecord& record);
