#pragma once
// FrameMetaMap: hands per-frame metadata records from the thread that reads them to the thread that
// draws them, matched by stream time. A look-up returns the newest record not later than the
// wanted time (with a tolerance of 1000 units of 100 ns) and frees every older one, so the map
// stays small while frames flow in order.

#include "win32/WinTypes.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

// The record of one frame: its stream time (100 ns) in the first 8 bytes, the overlay's items after.
struct AvcFrameRecord {
    uint64_t streamTime;
    BYTE items[208];
};
static_assert(sizeof(AvcFrameRecord) == 216 && offsetof(AvcFrameRecord, items) == 8);

class FrameMetaMap {
public:
    FrameMetaMap() = default;
    ~FrameMetaMap();
    FrameMetaMap(const FrameMetaMap&) = delete;
    FrameMetaMap& operator=(const FrameMetaMap&) = delete;

    // Keeps a copy under the record's stream time; a time already present keeps its first record.
    // Nothing is kept once the map is cleared.
    void Add(const AvcFrameRecord* record);
    // The newest record whose time is below time + 1000, which stays in the map (and may be
    // returned again); every older record is freed. False when there is none.
    bool Lookup(uint64_t time, const AvcFrameRecord** record);
    // Frees every record and disables the map.
    void Clear();
    size_t Size();

private:
    std::mutex m_lock;
    int32_t m_enabled = 1;
    std::map<uint64_t, std::unique_ptr<AvcFrameRecord>> m_entries;
};
