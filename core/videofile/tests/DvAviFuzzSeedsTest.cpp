// Writes the seed corpus of the DV AVI fuzz target from the fixtures into the build tree: small raw
// DV files and DV AVIs of both types with either index, with program chunks and damage. The corpus
// run of the fuzz target depends on it.

#include "core/testsupport/DvTestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace dvtest;
using fixtures::DvAviIndex;
using fixtures::DvContainer;
using fixtures::DvSystem;

namespace {

struct Seed {
    const char* name;
    DvSystem system;
    int frames;
    DvContainer container;
    DvAviIndex index;
    void (*tweak)(fixtures::DvFileOptions&);
};

void None(fixtures::DvFileOptions&) {}
void SmallRiffs(fixtures::DvFileOptions& o)
{
    o.riffLimit = 100000;   // a RIFF AVIX after every frame
}
void ProgramChunks(fixtures::DvFileOptions& o)
{
    o.streamListChunks.push_back(fixtures::InfoPlaceholderChunk(160));
    o.chunksBeforeMovi.push_back(fixtures::RiffList("INFO", {fixtures::RiffChunk("ISFT", {'k', 'o', 'b', 'u', 0})}));
    o.chunksAtEnd.push_back(fixtures::TdatListChunk("01:02:03:04", "01:02:03:04", "REEL 1", "REEL A"));
}
void Damaged(fixtures::DvFileOptions& o)
{
    o.droppedFrames = {1};
    o.partialLastFrame = 20000;
}
void AbsoluteIdx1(fixtures::DvFileOptions& o) { o.idx1Absolute = true; }
void CutIdx1(fixtures::DvFileOptions& o) { o.idx1KeptEntries = 1; }
void InflatedIndex(fixtures::DvFileOptions& o)
{
    o.riffLimit = 100000;
    o.inflateLastStandardIndex = 3;
    o.odmlWithIdx1 = false;
}

const Seed kSeeds[] = {
    {"raw-ntsc", DvSystem::Ntsc, 2, DvContainer::Raw, DvAviIndex::Idx1, None},
    {"raw-pal", DvSystem::Pal, 1, DvContainer::Raw, DvAviIndex::Idx1, None},
    {"raw-ntsc-cut", DvSystem::Ntsc, 1, DvContainer::Raw, DvAviIndex::Idx1, Damaged},
    {"type1-idx1", DvSystem::Ntsc, 2, DvContainer::Avi1, DvAviIndex::Idx1, None},
    {"type2-idx1", DvSystem::Ntsc, 2, DvContainer::Avi2, DvAviIndex::Idx1, None},
    {"type2-idx1-pal", DvSystem::Pal, 2, DvContainer::Avi2, DvAviIndex::Idx1, None},
    {"type2-idx1-absolute", DvSystem::Ntsc, 2, DvContainer::Avi2, DvAviIndex::Idx1, AbsoluteIdx1},
    {"type2-idx1-cut", DvSystem::Ntsc, 2, DvContainer::Avi2, DvAviIndex::Idx1, CutIdx1},
    {"type2-idx1-chunks", DvSystem::Ntsc, 2, DvContainer::Avi2, DvAviIndex::Idx1, ProgramChunks},
    {"type2-idx1-damaged", DvSystem::Ntsc, 3, DvContainer::Avi2, DvAviIndex::Idx1, Damaged},
    {"type1-odml", DvSystem::Ntsc, 2, DvContainer::Avi1, DvAviIndex::OpenDml, None},
    {"type2-odml", DvSystem::Ntsc, 2, DvContainer::Avi2, DvAviIndex::OpenDml, None},
    {"type2-odml-avix", DvSystem::Ntsc, 3, DvContainer::Avi2, DvAviIndex::OpenDml, SmallRiffs},
    {"type1-odml-chunks", DvSystem::Ntsc, 2, DvContainer::Avi1, DvAviIndex::OpenDml, ProgramChunks},
    {"type2-odml-inflated", DvSystem::Ntsc, 2, DvContainer::Avi2, DvAviIndex::OpenDml, InflatedIndex},
};

} // namespace

TEST(DvAviFuzzSeeds, WriteSeedCorpus)
{
    const auto dir = fixtures::CacheDir() / "fuzz-corpus" / "dv_avi";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    int written = 0;
    for (const Seed& s : kSeeds) {
        auto o = Options(s.container, s.index);
        s.tweak(o);
        // Written under a temporary name, so that a concurrent run never sees half a seed.
        const std::string temp = std::string(".") + s.name + "." + std::to_string(getpid());
        Write(dir, temp, s.system, Recording(s.system, s.frames), o);
        std::filesystem::rename(dir / temp, dir / s.name, ec);
        ASSERT_FALSE(ec) << s.name;
        EXPECT_LE(std::filesystem::file_size(dir / s.name), 400000u) << s.name;

        // Each seed reaches the frame index, so the fuzzer starts from files the model accepts.
        CVideoFile file;
        ASSERT_TRUE(file.Open((dir / s.name).c_str(), false)) << s.name;
        EXPECT_TRUE(file.BuildFrameIndex()) << s.name;
        ++written;
    }
    EXPECT_EQ(written, int(std::size(kSeeds)));
}
