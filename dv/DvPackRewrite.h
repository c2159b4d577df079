#pragma once
// Rewriting the packs inside the DIF sequences of a stored DV frame in place: where the subcode,
// VAUX and AAUX packs sit, the recording date and time, time code, user bits, display aspect and
// drop-frame counting. Nothing outside the packs is touched.

#include "core/camera/DvPackTable.h"
#include "win32/WinTypes.h"

#include <cstddef>
#include <cstdint>

constexpr size_t kDifSequenceBytes = kDifSequenceSize;

// Offsets of the packs in one DIF sequence by block and pack (a pack is its id and four data bytes).
constexpr size_t SubcodePackOffset(int block, int pack) { return DvSubcodePackOffset(6 * block + pack); }
constexpr size_t VauxPackOffset(int block, int pack) { return DvVauxPackOffset(15 * block + pack); }
constexpr size_t AauxPackOffset(int audioBlock) { return DvAauxPackOffset(audioBlock); }
static_assert(SubcodePackOffset(0, 3) == 110 && SubcodePackOffset(1, 5) == 206);
static_assert(VauxPackOffset(2, 11) == 458 && VauxPackOffset(0, 2) == 253);
static_assert(AauxPackOffset(5) == 6883 && AauxPackOffset(2) == 3043 && AauxPackOffset(6) == 8163);

// Which areas a walk over the packs visits.
enum DvPackAreas : unsigned { DvAreaSubcode = 1, DvAreaVaux = 2, DvAreaAaux = 4 };

// Calls f(pack) for every pack of the areas in the first sequences of the frame, in sequence order.
template <class F>
void ForEachDvPack(BYTE* frame, int sequences, unsigned areas, F&& f)
{
    for (int s = 0; s < sequences; ++s) {
        BYTE* seq = frame + size_t(s) * kDifSequenceBytes;
        if (areas & DvAreaSubcode)
            for (int b = 0; b < 2; ++b)
                for (int k = 0; k < 6; ++k)
                    f(seq + SubcodePackOffset(b, k), s);
        if (areas & DvAreaVaux)
            for (int v = 0; v < 3; ++v)
                for (int k = 0; k < 15; ++k)
                    f(seq + VauxPackOffset(v, k), s);
        if (areas & DvAreaAaux)
            for (int a = 0; a < 9; ++a)
                f(seq + AauxPackOffset(a), s);
    }
}

inline BYTE ToBcd(int value) { return static_cast<BYTE>(((value / 10) % 10) << 4 | (value % 10)); }

// The id followed by four bytes 0xFF.
void ClearDvPack(BYTE* pack, BYTE id);
void SetDVDatePack(BYTE* pack, int year, int month, int day);
// Returns the old bit 7 of PC2.
BYTE SetDVTimePack(BYTE* pack, int hours, int minutes, int seconds);
// Hours, minutes, seconds and frames of a time-code pack (or the time of a 0x63 pack); false when
// its low hour digit is above 9.
bool ReadDvTimePack(const BYTE* pack, int& hours, int& minutes, int& seconds, int& frames);
// The time code into pack 0x13 at 25 fps (frames keep bits 6 and 7) or 30 fps (bit 6 set with
// drop-frame counting, cleared without).
void WriteDvTimecodePack(BYTE* pack, bool pal, bool drop, int hours, int minutes, int seconds, int frames);
