// The demultiplexer in a graph: which pins a file gets, and that the pins deliver the frames and
// times ffprobe lists, from the start and after a seek.

#include "Mp4TestSupport.h"

#include "dshow/base/Guids.h"
#include "fixtures/Tools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

using namespace mp4play;

namespace {

// Lists the output pins in their order in the filter; the loop starts at 1 because pin 0 is the
// input. QueryPinInfo hands out a counted reference to the filter, which is released for each pin,
// or the filter would outlive its graph.
std::vector<std::string> PinNames(Mpeg4Demultiplexor* demux)
{
    std::vector<std::string> names;
    for (int i = 1; i < demux->GetPinCount(); ++i) {
        PIN_INFO info{};
        demux->GetPin(i)->QueryPinInfo(&info);
        names.push_back(info.achName);
        if (info.pFilter)
            info.pFilter->Release();
    }
    return names;
}

// Decoded frame times against ffprobe's, 10 µs apart at most (ffprobe prints microseconds).
void ExpectSameTimes(const std::vector<int64_t>& ours, const std::vector<int64_t>& theirs, int64_t shift = 0)
{
    // Ends this helper only: the calling test goes on after a mismatch, and so needs its own size
    // check before it indexes both lists.
    ASSERT_EQ(ours.size(), theirs.size());
    for (size_t i = 0; i < ours.size(); ++i)
        EXPECT_LE(std::llabs(ours[i] - (theirs[i] - shift)), 100) << "frame " << i;
}

// The pointer is asked for afresh at each use and holds its reference until the end of the calling
// statement.
CComQIPtr<IMediaSeeking> PinSeeking(DemuxGraph& g) { return CComQIPtr<IMediaSeeking>(g.demux->VideoPin()); }

} // namespace

// The names leave out the input pin and must match in order as well as in number.
struct PinCase {
    const char* clip;
    std::vector<std::string> pins;
};

TEST(Mp4DemuxGraph, EachPlayableTrackGetsAPinAndNonDvFilesAMetaPin)
{
    const PinCase cases[] = {
        {"h264-aac-2997", {"Video 1", "Audio 2", "Meta"}},
        {"video-only", {"Video 1", "Meta"}},
        // Two mono 16-bit tracks in a row play as one stereo pin.
        {"two-mono", {"Video 1", "Audio 2", "Meta"}},
    };
    for (const auto& c : cases) {
        auto path = Clip(c.clip);
        ASSERT_TRUE(path);
        DemuxGraph g(*path);
        ASSERT_EQ(g.built, S_OK) << c.clip;
        EXPECT_EQ(PinNames(g.demux), c.pins) << c.clip;
    }
    // The DV sample is optional: without the samples folder this part is passed over and the test
    // still counts. With it, the list must end without a "Meta" pin.
    const auto dv = fixtures::SamplePath("dv-ntsc-in-mov-15frames.mov");
    if (!dv.empty()) {
        DemuxGraph g(dv);
        ASSERT_EQ(g.built, S_OK);
        EXPECT_EQ(PinNames(g.demux), (std::vector<std::string>{"Video 1", "Audio 2"}));
    }
}

TEST(Mp4DemuxGraph, TwoMonoTracksPlayAsStereoWithSilenceWhereOneEnds)
{
    auto path = Clip("two-mono");
    ASSERT_TRUE(path);
    DemuxGraph g(*path);
    ASSERT_EQ(g.built, S_OK);
    ASSERT_EQ(g.audio.size(), 1u);
    AM_MEDIA_TYPE mt{};
    ASSERT_EQ(g.demux->GetPin(2)->ConnectionMediaType(&mt), S_OK);
    // Points into the format block that ConnectionMediaType allocated, so it must not be read
    // after FreeMediaType.
    const auto* w = reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat);
    EXPECT_EQ(w->nChannels, 2);
    // Two channels of two bytes each: one block holds a left and a right word.
    EXPECT_EQ(w->nBlockAlign, 4);
    FreeMediaType(mt);
    g.RunToEnd();
    std::vector<int16_t> left, right;
    for (const auto& s : g.audio[0]->Samples()) {
        const auto* words = reinterpret_cast<const int16_t*>(s.data.data());
        // Counts in 16-bit words and takes them in pairs, left first; a word without a partner at
        // the end of a sample is dropped.
        for (size_t i = 0; i + 1 < s.data.size() / 2; i += 2) {
            left.push_back(words[i]);
            right.push_back(words[i + 1]);
        }
    }
    // 0.6 s and 0.5 s of tone at 48 kHz: the right channel is silent for the last 0.1 s.
    ASSERT_GE(left.size(), 28000u);
    // Gives the highest absolute value between two positions and stops at the end of the vector.
    // Widening to int first matters for -32768, whose absolute value does not fit 16 bits.
    auto loud = [](const std::vector<int16_t>& v, size_t from, size_t to) {
        int peak = 0;
        for (size_t i = from; i < to && i < v.size(); ++i)
            peak = std::max(peak, std::abs(int(v[i])));
        return peak;
    };
    // 0.6 s make 28800 sample pairs and 0.5 s make 24000. The windows keep some distance from
    // these edges, so a small difference in length does not fail the test. The left tone must
    // still sound where the right channel holds exact zeros.
    EXPECT_GT(loud(left, 24500, 28000), 1000);
    EXPECT_GT(loud(right, 1000, 23000), 1000);
    EXPECT_EQ(loud(right, 24500, 28000), 0);
}

TEST(Mp4DemuxGraph, DecodedFramesHaveTheTimesFfprobeLists)
{
    std::vector<std::filesystem::path> files;
    // A clip that cannot be had is left out without a failure, so the test covers the files
    // present on this machine.
    for (const char* name : {"h264-aac-2997", "h264-23976", "h264-24", "h264-48", "h264-25", "h264-50", "h264-5994",
                             "hevc-ac3", "mpeg4-pcm", "mpeg2-aac", "edit-delay"})
        if (auto p = Clip(name))
            files.push_back(*p);
    if (auto r = RotatedClip(90))
        files.push_back(*r);
    if (auto a = fixtures::SamplePath("android-with-gps.mp4"); !a.empty())
        files.push_back(a);
    for (const auto& path : files) {
        SCOPED_TRACE(path.filename().string());
        DemuxGraph g(path, true);
        ASSERT_EQ(g.built, S_OK);
        const auto codes = g.RunToEnd();
        // The end must be announced exactly once, although several pins each reach their own end.
        EXPECT_EQ(std::count(codes.begin(), codes.end(), EC_COMPLETE), 1);
        EXPECT_EQ(std::count(codes.begin(), codes.end(), EC_ERRORABORT), 0);
        const auto theirs = FfprobeFrameTimes(path);
        ExpectSameTimes(StartTimes(g.video->Samples()), theirs);
        // One record per frame, in presentation order, numbered from 0.
        const auto records = MetaSamples(g.meta->Samples());
        // Has to stop the test here, as the loop indexes the ffprobe list by the record's
        // position.
        ASSERT_EQ(records.size(), theirs.size());
        for (size_t i = 0; i < records.size(); ++i) {
            EXPECT_EQ(records[i].frameNumber, int64_t(i));
            EXPECT_LE(std::llabs(records[i].time - theirs[i]), 100);
        }
        for (auto* audio : g.audio)
            EXPECT_GT(audio->Samples().size(), 0u);
    }
}

TEST(Mp4DemuxGraph, ASeekDeliversTheFrameAskedForFirst)
{
    for (const char* name : {"h264-aac-2997", "hevc-ac3", "mpeg2-aac", "mpeg4-pcm", "h264-23976"}) {
        SCOPED_TRACE(name);
        auto path = Clip(name);
        ASSERT_TRUE(path);
        const auto theirs = FfprobeFrameTimes(*path);
        // More than 20 frames keep the three positions below apart and in range: with 21 frames
        // they are 7, 13 and 19.
        ASSERT_GT(theirs.size(), 20u);
        DemuxGraph g(*path, true);
        ASSERT_EQ(g.built, S_OK);
        for (size_t k : {size_t(7), size_t(13), theirs.size() - 2}) {
            SCOPED_TRACE(k);
            // The same graph serves all three seeks. It must stand still and its recorders must be
            // empty, or samples of the previous run would be counted with the new ones.
            g.Stop();
            g.ClearRecorders();
            LONGLONG at = theirs[k];
            ASSERT_EQ(PinSeeking(g)->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning),
                      S_OK);
            g.RunToEnd();
            const auto times = StartTimes(g.video->Samples());
            // Frames k to the last are expected: a clip of 30 frames sought to frame 7 delivers
            // 23, with none from the run-up to the position.
            ASSERT_EQ(times.size(), theirs.size() - k);
            // Video times count from the seek position, so the frame asked for stands at 0 rather
            // than at its time in the file.
            EXPECT_LE(std::llabs(times[0]), 100);
            const auto records = MetaSamples(g.meta->Samples());
            ASSERT_FALSE(records.empty());
            // The panel's first record is the frame asked for, numbered as in the whole file.
            std::vector<Mp4MetaSample> shown;
            // Records keep their time in the file, unlike the video samples, and are therefore
            // compared with the position itself. Records of frames before it are tolerated and
            // left out; the 100 units allow for ffprobe's rounding to microseconds.
            for (const auto& r : records)
                if (r.time >= at - 100)
                    shown.push_back(r);
            ASSERT_EQ(shown.size(), theirs.size() - k);
            EXPECT_EQ(shown[0].frameNumber, int64_t(k));
            // Strictly rising times rule out a frame reported twice as well as one out of order.
            for (size_t i = 1; i < shown.size(); ++i)
                EXPECT_GT(shown[i].time, shown[i - 1].time);
        }
    }
}
