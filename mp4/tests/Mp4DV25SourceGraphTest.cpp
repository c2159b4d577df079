// The DV-in-MOV source on a handle its user keeps: every whole sample delivered with its sample
// number, gaps, cut files, large frames, the format block, seeking, rates, a file cut while it
// plays, and hostile files.

#include "mp4/MP4DV25Source.h"

#include "core/camera/DvStreamInfo.h"
#include "core/testsupport/HostileInputs.h"
#include "dshow/testsupport/ScriptedFilters.h"
#include "fixtures/DvFrameWriter.h"
#include "fixtures/Mp4BoxWriter.h"
#include "fixtures/Tools.h"
#include "win32/Kernel.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <cstring>
#include <functional>
#include <optional>
#include <tuple>

namespace {

namespace fs = std::filesystem;
using namespace fixtures;

// In units of 100 ns. NTSC runs at 30000/1001 frames a second, so a frame lasts 333,666.67 units,
// rounded up here.
int64_t FrameDuration(DvSystem s) { return s == DvSystem::Pal ? 400000 : 333667; }

Bytes Frame(DvSystem system, int64_t n, bool aaux = true)
{
    DvFrameDesc d = RecordingFrame(system, n, {10, 0, 0, 0, system == DvSystem::Ntsc}, 2004, 7, 1, 12, 0, 0);
    d.aaux = aaux;
    return MakeDvFrame(d);
}

// A movie (moov first) of one DV track with these samples.
Bytes Movie(DvSystem system, const std::vector<Bytes>& samples, bool mp4)
{
    // The time scale is chosen so that a frame's duration is a whole number: 1 tick of 25 a second
    // for PAL, 1001 ticks of 30000 for NTSC.
    const bool pal = system == DvSystem::Pal;
    Mp4MovieSpec m;
    m.quickTime = !mp4;
    m.moovFirst = true;
    Mp4TrackSpec t;
    t.timeScale = pal ? 25 : 30000;
    t.sampleEntry = VisualSampleEntry("dvc ", 720, pal ? 576 : 480);
    t.width = 720;
    t.height = pal ? 576 : 480;
    for (const Bytes& s : samples)
        t.samples.push_back({s, pal ? 1u : 1001u});
    m.tracks.push_back(std::move(t));
    return BuildMovie(m);
}

// The source opened on a handle of the file, as the in-place burn-in holds it.
struct OpenSource {
    HANDLE file = INVALID_HANDLE_VALUE;
    // Handed to the pin together with the file, so both have to outlive the source.
    CRITICAL_SECTION lock{};
    CMP4DV25Source* source = nullptr;
    CComPtr<IBaseFilter> hold;
    HRESULT opened = E_FAIL;
    explicit OpenSource(const fs::path& path)
    {
        InitializeCriticalSection(&lock);
        file = CreateFile(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                          nullptr);
        HRESULT hr = S_OK;
        source = new CMP4DV25Source(&hr);
        // The smart pointer holds the reference that keeps the filter alive; the plain pointer
        // beside it is valid just as long.
        hold = source;
        // The result is kept and not asserted, because some tests expect a refusal and others
        // S_FALSE.
        opened = source->Pin()->Open(file, &lock);
    }
    ~OpenSource()
    {
        // The source goes first, as it was given both the handle and the lock that are closed and
        // deleted after it.
        hold.Release();
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
        DeleteCriticalSection(&lock);
    }
    CMP4DV25Pin* Pin() { return source->Pin(); }
};

// The source into a capture renderer, run to its end.
struct Played {
    // Stays 0 if the filters could not be connected, which is none of the final event codes the
    // tests look for.
    LONG code = 0;
    std::vector<scripted::Received> samples;
};
Played Play(OpenSource& s, const std::function<void(scripted::Graph&)>& before = nullptr)
{
    scripted::Graph g;
    HRESULT hr = S_OK;
    auto* renderer = new scripted::CaptureRenderer(&hr);
    // A reference of its own, so the renderer is still there when its samples are fetched after
    // the run.
    CComPtr<IBaseFilter> held(renderer);
    g.Add(s.source, "MP4 Source");
    g.Add(renderer, "Capture");
    Played p;
    if (FAILED(g.Connect(scripted::PinOf(s.source, PINDIR_OUTPUT), renderer->Input())))
        return p;
    // The hook runs with the filters connected but not yet started, which is where a seek through
    // the graph belongs.
    if (before)
        before(g);
    p.code = g.RunToEnd(20000);
    // Stopped before the samples are fetched, so that no more are being delivered meanwhile.
    g.control->Stop();
    p.samples = renderer->Samples();
    return p;
}

struct SourceCase {
    const char* name;
    DvSystem system;
    bool mp4;
    int frames;
    int tinyAt = -1;          // this sample is 4 bytes
    int cutInside = -1;       // the file ends in the middle of this sample
    bool twoChannel = false;  // samples of two frames (288,000 or 240,000 bytes)
    // The numbers of the samples expected at the renderer, in order; each is also the index into
    // the samples written.
    std::vector<int> delivered;
};
// Lets GoogleTest print the case by its name instead of dumping the bytes of the struct.
void PrintTo(const SourceCase& c, std::ostream* os) { *os << c.name; }

class Mp4DV25SourceGraph : public testing::TestWithParam<SourceCase> {};

TEST_P(Mp4DV25SourceGraph, DeliversEachWholeSampleWithItsNumberAndTime)
{
    const SourceCase& c = GetParam();
    std::vector<Bytes> samples;
    for (int n = 0; n < c.frames; ++n) {
        Bytes f = n == c.tinyAt ? Bytes{1, 2, 3, 4} : Frame(c.system, n);
        if (c.twoChannel && n != c.tinyAt) {
            const Bytes second = Frame(c.system, n);
            f.insert(f.end(), second.begin(), second.end());
        }
        samples.push_back(std::move(f));
    }
    Bytes movie = Movie(c.system, samples, c.mp4);
    if (c.cutInside >= 0) {
        // moov first: the samples lie in file order at the end.
        size_t end = movie.size();
        // Going back over the samples from the last to the cut one finds where that one starts;
        // half its size is then added again. With six PAL frames cut inside number 4, the end
        // moves back 288,000 bytes and forward 72,000, which leaves frames 0 to 3 whole.
        for (int n = c.frames - 1; n >= c.cutInside; --n)
            end -= samples[size_t(n)].size();
        movie.resize(end + samples[size_t(c.cutInside)].size() / 2);
    }
    const fs::path path = ScratchDir("dv25src-" + std::string(c.name)) / (c.mp4 ? "clip.mp4" : "clip.mov");
    ASSERT_TRUE(WriteBytes(path, movie));

    OpenSource s(path);
    ASSERT_TRUE(SUCCEEDED(s.opened)) << std::hex << s.opened;
    // A sample of two frames lasts as long as one of a single frame, so the length goes by samples
    // and not by the DV frames in them.
    const int64_t d = c.twoChannel ? (c.system == DvSystem::Pal ? 400000 : 333667) : FrameDuration(c.system);
    LONGLONG duration = -1;
    s.Pin()->GetDuration(&duration);
    // A tiny sample still counts here, although it is not delivered: six PAL samples last
    // 2,400,000 units even if only five arrive. A cut file counts just the samples before the cut.
    const int whole = c.cutInside >= 0 ? c.cutInside : c.frames;
    EXPECT_EQ(duration, whole * d);

    CMediaType mt;
    ASSERT_EQ(s.Pin()->GetMediaType(0, &mt), S_OK);
    EXPECT_EQ(*mt.Type(), MEDIATYPE_Interleaved);
    EXPECT_EQ(*mt.Subtype(), MEDIASUBTYPE_dvsd);
    EXPECT_EQ(*mt.FormatType(), FORMAT_DvInfo);
    // DVINFO is eight 32-bit values.
    EXPECT_EQ(mt.FormatLength(), 32u);
    EXPECT_TRUE(mt.IsFixedSize());
    EXPECT_FALSE(mt.IsTemporalCompressed());

    const Played p = Play(s);
    EXPECT_EQ(p.code, EC_COMPLETE);
    ASSERT_EQ(p.samples.size(), c.delivered.size());
    for (size_t i = 0; i < p.samples.size(); ++i) {
        SCOPED_TRACE(i);
        // The sample's number in the file, not its place among those delivered. After a gap the
        // times go on from the number: with sample 2 left out, the third one delivered is number 3
        // and starts at 1,200,000.
        const int n = c.delivered[i];
        EXPECT_EQ(p.samples[i].mediaStart, n);
        EXPECT_EQ(p.samples[i].mediaStop, n + 1);
        EXPECT_EQ(p.samples[i].start, n * d);
        EXPECT_EQ(p.samples[i].stop, (n + 1) * d);
        // Only the first sample is marked, so the one after a gap carries no mark of its own.
        EXPECT_EQ(p.samples[i].discontinuity, i == 0);
        EXPECT_TRUE(p.samples[i].data == samples[size_t(n)]);
    }
}

std::vector<int> Upto(int n)
{
    std::vector<int> v;
    for (int i = 0; i < n; ++i)
        v.push_back(i);
    return v;
}

// After the frame count come the tiny sample and the cut one, where -1 means none, then the
// two-channel flag and the numbers expected.
INSTANTIATE_TEST_SUITE_P(
    Files, Mp4DV25SourceGraph,
    testing::Values(SourceCase{"PalMov", DvSystem::Pal, false, 6, -1, -1, false, Upto(6)},
                    SourceCase{"NtscMov", DvSystem::Ntsc, false, 6, -1, -1, false, Upto(6)},
                    SourceCase{"PalMp4", DvSystem::Pal, true, 4, -1, -1, false, Upto(4)},
                    SourceCase{"NtscMp4", DvSystem::Ntsc, true, 4, -1, -1, false, Upto(4)},
                    SourceCase{"TinySampleLeavesAGap", DvSystem::Pal, false, 6, 2, -1, false, {0, 1, 3, 4, 5}},
                    SourceCase{"CutFileEndsAtItsLastWholeSample", DvSystem::Pal, false, 6, -1, 4, false, Upto(4)},
                    SourceCase{"TwoChannelPalFramesFitTheBuffers", DvSystem::Pal, false, 3, -1, -1, true, Upto(3)},
                    SourceCase{"TwoChannelNtscFramesFitTheBuffers", DvSystem::Ntsc, false, 3, -1, -1, true, Upto(3)}),
    [](const testing::TestParamInfo<SourceCase>& i) { return std::string(i.param.name); });

fs::path WriteMovie(const std::string& name, DvSystem system, const std::vector<Bytes>& samples)
{
    const fs::path path = ScratchDir("dv25src-" + name) / "clip.mov";
    EXPECT_TRUE(WriteBytes(path, Movie(system, samples, false)));
    return path;
}

std::vector<Bytes> Frames(DvSystem system, int count)
{
    std::vector<Bytes> v;
    for (int n = 0; n < count; ++n)
        v.push_back(Frame(system, n));
    return v;
}

TEST(Mp4DV25Source, FormatBlockComesFromTheFirstFrameWithAnAauxPack)
{
    std::vector<Bytes> frames;
    // Frames 0 to 2 are written without the audio pack, 3 and 4 with it, so the search has to go
    // past the first three.
    for (int n = 0; n < 5; ++n)
        frames.push_back(Frame(DvSystem::Pal, n, n >= 3));
    OpenSource s(WriteMovie("dvinfo", DvSystem::Pal, frames));
    EXPECT_EQ(s.opened, S_OK);
    DVINFO expected{};
    ASSERT_TRUE(BuildDvStreamInfo(frames[3].data(), 12, &expected));
    EXPECT_EQ(std::memcmp(&s.Pin()->GetDvInfo(), &expected, sizeof expected), 0);

    // None carries one: the last frame looked at gives what it has, the rest stays all ones.
    frames.resize(3);
    OpenSource none(WriteMovie("dvinfo-none", DvSystem::Pal, frames));
    // S_FALSE is still a success: the source can be played, only its format block is incomplete.
    EXPECT_EQ(none.opened, S_FALSE);
    EXPECT_EQ(none.Pin()->GetDvInfo().dwDVAAuxSrc, 0xFFFFFFFFu);
    DVINFO last{};
    BuildDvStreamInfo(frames[2].data(), 12, &last);
    EXPECT_EQ(none.Pin()->GetDvInfo().dwDVVAuxSrc, last.dwDVVAuxSrc);
    // Without this the comparison above would also pass if both sides had been left at all ones.
    EXPECT_NE(last.dwDVVAuxSrc, 0xFFFFFFFFu);
}

TEST(Mp4DV25Source, RefusesWhatItCannotRead)
{
    HRESULT hr = S_OK;
    CComPtr<IBaseFilter> hold(new CMP4DV25Source(&hr));
    auto* pin = static_cast<CMP4DV25Source*>(hold.p)->Pin();
    // A null handle and the invalid-handle value are different values, and both have to be
    // refused.
    EXPECT_EQ(pin->Open(nullptr, nullptr), E_FAIL);
    EXPECT_EQ(pin->Open(INVALID_HANDLE_VALUE, nullptr), E_FAIL);

    // A video track that is no DV.
    Mp4MovieSpec m;
    Mp4TrackSpec t;
    t.sampleEntry = VisualSampleEntry("jpeg", 320, 240);
    t.samples.push_back({Bytes(1000, 7), 1});
    m.tracks.push_back(t);
    const fs::path jpeg = ScratchDir("dv25src-jpeg") / "clip.mov";
    ASSERT_TRUE(WriteBytes(jpeg, BuildMovie(m)));
    OpenSource s(jpeg);
    EXPECT_EQ(s.opened, VFW_E_TYPE_NOT_ACCEPTED);

    // A DV track without samples: the reader keeps no such track, so there is nothing to play.
    const fs::path empty = ScratchDir("dv25src-empty") / "clip.mov";
    ASSERT_TRUE(WriteBytes(empty, Movie(DvSystem::Pal, {}, false)));
    OpenSource none(empty);
    EXPECT_EQ(none.opened, VFW_E_TYPE_NOT_ACCEPTED);
}

TEST(Mp4DV25SourceSeekingGraph, SeekToTenAndAHalfFramesStartsAtSampleTen)
{
    OpenSource s(WriteMovie("seek", DvSystem::Pal, Frames(DvSystem::Pal, 15)));
    ASSERT_EQ(s.opened, S_OK);
    const Played p = Play(s, [](scripted::Graph& g) {
        CComQIPtr<IMediaSeeking> seeking(g.builder);
        // 4,200,000 units, halfway through frame 10. The position is rounded down to the frame
        // that is showing then, not to the nearest.
        LONGLONG at = 10 * 400000 + 200000;
        ASSERT_EQ(seeking->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning),
                  S_OK);
    });
    ASSERT_EQ(p.samples.size(), 5u);
    EXPECT_EQ(p.samples[0].mediaStart, 10);
    // The stream time starts again at 0 after a seek, while the media time keeps the sample's
    // number in the file. Of 15 samples, 10 to 14 are left.
    EXPECT_EQ(p.samples[0].start, 0);
    EXPECT_TRUE(p.samples[0].discontinuity);
    EXPECT_EQ(p.samples[4].mediaStart, 14);
}

TEST(Mp4DV25SourceSeekingGraph, OnlyRatesAboveNormalAreTakenAndDivideTheTimes)
{
    OpenSource s(WriteMovie("rate", DvSystem::Pal, Frames(DvSystem::Pal, 4)));
    ASSERT_EQ(s.opened, S_OK);
    // The normal rate is refused too, not just the slower ones.
    EXPECT_EQ(s.Pin()->SetRate(1.0), E_INVALIDARG);
    EXPECT_EQ(s.Pin()->SetRate(0.5), E_INVALIDARG);
    ASSERT_EQ(s.Pin()->SetRate(2.0), S_OK);
    const Played p = Play(s);
    ASSERT_EQ(p.samples.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        // At double rate a PAL frame of 400,000 units takes 200,000. All four frames are still
        // delivered.
        EXPECT_EQ(p.samples[i].start, int64_t(i) * 200000);
        EXPECT_EQ(p.samples[i].stop, int64_t(i + 1) * 200000);
    }
}

TEST(Mp4DV25SourceSeekingGraph, FileCutWhileItPlaysAbortsWithAReadError)
{
    const fs::path path = WriteMovie("cut-later", DvSystem::Pal, Frames(DvSystem::Pal, 8));
    OpenSource s(path);
    ASSERT_EQ(s.opened, S_OK);
    // Takes away the last four frames and 1000 bytes of the one before them, so of eight frames 0
    // to 2 stay whole. As the source is already open, it still counts on all eight.
    fs::resize_file(path, fs::file_size(path) - 4 * 144000 - 1000);
    const Played p = Play(s);
    // A file cut before it is opened ends normally at its last whole frame; here the missing data
    // is met during playback and has to end in an error.
    EXPECT_EQ(p.code, EC_ERRORABORT);
    // Only frames read whole went on.
    EXPECT_EQ(p.samples.size(), 3u);
    for (const auto& sample : p.samples)
        EXPECT_EQ(sample.data.size(), 144000u);
}

TEST(Mp4DV25SourceGraph, CutCameraFileEndsAtTheFramesItHolds)
{
    const fs::path sample = SamplePath("dv-ntsc-in-mov-15frames.mov");
    if (sample.empty())
        GTEST_SKIP() << "the samples folder is absent";
    OpenSource s(sample);
    ASSERT_TRUE(SUCCEEDED(s.opened));
    // The sample table names more frames than the file holds, and the frame count must be the
    // number that is really there.
    EXPECT_GT(s.Pin()->Reader().VideoTrack()->Index()->sampleCount, 15);
    EXPECT_EQ(s.Pin()->FrameCount(), 15);
    const Played p = Play(s);
    EXPECT_EQ(p.code, EC_COMPLETE);
    EXPECT_EQ(p.samples.size(), 15u);
}

bool ReadWithSource(const fs::path& path)
{
    OpenSource s(path);
    if (FAILED(s.opened))
        return false;
    LONGLONG duration = 0;
    // The value is not used; the call puts the duration arithmetic through the damaged tables.
    s.Pin()->GetDuration(&duration);
    const Played p = Play(s);
    if (p.samples.size() > size_t(s.Pin()->FrameCount()))
        testsupport::Insane("more samples than the track holds");
    // FrameSize is the bound for a single sample, so a larger one would not have fitted the size
    // the pin announced.
    for (const auto& sample : p.samples)
        if (sample.data.size() > size_t(s.Pin()->FrameSize()))
            testsupport::Insane("a sample larger than the largest of the track");
    return p.code == EC_COMPLETE;
}

std::vector<testsupport::HostileReader> DvMovSourceReaders()
{
    auto writer = [](const fs::path& path) { return WriteBytes(path, Movie(DvSystem::Ntsc, Frames(DvSystem::Ntsc, 3), false)); };
    // The sample count of the sample size table.
    auto count = [](std::vector<uint8_t>& f) { testsupport::MaximizeFieldAfter(f, "stsz", 12, 4); };
    std::vector<testsupport::HostileReader> rows = {{"DvMovSource", "clip.mov", writer, count, ReadWithSource}};
    // Each entry count of the sample tables at a count no small file holds: bounded memory.
    for (const auto& [name, tag, distance] : {std::tuple{"SampleSizeCount", "stsz", 12}, std::tuple{"ChunkOffsetCount", "stco", 8},
                                              std::tuple{"TimeToSampleCount", "stts", 8}}) {
        // Plain copies, because a lambda cannot capture structured bindings before C++20 and the
        // rows are used after the loop has ended.
        const std::string field = tag;
        // Counted from the start of the tag: four bytes of tag and four of version and flags come
        // before the count, and in "stsz" four more for the common sample size.
        const int at = distance;
        rows.push_back({std::string("DvMovSource") + name, "clip.mov", writer,
                        [field, at](std::vector<uint8_t>& f) {
                            testsupport::PutBigEndian32After(f, field, at, testsupport::kHostileCount);
                        },
                        testsupport::WithinMemory(200, ReadWithSource)});
    }
    return rows;
}

} // namespace

KOBU_HOSTILE_INPUT_TESTS(Mp4DvMovSourceHostileInputs, DvMovSourceReaders);
