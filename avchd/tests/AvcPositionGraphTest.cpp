// Positioning: after a start position, an IMediaSeeking seek, frame and GOP steps and a jump to the
// last frame, the run shows the right first frame; 188- and 192-byte packets agree.

#include "AvchdTestSupport.h"

#include "fixtures/Tools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

using namespace avchdtest;

namespace {

// Positions of the GOP-start units of a clip.
std::vector<int64_t> GopStarts(const fixtures::AvchdClip& clip)
{
    std::vector<int64_t> starts;
    for (const auto& u : clip.units)
        if (u.pictureType == 0)
            starts.push_back(u.position);
    return starts;
}

struct Operation {
    const char* what;
    // Moves the demultiplexer; returns the frame (presentation index in the clip) it should show.
    std::function<int(AVCDemultiplexor&, const fixtures::AvchdClip&)> apply;
};

} // namespace

TEST(AvcPositionGraph, EveryPositioningShowsTheRightFirstFrameWithBothPacketSizes)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    // Must equal the GOP length of SmallPlan's clips; the expected frame numbers below build on
    // GOP starts at 0, 12 and 24.
    const int gop = 12;
    // The operations run in turn on one loaded graph. The first sets no position and so must stay
    // first; the others begin from an absolute position and do not depend on what ran before.
    const std::vector<Operation> operations = {
        {"from the start", [](AVCDemultiplexor&, const fixtures::AvchdClip&) { return 0; }},
        {"start position at a GOP, frame 4",
         [](AVCDemultiplexor& d, const fixtures::AvchdClip& c) {
             d.SetStartPosition(GopStarts(c)[1], 4);
             return 16;
         }},
        {"start position one packet into a GOP",
         [](AVCDemultiplexor& d, const fixtures::AvchdClip& c) {
             // A position just inside a GOP falls back to that GOP's start, so the third GOP still
             // begins at frame 24.
             d.SetStartPosition(GopStarts(c)[2] + c.packetSize, 0);
             return 24;
         }},
        {"seek through IMediaSeeking to a byte position",
         [&](AVCDemultiplexor& d, const fixtures::AvchdClip& c) {
             const auto starts = GopStarts(c);
             const int64_t g = starts[1], next = starts[2];
             // Aims 7/12 of the way into the second GOP. The three extra packets keep the target
             // past that mark after it is rounded down to a packet, so the frame is at least 12 +
             // 7 = 19.
             const int64_t p = g + (next - g) * 7 / gop + 3 * c.packetSize;
             LONGLONG current = p, stop = 0;
             IMediaSeeking* seeking = d.OutputPin(TsDemultiplexor::AudioPin);
             EXPECT_EQ(seeking->SetPositions(&current, AM_SEEKING_AbsolutePositioning, &stop,
                                             AM_SEEKING_NoPositioning),
                       S_OK);
             const int64_t packet = p / c.packetSize * c.packetSize;
             // The frame is estimated from the share of the GOP's bytes before the packet, not
             // from the picture found there. The cap of 11 keeps the result within the GOP, at
             // frame 23 at most.
             return gop + int(std::min<int64_t>((packet - g) * gop / (next - g), gop - 1));
         }},
        {"a frame step over the GOP border",
         [](AVCDemultiplexor& d, const fixtures::AvchdClip&) {
             d.SetStartPosition(0, 11);
             d.StepFrame(true);
             return 12;
         }},
        {"a frame step back over the GOP border",
         [](AVCDemultiplexor& d, const fixtures::AvchdClip& c) {
             d.SetStartPosition(GopStarts(c)[1], 0);
             d.StepFrame(false);
             return 11;
         }},
        {"frame steps inside a GOP",
         [](AVCDemultiplexor& d, const fixtures::AvchdClip& c) {
             // Starts at 24 + 3 = 27; two steps forward and one back give 28.
             d.SetStartPosition(GopStarts(c)[2], 3);
             d.StepFrame(true);
             d.StepFrame(true);
             d.StepFrame(false);
             return 28;
         }},
        {"a GOP step forward",
         [](AVCDemultiplexor& d, const fixtures::AvchdClip&) {
             // A GOP step drops the frame offset: from frame 5 it goes to 12, not 17.
             d.SetStartPosition(0, 5);
             d.StepGop(true);
             return 12;
         }},
        {"GOP steps back",
         [](AVCDemultiplexor& d, const fixtures::AvchdClip& c) {
             // Two steps back from frame 27 end at 12 and not at 0, because one of them is spent
             // on reaching the start of the GOP it is in.
             d.SetStartPosition(GopStarts(c)[2], 3);
             d.StepGop(false);
             d.StepGop(false);
             return 12;
         }},
        {"the last frame",
         [](AVCDemultiplexor& d, const fixtures::AvchdClip&) {
             d.SeekToLastFrame();
             // The last GOP's count leaves out its last access unit.
             return 34;
         }},
    };
    // Holds frame numbers, not byte positions, so the lists of the two packet sizes can be
    // compared directly at the end.
    std::vector<int> shown[2];
    for (int s = 0; s < 2; ++s) {
        const int packetSize = s == 0 ? 188 : 192;
        SCOPED_TRACE(packetSize);
        const auto& clip = Clip("positions" + std::to_string(packetSize), SmallPlan(packetSize));
        const auto frames = clip.Frames();
        DemuxGraph g;
        ASSERT_EQ(g.Load(clip.path), AvcLoaded);
        for (const Operation& op : operations) {
            SCOPED_TRACE(op.what);
            // Drops the samples of the previous operation; otherwise its first picture would be
            // taken for this one's.
            g.Clear();
            const int expected = op.apply(*g.demux, clip);
            g.Run();
            const auto records = MetaRecords(g.sinks[2]->Samples());
            const int64_t first = FirstShownPts(records);
            const auto at = std::find_if(frames.begin(), frames.end(),
                                         [&](const fixtures::AvchdAccessUnit* u) { return u->pts == first; });
            ASSERT_NE(at, frames.end());
            const int index = int(at - frames.begin());
            EXPECT_EQ(index, expected);
            shown[s].push_back(index);
            // The start frame is at time 0 on the video pin too; the GOP's frames before it are
            // delivered with negative times.
            const auto video = g.sinks[0]->Samples();
            bool startSeen = false;
            for (const auto& v : video) {
                if (!v.timed || !v.mediaTimed)
                    continue;
                if (v.mediaStop == first) {
                    // Integer division gives 111, one 90 kHz tick in 100 ns units, which is where
                    // the start frame sits. The frames decoded only to reach it have to stay below
                    // 0.
                    EXPECT_EQ(v.start, 1000 / 9);
                    startSeen = true;
                } else if (v.mediaStop < first) {
                    EXPECT_LT(v.start, 0);
                }
            }
            EXPECT_TRUE(startSeen);
            // The media start is a byte position in the file, and reading has to begin on a packet
            // border.
            EXPECT_EQ(video.front().mediaStart % packetSize, 0);
        }
    }
    EXPECT_EQ(shown[0], shown[1]);
}

TEST(AvcPositionGraph, StopPositionEndsVideoAudioAndMarksLaterRecords)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    const auto& clip = Clip("stop", SmallPlan(192));
    const auto frames = clip.Frames();
    DemuxGraph g;
    ASSERT_EQ(g.Load(clip.path), AvcLoaded);
    // The stop frame is 12 + 4 = 16, so frame 17 is the first one past it.
    ASSERT_EQ(g.demux->SetStopPosition(GopStarts(clip)[1], 4), S_OK);
    g.Run();
    const auto records = MetaRecords(g.sinks[2]->Samples());
    ASSERT_GE(records.size(), 24u);
    for (size_t i = 0; i < records.size(); ++i) {
        ASSERT_EQ(records[i].rawPts, frames[i]->pts);
        // Only frames 17 to 23, the rest of the stop frame's GOP, are marked as past the stop.
        EXPECT_EQ(records[i].pastStop, i >= 17 && i < 24 ? 1 : 0) << i;
    }
    // Video ends before the GOP after the stop frame's GOP has shown anything of its own.
    for (const auto& v : g.sinks[0]->Samples())
        if (v.mediaTimed) {
            // Media times are byte positions, and the margin of 4 * 192 * 100 = 76800 bytes is 400
            // packets into the third GOP.
            EXPECT_LT(v.mediaStart, GopStarts(clip)[2] + 4 * 192 * 100);
        }
    // Audio ends once it reaches the end of the stop frame.
    const int64_t stopTime = (frames[17]->pts + 1 - frames[0]->pts) * 1000 / 9;
    const auto audio = g.sinks[1]->Samples();
    ASSERT_FALSE(audio.empty());
    for (const auto& a : audio) {
        EXPECT_LT(a.start, stopTime);
    }
    // The lower bound keeps the sound from ending too early: 2 * 320000 units of 100 ns are 64 ms
    // before the stop time.
    EXPECT_GT(audio.back().start, stopTime - 2 * 320000);
    // Although the run stops before the end of the file, each of the three pins must still deliver
    // its end of stream, and exactly once.
    EXPECT_EQ(g.sinks[0]->EndsOfStream(), 1);
    EXPECT_EQ(g.sinks[1]->EndsOfStream(), 1);
    EXPECT_EQ(g.sinks[2]->EndsOfStream(), 1);
}

TEST(AvcPositionGraph, RepositioningWhilePausedRestartsTheReader)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    const auto& clip = Clip("paused", SmallPlan(188));
    const auto frames = clip.Frames();
    DemuxGraph g;
    ASSERT_EQ(g.Load(clip.path), AvcLoaded);
    auto waitForEnd = [&] {
        // Waits at most 1000 * 10 ms = 10 seconds. After a timeout it returns the records that did
        // arrive, and the caller's comparison decides.
        for (int i = 0; i < 1000 && g.sinks[2]->EndsOfStream() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return MetaRecords(g.sinks[2]->Samples());
    };
    ASSERT_TRUE(SUCCEEDED(g.control->Pause()));
    EXPECT_EQ(FirstShownPts(waitForEnd()), frames[0]->pts);
    for (int round = 0; round < 3; ++round) {
        // Cleared before the new position is set, so nothing the restarted reader delivers is
        // thrown away and the wait does not end on the previous round's end of stream.
        g.Clear();
        g.demux->SetStartPosition(GopStarts(clip)[size_t(round)], 2);
        // The three rounds expect frames 2, 14 and 26, the third frame of each GOP.
        EXPECT_EQ(FirstShownPts(waitForEnd()), frames[size_t(round * 12 + 2)]->pts) << round;
    }
    g.control->Stop();
}
