/*
 * Checks H.264 parsing from the bottom up: single bits and Exp-Golomb codes, sequence parameter
 * sets, the camera's date message in SEI units, and the probe that gathers these facts from a
 * transport stream. The early tests use short units written by hand or built by MakeSps and
 * SeiNal. The probe tests wrap an elementary stream with MakeTransportStream, then pass it in
 * memory with a TailOf callback or write it to a scratch file. FindMdpmSeiPayload yields a copy
 * and an offset, DecodeMdpmDateTime reads from there, and the caller frees the copy. Tests that
 * encode clips depend on ffmpeg, while the one on a recorded sample skips itself when the sample
 * is absent.
 */
#include "core/camera/H264Parser.h"
#include "core/testsupport/H264TestStreams.h"
#include "core/testsupport/Mp4TestFixtures.h"

#include "core/base/FileHelpers.h"
#include "fixtures/FileContents.h"
#include "fixtures/Tools.h"
#include "win32/Kernel.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

using fixtures::Bytes;
using namespace h264test;

namespace {

Bytes ReadFile(const std::filesystem::path& p)
{
    return fixtures::FileContents<Bytes>(p);
}

// Each entry is a tag and four bytes, with BCD digits in the date fields. Tag 0x18 holds zone,
// century, year and month, and 0x19 holds day, hour, minute and second, so these decode to
// 2008-12-31 23:16:24 at +60 minutes. The 0x70 entry carries no date and has to be passed over.
const std::vector<std::array<uint8_t, 5>> kDateEntries = {
    {0x18, 0x02, 0x20, 0x08, 0x12}, {0x19, 0x31, 0x23, 0x16, 0x24}, {0x70, 1, 2, 3, 4}};

} // namespace

// A 3 is dropped only behind two zero bytes. In the third case the 3 after a single zero stays,
// while the last 3 follows two zeros and goes, leaving four bytes to read.
TEST(H264ParserTest, BitReaderPassesOverEmulationPreventionBytes)
{
    struct Case {
        Bytes in, bits;
    };
    const std::vector<Case> cases = {
        {{0, 0, 3, 1}, {0, 0, 1}},
        {{0, 0, 3, 0, 0, 3, 1}, {0, 0, 0, 0, 1}},
        {{0, 3, 0, 0, 3}, {0, 3, 0, 0}},
        {{5, 0, 0, 3, 3}, {5, 0, 0, 3}},
    };
    for (const auto& c : cases) {
        CNalBitReader r;
        r.Init(c.in.data(), c.in.size(), true);
        Bytes got;
        for (size_t i = 0; i < c.bits.size(); ++i)
            got.push_back(uint8_t(r.ReadBits(8)));
        EXPECT_EQ(got, c.bits);
        EXPECT_FALSE(r.overrun);
        // Reading exactly to the end is not an overrun; the first bit past it is. This also shows
        // that a trailing emulation byte is not handed out as data.
        r.ReadBit();
        EXPECT_TRUE(r.overrun);
    }
    const Bytes raw{0, 0, 3, 1};
    CNalBitReader r;
    // With the last argument false the 3 is ordinary data, so all 32 bits come back unchanged.
    r.Init(raw.data(), raw.size(), false);
    EXPECT_EQ(r.ReadBits(32), 0x00000301u);
}

// A code of n zeros, a 1 and n value bits stands for 2^n - 1 plus the value. 0x38 starts with
// 00111: two zeros, the 1, then value 3, which gives 3 + 3 = 6.
TEST(H264ParserTest, ExpGolombCodes)
{
    struct Case {
        uint8_t byte;
        uint32_t value;
    };
    for (const Case c : {Case{0x80, 0}, Case{0x40, 1}, Case{0x38, 6}, Case{0x60, 2}}) {
        CNalBitReader r;
        r.Init(&c.byte, 1, true);
        EXPECT_EQ(r.ReadUE(), c.value) << int(c.byte);
        EXPECT_FALSE(r.overrun);
    }
    const uint8_t se[] = {0x4C};  // 010 → +1, 011 → -1
    CNalBitReader r;
    r.Init(se, 1, false);
    EXPECT_EQ(r.ReadSE(), 1);
    EXPECT_EQ(r.ReadSE(), -1);
}

TEST(H264ParserTest, ExpGolombCodesPastTheDataAreRejected)
{
    const Bytes zeros(64, 0);
    CNalBitReader r;
    r.Init(zeros.data(), zeros.size(), false);
    // No 1 bit ever ends the zero prefix, so the value is 0 and overrun is the only sign that the
    // code was bad.
    EXPECT_EQ(r.ReadUE(), 0u);
    EXPECT_TRUE(r.overrun);

    const Bytes shortCode{0x00, 0x01};  // 15 zeros, a 1, then nothing for the 15 value bits
    r.Init(shortCode.data(), shortCode.size(), false);
    r.ReadUE();
    EXPECT_TRUE(r.overrun);

    const Bytes longest{0, 0, 0, 1, 0, 0, 0, 0};  // 31 zeros, a 1 and 31 value bits: the longest code
    r.Init(longest.data(), longest.size(), false);
    // The value bits are all zero, so the result is 2^31 - 1. One bit of the eight bytes remains
    // unread, hence no overrun.
    EXPECT_EQ(r.ReadUE(), 0x7FFFFFFFu);
    EXPECT_FALSE(r.overrun);
    // The nine bytes would hold the whole code, 32 + 1 + 32 = 65 of 72 bits. It is refused for its
    // length, and overrun reports that as well.
    const Bytes tooLong{0, 0, 0, 0, 0x80, 0, 0, 0, 0};  // 32 zeros
    r.Init(tooLong.data(), tooLong.size(), false);
    r.ReadUE();
    EXPECT_TRUE(r.overrun);
}

TEST(H264ParserTest, SkipBitsMovesByBitsAndBytes)
{
    const Bytes b{0xFF, 0x00, 0x0F, 0xF0};
    CNalBitReader r;
    r.Init(b.data(), b.size(), false);
    r.SkipBits(3);
    // bitPosition is the index of the next bit within its byte, with 7 as the top bit: three bits
    // skipped leave 4.
    EXPECT_EQ(r.bitPosition, 4);
    // These 17 bits finish the first byte, pass the second and stop halfway through the third, 20
    // bits in. The next eight bits join the low half of 0x0F to the high half of 0xF0, giving 0xFF
    // and leaving 4 of 32.
    r.SkipBits(5 + 8 + 4);
    EXPECT_EQ(r.ReadBits(8), 0xFFu);
    EXPECT_FALSE(r.overrun);
    EXPECT_EQ(r.BitsLeft(), 4);
    r.SkipBits(100);
    EXPECT_TRUE(r.overrun);
}

// Level 1b has two spellings. Baseline writes level 11 with constraint bit 0x10 set, and without
// that bit the same number means 1.1, while High writes level 9. An unlisted profile number still
// gets its level text.
TEST(H264ParserTest, ProfileAndLevelTexts)
{
    EXPECT_EQ(AvcProfileLevelText(100, 0, 41), "High@L4.1");
    EXPECT_EQ(AvcProfileLevelText(66, 0x10, 11), "Baseline@L1b");
    EXPECT_EQ(AvcProfileLevelText(66, 0x00, 11), "Baseline@L1.1");
    EXPECT_EQ(AvcProfileLevelText(100, 0, 9), "High@L1b");
    EXPECT_EQ(AvcProfileLevelText(77, 0, 30), "Main@L3.0");
    EXPECT_EQ(AvcProfileLevelText(99, 0, 51), "Unknown@L5.1");
}

// Sizes here are coded sizes, before cropping. Aspect numbers select a ratio from the standard's
// table, 14 being 4:3, and 255 means that width and height follow explicitly.
TEST(H264ParserTest, SequenceParameterSetFields)
{
    struct Case {
        const char* what;
        SpsSpec plan;
        int32_t width, height, sarW, sarH;
    };
    SpsSpec hd;
    hd.widthMbs = 90;  // 1440 × 1088
    hd.aspectIdc = 14;
    SpsSpec explicitSar;
    explicitSar.aspectIdc = 255;
    explicitSar.sarW = 40;
    explicitSar.sarH = 33;
    // With field coding a height unit covers two macroblock rows, so 34 units of 32 lines give the
    // same 1088 lines as 68 units of 16.
    SpsSpec interlaced;
    interlaced.frameMbsOnly = false;
    interlaced.mbAdaptive = true;
    interlaced.heightUnits = 34;
    SpsSpec lists;
    lists.scalingLists = true;
    lists.aspectIdc = 2;
    // 4:4:4 carries 12 scaling lists where the other chroma formats carry 8. The lists precede the
    // picture size, so a wrong count would shift the fields read after them.
    SpsSpec lists444;
    lists444.profile = 244;
    lists444.chromaFormat = 3;
    lists444.scalingLists = true;
    lists444.aspectIdc = 16;
    SpsSpec mvc;  // a high profile outside the short list still carries the chroma fields
    mvc.profile = 128;
    mvc.chromaFormat = 2;
    mvc.aspectIdc = 3;
    SpsSpec baseline;
    baseline.profile = 66;
    baseline.widthMbs = 4;
    baseline.heightUnits = 3;
    const std::vector<Case> cases = {
        {"1440 with aspect 14", hd, 1440, 1088, 4, 3},
        {"explicit aspect", explicitSar, 1920, 1088, 40, 33},
        {"field pictures", interlaced, 1920, 1088, 1, 1},
        {"scaling lists", lists, 1920, 1088, 12, 11},
        {"4:4:4 with 12 lists", lists444, 1920, 1088, 2, 1},
        {"profile 128", mvc, 1920, 1088, 10, 11},
        {"baseline", baseline, 64, 48, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes nal = MakeSps(c.plan);
        int32_t w, h, sw, sh;
        ASSERT_TRUE(ParseAvcSpsForAspect(nal.data(), nal.size(), &w, &h, &sw, &sh));
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
        EXPECT_EQ(sw, c.sarW);
        EXPECT_EQ(sh, c.sarH);
        // ParseAvcSpsForAspect takes the bare unit, while ParseAvcSps is given the same unit
        // behind a start code and also reports profile and level. Both must agree on the size and
        // the aspect.
        const Bytes withCode = WithStartCode(nal);
        int profile = 0, level = 0;
        ASSERT_TRUE(ParseAvcSps(withCode.data(), withCode.size(), &profile, &level, &w, &h, &sw, &sh));
        EXPECT_EQ(profile, c.plan.profile);
        EXPECT_EQ(level, c.plan.level);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(sw, c.sarW);
    }
}

// The coded height stays in info.height, and the crop shows up only in the shown size. The small
// clip has 23 x 16 = 368 coded lines, less 8, so 360 are shown.
TEST(H264ParserTest, ShownSizeIsTheCodedSizeLessTheFrameCropping)
{
    // MakeSps crops four units off the bottom: 8 lines of 4:2:0 frames, 16 of field pairs, 4 where
    // chroma is not subsampled vertically.
    struct Case {
        const char* what;
        SpsSpec plan;
        int32_t codedHeight, shownWidth, shownHeight;
    };
    SpsSpec hd;
    hd.widthMbs = 90;
    SpsSpec fields;
    fields.frameMbsOnly = false;
    fields.heightUnits = 34;
    SpsSpec full;
    full.profile = 244;
    full.chromaFormat = 3;
    SpsSpec small;
    small.profile = 66;
    small.widthMbs = 40;
    small.heightUnits = 23;
    const Case cases[] = {
        {"1440 x 1088 coded", hd, 1088, 1440, 1080},
        {"field pairs", fields, 1088, 1920, 1072},
        {"4:4:4", full, 1088, 1920, 1084},
        {"640 x 368 coded", small, 368, 640, 360},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes nal = MakeSps(c.plan);
        AvcSpsInfo info;
        // ParseAvcSpsInfo starts at the profile byte, so the one-byte unit header is stepped over
        // and the length shortened to match.
        ASSERT_TRUE(ParseAvcSpsInfo(nal.data() + 1, nal.size() - 1, true, info));
        EXPECT_EQ(info.height, c.codedHeight);
        EXPECT_EQ(info.shownWidth, c.shownWidth);
        EXPECT_EQ(info.shownHeight, c.shownHeight);
    }
}

TEST(H264ParserTest, TimingHrdAndPictureStructureFlags)
{
    SpsSpec s;
    s.unitsInTick = 1001;
    s.timeScale = 60000;
    s.nalHrd = true;
    s.picStruct = true;
    const Bytes nal = MakeSps(s);
    AvcSpsInfo info;
    ASSERT_TRUE(ParseAvcSpsInfo(nal.data() + 1, nal.size() - 1, true, info));
    EXPECT_TRUE(info.timingInfoPresent);
    EXPECT_EQ(info.numUnitsInTick, 1001u);
    EXPECT_EQ(info.timeScale, 60000u);
    EXPECT_TRUE(info.nalHrd);
    // These two lengths tell how many bits a picture timing message spends on delays before its
    // picture structure. PictureTimingSetsFactorAndInterlacing lays out its message by the same 16
    // and 5.
    EXPECT_EQ(info.cpbRemovalDelayLength, 16);
    EXPECT_EQ(info.dpbOutputDelayLength, 5);
    EXPECT_TRUE(info.picStructPresent);
}

TEST(H264ParserTest, DamagedParameterSetsFail)
{
    const Bytes good = MakeSps(SpsSpec{});
    int32_t w, h, sw, sh;
    int profile, level;
    // Every truncation fails instead of reading past the unit.
    for (size_t n = 1; n + 1 < good.size(); ++n)
        EXPECT_FALSE(ParseAvcSpsForAspect(good.data(), n, &w, &h, &sw, &sh)) << n;
    // A picture parameter set, unit type 8 instead of 7, is refused by its type. The zeros checked
    // below show that a failed parse clears its outputs rather than leaving old values.
    const Bytes pps{0x68, 0xCE, 0x3C, 0x80};
    EXPECT_FALSE(ParseAvcSpsForAspect(pps.data(), pps.size(), &w, &h, &sw, &sh));
    EXPECT_EQ(w, 0);
    EXPECT_EQ(sw, 0);
    // A set behind a three-byte start code that ends one byte after the level, far too early for a
    // picture size.
    const Bytes threeByteCode{0, 0, 1, 0x67, 100, 0, 41, 0xFF};
    EXPECT_FALSE(ParseAvcSps(threeByteCode.data(), threeByteCode.size(), &profile, &level, &w, &h, &sw, &sh));
    // The header, profile and level are fine, but the zeros that follow never complete an
    // Exp-Golomb code.
    Bytes zeros{0x67, 100, 0, 41};
    zeros.resize(64, 0);
    EXPECT_FALSE(ParseAvcSpsForAspect(zeros.data(), zeros.size(), &w, &h, &sw, &sh));
}

TEST(H264ParserTest, SpsOfAnEncodedClip)
{
    std::string error;
    auto path = mp4test::FfmpegClipByName("h264-sar", &error);
    ASSERT_TRUE(path) << error;
    auto movie = mp4test::OpenMovie(*path);
    ASSERT_TRUE(movie && movie->tracks.size() == 1 && movie->tracks[0]->TrackBox());
    const auto& f = *movie->tracks[0]->Format();
    const BYTE* c = f.configuration.Data();
    // In an avcC record bytes 6 and 7 hold the big-endian length of the first parameter set, whose
    // unit header is at byte 8.
    const size_t len = size_t(c[6] << 8 | c[7]);
    int32_t w, h, sw, sh;
    ASSERT_TRUE(ParseAvcSpsForAspect(c + 8, len, &w, &h, &sw, &sh));
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 48);
    EXPECT_EQ(sw, 16);
    EXPECT_EQ(sh, 11);
}

// In the zone byte bit 0 adds half an hour, the four bits above it count hours and 0x20 makes the
// offset negative. 0x13 gives 9 hours and 30 minutes, or 570, and 0x33 gives -570. 12 hours is
// still accepted, while 13 hours and 0xFF give 0x7FFFFFFF for an unknown zone.
TEST(H264ParserTest, MdpmDateAndTimeZone)
{
    struct Case {
        uint8_t zone;
        int minutes;
    };
    for (const Case c : {Case{0x13, 570}, Case{0x33, -570}, Case{0x02, 60}, Case{0xFF, 0x7FFFFFFF},
                         Case{0x1A, 0x7FFFFFFF} /* 13 hours */, Case{0x18, 720}}) {
        Bytes e{3, 0x18, c.zone, 0x20, 0x08, 0x12, 0x19, 0x31, 0x23, 0x16, 0x24, 0x70, 0, 0, 0, 0};
        int y, mo, d, h, mi, s, z;
        DecodeMdpmDateTime(e.data(), int32_t(e.size()), &y, &mo, &d, &h, &mi, &s, &z);
        EXPECT_EQ(z, c.minutes) << int(c.zone);
        EXPECT_EQ(y, 2008);
        EXPECT_EQ(mo, 12);
        EXPECT_EQ(d, 31);
        EXPECT_EQ(h, 23);
        EXPECT_EQ(mi, 16);
        EXPECT_EQ(s, 24);
    }
    // Entries beyond the length or the count are not read.
    const Bytes cut{2, 0x18, 0x02, 0x20, 0x08, 0x12, 0x19, 0x31};
    int y, mo, d, h, mi, s, z;
    DecodeMdpmDateTime(cut.data(), int32_t(cut.size()), &y, &mo, &d, &h, &mi, &s, &z);
    EXPECT_EQ(y, 2008);
    // The count says two entries, but the eight bytes end one byte into the second entry's data.
    // The first entry is used, and the fields of the broken one stay at -1.
    EXPECT_EQ(h, -1);
    const Bytes countOne{1, 0x19, 0x31, 0x23, 0x16, 0x24, 0x18, 0x02, 0x20, 0x08, 0x12};
    DecodeMdpmDateTime(countOne.data(), int32_t(countOne.size()), &y, &mo, &d, &h, &mi, &s, &z);
    // The 0x18 entry is present in full but lies beyond the count of one, so the year stays -1 and
    // the zone unknown, while the time from the first entry is decoded.
    EXPECT_EQ(y, -1);
    EXPECT_EQ(h, 23);
    EXPECT_EQ(z, 0x7FFFFFFF);
}

TEST(H264ParserTest, FindsMdpmInTheFirstUserDataMessage)
{
    // A buffering-period message first, then the MDPM user data with an emulation byte inside.
    auto entries = kDateEntries;
    // The zeros followed by 3 need an emulation byte inside the unit. The copy must come back
    // without it, or the length and the bytes after it would be off by one.
    entries.push_back({0x71, 0, 0, 0x03, 0});
    const Bytes nal = SeiNal({SeiMessage(0, {0x80, 0x12}), SeiMessage(5, MdpmPayload(entries))});
    Bytes stream = nal;
    stream.insert(stream.end(), {0, 0, 0, 1, 0x65, 0x88});
    const BYTE* p = stream.data();
    BYTE* copy = nullptr;
    int32_t offset = 0, length = 0;
    ASSERT_TRUE(FindMdpmSeiPayload(&p, int32_t(stream.size()), &copy, &offset, &length));
    // The pointer stops at the first zero of the next four-byte start code, so a caller can go on
    // from there.
    EXPECT_EQ(p, stream.data() + nal.size());
    // The payload begins at the entry count, behind the UUID and the tag: one count byte plus four
    // entries of five bytes.
    EXPECT_EQ(length, 1 + 5 * 4);
    EXPECT_EQ(copy[offset], 4);
    // Skips the count byte and three whole entries, then takes the fourth byte of the last entry,
    // which is the 3 itself.
    EXPECT_EQ(copy[offset + 1 + 15 + 3], 0x03);
    int y, mo, d, h, mi, s, z;
    DecodeMdpmDateTime(copy + offset, length, &y, &mo, &d, &h, &mi, &s, &z);
    EXPECT_EQ(y, 2008);
    EXPECT_EQ(s, 24);
    EXPECT_EQ(z, 60);
    std::free(copy);
}

// The second message holds a complete MDPM payload, yet the search must fail, because the first
// user data message decides. Only the first tag is altered, and copy stays null on failure, so
// there is nothing to free.
TEST(H264ParserTest, MdpmSearchEndsAtTheFirstUserDataMessage)
{
    const Bytes other = SeiNal({SeiMessage(5, MdpmPayload({}, 0x22)), SeiMessage(5, MdpmPayload(kDateEntries))});
    Bytes patched = other;
    // Make the first message's "MDPM" another tag.
    for (size_t i = 0; i + 4 <= patched.size(); ++i)
        if (std::memcmp(&patched[i], "MDPM", 4) == 0) {
            patched[i] = 'X';
            break;
        }
    const BYTE* p = patched.data();
    BYTE* copy = nullptr;
    int32_t offset, length;
    EXPECT_FALSE(FindMdpmSeiPayload(&p, int32_t(patched.size()), &copy, &offset, &length));
    EXPECT_EQ(copy, nullptr);

    // A user data message of four bytes has no room for the 16-byte UUID, let alone the tag behind
    // it.
    const Bytes tiny{0, 0, 1, 6, 5, 4, 1, 2, 3, 4, 0x80};
    p = tiny.data();
    EXPECT_FALSE(FindMdpmSeiPayload(&p, int32_t(tiny.size()), &copy, &offset, &length));
}

TEST(H264ParserTest, MdpmMessageClaimingMoreThanTheUnitHoldsIsCut)
{
    Bytes msg = SeiMessage(5, MdpmPayload(kDateEntries));
    // Byte 0 is the message type and byte 1 its size, which fits in one byte because the real
    // payload is only 36 bytes long. The finder still succeeds but has to limit the length to what
    // the unit holds.
    msg[1] = 200;  // claims 200 bytes
    const Bytes nal = SeiNal({msg});
    const BYTE* p = nal.data();
    BYTE* copy = nullptr;
    int32_t offset, length;
    ASSERT_TRUE(FindMdpmSeiPayload(&p, int32_t(nal.size()), &copy, &offset, &length));
    EXPECT_LE(offset + length, int32_t(nal.size()));
    std::free(copy);
}

TEST(H264ParserTest, MdpmOfARealAvchdRecording)
{
    const auto path = fixtures::SamplePath("exiftool-M2TS.mts");
    if (path.empty() || !std::filesystem::exists(path))
        GTEST_SKIP() << "samples folder absent";
    const Bytes ts = ReadFile(path);
    Bytes es;
    // Each 192-byte packet has a 4-byte prefix before the 188-byte transport packet, which is why
    // t starts 4 bytes in.
    for (size_t i = 0; i + 192 <= ts.size(); i += 192) {
        const uint8_t* t = ts.data() + i + 4;
        // Keeps packets of the video PID 0x1011 that carry a payload.
        if ((((t[1] & 0x1F) << 8) | t[2]) != 0x1011 || !(t[3] & 0x10))
            continue;
        // The payload starts after the 4 header bytes and, if present, the adaptation field, whose
        // length byte does not count itself.
        size_t at = 4 + ((t[3] & 0x20) ? 1 + t[4] : 0);
        // The first packet of a PES unit also carries the PES header: 9 fixed bytes plus the
        // number of optional bytes given in the ninth. Left in, they would end up in the middle of
        // the elementary stream.
        if (t[1] & 0x40)
            at += 9 + t[at + 8];
        es.insert(es.end(), t + at, t + 188);
    }
    bool found = false;
    for (size_t i = 0; i + 4 < es.size() && !found; ++i) {
        if (!(es[i] == 0 && es[i + 1] == 0 && es[i + 2] == 1 && (es[i + 3] & 0x1F) == 6))
            continue;
        const BYTE* p = es.data() + i;
        BYTE* copy = nullptr;
        int32_t offset, length;
        // SEI units without the date message fail here, and the scan goes on at the next byte. The
        // pointer is a local copy, so its movement does not affect the loop.
        if (!FindMdpmSeiPayload(&p, int32_t(es.size() - i), &copy, &offset, &length))
            continue;
        int y, mo, d, h, mi, s, z;
        DecodeMdpmDateTime(copy + offset, length, &y, &mo, &d, &h, &mi, &s, &z);
        std::free(copy);
        EXPECT_EQ(y, 2008);
        EXPECT_EQ(mo, 12);
        EXPECT_EQ(d, 31);
        EXPECT_EQ(h, 23);
        EXPECT_EQ(mi, 16);
        EXPECT_EQ(s, 24);
        EXPECT_EQ(z, 60);
        found = true;
    }
    EXPECT_TRUE(found);
}

namespace {

// Packs an elementary stream into a transport stream of the given packet size (188 or 192) with
// PCR packets on PID 0x1001, then pads it with null packets to at least minBytes.
Bytes MakeTransportStream(const Bytes& es, int packetSize, size_t minBytes, int64_t firstPcr, int64_t lastPcr)
{
    std::vector<Bytes> packets;
    auto packet = [&](uint16_t pid, bool start, const Bytes& body) {
        Bytes ts{0x47, uint8_t((start ? 0x40 : 0) | (pid >> 8)), uint8_t(pid), 0x10};
        if (body.size() < 184) {
            // Stuffing in an adaptation field fills the packet.
            ts[3] |= 0x20;
            // Header 4, length byte 1, this length and the body add up to 188. A body of 183 bytes
            // gives length 0, where the length byte alone fills the gap and no flags byte may
            // follow.
            const size_t length = 183 - body.size();
            ts.push_back(uint8_t(length));
            if (length > 0) {
                ts.push_back(0x00);
                ts.insert(ts.end(), length - 1, 0xFF);
            }
        }
        ts.insert(ts.end(), body.begin(), body.end());
        return ts;
    };
    auto pcrPacket = [&](int64_t pcr) {
        // The 33-bit clock base is spread over four whole bytes plus the top bit of the fifth.
        // 0x7E sets the six reserved bits, and the 9-bit extension stays 0, so the clock counts in
        // plain 90 kHz ticks.
        Bytes af{0x10, uint8_t(pcr >> 25), uint8_t(pcr >> 17), uint8_t(pcr >> 9), uint8_t(pcr >> 1),
                 uint8_t(((pcr & 1) << 7) | 0x7E), 0};
        // Flag 0x20 alone means an adaptation field and no payload; its 183 bytes fill the packet.
        Bytes ts{0x47, 0x10, 0x01, 0x20, uint8_t(183)};
        ts.insert(ts.end(), af.begin(), af.end());
        ts.resize(188, 0xFF);
        return ts;
    };
    packets.push_back(pcrPacket(firstPcr));
    // A video PES header with length 0, meaning unbounded, and 5 optional bytes that hold a zero
    // time stamp.
    const Bytes pesHeader{0, 0, 1, 0xE0, 0, 0, 0x80, 0x80, 5, 0x21, 0, 1, 0, 1};
    Bytes pes = pesHeader;
    pes.insert(pes.end(), es.begin(), es.end());
    for (size_t at = 0; at < pes.size(); at += 184) {
        const size_t n = std::min<size_t>(184, pes.size() - at);
        packets.push_back(packet(0x1011, at == 0, Bytes(pes.begin() + long(at), pes.begin() + long(at + n))));
    }
    // The padding goes in before the last clock packet, so that clock ends up at the very end of
    // the stream, where a tail read finds it. The result is therefore one packet longer than the
    // padded size.
    while (packets.size() * size_t(packetSize) < minBytes) {
        Bytes null{0x47, 0x1F, 0xFF, 0x10};
        null.resize(188, 0xFF);
        packets.push_back(null);
    }
    packets.push_back(pcrPacket(lastPcr));
    Bytes out;
    for (const auto& p : packets) {
        if (packetSize == 192)
            out.insert(out.end(), {0, 0, 0, 0});
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// Stands in for reading the end of a file. On entry size is the room in the buffer, and on return
// it is the number of bytes copied. The callback keeps a reference, so the file bytes must outlive
// it.
std::function<bool(BYTE*, size_t&, int, size_t)> TailOf(const Bytes& file)
{
    return [&file](BYTE* buf, size_t& size, int packetSize, size_t first) {
        size_t start = first;
        // Rounds the start up to a whole number of packets after first, so that the tail keeps the
        // packet rhythm and still fits. With 1920 bytes, room for 1000, packets of 192 and first
        // 0, it starts at 960 and copies 960. A shorter file is copied from first on.
        if (file.size() > size + first)
            start = first + (file.size() - size - first + size_t(packetSize) - 1) / size_t(packetSize) * size_t(packetSize);
        size = file.size() - start;
        std::memcpy(buf, file.data() + start, size);
        return true;
    };
}

} // namespace

namespace {

Bytes AvchdElementaryStream(const std::string& x264Params, std::string* error)
{
    auto es = fixtures::FfmpegClip({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=0.2", "-c:v",
                                    "libx264", "-pix_fmt", "yuv420p", "-b:v", "200k", "-maxrate", "200k",
                                    "-bufsize", "400k", "-x264-params", x264Params},
                                   "h264", error);
    if (!es)
        return {};
    Bytes stream = ReadFile(*es);
    // Put the camera's MDPM message right behind the parameter sets.
    for (size_t i = 4; i + 4 < stream.size(); ++i)
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1 && (stream[i + 3] & 0x1F) == 6) {
            // With a four-byte start code the insertion point moves back to its leading zero, so
            // the new unit does not split the code.
            const size_t at = stream[i - 1] == 0 ? i - 1 : i;
            const Bytes mdpm = SeiNal({SeiMessage(5, MdpmPayload(kDateEntries))});
            stream.insert(stream.begin() + long(at), mdpm.begin(), mdpm.end());
            return stream;
        }
    // Without an SEI unit there is no place for the message. The callers take an empty stream as
    // failure, just as when encoding fails.
    return {};
}

} // namespace

TEST(H264ParserTest, ProbesAnAvchdStream)
{
    std::string error;
    const Bytes stream = AvchdElementaryStream("nal-hrd=vbr:pic-struct=1", &error);
    ASSERT_FALSE(stream.empty()) << error;

    for (int packetSize : {192, 188}) {
        SCOPED_TRACE(packetSize);
        const Bytes ts = MakeTransportStream(stream, packetSize, 400000, 90000, 90000 + 90 * 1234);
        AvcStreamProbe out;
        ASSERT_TRUE(ProbeAvcStreamData(ts.data(), ts.size(), TailOf(ts), out));
        EXPECT_EQ(out.profileText, "High@L1.1");
        EXPECT_EQ(out.width, 64);
        EXPECT_EQ(out.height, 48);
        EXPECT_EQ(out.durationMs, 1234);
        // The rate is the time scale over twice the tick units, since a tick lasts one field: 50 /
        // 2 is the clip's 25 frames per second.
        EXPECT_EQ(out.frameRateNum, 50u);
        EXPECT_EQ(out.frameRateDen, 2u);
        EXPECT_EQ(out.interlace, 0);
        EXPECT_EQ(out.frameRateFactor, 1);
        EXPECT_TRUE(out.dateFound);
        EXPECT_EQ(out.year, 2008);
        EXPECT_EQ(out.hour, 23);
        EXPECT_EQ(out.timeZone, 60);
    }

    // A clock that wrapped around 2^33 still gives the duration.
    const Bytes wrapped = MakeTransportStream(stream, 192, 400000, (int64_t(1) << 33) - 90000, 90000);
    AvcStreamProbe out;
    ASSERT_TRUE(ProbeAvcStreamData(wrapped.data(), wrapped.size(), TailOf(wrapped), out));
    // The clock runs 90000 ticks up to the wrap and 90000 beyond it, and 180000 ticks at 90 kHz
    // are 2000 ms.
    EXPECT_EQ(out.durationMs, 2000);

    // Too short, or without packet rhythm.
    EXPECT_FALSE(ProbeAvcStreamData(wrapped.data(), 375999, TailOf(wrapped), out));
    // The sync byte 0x47 does not occur here, so neither packet size can match.
    Bytes noise(400000, 0x11);
    EXPECT_FALSE(ProbeAvcStreamData(noise.data(), noise.size(), TailOf(noise), out));
    // A failed tail read fails the probe.
    auto failing = [](BYTE*, size_t&, int, size_t) { return false; };
    EXPECT_FALSE(ProbeAvcStreamData(wrapped.data(), wrapped.size(), failing, out));
}

// pic_struct 7 and 8 show a frame two or three times, which becomes the factor. A single field,
// value 1, marks the stream as interlaced, but a stream that merely allows field coding does not
// count as such when its picture is a whole frame, value 0.
TEST(H264ParserTest, PictureTimingSetsFactorAndInterlacing)
{
    struct Case {
        bool frameMbsOnly;
        int picStruct;
        int factor, interlace;
    };
    for (const Case c : {Case{true, 7, 2, 0}, Case{true, 8, 3, 0}, Case{false, 1, 1, 1}, Case{false, 0, 1, 0},
                         Case{false, 7, 2, 0}}) {
        SCOPED_TRACE(c.picStruct);
        SpsSpec plan;
        plan.frameMbsOnly = c.frameMbsOnly;
        plan.heightUnits = c.frameMbsOnly ? 68 : 34;
        plan.unitsInTick = 1001;
        plan.timeScale = 60000;
        plan.nalHrd = true;  // 16-bit removal delay, 5-bit output delay
        plan.picStruct = true;
        Bytes es = WithStartCode(MakeSps(plan));
        es.insert(es.end(), {0, 0, 0, 1, 0x68, 0xCE, 0x3C, 0x80});
        // 21 delay bits, then pic_struct.
        const uint32_t bits = uint32_t(c.picStruct) << 7 | 0x40;
        // Two zero bytes are the 16-bit removal delay. In the next 16 bits the top five are the
        // output delay and pic_struct sits in bits 10 to 7, so value 7 gives 0x03C0, sent as 0x03
        // and 0xC0.
        const Bytes timing = SeiNal({SeiMessage(1, {0, 0, uint8_t(bits >> 8), uint8_t(bits)})});
        es.insert(es.end(), timing.begin(), timing.end());
        const Bytes mdpm = SeiNal({SeiMessage(5, MdpmPayload(kDateEntries))});
        es.insert(es.end(), mdpm.begin(), mdpm.end());
        es.insert(es.end(), {0, 0, 0, 1, 0x65, 0x88, 0x84, 0x00});
        // Filler data, so that the 14 video packets the probe collects exist.
        es.insert(es.end(), {0, 0, 0, 1, 0x0C});
        // Fourteen packets of 184 payload bytes take 2576 bytes, so 3000 are enough.
        es.insert(es.end(), 3000, 0xFF);
        const Bytes ts = MakeTransportStream(es, 192, 400000, 0, 0);
        AvcStreamProbe out;
        ASSERT_TRUE(ProbeAvcStreamData(ts.data(), ts.size(), TailOf(ts), out));
        EXPECT_EQ(out.frameRateFactor, c.factor);
        EXPECT_EQ(out.interlace, c.interlace);
        EXPECT_EQ(out.frameRateNum, 60000u);
        EXPECT_EQ(out.frameRateDen, 2002u);
        EXPECT_EQ(out.profileText, "High@L4.1");
        EXPECT_EQ(out.height, 1088);
        EXPECT_TRUE(out.dateFound);
        EXPECT_EQ(out.month, 12);
    }
}

TEST(H264ParserTest, ProbesAnAvchdFileFromItsHeadAndTail)
{
    std::string error;
    const Bytes stream = AvchdElementaryStream("nal-hrd=vbr:pic-struct=1", &error);
    ASSERT_FALSE(stream.empty()) << error;
    const auto dir = fixtures::ScratchDir("avchd-probe");
    struct Case {
        const char* what;
        size_t bytes;
        bool ok;
    };
    // Files shorter than one block, longer than one and shorter than two, and longer than two.
    for (const Case c : {Case{"short", 300000, false}, Case{"one block", 400000, true},
                         Case{"between", 7000000, true}, Case{"long", 11000000, true}}) {
        SCOPED_TRACE(c.what);
        // The clock starts at 45000 rather than 0, so the expected 60000 ms must come from the
        // difference of the two clocks and not from the last one alone.
        const Bytes ts = MakeTransportStream(stream, 192, c.bytes, 45000, 45000 + 90 * 60000);
        const auto path = dir / (std::string(c.what) + ".mts");
        ASSERT_TRUE(fixtures::WriteBytes(path, ts));
        HANDLE file = OpenReadFile(path.c_str());
        ASSERT_NE(file, nullptr);
        AvcStreamProbe out;
        EXPECT_EQ(ProbeAvcStream(file, &out), c.ok);
        if (c.ok) {
            EXPECT_EQ(out.durationMs, 60000);
            EXPECT_EQ(out.width, 64);
            EXPECT_EQ(out.year, 2008);
        }
        CloseHandle(file);
    }
    // The error_code overload does not throw, so a failed cleanup cannot fail the test.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

// The probe looks at a short head and tail first: a clock or an SPS further in is still found
// within the whole blocks, and one beyond them is missed as before.
TEST(H264ParserTest, ProbeFindsTheClocksAndTheSpsAnywhereInItsBlocks)
{
    std::string error;
    const Bytes stream = AvchdElementaryStream("nal-hrd=vbr:pic-struct=1", &error);
    ASSERT_FALSE(stream.empty()) << error;
    const auto dir = fixtures::ScratchDir("avchd-probe-far");
    const Bytes core = MakeTransportStream(stream, 192, 400000, 45000, 45000 + 90 * 60000);
    // Builds whole 192-byte null packets, rounding the size up, so the real stream behind them
    // stays in packet rhythm.
    auto nulls = [](size_t bytes) {
        Bytes out;
        for (size_t at = 0; at < bytes; at += 192) {
            Bytes packet{0, 0, 0, 0, 0x47, 0x1F, 0xFF, 0x10};
            packet.resize(192, 0xFF);
            out.insert(out.end(), packet.begin(), packet.end());
        }
        return out;
    };
    struct Case {
        const char* what;
        size_t lead, trail;
        bool ok;
        int64_t durationMs;
    };
    // Three million bytes of padding on either side are still searched through, six million are
    // not. A last clock out of reach of the tail costs only the duration, which becomes 0. A start
    // out of reach of the head hides the parameter set, and the whole probe fails.
    for (const Case c : {Case{"near both ends", 0, 0, true, 60000}, Case{"late start", 2000000, 0, true, 60000},
                         Case{"early end", 0, 2000000, true, 60000}, Case{"both", 3000000, 3000000, true, 60000},
                         Case{"end beyond the block", 0, 6000000, true, 0},
                         Case{"start beyond the block", 6000000, 0, false, 0}}) {
        SCOPED_TRACE(c.what);
        Bytes ts = nulls(c.lead);
        ts.insert(ts.end(), core.begin(), core.end());
        const Bytes after = nulls(c.trail);
        ts.insert(ts.end(), after.begin(), after.end());
        const auto path = dir / "far.mts";
        ASSERT_TRUE(fixtures::WriteBytes(path, ts));
        HANDLE file = OpenReadFile(path.c_str());
        ASSERT_NE(file, nullptr);
        AvcStreamProbe out;
        EXPECT_EQ(ProbeAvcStream(file, &out), c.ok);
        CloseHandle(file);
        if (c.ok) {
            EXPECT_EQ(out.durationMs, c.durationMs);
            EXPECT_EQ(out.width, 64);
            EXPECT_EQ(out.year, 2008);
        }
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

// Calling the finder in a loop must pass over units of other types as well, moving the pointer
// forward on failure too, and must end exactly at the end of the buffer. The limit of 10 steps
// keeps a stuck pointer from hanging the test.
TEST(H264ParserTest, WalkingUnitsWithTheMdpmFinderAlwaysMovesOn)
{
    Bytes stream{0, 0, 0, 1, 0x67, 1, 2, 3, 0, 0, 1, 0x68, 4, 5};
    const Bytes sei = SeiNal({SeiMessage(5, MdpmPayload(kDateEntries))});
    stream.insert(stream.end(), sei.begin(), sei.end());
    stream.insert(stream.end(), {0, 0, 1, 0x65, 0x88});
    const BYTE* p = stream.data();
    const BYTE* end = stream.data() + stream.size();
    int found = 0, steps = 0;
    while (p < end && steps++ < 10) {
        const BYTE* before = p;
        BYTE* copy = nullptr;
        int32_t offset, length;
        if (FindMdpmSeiPayload(&p, int32_t(end - p), &copy, &offset, &length)) {
            ++found;
            std::free(copy);
        }
        ASSERT_GT(p, before);
    }
    EXPECT_EQ(found, 1);
    EXPECT_EQ(p, end);
}
