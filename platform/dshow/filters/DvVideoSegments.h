#pragma once
// The video segments of a 25 Mb/s DV frame: 27 in each DIF sequence, each holding five macroblocks
// from five places across the picture, coded on its own into five video blocks. A segment is
// numbered sequence × 27 + its place in the sequence, the order in which the codec works through
// them, so that a job that changes a few macroblocks can leave every other segment as it was.

#include <array>
#include <bitset>

namespace dvdif {

constexpr int kSegmentsPerSequence = 27;
constexpr int kMaxSegments = 12 * kSegmentsPerSequence;
using SegmentSet = std::bitset<kMaxSegments>;

// 324 segments in a 625-line frame, 270 in a 525-line one.
constexpr int SegmentCount(bool pal) { return (pal ? 12 : 10) * kSegmentsPerSequence; }

// Offset in the frame of the segment's first video block; its five blocks follow one another.
constexpr int SegmentOffset(int segment)
{
    const int inSequence = segment % kSegmentsPerSequence;
    // Header, two subcode and three VAUX blocks, then an audio block before every three segments.
    return (segment / kSegmentsPerSequence) * 12000 + (6 + inSequence / 3 + 1 + 5 * inSequence) * 80;
}
static_assert(SegmentOffset(0) == 560 && SegmentOffset(3) == 1840 && SegmentOffset(26) == 10800 + 2 * 400 &&
              SegmentOffset(27) == 12560);

struct MacroblockRect {
    int x = 0, y = 0, width = 0, height = 0;
};
// The picture's rectangles of the segment's five macroblocks: 16 × 16 in 720 × 576 4:2:0; 32 × 8 in
// 720 × 480 4:1:1, 16 × 16 in its last 16 columns.
std::array<MacroblockRect, 5> SegmentMacroblocks(bool pal, int segment);

// The segments with a macroblock in the rows [top, bottom).
SegmentSet SegmentsInRows(bool pal, int top, int bottom);

} // namespace dvdif
