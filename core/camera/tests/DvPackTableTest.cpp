#include "core/camera/DvPackTable.h"

#include "fixtures/DvFrameWriter.h"

#include <gtest/gtest.h>

using namespace fixtures;

namespace {

DvPlacedPack At(int sequence, DvArea area, int slot, const DvPack& pack) { return {sequence, area, slot, pack}; }

DvFrameDesc Bare(DvSystem system)
{
    DvFrameDesc desc;
    desc.system = system;
    desc.vauxSource = false;
    desc.vauxSourceControl = false;
    desc.aaux = false;
    return desc;
}

} // namespace

TEST(DvPackTable, StartsAbsentAndKeepsTheFirstPackOfEachId)
{
    DvPackTable t;
    t.Reset();
    for (int id = 0; id < 256; ++id)
        EXPECT_FALSE(t.Has(static_cast<BYTE>(id)));
    const BYTE a[5] = {0x13, 1, 2, 3, 4};
    const BYTE b[5] = {0x13, 9, 9, 9, 9};
    const BYTE none[5] = {0xFF, 0, 0, 0, 0};
    t.Store(a);
    t.Store(b);
    t.Store(none);
    ASSERT_NE(t.Find(0x13), nullptr);
    EXPECT_EQ(t.Find(0x13)[1], 1);
    EXPECT_EQ(t.Find(0x14), nullptr);
    EXPECT_FALSE(t.Has(0xFF));
}

TEST(DvPackTable, PackSlotsLieWhereTheBlocksPutThem)
{
    // The writer places by area and slot; the offsets the reader uses find the same bytes.
    DvFrameDesc desc = Bare(DvSystem::Pal);
    desc.extra = {At(3, DvArea::Subcode, 7, {0x13, 0x11, 0x22, 0x33, 0x04}),
                  At(3, DvArea::Vaux, 44, {0x70, 1, 2, 3, 4}), At(3, DvArea::Aaux, 8, {0x50, 5, 6, 7, 8})};
    const auto frame = MakeDvFrame(desc);
    const BYTE* seq = frame.data() + 3 * kDifSequenceSize;
    EXPECT_EQ(seq[DvSubcodePackOffset(7)], 0x13);
    EXPECT_EQ(seq[DvSubcodePackOffset(7) - 2] & 0x0F, 7);   // its sync block number
    EXPECT_EQ(seq[DvVauxPackOffset(44)], 0x70);
    EXPECT_EQ(seq[DvAauxPackOffset(8)], 0x50);
    EXPECT_EQ(seq[DvAauxPackOffset(8) - 3] & 0xF0, 0x70);   // an audio block
    EXPECT_EQ(seq[DvAauxPackOffset(8) - 1], 8);
}

TEST(DvPackTable, GatheringOrderIsSequenceThenSubcodeVauxAaux)
{
    DvFrameDesc desc = Bare(DvSystem::Pal);
    desc.extra = {
        // In one sequence the subcode comes before VAUX, VAUX before AAUX.
        At(0, DvArea::Vaux, 0, {0x13, 0xAA, 0, 0, 0}), At(0, DvArea::Subcode, 11, {0x13, 0x01, 0, 0, 0}),
        At(0, DvArea::Aaux, 0, {0x62, 0xBB, 0, 0, 0}), At(0, DvArea::Vaux, 44, {0x62, 0x02, 0, 0, 0}),
        // An earlier sequence wins whatever the area.
        At(2, DvArea::Subcode, 0, {0x63, 0xCC, 0, 0, 0}), At(1, DvArea::Aaux, 8, {0x63, 0x03, 0, 0, 0}),
        // Only in the last two sequences of a 625/50 frame.
        At(10, DvArea::Subcode, 0, {0x70, 0x04, 0, 0, 0}), At(11, DvArea::Vaux, 3, {0x71, 0x05, 0, 0, 0})};
    const auto frame = MakeDvFrame(desc);
    DvPackTable t;
    t.Reset();
    EXPECT_EQ(GatherDvPacks(t, frame.data(), frame.size()), 12);
    EXPECT_EQ(t.Find(0x13)[1], 0x01);
    EXPECT_EQ(t.Find(0x62)[1], 0x02);
    EXPECT_EQ(t.Find(0x63)[1], 0x03);
    EXPECT_EQ(t.Find(0x70)[1], 0x04);
    EXPECT_EQ(t.Find(0x71)[1], 0x05);

    t.Reset();
    EXPECT_EQ(GatherDvPacks(t, frame.data(), frame.size(), 10), 10);
    EXPECT_FALSE(t.Has(0x70));
    EXPECT_FALSE(t.Has(0x71));
}

TEST(DvPackTable, OnlyWholeSequencesAreRead)
{
    DvFrameDesc desc = Bare(DvSystem::Ntsc);
    desc.extra = {At(2, DvArea::Subcode, 0, {0x13, 1, 2, 3, 4}), At(1, DvArea::Vaux, 0, {0x70, 1, 2, 3, 4})};
    const auto frame = MakeDvFrame(desc);
    DvPackTable t;
    t.Reset();
    EXPECT_EQ(GatherDvPacks(t, frame.data(), 3 * kDifSequenceSize - 1), 2);
    EXPECT_TRUE(t.Has(0x70));
    EXPECT_FALSE(t.Has(0x13));
    t.Reset();
    EXPECT_EQ(GatherDvPacks(t, frame.data(), 100), 0);
    EXPECT_EQ(GatherDvPacks(t, nullptr, 120000), 0);

    // A frame cut inside a sequence gives up the packs that lie before the cut.
    t.Reset();
    GatherDvPacksPartial(t, frame.data(), 2 * kDifSequenceSize + DvSubcodePackOffset(0) + 5);
    EXPECT_TRUE(t.Has(0x13));
    t.Reset();
    GatherDvPacksPartial(t, frame.data(), 2 * kDifSequenceSize + DvSubcodePackOffset(0) + 4);
    EXPECT_FALSE(t.Has(0x13));
}

TEST(DvPackTable, Bcd)
{
    EXPECT_EQ(DvBcd(0x59, 7), 59);
    EXPECT_EQ(DvBcd(0xE3, 3), 23);   // set bits above the tens are masked
    EXPECT_EQ(DvBcd(0x89, 0xF), 89);
}
