// How the 1080 demultiplexer pairs camera packs with pictures, on stand-in pictures: packs that
// come after or before their picture, packs damaged or left out, pictures at the end without one,
// and the time code inside a triple.

#include "HdvTestSupport.h"

#include "fixtures/Tools.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace fs = std::filesystem;
using namespace hdvtest;
using fixtures::HdvPackDamage;

namespace {

struct MetaRun {
    std::vector<MetaRecord> meta;
    int32_t trailing = 0;
};

MetaRun PlayMeta(const fixtures::HdvClip& clip)
{
    // The cast below is unchecked, so the clip's format must be one for which the graph creates an
    // M2TDemultiplexor. A failed load is only recorded and the run goes on, because gtest's ASSERT
    // macros need a function that returns void.
    DemuxGraph g(clip.format, true, true, true);
    MetaRun r;
    EXPECT_EQ(g.Load(clip.path), HdvLoaded);
    g.Run();
    r.meta = MetaRecords(g.sinks[2]->Samples());
    r.trailing = static_cast<M2TDemultiplexor*>(g.demux)->TrailingCount();
    return r;
}

// Display index of each reference picture by decoding index.
std::map<int, int> References(const fixtures::HdvClip& clip)
{
    std::map<int, int> refs;
    for (const auto& p : clip.pictures)
        if (p.pictureType != 3)
            refs[p.decodeIndex] = p.displayIndex;
    return refs;
}

} // namespace

TEST(HdvPairingGraph, EachPackGivesTheThreeFramesItDescribes)
{
    const fs::path dir = fixtures::ScratchDir("HdvPairing");
    const auto base = SyntheticPlan();
    // The picture order comes from one undamaged clip and serves every case, so a case may change
    // only the packs, never the order of the pictures.
    const auto refs = [&] {
        auto plan = base;
        return References(*fixtures::WriteHdvClip(plan, dir / "refs.m2t"));
    }();
    // Reference pictures by decoding index: 4 (a P), 13 (the second I).
    struct Case {
        const char* what;
        bool before;
        std::map<int, HdvPackDamage> damage;
        std::set<int> lost;   // reference pictures (decoding index) whose frames get no sample
    };
    const Case cases[] = {
        {"packs after their pictures", false, {}, {}},
        {"packs before their pictures", true, {}, {}},
        {"a pack left out", false, {{4, HdvPackDamage::Missing}}, {4}},
        {"a pack without record 0x44", false, {{4, HdvPackDamage::No44}}, {4}},
        {"a record of length 0 before record 0x44", false, {{13, HdvPackDamage::ZeroLength}}, {13}},
        {"record 0x44 longer than the payload", false, {{4, HdvPackDamage::RecordTooLong}}, {4}},
        {"a PES length beyond the packet", false, {{4, HdvPackDamage::LengthTooLong}}, {}},
        {"a left-out pack whose picture came first", true, {{4, HdvPackDamage::Missing}}, {4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto plan = base;
        plan.packBeforePicture = c.before;
        plan.damage = c.damage;
        const auto clip = fixtures::WriteHdvClip(plan, dir / "clip.m2t");
        ASSERT_TRUE(clip);
        const MetaRun r = PlayMeta(*clip);
        // A pack written before the first picture lies before where reading starts.
        std::set<int> expected;
        // A reference picture at display index d stands for frames d-2, d-1 and d: decoding index
        // 4 is shown as frame 6 and covers 4, 5 and 6. The first picture, at index 0, would also
        // cover -2 and -1, which do not exist and are dropped.
        for (const auto& [decode, display] : refs)
            if (!c.lost.count(decode) && !(c.before && decode == 0))
                for (int k = 0; k < 3; ++k)
                    if (display - 2 + k >= 0)
                        expected.insert(display - 2 + k);
        std::set<int> shown;
        for (const MetaRecord& m : r.meta) {
            if (m.time < 0 || m.header.noMetadata)
                continue;
            const int display = int((m.header.streamTime - plan.firstPts) / clip->frameTicks);
            // Comparing the sets cannot reveal a frame that got two samples, so a repeated insert
            // is a failure here.
            EXPECT_TRUE(shown.insert(display).second) << display;
            EXPECT_EQ(m.header.place, (display + 2) % 3);
            // The header numbers picture types differently from the clip's picture list: here 2
            // marks the two B pictures of a triple and 3 a P, while in the list 3 is a B. Frame 15
            // has place 2 and is an I (1), frame 6 a P (3).
            EXPECT_EQ(m.header.pictureType, m.header.place < 2 ? 2 : display % 15 == 0 ? 1 : 3) << display;
        }
        EXPECT_EQ(shown, expected);
        // The end scan counts the reference pictures after the last pack in the file: with packs
        // in front of their pictures, the last one.
        EXPECT_EQ(r.trailing, c.before ? 1 : 0);
    }
}

TEST(HdvPairingGraph, PicturesLeftWithoutAPackGetHeaderOnlySamplesAtTheEnd)
{
    const fs::path dir = fixtures::ScratchDir("HdvPairingTrailing");
    auto plan = SyntheticPlan();
    plan.packlessTail = 2;
    const auto clip = fixtures::WriteHdvClip(plan, dir / "clip.m2t");
    ASSERT_TRUE(clip);
    const MetaRun r = PlayMeta(*clip);
    EXPECT_EQ(r.trailing, 2);
    std::vector<int64_t> refs;
    for (const auto& p : clip->pictures)
        if (p.pictureType != 3)
            refs.push_back(p.pts);
    // The last two reference pictures have no pack, so the third from the end is the last paired
    // one.
    const int64_t lastPaired = refs[refs.size() - 3];
    std::vector<const MetaRecord*> trailing;
    for (const MetaRecord& m : r.meta)
        if (m.header.noMetadata)
            trailing.push_back(&m);
    // Two pictures of three frames each make six samples.
    ASSERT_EQ(trailing.size(), 6u);
    for (size_t j = 0; j < trailing.size(); ++j) {
        // The place runs on from 0 to 5 here and does not start again at the second triple.
        EXPECT_EQ(trailing[j]->header.place, int32_t(j));
        EXPECT_EQ(trailing[j]->header.streamTime, lastPaired + int64_t(j + 1) * clip->frameTicks);
        EXPECT_EQ(trailing[j]->header.payloadLength, 0);
        EXPECT_TRUE(trailing[j]->payload.empty());
        // Each sample takes the position of one of the last six 188-byte packets: the first lies
        // 1128 bytes before the end of the stream, the last 188.
        EXPECT_EQ(trailing[j]->header.position, clip->streamBytes - int64_t(6 - j) * 188);
    }
    // They follow the last paired frame, one frame apart.
    EXPECT_EQ(trailing[1]->time - trailing[0]->time, 400000);
    // This compares addresses, which works because trailing points into r.meta itself.
    EXPECT_EQ(&r.meta.back(), trailing.back());
}

TEST(HdvPairingGraph, TheTimeCodeRunsInsideTheTripleOnlyWhenTheRecordSaysSo)
{
    const fs::path dir = fixtures::ScratchDir("HdvPairingTimecode");
    for (const bool advance : {true, false}) {
        SCOPED_TRACE(advance ? "advancing" : "held");
        auto plan = SyntheticPlan();
        plan.timecodeAdvance = advance;
        const auto clip = fixtures::WriteHdvClip(plan, dir / "clip.m2t");
        ASSERT_TRUE(clip);
        const MetaRun r = PlayMeta(*clip);
        int checked = 0;
        for (const MetaRecord& m : r.meta) {
            if (m.time < 0 || m.header.noMetadata)
                continue;
            const int display = int((m.header.streamTime - plan.firstPts) / clip->frameTicks);
            // When held, all three frames carry the time code of the triple's first frame: frame 5
            // has place 1, so it expects that of frame 4, and when advancing its own.
            const int described = advance ? display : display - m.header.place;
            const auto expected = fixtures::TimecodePack(plan.camera(described).timecode);
            ASSERT_GE(m.payload.size(), 35u);
            // The payload holds the four bytes after the pack's leading byte, so that byte is left
            // out of the expected value.
            EXPECT_EQ(std::vector<BYTE>(m.payload.begin() + 31, m.payload.begin() + 35),
                      std::vector<BYTE>(expected.begin() + 1, expected.end()))
                << display;
            ++checked;
        }
        // Without this count a run that delivered no usable sample would pass.
        EXPECT_EQ(checked, plan.frames);
    }
}
