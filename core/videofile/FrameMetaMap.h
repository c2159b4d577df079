#pragma once
// FrameMetaMap: the AVCHD and MP4/MOV frame records in a FrameRecordStore, keyed by the stream time
// each record starts with.

#include "core/videofile/FrameRecordStore.h"
#include "win32/WinTypes.h"

#include <cstddef>
#include <cstdint>

// The record of one frame: its stream time (100 ns) in the first 8 bytes, the overlay's items after.
struct AvcFrameRecord {
    uint64_t streamTime;
    BYTE items[208];
};
static_assert(sizeof(AvcFrameRecord) == 216 && offsetof(AvcFrameRecord, items) == 8);

class FrameMetaMap : public FrameRecordStore<AvcFrameRecord> {
public:
    // Keeps a copy under the record's stream time.
    void Add(const AvcFrameRecord* record);
};
