// Writes the seed corpora of the reader's and the export's fuzz targets: small synthetic streams of
// every picture and audio layout with camera records, camera-name packets, split start codes and
// damaged packs (for the export, each behind a byte that chooses the kind of export).

#include "fixtures/PsWriter.h"
#include "fixtures/Tools.h"

#include <gtest/gtest.h>

using namespace fixtures;

namespace {

PsSyntheticPlan Small(int gops, int audioKind)
{
    PsSyntheticPlan s;
    s.audioKind = audioKind;
    s.audioEvery = 4;
    for (int g = 0; g < gops; ++g) {
        const auto gop = IbbpGop(6, 90000 + g * 6 * 3600, 3600, g > 0, 700);
        s.pictures.insert(s.pictures.end(), gop.begin(), gop.end());
    }
    AriRecordValues v;
    v.gps = true;
    v.latitude[0] = {35, 1};
    v.longitude[0] = {139, 1};
    v.gpsDate = "2010:07:15";
    s.packsBefore[0] = BuildAriPack(BuildAriRecord(v), 90000, 0);
    s.packsBefore[6] = BuildAriPack(BuildAriRecord(AriRecordValues{}), -1, 0);
    return s;
}

TEST(PsFuzzSeeds, WriteSeedCorpus)
{
    const auto dir = CacheDir() / "fuzz-corpus" / "ps_reader";
    const auto exportDir = CacheDir() / "fuzz-corpus" / "ps_export";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    std::filesystem::create_directories(exportDir, ec);
    int seeds = 0;
    auto write = [&](const std::string& name, const PsBytes& bytes) {
        EXPECT_TRUE(SaveBytes(dir / name, bytes));
        PsBytes chosen = bytes;
        chosen.insert(chosen.begin(), uint8_t(seeds * 0x2B));
        EXPECT_TRUE(SaveBytes(exportDir / name, chosen));
        ++seeds;
    };
    for (int kind : {2, 3, 5})
        write("gops-audio" + std::to_string(kind) + ".mpg", BuildSyntheticPs(Small(3, kind)));

    PsSyntheticPlan untimed = Small(3, 3);
    for (PsPicturePlan& p : untimed.pictures)
        if (p.type != 1)
            p.pts = p.dts = -1;
    write("untimed.mpg", BuildSyntheticPs(untimed));

    PsSyntheticPlan split = Small(3, 3);
    split.pictures[1].splitStartCode = 3;
    split.pictures[1].size = 3000;
    split.pictures[0].size = 3000;
    write("split.mpg", BuildSyntheticPs(split));

    PsSyntheticPlan names = Small(2, 3);
    names.packsBefore[1] = BuildMviNamePack("GZ-MG330", "JVC", 0);
    names.packsBefore[2] = BuildPrivateStream2NamePack("DCR SR45", 0);
    names.displayWidth = 540;
    names.displayHeight = 576;
    write("names-widescreen.mpg", BuildSyntheticPs(names));

    PsBytes damaged = BuildSyntheticPs(Small(3, 3));
    for (size_t at = 4 * kPsPack; at + kPsPack <= damaged.size(); at += 5 * kPsPack)
        damaged[at + 18] = 0xFF;   // a packet length past the pack
    damaged.resize(damaged.size() - 700);
    write("damaged-short.mpg", damaged);
    EXPECT_EQ(7, seeds);
}

} // namespace
