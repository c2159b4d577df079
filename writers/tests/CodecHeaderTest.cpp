// The multiplexer's bit streams and codec header parsers: descriptors, the bit writer, NAL units
// and sequence parameter sets, the byte buffer and the AC-3 and E-AC-3 syncframe headers.

#include "core/testsupport/H264TestStreams.h"
#include "MuxTestSupport.h"

#include "writers/BitWriter.h"
#include "writers/ByteBuffer.h"
#include "writers/DescriptorBuilder.h"
#include "writers/DolbyFrameHeader.h"
#include "writers/NalUnit.h"

#include <gtest/gtest.h>

using namespace Mpeg4MuxNamespace;
using muxtest::Bytes;

TEST(DescriptorBuilder, SizeFieldIsExpandable)
{
    struct Case {
        const char* name;
        size_t length;
        Bytes sizeBytes;
    };
    // A size is cut into groups of 7 bits, highest first, and each byte but the last has its top
    // bit set. So 200 = 1 * 128 + 72 gives 81 48, and 20000 = 1 * 16384 + 28 * 128 + 32 gives 81
    // 9C 20.
    const Case cases[] = {
        {"empty", 0, {0x00}},
        {"127 bytes", 127, {0x7F}},
        {"128 bytes", 128, {0x81, 0x00}},
        {"200 bytes", 200, {0x81, 0x48}},
        {"20000 bytes", 20000, {0x81, 0x9C, 0x20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DescriptorBuilder d(0x05);
        const Bytes data(c.length, 0xAB);
        d.Append(data.data(), data.size());
        const Bytes out = d.Serialized();
        ASSERT_EQ(out.size(), 1 + c.sizeBytes.size() + c.length);
        EXPECT_EQ(d.SerializedSize(), out.size());
        EXPECT_EQ(out[0], 0x05);
        EXPECT_EQ(Bytes(out.begin() + 1, out.begin() + 1 + long(c.sizeBytes.size())), c.sizeBytes);
    }
}

TEST(DescriptorBuilder, ChildrenAreSerializedIntoTheParent)
{
    DescriptorBuilder child(0x06);
    child.AppendByte(0x02);
    DescriptorBuilder parent(0x03);
    parent.AppendBE16(0x0102);
    parent.AddChild(child);
    // The parent's size counts its own 2 bytes and the child's 3, tag and size included, which
    // makes 5.
    EXPECT_EQ(parent.Serialized(), (Bytes{0x03, 0x05, 0x01, 0x02, 0x06, 0x01, 0x02}));
}

TEST(BitWriter, WritesMostSignificantFirstAndSkipsWhatDoesNotFit)
{
    BitWriter w;
    // The bits 10, 11111 and 1 fill the first byte as 1011 1111, BF; the 16-bit value then starts
    // on a byte boundary.
    w.Write(0b10, 2);
    w.Write(0x1F, 5);
    w.Write(1, 1);
    w.Write(0xABCD, 16);
    EXPECT_EQ(w.BitPosition(), 24u);
    EXPECT_EQ(Bytes(w.Data(), w.Data() + w.ByteLength()), (Bytes{0xBF, 0xAB, 0xCD}));
    BitWriter full;
    for (size_t i = 0; i < BitWriter::kCapacityBits / 32; ++i)
        full.Write(0xFFFFFFFF, 32);
    full.Write(1, 1);
    EXPECT_EQ(full.BitPosition(), BitWriter::kCapacityBits);
}

TEST(NalUnit, FindsStartCodesAndTheZeroRunBeforeThem)
{
    const Bytes s = {0x09, 0x00, 0x00, 0x00, 0x01, 0x65, 0x11, 0x00, 0x00, 0x01, 0x41};
    StartCode first;
    ASSERT_TRUE(FindStartCode(s.data(), s.size(), 0, first));
    // The run begins at 1, not 2: the extra zero before the three-byte start code belongs to it
    // and not to the data before.
    EXPECT_EQ(first.zeroRunStart, 1u);
    EXPECT_EQ(first.payload, 5u);
    StartCode second;
    ASSERT_TRUE(FindStartCode(s.data(), s.size(), first.payload, second));
    EXPECT_EQ(second.zeroRunStart, 7u);
    EXPECT_EQ(second.payload, 10u);
    StartCode none;
    EXPECT_FALSE(FindStartCode(s.data(), s.size(), second.payload, none));
    // A start code with nothing after it is not one.
    const Bytes tail = {0x65, 0x00, 0x00, 0x01};
    EXPECT_FALSE(FindStartCode(tail.data(), tail.size(), 0, none));
}

TEST(NalUnit, SkipsOnlyEmulationBytesAfterTwoZeros)
{
    const Bytes a = {0x06, 0x00, 0x00, 0x03, 0x01};
    NALUnit u(a.data(), a.size());
    u.Skip(8);
    // The bytes 00 00 03 01 read as 00 00 01: the 03 is dropped because two zeros precede it. In
    // the second case only one zero does, so all four bytes count.
    EXPECT_EQ(u.ReadBits(24), 0x000001u);
    const Bytes b = {0x06, 0x00, 0x03, 0x03, 0x00};
    NALUnit v(b.data(), b.size());
    v.Skip(8);
    EXPECT_EQ(v.ReadBits(32), 0x00030300u);
    EXPECT_TRUE(v.AtEnd());
}

TEST(SequenceParameterSet, CroppedHeightAndTooWidePictures)
{
    h264test::SpsSpec plan;  // 1920 x 1088, cropped by 4 (8 lines) at the bottom
    const Bytes sps = h264test::MakeSps(plan);
    SpsInfo info;
    ASSERT_TRUE(ParseSps(NALUnit(sps.data(), sps.size()), info));
    EXPECT_EQ(info.profile, 100);
    EXPECT_EQ(info.level, 41);
    EXPECT_EQ(info.width, 1920);
    EXPECT_EQ(info.height, 1088);
    EXPECT_EQ(info.cropBottom, 1080);
    EXPECT_EQ(info.cropRight, 1920);
    EXPECT_EQ(info.frameNumBits, 4u);

    plan.widthMbs = 128;  // 2048
    plan.heightUnits = 68;
    plan.constraints = 0x0C;
    const Bytes wide = h264test::MakeSps(plan);
    // The picture is refused as too wide, but the constraint flags set just above were read, so
    // the fields before the size are filled in even on failure.
    EXPECT_FALSE(ParseSps(NALUnit(wide.data(), wide.size()), info));
    EXPECT_EQ(info.profile, 100);
    EXPECT_EQ(info.constraintFlags, 0x0C);
    EXPECT_EQ(info.level, 41);

    const Bytes pps = {0x68, 0xEE, 0x3C, 0x80};
    EXPECT_FALSE(ParseSps(NALUnit(pps.data(), pps.size()), info));
}

TEST(SequenceParameterSet, CropOffsetsBeyondThePictureAreRefused)
{
    struct Case {
        uint32_t left, right, top, bottom;
        bool frameMbsOnly;
    };
    // 1920 x 1088: crops of 960 columns or 544 lines (272 per field) each side are the most there is.
    const Case cases[] = {{480, 480, 0, 0, true},  {0, 0, 272, 272, true},       {0, 0, 136, 136, false},
                          {481, 480, 0, 0, true},  {0, 0, 0, 545, true},         {0, 0, 137, 136, false},
                          {0x7FFFFFFF, 0, 0, 0, true}, {0, 0, 0x7FFFFFFF, 0, false}, {0, 0x40000000, 0, 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.left << " " << c.right << " " << c.top << " " << c.bottom);
        h264test::SpsSpec plan;
        plan.frameMbsOnly = c.frameMbsOnly;
        plan.heightUnits = c.frameMbsOnly ? 68 : 34;
        plan.cropLeft = c.left;
        plan.cropRight = c.right;
        plan.cropTop = c.top;
        plan.cropBottom = c.bottom;
        const Bytes sps = h264test::MakeSps(plan);
        SpsInfo info;
        const int fieldFactor = c.frameMbsOnly ? 1 : 2;
        // A crop unit is 2 pixels, so 480 + 480 units are 1920 columns and just fit, while 481 +
        // 480 are 1922. With field coding a vertical unit is 4 lines: 136 + 136 gives 1088, 137 +
        // 136 gives 1092. The last three cases would turn negative if doubled in 32 bits and pass
        // for a small crop.
        const bool fits = int64_t(c.left + c.right) * 2 <= 1920 &&
                          (int64_t(c.top) + c.bottom) * 2 * fieldFactor <= 1088;
        EXPECT_EQ(ParseSps(NALUnit(sps.data(), sps.size()), info), fits);
        EXPECT_EQ(info.profile, 100);
        if (fits) {
            // Equal edges are allowed: 480 units off each side put both at column 960.
            EXPECT_LE(info.cropLeft, info.cropRight);
            EXPECT_LE(info.cropTop, info.cropBottom);
        }
    }
}

TEST(SequenceParameterSet, FieldCodingDoublesTheHeight)
{
    h264test::SpsSpec plan;
    plan.frameMbsOnly = false;
    plan.heightUnits = 34;
    const Bytes sps = h264test::MakeSps(plan);
    SpsInfo info;
    ASSERT_TRUE(ParseSps(NALUnit(sps.data(), sps.size()), info));
    EXPECT_FALSE(info.frameMbsOnly);
    EXPECT_EQ(info.height, 1088);
    // A vertical crop unit counts 4 lines here, so the same 4 units take off 16.
    EXPECT_EQ(info.cropBottom, 1088 - 16);
}

TEST(ByteBuffer, GrowsInSteps)
{
    ByteBuffer b;
    const Bytes data(70000, 7);
    ASSERT_TRUE(b.Append(data.data(), 10));
    EXPECT_EQ(b.Capacity(), 65536u);
    ASSERT_TRUE(b.Append(data.data(), data.size()));
    EXPECT_EQ(b.Length(), 70010u);
    // Room grows in steps of 65536, so 70010 bytes need two.
    EXPECT_EQ(b.Capacity(), 131072u);
    EXPECT_EQ(b.Data()[70009], 7);
}

namespace {

// An AC-3 syncframe header: fscod 0 (48 kHz), frmsizecod 28 (448 kbit/s), bsid 8, bsmod 0,
// acmod 7 (3/2), lfeon 1.
Bytes Ac3Header(bool swappedSync)
{
    BitWriter w;
    w.Write(swappedSync ? 0x770B : 0x0B77, 16);
    w.Write(0x1234, 16);
    w.Write(0, 2);
    w.Write(28, 6);
    w.Write(8, 5);
    w.Write(0, 3);
    w.Write(7, 3);
    // Both mix levels are present because acmod 7 has a centre and surround channels; a parser
    // that did not step over these 4 bits would read lfeon from the wrong place.
    w.Write(1, 2);  // cmixlev
    w.Write(2, 2);  // surmixlev
    w.Write(1, 1);  // lfeon
    w.Write(0, 7);
    return Bytes(w.Data(), w.Data() + w.ByteLength());
}

} // namespace

TEST(DolbyFrameHeader, Ac3HeaderFields)
{
    for (bool swapped : {false, true}) {
        SCOPED_TRACE(swapped ? "77 0B" : "0B 77");
        const Bytes h = Ac3Header(swapped);
        Ac3FrameInfo info;
        ASSERT_TRUE(ParseAc3FrameHeader(h.data(), h.size(), info));
        EXPECT_EQ(info.fscod, 0);
        EXPECT_EQ(info.frmsizecod, 28);
        EXPECT_EQ(info.bsid, 8);
        EXPECT_EQ(info.acmod, 7);
        EXPECT_EQ(info.lfeon, 1);
    }
    Ac3FrameInfo info;
    const Bytes bad = {0x0B, 0x78, 0, 0, 0, 0};
    EXPECT_FALSE(ParseAc3FrameHeader(bad.data(), bad.size(), info));
    EXPECT_FALSE(ParseAc3FrameHeader(bad.data(), 1, info));
    Bytes reserved = Ac3Header(false);
    // The sync word and the next 16 bits fill bytes 0 to 3, so the top two bits of byte 4 are
    // fscod, where 3 is reserved.
    reserved[4] |= 0xC0;  // fscod 3
    EXPECT_FALSE(ParseAc3FrameHeader(reserved.data(), reserved.size(), info));
}

TEST(DolbyFrameHeader, Eac3FrameSizeAndRate)
{
    BitWriter w;
    w.Write(0x0B77, 16);
    w.Write(1, 2);    // strmtyp: dependent
    w.Write(2, 3);    // substreamid
    w.Write(767, 11); // frmsiz
    w.Write(0, 2);    // 48 kHz
    w.Write(3, 2);    // 6 blocks
    w.Write(2, 3);    // acmod
    w.Write(0, 1);    // lfeon
    w.Write(16, 5);   // bsid
    w.Write(31, 5);   // dialnorm
    w.Write(0, 1);    // compre
    // This flag exists only in a dependent stream, so the parser finds chanmap and bsmod only if
    // it looks at strmtyp.
    w.Write(1, 1);    // chanmape
    w.Write(0xA5A0, 16);
    w.Write(0, 1);    // mixmdate
    w.Write(1, 1);    // infomdate
    w.Write(5, 3);    // bsmod
    const Bytes h(w.Data(), w.Data() + w.ByteLength());
    Eac3FrameInfo info;
    ASSERT_TRUE(ParseEac3FrameHeader(h.data(), h.size(), info));
    // The field frmsiz is one less than the number of 16-bit words, so 767 means 768 * 2 = 1536
    // bytes.
    EXPECT_EQ(info.frameSize, 1536u);
    // Six blocks of 256 samples last 32 ms at 48 kHz, and 1536 * 8 bits in 32 ms are 384000 bits
    // per second.
    EXPECT_EQ(info.dataRate, 384000u);
    EXPECT_EQ(info.strmtyp, 1);
    EXPECT_EQ(info.substreamid, 2);
    EXPECT_EQ(info.acmod, 2);
    EXPECT_EQ(info.bsid, 16);
    EXPECT_EQ(info.chanmap, 0xA5A0u);
    EXPECT_EQ(info.bsmod, 5);

    Bytes half = h;
    // With fscod at 3 the next two bits are no longer the block count but fscod2, and 3 is
    // reserved there too.
    half[4] |= 0xF0;  // fscod 3, fscod2 3
    EXPECT_FALSE(ParseEac3FrameHeader(half.data(), half.size(), info));
}
