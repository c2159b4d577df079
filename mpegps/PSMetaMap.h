#pragma once
// CPSMetaMap: the camera data of each program-stream picture on its way from the reader's "Meta"
// pin (a grabber calls Put) to the burn-in layer (TakeUpTo), keyed by the sample's stream time.
// PsFrameRecord is its 296-byte entry.

#include "core/videofile/FrameRecordStore.h"
#include "win32/WinTypes.h"

#include <cstddef>
#include <cstdint>

struct IMediaSample;

#pragma pack(push, 1)
struct PsFrameRecord {
    int64_t key;             // the sample's start time (100 ns)
    int64_t unused0;
    uint64_t block;          // position in 98,304-byte units
    int64_t position;        // the picture's estimated byte position
    int64_t pts90k;          // the picture's presentation time
    uint32_t unused1;
    BYTE frameType;          // 1 I, 2 P, 3 B
    BYTE unused2;
    BYTE hasRecord;          // 1 when record holds a camera record
    BYTE record[249];        // the AriDataRecord

    const BYTE* Record() const { return hasRecord ? record : nullptr; }
};
#pragma pack(pop)
static_assert(sizeof(PsFrameRecord) == 296 && offsetof(PsFrameRecord, record) == 47);

// The record of a MetaSample307 header (60 bytes) and the camera record behind it (null or a
// zero length for none; at most 247 bytes are kept), under the key.
PsFrameRecord MakePsFrameRecord(int64_t key, const BYTE* header, const BYTE* record, int32_t recordLength);

class CPSMetaMap : public FrameRecordStore<PsFrameRecord> {
public:
    // Keeps the record of a "Meta" sample under its start time; samples without times or shorter
    // than a header are skipped.
    void Put(IMediaSample* sample);
    // The same for a sample's bytes.
    void Put(int64_t start, const BYTE* data, int32_t length);
    // The newest record below time + 1000, after freeing the older ones; it stays owned by the map.
    bool TakeUpTo(int64_t time, const PsFrameRecord** record) { return Lookup(uint64_t(time), record); }
};
