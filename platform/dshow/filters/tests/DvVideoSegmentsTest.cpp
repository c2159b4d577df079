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
// filled with fill first.
std::vector<uint8_t> DecodeLuma(KobuCodecWorker& worker, const dvtest::Frame& frame, const dvdif::SegmentSet* only,
                                bool pal, int fill)
{
    g_fill = fill;
    worker.LimitToSegments(only, dvdif::SegmentCount(pal));
    worker.packet->data = const_cast<uint8_t*>(frame.data());
    worker.packet->size = int(frame.size());
    std::vector<uint8_t> luma;
    if (avcodec_send_packet(worker.codec, worker.packet) >= 0 && avcodec_receive_frame(worker.codec, worker.frame) >= 0) {
        for (int y = 0; y < worker.frame->height; ++y)
            luma.insert(luma.end(), worker.frame->data[0] + y * worker.frame->linesize[0],
                        worker.frame->data[0] + y * worker.frame->linesize[0] + worker.frame->width);
        av_frame_unref(worker.frame);
    }
    return luma;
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

    const std::vector<uint8_t> whole = DecodeLuma(worker, frames[0], nullptr, pal, 0);
    ASSERT_EQ(whole.size(), owner.size());
    for (int s = 0; s < dvdif::SegmentCount(pal); ++s) {
        dvdif::SegmentSet only;
        only.set(size_t(s));
        const auto dark = DecodeLuma(worker, frames[0], &only, pal, 0);
        const auto light = DecodeLuma(worker, frames[0], &only, pal, 255);
        ASSERT_EQ(dark.size(), owner.size());
        ASSERT_EQ(light.size(), owner.size());
        for (size_t i = 0; i < owner.size(); ++i) {
            const bool decoded = dark[i] == light[i];
            ASSERT_EQ(decoded, owner[i] == s) << "segment " << s << " pixel " << i % width << "," << i / width;
            if (decoded) {
                ASSERT_EQ(dark[i], whole[i]);
            }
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
