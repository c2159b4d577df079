/*
 * Moves one frame's camera data between its three shapes: the bytes of a "Meta" sample, the tag
 * table, and the packed record. ReadAvcSampleTags fills the table, AvcRecordingDate derives a date
 * from it or from a time base, and BuildAvcFrameRecord packs table and fields for
 * ReadAvcFrameRecord to unpack. Both record functions go by the same offsets and the same slot
 * order, so a layout change must reach both.
 */
#include "avchd/AvcFrameMeta.h"

#include "avchd/AvcItemTexts.h"
#include "core/base/DateAdjust.h"
#include "core/camera/AvcDateSource.h"
#include "win32/Kernel.h"

#include <algorithm>
#include <cstring>

namespace {

// Offsets of the fields in a record.
constexpr size_t kFrameNumberAt = 16, kPositionAt = 24, kPtsAt = 32, kPictureTypeAt = 44, kSlotsAt = 46;
// The slots must end exactly where the record ends; a tag added to the list without a larger
// record stops the build here.
static_assert(kSlotsAt + sizeof kAvcRecordTags * sizeof(MetaTagEntry) == sizeof(AvcFrameRecord));

// Copying the bytes instead of casting the pointer makes no demand on alignment; the byte order is
// the machine's own.
int64_t ReadInt64(const BYTE* p)
{
    int64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void WriteInt64(BYTE* p, int64_t v) { std::memcpy(p, &v, sizeof v); }

} // namespace

double AvcLinePeriod(int64_t d, bool hd)
{
    // Durations are matched exactly, so the rounded neighbours are listed too: 24 frames a second
    // is 416666.67 units and may come as 416666 or 416667. Unlisted durations, 333667 for example,
    // take the default.
    switch (d) {
    case 399999: case 400000: case 400001: case 416666: case 416667: case 417083: case 417084:
        return hd ? 0.00003542 : 0.000064;
    case 199999: case 200000: case 200001: case 208333: case 208334:
        return hd ? 0.0000178 : 0.000032;
    case 166666: case 166667: case 166833: case 166834:
        return hd ? 0.000014773 : 0.000031746;
    default:
        return hd ? 0.000029546 : 0.000063492;
    }
}

void ReadAvcSampleTags(const BYTE* sample, int32_t length, MetaTagTable* tags)
{
    // A sample with nothing after its header empties the table, so a reused table does not keep
    // the previous frame's tags.
    if (!sample || length <= kAvcMetaHeaderBytes) {
        tags->Clear();
        return;
    }
    tags->Fill(sample + kAvcMetaHeaderBytes, length - kAvcMetaHeaderBytes);
}

void AvcDateSettings::SetAdjustment(bool enable, const int32_t offsets[6])
{
    // The offsets are stored even when the adjustment stays off; only the flag decides whether
    // they are applied.
    std::copy(offsets, offsets + 6, adjustment);
    adjust = enable && std::any_of(offsets, offsets + 6, [](int32_t v) { return v != 0; });
}

bool AvcRecordingDate(const AvcDateSettings& s, int64_t pts90k, const MetaTagTable& tags, SYSTEMTIME* date)
{
    // One 90 kHz tick is 1000/9 units of 100 ns: 90000 ticks give 10000000, one second.
    // Multiplying first keeps the fraction until the division.
    const int64_t elapsed = int64_t(uint64_t(pts90k) * 1000 / 9);
    bool valid = false;
    // The given time stamp is tested first and so overrides the mode. No time zone is applied to
    // it here.
    if (s.baseGiven) {
        const uint64_t t = uint64_t(s.base) + uint64_t(elapsed);
        const FILETIME ft{DWORD(t & 0xFFFFFFFF), DWORD(t >> 32)};
        valid = FileTimeToSystemTime(&ft, date) != FALSE;
    } else if (s.mode == DateSourcePlaylist || s.mode == DateSourceCreation || s.mode == DateSourceLastWrite) {
        // A source that could not be read gives no date rather than one of 1601.
        valid = s.sourceValid && SourceFrameDate(s.mode, s.base, elapsed, date);
    } else {
        valid = DecodeMdpmDate(tags, date);
    }
    // The correction comes last, for whichever source gave the date, and is skipped without one
    // because date may then be unset.
    if (valid && s.adjust)
        AdjustSystemTime(*date, s.adjustment[0], s.adjustment[1], s.adjustment[2], s.adjustment[3], s.adjustment[4],
                         s.adjustment[5]);
    return valid;
}

void BuildAvcFrameRecord(const AvcRecordFields& f, const MetaTagTable& tags, AvcFrameRecord* record)
{
    BYTE* r = reinterpret_cast<BYTE*>(record);
    // Bytes that no field or slot overwrites stay 0xFF.
    std::memset(r, 0xFF, sizeof(AvcFrameRecord));
    record->streamTime = uint64_t(f.time);
    WriteInt64(r + kFrameNumberAt, f.frameNumber);
    WriteInt64(r + kPositionAt, f.position);
    WriteInt64(r + kPtsAt, f.pts90k);
    // Only the low four bits are kept, so a type of -1 is stored, and read back, as 15.
    r[kPictureTypeAt] = BYTE(f.pictureType & 0x0F);
    for (size_t i = 0; i < sizeof kAvcRecordTags; ++i)
        std::memcpy(r + kSlotsAt + i * sizeof(MetaTagEntry), &tags.entries[kAvcRecordTags[i]], sizeof(MetaTagEntry));
}

void ReadAvcFrameRecord(const AvcFrameRecord& record, AvcRecordFields* f, MetaTagTable* tags)
{
    // Either output may be null and is then skipped.
    const BYTE* r = reinterpret_cast<const BYTE*>(&record);
    if (f) {
        f->time = int64_t(record.streamTime);
        f->frameNumber = ReadInt64(r + kFrameNumberAt);
        f->position = ReadInt64(r + kPositionAt);
        f->pts90k = ReadInt64(r + kPtsAt);
        f->pictureType = r[kPictureTypeAt];
    }
    if (tags) {
        tags->Clear();
        for (size_t i = 0; i < sizeof kAvcRecordTags; ++i) {
            const BYTE* slot = r + kSlotsAt + i * sizeof(MetaTagEntry);
            // A slot holds its tag, or 0xFF when the frame had none.
            if (slot[0] == kAvcRecordTags[i])
                std::memcpy(&tags->entries[kAvcRecordTags[i]], slot, sizeof(MetaTagEntry));
        }
    }
}
