#pragma once
// Per-frame DV packs handed from the grabber that sees each DV frame to the overlay that draws the
// decoded picture later, on another streaming thread.

#include "core/camera/DvPackTable.h"
#include "win32/Kernel.h"
#include "win32/WinTypes.h"

#include <cstddef>
#include <cstdint>
#include <deque>

struct IMediaSample;

struct metaBufferEntry {
    int64_t frameNumber;
    uint8_t flag;
    DvPackTable packs;
};
static_assert(sizeof(metaBufferEntry) == 1296);
static_assert(offsetof(metaBufferEntry, flag) == 8 && offsetof(metaBufferEntry, packs) == 9);

struct frameNumBufferEntry {
    int64_t frameNumber;
    uint8_t flag;
};
static_assert(sizeof(frameNumBufferEntry) == 16);

class CMetaBuffer {
public:
    CMetaBuffer();
    ~CMetaBuffer();
    CMetaBuffer(const CMetaBuffer&) = delete;
    CMetaBuffer& operator=(const CMetaBuffer&) = delete;

    // Adds the packs of the sample's DV frame (its whole DIF sequences, at most ten) with the
    // frame number and flag; ignored once flushed.
    void Add(IMediaSample* sample, int64_t frameNumber, uint8_t flag);
    void Add(const BYTE* frame, size_t length, int64_t frameNumber, uint8_t flag);
    // The oldest record, or null; the caller deletes it.
    metaBufferEntry* TakeEntry();
    frameNumBufferEntry* TakeFrameNumber();
    // Deletes every record and stops taking new ones.
    void Flush();

private:
    bool m_active = true;
    std::deque<metaBufferEntry*> m_entries;
    std::deque<frameNumBufferEntry*> m_frameNumbers;
    CRITICAL_SECTION m_lock;
};
