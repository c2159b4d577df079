#pragma once
// The camera packs of one HDV frame gathered from its M2TMetaSample into DV-style pack tables (ids
// 0x13 time code, 0x14 user bits, 0x62 date, 0x63 time, 0x70 and 0x71 camera, 0x7F shutter), with
// what the items need beside them: the time-code rate, the line period of shutter values, the
// picture type and the frame's stream time.

#include "core/camera/DvPackTable.h"
#include "hdv/M2TMetaSample.h"

#include <cstdint>

struct HdvPackSet {
    DvPackTable main;                // the sample's packs
    DvPackTable frame;               // 1080: the frame's own pack list, preferred over the main table
    int32_t rateType = 4;            // FrameRateType of the time code
    double linePeriod = 6.3492e-5;   // seconds, for shutter values
    int32_t pictureType = 0;         // 1 I, 2 B, 3 P
    bool hasVideoRecord = false;     // 1080: the sample had record 0x44
    bool shortPayload = false;       // fewer than 100 bytes of records
    int64_t streamTime = -1;         // 90 kHz; -1 when the sample carries no camera data
    // 720p: the time code as a frame number (-1 without one) and the frame's duration (100 ns).
    bool hd720 = false;
    int64_t timecodeFrame = -1;
    int64_t frameDuration = 333666;

    HdvPackSet()
    {
        main.Reset();
        frame.Reset();
    }
    // The packs the items read: the frame's own where it has one, else the sample's (a frame date
    // or time with a units digit above 9 does not count).
    DvPackTable Effective() const;
};

// The line period of shutter values: the 25-frame class for rate types 1 and 2, shorter for a
// short payload.
double HdvLinePeriod(int32_t rateType, bool shortPayload);

// The packs of a 1080 sample's records (the bytes after its header), for the frame at place
// framePosition (0, 1, 2) of its pack. A sample without camera data clears the tables and the
// stream time.
void CollectPacks1080(HdvPackSet& set, const M2TMetaHeader& header, const BYTE* payload, int32_t length,
                      int32_t framePosition);
// The packs of a 720p sample: five-byte packs from payload offset 5, the first of each id kept.
void CollectPacks720(HdvPackSet& set, const M2TMetaHeader& header, const BYTE* payload, int32_t length);
