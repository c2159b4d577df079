// The band of a planar picture that the burn-in draws on: what the drawing leaves alone keeps its
// bytes; a drawn pixel changes its luma and the chroma of its cell, nothing more.

#include "dv/DvPlanarBand.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include <cstring>
#include <vector>

namespace {

// A picture with its three planes one after another in a single buffer. The plane pointers lead
// into this object's own bytes.
struct Planes {
    std::vector<uint8_t> bytes;
    KobuPlanarPicture picture;
    Planes(int format, int width, int height)
    {
        const bool is411 = format == AV_PIX_FMT_YUV411P;
        // 4:1:1 has a quarter of the width at full height, 4:2:0 half of both. For 64 by 48 that
        // is 16 by 48 or 32 by 24, 768 bytes a plane either way.
        const int cw = is411 ? width / 4 : width / 2, ch = is411 ? height : height / 2;
        bytes.resize(size_t(width) * size_t(height) + 2 * size_t(cw) * size_t(ch));
        // A soft gradient, so that a conversion there and back would move values.
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = uint8_t(40 + (i * 7) % 160);
        picture.planes[0] = bytes.data();
        picture.planes[1] = bytes.data() + size_t(width) * size_t(height);
        picture.planes[2] = picture.planes[1] + size_t(cw) * size_t(ch);
        // Each stride equals its plane's width, so there is no padding and the test can turn a
        // position directly into a byte index.
        picture.strides[0] = width;
        picture.strides[1] = picture.strides[2] = cw;
        picture.pixelFormat = format;
        picture.width = width;
        picture.height = height;
    }
};

// One row: the band to load, the pixel to draw inside it, and how many luma pixels across and down
// share one chroma value.
struct BandCase {
    const char* name;
    int format;
    int firstRow, rows;
    int drawX, drawY;  // -1: nothing drawn
    int cellWidth, cellHeight;
};
void PrintTo(const BandCase& c, std::ostream* os) { *os << c.name; }

class DvPlanarBandCases : public testing::TestWithParam<BandCase> {};

// Loads the band, draws at most one pixel and stores it, then lists every byte of the picture that
// differs from the copy taken before.
TEST_P(DvPlanarBandCases, OnlyWhatTheDrawingChangedGoesBack)
{
    const BandCase& c = GetParam();
    const int width = 64, height = 48;
    Planes planes(c.format, width, height);
    const std::vector<uint8_t> before = planes.bytes;
    CDvPlanarBand band;
    ASSERT_TRUE(band.Load(planes.picture, c.firstRow, c.rows));
    // The RGB picture is addressed as the whole picture, not from the band's first row: pixel 13,
    // 17 is number 30 * 64 + 13 = 1933, at byte 5799.
    if (c.drawX >= 0) {
        // A white pixel, drawn in the bottom-up RGB picture.
        BYTE* p = band.Rgb() + (size_t(height - 1 - c.drawY) * size_t(width) + size_t(c.drawX)) * 3;
        p[0] = p[1] = p[2] = 255;
    }
    ASSERT_TRUE(band.Store(planes.picture));

    const bool is411 = c.format == AV_PIX_FMT_YUV411P;
    const int cw = is411 ? width / 4 : width / 2;
    std::vector<size_t> changed;
    for (size_t i = 0; i < before.size(); ++i)
        if (planes.bytes[i] != before[i])
            changed.push_back(i);
    // Converting to RGB and back can shift values, so an empty list shows that untouched pixels
    // were not written at all.
    if (c.drawX < 0) {
        EXPECT_TRUE(changed.empty());
        return;
    }
    const size_t luma = size_t(c.drawY) * size_t(width) + size_t(c.drawX);
    // For pixel 13, 17 in 4:2:0 the cell is 8 * 32 + 6 = 262; for 21, 9 in 4:1:1 it is 9 * 16 + 5
    // = 149.
    const size_t cell = size_t(c.drawY / c.cellHeight) * size_t(cw) + size_t(c.drawX / c.cellWidth);
    const size_t cb = size_t(planes.picture.planes[1] - planes.bytes.data()) + cell;
    const size_t cr = size_t(planes.picture.planes[2] - planes.bytes.data()) + cell;
    // The two chroma bytes may change but need not; the luma byte must, as checked next.
    for (size_t i : changed)
        EXPECT_TRUE(i == luma || i == cb || i == cr) << "byte " << i;
    EXPECT_NE(planes.bytes[luma], before[luma]);
    // The gradient ends at 199, so a value this high can only come from the drawing.
    EXPECT_GE(planes.bytes[luma], 225);  // white
}

// The band from row 11 starts in the middle of a chroma cell, which it shares with row 10 outside
// the band. The last row draws the bottom right corner.
INSTANTIATE_TEST_SUITE_P(
    Bands, DvPlanarBandCases,
    testing::Values(BandCase{"Pal420NothingDrawn", AV_PIX_FMT_YUV420P, 10, 20, -1, -1, 2, 2},
                    BandCase{"Pal420PixelInTheBand", AV_PIX_FMT_YUV420P, 10, 20, 13, 17, 2, 2},
                    BandCase{"Pal420BandFromAnOddRow", AV_PIX_FMT_YUV420P, 11, 9, 6, 11, 2, 2},
                    BandCase{"Ntsc411PixelInTheBand", AV_PIX_FMT_YUV411P, 5, 30, 21, 9, 4, 1},
                    BandCase{"Ntsc411NothingDrawn", AV_PIX_FMT_YUV411P, 0, 48, -1, -1, 4, 1},
                    BandCase{"WholePicture", AV_PIX_FMT_YUV420P, 0, 48, 63, 47, 2, 2}),
    [](const testing::TestParamInfo<BandCase>& i) { return std::string(i.param.name); });

TEST(DvPlanarBand, RefusesOtherFormats)
{
    Planes planes(AV_PIX_FMT_YUV420P, 64, 48);
    // Only the format field changes while the buffer stays laid out for 4:2:0, so Load has to
    // refuse by the format alone.
    planes.picture.pixelFormat = AV_PIX_FMT_YUV422P;
    CDvPlanarBand band;
    EXPECT_FALSE(band.Load(planes.picture, 0, 10));
}

}  // namespace
