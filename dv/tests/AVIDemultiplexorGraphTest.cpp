// The AVI demultiplexer in graphs: every frame of every DV AVI layout with its time and its packs
// on the "Meta" pin, seeking, dropped frames and the audio stream.

#include "DvSourceTestSupport.h"

#include "dv/AVIDemultiplexor.h"
#include "dv/DvMetaSample.h"

using namespace dvsrc;

namespace {

// Ties one filter to one graph and loads the file in a single step. The member order matters:
// graph is initialised from demux, so demux has to be declared first. Load runs in the constructor
// body, when the graph already has the filter, and its result is kept in loaded for the test to
// check. Pins are joined later, by ConnectAll.
struct Demux {
    AVIDemultiplexor* demux = new AVIDemultiplexor;
    SourceGraph graph{demux, "AVI Demux"};
    HRESULT loaded = E_FAIL;
    explicit Demux(const fs::path& path)
    {
        int32_t reason = 0;
        loaded = demux->Load(path.c_str(), &reason);
    }
};

// Expected time of frame n of a file at that many frames a second, as the index rounds it.
int64_t FrameTime(int64_t n, double fps) { return int64_t(double(n) * 10000000.0 / fps + 0.5); }

// The eight fixture rows cover every combination of PAL or NTSC, type 1 or type 2, and idx1 or
// OpenDML. The four ffmpeg rows vary only the system and the type, all with an OpenDML index.
const Layout kAviLayouts[] = {
    {"FixturePalType1Idx1", Origin::Fixture, DvSystem::Pal, DvContainer::Avi1, DvAviIndex::Idx1},
    {"FixtureNtscType1OpenDml", Origin::Fixture, DvSystem::Ntsc, DvContainer::Avi1, DvAviIndex::OpenDml},
    {"FixturePalType2OpenDml", Origin::Fixture, DvSystem::Pal, DvContainer::Avi2, DvAviIndex::OpenDml},
    {"FixtureNtscType2Idx1", Origin::Fixture, DvSystem::Ntsc, DvContainer::Avi2, DvAviIndex::Idx1},
    {"FixtureNtscType1Idx1", Origin::Fixture, DvSystem::Ntsc, DvContainer::Avi1, DvAviIndex::Idx1},
    {"FixturePalType2Idx1", Origin::Fixture, DvSystem::Pal, DvContainer::Avi2, DvAviIndex::Idx1},
    {"FixturePalType1OpenDml", Origin::Fixture, DvSystem::Pal, DvContainer::Avi1, DvAviIndex::OpenDml},
    {"FixtureNtscType2OpenDml", Origin::Fixture, DvSystem::Ntsc, DvContainer::Avi2, DvAviIndex::OpenDml},
    {"FfmpegPalType2", Origin::Ffmpeg, DvSystem::Pal, DvContainer::Avi2, DvAviIndex::OpenDml},
    {"FfmpegNtscType2", Origin::Ffmpeg, DvSystem::Ntsc, DvContainer::Avi2, DvAviIndex::OpenDml},
    {"FfmpegPalType1", Origin::Ffmpeg, DvSystem::Pal, DvContainer::Avi1, DvAviIndex::OpenDml},
    {"FfmpegNtscType1", Origin::Ffmpeg, DvSystem::Ntsc, DvContainer::Avi1, DvAviIndex::OpenDml},
};

class AVIDemultiplexorLayoutGraph : public testing::TestWithParam<Layout> {};

} // namespace

// Plays a 12-frame file from start to end and compares each delivered sample with what ReadModel
// takes from the same file, so the demultiplexer is checked against a second reader.
TEST_P(AVIDemultiplexorLayoutGraph, DeliversEveryFrameWithItsTimeAndPacks)
{
    const Layout& l = GetParam();
    // The folder carries the layout's name, so the parameterised cases don't write over each
    // other's files.
    const auto path = MakeFile(l, 12, fixtures::ScratchDir(std::string("demux-") + l.name));
    ASSERT_FALSE(path.empty());
    Demux d(path);
    ASSERT_EQ(d.loaded, S_OK);
    ASSERT_EQ(d.graph.ConnectAll(), S_OK);
    ASSERT_EQ(d.graph.g.RunToEnd(), EC_COMPLETE);

    const auto model = ReadModel(path);
    const auto video = d.graph.Samples(0);
    // The meta renderer is the last one in either type: index 1 behind video in type 1, index 2
    // behind video and audio in type 2.
    const auto meta = d.graph.Samples(d.graph.renderers.size() - 1);
    const int64_t frames = dvtest::FfprobeFrames(path);
    EXPECT_EQ(int64_t(video.size()), frames);
    // These have to be assertions, not expectations: the loop below indexes all three lists with
    // the same n.
    ASSERT_EQ(video.size(), model.frames.size());
    ASSERT_EQ(meta.size(), video.size());
    const double fps = IsPal(l.system) ? 25.0 : 30000.0 / 1001.0;
    for (size_t n = 0; n < video.size(); ++n) {
        SCOPED_TRACE(n);
        EXPECT_TRUE(SameBytes(video[n].data, model.frames[n]));
        // Each time is rounded from the frame number, not added up from a rounded duration. NTSC
        // frame 3 starts at 1001000, while three times 333667 would give 1001001. Because a stop
        // is the next frame's start, the samples leave no gap and don't overlap.
        EXPECT_EQ(video[n].start, FrameTime(int64_t(n), fps));
        EXPECT_EQ(video[n].stop, FrameTime(int64_t(n) + 1, fps));
        // The media time counts frames, not 100 ns units, so it names the frame whatever the frame
        // rate is.
        EXPECT_EQ(video[n].mediaStart, int64_t(n));
        EXPECT_EQ(video[n].discontinuity, n == 0);
        // The meta sample carries this frame's packs, times and flags.
        ASSERT_EQ(meta[n].data.size(), size_t(kDvMetaSampleSize));
        // The record is copied out of the byte buffer instead of being read through a cast
        // pointer, which would depend on the buffer's alignment.
        DvMetaSample sample;
        std::memcpy(&sample, meta[n].data.data(), sizeof sample);
        EXPECT_EQ(std::memcmp(&sample.packs, &model.packs[n], sizeof(DvPackTable)), 0);
        EXPECT_EQ(sample.rateType, DvMetaRateType(model.packs[n], IsPal(l.system) ? 12 : 10));
        EXPECT_EQ(meta[n].start, video[n].start);
        EXPECT_EQ(meta[n].stop, video[n].stop);
        EXPECT_EQ(meta[n].mediaStart, video[n].mediaStart);
        EXPECT_EQ(meta[n].discontinuity, video[n].discontinuity);
    }
    if (l.container == DvContainer::Avi2 && d.graph.renderers.size() == 3) {
        // The audio stream: every byte of the file's audio, from time 0 on.
        const auto audio = d.graph.Samples(1);
        ASSERT_FALSE(audio.empty());
        EXPECT_EQ(audio[0].start, 0);
        size_t bytes = 0;
        for (const auto& s : audio)
            bytes += s.data.size();
        dvtest::AviFile avi;
        ASSERT_TRUE(dvtest::ReadAvi(path, &avi));
        // Only the total is compared here, so the test doesn't depend on how the audio is split
        // into samples.
        EXPECT_EQ(bytes, avi.streams.at(1).chunks.size());
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, AVIDemultiplexorLayoutGraph, testing::ValuesIn(kAviLayouts), PrintLayout);

// Uses an NTSC clip of ten frames. Seeking to 5 * 333667 + 1000 = 1669335 falls inside frame 5,
// which starts at 1668333, so five samples (frames 5 to 9) must arrive. Seeking to 10 * 333667 =
// 3336670 is past the end and leaves just frame 9.
TEST(AVIDemultiplexorGraph, SeekingDeliversThatFrameFirstAndClampsPastTheEnd)
{
    const auto path = dvtest::Type2AviClip(false, 10);
    const auto model = ReadModel(path);
    ASSERT_EQ(model.frames.size(), 10u);
    struct Case {
        REFERENCE_TIME at;
        size_t frame;
    };
    // Inside a frame the seek starts at that frame; at or past the end, at the last one.
    const Case cases[] = {{0, 0}, {5 * 333667 + 1000, 5}, {9 * 333667, 9}, {10 * 333667, 9}, {50 * 333667, 9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        // Each case gets a new graph, because the renderers keep the samples of earlier runs and
        // the counts below would include them.
        Demux d(path);
        ASSERT_EQ(d.graph.ConnectAll(), S_OK);
        ASSERT_EQ(d.graph.SeekTo(c.at), S_OK);
        ASSERT_EQ(d.graph.g.RunToEnd(), EC_COMPLETE);
        const auto video = d.graph.Samples(0);
        ASSERT_EQ(video.size(), 10 - c.frame);
        EXPECT_TRUE(SameBytes(video[0].data, model.frames[c.frame]));
        // Sample times restart at zero after a seek, even when the target was in the middle of a
        // frame, while the media time keeps the frame's number in the file.
        EXPECT_EQ(video[0].start, 0);
        EXPECT_EQ(video[0].mediaStart, int64_t(c.frame));
        EXPECT_TRUE(video[0].discontinuity);
        EXPECT_EQ(d.graph.Samples(2).size(), video.size());
    }
}

TEST(AVIDemultiplexorGraph, ASeekWhilePausedRestartsEveryStreamThere)
{
    const auto path = dvtest::Type2AviClip(true, 10);
    const auto model = ReadModel(path);
    Demux d(path);
    ASSERT_EQ(d.graph.ConnectAll(), S_OK);
    ASSERT_TRUE(SUCCEEDED(d.graph.g.control->Pause()));
    OAFilterState state;
    // Waits up to five seconds for the pause to settle, so that the seek meets streams that have
    // already begun to deliver and not an idle graph.
    d.graph.g.control->GetState(5000, &state);
    ASSERT_EQ(d.graph.SeekTo(7 * 400000), S_OK);
    ASSERT_EQ(d.graph.g.RunToEnd(), EC_COMPLETE);
    const auto video = d.graph.Samples(0);
    ASSERT_FALSE(video.empty());
    // Whatever was rendered before the seek, the stream after it starts at frame 7.
    size_t restart = video.size() - 3;
    // Of ten frames, 7, 8 and 9 remain after the seek, so the third sample from the end must be
    // frame 7. Counting from the end keeps the check independent of how many samples came through
    // during the pause.
    EXPECT_TRUE(SameBytes(video[restart].data, model.frames[7]));
    EXPECT_EQ(video[restart].start, 0);
    EXPECT_TRUE(SameBytes(video.back().data, model.frames[9]));
    const auto meta = d.graph.Samples(2);
    ASSERT_FALSE(meta.empty());
    EXPECT_EQ(meta.back().mediaStart, 9);
}

// An ffmpeg recording cut short in its ninth frame, its index gone: every whole frame before the
// cut plays, as many as ffprobe decodes, with its sound.
TEST(AVIDemultiplexorGraph, ARecordingCutShortPlaysEveryWholeFrame)
{
    const auto whole = dvtest::Type2AviClip(true, 20);
    const auto model = ReadModel(whole);
    ASSERT_EQ(model.frames.size(), 20u);
    int64_t ninth = 0;
    {
        Demux d(whole);
        ASSERT_EQ(d.loaded, S_OK);
        // The map is ordered by time, so eight steps from its beginning lead to the ninth frame.
        // The offset is where that chunk's data starts, after its header.
        ninth = std::next(d.demux->GetStreamIndex(0).map.begin(), 8)->second.offset;
    }
    auto bytes = dvtest::FileBytes(whole);
    // Leaves 70000 of the ninth frame's 144000 bytes, so that frame is incomplete and eight whole
    // ones come before it.
    bytes.resize(size_t(ninth + 70000));
    const auto path = fixtures::ScratchDir("demux-cut") / "cut.avi";
    dvtest::WriteBytes(path, bytes);

    Demux d(path);
    ASSERT_EQ(d.loaded, S_OK);
    EXPECT_TRUE(d.demux->IsIndexRebuilt());
    ASSERT_EQ(d.graph.ConnectAll(), S_OK);
    ASSERT_EQ(d.graph.g.RunToEnd(), EC_COMPLETE);
    const auto video = d.graph.Samples(0);
    EXPECT_EQ(int64_t(video.size()), dvtest::FfprobeFrames(path));
    ASSERT_EQ(video.size(), 8u);
    for (size_t n = 0; n < video.size(); ++n) {
        EXPECT_TRUE(SameBytes(video[n].data, model.frames[n])) << n;
        EXPECT_EQ(video[n].start, int64_t(n) * 400000);
    }
    EXPECT_FALSE(d.graph.Samples(1).empty());
    EXPECT_EQ(d.graph.Samples(2).size(), video.size());
}

// Type 1 has no audio pin, so the meta samples are at index 1. Of six PAL frames, 2 and 3 are
// dropped; the four others keep their places, so frame 4 still starts at 1600000 and not at
// 800000.
TEST(AVIDemultiplexorGraph, DroppedFramesGiveNoSampleButKeepTheirTime)
{
    auto options = dvtest::Options(DvContainer::Avi1);
    options.droppedFrames = {2, 3};
    const auto path = dvtest::Write(fixtures::ScratchDir("demux-dropped"), "dropped.avi", DvSystem::Pal,
                                    dvtest::Recording(DvSystem::Pal, 6), options);
    Demux d(path);
    ASSERT_EQ(d.loaded, S_OK);
    ASSERT_EQ(d.graph.ConnectAll(), S_OK);
    ASSERT_EQ(d.graph.g.RunToEnd(), EC_COMPLETE);
    const auto video = d.graph.Samples(0);
    ASSERT_EQ(video.size(), 4u);
    const int64_t frames[] = {0, 1, 4, 5};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(video[i].mediaStart, frames[i]);
        EXPECT_EQ(video[i].start, frames[i] * 400000);
    }
    // Frame 1 lasts until the next frame with data.
    EXPECT_EQ(video[1].stop, 2 * 400000);
    EXPECT_EQ(d.graph.Samples(1).size(), 4u);
}

// The last index entry has no data to deliver here. The graph reports completion only once every
// renderer has seen the end of its stream, so the meta pin must signal its end without a last
// record to trigger it.
TEST(AVIDemultiplexorGraph, TheMetaStreamEndsWhenTheLastFramesAreDropped)
{
    auto options = dvtest::Options(DvContainer::Avi2);
    options.droppedFrames = {4};
    const auto path = dvtest::Write(fixtures::ScratchDir("demux-dropped-end"), "dropped-end.avi", DvSystem::Pal,
                                    dvtest::Recording(DvSystem::Pal, 5), options);
    Demux d(path);
    ASSERT_EQ(d.graph.ConnectAll(), S_OK);
    ASSERT_EQ(d.graph.g.RunToEnd(), EC_COMPLETE);
    EXPECT_EQ(d.graph.Samples(0).size(), 4u);
    EXPECT_EQ(d.graph.Samples(2).size(), 4u);
}

TEST(AVIDemultiplexorGraph, AudioStartsInsideItsChunkAtTheSeekTime)
{
    // ffmpeg's audio chunks do not follow the frames: a seek to a frame starts the audio inside
    // the chunk that holds that frame's time, skipping whole sample frames of it.
    const auto path = dvtest::Type2AviClip(true, 8);
    Demux d(path);
    ASSERT_EQ(d.graph.ConnectAll(), S_OK);
    dvtest::AviFile avi;
    ASSERT_TRUE(dvtest::ReadAvi(path, &avi));
    const auto& chunks = avi.streams.at(1);
    ASSERT_GE(chunks.chunkSizes.size(), 4u);

    // A seek lands on a video frame's time; the audio at that time starts inside its chunk.
    ASSERT_EQ(d.graph.SeekTo(3 * 400000), S_OK);
    ASSERT_EQ(d.graph.g.RunToEnd(), EC_COMPLETE);
    const auto audio = d.graph.Samples(1);
    ASSERT_FALSE(audio.empty());
    // Frame 3 starts at sample 5760 (PAL, 48 kHz); the chunk that holds it loses the samples before it.
    const size_t wanted = 3 * 1920;
    // Walks the chunk sizes, at four bytes a sample frame, to the chunk that holds the wanted
    // sample. If each chunk had 4096 bytes, or 1024 sample frames, the walk would stop at chunk 5
    // with first = 5120; 640 sample frames are skipped and 4096 - 2560 = 1536 bytes remain.
    size_t first = 0, chunk = 0;
    // With "<=" a chunk that ends exactly at the wanted sample is passed over, since that sample
    // is the first of the next chunk.
    while (chunk < chunks.chunkSizes.size() && first + chunks.chunkSizes[chunk] / 4 <= wanted)
        first += chunks.chunkSizes[chunk++] / 4;
    ASSERT_LT(chunk, chunks.chunkSizes.size());
    EXPECT_EQ(audio[0].data.size(), chunks.chunkSizes[chunk] - (wanted - first) * 4);
    // Only whole sample frames can be skipped, so the audio may start slightly before the seek
    // point, but by less than one sample: about 208 units at 48 kHz.
    EXPECT_LE(audio[0].start, 0);
    EXPECT_GT(double(audio[0].start), -10000000.0 / 48000);
}

TEST(AVIDemultiplexorGraph, AStopAndARunWithoutSeekDeliverTheMetaStreamAgain)
{
    const auto path = dvtest::Type2AviClip(true, 4);
    Demux d(path);
    ASSERT_EQ(d.graph.ConnectAll(), S_OK);
    ASSERT_EQ(d.graph.g.RunToEnd(), EC_COMPLETE);
    ASSERT_EQ(d.graph.Samples(2).size(), 4u);
    d.graph.g.control->Stop();
    ASSERT_EQ(d.graph.g.RunToEnd(), EC_COMPLETE);
    // Four samples from each run: the renderers keep the first run's, and a run after a stop
    // starts again at the first frame. The meta stream must not stay ended from the run before.
    EXPECT_EQ(d.graph.Samples(0).size(), 8u);
    EXPECT_EQ(d.graph.Samples(2).size(), 8u);
}

// The first pin asked takes the seeking role, so the order of the calls matters: first must ask
// for the duration before second does.
TEST(AVIDemultiplexorGraph, SeekingIsOnePinsRole)
{
    const auto path = dvtest::Type2AviClip(true, 4);
    Demux d(path);
    ASSERT_EQ(d.graph.ConnectAll(), S_OK);
    CComPtr<IMediaSeeking> first, second;
    d.demux->GetPin(0)->QueryInterface(IID_PPV_ARGS(&first));
    d.demux->GetPin(1)->QueryInterface(IID_PPV_ARGS(&second));
    LONGLONG duration = 0;
    ASSERT_EQ(first->GetDuration(&duration), S_OK);
    EXPECT_EQ(duration, 4 * 400000);
    EXPECT_EQ(second->GetDuration(&duration), E_NOTIMPL);
    LONGLONG at = 400000;
    // A pin without the role accepts the seek but moves nothing. The position read through the
    // first pin below is still 0, so a seek sent to several pins takes effect once.
    EXPECT_EQ(second->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, 0), S_OK);
    LONGLONG current = -1, stop = -1;
    first->GetPositions(&current, &stop);
    EXPECT_EQ(current, 0);
    EXPECT_EQ(first->SetRate(0.0), E_INVALIDARG);
    EXPECT_EQ(first->SetRate(2.0), S_OK);
    // Giving the role up lets the other pin take it.
    EXPECT_EQ(first->SetTimeFormat(&TIME_FORMAT_NONE), S_OK);
    EXPECT_EQ(second->GetDuration(&duration), S_OK);
    DWORD caps = 0;
    // From here on the calls go to the pin that has given the role up: it still reports
    // capabilities, but no position.
    first->GetCapabilities(&caps);
    EXPECT_EQ(caps, 0x3Fu);
    EXPECT_EQ(first->GetCurrentPosition(&current), E_NOTIMPL);
}
