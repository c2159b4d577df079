// The DV AVI source over an opened file model: the file it takes, its format and buffers, and in
// graphs every frame of every layout with its time, missing frames, seeking and rates.

#include "DvSourceTestSupport.h"

#include "dv/DVAVISource.h"

using namespace dvsrc;

namespace {

// The filter's pin is handed the addresses of the file and the lock, so this struct keeps all
// three together and ends them in order. The tests declare it before their SourceGraph, so that
// the graph is destroyed first.
struct AviSource {
    CDVAVISource* source;
    CComPtr<IBaseFilter> hold;
    CVideoFile file;
    CRITICAL_SECTION lock{};
    // Stays false when the file does not open or when the pin refuses it, so a test can assert it
    // before it builds a graph.
    bool set = false;
    explicit AviSource(const fs::path& path)
    {
        // The lock has to be initialized before SetVideoFile hands it to the pin.
        InitializeCriticalSection(&lock);
        HRESULT hr = S_OK;
        source = new CDVAVISource(&hr);
        hold = source;
        if (file.Open(path.c_str(), false))
            set = source->Pin()->SetVideoFile(&file, &lock);
    }
    ~AviSource()
    {
        // The reference is given up before the lock is deleted, because the pin was given the
        // lock's address. The file member is destroyed later still, after this body.
        hold.Release();
        DeleteCriticalSection(&lock);
    }
    CDVAVIPin* Pin() { return source->Pin(); }
};

// Fixture files and ffmpeg files each cover raw DV, type 1 and type 2 AVI, so the source is not
// held to one writer's files alone. The name also becomes part of the scratch directory.
const Layout kLayouts[] = {
    {"FixturePalRaw", Origin::Fixture, DvSystem::Pal, DvContainer::Raw, DvAviIndex::Idx1},
    {"FixtureNtscType1OpenDml", Origin::Fixture, DvSystem::Ntsc, DvContainer::Avi1, DvAviIndex::OpenDml},
    {"FixturePalType2Idx1", Origin::Fixture, DvSystem::Pal, DvContainer::Avi2, DvAviIndex::Idx1},
    {"FixtureNtscType2OpenDml", Origin::Fixture, DvSystem::Ntsc, DvContainer::Avi2, DvAviIndex::OpenDml},
    {"FfmpegNtscRaw", Origin::Ffmpeg, DvSystem::Ntsc, DvContainer::Raw, DvAviIndex::Idx1},
    {"FfmpegPalType1", Origin::Ffmpeg, DvSystem::Pal, DvContainer::Avi1, DvAviIndex::OpenDml},
    {"FfmpegNtscType2", Origin::Ffmpeg, DvSystem::Ntsc, DvContainer::Avi2, DvAviIndex::OpenDml},
    {"FfmpegPalType2", Origin::Ffmpeg, DvSystem::Pal, DvContainer::Avi2, DvAviIndex::OpenDml},
};

class DVAVISourceLayoutGraph : public testing::TestWithParam<Layout> {};

} // namespace

TEST(DVAVISource, TakesAnIndexedFileAndReadsItsFormat)
{
    const auto path = dvtest::Write(fixtures::ScratchDir("avisrc-set"), "t2.avi", DvSystem::Ntsc,
                                    dvtest::Recording(DvSystem::Ntsc, 5), dvtest::Options(DvContainer::Avi2));
    AviSource s(path);
    ASSERT_TRUE(s.set);
    // One NTSC frame lasts 1001/30000 s, which is 333666.67 units of 100 ns, rounded up to 333667.
    EXPECT_EQ(s.Pin()->GetFrameDuration(), 333667);
    LONGLONG duration = 0;
    s.Pin()->GetDuration(&duration);
    // The duration is the rounded frame time multiplied by the frame count: 1668335 here, where
    // the exact length of five frames would round to 1668333.
    EXPECT_EQ(duration, 5 * 333667);
    const DVINFO& info = s.Pin()->GetDvInfo();
    EXPECT_NE(info.dwDVAAuxSrc, 0xFFFFFFFFu);
    EXPECT_NE(info.dwDVVAuxSrc, 0xFFFFFFFFu);
    CMediaType mt;
    ASSERT_EQ(s.Pin()->GetMediaType(0, &mt), S_OK);
    // A type 2 file keeps its sound in a separate AVI stream as well, yet the pin still offers
    // interleaved DV with a DVINFO format block.
    EXPECT_EQ(*mt.Type(), MEDIATYPE_Interleaved);
    EXPECT_EQ(*mt.Subtype(), MEDIASUBTYPE_dvsd);
    EXPECT_EQ(*mt.FormatType(), FORMAT_DvInfo);
    EXPECT_TRUE(mt.IsFixedSize());

    // Without a file, or with a closed one, nothing is taken.
    HRESULT hr = S_OK;
    CComPtr<IBaseFilter> other(new CDVAVISource(&hr));
    auto* pin = static_cast<CDVAVISource*>(other.p)->Pin();
    EXPECT_FALSE(pin->SetVideoFile(nullptr, nullptr));
    CVideoFile closed;
    EXPECT_FALSE(pin->SetVideoFile(&closed, nullptr));
}

TEST(DVAVISourceGraph, BuffersHoldTwoChannelFrames)
{
    // A 625/50 two-channel frame: 24 DIF sequences, 288000 bytes.
    std::vector<std::vector<uint8_t>> frames;
    for (int n = 0; n < 3; ++n) {
        auto a = fixtures::MakeDvFrame(fixtures::RecordingFrame(DvSystem::Pal, n, {0, 0, 0, 0}, 2004, 1, 1, 0, 0, 0));
        a.insert(a.end(), a.begin(), a.end());
        frames.push_back(std::move(a));
    }
    const auto path = dvtest::Write(fixtures::ScratchDir("avisrc-50"), "dv50.avi", DvSystem::Pal, frames,
                                    dvtest::Options(DvContainer::Avi1));
    // Declared ahead of the filter and the graph so that it is destroyed after them; the pin works
    // on this object by address.
    CVideoFile file;
    ASSERT_TRUE(file.Open(path.c_str(), false));
    ASSERT_TRUE(file.BuildFrameIndex());
    ASSERT_EQ(file.GetFrameSize(), 288000u);
    HRESULT hr = S_OK;
    CComPtr<IBaseFilter> hold(new CDVAVISource(&hr));
    auto* source = static_cast<CDVAVISource*>(hold.p);
    // A null lock is accepted along with an open file, so the refusals in the test above come from
    // the file argument.
    ASSERT_TRUE(source->Pin()->SetVideoFile(&file, nullptr));
    EXPECT_EQ(source->Pin()->GetFrameDuration(), 400000);
    SourceGraph graph(source, "DV Source");
    ASSERT_EQ(graph.ConnectAll(), S_OK);
    ASSERT_EQ(graph.g.RunToEnd(), EC_COMPLETE);
    const auto video = graph.Samples(0);
    ASSERT_EQ(video.size(), 3u);
    // The last frame is compared in full, twice 144000 bytes, so a buffer sized for one channel
    // would show up here.
    EXPECT_TRUE(SameBytes(video[2].data, frames[2]));
}

TEST_P(DVAVISourceLayoutGraph, DeliversEveryFrameAtTheFrameRate)
{
    const Layout& l = GetParam();
    const auto path = MakeFile(l, 12, fixtures::ScratchDir(std::string("avisrc-") + l.name));
    AviSource s(path);
    ASSERT_TRUE(s.set);
    SourceGraph graph(s.source, "DV Source");
    ASSERT_EQ(graph.ConnectAll(), S_OK);
    ASSERT_EQ(graph.g.RunToEnd(), EC_COMPLETE);
    ExpectEveryFrameAtTheRate(graph.Samples(0), path, l.system);
}

INSTANTIATE_TEST_SUITE_P(Layouts, DVAVISourceLayoutGraph, testing::ValuesIn(kLayouts), PrintLayout);

TEST(DVAVISourceGraph, AMissingFrameGivesNoSampleAndLeavesItsGap)
{
    auto options = dvtest::Options(DvContainer::Avi2);
    options.droppedFrames = {5};
    const auto path = dvtest::Write(fixtures::ScratchDir("avisrc-missing"), "missing.avi", DvSystem::Pal,
                                    dvtest::Recording(DvSystem::Pal, 8), options);
    AviSource s(path);
    ASSERT_TRUE(s.set);
    SourceGraph graph(s.source, "DV Source");
    ASSERT_EQ(graph.ConnectAll(), S_OK);
    ASSERT_EQ(graph.g.RunToEnd(), EC_COMPLETE);
    const auto video = graph.Samples(0);
    // Frames 0 to 7 without frame 5 leave seven samples; from index 5 on, a sample's index is one
    // less than its frame number.
    ASSERT_EQ(video.size(), 7u);
    EXPECT_EQ(video[4].mediaStart, 4);
    EXPECT_EQ(video[4].start, 4 * 400000);
    // The sample after the gap keeps the number and time of frame 6, 2400000 rather than 2000000,
    // so the later video does not slide forward.
    EXPECT_EQ(video[5].mediaStart, 6);
    EXPECT_EQ(video[5].start, 6 * 400000);
}

TEST(DVAVISourceGraph, ASeekRestartsAtThatFrameAndPastTheEndEndsAtOnce)
{
    const auto path = dvtest::Type2AviClip(false, 12);
    const auto model = ReadModel(path);
    struct Case {
        REFERENCE_TIME at;
        size_t count;
        size_t frame;
    };
    // A time inside a frame goes back to that frame's start: 6 * 333667 + 99 is 2002101, still
    // frame 6, which leaves 12 - 6 = 6 samples. The last case, 4004004, is the end of the clip: no
    // samples, but still a normal completion.
    const Case cases[] = {{0, 12, 0}, {6 * 333667 + 99, 6, 6}, {11 * 333667, 1, 11}, {12 * 333667, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        // A new source and graph for each case, so that no position is carried over from the case
        // before.
        AviSource s(path);
        SourceGraph graph(s.source, "DV Source");
        ASSERT_EQ(graph.ConnectAll(), S_OK);
        ASSERT_EQ(graph.SeekTo(c.at), S_OK);
        ASSERT_EQ(graph.g.RunToEnd(), EC_COMPLETE);
        const auto video = graph.Samples(0);
        ASSERT_EQ(video.size(), c.count);
        if (c.count) {
            EXPECT_TRUE(SameBytes(video[0].data, model.frames[c.frame]));
            // Sample times count from the seek point, so the first sample starts at 0 whichever
            // frame it holds.
            EXPECT_EQ(video[0].start, 0);
            EXPECT_TRUE(video[0].discontinuity);
        }
    }
}

TEST(DVAVISourceGraph, NormalSpeedCanBeRestored)
{
    const auto path = dvtest::Type2AviClip(true, 4);
    AviSource s(path);
    CComPtr<IMediaSeeking> seeking;
    s.Pin()->QueryInterface(IID_PPV_ARGS(&seeking));
    EXPECT_EQ(seeking->SetRate(2.0), S_OK);
    EXPECT_EQ(seeking->SetRate(1.0), S_OK);
    // The refused rate must leave 1.0 in force, which the sample times below confirm: frame 3
    // starts at 1200000, while a rate of 2.0 would halve that.
    EXPECT_EQ(seeking->SetRate(0.0), E_INVALIDARG);
    SourceGraph graph(s.source, "DV Source");
    ASSERT_EQ(graph.ConnectAll(), S_OK);
    ASSERT_EQ(graph.g.RunToEnd(), EC_COMPLETE);
    const auto video = graph.Samples(0);
    ASSERT_EQ(video.size(), 4u);
    EXPECT_EQ(video[3].start, 3 * 400000);
}

// A file cut after its index was built: the frame it no longer holds whole ends the stream as a
// failure, never as a complete run, and nothing of that frame goes on.
TEST(DVAVISourceGraph, AFrameCutAfterTheIndexWasBuiltFailsTheStream)
{
    const auto path = dvtest::Write(fixtures::ScratchDir("avisrc-cut"), "cut.avi", DvSystem::Pal,
                                    dvtest::Recording(DvSystem::Pal, 6), dvtest::Options(DvContainer::Avi2));
    AviSource s(path);
    ASSERT_TRUE(s.set);
    // Frames count from 0, so this is the start of the fifth frame, with frames 0 to 3 in front of
    // it.
    const int64_t fourth = s.file.GetFrameOffset(4);
    ASSERT_GT(fourth, 0);
    // Leaves 1000 bytes of frame 4 while the index in s.file still lists it. The cut has to come
    // after AviSource has opened the file.
    fs::resize_file(path, static_cast<uintmax_t>(fourth + 1000));
    SourceGraph graph(s.source, "DV Source");
    ASSERT_EQ(graph.ConnectAll(), S_OK);
    EXPECT_EQ(graph.g.RunToEnd(), EC_ERRORABORT);
    EXPECT_EQ(graph.Samples(0).size(), 4u);
}
