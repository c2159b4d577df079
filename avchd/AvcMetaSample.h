#pragma once
// The camera data of one AVCHD frame as the demultiplexer's "Meta" pin sends it: the MDPM list of
// the frame's access unit (5-byte entries: tag, 4 data bytes) behind a fixed header with the
// frame's timestamps and positions. The overlay filters, the playback graph and the burn-in program
// read these bytes, so their layout is fixed here.

#include "win32/WinTypes.h"

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
struct MetaTagEntry {
    BYTE tag;
    BYTE data[4];
};

struct AvcMetaSample {
    int64_t rawPts;            // 90 kHz, as in the stream
    int64_t position;          // the frame's byte position (interpolated when released)
    int64_t unitPosition;      // the access unit's PES start packet
    int32_t chunkNumber;       // position / chunk size
    int32_t reserved28;
    int32_t picturesSinceI;    // 0 for an I picture, one more for each frame after it
    BYTE reserved36[8];
    int32_t pictureType;       // primary_pic_type of the delimiter, 15 without one
    int32_t pastStop;          // 1 when the frame lies after the filter's stop
    BYTE reserved52[12];
    int32_t listLength;        // bytes of the list: count byte + entries
    BYTE list[1280];           // list[0] = entry count, then the entries
    BYTE reserved1348;
};
#pragma pack(pop)

static_assert(sizeof(MetaTagEntry) == 5);
static_assert(sizeof(AvcMetaSample) == 1349);
static_assert(offsetof(AvcMetaSample, position) == 8 && offsetof(AvcMetaSample, unitPosition) == 16 &&
              offsetof(AvcMetaSample, chunkNumber) == 24 && offsetof(AvcMetaSample, picturesSinceI) == 32 &&
              offsetof(AvcMetaSample, pictureType) == 44 && offsetof(AvcMetaSample, pastStop) == 48 &&
              offsetof(AvcMetaSample, listLength) == 64 && offsetof(AvcMetaSample, list) == 68);

constexpr int32_t kAvcMetaSampleBytes = int32_t(sizeof(AvcMetaSample));
constexpr int32_t kAvcMetaHeaderBytes = int32_t(offsetof(AvcMetaSample, list));
// The longest list the area keeps: the count byte and 255 entries.
constexpr int32_t kAvcMetaListMax = 1 + 255 * int32_t(sizeof(MetaTagEntry));
static_assert(kAvcMetaListMax <= int32_t(sizeof(AvcMetaSample::list)));

// One slot per tag id; byte 0 of a slot is 0xFF when the tag is absent.
struct MetaTagTable {
    MetaTagEntry entries[256];

    void Clear();
    // Fills the table from a list (count byte first) of length bytes; a later entry of a tag
    // replaces an earlier one; entries past the length are not read.
    void Fill(const BYTE* list, int32_t length);
    const MetaTagEntry* Find(BYTE tag) const { return entries[tag].tag == 0xFF ? nullptr : &entries[tag]; }
};
static_assert(sizeof(MetaTagTable) == 1280);

// The length of a list (count byte first) of at most length bytes, cut to whole entries that fit
// the area; the count byte is lowered to the entries kept.
int32_t TrimMetaList(BYTE* list, int32_t length);

// Merges a new list into a stored one (both count byte first; the stored one in an area of
// kAvcMetaListMax bytes): when the stored list is empty the new one is copied whole and the stored
// length becomes its length; otherwise each new entry overwrites the first stored entry of its tag,
// and tags the stored list lacks are not added.
void MergeMetaTags(BYTE* stored, int32_t* storedLength, const BYTE* added, int32_t addedLength);

// The sample length sent for a list: the header and the list, at most the whole sample.
inline int32_t AvcMetaSampleLength(const AvcMetaSample& s)
{
    const int64_t n = int64_t(kAvcMetaHeaderBytes) + (s.listLength > 0 ? s.listLength : 0);
    return n < kAvcMetaSampleBytes ? int32_t(n) : kAvcMetaSampleBytes;
}
