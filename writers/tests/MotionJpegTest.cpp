// Motion-JPEG format A: the default Huffman tables, and the rewrite of two-field samples.

#include "MuxTestSupport.h"

#include "dshow/base/Errors.h"
#include "fixtures/FileContents.h"
#include "fixtures/Tools.h"
#include "writers/FourccVideoHandler.h"
#include "writers/MotionJpeg.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace muxtest;
using namespace Mpeg4MuxNamespace;

namespace {

// One JPEG picture from ffmpeg with the standard Huffman tables.
Bytes FfmpegJpeg()
{
    auto clip = fixtures::FfmpegClip({"-f", "lavfi", "-i", "testsrc=size=64x48", "-frames:v", "1", "-c:v", "mjpeg",
                                      "-huffman", "default", "-q:v", "3"},
                                     "jpg");
    // Without a clip the result is empty, which the callers can assert on.
    if (!clip)
        return {};
    return fixtures::FileContents<Bytes>(*clip);
}

// Offset of the first marker m from the start, walking segments; npos when absent before SOS.
size_t MarkerAt(const Bytes& b, size_t start, BYTE m)
{
    // The first two bytes are the SOI marker, which has no length.
    size_t p = start + 2;
    while (p + 4 <= b.size() && b[p] == 0xFF) {
        if (b[p + 1] == m)
            return p;
        // Entropy-coded data follows SOS and cannot be walked by lengths. The match is tested
        // first, so SOS itself can still be found.
        if (b[p + 1] == 0xDA)
            break;
        // A segment's length counts its own two bytes but not the marker: 00 10 means a step of
        // 18.
        p += 2 + ((size_t(b[p + 2]) << 8) | b[p + 3]);
    }
    return std::string::npos;
}

// Cuts one segment out, marker and length included. The marker must occur no later than SOS, where
// MarkerAt stops.
Bytes Without(const Bytes& jpeg, BYTE marker)
{
    const size_t at = MarkerAt(jpeg, 0, marker);
    const size_t length = 2 + ((size_t(jpeg[at + 2]) << 8) | jpeg[at + 3]);
    Bytes out(jpeg.begin(), jpeg.begin() + long(at));
    out.insert(out.end(), jpeg.begin() + long(at + length), jpeg.end());
    return out;
}

} // namespace

TEST(MotionJpeg, DefaultTablesAreTheStandardOnes)
{
    const Bytes jpeg = FfmpegJpeg();
    ASSERT_FALSE(jpeg.empty());
    const size_t dht = MarkerAt(jpeg, 0, 0xC4);
    ASSERT_NE(dht, std::string::npos);
    // The segment size counts the marker and length bytes too, so the comparison starts at the FF
    // C4 itself.
    EXPECT_EQ(Bytes(jpeg.begin() + long(dht), jpeg.begin() + long(dht + kDefaultHuffmanSegmentSize)),
              Bytes(DefaultHuffmanSegment(), DefaultHuffmanSegment() + kDefaultHuffmanSegmentSize));
}

// Both fields are the same picture stripped of its Huffman tables, so the converter has to supply
// them along with the two tags.
TEST(MotionJpeg, TwoFieldsGetTheirMarkersOffsetsAndTables)
{
    const Bytes field = Without(FfmpegJpeg(), 0xC4);
    ASSERT_FALSE(field.empty());
    Bytes sample = field;
    sample.insert(sample.end(), field.begin(), field.end());
    ByteBuffer out;
    MotionJpegOutcome outcome;
    ASSERT_EQ(ConvertToMotionJpegA(sample.data(), sample.size(), out, outcome), S_OK);
    EXPECT_EQ(outcome, MotionJpegOutcome::Converted);
    // Each field grows by an APP0 of 2 + 16 bytes, an APP1 of 2 + 42 and the tables.
    const size_t n = 18 + 44 + kDefaultHuffmanSegmentSize;
    const Bytes b(out.Data(), out.Data() + out.Length());
    ASSERT_EQ(b.size(), 2 * (field.size() + n));
    const size_t second = field.size() + n;
    for (size_t start : {size_t(0), second}) {
        SCOPED_TRACE(start);
        // After ffmpeg's own APP0 come AVI1, mjpg and the tables.
        const size_t app0 = 2 + 2 + 16;
        EXPECT_EQ(Be16(&b[start + app0]), 0xFFE0u);
        EXPECT_EQ(std::string(b.begin() + long(start + app0 + 4), b.begin() + long(start + app0 + 8)), "AVI1");
        // The field size sits behind the marker, the length, the tag and two more bytes: 2 + 2 + 4
        // + 2 = 10.
        EXPECT_EQ(Be32(&b[start + app0 + 10]), uint32_t(field.size() + n));
        const size_t app1 = app0 + 18;
        EXPECT_EQ(Be16(&b[start + app1]), 0xFFE1u);
        EXPECT_EQ(std::string(b.begin() + long(start + app1 + 8), b.begin() + long(start + app1 + 12)), "mjpg");
        // Eight big-endian 32-bit values follow the tag and fill the segment to its end, 12 + 32 =
        // 44. Their offsets count from the start of their own field, not of the sample.
        const BYTE* f = &b[start + app1 + 12];
        EXPECT_EQ(Be32(f), uint32_t(field.size() + n));       // field size
        EXPECT_EQ(Be32(f + 4), uint32_t(field.size() + n));   // padded
        // The first field points to the second; 0 marks the last one.
        EXPECT_EQ(Be32(f + 8), start == 0 ? uint32_t(second) : 0u);
        EXPECT_EQ(Be32(f + 12), uint32_t(MarkerAt(b, start, 0xDB) - start));
        // The tables come straight after APP1, at 20 + 18 + 44 = 82.
        EXPECT_EQ(Be32(f + 16), uint32_t(app1 + 44));
        EXPECT_EQ(Be16(&b[start + Be32(f + 16)]), 0xFFC4u);
        EXPECT_EQ(Be32(f + 20), uint32_t(MarkerAt(b, start, 0xC0) - start));
        EXPECT_EQ(Be32(f + 24), uint32_t(MarkerAt(b, start, 0xDA) - start));
        // The picture data starts behind the SOS segment: its offset, two marker bytes and its
        // length.
        EXPECT_EQ(Be32(f + 28), Be32(f + 24) + 2 + Be16(&b[start + Be32(f + 24) + 2]));
    }

    // Converted fields need nothing more: the rest is taken as it is, and so is every later sample.
    FOURCCVideoHandler h(VideoInfoType(MEDIASUBTYPE_MJPG, 64, 96, 24, MAKEFOURCC('M', 'J', 'P', 'G')));
    ASSERT_TRUE(h.Converting());
    MemoryWriter mem;
    {
        Atom mdat(&mem, FourCC("mdat"));
        LONG appended = 0;
        // The count returned is of bytes written, which is more than the sample held.
        EXPECT_EQ(h.AppendSampleData(mdat, sample.data(), LONG(sample.size()), &appended), S_OK);
        EXPECT_EQ(size_t(appended), b.size());
        // A sample that already has the tags goes in at its old size, and that ends the
        // converting.
        EXPECT_EQ(h.AppendSampleData(mdat, b.data(), LONG(b.size()), &appended), S_OK);
        EXPECT_EQ(size_t(appended), b.size());
        EXPECT_FALSE(h.Converting());
    }
    // What the first sample settled about the track outlasts the converting.
    EXPECT_TRUE(h.MotionJpeg());
    EXPECT_TRUE(h.NeedsQuickTimeBrand());
    EXPECT_EQ(h.EntryType(), FourCC("mjpa"));
}

// A single picture is written unchanged, and the track gets the plain jpeg entry without the
// QuickTime brand.
TEST(MotionJpeg, OnePictureASampleStaysPhotoJpeg)
{
    const Bytes jpeg = FfmpegJpeg();
    FOURCCVideoHandler h(VideoInfoType(MEDIASUBTYPE_MJPG, 64, 48, 24, MAKEFOURCC('M', 'J', 'P', 'G')));
    MemoryWriter mem;
    Atom mdat(&mem, FourCC("mdat"));
    LONG appended = 0;
    EXPECT_EQ(h.AppendSampleData(mdat, jpeg.data(), LONG(jpeg.size()), &appended), S_OK);
    EXPECT_EQ(size_t(appended), jpeg.size());
    EXPECT_FALSE(h.MotionJpeg());
    EXPECT_FALSE(h.NeedsQuickTimeBrand());
    EXPECT_EQ(h.EntryType(), FourCC("jpeg"));
}

// A sample that does not start as a JPEG is told apart from one that starts well but ends too
// soon, by a different error.
TEST(MotionJpeg, BrokenSamplesAreRefused)
{
    ByteBuffer out;
    MotionJpegOutcome outcome;
    const Bytes notJpeg = {0x00, 0xD8, 0xFF};
    EXPECT_EQ(ConvertToMotionJpegA(notJpeg.data(), notJpeg.size(), out, outcome), VFW_E_INVALIDMEDIATYPE);
    EXPECT_EQ(ConvertToMotionJpegA(notJpeg.data(), 1, out, outcome), VFW_E_INVALIDMEDIATYPE);
    // The DQT marker is there, but only one of its two length bytes.
    const Bytes cut = {0xFF, 0xD8, 0xFF, 0xDB, 0x00};
    EXPECT_EQ(ConvertToMotionJpegA(cut.data(), cut.size(), out, outcome), VFW_E_BUFFER_UNDERFLOW);
    // A segment of the last field that claims more than the sample holds.
    const Bytes overlong = {0xFF, 0xD8, 0xFF, 0xD9, 0xFF, 0xD8, 0xFF, 0xE0, 0x01, 0x03, 0x00, 0x00};
    // The length 01 03 is 259, while only 4 bytes are left from the length field on.
    EXPECT_EQ(ConvertToMotionJpegA(overlong.data(), overlong.size(), out, outcome), VFW_E_BUFFER_UNDERFLOW);
    // A single 0xFF at the very end is no fault.
    const Bytes tail = {0xFF, 0xD8, 0xFF, 0xD9, 0xFF};
    EXPECT_EQ(ConvertToMotionJpegA(tail.data(), tail.size(), out, outcome), S_OK);
    EXPECT_EQ(outcome, MotionJpegOutcome::PhotoJpeg);
}

// Here the tag letters lie just behind segments of length 2, which hold nothing but their length.
// They must not be taken for real tags, or sizes would be written over the bytes that follow.
TEST(MotionJpeg, SegmentsTooShortForTheirTagGetNewOnes)
{
    // Tags whose segments are too short to hold the sizes that would be rewritten in them; a
    // picture starts right after each.
    Bytes sample = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x02, 'A', 'V', 'I', '1', 0xFF, 0xE1, 0x00, 0x02,
                    0x00, 0x00, 0x00, 0x00, 'm', 'j', 'p', 'g'};
    // The first field is 22 bytes long and ends with the mjpg letters.
    const size_t firstField = sample.size();
    const Bytes picture = {0xFF, 0xD8, 0xFF, 0xD9};
    sample.insert(sample.end(), picture.begin(), picture.end());
    // Eight 32-bit values written behind the false mjpg would cover bytes 22 to 53, that is the
    // second picture and part of these zeros. The zeros keep such a write inside the sample, where
    // the comparisons below can see it.
    sample.resize(sample.size() + 48, 0);
    ByteBuffer out;
    MotionJpegOutcome outcome;
    ASSERT_EQ(ConvertToMotionJpegA(sample.data(), sample.size(), out, outcome), S_OK);
    const size_t n = 18 + 44 + kDefaultHuffmanSegmentSize;
    // Neither field counts as tagged, so both grow by the full n.
    ASSERT_EQ(out.Length(), sample.size() + 2 * n);
    const Bytes b(out.Data(), out.Data() + out.Length());
    // The new segments go after the short APP0, and every byte of both fields follows unchanged.
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 6), Bytes(sample.begin(), sample.begin() + 6));
    // The new APP0 starts at 6, with its tag behind four bytes of marker and length.
    EXPECT_EQ(std::string(b.begin() + 10, b.begin() + 14), "AVI1");
    EXPECT_EQ(std::string(b.begin() + 6 + 18 + 8, b.begin() + 6 + 18 + 12), "mjpg");
    // The old bytes from offset 6 on, false tags included, move back by n.
    EXPECT_EQ(Bytes(b.begin() + long(6 + n), b.begin() + long(firstField + n)),
              Bytes(sample.begin() + 6, sample.begin() + long(firstField)));
    EXPECT_EQ(Bytes(b.begin() + long(firstField + n), b.begin() + long(firstField + n) + 2), Bytes({0xFF, 0xD8}));
    // The zeros belong to the second field and still end the sample.
    EXPECT_EQ(Bytes(b.end() - 48, b.end()), Bytes(48, 0));
}
