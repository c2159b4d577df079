#pragma once
// M2TFrameMetaMap: hands the compact metadata record of each HDV frame from the thread that reads
// the demultiplexer's "Meta" pin to the overlay that draws the frame, matched by stream time. A
// look-up returns the first record at or after the wanted time (a millisecond earlier, unless the
// date comes from the camera) and frees every older one, so the map stays small while frames flow
// in order.

#include "win32/WinTypes.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

// The compact record of one frame (88 bytes, little-endian).
#pragma pack(push, 4)
struct M2TFrameMeta {
    int64_t streamTime;      // 90 kHz
    int64_t progress;        // the frame's progress value
    int64_t position;        // compared with the stop position
    int64_t dateTime;        // 90 kHz stream time of the file-time and time-stamp dates
    int32_t rateType;        // FrameRateType
    BYTE pictureType;        // 1 I, 2 B, 3 P
    BYTE shortPayload;
    BYTE timecode[5];        // packs: id byte and PC1-PC4, id 0xFF when absent
    BYTE userBits[5];
    BYTE date[5];
    BYTE time[5];
    BYTE camera1[5];         // from the sample's common packs
    BYTE camera2[5];
    BYTE shutter[5];
    BYTE frameCamera1[5];    // from the frame's own pack list
    BYTE frameCamera2[5];
    BYTE frameShutter[5];
};
#pragma pack(pop)
static_assert(offsetof(M2TFrameMeta, rateType) == 32 && offsetof(M2TFrameMeta, pictureType) == 36);
static_assert(offsetof(M2TFrameMeta, timecode) == 38 && offsetof(M2TFrameMeta, camera1) == 58);
static_assert(offsetof(M2TFrameMeta, frameCamera1) == 73 && offsetof(M2TFrameMeta, frameShutter) == 83);
static_assert(sizeof(M2TFrameMeta) == 88);

// DateSourceMode 2: the camera's own date, looked up without the millisecond's tolerance.
constexpr int32_t kM2TEmbeddedDateMode = 2;

class M2TFrameMetaMap {
public:
    M2TFrameMetaMap() = default;
    ~M2TFrameMetaMap();
    M2TFrameMetaMap(const M2TFrameMetaMap&) = delete;
    M2TFrameMetaMap& operator=(const M2TFrameMetaMap&) = delete;

    // The owner's: switches the map on or off, and the date-source mode the look-ups follow.
    void SetEnabled(bool on);
    void SetDateSourceMode(int32_t mode);
    // Keeps a copy under the stream time (100 ns); a time already present keeps its first record.
    void Add(int64_t time, const M2TFrameMeta& record);
    // The first record at or after time (time - 1000 unless the mode is 2), which stays in the map;
    // every earlier record is freed. False, with nothing freed, when there is none.
    bool Lookup(int64_t time, const M2TFrameMeta** record);
    // Frees every record and disables the map.
    void Clear();
    size_t Size();

private:
    std::mutex m_lock;
    int32_t m_enabled = 0;
    int32_t m_dateSourceMode = 0;
    std::map<int64_t, std::unique_ptr<M2TFrameMeta>> m_entries;
};
