// The HDV demultiplexers in a graph: every picture, sound frame and camera pack of real ffmpeg clips
// at the timestamps ffprobe sees, the camera values of every frame as they were written, and how
// packs that come early, late, damaged or not at all are paired.

#include "HdvTestSupport.h"

#include "fixtures/Tools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

namespace fs = std::filesystem;
using namespace hdvtest;
using fixtures::DvPack;
using fixtures::HdvCameraValues;
using fixtures::HdvFormat;

namespace {

// The data bytes of the first record of the tag (a tag of 0x40 or above followed by its count of
// data bytes); empty when there is none.
std::vector<BYTE> RecordData(const std::vector<BYTE>& payload, BYTE tag)
{
    for (size_t at = 0; at < payload.size();) {
        const BYTE t = payload[at];
        if (t >= 0x80 || (t >= 0x40 && at + 1 >= payload.size()))
            break;
        const size_t size = t < 0x40 ? 5 : 2 + payload[at + 1];
        if (at + size > payload.size())
            break;
        if (t == tag)
            return std::vector<BYTE>(payload.begin() + std::ptrdiff_t(at + (t < 0x40 ? 1 : 2)),
                                     payload.begin() + std::ptrdiff_t(at + size));
        at += size;
    }
    return {};
}

std::vector<BYTE> PackBytes(const DvPack& p) { return std::vector<BYTE>(p.begin(), p.end()); }

// The packs a camera writes for the values: date, time, camera 1 and 2, shutter.
std::vector<std::vector<BYTE>> FramePacks(const HdvCameraValues& v)
{
    return {PackBytes(fixtures::RecDatePack(v.year, v.month, v.day, v.timeZone)),
            PackBytes(fixtures::RecTimePack(v.hour, v.minute, v.second)),
            PackBytes(fixtures::Camera1Pack(v.iris, v.exposure, v.gain, v.whiteBalance, v.focus)),
            PackBytes(fixtures::Camera2Pack(v.stabiliserOn)), PackBytes(fixtures::ShutterPack(v.shutter))};
}

std::vector<std::vector<BYTE>> Split5(const std::vector<BYTE>& bytes, size_t from = 0)
{
    std::vector<std::vector<BYTE>> packs;
    for (size_t at = from; at + 5 <= bytes.size(); at += 5)
        packs.emplace_back(bytes.begin() + std::ptrdiff_t(at), bytes.begin() + std::ptrdiff_t(at + 5));
    return packs;
}

// The display index of a sample from its recorded stream time (clips without breaks).
int DisplayOf(const fixtures::HdvClip& clip, const fixtures::HdvClipPlan& plan, int64_t streamTime)
{
    return int((streamTime - plan.firstPts) / clip.frameTicks);
}

struct Played {
    std::vector<Captured> video, audio, meta;
    std::vector<LONG> codes;
    std::vector<LONG_PTR> errors;
    int ends[3] = {};
};

Played Play(DemuxGraph& g)
{
    Played p;
    p.codes = g.Run();
    p.errors = g.errors;
    p.video = g.sinks[0]->Samples();
    p.audio = g.sinks[1]->Samples();
    p.meta = g.sinks[2]->Samples();
    for (int i = 0; i < 3; ++i)
        p.ends[i] = g.sinks[i]->EndsOfStream();
    return p;
}

std::vector<int64_t> TimedPts(const HdvDemultiplexor& d, const std::vector<Captured>& samples)
{
    std::vector<int64_t> pts;
    for (const Captured& c : samples)
        if (c.timed)
            pts.push_back(PtsOfTime(d, c.start));
    return pts;
}

} // namespace

TEST(HdvDemuxGraph, FfmpegClipsStreamEveryFrameWithTheCameraValuesOfItsTable)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    struct Case {
        const char* what;
        fixtures::HdvClipPlan plan;
    };
    auto ntsc = Plan1080(30000, 1001);
    // The time code crosses a minute at 29.97 drop-frame inside a triple: 00:00:59;29, then ;02.
    HdvCameraValues start;
    start.timecode = {0, 0, 59, 28, true};
    ntsc.camera = [start](int f) { return fixtures::HdvCameraAt(start, f, 30000, 1001); };
    const Case cases[] = {
        {"1080i at 25", Plan1080()},
        {"1080i at 29.97 across a minute", ntsc},
        {"720p at 59.94", Plan720()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fixtures::HdvClip& clip = Clip(std::string("stream-") + c.what, c.plan);
        DemuxGraph g(c.plan.format);
        ASSERT_EQ(g.Load(clip.path), HdvLoaded);
        const Played p = Play(g);
        const HdvDemultiplexor& d = *g.demux;
        EXPECT_EQ(p.ends[0], 1);
        EXPECT_EQ(p.ends[1], 1);
        EXPECT_EQ(p.ends[2], 1);
        EXPECT_TRUE(p.errors.empty());

        // Pictures: one timed sample each, at the timestamps ffprobe sees.
        std::vector<int64_t> pictures = TimedPts(d, p.video);
        std::sort(pictures.begin(), pictures.end());
        EXPECT_EQ(pictures, testsupport::FfprobeFramePts(clip.path));
        ASSERT_FALSE(p.video.empty());
        EXPECT_TRUE(p.video.front().discontinuity);

        // Sound: every frame after the first picture from its time on.
        std::vector<int64_t> sound;
        for (size_t i = 0; i < clip.audioPts.size(); ++i)
            if (clip.audioPts[i] >= c.plan.firstPts && clip.audioPositions[i] > clip.pictures.front().position)
                sound.push_back(clip.audioPts[i]);
        EXPECT_EQ(TimedPts(d, p.audio), sound);

        // Camera data: one sample a frame shown, with the frame's own values.
        const auto records = MetaRecords(p.meta);
        std::set<int64_t> shown;
        std::map<int64_t, int> gopStartDisplay;
        for (const auto& picture : clip.pictures)
            if (picture.gopStart)
                gopStartDisplay[picture.position] = picture.displayIndex;
        for (const MetaRecord& r : records) {
            if (r.time < 0)
                continue;
            ASSERT_EQ(r.header.noMetadata, 0);
            const int display = DisplayOf(clip, c.plan, r.header.streamTime);
            SCOPED_TRACE(display);
            EXPECT_EQ(PtsOfTime(d, r.time), r.header.streamTime);
            EXPECT_TRUE(shown.insert(r.header.streamTime).second);
            const HdvCameraValues v = c.plan.camera(display);
            const std::vector<BYTE> timecode = PackBytes(fixtures::TimecodePack(v.timecode));
            if (c.plan.format == HdvFormat::Hdv1080i) {
                const auto record = RecordData(r.payload, 0x44);
                ASSERT_GE(record.size(), 41u);
                EXPECT_EQ(std::vector<BYTE>(record.begin() + 29, record.begin() + 33),
                          std::vector<BYTE>(timecode.begin() + 1, timecode.end()));
                EXPECT_EQ(record[4] & 0x0F, r.header.place < 2 ? 2 : display % 15 == 0 ? 1 : 3);
                const BYTE tags[3] = {0x4A, 0x4B, 0x49};
                EXPECT_EQ(Split5(RecordData(r.payload, tags[r.header.place])), FramePacks(v));
                // The user bits are the pack's, of the first frame it describes.
                const auto userBits = PackBytes(fixtures::BinaryGroupPack(c.plan.camera(display - r.header.place).userBits));
                EXPECT_EQ(RecordData(r.payload, 0x01), std::vector<BYTE>(userBits.begin() + 1, userBits.end()));
            } else {
                // The GOP's pack, the time code counting frame by frame (rewritten as plain BCD).
                const auto packs = Split5(r.payload, 5);
                ASSERT_FALSE(packs.empty());
                const std::vector<BYTE> mask{0xFF, 0x7F, 0x7F, 0x7F, 0x3F};
                for (size_t i = 0; i < 5; ++i)
                    EXPECT_EQ(packs[0][i] & mask[i], timecode[i] & mask[i]) << "time code byte " << i;
                const HdvCameraValues gop = c.plan.camera(gopStartDisplay.at(r.header.position));
                std::vector<std::vector<BYTE>> expected = FramePacks(gop);
                expected[0][0] = 0x92;
                expected[1][0] = 0x93;
                EXPECT_EQ(std::vector<std::vector<BYTE>>(packs.begin() + 2, packs.end()), expected);
                EXPECT_EQ(r.header.rateCode, clip.frameRateCode);
            }
        }
        // The last reference picture's samples run on past the last frame in 720p, for the two B
        // pictures a camera would have recorded after it.
        const std::vector<int64_t> framePts = testsupport::FfprobeFramePts(clip.path);
        ASSERT_FALSE(framePts.empty());
        std::vector<int64_t> inside, beyond;
        for (int64_t t : shown)
            (t <= framePts.back() ? inside : beyond).push_back(t);
        EXPECT_EQ(inside, framePts);
        EXPECT_LE(beyond.size(), c.plan.format == HdvFormat::Hdv720p ? 2u : 0u);
    }
}
