// The names of split and captured files in every naming mode, numbering while a name is taken,
// names too long for the system, the reel letters, and the time-code texts.

#include "capture/split/ReelName.h"
#include "capture/split/SplitNaming.h"

#include "fixtures/Tools.h"

#include <gtest/gtest.h>

#include <fstream>

namespace fs = std::filesystem;

// Checks the building blocks of an output name without running a split: the suffix made from a
// frame's values, the base path it is appended to, the numbering against files on disk, and the
// reel name with its letters. Within a test the checks build on one another, because field values,
// created files and the reel counter carry over, so their order matters.
TEST(SplitNamingTest, SuffixOfEveryFormat)
{
    SplitNameValues v;
    v.number = 7;
    EXPECT_EQ(SplitNameSuffix(SplitNameNumber, v, 90), " 0007");
    // Values that were not set show as dashes, which keep the suffix as long as a real one.
    EXPECT_EQ(SplitNameSuffix(SplitNameTimecode, v, 90), " --.--.--.--");
    EXPECT_EQ(SplitNameSuffix(SplitNameDateTime, v, 90), " -------- --.--.--");
    EXPECT_EQ(SplitNameSuffix(SplitNameUserBits, v, 90), " --.--.--.--");
    EXPECT_EQ(SplitNameSuffix(SplitNameNone, v, 90), "");
    v.tcHours = 1;
    v.tcMinutes = 2;
    v.tcSeconds = 3;
    v.tcFrames = 24;
    EXPECT_EQ(SplitNameSuffix(SplitNameTimecode, v, 90), " 01.02.03.24");
    v.year = 89;
    v.month = 12;
    v.day = 31;
    v.hours = 23;
    v.minutes = 5;
    v.seconds = 9;
    // The last argument is the pivot for two-digit years: with 90, year 89 becomes 2089 and 95
    // becomes 1995.
    EXPECT_EQ(SplitNameSuffix(SplitNameDateTime, v, 90), " 2089-12-31 23.05.09");
    v.year = 95;
    EXPECT_EQ(SplitNameSuffix(SplitNameDateTime, v, 90), " 1995-12-31 23.05.09");
    v.userBitsFound = true;
    const BYTE bits[4] = {0x01, 0x23, 0xAB, 0xF0};
    std::copy(bits, bits + 4, v.userBits);
    // The bytes are printed last to first.
    EXPECT_EQ(SplitNameSuffix(SplitNameUserBits, v, 90), " F0.AB.23.01");
}

TEST(SplitNamingTest, BaseAndUniqueNames)
{
    const fs::path dir = fixtures::ScratchDir("split-naming");
    EXPECT_EQ(SplitBasePath((dir / "clip.avi").string()), (dir / "clip").string());
    // The only dot is in the folder's name, so there is no extension to strip.
    EXPECT_EQ(SplitBasePath("/a.b/clip"), "/a.b/clip");
    EXPECT_EQ(SplitBasePath("C:\\a.b\\clip.x.avi"), "C:\\a.b\\clip.x");
    const std::string base = (dir / "clip").string();
    const std::string first = ComposeSplitPath(base, " --.--.--.--", ".avi", true);
    EXPECT_EQ(first, base + " --.--.--.--.avi");
    // The file has to exist before the next call, since the numbering goes by what is on disk.
    std::ofstream(first).put('x');
    EXPECT_EQ(ComposeSplitPath(base, " --.--.--.--", ".avi", true), base + " --.--.--.-- (1).avi");
    std::ofstream(base + " --.--.--.-- (1).avi").put('x');
    EXPECT_EQ(ComposeSplitPath(base, " --.--.--.--", ".avi", true), base + " --.--.--.-- (2).avi");
    // Without the uniqueness flag the plain name comes back even though that file exists.
    EXPECT_EQ(ComposeSplitPath(base, " --.--.--.--", ".avi", false), first);
}

// The file part is cut to the system's name limit on a character boundary; the folder never.
TEST(SplitNamingTest, LongNamesAreCutInTheirFilePart)
{
    const fs::path dir = fixtures::ScratchDir("split-long");
    std::string stem;
    while (stem.size() < 300)
        stem += "\xC3\xA9t\xC3\xA9 ";   // "été "
    const std::string path = ComposeSplitPath((dir / stem).string(), " 01.02.03.04", ".avi", true);
    const fs::path p(path);
    EXPECT_EQ(p.parent_path(), dir);
    const std::string name = p.filename().string();
    EXPECT_LE(name.size(), 255u);
    // The lower bound catches a cut that removes more than it needs to.
    EXPECT_GT(name.size(), 250u);
    // Suffix and extension survive whole: 12 + 4 = 16 bytes, which leaves at most 239 of the
    // stem's 300.
    EXPECT_EQ(name.substr(name.size() - 16), " 01.02.03.04.avi");
    // Still valid UTF-8: a file of that name can be made.
    std::ofstream(p).put('x');
    EXPECT_TRUE(fs::exists(p));
}

TEST(SplitNamingTest, ReelLetters)
{
    CReelName reel;
    reel.Set("Tape");
    EXPECT_EQ(reel.Current(), "Tape");
    reel.Advance();
    EXPECT_EQ(reel.Current(), "TapeA");
    // The first advance gave A, so 25 more reach Z.
    for (int i = 1; i < 26; ++i)
        reel.Advance();
    EXPECT_EQ(reel.Current(), "TapeZ");
    reel.Advance();
    EXPECT_EQ(reel.Current(), "TapeAA");
    // One letter gives 26 names and two give 26 * 26 = 676, so ZZ is number 702 and the next
    // advance starts over at A.
    while (reel.Counter() < 702)
        reel.Advance();
    EXPECT_EQ(reel.Current(), "TapeZZ");
    reel.Advance();   // the 703rd
    EXPECT_EQ(reel.Current(), "TapeA");

    CReelName unnamed;
    unnamed.Set("");
    EXPECT_FALSE(unnamed.IsSet());
    unnamed.Advance();
    unnamed.Advance();
    // An empty reel name counts as not set, yet advancing still yields the bare letters.
    EXPECT_EQ(unnamed.Current(), "B");
    // 38 two-byte characters: cut to 39 bytes, then back to a whole character.
    std::string wide;
    for (int i = 0; i < 38; ++i)
        wide += "\xC3\xA9";
    // Byte 39 is the first half of the twentieth character, so 19 whole ones remain.
    EXPECT_EQ(CReelName::ForField(wide).size(), 38u);
    EXPECT_EQ(CReelName::ForField("short"), "short");
}

TEST(SplitNamingTest, TimecodeTexts)
{
    EXPECT_EQ(TdatTimecodeText(1, 2, 3, 4, false), "01:02:03:04");
    EXPECT_EQ(TdatTimecodeText(1, 2, 3, 4, true), "01;02;03;04");
    // Negative hours mean no time code: this text is then empty, while the log's shows dashes.
    EXPECT_EQ(TdatTimecodeText(-1, 0, 0, 0, false), "");
    // In the log only the last separator marks drop-frame, unlike the text above, where all three
    // do.
    EXPECT_EQ(LogTimecodeText(1, 2, 3, 4, true), "01:02:03;04");
    EXPECT_EQ(LogTimecodeText(-1, 0, 0, 0, false), "--:--:--:--");
}
