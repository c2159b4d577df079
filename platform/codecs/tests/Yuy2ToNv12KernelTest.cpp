// The YUY2 to NV12 row pairs at every vector level: luma exactly the source's, chroma the rounded
// mean of the pair's two rows, the last pixels of every width written and nothing past the rows.

#include "codecs/Yuy2ToNv12Kernel.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

TEST(Yuy2ToNv12Kernel, EveryLevelGivesTheSourceLumaAndThePairsMeanChroma)
{
    constexpr uint8_t kGuard = 0xA5;
    std::mt19937 random(11);
    for (KobuSimdLevel level : {KobuSimdLevel::None, KobuSimdLevel::Ssse3, KobuSimdLevel::Avx2, KobuSimdLevel::Avx512}) {
        if (level > KobuProcessorSimdLevel())
            continue;
        for (int width : {2, 14, 16, 30, 32, 34, 48, 62, 64, 66, 1920}) {
            SCOPED_TRACE(testing::Message() << "level " << int(level) << ", width " << width);
            std::vector<uint8_t> s0(2 * width), s1(2 * width);
            for (auto& b : s0)
                b = uint8_t(random());
            for (auto& b : s1)
                b = uint8_t(random());
            // Each output one byte longer than its row, to catch a write past it.
            std::vector<uint8_t> y0(width + 1, kGuard), y1(width + 1, kGuard), uv(width + 1, kGuard);
            ConvertYuy2RowPair(s0.data(), s1.data(), y0.data(), y1.data(), uv.data(), width, level);
            for (int x = 0; x < width; ++x) {
                ASSERT_EQ(y0[x], s0[2 * x]) << "x " << x;
                ASSERT_EQ(y1[x], s1[2 * x]) << "x " << x;
                ASSERT_EQ(uv[x], (s0[2 * x + 1] + s1[2 * x + 1] + 1) / 2) << "x " << x;
            }
            EXPECT_EQ(y0[width], kGuard);
            EXPECT_EQ(y1[width], kGuard);
            EXPECT_EQ(uv[width], kGuard);
        }
    }
}

} // namespace
