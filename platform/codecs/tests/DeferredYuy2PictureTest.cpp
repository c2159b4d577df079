// The YUY2 picture a decoder leaves unmade: rows made only when asked, each as the decoder's whole
// conversion makes it and once; asks past the picture clipped; the decoded frame held until the
// picture goes, and only 4:2:0 frames the conversion takes are ever left unmade.

#include "codecs/DeferredYuy2Picture.h"
#include "codecs/Yuv420ToNv12Kernel.h"
#include "codecs/Yuv420ToYuy2Kernel.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
}

#include <algorithm>
#include <random>
#include <vector>

namespace {

// Compares rows made on request with a conversion of the whole frame in one pass, using random
// pixels from fixed seeds so that failures repeat. The output buffer is first filled with one
// marker byte, which tells an untouched row from a made one. In the first test the requests build
// on each other, so their order matters. The other tests cover which frames are accepted and,
// apart from the deferred picture, the NV12 conversion of row pairs.
constexpr BYTE kUnmade = 0xEE;

struct FrameDeleter {
    // av_frame_free clears the pointer it is given, which here is only the deleter's own copy.
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

// Suits formats with three planes and chroma of half height, since it writes to three planes. The
// seed is fixed, so equal sizes and strides get equal pixels.
FramePtr RandomFrame(int width, int height, AVPixelFormat format = AV_PIX_FMT_YUV420P)
{
    FramePtr frame(av_frame_alloc());
    frame->format = format;
    frame->width = width;
    frame->height = height;
    // ASSERT can't be used in a function that returns a value.
    EXPECT_EQ(av_frame_get_buffer(frame.get(), 0), 0);
    std::mt19937 random(7);
    for (int plane = 0; plane < 3; ++plane) {
        const int rows = plane ? (height + 1) / 2 : height;
        for (int r = 0; r < rows; ++r)
            for (int x = 0; x < frame->linesize[plane]; ++x)
                frame->data[plane][r * frame->linesize[plane] + x] = uint8_t(random());
    }
    return frame;
}

// Bytes past the picture's width are not part of the expected result, so callers should compare
// only width * 2 bytes of a row.
std::vector<uint8_t> WholeConversion(const AVFrame* frame, long stride)
{
    std::vector<uint8_t> whole(size_t(stride) * size_t(frame->height));
    const int strides[3] = {frame->linesize[0], frame->linesize[1], frame->linesize[2]};
    ConvertYuv420ToYuy2(frame->data, strides, whole.data(), stride, frame->width, frame->height);
    return whole;
}

TEST(DeferredYuy2Picture, RowsAreMadeOnlyWhenAskedAsTheDecoderWritesThem)
{
    const int width = 38, height = 10;
    // 38 pixels take 76 bytes, so each 82 byte row ends in six bytes outside the picture.
    const LONG stride = width * 2 + 6;
    FramePtr frame = RandomFrame(width, height);
    const std::vector<uint8_t> whole = WholeConversion(frame.get(), stride);
    std::vector<uint8_t> buffer(whole.size(), kUnmade);
    // Rows are written into this buffer by later calls, so it has to outlive the picture.
    CDeferredYuy2Picture* picture = CDeferredYuy2Picture::Create(frame.get(), buffer.data(), stride);
    ASSERT_TRUE(picture);
    // The picture holds the frame: the decoder's own reference goes at once.
    frame.reset();

    // A made row is compared over its visible bytes only, while an unmade row must hold the marker
    // over the whole stride.
    auto rowIs = [&](int r, bool made) {
        const uint8_t* row = buffer.data() + size_t(r) * stride;
        return made ? std::equal(row, row + width * 2, whole.begin() + r * stride)
                    : std::all_of(row, row + stride, [](uint8_t b) { return b == kUnmade; });
    };
    // madeAfter lists all rows made so far, not just those of the request. Rows -3 to 0 leave only
    // row 0, and a start of 9 with the largest count leaves only row 9. A negative count makes
    // nothing and still succeeds.
    const struct {
        LONG first, count;
        std::vector<int> madeAfter;
    } asks[] = {
        {4, 2, {4, 5}},
        {-3, 4, {0, 4, 5}},                        // clipped at the top
        {3, 4, {0, 3, 4, 5, 6}},                   // overlapping what is made
        {9, 0x7FFFFFFF, {0, 3, 4, 5, 6, 9}},       // clipped at the bottom, no overflow
        {2, -1, {0, 3, 4, 5, 6, 9}},
    };
    for (const auto& ask : asks) {
        SCOPED_TRACE(testing::Message() << "rows " << ask.first << " + " << ask.count);
        EXPECT_EQ(picture->FillRows(ask.first, ask.count), S_OK);
        // Every row is checked after every request, so a row made too early fails as well as a
        // missing one.
        for (int r = 0; r < height; ++r)
            EXPECT_TRUE(rowIs(r, std::count(ask.madeAfter.begin(), ask.madeAfter.end(), r) > 0)) << "row " << r;
    }
    // A made row written on since is not made again.
    buffer[4 * stride] ^= 0xFF;
    picture->FillRows(0, height);
    EXPECT_EQ(buffer[4 * stride], uint8_t(whole[4 * stride] ^ 0xFF));
    EXPECT_TRUE(rowIs(7, true));

    const BYTE* planes[3] = {};
    LONG strides[3] = {};
    LONG rows = 0;
    ASSERT_EQ(picture->GetPlanes(planes, strides, &rows), S_OK);
    EXPECT_EQ(rows, height);
    EXPECT_TRUE(planes[0] && planes[1] && planes[2]);
    EXPECT_GE(strides[0], width);
    EXPECT_GE(strides[1], width / 2);
    picture->Release();
}

TEST(DeferredYuy2Picture, OnlyFramesTheConversionTakesAreLeftUnmade)
{
    std::vector<uint8_t> buffer(64 * 64 * 2);
    // Each refused case differs from the accepted first one in a single respect. YUY2 takes two
    // bytes a pixel, so 32 pixels just fit a stride of 64 but not 62.
    const struct {
        int width, height;
        AVPixelFormat format;
        LONG stride;
        bool taken;
    } cases[] = {
        {32, 16, AV_PIX_FMT_YUV420P, 64, true},
        {32, 16, AV_PIX_FMT_YUV420P, 62, false},   // rows narrower than the picture
        {31, 16, AV_PIX_FMT_YUV420P, 64, false},   // odd width
        {32, 15, AV_PIX_FMT_YUV420P, 64, false},   // odd height
        {32, 16, AV_PIX_FMT_YUVJ420P, 64, false},  // full range goes through the scaler
        {32, 16, AV_PIX_FMT_YUV422P, 64, false},
        {32, 16, AV_PIX_FMT_NV12, 64, false},
    };
    for (const auto& c : cases) {
        // The pixels are left unset, as no rows are requested. RandomFrame wouldn't do here,
        // because NV12 has no third plane to fill.
        FramePtr frame(av_frame_alloc());
        frame->format = c.format;
        frame->width = c.width;
        frame->height = c.height;
        ASSERT_EQ(av_frame_get_buffer(frame.get(), 0), 0);
        CDeferredYuy2Picture* picture = CDeferredYuy2Picture::Create(frame.get(), buffer.data(), c.stride);
        EXPECT_EQ(picture != nullptr, c.taken) << c.width << "x" << c.height << " format " << c.format;
        if (picture)
            picture->Release();
    }
    EXPECT_FALSE(CDeferredYuy2Picture::Create(nullptr, buffer.data(), 64));
}

TEST(Yuv420ToNv12, RowPairsKeepLumaAndInterleaveChromaAtEveryWidth)
{
    std::mt19937 random(3);
    // Stepping through the even widths reaches both full blocks and leftovers of a conversion that
    // works in blocks: 34, for instance, is 32 and 2 more.
    for (int width = 2; width <= 132; width += 2) {
        const size_t n = static_cast<size_t>(width);
        // Two luma rows share one chroma row, with half as many samples in each of U and V.
        std::vector<uint8_t> y0(n), y1(n), u(n / 2), v(n / 2);
        for (auto* plane : {&y0, &y1, &u, &v})
            for (uint8_t& b : *plane)
                b = uint8_t(random());
        // One guard byte past each row shows a write beyond it.
        std::vector<uint8_t> outY0(n + 1, 0xA5), outY1(n + 1, 0xA5), outUv(n + 1, 0xA5);
        ConvertYuv420RowPair(y0.data(), y1.data(), u.data(), v.data(), outY0.data(), outY1.data(), outUv.data(), width);
        EXPECT_TRUE(std::equal(y0.begin(), y0.end(), outY0.begin())) << width;
        EXPECT_TRUE(std::equal(y1.begin(), y1.end(), outY1.begin())) << width;
        // U goes to the even bytes and V to the odd ones: pair 3 lands in bytes 6 and 7.
        for (int i = 0; i < width / 2; ++i) {
            ASSERT_EQ(outUv[size_t(2 * i)], u[size_t(i)]) << width << " pair " << i;
            ASSERT_EQ(outUv[size_t(2 * i + 1)], v[size_t(i)]) << width << " pair " << i;
        }
        EXPECT_EQ(outY0.back(), 0xA5) << width;
        EXPECT_EQ(outY1.back(), 0xA5) << width;
        EXPECT_EQ(outUv.back(), 0xA5) << width;
    }
}

} // namespace
