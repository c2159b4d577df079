// The video segments of a DV frame: the macroblocks each holds, as the codec decodes them, and a codec
// limited to some segments works on exactly those.

#include "dshow/testsupport/DvTestFiles.h"

#include "dshow/filters/CodecWorker.h"
#include "dshow/filters/DvVideoSegments.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

namespace {

// The luma of every picture the decoder asks for starts as this value, so that what it leaves out
// shows.
int g_fill = 0;

int FilledBuffer(AVCodecContext* c, AVFrame* frame, int flags)
{
    const int r = avcodec_default_get_buffer2(c, frame, flags);
    if (r >= 0)
        std::memset(frame->data[0], g_fill, size_t(frame->linesize[0]) * size_t(frame->height));
    return r;
}

// The luma plane (width × height) of the frame decoded with only the given segments, on pictures
// filled with fill first; empty when it did not decode. Into the caller's vector, row by row with
// memcpy: a fresh plane for each of the hundreds of decodes, or a byte-wise copy, costs seconds
// under the sanitizers.
void DecodeLuma(KobuCodecWorker& worker, const dvtest::Frame& frame, const dvdif::SegmentSet* only, bool pal,
                int fill, std::vector<uint8_t>& luma)
{
    g_fill = fill;
    worker.LimitToSegments(only, dvdif::SegmentCount(pal));
    worker.packet->data = const_cast<uint8_t*>(frame.data());
    worker.packet->size = int(frame.size());
    luma.clear();
    if (avcodec_send_packet(worker.codec, worker.packet) >= 0 && avcodec_receive_frame(worker.codec, worker.frame) >= 0) {
        const size_t width = size_t(worker.frame->width);
        luma.resize(width * size_t(worker.frame->height));
        for (int y = 0; y < worker.frame->height; ++y)
            std::memcpy(luma.data() + size_t(y) * width, worker.frame->data[0] + y * worker.frame->linesize[0], width);
        av_frame_unref(worker.frame);
    }
}

// The first pixel where the picture decoded with only segment s (on a dark and a light fill) differs
// from what the segments' map says: decoded, alike on both fills and as in the whole picture, where
// the segment lies, and nowhere else. The size when there is none: a plain loop, as an assertion per
// pixel of every segment's picture costs seconds.
size_t FirstStrayPixel(const std::vector<int>& owner, int s, const std::vector<uint8_t>& dark,
                       const std::vector<uint8_t>& light, const std::vector<uint8_t>& whole)
{
    const size_t n = owner.size();
    const int* o = owner.data();
    const uint8_t *d = dark.data(), *l = light.data(), *w = whole.data();
    for (size_t i = 0; i < n; ++i) {
        const bool decoded = d[i] == l[i];
        if (decoded != (o[i] == s) || (decoded && d[i] != w[i]))
            return i;
    }
    return n;
}

class DvVideoSegments : public ::testing::TestWithParam<bool> {};

TEST_P(DvVideoSegments, EachSegmentDecodesExactlyItsFiveMacroblocks)
{
    const bool pal = GetParam();
    const int width = 720, height = pal ? 576 : 480;
    const auto frames = dvtest::ReadRawFrames(dvtest::RawDvClip(pal, 1));
    ASSERT_FALSE(frames.empty());
    KobuCodecWorker worker;
    ASSERT_TRUE(worker.Allocate(avcodec_find_decoder(AV_CODEC_ID_DVVIDEO)));
    worker.codec->thread_count = 1;
    worker.codec->get_buffer2 = FilledBuffer;
    ASSERT_GE(avcodec_open2(worker.codec, worker.codec->codec, nullptr), 0);

    std::vector<int> owner(size_t(width) * size_t(height), -1);
    for (int s = 0; s < dvdif::SegmentCount(pal); ++s)
        for (const dvdif::MacroblockRect& mb : dvdif::SegmentMacroblocks(pal, s))
            for (int y = mb.y; y < mb.y + mb.height; ++y)
                for (int x = mb.x; x < mb.x + mb.width; ++x) {
                    ASSERT_TRUE(x < width && y < height) << "segment " << s;
                    ASSERT_EQ(owner[size_t(y) * width + size_t(x)], -1) << "segment " << s << " at " << x << "," << y;
                    owner[size_t(y) * width + size_t(x)] = s;
                }
    ASSERT_EQ(std::count(owner.begin(), owner.end(), -1), 0) << "pixels no segment holds";

    std::vector<uint8_t> whole, dark, light;
    DecodeLuma(worker, frames[0], nullptr, pal, 0, whole);
    ASSERT_EQ(whole.size(), owner.size());
    for (int s = 0; s < dvdif::SegmentCount(pal); ++s) {
        dvdif::SegmentSet only;
        only.set(size_t(s));
        DecodeLuma(worker, frames[0], &only, pal, 0, dark);
        DecodeLuma(worker, frames[0], &only, pal, 255, light);
        ASSERT_EQ(dark.size(), owner.size());
        ASSERT_EQ(light.size(), owner.size());
        const size_t i = FirstStrayPixel(owner, s, dark, light, whole);
        if (i < owner.size()) {
            const bool decoded = dark[i] == light[i];
            ASSERT_EQ(decoded, owner[i] == s) << "segment " << s << " pixel " << i % width << "," << i / width;
            ASSERT_EQ(dark[i], whole[i]) << "segment " << s << " pixel " << i % width << "," << i / width;
        }
    }
}

TEST_P(DvVideoSegments, ALimitedEncodeGivesTheSameBlocksForItsSegments)
{
    const bool pal = GetParam();
    KobuCodecWorker worker;
    ASSERT_TRUE(worker.Allocate(avcodec_find_encoder(AV_CODEC_ID_DVVIDEO)));
    worker.codec->width = 720;
    worker.codec->height = pal ? 576 : 480;
    worker.codec->pix_fmt = pal ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_YUV411P;
    worker.codec->time_base = pal ? AVRational{1, 25} : AVRational{1001, 30000};
    worker.codec->thread_count = 1;
    ASSERT_GE(avcodec_open2(worker.codec, worker.codec->codec, nullptr), 0);
    worker.frame->format = worker.codec->pix_fmt;
    worker.frame->width = worker.codec->width;
    worker.frame->height = worker.codec->height;
    ASSERT_GE(av_frame_get_buffer(worker.frame, 0), 0);
    // A picture with detail everywhere.
    for (int p = 0; p < 3; ++p)
        for (int y = 0; y < (p == 0 || !pal ? worker.frame->height : worker.frame->height / 2); ++y)
            for (int x = 0; x < worker.frame->linesize[p]; ++x)
                worker.frame->data[p][y * worker.frame->linesize[p] + x] = uint8_t((x * 7 + y * 13 + p * 50 + (x * y) % 31) & 0xFF);
    auto encode = [&](const dvdif::SegmentSet* only) {
        worker.LimitToSegments(only, dvdif::SegmentCount(pal));
        std::vector<uint8_t> out;
        if (avcodec_send_frame(worker.codec, worker.frame) >= 0 && avcodec_receive_packet(worker.codec, worker.packet) >= 0) {
            out.assign(worker.packet->data, worker.packet->data + worker.packet->size);
            av_packet_unref(worker.packet);
        }
        return out;
    };
    const auto whole = encode(nullptr);
    ASSERT_EQ(whole.size(), size_t(pal ? 144000 : 120000));
    dvdif::SegmentSet some;
    for (int s = 0; s < dvdif::SegmentCount(pal); s += 7)
        some.set(size_t(s));
    const auto limited = encode(&some);
    ASSERT_EQ(limited.size(), whole.size());
    for (int s = 0; s < dvdif::SegmentCount(pal); s += 7)
        EXPECT_EQ(std::memcmp(whole.data() + dvdif::SegmentOffset(s), limited.data() + dvdif::SegmentOffset(s), 400), 0)
            << "segment " << s;
}

INSTANTIATE_TEST_SUITE_P(Systems, DvVideoSegments, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& i) { return std::string(i.param ? "Pal" : "Ntsc"); });

} // namespace
