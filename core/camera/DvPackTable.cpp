/*
 * Fills a pack table from the raw bytes of a DV frame, one DIF sequence after another. The table
 * keeps the first pack of each id, so the gathering order decides which copy wins, and packs of an
 * earlier frame stay until Reset runs.
 */
#include "core/camera/DvPackTable.h"

#include <algorithm>
#include <cstring>

void DvPackTable::Reset()
{
    std::memset(entries, 0xFF, sizeof entries);
}

namespace {

// Partial adds a bounds check of each pack's five bytes; the whole-sequence caller has already
// proved its size and goes without it.
template <bool Partial>
void GatherSequence(DvPackTable& table, const BYTE* seq, size_t available)
{
    auto take = [&](size_t offset) {
        if (!Partial || offset + 5 <= available)
            table.Store(seq + offset);
    };
    for (int i = 0; i < kDvSubcodePacksPerSequence; ++i)
        take(DvSubcodePackOffset(i));
    for (int i = 0; i < kDvVauxPacksPerSequence; ++i)
        take(DvVauxPackOffset(i));
    for (int k = 0; k < kDvAauxPacksPerSequence; ++k)
        take(DvAauxPackOffset(k));
}

} // namespace

int GatherDvPacks(DvPackTable& table, const BYTE* frame, size_t size, int maxSequences)
{
    if (!frame || maxSequences <= 0)
        return 0;
    const int sequences = static_cast<int>(std::min<size_t>(size / kDifSequenceSize, static_cast<size_t>(maxSequences)));
    for (int s = 0; s < sequences; ++s)
        GatherSequence<false>(table, frame + s * kDifSequenceSize, kDifSequenceSize);
    return sequences;
}

void GatherDvPacksPartial(DvPackTable& table, const BYTE* frame, size_t size, int maxSequences)
{
    if (!frame)
        return;
    for (int s = 0; s < maxSequences; ++s) {
        // Computed as size_t so that the comparison with size and the remainder below stay
        // unsigned.
        const size_t start = static_cast<size_t>(s) * kDifSequenceSize;
        if (start >= size)
            break;
        GatherSequence<true>(table, frame + start, size - start);
    }
}
