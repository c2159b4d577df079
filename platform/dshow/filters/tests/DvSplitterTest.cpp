// The DV Splitter's video pin in the input's own memory: lent from a writable input with buffers to
// spare, copied otherwise, and the same frames, times and sound either way.

#include "dshow/testsupport/DvTestFiles.h"

#include "com/ComPtr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

using namespace scripted;

namespace {

struct SplitRun {
    std::vector<Received> video;
    std::vector<Received> audio;
    std::set<const BYTE*> videoPlaces;
    std::set<const BYTE*> inputPlaces;  // the buffers of the input's allocator
};

SplitRun Split(const std::vector<dvtest::Frame>& frames, LONG inputBuffers)
{
    SplitRun run;
    Graph graph;
    HRESULT hr = S_OK;
    auto* source = new ScriptSource(&hr, dvtest::InterleavedType(frames[0]), dvtest::FrameScript(frames, 400000),
                                    inputBuffers, 144000);
    CComPtr<IBaseFilter> sourceRef(source);
    CComPtr<IBaseFilter> splitter;
    CoCreateInstance(CLSID_DVSplitter, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&splitter));
    auto* video = new ScribblingRenderer(&hr);
    auto* audio = new CaptureRenderer(&hr);
    CComPtr<IBaseFilter> videoRef(video), audioRef(audio);
    graph.Add(source, "Source");
    graph.Add(splitter, "DV Splitter");
    graph.Add(video, "Video");
    graph.Add(audio, "Audio");
    EXPECT_EQ(graph.Connect(source->Output(), PinOf(splitter, PINDIR_INPUT)), S_OK);
    EXPECT_EQ(graph.Connect(PinOf(splitter, PINDIR_OUTPUT, 0), video->Input()), S_OK);
    EXPECT_EQ(graph.Connect(PinOf(splitter, PINDIR_OUTPUT, 1), audio->Input()), S_OK);
    EXPECT_EQ(graph.RunToEnd(), EC_COMPLETE);
    graph.control->Stop();
    run.video = video->Samples();
    run.audio = audio->Samples();
    run.videoPlaces = video->Places();

    // The input's allocator keeps its memory while stopped: its buffers are where they were.
    CComPtr<IMemInputPin> input;
    PinOf(splitter, PINDIR_INPUT)->QueryInterface(IID_PPV_ARGS(&input));
    CComPtr<IMemAllocator> allocator;
    EXPECT_EQ(input->GetAllocator(&allocator), S_OK);
    EXPECT_EQ(allocator->Commit(), S_OK);
    std::vector<CComPtr<IMediaSample>> all(static_cast<size_t>(inputBuffers));
    for (auto& sample : all) {
        EXPECT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, AM_GBF_NOWAIT), S_OK);
        BYTE* p = nullptr;
        if (sample && SUCCEEDED(sample->GetPointer(&p)))
            run.inputPlaces.insert(p);
    }
    all.clear();
    allocator->Decommit();
    return run;
}

}  // namespace

TEST(DvSplitterGraph, VideoIsLentFromAWritableInputWithBuffersToSpareAndEqualsTheCopy)
{
    const auto frames = dvtest::ReadRawFrames(dvtest::RawDvClip(true, 12));
    ASSERT_EQ(frames.size(), 12u);
    const SplitRun lent = Split(frames, 6);
    const SplitRun copied = Split(frames, 4);  // too few to lend from: what the video pin holds would starve it

    for (const BYTE* p : lent.videoPlaces)
        EXPECT_TRUE(lent.inputPlaces.count(p)) << "a video sample not in the input's memory";
    for (const BYTE* p : copied.videoPlaces)
        EXPECT_FALSE(copied.inputPlaces.count(p)) << "a video sample in a short input's memory";

    ASSERT_EQ(lent.video.size(), frames.size());
    ASSERT_EQ(copied.video.size(), frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_TRUE(lent.video[i].data == frames[i]) << i;
        EXPECT_TRUE(copied.video[i].data == frames[i]) << i;
        EXPECT_EQ(lent.video[i].start, copied.video[i].start) << i;
        EXPECT_EQ(lent.video[i].stop, copied.video[i].stop) << i;
        EXPECT_EQ(lent.video[i].syncPoint, copied.video[i].syncPoint) << i;
        EXPECT_EQ(lent.video[i].discontinuity, copied.video[i].discontinuity) << i;
    }
    // Every sample is made before the video goes out, so a sink writing over a lent frame changes no sound.
    ASSERT_EQ(lent.audio.size(), copied.audio.size());
    for (size_t i = 0; i < lent.audio.size(); ++i) {
        EXPECT_TRUE(lent.audio[i].data == copied.audio[i].data) << i;
        EXPECT_EQ(lent.audio[i].start, copied.audio[i].start) << i;
    }
}
