// The picture type of a coded picture, from its first slice or access unit delimiter.

#include "mp4/Mp4MetaSample.h"
#include "mp4/Mp4PictureTypes.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<BYTE>;

Bytes Padded(Bytes b)
{
    b.resize(b.size() + 40, 0);   // the scans leave the last bytes of a sample alone
    return b;
}

struct TypeCase {
    const char* name;
    Bytes sample;
    int32_t (*scan)(const Bytes&);
    int32_t type;
};

int32_t H264(const Bytes& b) { return H264PictureType(b.data(), int32_t(b.size()), 4); }
int32_t Hevc(const Bytes& b) { return HevcPictureType(b.data(), int32_t(b.size()), false, 0); }
int32_t Mpeg2(const Bytes& b) { return Mpeg2PictureType(b.data(), int32_t(b.size())); }
int32_t Mpeg4(const Bytes& b) { return Mpeg4PartTwoPictureType(b.data(), int32_t(b.size())); }

} // namespace

TEST(Mp4PictureTypes, FirstSliceOrDelimiterDecides)
{
    const TypeCase cases[] = {
        // Delimiter with primary_pic_type 2: B, whatever the slice says.
        {"h264 delimiter B", Padded({0, 0, 0, 2, 0x09, 0x50, 0, 0, 0, 3, 0x65, 0x88, 0x80}), H264, Mp4PictureB},
        // Delimiter 7 is passed over; an IDR slice of type 7 (I): ue(0)=1, ue(7)=0001000.
        {"h264 slice I", Padded({0, 0, 0, 2, 0x09, 0xF0, 0, 0, 0, 3, 0x65, 0x88, 0x80}), H264, Mp4PictureI},
        // Slice type 5 (P): ue(5) = 00110.
        {"h264 slice P", Padded({0, 0, 0, 3, 0x41, 0x98, 0x00}), H264, Mp4PictureP},
        // Start-code form, slice type 1 (B): ue(1) = 010.
        {"h264 start codes", Padded({0, 0, 0, 1, 0x41, 0xA0}), H264, Mp4PictureB},
        {"h264 SEI then nothing", Padded({0, 0, 0, 2, 0x06, 0x05}), H264, Mp4PictureUnknown},
        // HEVC IDR (type 19), first slice, no output flag, pps 0 (1), slice_type 2 (011): I.
        {"hevc idr", Padded({0, 0, 0, 4, 0x26, 0x01, 0xAC, 0x00}), Hevc, Mp4PictureI},
        // Trailing picture (type 1), first slice, pps 0, slice_type 0 (1): B.
        {"hevc trail B", Padded({0, 0, 0, 4, 0x02, 0x01, 0xE0, 0x00}), Hevc, Mp4PictureB},
        {"mpeg2 P", Padded({0, 0, 1, 0, 0x00, 0x10}), Mpeg2, Mp4PictureP},
        {"mpeg4 B", Padded({0, 0, 1, 0xB6, 0x80}), Mpeg4, Mp4PictureB},
        {"mpeg4 sprite", Padded({0, 0, 1, 0xB6, 0xC0}), Mpeg4, Mp4PictureS},
        {"too short", {0, 0, 1}, Mpeg2, Mp4PictureUnknown},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.scan(c.sample), c.type) << c.name;
}

TEST(Mp4PictureTypes, HevcSliceHeaderValuesComeFromTheLastPictureParameterSet)
{
    // hvcC: 22 bytes of header, one array of one PPS: pps id 0 (1), sps id 0 (1), dependent slices 1,
    // output flag 0, extra bits 101.
    Bytes record(22, 0);
    record[0] = 1;
    const Bytes pps{0x44, 0x01, 0xEA, 0x00};
    record.insert(record.end(), {1, 34, 0, 1, 0, BYTE(pps.size())});
    record.insert(record.end(), pps.begin(), pps.end());
    bool dependent = false;
    int32_t extra = 0;
    ASSERT_TRUE(HevcSliceHeaderValues(record.data(), int32_t(record.size()), &dependent, &extra));
    EXPECT_TRUE(dependent);
    EXPECT_EQ(extra, 5);
    EXPECT_FALSE(HevcSliceHeaderValues(record.data(), 22, &dependent, &extra));
}
