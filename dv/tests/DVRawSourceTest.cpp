// The raw DV source: what Load decides from a file, the type and buffers of its pin, and in graphs
// every frame with its time, seeking and the rates it serves.

#include "DvSourceTestSupport.h"

#include "dv/DVRawSource.h"

using namespace dvsrc;

namespace {

// Holds a source filter loaded from one path. The hold member owns the reference, and source is a
// plain pointer to the same object for calls outside IBaseFilter, valid only as long as hold is. A
// refused file still leaves a usable filter, with loaded false.
struct Raw {
    CDVRawSource* source;
    CComPtr<IBaseFilter> hold;
    bool loaded = false;
    explicit Raw(const fs::path& path)
    {
        HRESULT hr = S_OK;
        source = new CDVRawSource(&hr);
        hold = source;
        loaded = source->Pin()->Load(path.c_str());
    }
    CDVRawPin* Pin() { return source->Pin(); }
};

// Writes a recording of whole frames and, if asked, appends extraBytes of 0x55 as a tail that does
// not make up a frame. Each name gets its own scratch directory.
fs::path RawFile(const std::string& name, DvSystem system, int frames, size_t extraBytes = 0)
{
    auto o = dvtest::Options(DvContainer::Raw);
    const auto path = dvtest::Write(fixtures::ScratchDir("raw-" + name), name + ".dv", system,
                                    dvtest::Recording(system, frames), o);
    if (extraBytes) {
        auto bytes = dvtest::FileBytes(path);
        bytes.resize(bytes.size() + extraBytes, 0x55);
        dvtest::WriteBytes(path, bytes);
    }
    return path;
}

} // namespace

// Three frames of 144000 bytes and a tail of 50000 make 482000 bytes. The tail must add nothing to
// the duration, which stays at three frames.
TEST(DVRawSource, PalFileOfWholeFramesAndAPartialOne)
{
    Raw r(RawFile("pal", DvSystem::Pal, 3, 50000));
    ASSERT_TRUE(r.loaded);
    EXPECT_TRUE(r.Pin()->IsPal());
    EXPECT_EQ(r.Pin()->GetFrameDuration(), 400000);
    EXPECT_EQ(r.Pin()->GetFrameSize(), 144000);
    LONGLONG duration = 0;
    r.Pin()->GetDuration(&duration);
    EXPECT_EQ(duration, 3 * 400000);
    EXPECT_EQ(r.Pin()->GetEndTime(), 3 * 400000);
}

// Four NTSC frames of 120000 bytes make 480000, more than three PAL frames would take, so the size
// alone cannot tell the system.
TEST(DVRawSource, NtscLongerThanAPalFrameIsStillNtsc)
{
    Raw r(RawFile("ntsc", DvSystem::Ntsc, 4));
    ASSERT_TRUE(r.loaded);
    EXPECT_FALSE(r.Pin()->IsPal());
    EXPECT_EQ(r.Pin()->GetFrameDuration(), 333667);
    EXPECT_EQ(r.Pin()->GetEndTime(), 4 * 333667);
}

// One frame of 120000 bytes and a tail of 10000 make 130000, which is less than a PAL frame. The
// file still loads, and its end time is that of one frame.
TEST(DVRawSource, A130000ByteFileIsOneNtscFrame)
{
    Raw r(RawFile("short", DvSystem::Ntsc, 1, 10000));
    ASSERT_TRUE(r.loaded);
    EXPECT_FALSE(r.Pin()->IsPal());
    EXPECT_EQ(r.Pin()->GetEndTime(), 333667);
}

TEST(DVRawSource, RefusesWhatIsNoRawDv)
{
    const auto dir = fixtures::ScratchDir("raw-refused");
    // One byte short of the smallest whole frame, the 120000 bytes of NTSC. The noise file is long
    // enough for either system but has no DV structure, and missing.dv is never written, so it
    // fails on opening.
    dvtest::WriteBytes(dir / "small.dv", std::vector<uint8_t>(119999, 0));
    dvtest::WriteBytes(dir / "noise.dv", std::vector<uint8_t>(300000, 0x3C));
    auto bytes = dvtest::FileBytes(RawFile("damaged", DvSystem::Pal, 2));
    // A PAL frame has twelve sequences of 12000 bytes, so sequence 6 starts at 72000. The second
    // byte of a block's ID carries the sequence number in its upper four bits, and 0x07 puts 0
    // there.
    bytes[72000 + 1] = 0x07;   // sequence 6 claims to be sequence 0
    dvtest::WriteBytes(dir / "damaged.dv", bytes);
    for (const char* name : {"small.dv", "noise.dv", "damaged.dv", "missing.dv"})
        EXPECT_FALSE(Raw(dir / name).loaded) << name;
}

TEST(DVRawSource, TheFormatTakesTheFirstAauxSourcePackWithAnAudioMode)
{
    // The first frames carry only a source pack without audio mode; a later frame a real one.
    std::vector<std::vector<uint8_t>> frames;
    for (int n = 0; n < 4; ++n) {
        fixtures::DvFrameDesc desc;
        if (n < 2) {
            auto silent = fixtures::AauxSourcePack(DvSystem::Pal);
            // Setting the low four bits of this byte to ones marks the pack as having no audio
            // mode. The pack is still present, so a loader that took the first pack it met would
            // take this one.
            silent[2] |= 0x0F;
            desc.aauxSource = silent;
        }
        frames.push_back(fixtures::MakeDvFrame(desc));
    }
    const auto path = dvtest::Write(fixtures::ScratchDir("raw-dvinfo"), "late.dv", DvSystem::Pal, frames,
                                    dvtest::Options(DvContainer::Raw));
    Raw r(path);
    ASSERT_TRUE(r.loaded);
    const DVINFO& info = r.Pin()->GetDvInfo();
    EXPECT_NE(info.dwDVAAuxSrc, 0xFFFFFFFFu);
    // DVINFO stores the pack without its leading ID byte, so byte 2 of the pack above is the
    // second byte of this value, and its low four bits are the audio mode.
    EXPECT_NE((info.dwDVAAuxSrc >> 8) & 0x0F, 0x0Fu);
    EXPECT_NE(info.dwDVVAuxSrc, 0xFFFFFFFFu);
    EXPECT_EQ(info.dwDVReserved[0], 0u);

    CMediaType mt;
    ASSERT_EQ(r.Pin()->GetMediaType(0, &mt), S_OK);
    EXPECT_EQ(*mt.Type(), MEDIATYPE_Interleaved);
    EXPECT_EQ(*mt.Subtype(), MEDIASUBTYPE_dvsd);
    EXPECT_EQ(*mt.FormatType(), FORMAT_DvInfo);
    ASSERT_EQ(mt.FormatLength(), sizeof(DVINFO));
    // The media type must carry the same bytes that GetDvInfo returns, so that a downstream filter
    // sees the pack that was chosen.
    EXPECT_EQ(std::memcmp(mt.Format(), &info, sizeof info), 0);
}

TEST(DVRawSource, RatesAboveZeroAreServedAndOneRestoresNormalSpeed)
{
    Raw r(RawFile("rate", DvSystem::Pal, 2));
    CComPtr<IMediaSeeking> seeking;
    ASSERT_EQ(r.Pin()->QueryInterface(IID_PPV_ARGS(&seeking)), S_OK);
    EXPECT_EQ(seeking->SetRate(2.0), S_OK);
    EXPECT_EQ(seeking->SetRate(1.0), S_OK);
    EXPECT_EQ(seeking->SetRate(0.5), S_OK);
    EXPECT_EQ(seeking->SetRate(0.0), E_INVALIDARG);
    EXPECT_EQ(seeking->SetRate(-1.0), E_INVALIDARG);
    double rate = 0;
    seeking->GetRate(&rate);
    // The two refused rates must leave the last accepted one in force, so 0.5 is read back.
    EXPECT_EQ(rate, 0.5);
}

// ---------------------------------------------------------------------------------------------
// Graphs

namespace {

// Both systems from both writers. A raw stream carries no AVI index, so the rows differ only in
// origin and system.
const Layout kRawLayouts[] = {
    {"FixturePal", Origin::Fixture, DvSystem::Pal, DvContainer::Raw, DvAviIndex::Idx1},
    {"FixtureNtsc", Origin::Fixture, DvSystem::Ntsc, DvContainer::Raw, DvAviIndex::Idx1},
    {"FfmpegPal", Origin::Ffmpeg, DvSystem::Pal, DvContainer::Raw, DvAviIndex::Idx1},
    {"FfmpegNtsc", Origin::Ffmpeg, DvSystem::Ntsc, DvContainer::Raw, DvAviIndex::Idx1},
};

class DVRawSourceLayoutGraph : public testing::TestWithParam<Layout> {};

} // namespace

// Each layout writes its file into a directory of its own, and the delivered samples are compared
// with that file's frames and with the frame times of its system.
TEST_P(DVRawSourceLayoutGraph, DeliversEveryFrameAtTheFrameRate)
{
    const Layout& l = GetParam();
    const auto path = MakeFile(l, 12, fixtures::ScratchDir(std::string("rawsrc-") + l.name));
    Raw r(path);
    ASSERT_TRUE(r.loaded);
    SourceGraph graph(r.source, "Raw DV Source");
    ASSERT_EQ(graph.ConnectAll(), S_OK);
    ASSERT_EQ(graph.g.RunToEnd(), EC_COMPLETE);
    ExpectEveryFrameAtTheRate(graph.Samples(0), path, l.system);
}

INSTANTIATE_TEST_SUITE_P(Layouts, DVRawSourceLayoutGraph, testing::ValuesIn(kRawLayouts), PrintLayout);

// Each case gives the seek time, the number of samples expected and the first frame. A time inside
// a frame goes back to its start: 2000123 / 400000 gives frame 5, leaving 10 - 5 = 5 samples.
// Seeks to the end or beyond are accepted and deliver no sample, yet the graph must still
// complete.
TEST(DVRawSourceGraph, ASeekDeliversThatWholeFrameFirstAndPastTheEndNothing)
{
    const auto path = dvtest::RawDvClip(true, 10);
    const auto model = ReadModel(path);
    struct Case {
        REFERENCE_TIME at;
        size_t count;
        size_t frame;
    };
    const Case cases[] = {{0, 10, 0}, {5 * 400000 + 123, 5, 5}, {9 * 400000, 1, 9}, {10 * 400000, 0, 0},
                          {40 * 400000, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        // A new source and graph for each case keep the position of one seek from affecting the
        // next.
        Raw r(path);
        SourceGraph graph(r.source, "Raw DV Source");
        ASSERT_EQ(graph.ConnectAll(), S_OK);
        ASSERT_EQ(graph.SeekTo(c.at), S_OK);
        ASSERT_EQ(graph.g.RunToEnd(), EC_COMPLETE);
        const auto video = graph.Samples(0);
        ASSERT_EQ(video.size(), c.count);
        if (c.count) {
            EXPECT_TRUE(SameBytes(video[0].data, model.frames[c.frame]));
            // Sample times count from the seek position, so the first starts at zero, while the
            // media time keeps the absolute frame number. The discontinuity flag marks the break
            // before it.
            EXPECT_EQ(video[0].start, 0);
            EXPECT_EQ(video[0].mediaStart, int64_t(c.frame));
            EXPECT_TRUE(video[0].discontinuity);
        }
    }
}

TEST(DVRawSourceGraph, AtTwiceTheRateTheTimesHalve)
{
    const auto path = dvtest::RawDvClip(true, 4);
    Raw r(path);
    SourceGraph graph(r.source, "Raw DV Source");
    ASSERT_EQ(graph.ConnectAll(), S_OK);
    CComPtr<IMediaSeeking> seeking;
    r.Pin()->QueryInterface(IID_PPV_ARGS(&seeking));
    // The rate is set before the graph runs, so it applies from the first sample. A PAL frame of
    // 400000 then lasts 200000, and the second one runs from 200000 to 400000.
    ASSERT_EQ(seeking->SetRate(2.0), S_OK);
    ASSERT_EQ(graph.g.RunToEnd(), EC_COMPLETE);
    const auto video = graph.Samples(0);
    ASSERT_EQ(video.size(), 4u);
    EXPECT_EQ(video[1].start, 200000);
    EXPECT_EQ(video[1].stop, 400000);
}
