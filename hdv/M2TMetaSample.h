#pragma once
// M2TMetaSample: what the HDV demultiplexers send on their "Meta" pin for every frame shown: a
// 68-byte little-endian header followed by the camera's pack records, copied from the stream. And
// the records themselves: a tag below 0x40 is a 5-byte record (tag and four data bytes, the shape of
// a DV pack), a tag of 0x40 or above is followed by a length byte. Every walk over records is
// bounded by the bytes it was given.

#include "win32/WinTypes.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#pragma pack(push, 4)
struct M2TMetaHeader {
    int64_t streamTime;      // PTS of the frame shown, 90 kHz, as recorded
    int64_t position;        // byte position of the frame
    int64_t packPosition;    // 1080: position of the camera-pack packet
    int32_t chunk;           // 1080: position / chunk size
    BYTE reserved28[8];
    int32_t place;           // 1080: 0, 1, 2 within the triple of one pack
    int32_t rateCode;        // 720p: frame_rate_code of the sequence header
    int32_t pictureType;     // 1 I, 2 B, 3 P
    BYTE reserved48[4];
    int32_t noMetadata;      // 1: a trailing sample without payload
    int32_t closedGop;       // 720p: closed_gop of the last GOP header
    int32_t reserved60;
    int32_t payloadLength;
};
#pragma pack(pop)
static_assert(offsetof(M2TMetaHeader, streamTime) == 0 && offsetof(M2TMetaHeader, position) == 8);
static_assert(offsetof(M2TMetaHeader, packPosition) == 16 && offsetof(M2TMetaHeader, chunk) == 24);
static_assert(offsetof(M2TMetaHeader, place) == 36 && offsetof(M2TMetaHeader, rateCode) == 40);
static_assert(offsetof(M2TMetaHeader, pictureType) == 44 && offsetof(M2TMetaHeader, noMetadata) == 52);
static_assert(offsetof(M2TMetaHeader, closedGop) == 56 && offsetof(M2TMetaHeader, reserved60) == 60);
static_assert(offsetof(M2TMetaHeader, payloadLength) == 64 && sizeof(M2TMetaHeader) == 68);

constexpr int32_t kM2TMetaHeaderBytes = 68;
constexpr int32_t kM2TMetaBufferBytes = 256;   // the Meta pin's samples
constexpr int32_t kM2TMetaPayloadMax = kM2TMetaBufferBytes - kM2TMetaHeaderBytes;

struct M2TMetaSample {
    M2TMetaHeader header{};
    BYTE payload[kM2TMetaPayloadMax] = {};
    int32_t Bytes() const { return kM2TMetaHeaderBytes + header.payloadLength; }
};
static_assert(offsetof(M2TMetaSample, payload) == kM2TMetaHeaderBytes && sizeof(M2TMetaSample) == kM2TMetaBufferBytes);

// The header of a sample's bytes (zero where the sample is shorter).
inline M2TMetaHeader ReadM2TMetaHeader(const BYTE* data, int32_t length)
{
    M2TMetaHeader h{};
    if (data && length > 0)
        std::memcpy(&h, data, size_t(length < kM2TMetaHeaderBytes ? length : kM2TMetaHeaderBytes));
    return h;
}

// Record 0x44, the HDV video record of the 1080 pack stream: the bytes its readers use, counted
// from the tag.
namespace HdvRecord44 {
constexpr int Tag = 0, Length = 1;
constexpr int PictureType = 6;     // bits 0-3 picture type (1 I, 2 B, 3 P), bits 4-7 frame position
constexpr int DtsKey = 10;         // bits 0-31 little-endian; bit 32 in bit 0 of byte 14
constexpr int DtsKeyHigh = 14;
constexpr int Progressive = 15;    // bit 7
constexpr int RateCode = 21;       // bits 0-3: MPEG-2 frame_rate_code
constexpr int Flags = 29;          // 16-bit little-endian: bit 8 time code, 9 date, 10 time
constexpr int Advance = 30;        // bit 0: the time code runs on inside the triple
constexpr int Timecode = 31;       // frames, seconds, minutes, hours (BCD, bit 6 of frames: drop frame)
constexpr int Date = 35;           // PC1-PC4 of pack 0x62
constexpr int Time = 39;           // PC1-PC4 of pack 0x63
constexpr int DemuxBytes = Timecode + 4;   // what the demultiplexers read
constexpr int AllBytes = Time + 4;         // what the item texts read
} // namespace HdvRecord44

// Walks the records from offset 0 for the first one of the tag whose length (the record's total
// length, its tag and length byte included) lies inside the payload and covers need bytes; its
// offset, or -1. The walk ends at a record of length 0 or one that runs past the payload.
int32_t FindHdvRecord(const BYTE* payload, int32_t length, BYTE tag, int32_t need);

// The 33-bit DTS key of record 0x44 at record, and writing it back.
int64_t HdvRecordDtsKey(const BYTE* record);
void SetHdvRecordDtsKey(BYTE* record, int64_t key);
