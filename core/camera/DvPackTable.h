#pragma once
// The packs of one DV frame gathered into a table indexed by pack id, and what some pack values mean.

#include "dshow/filters/DvDif.h"
#include "win32/WinTypes.h"

#include <cstddef>
#include <cstdint>

// The DIF layout of the DV filters (dshow/DvDif.h), in the sizes the file model counts in.
constexpr size_t kDifBlockSize = dvdif::kBlockSize;
constexpr size_t kDifSequenceSize = dvdif::kSequenceSize;
constexpr size_t kDvFrameSize525 = dvdif::kFrameSize525;
constexpr size_t kDvFrameSize625 = dvdif::kFrameSize625;
constexpr int kDvSubcodePacksPerSequence = dvdif::kSubcodePacksPerSequence;
constexpr int kDvVauxPacksPerSequence = dvdif::kVauxPacksPerSequence;
constexpr int kDvAauxPacksPerSequence = dvdif::kAauxPacksPerSequence;
constexpr size_t DvSubcodePackOffset(int i) { return static_cast<size_t>(dvdif::SubcodePackOffset(i)); }
constexpr size_t DvVauxPackOffset(int i) { return static_cast<size_t>(dvdif::VauxPackOffset(i)); }
constexpr size_t DvAauxPackOffset(int k) { return static_cast<size_t>(dvdif::AauxPackOffset(k)); }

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

// Tenths of the f-number of the iris code of camera pack 1 (0..60); 61 is below f1, 62 closed, 63
// none: those and anything else give 0.
constexpr int DvIrisTenths(int code)
{
    constexpr int kTenths[61] = {10,  11,  12,  13,  14,  16,  17,  18,  20,  22,  24,  26,  28,  31,  34,  37,
                                 40,  44,  48,  52,  56,  62,  68,  73,  80,  87,  96,  100, 110, 120, 130, 150,
                                 160, 170, 190, 210, 230, 250, 270, 290, 320, 350, 380, 410, 450, 490, 540, 590,
                                 640, 700, 760, 830, 910, 990, 1080, 1170, 1280, 1400, 1520, 1660, 1810};
    return code >= 0 && code <= 60 ? kTenths[code] : 0;
}
static_assert(DvIrisTenths(0) == 10 && DvIrisTenths(27) == 100 && DvIrisTenths(60) == 1810 && DvIrisTenths(61) == 0);

// The gain in decibels of the gain code of camera pack 1 (0..14; 15 is none): 3 dB steps from -3 dB.
constexpr int DvGainDecibels(int code) { return 3 * code - 3; }
static_assert(DvGainDecibels(0) == -3 && DvGainDecibels(14) == 39);
