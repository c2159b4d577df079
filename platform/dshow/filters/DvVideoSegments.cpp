#include "dshow/filters/DvVideoSegments.h"

namespace dvdif {

namespace {

// A segment's macroblocks come from the superblock rows sequence + kRowStep[m] (of 12 or 10) and
// the superblock columns kColumn[m]; inside a superblock they run in a serpentine.
constexpr int kRowStep[5] = {2, 6, 8, 0, 4};
constexpr int kPalColumn[5] = {18, 9, 27, 0, 36};  // in macroblocks of 16 pixels
constexpr int kNtscColumn[5] = {9, 4, 13, 0, 18};  // in macroblocks of 32 pixels
constexpr int kPalSerpent[27] = {0, 1, 2, 2, 1, 0, 0, 1, 2, 2, 1, 0, 0, 1, 2, 2, 1, 0, 0, 1, 2, 2, 1, 0, 0, 1, 2};
constexpr int kNtscSerpent[30] = {0, 1, 2, 3, 4, 5, 5, 4, 3, 2, 1, 0, 0, 1, 2, 3, 4, 5,
                                  5, 4, 3, 2, 1, 0, 0, 1, 2, 3, 4, 5};

} // namespace

std::array<MacroblockRect, 5> SegmentMacroblocks(bool pal, int segment)
{
    std::array<MacroblockRect, 5> blocks{};
    const int sequences = pal ? 12 : 10;
    const int sequence = segment / kSegmentsPerSequence, slot = segment % kSegmentsPerSequence;
    for (int m = 0; m < 5; ++m) {
        const int row = (sequence + kRowStep[m]) % sequences;
        if (pal) {
            blocks[size_t(m)] = {16 * (kPalColumn[m] + slot / 3), 16 * (kPalSerpent[slot] + 3 * row), 16, 16};
            continue;
        }
        // The first and third columns of superblocks start three macroblocks into the serpentine.
        const int k = slot + (m == 1 || m == 2 ? 3 : 0);
        const int column = kNtscColumn[m] + k / 6;
        if (column > 21)
            blocks[size_t(m)] = {32 * column, 8 * (6 * row + 2 * kNtscSerpent[k]), 16, 16};
        else
            blocks[size_t(m)] = {32 * column, 8 * (6 * row + kNtscSerpent[k]), 32, 8};
    }
    return blocks;
}

SegmentSet SegmentsInRows(bool pal, int top, int bottom)
{
    SegmentSet set;
    for (int s = 0; s < SegmentCount(pal); ++s)
        for (const MacroblockRect& mb : SegmentMacroblocks(pal, s))
            if (mb.y < bottom && mb.y + mb.height > top)
                set.set(size_t(s));
    return set;
}

} // namespace dvdif
