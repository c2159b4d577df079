/*
 * Sorts the camera data of one HDV frame into pack tables indexed by pack id and derives the
 * values that go with them. The 1080 collector walks tagged records and fills two tables, one for
 * the sample and one for the single frame, which Effective later merges. The 720p collector walks
 * plain five-byte packs into the main table and turns the time code into a frame number. Both
 * clear the tables first, so a set can be reused from frame to frame.
 */
#include "hdv/HdvPackSet.h"

#include "core/text/TimeCode.h"

#include <cstring>

namespace {

constexpr int32_t kShortPayload = 100;

// The mask strips flag bits that share the byte with the tens digit: 0x52 with mask 0x30 keeps
// 0x10 and gives 12.
int Bcd(BYTE b, BYTE tensMask) { return ((b & tensMask) >> 4) * 10 + (b & 0x0F); }

void Put(DvPackTable& table, BYTE id, const BYTE* data)
{
    table.entries[id][0] = id;
    std::memcpy(&table.entries[id][1], data, 4);
}

// Five-byte packs (id and four data bytes) into the table, later ones replacing earlier ones.
void PutPacks(DvPackTable& table, const BYTE* packs, int32_t bytes)
{
    // A pack with id 0xFF is filler and is skipped, and the walk goes on behind it.
    for (int32_t at = 0; at + 5 <= bytes; at += 5)
        if (packs[at] != 0xFF)
            Put(table, packs[at], packs + at + 1);
}

// Only the id bytes are cleared and old data stays behind them, so an entry counts only if its id
// is not 0xFF.
void ClearIds(DvPackTable& table)
{
    for (auto& entry : table.entries)
        entry[0] = 0xFF;
}

// The record 0x44 of the sample: picture type, time-code rate, line period and the packs it holds.
void ReadVideoRecord(HdvPackSet& set, const BYTE* r, int32_t payloadLength)
{
    using namespace HdvRecord44;
    set.hasVideoRecord = true;
    set.pictureType = r[PictureType] & 0x0F;
    const int32_t code = r[RateCode] & 0x0F;
    // Rate code 4 is split by the drop-frame flag in the time code's first byte; other codes are
    // treated as 25 frames.
    set.rateType = code == 4 ? ((r[Timecode] & 0x40) ? FrameRate2997Drop : FrameRate30) : FrameRate25;
    set.linePeriod = HdvLinePeriod(set.rateType, payloadLength < kShortPayload);
    const int flags = r[Flags] | r[Flags + 1] << 8;
    // A time code or time is taken only if its flag is set and its hour tens digit is at most 2,
    // which rejects filler such as 0xFF.
    if ((flags & 0x100) && (r[Timecode + 3] & 0x30) <= 0x20)
        Put(set.main, DvPackTimecode, r + Timecode);
    if (flags & 0x200)
        Put(set.main, DvPackRecDate, r + Date);
    if ((flags & 0x400) && (r[Time + 3] & 0x30) <= 0x20)
        Put(set.main, DvPackRecTime, r + Time);
}

} // namespace

double HdvLinePeriod(int32_t rateType, bool shortPayload)
{
    const bool fiftyHertz = rateType == FrameRate24 || rateType == FrameRate25;
    return fiftyHertz ? (shortPayload ? 3.542e-5 : 6.4e-5) : (shortPayload ? 2.9546e-5 : 6.3492e-5);
}

DvPackTable HdvPackSet::Effective() const
{
    DvPackTable t = main;
    for (int id = 0; id < 256; ++id) {
        const BYTE* f = frame.entries[id];
        if (f[0] == 0xFF)
            continue;
        // A frame date or time that is no decimal number leaves the sample's.
        if ((id == DvPackRecDate || id == DvPackRecTime) && (f[2] & 0x0F) > 9)
            continue;
        std::memcpy(t.entries[id], f, 5);
    }
    return t;
}

void CollectPacks1080(HdvPackSet& set, const M2TMetaHeader& header, const BYTE* payload, int32_t length,
                      int32_t framePosition)
{
    ClearIds(set.main);
    set.frame.Reset();
    set.hasVideoRecord = false;
    set.pictureType = 0;
    // Only the stream time is marked unknown here; the rate and line period keep their earlier
    // values.
    if (header.noMetadata || !payload) {
        set.streamTime = -1;
        return;
    }
    set.streamTime = header.streamTime;
    set.shortPayload = length < kShortPayload;
    // Each frame place has its own list tag, and places beyond 2 use 0x48, the list that also goes
    // into the main table.
    const BYTE listTag = framePosition == 0 ? 0x4A : framePosition == 1 ? 0x4B : framePosition == 2 ? 0x49 : 0x48;
    bool listTaken = false;
    for (int32_t at = 0; at < length;) {
        const BYTE t = payload[at];
        if (t >= 0x80)
            break;
        // Tags below 0x40 carry no count: each is one tag byte and four data bytes. Only 0, 1, 5
        // and 6 are stored, so the zeros in the table are not used.
        if (t < 0x40) {
            if (at + 5 > length)
                break;
            static constexpr BYTE kShortPacks[7] = {DvPackTimecode, DvPackBinaryGroup, 0, 0, 0, DvPackRecDate,
                                                    DvPackRecTime};
            if ((t == 0x00 || t == 0x01 || t == 0x05 || t == 0x06) && payload[at + 1] != 0xFF)
                Put(set.main, kShortPacks[t], payload + at + 1);
            at += 5;
            continue;
        }
        // A tag, its count of data bytes and the data; a count of 0, or one that runs past the
        // records, ends the walk.
        if (at + 2 > length || payload[at + 1] == 0 || at + 2 + payload[at + 1] > length)
            break;
        const int32_t n = payload[at + 1];
        const BYTE* data = payload + at + 2;
        if (t == 0x44 && n + 2 >= HdvRecord44::AllBytes)
            ReadVideoRecord(set, payload + at, length);
        if (t == 0x48)
            PutPacks(set.main, data, n);
        if (t == listTag && !listTaken) {
            listTaken = true;
            PutPacks(set.frame, data, n);
        }
        // The step covers tag, count and data: a count of 10 moves on by 12 bytes.
        at += 2 + n;
    }
}

void CollectPacks720(HdvPackSet& set, const M2TMetaHeader& header, const BYTE* payload, int32_t length)
{
    ClearIds(set.main);
    set.frame.Reset();
    set.hd720 = true;
    const int32_t code = header.rateCode;
    // The header's rate code decides only when the set arrives with rate type 0; codes outside 1
    // to 8 fall back to type 4.
    if (set.rateType == 0) {
        static constexpr int32_t kRateTypes[9] = {4, 1, 1, 2, 4, 3, 6, 8, 7};
        set.rateType = code >= 1 && code <= 8 ? kRateTypes[code] : 4;
    }
    // Durations are in 100 ns units, indexed by rate code: code 4, 30000/1001 frames per second,
    // gives 333666.
    static constexpr int64_t kDurations[9] = {333666, 417083, 416666, 400000, 333666, 333333, 200000, 166833, 166666};
    set.frameDuration = code >= 1 && code <= 8 ? kDurations[code] : 333666;
    set.pictureType = header.pictureType;
    set.hasVideoRecord = true;
    set.streamTime = header.noMetadata ? -1 : header.streamTime;
    set.shortPayload = length < kShortPayload;
    for (int32_t at = 5; payload && at + 5 <= length; at += 5) {
        BYTE pack[5];
        std::memcpy(pack, payload + at, 5);
        if (pack[0] == 0xFF)
            break;
        // These two ids are moved down to 0x62 and 0x63, where the date and time are looked up.
        if (pack[0] == 0x92 || pack[0] == 0x93)
            pack[0] = BYTE(pack[0] - 0x30);
        set.main.Store(pack);
    }
    // The shutter counts lines of the period the rate and the payload's length give, as a 1080
    // record's does (the time code's drop flag below keeps the rate's family).
    set.linePeriod = HdvLinePeriod(set.rateType, set.shortPayload);
    const BYTE* tc = set.main.Find(DvPackTimecode);
    if (!tc) {
        set.timecodeFrame = -1;
        return;
    }
    const bool drop = (tc[1] & 0x40) != 0;
    // The drop flag settles the rate before the conversion below, which counts with it. For code
    // 4, a first byte of 0x44 means drop frame and frame 4.
    if (code == 4)
        set.rateType = drop ? FrameRate2997Drop : FrameRate30;
    else if (code == 7)
        set.rateType = drop ? FrameRate5994Drop : FrameRate60;
    set.timecodeFrame = TimecodeToFrames(Bcd(tc[4], 0x30), Bcd(tc[3], 0x70), Bcd(tc[2], 0x70), Bcd(tc[1], 0x30),
                                         set.rateType);
}
