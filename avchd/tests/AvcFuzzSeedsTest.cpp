// Writes the seed corpora of the loader, reader and export fuzz targets: small clips the
// demultiplexer loads, with the stream features its walks branch on.

#include "AvchdTestSupport.h"

#include "avchd/AVCMetaExport.h"

#include "fixtures/Tools.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

using namespace avchdtest;
namespace fs = std::filesystem;

TEST(AvcFuzzSeeds, WriteSeedCorpus)
{
    if (!fixtures::HaveProgram("ffmpeg"))
        GTEST_SKIP() << "ffmpeg missing";
    const fs::path scratch = fixtures::ScratchDir("AvcFuzzSeeds");
    std::vector<std::pair<std::string, fs::path>> seeds;

    SyntheticPlan synthetic;
    synthetic.unitBytes = 700;
    synthetic.gops = 6;
    synthetic.mdpm = fixtures::DefaultCameraTable();
    WriteSynthetic(synthetic, scratch / "synthetic188");
    seeds.emplace_back("synthetic188", scratch / "synthetic188");
    synthetic.packetSize = 192;
    synthetic.bFrames = 2;
    synthetic.audio = SyntheticAudio::Lpcm6Channels;
    WriteSynthetic(synthetic, scratch / "synthetic192-b-lpcm6");
    seeds.emplace_back("synthetic192-b-lpcm6", scratch / "synthetic192-b-lpcm6");

    struct Clip {
        const char* name;
        std::function<void(fixtures::AvchdClipPlan&)> tweak;
    };
    const Clip clips[] = {
        {"x264-192", [](fixtures::AvchdClipPlan&) {}},
        {"x264-188-open-lpcm", [](fixtures::AvchdClipPlan& s) {
             s.packetSize = 188;
             s.openGop = true;
             s.audio = fixtures::AvchdAudio::Lpcm;
         }},
        {"x264-jumps-nopts", [](fixtures::AvchdClipPlan& s) {
             s.jumps = {{4, 900000}, {16, -450450}};
             s.withoutPts = {20};
         }},
        {"x264-wrap-junk", [](fixtures::AvchdClipPlan& s) {
             s.firstPts = fixtures::kPtsWrap - 14 * 3003;
             s.junkPrefix = 99;
             s.nullPacketsPerFrame = 1;
             s.cutBytes = 77;
         }},
    };
    for (const Clip& c : clips) {
        fixtures::AvchdClipPlan plan = SmallPlan(192);
        plan.frames = 24;
        plan.qp = 45;
        c.tweak(plan);
        ASSERT_TRUE(fixtures::WriteAvchdClip(plan, scratch / c.name)) << c.name;
        seeds.emplace_back(c.name, scratch / c.name);
    }
    for (const char* target : {"avchd_load", "avchd_reader"}) {
        const fs::path dir = fixtures::CacheDir() / "fuzz-corpus" / target;
        std::error_code ec;
        fs::create_directories(dir, ec);
        for (const auto& [name, file] : seeds) {
            // Each seed loads, so the fuzzer starts from clips the demultiplexer accepts.
            AVCDemultiplexor demux;
            EXPECT_EQ(demux.Load(file.c_str()), AvcLoaded) << name;
            EXPECT_LE(fs::file_size(file), 300000u) << name;
            // Copied under a temporary name, so that a concurrent run never sees half a seed.
            const fs::path temp = dir / ("." + name + "." + std::to_string(getpid()));
            fs::copy_file(file, temp, fs::copy_options::overwrite_existing, ec);
            fs::rename(temp, dir / name, ec);
            ASSERT_FALSE(ec) << name;
        }
    }
    // The export's seeds: a choice byte, then the clip's first 72,192 bytes (whole packets of either
    // size), which the target repeats; the clips of the encoder open as the export's.
    const fs::path dir = fixtures::CacheDir() / "fuzz-corpus" / "avchd_export";
    std::error_code ec;
    fs::create_directories(dir, ec);
    uint8_t choice = 0;
    for (const auto& [name, file] : seeds) {
        std::ifstream in(file, std::ios::binary);
        std::string head(size_t(188 * 192 * 2), '\0');
        in.read(head.data(), std::streamsize(head.size()));
        head.resize(size_t(in.gcount()));
        if (name.rfind("x264", 0) == 0 && name != "x264-wrap-junk") {
            std::string clip;
            while (clip.size() < 400000)
                clip += head;
            std::ofstream(scratch / "repeated.mts", std::ios::binary) << clip;
            CAVCMetaExport e;
            EXPECT_TRUE(e.Open((scratch / "repeated.mts").c_str())) << name << " " << e.GetErrorKind();
        }
        const fs::path temp = dir / ("." + name + "." + std::to_string(getpid()));
        std::ofstream(temp, std::ios::binary) << char(choice) << head;
        choice = uint8_t(choice + 0x2B);
        fs::rename(temp, dir / name, ec);
        ASSERT_FALSE(ec) << name;
    }
}
