// The pictures the WMV writer filter writes: quality and size rise with the quality index, a
// resize keeps the display shape with square pixels, and the two ways of deinterlacing.

#include "AsfMuxClip.h"
#include "MuxGraph.h"

#include "fixtures/FileContents.h"
#include "fixtures/Tools.h"

#include <gtest/gtest.h>

#include <fstream>
#include <numeric>

using namespace asftest;

namespace {

// Writes the frames alone into a file; the event that ended the run.
LONG WriteVideo(const std::filesystem::path& out, const Frames& frames, const WriterSettings& settings)
{
    // Starts as a failure, so the check below passes only if the run really stored the result of
    // its stop.
    HRESULT stopped = E_FAIL;
    const LONG event = WriteFile(out, frames, nullptr, settings, &stopped);
    EXPECT_EQ(stopped, S_OK);
    return event;
}

// The list must not be empty, or this divides zero by zero; callers check the number of frames
// first.
double Mean(const std::vector<double>& v) { return std::accumulate(v.begin(), v.end(), 0.0) / double(v.size()); }

// Every pixel's luma of the file's first frame.
std::vector<BYTE> FirstFrameLuma(const std::filesystem::path& file)
{
    // The raw gray format is one byte per pixel with no header, so the file's size is width ×
    // height and its bytes average directly to the mean luma.
    const auto raw = file.string() + ".gray";
    fixtures::RunProgram({"ffmpeg", "-v", "error", "-nostdin", "-y", "-i", file.string(), "-frames:v", "1", "-f",
                          "rawvideo", "-pix_fmt", "gray", raw});
    return fixtures::FileContents<std::vector<BYTE>>(raw);
}

// Pictures whose lines alternate between white (the first field) and black.
Frames CombedFrames(const std::filesystem::path& dir, LONG width, LONG height, int count)
{
    Frames f;
    f.raw = dir / "combed.bgr";
    f.width = width;
    f.height = height;
    f.count = count;
    std::ofstream out(f.raw, std::ios::binary);
    std::vector<char> row(size_t(width) * 3);
    for (int n = 0; n < count; ++n)
        for (LONG y = 0; y < height; ++y) {
            // Even lines, counted from 0, are white and odd ones black, in every picture. With no
            // motion between pictures, the first decoded frame shows the effect of the
            // deinterlacer alone.
            std::fill(row.begin(), row.end(), char(y % 2 ? 0 : 255));
            out.write(row.data(), std::streamsize(row.size()));
        }
    return f;
}

} // namespace

TEST(AsfMuxPictureGraph, PictureAndSizeRiseWithTheQualityIndex)
{
    const Frames frames = MakeFrames(320, 240, 15);
    const auto dir = fixtures::ScratchDir("asf-quality");
    double lastPsnr = 0;
    uintmax_t lastSize = 0;
    // The indexes must rise, since each file is compared with the one before it; the zeros above
    // let the first one pass.
    for (DWORD index : {0u, 7u, 14u, 21u, 28u}) {
        const auto out = dir / ("q" + std::to_string(index) + ".wmv");
        WriterSettings o;
        o.qualityIndex = index;
        ASSERT_EQ(WriteVideo(out, frames, o), EC_COMPLETE);
        const std::vector<double> psnr = FramePsnr(out, frames, 320, 240);
        // Checked before Mean and the dereferenced min_element, which both need at least one
        // value.
        ASSERT_EQ(psnr.size(), size_t(frames.count));
        const uintmax_t size = std::filesystem::file_size(out);
        std::printf("quality index %2u: %7ju bytes, PSNR %.2f dB (lowest %.2f)\n", index, size, Mean(psnr),
                    *std::min_element(psnr.begin(), psnr.end()));
        EXPECT_GT(Mean(psnr), lastPsnr) << "index " << index;
        EXPECT_GT(size, lastSize) << "index " << index;
        lastPsnr = Mean(psnr);
        lastSize = size;
    }
    EXPECT_GE(lastPsnr, 40.0);
}

TEST(AsfMuxPictureGraph, AResizeKeepsTheShapeWithSquarePixels)
{
    // x:y is the shape of a source pixel. The height stays and the width is scaled by it: 1440 × 4
    // / 3 = 1920 and 720 × 8 / 9 = 640.
    struct Case {
        LONG width, height;
        BYTE x, y;
        LONG outWidth, outHeight;
    };
    for (const Case& c : {Case{1440, 1080, 4, 3, 1920, 1080}, Case{720, 480, 8, 9, 640, 480}}) {
        const Frames frames = MakeFrames(c.width, c.height, 10);
        const auto out = fixtures::ScratchDir("asf-resize") / "out.wmv";
        WriterSettings o;
        o.aspectX = c.x;
        o.aspectY = c.y;
        o.outWidth = c.outWidth;
        o.outHeight = c.outHeight;
        ASSERT_EQ(WriteVideo(out, frames, o), EC_COMPLETE);
        auto video = muxtest::ProbeStream(out, "v:0", "stream=width,height,sample_aspect_ratio,nb_read_frames");
        EXPECT_EQ(video["width"], std::to_string(c.outWidth));
        EXPECT_EQ(video["height"], std::to_string(c.outHeight));
        EXPECT_EQ(video["sample_aspect_ratio"], "N/A") << "square pixels need no aspect";
        const std::string file = fixtures::FileContents(out);
        // The name is searched for as UTF-16: 12 characters of two bytes each, 24 in all. The
        // explicit length is needed because the text holds zero bytes, and without it the string
        // would end after the first letter.
        EXPECT_EQ(file.find(std::string("A\0s\0p\0e\0c\0t\0R\0a\0t\0i\0o\0X\0", 24)), std::string::npos)
            << "nor an AspectRatioX attribute";
        EXPECT_EQ(video["nb_read_frames"], "10");
        // The comparison is made at the output size, as the source frames have another width.
        const std::vector<double> psnr = FramePsnr(out, frames, c.outWidth, c.outHeight);
        ASSERT_EQ(psnr.size(), 10u);
        EXPECT_GE(*std::min_element(psnr.begin(), psnr.end()), 35.0);
    }
}

TEST(AsfMuxPictureGraph, DeinterlacingKeepsOneFieldOrBlendsBoth)
{
    const auto dir = fixtures::ScratchDir("asf-deinterlace");
    const Frames frames = CombedFrames(dir, 320, 240, 5);
    struct Case {
        const char* name;
        LONG outHeight;  // 0: no resize
        double lowest, highest;  // the mean luma of the first frame
    };
    // At half the height one field is kept (the first, white); else the fields are blended (grey).
    for (const Case& c : {Case{"one field", 120, 240, 255}, Case{"blended", 0, 110, 146}}) {
        const auto out = dir / (std::string(c.name) + ".wmv");
        WriterSettings o;
        o.deinterlace = true;
        // Width and height are set together; with 0 both keep their defaults and the picture keeps
        // its 240 lines.
        if (c.outHeight) {
            o.outWidth = 320;
            o.outHeight = c.outHeight;
        }
        ASSERT_EQ(WriteVideo(out, frames, o), EC_COMPLETE);
        const std::vector<BYTE> luma = FirstFrameLuma(out);
        // One byte per pixel: 320 × 120 = 38,400 for the kept field, 320 × 240 = 76,800 for the
        // blended picture.
        ASSERT_EQ(luma.size(), size_t(320 * (c.outHeight ? c.outHeight : 240))) << c.name;
        const double mean = std::accumulate(luma.begin(), luma.end(), 0.0) / double(luma.size());
        EXPECT_GE(mean, c.lowest) << c.name;
        EXPECT_LE(mean, c.highest) << c.name;
    }
}
