#include "dshow/filters/YuvPacking.h"

#include <gtest/gtest.h>

#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace {

// An 8 × 2 picture: luma 0..15, chroma rows given.
struct Planes {
    std::vector<uint8_t> y, u, v;
    int chromaStride = 0;
};

Planes Make(std::vector<uint8_t> u, std::vector<uint8_t> v, int chromaStride)
{
    Planes p;
    for (int i = 0; i < 16; ++i)
        p.y.push_back(uint8_t(i));
    p.u = std::move(u);
    p.v = std::move(v);
    p.chromaStride = chromaStride;
    return p;
}

struct PackCase {
    const char* name;
    int format;
    bool uyvy;
    Planes planes;
    std::vector<uint8_t> expected;  // both rows
};

std::vector<PackCase> PackCases()
{
    return {
        // One chroma row serves both picture rows.
        {"Yuv420ToYuyv", AV_PIX_FMT_YUV420P, false, Make({100, 110, 120, 130}, {200, 210, 220, 230}, 4),
         {0, 100, 1, 200, 2, 110, 3, 210, 4, 120, 5, 220, 6, 130, 7, 230,
          8, 100, 9, 200, 10, 110, 11, 210, 12, 120, 13, 220, 14, 130, 15, 230}},
        {"Yuv420ToUyvy", AV_PIX_FMT_YUV420P, true, Make({100, 110, 120, 130}, {200, 210, 220, 230}, 4),
         {100, 0, 200, 1, 110, 2, 210, 3, 120, 4, 220, 5, 130, 6, 230, 7,
          100, 8, 200, 9, 110, 10, 210, 11, 120, 12, 220, 13, 130, 14, 230, 15}},
        // A sample for each four pixels, placed in their middle: each pair takes three parts of
        // it and one of the neighbour on its side (the sample itself at a row's ends).
        {"Yuv411ToYuyv", AV_PIX_FMT_YUV411P, false, Make({100, 140, 10, 20}, {50, 51, 255, 255}, 2),
         {0, 100, 1, 50, 2, 110, 3, 50, 4, 130, 5, 51, 6, 140, 7, 51,
          8, 10, 9, 255, 10, 13, 11, 255, 12, 18, 13, 255, 14, 20, 15, 255}},
    };
}

class PackPlanarYuv : public ::testing::TestWithParam<PackCase> {};

TEST_P(PackPlanarYuv, GivesThePackedRows)
{
    const PackCase& c = GetParam();
    const uint8_t* const src[3] = {c.planes.y.data(), c.planes.u.data(), c.planes.v.data()};
    const int stride[3] = {8, c.planes.chromaStride, c.planes.chromaStride};
    std::vector<uint8_t> out(40, 0xEE);  // rows of 16 bytes at a stride of 20
    ASSERT_TRUE(KobuPackPlanarYuv(src, stride, c.format, 8, 2, out.data(), 20, c.uyvy));
    const std::vector<uint8_t> row0(out.begin(), out.begin() + 16), row1(out.begin() + 20, out.begin() + 36);
    EXPECT_EQ(row0, std::vector<uint8_t>(c.expected.begin(), c.expected.begin() + 16));
    EXPECT_EQ(row1, std::vector<uint8_t>(c.expected.begin() + 16, c.expected.end()));
    // The stride's padding stays untouched.
    EXPECT_EQ(out[16], 0xEE);
    EXPECT_EQ(out[39], 0xEE);
}

INSTANTIATE_TEST_SUITE_P(Cases, PackPlanarYuv, ::testing::ValuesIn(PackCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PackPlanarYuvRefuses, OtherFormatsAndWidths)
{
    const uint8_t plane[64] = {};
    const uint8_t* const src[3] = {plane, plane, plane};
    const int stride[3] = {8, 4, 4};
    uint8_t out[64] = {};
    EXPECT_FALSE(KobuPackPlanarYuv(src, stride, AV_PIX_FMT_YUV422P, 8, 2, out, 16, false));
    EXPECT_FALSE(KobuPackPlanarYuv(src, stride, AV_PIX_FMT_YUV420P, 6, 2, out, 16, false));
    EXPECT_FALSE(KobuPackPlanarYuv(src, stride, AV_PIX_FMT_YUV420P, 0, 2, out, 16, false));
    EXPECT_TRUE(KobuCanPackPlanarYuv(AV_PIX_FMT_YUV411P));
    EXPECT_FALSE(KobuCanPackPlanarYuv(AV_PIX_FMT_NV12));
}

} // namespace
