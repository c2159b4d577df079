// The decoders' YUY2 pictures from 4:2:0 frames without the scaler: luma as decoded, chroma
// within a step or two of what libswscale gives, every size's last pixels written, and frames the
// direct path cannot take (full range, another size) still converted by the scaler.

#include "codecs/VideoOutput.h"
#include "codecs/Yuv420ToYuy2Kernel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace {

// The destructor frees the picture on every way out of a test, including the early return a failed
// ASSERT makes.
struct Frame {
    AVFrame* f = av_frame_alloc();
    ~Frame() { av_frame_free(&f); }
};

// Noisy luma and smooth chroma, as in a picture.
void Fill(AVFrame* f, int width, int height, AVColorRange range)
{
    f->format = AV_PIX_FMT_YUV420P;
    f->width = width;
    f->height = height;
    f->color_range = range;
    // av_frame_get_buffer sizes the planes from format, width and height, so these are set first.
    // It may pad the rows, which is why the loops below step by linesize and not by width.
    ASSERT_EQ(av_frame_get_buffer(f, 0), 0);
    // A fixed seed gives the same noise on every run, so a failure can be repeated.
    std::srand(7);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            f->data[0][y * f->linesize[0] + x] = uint8_t(16 + std::rand() % 220);
    // The two chroma planes get waves of different slope through the factor p, so swapped U and V
    // would show. The values stay within 28 to 228.
    for (int p = 1; p < 3; ++p)
        for (int y = 0; y < height / 2; ++y)
            for (int x = 0; x < width / 2; ++x)
                f->data[p][y * f->linesize[p] + x] = uint8_t(128 + 100 * std::sin(x * 0.3 + y * 0.2 * p));
}

// The reference picture, its rows packed without padding: a width of 1920 gives a stride of 3840.
// The caller can therefore compare it byte for byte with output written to Yuy2Layout.
std::vector<uint8_t> ByScaler(const AVFrame* f)
{
    const int stride = f->width * 2;
    std::vector<uint8_t> out(size_t(stride) * f->height);
    SwsContext* c = sws_getContext(f->width, f->height, AV_PIX_FMT_YUV420P, f->width, f->height, AV_PIX_FMT_YUYV422,
                                   SWS_BICUBIC, nullptr, nullptr, nullptr);
    uint8_t* planes[4] = {out.data()};
    int strides[4] = {stride};
    sws_scale(c, f->data, f->linesize, 0, f->height, planes, strides);
    sws_freeContext(c);
    return out;
}

// Rows packed at two bytes a pixel, so 64x16 has a stride of 128 and a size of 2048. Buffers
// passed with this layout must hold at least that many bytes.
KobuVideoOutputLayout Yuy2Layout(int width, int height)
{
    KobuVideoOutputLayout layout;
    layout.width = width;
    layout.height = height;
    layout.rows = height;
    layout.stride = width * 2;
    layout.pixelFormat = AV_PIX_FMT_YUYV422;
    layout.size = int64_t(width) * height * 2;
    return layout;
}

TEST(Yuv420ToYuy2, MatchesTheScalerWithinAStepOrTwoOnEverySize)
{
    // Widths of whole vector steps, with a tail, and of the tail alone.
    const int sizes[][2] = {{1920, 1080}, {720, 576}, {22, 64}, {2, 2}};
    for (const auto& size : sizes) {
        const int width = size[0], height = size[1];
        Frame frame;
        Fill(frame.f, width, height, AVCOL_RANGE_MPEG);
        const std::vector<uint8_t> expected = ByScaler(frame.f);
        // One byte past the picture shows nothing is written beyond it.
        std::vector<uint8_t> out(expected.size() + 1, 0xA5);
        KobuVideoFrameWriter writer;
        ASSERT_TRUE(writer.Write(frame.f, out.data(), Yuy2Layout(width, height)));
        double chromaError = 0;
        int worst = 0;
        // In YUY2 the even bytes are luma and the odd ones chroma. Luma is only copied and must be
        // equal, while chroma is interpolated and may differ slightly.
        for (size_t i = 0; i < expected.size(); ++i) {
            const int d = std::abs(int(out[i]) - int(expected[i]));
            if (i % 2 == 0) {
                ASSERT_EQ(d, 0) << width << "x" << height << " luma byte " << i;
            } else {
                chromaError += double(d) * d;
                worst = std::max(worst, d);
            }
        }
        // Half of the bytes are chroma, so the mean is taken over size / 2. The 50 dB asked for
        // below means a mean squared error of at most about 0.65; equal pictures would divide by
        // zero and count as 99.
        const double mse = chromaError / double(expected.size() / 2);
        const double psnr = mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
        EXPECT_GE(psnr, 50) << width << "x" << height;
        // The mean alone would hide a few bad pixels in a large picture, so the largest single
        // difference has its own limit.
        EXPECT_LE(worst, 2) << width << "x" << height;
        EXPECT_EQ(out.back(), 0xA5) << width << "x" << height;
    }
}

TEST(Yuv420ToYuy2, EveryWidthGivesTheFilterArithmeticExactly)
{
    // Each vector step and every tail against the four-tap filter itself, extremes included so
    // that the clamping shows.
    const int height = 6;
    // The taps sum to 4096, so the shift by 12 below brings the result back to the scale of a
    // sample, and the starting sum of 2048 rounds it.
    const int taps[4] = {3571, 986, -346, -115};
    std::vector<int> widths;
    for (int w = 2; w <= 132; w += 2)
        widths.push_back(w);
    widths.push_back(1920);
    std::srand(11);
    for (const int width : widths) {
        const int cw = width / 2, ch = height / 2;
        std::vector<uint8_t> y(size_t(width) * height), u(size_t(cw) * ch), v(size_t(cw) * ch);
        // About a quarter of the samples are forced to 0 or 255. Two rows of 255 under the
        // positive taps with 0 under the others give 284 before clamping, and the reverse gives
        // -29.
        for (auto* plane : {&y, &u, &v})
            for (uint8_t& b : *plane)
                b = std::rand() % 4 == 0 ? uint8_t(std::rand() % 2 * 255) : uint8_t(std::rand());
        const uint8_t* planes[3] = {y.data(), u.data(), v.data()};
        const int strides[3] = {width, cw, cw};
        std::vector<uint8_t> out(size_t(width) * height * 2 + 1, 0xA5);
        ConvertYuv420ToYuy2(planes, strides, out.data(), width * 2L, width, height);
        for (int r = 0; r < height; ++r) {
            // An even row lies nearer the chroma row above its own, an odd row nearer the one
            // below. Row 2 takes chroma rows 1, 0, 2 and -1, the last clamped to 0; row 3 takes 1,
            // 2, 0 and 3, the last clamped to 2.
            const int toward = r % 2 ? 1 : -1;
            const int index[4] = {r / 2, r / 2 + toward, r / 2 - toward, r / 2 + 2 * toward};
            auto weigh = [&](const std::vector<uint8_t>& plane, int x) {
                int sum = 2048;
                for (int i = 0; i < 4; ++i)
                    sum += taps[i] * plane[size_t(std::clamp(index[i], 0, ch - 1)) * cw + x];
                return std::clamp(sum >> 12, 0, 255);
            };
            const uint8_t* row = out.data() + size_t(r) * width * 2;
            // Each step checks one group of four bytes, which holds two pixels: luma, U, luma, V.
            for (int x = 0; x < width; x += 2) {
                ASSERT_EQ(row[2 * x], y[size_t(r) * width + x]) << width << " row " << r << " pixel " << x;
                ASSERT_EQ(row[2 * x + 1], weigh(u, x / 2)) << width << " row " << r << " pixel " << x;
                ASSERT_EQ(row[2 * x + 2], y[size_t(r) * width + x + 1]) << width << " row " << r << " pixel " << x;
                ASSERT_EQ(row[2 * x + 3], weigh(v, x / 2)) << width << " row " << r << " pixel " << x;
            }
        }
        EXPECT_EQ(out.back(), 0xA5) << width;
    }
}

// Taps that sum to 4096 must leave a flat plane unchanged: (90 * 4096 + 2048) >> 12 is 90 again.
// Any drift in weights or rounding would tint even areas.
TEST(Yuv420ToYuy2, FlatColourStaysExact)
{
    const int width = 48, height = 8;
    std::vector<uint8_t> y(width * height, 81), u(width * height / 4, 90), v(width * height / 4, 240);
    const uint8_t* planes[3] = {y.data(), u.data(), v.data()};
    const int strides[3] = {width, width / 2, width / 2};
    std::vector<uint8_t> out(size_t(width) * height * 2);
    ConvertYuv420ToYuy2(planes, strides, out.data(), width * 2, width, height);
    for (size_t i = 0; i < out.size(); i += 4) {
        ASSERT_EQ(out[i], 81);
        ASSERT_EQ(out[i + 1], 90);
        ASSERT_EQ(out[i + 2], 81);
        ASSERT_EQ(out[i + 3], 240);
    }
}

TEST(Yuv420ToYuy2, FullRangeFramesStillGoThroughTheScaler)
{
    // Full-range black must come out as studio-range black.
    Frame frame;
    Fill(frame.f, 64, 16, AVCOL_RANGE_JPEG);
    // Only luma is made black; chroma keeps its waves, so the check below looks at the even bytes
    // alone. The output starts as 0, so a byte left unwritten fails as well as one copied without
    // range conversion.
    for (int y = 0; y < 16; ++y)
        std::fill_n(frame.f->data[0] + y * frame.f->linesize[0], 64, 0);
    std::vector<uint8_t> out(64 * 16 * 2, 0);
    KobuVideoFrameWriter writer;
    ASSERT_TRUE(writer.Write(frame.f, out.data(), Yuy2Layout(64, 16)));
    for (size_t i = 0; i < out.size(); i += 2)
        ASSERT_EQ(out[i], 16) << i;
}

} // namespace
