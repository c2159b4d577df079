// DV AVI files whose index or program chunks were damaged in ways that once made the file model read
// outside its buffers, overflow its offsets or grow its frame index without bound.

#include "core/testsupport/DvTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace dvtest;
using fixtures::DvAviIndex;
using fixtures::DvContainer;
using fixtures::DvSystem;

namespace {

void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = uint8_t(v >> (8 * i));
}

void Put64(std::vector<uint8_t>& b, size_t at, uint64_t v)
{
    Put32(b, at, uint32_t(v));
    Put32(b, at + 4, uint32_t(v >> 32));
}

std::vector<size_t> FindAll(const std::vector<uint8_t>& b, const char* id)
{
    std::vector<size_t> at;
    for (size_t i = 0; i + 4 <= b.size(); ++i)
        if (std::memcmp(b.data() + i, id, 4) == 0)
            at.push_back(i);
    return at;
}

// An OpenDML type 2 file of NTSC frames with one standard index per RIFF, and where its video super
// index and standard indexes lie.
struct OdmlFile {
    std::vector<uint8_t> bytes;
    size_t superIndex = 0;
    std::vector<size_t> standard;
};

OdmlFile MakeOdml(int frames)
{
    const fs::path dir = fixtures::ScratchDir("VideoFileDamageOdml");
    auto o = Options(DvContainer::Avi2, DvAviIndex::OpenDml);
    o.riffLimit = 100000;   // a RIFF AVIX, with its own standard index, after every frame
    const fs::path path = Write(dir, "odml.avi", DvSystem::Ntsc, Recording(DvSystem::Ntsc, frames), o);
    OdmlFile f;
    f.bytes = FileBytes(path);
    f.superIndex = FindAll(f.bytes, "indx").at(0);
    f.standard = FindAll(f.bytes, "ix00");
    return f;
}

// Points super index entries at the given offsets.
void SetSuperIndex(OdmlFile& f, const std::vector<uint64_t>& targets)
{
    Put32(f.bytes, f.superIndex + 12, uint32_t(targets.size()));
    for (size_t i = 0; i < targets.size(); ++i)
        Put64(f.bytes, f.superIndex + 32 + 16 * i, targets[i]);
}

fs::path Save(const std::string& name, const std::vector<uint8_t>& bytes)
{
    const fs::path path = fixtures::ScratchDir("VideoFileDamage") / name;
    WriteBytes(path, bytes);
    return path;
}

} // namespace

TEST(VideoFileDamage, StandardIndexWithAnOffsetBaseNearTheLimit)
{
    OdmlFile f = MakeOdml(3);
    ASSERT_EQ(f.standard.size(), 3u);
    // The second RIFF's index says its frames lie beyond any file: they are missing, the others stay.
    Put64(f.bytes, f.standard[1] + 20, 0x7FFFFFFFFFFFFFF0ull);
    CVideoFile file;
    ASSERT_NE(file.Open(Save("base.avi", f.bytes).c_str(), false), nullptr);
    ASSERT_TRUE(file.BuildFrameIndex());
    EXPECT_EQ(file.GetFrameCount(), 3);
    EXPECT_EQ(file.GetPresentCount(), 2);
    EXPECT_EQ(file.GetFrameOffset(1), -1);
    std::vector<BYTE> frame(file.GetFrameSize());
    EXPECT_TRUE(file.ReadFrame(2, frame.data()));
}

TEST(VideoFileDamage, SuperIndexListingOneStandardIndexOverAndOver)
{
    OdmlFile f = MakeOdml(2);
    ASSERT_EQ(f.standard.size(), 2u);
    std::vector<uint64_t> targets(200, f.standard[0]);
    targets.push_back(f.standard[1]);
    SetSuperIndex(f, targets);
    CVideoFile file;
    ASSERT_NE(file.Open(Save("repeat.avi", f.bytes).c_str(), false), nullptr);
    ASSERT_TRUE(file.BuildFrameIndex());
    EXPECT_EQ(file.GetFrameCount(), 2);
    EXPECT_EQ(file.GetPresentCount(), 2);
}

TEST(VideoFileDamage, OverlappingStandardIndexesClaimNoMoreFramesThanTheFileHolds)
{
    OdmlFile f = MakeOdml(2);
    // A run of 8-byte cells each of which reads as a standard index header whose entries are the
    // cells after it: 255 indexes over one run would claim millions of frames.
    const size_t run = f.bytes.size();
    const uint8_t cell[8] = {2, 0, 0, 1, 0x01, 0x00, 0x10, 0x00};
    for (int i = 0; i < 25000; ++i)
        f.bytes.insert(f.bytes.end(), cell, cell + 8);
    std::vector<uint64_t> targets{f.standard[0]};
    for (uint64_t i = 0; i < 255; ++i)
        targets.push_back(run + 8 * i);
    SetSuperIndex(f, targets);
    CVideoFile file;
    ASSERT_NE(file.Open(Save("overlap.avi", f.bytes).c_str(), false), nullptr);
    ASSERT_TRUE(file.BuildFrameIndex());
    EXPECT_LE(file.GetFrameCount(), int64_t(f.bytes.size() / 8));
    // The index is broken: the two frames are found by walking the chunks.
    EXPECT_TRUE(file.IsIndexRebuilt());
    EXPECT_EQ(file.GetPresentCount(), 2);
}

TEST(VideoFileDamage, TimecodeListEndingInAnOddItem)
{
    // The last item of the list has an odd size and ends the list without its pad byte.
    std::vector<uint8_t> list = {'L', 'I', 'S', 'T', 0, 0, 0, 0, 'T', 'd', 'a', 't'};
    const std::string text = "01:02:03:";
    list.insert(list.end(), {'r', 'n', '_', 'O', 40, 0, 0, 0});
    list.resize(list.size() + 40, 0);
    std::memcpy(list.data() + 20, "Tape", 4);
    list.insert(list.end(), {'t', 'c', '_', 'O', uint8_t(text.size()), 0, 0, 0});
    list.insert(list.end(), text.begin(), text.end());
    Put32(list, 4, uint32_t(list.size() - 8));
    list.push_back(0);   // the list's own pad byte

    auto o = Options(DvContainer::Avi2);
    o.chunksAtEnd = {list};
    const fs::path dir = fixtures::ScratchDir("VideoFileDamageTdat");
    const fs::path path = Write(dir, "odd.avi", DvSystem::Pal, Recording(DvSystem::Pal, 1), o);
    CVideoFile file;
    ASSERT_NE(file.Open(path.c_str(), true), nullptr);
    EXPECT_STREQ(file.GetReelName(), "Tape");
    EXPECT_STREQ(file.GetTdatTimecode(), "01:02:");
    EXPECT_EQ(file.RewriteTdatTimecode(4, 3, 2, 1, false), S_OK);
    EXPECT_STREQ(file.GetTdatTimecode(), "04:03:");
    file.Close();
    const auto bytes = FileBytes(path);
    EXPECT_EQ(FindAll(bytes, "04:03:02").size(), 1u);
}
