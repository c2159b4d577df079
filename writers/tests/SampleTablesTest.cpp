// The sample tables: sizes, sync samples, chunks with 32- and 64-bit offsets, and the durations
// and composition offsets derived from the samples' times.

#include "MuxTestSupport.h"

#include "writers/BlockList.h"
#include "writers/SampleTables.h"
#include "writers/TimingTable.h"

#include <gtest/gtest.h>

using namespace muxtest;
using namespace Mpeg4MuxNamespace;

namespace {

// The payload of the one box a table writes.
template <class F>
Bytes Written(F write)
{
    // The atom must be destroyed before the bytes are read, since that completes its size field;
    // hence the inner scope. The search for boxes then starts at 8, after the header of 'stbl'. An
    // empty result means that the table wrote no box.
    MemoryWriter out;
    {
        Atom stbl(&out, FourCC("stbl"));
        write(stbl);
    }
    auto boxes = Children(out.bytes, 8, out.bytes.size());
    if (boxes.empty())
        return {};
    return Bytes(out.bytes.begin() + long(boxes[0].payload), out.bytes.begin() + long(boxes[0].offset + boxes[0].size));
}

} // namespace

TEST(SampleTables, OneSizeNeedsNoTableUntilASizeDiffers)
{
    SizeTable same;
    for (int i = 0; i < 5; ++i)
        same.Enter(100);
    // After four bytes of version and flags come the common size, 100, and the count, 5. No list
    // follows.
    EXPECT_EQ(Written([&](Atom& a) { same.Write(a); }), (Bytes{0, 0, 0, 0, 0, 0, 0, 100, 0, 0, 0, 5}));
    SizeTable varied;
    varied.Enter(100);
    varied.Enter(100);
    varied.Enter(7);
    varied.Enter(100);
    const Bytes b = Written([&](Atom& a) { varied.Write(a); });
    // A common size of 0 says that a list follows: 12 bytes of fields and four sizes of 4 bytes.
    // The two samples entered before the odd one must appear in it as well.
    ASSERT_EQ(b.size(), 12u + 16u);
    EXPECT_EQ(Be32(&b[4]), 0u);
    EXPECT_EQ(Be32(&b[8]), 4u);
    EXPECT_EQ(Be32(&b[12]), 100u);
    EXPECT_EQ(Be32(&b[20]), 7u);
    EXPECT_EQ(Be32(&b[24]), 100u);
}

TEST(SampleTables, SyncSamplesAreListedFromTheFirstThatIsNot)
{
    KeyFrameTable all;
    for (int i = 1; i <= 4; ++i)
        all.Enter(uint64_t(i), true);
    // In the file format a missing sync table means that all samples are sync samples, so no box
    // may be written here.
    EXPECT_TRUE(Written([&](Atom& a) { all.Write(a); }).empty());
    KeyFrameTable some;
    some.Enter(1, true);
    some.Enter(2, true);
    some.Enter(3, false);
    some.Enter(4, true);
    some.Enter(5, false);
    const Bytes b = Written([&](Atom& a) { some.Write(a); });
    // Samples 1, 2 and 4 are listed after version, flags and count. The first two count although
    // they came before it was known that a table is needed.
    ASSERT_EQ(b.size(), 8u + 12u);
    EXPECT_EQ(Be32(&b[4]), 3u);
    EXPECT_EQ(Be32(&b[8]), 1u);
    EXPECT_EQ(Be32(&b[12]), 2u);
    EXPECT_EQ(Be32(&b[16]), 4u);
}

TEST(SampleTables, ChunksBeyond2GiBSwitchTo64BitOffsets)
{
    ChunkTable chunks;
    chunks.Enter(100, 3);
    chunks.Enter(200, 3);
    // This is the first offset that no longer fits a signed 32-bit number.
    chunks.Enter(0x80000000ULL, 2);
    chunks.Enter(300, 2);  // once 64-bit, always
    chunks.Enter(400, 0);  // a chunk without entered samples is left out
    EXPECT_EQ(chunks.Chunks(), 4u);
    EXPECT_TRUE(chunks.UsesLargeOffsets());
    const Bytes stsc = Written([&](Atom& a) { chunks.WriteSampleToChunk(a); });
    // The chunks hold 3, 3, 2 and 2 samples, which makes two runs of 12 bytes each: from chunk 1
    // three samples, from chunk 3 two.
    ASSERT_EQ(stsc.size(), 8u + 24u);
    EXPECT_EQ(Be32(&stsc[4]), 2u);
    EXPECT_EQ(Be32(&stsc[8]), 1u);
    EXPECT_EQ(Be32(&stsc[12]), 3u);
    EXPECT_EQ(Be32(&stsc[20]), 3u);
    EXPECT_EQ(Be32(&stsc[24]), 2u);
    MemoryWriter out;
    {
        Atom stbl(&out, FourCC("stbl"));
        chunks.WriteOffsets(stbl);
    }
    auto box = Children(out.bytes, 8, out.bytes.size()).at(0);
    EXPECT_EQ(box.type, "co64");
    const BYTE* p = box.Data(out.bytes);
    // The count covers the chunks from before the switch too; their small offsets are also written
    // with 8 bytes.
    EXPECT_EQ(Be32(p + 4), 4u);
    EXPECT_EQ(Be64(p + 8), 100u);
    EXPECT_EQ(Be64(p + 16), 200u);
    EXPECT_EQ(Be64(p + 24), 0x80000000ULL);
    EXPECT_EQ(Be64(p + 32), 300u);
    ChunkTable none;
    EXPECT_TRUE(Written([&](Atom& a) { none.WriteOffsets(a); }).empty());
}

TEST(SampleTables, BlockListsSpanBlocks)
{
    // Entries of 4 bytes: 3000 of them make 12000. The number of writes shows that whole blocks go
    // out at once, not single entries.
    BlockList list(4);
    for (uint32_t i = 0; i < 3000; ++i)
        ASSERT_TRUE(list.Append(i));
    EXPECT_EQ(list.At(2999), 2999u);
    MemoryWriter out;
    {
        Atom box(&out, FourCC("test"));
        list.WriteTo(box);
    }
    EXPECT_EQ(out.written, 8u + 12000u);
    EXPECT_EQ(out.writes, 1 + 3 + 1);  // header, three blocks, size
}

TEST(TimingTable, PlainTimesGiveDurationsToTheNextStart)
{
    TimingTable t;
    t.SetTimeScale(48000);
    // 1024-sample frames from 0.5 s, one of them a little late.
    for (int i = 0; i < 12; ++i) {
        // Times are in units of 100 ns, and 213333 of them are just under 1024 samples at 48 kHz.
        // Sample 6 starts 10 microseconds late, so the durations around it need not be equal.
        const int64_t start = 5000000 + int64_t(i) * 213333 + (i == 6 ? 100 : 0);
        t.Enter(start, start + 213333);
    }
    ASSERT_TRUE(t.Finish());
    EXPECT_FALSE(t.CompositionMode());
    EXPECT_EQ(t.FirstStart(), 5000000);
    const Bytes b = Written([&](Atom& a) { t.WriteDurations(a); });
    // Runs: 5 x 1023 or 1024 ... as the times fall on the 48 kHz grid; every duration counted.
    uint64_t samples = 0, total = 0;
    // Each run is 8 bytes, a sample count and a duration, starting at byte 8.
    for (uint32_t e = 0; e < Be32(&b[4]); ++e) {
        samples += Be32(&b[8 + 8 * e]);
        total += uint64_t(Be32(&b[8 + 8 * e])) * Be32(&b[12 + 8 * e]);
    }
    EXPECT_EQ(samples, 12u);
    // The sum must equal the rounded end less the rounded start. Rounding each duration on its own
    // could drift away from that.
    EXPECT_EQ(int64_t(total), t.ToUnits(t.EndTime()) - t.ToUnits(t.FirstStart()));
}

TEST(TimingTable, ShortTracksAreLearnedWhenWritten)
{
    TimingTable t;
    t.SetTimeScale(90000);
    t.SetDefaultDuration(333333);
    // A single sample has no next start to take a duration from, and its own stop is only 100 ns
    // after its start.
    t.Enter(10000000, 10000001);
    t.Analyse();
    EXPECT_EQ(t.FirstStart(), 10000000);
    // Takes one second off the times, so that the track starts at 0.
    t.Shift(10000000);
    EXPECT_EQ(t.FirstStart(), 0);
    ASSERT_TRUE(t.Finish());
    const Bytes b = Written([&](Atom& a) { t.WriteDurations(a); });
    EXPECT_EQ(Be32(&b[4]), 1u);
    EXPECT_EQ(Be32(&b[8]), 1u);
}

TEST(TimingTable, FixedSizeUnitsEndAfterTheirFirstStart)
{
    TimingTable t;
    t.SetTimeScale(48000);
    t.EnterUnits(24000, 5000000);
    // The start of a later call does not count: two times 24000 units at 48 kHz last one second,
    // so the end is 5000000 + 10000000.
    t.EnterUnits(24000, 0);
    EXPECT_EQ(t.FirstStart(), 5000000);
    EXPECT_EQ(t.EndTime(), 15000000);
    ASSERT_TRUE(t.Finish());
    const Bytes b = Written([&](Atom& a) { t.WriteDurations(a); });
    // Both calls merge into a single run of 48000 units, each with duration 1.
    EXPECT_EQ(Be32(&b[4]), 1u);
    EXPECT_EQ(Be32(&b[8]), 48000u);
    EXPECT_EQ(Be32(&b[12]), 1u);
}
