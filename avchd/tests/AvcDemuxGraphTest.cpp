// The demultiplexer in a graph: every frame, every camera record, the sound, from the start and
// after each kind of positioning.

#include "AvchdTestSupport.h"

#include "fixtures/FileContents.h"
#include "fixtures/Tools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <fstream>
#include <iterator>

using namespace avchdtest;
using fixtures::AvchdClipPlan;
using fixtures::AvchdVideo;
namespace fs = std::filesystem;

namespace {

// Presentation times of the video: the corrected PTS each access unit's first sample carries as its
// media stop, sorted as frames are shown.
std::vector<int64_t> VideoFramePts(const std::vector<Captured>& samples)
{
    std::vector<int64_t> pts;
    for (const Captured& c : samples)
        if (c.timed && c.mediaTimed)
            pts.push_back(c.mediaStop);
    std::sort(pts.begin(), pts.end());
    return pts;
}

} // namespace

TEST(AvcDemuxGraph, EveryFrameOfFfmpegClipsAtFfprobesTimes)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    for (const ClipCase& c : kFfmpegClips) {
        SCOPED_TRACE(c.name);
        const auto& clip = Clip(c);
        const std::vector<int64_t> expected = FfprobeFramePts(clip.path);
        ASSERT_EQ(expected.size(), clip.units.size());

        DemuxGraph g;
        ASSERT_EQ(g.Load(clip.path), AvcLoaded);
        g.Run();
        const auto video = g.sinks[0]->Samples();
        EXPECT_EQ(VideoFramePts(video), expected);
        // The camera records come one per frame in presentation order, each at its frame's PTS.
        const auto records = MetaRecords(g.sinks[2]->Samples());
        ASSERT_EQ(records.size(), expected.size());
        for (size_t i = 0; i < records.size(); ++i) {
            EXPECT_EQ(records[i].rawPts, expected[i]) << i;
        }
        EXPECT_EQ(g.sinks[0]->EndsOfStream(), 1);
        EXPECT_EQ(g.sinks[1]->EndsOfStream(), 1);
        EXPECT_EQ(g.sinks[2]->EndsOfStream(), 1);
    }
}

namespace {

// The camera records the demultiplexer gives for a clip, frame by frame in presentation order,
// by its rules: an I picture's list replaces the list; another picture's entries overwrite the
// entries of their tags and add none; a picture without a list repeats the last one.
std::vector<std::vector<fixtures::MdpmEntry>> ExpectedRecords(const fixtures::AvchdClip& clip)
{
    std::vector<fixtures::MdpmEntry> working;
    std::vector<std::pair<int, std::vector<fixtures::MdpmEntry>>> byDisplay;
    for (const auto& u : clip.units) {
        if (u.pictureType == 0) {
            working = u.mdpm;
        } else if (working.empty()) {
            working = u.mdpm;
        } else {
            for (const auto& e : u.mdpm)
                for (auto& w : working)
                    if (w[0] == e[0]) {
                        w = e;
                        break;
                    }
        }
        byDisplay.emplace_back(u.displayIndex, working);
    }
    std::sort(byDisplay.begin(), byDisplay.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::vector<fixtures::MdpmEntry>> out;
    for (auto& [display, list] : byDisplay)
        out.push_back(list);
    return out;
}

} // namespace

TEST(AvcDemuxGraph, CameraRecordsOfEveryFrameAreTheTableInPresentationOrder)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    fixtures::CameraValues start;
    start.gps = fixtures::MdpmGps{35.6586, 139.7454, 40, 3.5, 270};
    struct Case {
        const char* name;
        AvchdVideo video;
        int packetSize;
        // The entries of frame n (presentation order) and its picture type.
        std::function<std::vector<fixtures::MdpmEntry>(int, int)> table;
    };
    auto plain = [&](int frame, int) { return fixtures::MdpmEntries(fixtures::CameraValuesAt(start, frame, 30000, 1001)); };
    auto rules = [&](int frame, int type) {
        fixtures::CameraValues v = fixtures::CameraValuesAt(start, frame, 30000, 1001);
        if (type == 2)
            v.extra.push_back({0xE4, 1, 2, 3, BYTE(frame)});  // a tag the I picture lacks
        if (type != 0 && frame % 5 == 0)
            v.gps.reset();                                    // no fix written: the last one stays
        if (type == 0 && frame >= 24)
            v.gps.reset();                                    // an I picture without GPS drops it
        return fixtures::MdpmEntries(v);
    };
    const Case cases[] = {
        {"1080i with B pictures", AvchdVideo::Mbaff1080i, 192, plain},
        {"small clip, 188-byte packets", AvchdVideo::Small, 188, plain},
        {"tags B pictures add, GPS now and then", AvchdVideo::Small, 192, rules},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AvchdClipPlan plan;
        plan.video = c.video;
        plan.packetSize = c.packetSize;
        plan.frames = c.video == AvchdVideo::Small ? 36 : 24;
        // The fixture asks by presentation order; the type comes from the encoded pictures.
        const auto pictures = fixtures::EncodeAvchdVideo(plan);
        ASSERT_TRUE(pictures);
        std::vector<int> typeOf(pictures->size());
        for (const auto& p : *pictures)
            typeOf[size_t(p.displayIndex)] = p.pictureType;
        plan.mdpm = [&, typeOf](int frame) { return c.table(frame, typeOf[size_t(frame) % typeOf.size()]); };
        const auto& clip = Clip(std::string("table") + c.name, plan);
        DemuxGraph g;
        ASSERT_EQ(g.Load(clip.path), AvcLoaded);
        g.Run();
        const auto records = MetaRecords(g.sinks[2]->Samples());
        const auto expected = ExpectedRecords(clip);
        ASSERT_EQ(records.size(), expected.size());
        const auto frames = clip.Frames();
        for (size_t i = 0; i < records.size(); ++i) {
            EXPECT_EQ(records[i].entries, expected[i]) << "frame " << i;
            EXPECT_EQ(records[i].rawPts, frames[i]->pts);
            EXPECT_EQ(records[i].pictureType, frames[i]->pictureType);
            EXPECT_EQ(records[i].pastStop, 0);
            EXPECT_EQ(records[i].picturesSinceI, int32_t(i % size_t(plan.gop)));
            if (i > 0) {
                EXPECT_GE(records[i].position, records[i - 1].position);
            }
        }
    }
}

TEST(AvcDemuxGraph, AudioPinCarriesTheAc3StreamAndSampleTimesFollowEachOther)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    const auto& clip = Clip("audio", SmallPlan(192));
    DemuxGraph g;
    ASSERT_EQ(g.Load(clip.path), AvcLoaded);
    g.Run();

    // The AC-3 bytes from the first frame on that starts at or after the first picture.
    const auto audio = g.sinks[1]->Samples();
    ASSERT_FALSE(audio.empty());
    fixtures::Bytes carried;
    for (const auto& a : audio)
        carried.insert(carried.end(), a.data.begin(), a.data.end());
    const fs::path extracted = fixtures::ScratchDir("AvcAudioCopy") / "audio.ac3";
    ASSERT_EQ(fixtures::RunProgram({"ffmpeg", "-v", "error", "-y", "-i", clip.path.string(), "-map", "0:a", "-c", "copy",
                                    "-f", "ac3", extracted.string()})
                  .exitCode,
              0);
    const fixtures::Bytes all = fixtures::FileContents<fixtures::Bytes>(extracted);
    ASSERT_GE(all.size(), carried.size());
    EXPECT_EQ(carried.size() % 1024, 0u);
    EXPECT_TRUE(std::equal(carried.begin(), carried.end(), all.end() - std::ptrdiff_t(carried.size())));
    // Dropped: audio ahead of the first picture in the stream, or meant to sound before it.
    size_t dropped = 0;
    for (size_t i = 0; i < clip.audioPts.size(); ++i)
        if (clip.audioPositions[i] < clip.units[0].position || clip.audioPts[i] < clip.units[0].pts)
            ++dropped;
    EXPECT_EQ(all.size() - carried.size(), dropped * 1024);

    // Audio: sync points, the first a discontinuity after a new segment, each ending where the
    // next begins, the last lasting as long as the one before.
    EXPECT_TRUE(audio.front().discontinuity);
    EXPECT_GE(g.sinks[1]->Segments(), 1);
    for (size_t i = 0; i < audio.size(); ++i) {
        EXPECT_TRUE(audio[i].syncPoint);
        EXPECT_GE(audio[i].start, 0);
        if (i + 1 < audio.size()) {
            EXPECT_EQ(audio[i].stop, audio[i + 1].start);
        }
    }
    if (audio.size() >= 2) {
        EXPECT_EQ(audio.back().stop - audio.back().start, audio[audio.size() - 2].stop - audio[audio.size() - 2].start);
    }
    // Video: stop = start + 1, never sync points; the first a discontinuity at time ~0.
    const auto video = g.sinks[0]->Samples();
    ASSERT_FALSE(video.empty());
    EXPECT_TRUE(video.front().discontinuity);
    EXPECT_EQ(video.front().start, 1000 / 9);
    for (const auto& v : video) {
        EXPECT_FALSE(v.syncPoint);
        if (v.timed) {
            EXPECT_EQ(v.stop, v.start + 1);
        }
    }
    // Meta: one sample a frame, 68 bytes of header and the list.
    const auto meta = g.sinks[2]->Samples();
    ASSERT_EQ(meta.size(), clip.units.size());
    const auto frames = clip.Frames();
    for (size_t i = 0; i < meta.size(); ++i) {
        EXPECT_EQ(meta[i].start, (frames[i]->pts + 1 - frames[0]->pts) * 1000 / 9) << i;
        if (i + 1 < meta.size()) {
            EXPECT_EQ(meta[i].stop, meta[i + 1].start);
        }
    }
    AvcMetaSample first{};
    std::memcpy(&first, meta[0].data.data(), std::min(meta[0].data.size(), sizeof first));
    EXPECT_EQ(meta[0].data.size(), size_t(68 + first.listLength));
}
