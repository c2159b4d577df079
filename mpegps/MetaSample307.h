#pragma once
// MetaSample307: the sample of the program-stream reader's "Meta" pin, one per picture in display
// order: a 60-byte little-endian header and the latest camera record (AriDataRecord) behind it.

#include "mpegps/PsPack.h"
#include "win32/WinTypes.h"

#include <cstdint>
#include <cstring>

namespace MetaField {
constexpr int32_t StreamPts = 0;        // 8: the picture's PTS as stored (90 kHz)
constexpr int32_t Position = 8;         // 8: estimated byte position of the picture
constexpr int32_t RecordPosition = 16;  // 8: the pack that carried the record
constexpr int32_t Block = 24;           // 4: Position / 98,304
constexpr int32_t SinceI = 28;          // 4: pictures since the last I picture
constexpr int32_t FrameRateCode = 32;   // 4
constexpr int32_t PictureType = 36;     // 4: 1 I, 2 P, 3 B
constexpr int32_t RecordLength = 56;    // 4: 0 before the first record, then 247
constexpr int32_t Header = 60;
constexpr int32_t Size = Header + kAriRecordSize;
} // namespace MetaField
static_assert(MetaField::Size == 307 && MetaField::PictureType + 4 + 16 == MetaField::RecordLength);

struct MetaSample307 {
    BYTE bytes[MetaField::Size] = {};

    template <class T>
    T Get(int32_t field) const
    {
        T v;
        std::memcpy(&v, bytes + field, sizeof v);
        return v;
    }
    template <class T>
    void Set(int32_t field, T v)
    {
        std::memcpy(bytes + field, &v, sizeof v);
    }
    int32_t RecordLength() const { return Get<int32_t>(MetaField::RecordLength); }
    const BYTE* Record() const { return RecordLength() > 0 ? bytes + MetaField::Header : nullptr; }
    // The bytes a sample carries: the header and the record when there is one.
    int32_t Length() const { return MetaField::Header + (RecordLength() > 0 ? kAriRecordSize : 0); }
};
static_assert(sizeof(MetaSample307) == 307);
