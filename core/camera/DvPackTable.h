#pragma once
// The packs of one DV frame gathered into a table indexed by pack id, and the DIF layout they are
// gathered from.

#include "win32/WinTypes.h"

#include <cstddef>
#include <cstdint>

// DIF layout: a sequence is 150 blocks of 80 bytes.
constexpr size_t kDifBlockSize = 80;
constexpr size_t kDifSequenceSize = 12000;
constexpr size_t kDvFrameSize525 = 120000;   // 10 sequences
constexpr size_t kDvFrameSize625 = 144000;   // 12 sequences
constexpr int kDvSubcodePacksPerSequence = 12;
constexpr int kDvVauxPacksPerSequence = 45;
constexpr int kDvAauxPacksPerSequence = 9;

// Offsets of the pack ids inside a sequence.
constexpr size_t DvSubcodePackOffset(int i) // i = 0..11: block 1 then block 2, six sync blocks each
{
    return (i < 6 ? 1 : 2) * kDifBlockSize + 6 + 8 * static_cast<size_t>(i % 6);
}
constexpr size_t DvVauxPackOffset(int i) // i = 0..44: blocks 3, 4, 5, fifteen packs each
{
    return (3 + static_cast<size_t>(i / 15)) * kDifBlockSize + 3 + 5 * static_cast<size_t>(i % 15);
}
constexpr size_t DvAauxPackOffset(int k) // k = 0..8: audio blocks 6, 22, ..., 134
{
    return (6 + 16 * static_cast<size_t>(k)) * kDifBlockSize + 3;
}
static_assert(DvSubcodePackOffset(0) == 86 && DvSubcodePackOffset(5) == 126);
static_assert(DvSubcodePackOffset(6) == 166 && DvSubcodePackOffset(11) == 206);
static_assert(DvVauxPackOffset(0) == 243 && DvVauxPackOffset(14) == 313);
static_assert(DvVauxPackOffset(15) == 323 && DvVauxPackOffset(30) == 403);
static_assert(DvAauxPackOffset(0) == 483 && DvAauxPackOffset(8) == 483 + 8 * 1280);

// Pack ids the system reads.
enum DvPackId : BYTE {
    DvPackTimecode = 0x13,
    DvPackBinaryGroup = 0x14,
    DvPackAauxSource = 0x50,
    DvPackAauxSourceControl = 0x51,
    DvPackVauxSource = 0x60,
    DvPackVauxSourceControl = 0x61,
    DvPackRecDate = 0x62,
    DvPackRecTime = 0x63,
    DvPackCamera1 = 0x70,
    DvPackCamera2 = 0x71,
    DvPackShutter = 0x7F,
    DvPackNoInfo = 0xFF,
};

// 256 entries of 5 bytes (id and four data bytes); an entry whose first byte is 0xFF is absent.
struct DvPackTable {
    BYTE entries[256][5];

    void Reset();                                  // every byte 0xFF
    bool Has(BYTE id) const { return entries[id][0] != 0xFF; }
    // The pack's five bytes (id first), or null when absent.
    const BYTE* Find(BYTE id) const { return Has(id) ? entries[id] : nullptr; }
    // Stores the pack unless one of its id is there already; ids of 0xFF are skipped.
    void Store(const BYTE* pack)
    {
        const BYTE id = pack[0];
        if (id != 0xFF && entries[id][0] == 0xFF)
            for (int i = 0; i < 5; ++i)
                entries[id][i] = pack[i];
    }
};
static_assert(sizeof(DvPackTable) == 1280);

// Gathers the packs of the whole sequences that lie inside size bytes (at most maxSequences of
// them): per sequence the 12 subcode packs, the 45 VAUX packs, then the 9 AAUX packs; the first
// pack of each id wins. Bytes after the last whole sequence are ignored. Returns the number of
// sequences read.
int GatherDvPacks(DvPackTable& table, const BYTE* frame, size_t size, int maxSequences = 12);

// The same for a frame cut short inside a sequence: every pack whose five bytes lie inside size
// is taken, in the same order.
void GatherDvPacksPartial(DvPackTable& table, const BYTE* frame, size_t size, int maxSequences = 12);

// Binary-coded decimal with the tens masked.
inline int DvBcd(BYTE value, BYTE tensMask) { return ((value >> 4) & tensMask) * 10 + (value & 0x0F); }
