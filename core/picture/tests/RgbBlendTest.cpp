/*
 * Runs BlendRgbRows on small hand-made buffers and mostly compares whole vectors, so a changed
 * fourth byte or trailing byte fails as surely as a wrong colour.
 */
#include "core/picture/RgbBlend.h"

#include <gtest/gtest.h>

#include <vector>

TEST(RgbBlend, MixesOnlyDifferingPixels)
{
    // The first pixel differs from the overlay only in its fourth byte, which must not make it
    // count as different.
    const std::vector<uint8_t> picture{10, 20, 30, 255, 100, 100, 100, 7, 0, 0, 0, 1};
    const std::vector<uint8_t> overlay{10, 20, 30, 0, 200, 0, 50, 9, 255, 255, 255, 2};

    std::vector<uint8_t> d = picture;
    BlendRgbRows(d.data(), overlay.data(), d.size(), 4, 100);
    EXPECT_EQ(d, picture);

    d = picture;
    BlendRgbRows(d.data(), overlay.data(), d.size(), 4, 0);
    // Every differing pixel takes the overlay's colour; the fourth bytes stay.
    EXPECT_EQ(d, (std::vector<uint8_t>{10, 20, 30, 255, 200, 0, 50, 7, 255, 255, 255, 1}));

    d = picture;
    BlendRgbRows(d.data(), overlay.data(), d.size(), 4, 25);
    // (25 x 100 + 75 x 200) / 100 = 175, (25 x 100) / 100 = 25, (2500 + 3750) / 100 = 62 (truncated).
    EXPECT_EQ(d, (std::vector<uint8_t>{10, 20, 30, 255, 175, 25, 62, 7, 191, 191, 191, 1}));
}

TEST(RgbBlend, ThreeBytePixelsAndPartialPixels)
{
    std::vector<uint8_t> d{0, 0, 0, 90, 90, 90, 5};
    const std::vector<uint8_t> s{100, 100, 100, 90, 90, 90, 6};
    BlendRgbRows(d.data(), s.data(), d.size(), 3, 50);
    // The seventh byte is not a whole pixel.
    EXPECT_EQ(d, (std::vector<uint8_t>{50, 50, 50, 90, 90, 90, 5}));
    // Two bytes hold no whole pixel (2 / 3 = 0), so even percent 0, which would take the source's
    // 100, leaves the 50 from before.
    BlendRgbRows(d.data(), s.data(), 2, 3, 0);
    EXPECT_EQ(d[0], 50);
}
