// Writes the seed corpora of the fuzz targets: small files both demultiplexers load, with the
// stream features their walks branch on, and pack payloads of both variants.

#include "HdvTestSupport.h"

#include "fixtures/FileContents.h"
#include "fixtures/Tools.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

using namespace hdvtest;
using fixtures::HdvFormat;
namespace fs = std::filesystem;

namespace {

// Copied under a temporary name, so that a concurrent run never sees half a seed.
void PutSeed(const fs::path& dir, const std::string& name, const std::vector<BYTE>& bytes)
{
    // The temporary lies in the target directory, so the rename stays within one file system and
    // replaces an older seed in one step. The process id keeps two runs from writing to the same
    // temporary.
    const fs::path temp = dir / ("." + name + "." + std::to_string(getpid()));
    {
        // The inner block ends the stream's life, which flushes and closes the file before it is
        // renamed.
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    std::error_code ec;
    fs::rename(temp, dir / name, ec);
    // A fatal assertion leaves just this helper, so the test goes on with its next seed.
    ASSERT_FALSE(ec) << name;
}

std::vector<BYTE> FileBytes(const fs::path& path)
{
    return fixtures::FileContents<std::vector<BYTE>>(path);
}

fs::path CorpusDir(const char* target)
{
    const fs::path dir = fixtures::CacheDir() / "fuzz-corpus" / target;
    std::error_code ec;
    // The error code is not looked at here: without the directory the rename in PutSeed fails, and
    // the test reports it there.
    fs::create_directories(dir, ec);
    return dir;
}

} // namespace

TEST(HdvFuzzSeeds, WriteSeedCorpus)
{
    const fs::path scratch = fixtures::ScratchDir("HdvFuzzSeeds");
    struct Seed {
        const char* name;
        HdvFormat format;
        std::function<void(fixtures::HdvClipPlan&)> tweak;
    };
    const Seed seeds[] = {
        {"1080-188", HdvFormat::Hdv1080i, [](fixtures::HdvClipPlan&) {}},
        {"1080-192-before-junk", HdvFormat::Hdv1080i,
         [](fixtures::HdvClipPlan& p) {
             p.packetSize = 192;
             p.packBeforePicture = true;
             p.junkPrefix = 77;
         }},
        {"1080-breaks-damage-cut", HdvFormat::Hdv1080i,
         [](fixtures::HdvClipPlan& p) {
             p.jumps = {{4, -900000}, {13, 1}};
             p.damage = {{7, fixtures::HdvPackDamage::ZeroLength}, {10, fixtures::HdvPackDamage::LengthTooLong},
                         {16, fixtures::HdvPackDamage::RecordTooLong}};
             p.packlessTail = 2;
             p.cutBytes = 1000;
             // 20 * 3600 = 72000 ticks, 0.8 s of the 90 kHz clock, before the timestamps wrap.
             p.firstPts = fixtures::kPtsWrap - 20 * 3600;
         }},
        {"720-188", HdvFormat::Hdv720p, [](fixtures::HdvClipPlan&) {}},
        {"720-192-gop-timecode-damage", HdvFormat::Hdv720p,
         [](fixtures::HdvClipPlan& p) {
             p.packetSize = 192;
             p.timecodeRecord = false;
             p.damage = {{13, fixtures::HdvPackDamage::LengthTooLong}};
             p.jumps = {{7, 450000}};
         }},
    };
    const fs::path reader = CorpusDir("hdv_reader");
    const fs::path packs = CorpusDir("hdv_packs");
    for (const Seed& s : seeds) {
        SCOPED_TRACE(s.name);
        auto plan = SyntheticPlan(s.format);
        // Small pictures keep the seeds small: 31 of 700 bytes are 21700 bytes, well under the
        // 300000 checked below. The tweak runs after these defaults, so a seed can override them.
        plan.syntheticPictureBytes = 700;
        plan.frames = 31;
        s.tweak(plan);
        const auto clip = fixtures::WriteHdvClip(plan, scratch / s.name);
        ASSERT_TRUE(clip);
        // Each seed loads, so the fuzzer starts from files the demultiplexer accepts.
        DemuxGraph g(s.format, false, false, false);
        EXPECT_EQ(g.demux->Load(clip->path.c_str(), nullptr), S_OK);
        // Starts at -1 so that the check below rests on a value Load has written. The first Load
        // passes no place for a reason, the second does.
        int32_t reason = -1;
        g.demux->Load(clip->path.c_str(), &reason);
        EXPECT_EQ(reason, HdvLoaded);
        EXPECT_LE(fs::file_size(clip->path), 300000u);
        PutSeed(reader, s.name, FileBytes(clip->path));
        // Its packs, behind the byte that chooses the variant.
        int n = 0;
        for (const auto& pack : clip->packs) {
            // Bit 0 is the variant and the bits above it count the pack: pack 2 of a 720p clip
            // starts with 2 * 2 + 1 = 5, that of a 1080 clip with 4.
            std::vector<BYTE> bytes{BYTE((n * 2) | (s.format == HdvFormat::Hdv720p ? 1 : 0))};
            bytes.insert(bytes.end(), pack.payload.begin(), pack.payload.end());
            // The count goes up only here, after the leading byte was made from it, so the file
            // name and the byte carry the same number.
            PutSeed(packs, std::string(s.name) + "-pack" + std::to_string(n++), bytes);
            if (n == 3)
                break;
        }
    }
}
