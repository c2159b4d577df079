// The interleaving engine and the movie box over an in-memory output: when chunks are written and
// in which order, the tables, edits, durations and user data of the movie box.

#include "MuxTestSupport.h"
#include "SampleFactory.h"

#include "writers/MovieBuilder.h"

#include <gtest/gtest.h>

using namespace muxtest;
using namespace Mpeg4MuxNamespace;

namespace {

CMediaType Mpeg4VideoType(LONG width = 320, LONG height = 240)
{
    return VideoInfoType(FourccSubtype('X', 'V', 'I', 'D'), width, height, 12, MAKEFOURCC('X', 'V', 'I', 'D'));
}

CMediaType AacType() { return WaveType(WAVE_FORMAT_RAW_AAC1, 2, 48000, 16); }

constexpr REFERENCE_TIME kFrame = 400000;   // 25 per second
constexpr REFERENCE_TIME kAudio = 213333;   // 1024 at 48 kHz

// Members are built top to bottom and destroyed in reverse, so the output exists before the
// builder that takes its address and outlives it. The order of creation in tracks is also the
// index the tests use to find a track in the file.
struct Movie {
    MemoryWriter out;
    MovieBuilder movie{&out};
    SampleFactory samples{300, 1 << 20};
    std::vector<std::shared_ptr<TrackBuilder>> tracks;

    std::shared_ptr<TrackBuilder> Track(const CMediaType& mt, bool noteSamples = false)
    {
        auto t = movie.MakeTrack(mt, noteSamples);
        if (t)
            tracks.push_back(t);
        return t;
    }

    // Drops the reference from Make whatever AddSample answers, so a track that keeps the sample
    // must hold its own. The track's code comes back unchanged, because tests expect refusals as
    // well as S_OK.
    HRESULT Add(TrackBuilder& track, LONG size, REFERENCE_TIME start, REFERENCE_TIME stop, bool sync = true)
    {
        IMediaSample* s = samples.Make(size, start, stop, sync);
        if (!s)
            return E_OUTOFMEMORY;
        HRESULT hr = track.AddSample(s);
        s->Release();
        return hr;
    }
    // As the input pins do at Stop: every track goes inactive, which queues its last chunk.
    Bytes Finish(REFERENCE_TIME* duration = nullptr)
    {
        for (const auto& t : tracks)
            t->GoInactive();
        // The order counts: the last chunks must be queued and written before the movie box,
        // because its tables list where each chunk lies.
        movie.Stop();
        movie.FlushAtStop();
        REFERENCE_TIME d = 0;
        EXPECT_EQ(movie.WriteMovieBox(&d), S_OK);
        if (duration)
            *duration = d;
        // The copy starts at file position 0 and ends at the written count, so a chunk offset from
        // the tables is also an index into the result.
        return Bytes(out.bytes.begin(), out.bytes.begin() + long(out.written));
    }
};

// Looks only at direct children of the chosen 'trak' and gives nothing when the track or the box
// is absent. The Box found is a position, so Data must be given the same bytes again.
std::optional<Box> TrackChild(const Bytes& b, size_t track, const std::string& type)
{
    auto trak = Find(b, {"moov", "trak"}, track);
    if (!trak)
        return std::nullopt;
    for (const Box& c : ChildrenOf(b, *trak))
        if (c.type == type)
            return c;
    return std::nullopt;
}

// Walks from 'trak' through 'mdia' and 'minf' to 'stbl', one level per step, and gives nothing as
// soon as a level is missing. A test can therefore use an empty result to show that a table was
// left out.
std::optional<Box> TableBox(const Bytes& b, size_t track, const std::string& type)
{
    auto trak = Find(b, {"moov", "trak"}, track);
    if (!trak)
        return std::nullopt;
    std::optional<Box> at = trak;
    for (const char* step : {"mdia", "minf", "stbl"}) {
        std::optional<Box> next;
        for (const Box& c : ChildrenOf(b, *at))
            if (c.type == step)
                next = c;
        if (!next)
            return std::nullopt;
        at = next;
    }
    for (const Box& c : ChildrenOf(b, *at))
        if (c.type == type)
            return c;
    return std::nullopt;
}

} // namespace

TEST(Interleaving, OneInputWritesEachChunkOnceItIsFull)
{
    Movie m;
    auto video = m.Track(Mpeg4VideoType(), false);
    ASSERT_TRUE(video);
    // Until the timing is known a frame counts 1/30 s: the 31st frame passes the one-second period.
    for (int i = 0; i < 30; ++i)
        ASSERT_EQ(m.Add(*video, 1000, i * kFrame, (i + 1) * kFrame), S_OK);
    EXPECT_EQ(m.out.written, 0u);
    ASSERT_EQ(m.Add(*video, 1000, 30 * kFrame, 31 * kFrame), S_OK);
    // The first chunk brings the file's start with it: 24 bytes, then the 8-byte 'mdat' header
    // with its type at 28 to 31. Sample data therefore begins at 32, the offset expected of the
    // first row below.
    EXPECT_EQ(m.out.written, 24u + 8u + 31u * 1000u);
    EXPECT_EQ(std::string(m.out.bytes.begin() + 28, m.out.bytes.begin() + 32), "mdat");
    for (int i = 31; i < 40; ++i)
        ASSERT_EQ(m.Add(*video, 1000, i * kFrame, (i + 1) * kFrame), S_OK);
    EXPECT_TRUE(video->EndOfStream());
    // Ending the only track writes the nine frames left over from the 31-frame chunk, and the
    // answer true says no other track is still open. The sample offered next is refused, which is
    // why the tables have 40 rows and not 41.
    EXPECT_EQ(m.out.written, 32u + 40u * 1000u);
    EXPECT_EQ(m.Add(*video, 1000, 40 * kFrame, 41 * kFrame), VFW_E_WRONG_STATE);
    const Bytes file = m.Finish();
    auto tables = ReadTrackTables(file, 0);
    ASSERT_TRUE(tables);
    ASSERT_EQ(tables->rows.size(), 40u);
    EXPECT_EQ(tables->rows[0].offset, 32u);
    EXPECT_EQ(tables->rows[31].offset, 32u + 31000u);
    // One frame of 40 ms is 14,400 ticks at 360,000 per second.
    EXPECT_EQ(tables->rows[39].dts, 39 * 14400);
}

TEST(Interleaving, NothingIsWrittenWhileAnInputWaitsAndStopWritesAllInTimeOrder)
{
    Movie m;
    auto video = m.Track(Mpeg4VideoType(), false);
    auto audio = m.Track(AacType(), false);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(m.Add(*video, 1000, i * kFrame, (i + 1) * kFrame), S_OK);
    // Four seconds of video are queued, yet the audio track has neither a sample nor an end, so an
    // earlier audio chunk could still come and nothing may go out.
    EXPECT_EQ(m.out.written, 0u);
    EXPECT_EQ(m.movie.LastWrittenTime(), 0);
    const Bytes file = m.Finish();
    auto tables = ReadTrackTables(file, 0);
    ASSERT_TRUE(tables);
    EXPECT_EQ(tables->rows.size(), 100u);
    EXPECT_EQ(tables->rows.back().offset, 32u + 99u * 1000u);
    auto empty = ReadTrackTables(file, 1);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->rows.empty());
    // A track without samples: headers, 'stsd', 'stsc' and 'stsz' only.
    EXPECT_FALSE(TableBox(file, 1, "stts"));
    EXPECT_FALSE(TableBox(file, 1, "stco"));
    EXPECT_TRUE(TableBox(file, 1, "stsc"));
    EXPECT_TRUE(TableBox(file, 1, "stsz"));
}

TEST(Interleaving, AnEndedEmptyTrackDoesNotHoldTheOthersBack)
{
    Movie m;
    auto video = m.Track(Mpeg4VideoType());
    auto audio = m.Track(AacType());
    auto third = m.Track(AacType());
    for (int i = 0; i < 40; ++i)
        ASSERT_EQ(m.Add(*video, 1000, i * kFrame, (i + 1) * kFrame), S_OK);
    EXPECT_EQ(m.out.written, 0u);  // the audio and the third track wait
    // The audio ends without a sample: the video's full chunk goes out, though the third waits.
    EXPECT_FALSE(audio->EndOfStream());
    EXPECT_EQ(m.out.written, 32u + 31000u);
    // Still 0 with 31 frames written: the chunk starts at time 0, so this value does not report
    // where the chunk ends.
    EXPECT_EQ(m.movie.LastWrittenTime(), 0);
    EXPECT_FALSE(video->EndOfStream());
    EXPECT_EQ(m.out.written, 32u + 40000u);
    // EndOfStream answers true just for the last open track; the two calls before it returned
    // false because this one was still running.
    EXPECT_TRUE(third->EndOfStream());
}

TEST(Interleaving, PeakBitRatesShortenTheInterleavePeriod)
{
    MemoryWriter out;
    MovieBuilder movie(&out);
    EXPECT_EQ(movie.InterleavePeriod(), 10000000);
    movie.OfferBitRate(0, 8000000);
    movie.OfferBitRate(1, 256000);
    // The peaks of both tracks add up to 8,256,000 bits per second. In 3,968,992 units of 100 ns
    // that rate carries about 3,276,800 bits, or 409,600 bytes.
    EXPECT_EQ(movie.InterleavePeriod(), 3968992);
    movie.OfferBitRate(1, 100000);  // lower than its peak: nothing changes
    EXPECT_EQ(movie.InterleavePeriod(), 3968992);
}

TEST(Interleaving, LargeFramesMakeOneChunkEach)
{
    Movie m;
    auto video = m.Track(Mpeg4VideoType(), false);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(m.Add(*video, 1000000, i * kFrame, (i + 1) * kFrame), S_OK);
        // Each frame goes out at once although it lasts only 40 ms, so a chunk can also be closed
        // by its size, not just by the one-second period.
        EXPECT_EQ(m.out.written, 32u + (i + 1) * 1000000u);
    }
    const Bytes file = m.Finish();
    auto stsc = TableBox(file, 0, "stsc");
    ASSERT_TRUE(stsc);
    // Data begins with version and flags, so the entry count is at 4 and the first entry at 8. One
    // entry is enough for three chunks because a run of equal chunks shares it.
    EXPECT_EQ(Be32(stsc->Data(file) + 4), 1u);
    EXPECT_EQ(Be32(stsc->Data(file) + 12), 1u);  // one sample per chunk
    EXPECT_EQ(Be32(TableBox(file, 0, "stco")->Data(file) + 4), 3u);
}

TEST(Interleaving, PcmIsStoredAsUnitsInPiecesOf22048Bytes)
{
    Movie m;
    auto pcm = m.Track(WaveType(WAVE_FORMAT_PCM, 2, 48000, 16), false);
    ASSERT_TRUE(pcm && pcm->Handler()->UsesFixedSizeUnits());
    // 50,000 frames in samples of 10,000 (40,000 bytes each).
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(m.Add(*pcm, 40000, i * 2083333LL, (i + 1) * 2083333LL), S_OK);
    EXPECT_TRUE(pcm->EndOfStream());
    const Bytes file = m.Finish();
    auto stsz = TableBox(file, 0, "stsz");
    ASSERT_TRUE(stsz);
    // The constant size field holds 1 and the count holds PCM frames: 200,000 bytes at 4 bytes per
    // frame make 50,000.
    EXPECT_EQ(Be32(stsz->Data(file) + 4), 1u);
    EXPECT_EQ(Be32(stsz->Data(file) + 8), 50000u);
    auto stsc = TableBox(file, 0, "stsc");
    ASSERT_TRUE(stsc);
    EXPECT_EQ(Be32(stsc->Data(file) + 4), 2u);
    EXPECT_EQ(Be32(stsc->Data(file) + 8), 1u);
    // 5,512 frames of 4 bytes are 22,048 bytes. Nine such pieces hold 49,608 frames, which leaves
    // 392 for the tenth, so 'stsc' needs a second entry. An entry is 12 bytes long, which puts the
    // second at 20.
    EXPECT_EQ(Be32(stsc->Data(file) + 12), 5512u);
    EXPECT_EQ(Be32(stsc->Data(file) + 20), 10u);  // the shorter last piece is chunk 10
    EXPECT_EQ(Be32(stsc->Data(file) + 24), 50000u - 9u * 5512u);
    auto stco = TableBox(file, 0, "stco");
    ASSERT_TRUE(stco);
    EXPECT_EQ(Be32(stco->Data(file) + 4), 10u);
    EXPECT_EQ(Be32(stco->Data(file) + 12) - Be32(stco->Data(file) + 8), 22048u);
    auto stts = TableBox(file, 0, "stts");
    EXPECT_EQ(Be32(stts->Data(file) + 8), 50000u);
    EXPECT_EQ(Be32(stts->Data(file) + 12), 1u);
    // Units are not noted for the recovery index.
    EXPECT_TRUE(m.out.noted.empty());
}

TEST(Interleaving, StopWithoutSamplesWritesOnlyTheMovieBox)
{
    Movie m;
    m.Track(Mpeg4VideoType(), false);
    const Bytes file = m.Finish();
    auto top = Children(file, 0, file.size());
    // Neither the file's first bytes nor an 'mdat' header appear, since those are written together
    // with the first chunk.
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(top[0].type, "moov");
}

TEST(Interleaving, AFlushDropsWhatIsNotWrittenAndSamplesAreTakenAgainAfterIt)
{
    Movie m;
    auto video = m.Track(Mpeg4VideoType(), true);
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(m.Add(*video, 1000, i * kFrame, (i + 1) * kFrame), S_OK);
    // The five queued frames are lost for good: they reach neither the tables nor the noted
    // samples. Until EndDiscard the track refuses input, so the one surviving row is the frame
    // added after it.
    video->Discard();
    EXPECT_EQ(m.Add(*video, 1000, 5 * kFrame, 6 * kFrame), VFW_E_WRONG_STATE);
    video->EndDiscard();
    ASSERT_EQ(m.Add(*video, 1000, 6 * kFrame, 7 * kFrame), S_OK);
    const Bytes file = m.Finish();
    auto tables = ReadTrackTables(file, 0);
    ASSERT_TRUE(tables);
    EXPECT_EQ(tables->rows.size(), 1u);
    EXPECT_EQ(m.out.noted.size(), 1u);
}

namespace {

// Two sound tracks starting at 2 s and 2.5 s.
Bytes LateTracks(bool keepStartTimes, REFERENCE_TIME minimum = 0)
{
    Movie m;
    m.movie.SetKeepStartTimes(keepStartTimes);
    m.movie.SetMinimumDuration(minimum);
    auto a = m.Track(AacType(), false);
    auto b = m.Track(AacType(), false);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(m.Add(*a, 100, 20000000 + i * kAudio, 20000000 + (i + 1) * kAudio), S_OK);
        EXPECT_EQ(m.Add(*b, 100, 25000000 + i * kAudio, 25000000 + (i + 1) * kAudio), S_OK);
    }
    return m.Finish();
}

// Returns duration and media time of the first two 'elst' entries, each 12 bytes long from offset
// 8, or an empty vector when the track has no 'edts'. The rates at 16 and 28 are left out.
std::vector<uint32_t> EmptyEdit(const Bytes& file, size_t track)
{
    auto edts = TrackChild(file, track, "edts");
    if (!edts)
        return {};
    auto elst = ChildrenOf(file, *edts).at(0);
    const BYTE* e = elst.Data(file);
    return {Be32(e + 8), Be32(e + 12), Be32(e + 20), Be32(e + 24)};
}

} // namespace

TEST(MovieBox, LaterTracksGetAnEmptyEdit)
{
    const Bytes shifted = LateTracks(false);
    EXPECT_TRUE(EmptyEdit(shifted, 0).empty());
    const auto second = EmptyEdit(shifted, 1);
    ASSERT_EQ(second.size(), 4u);
    // The movie starts with its earliest track at 2 s, so the second is half a second late:
    // 180,000 ticks of 360,000 per second. A media time of -1 marks the edit as empty; the next
    // entry plays the media from 0.
    EXPECT_EQ(second[0], 180000u);
    EXPECT_EQ(second[1], 0xFFFFFFFFu);
    EXPECT_EQ(second[2], uint32_t(20 * kAudio * 360000 / 10000000));
    EXPECT_EQ(second[3], 0u);

    const Bytes kept = LateTracks(true);
    ASSERT_EQ(EmptyEdit(kept, 0).size(), 4u);
    // With start times kept, the delays count from zero: 2 s is 720,000 ticks and 2.5 s is
    // 900,000.
    EXPECT_EQ(EmptyEdit(kept, 0)[0], 720000u);
    EXPECT_EQ(EmptyEdit(kept, 1)[0], 900000u);
}

TEST(MovieBox, AMinimumDurationLengthensOnlyTheMovie)
{
    const Bytes file = LateTracks(false, 100000000);
    auto mvhd = Find(file, {"moov", "mvhd"});
    ASSERT_TRUE(mvhd);
    // 10 s at 360,000 ticks per second. The track header keeps the real length of 20 samples,
    // 153,599 ticks after truncation.
    EXPECT_EQ(Be32(mvhd->Data(file) + 16), 3600000u);
    auto tkhd = TrackChild(file, 0, "tkhd");
    EXPECT_EQ(Be32(tkhd->Data(file) + 20), uint32_t(20 * kAudio * 360000 / 10000000));
    EXPECT_EQ(Be32(mvhd->Data(file) + 96), 3u);  // next track ID
}

TEST(MovieBox, UserDataTexts)
{
    MemoryWriter out;
    MovieBuilder movie(&out);
    MovieMetadata meta;
    EXPECT_EQ(movie.DayText(), "");
    EXPECT_EQ(movie.LocationText(), "");
    // 2021-06-15 10:20:30 without a zone, then with -330 minutes.
    meta.creationTime = (1623752430ULL + 11644473600ULL) * 10000000ULL;
    movie.TakeMetadata(meta);
    EXPECT_EQ(movie.DayText(), "2021-06-15T10:20:30");
    meta.timeZoneMinutes = -330;
    meta.latitude = -33.856784;
    meta.longitude = 151.215297;
    movie.TakeMetadata(meta);
    // The zone is only appended and does not shift the clock time: -330 minutes become -0530.
    EXPECT_EQ(movie.DayText(), "2021-06-15T10:20:30-0530");
    EXPECT_EQ(movie.LocationText(), "-33.856784+151.215297/");
    meta.altitude = 4.5;
    movie.TakeMetadata(meta);
    EXPECT_EQ(movie.LocationText(), "-33.856784+151.215297+004.500/");
    // 1,500 minutes are 25 hours, which is no valid zone, so the text falls back to the form
    // without one.
    meta.timeZoneMinutes = 1500;
    movie.TakeMetadata(meta);
    EXPECT_EQ(movie.DayText(), "2021-06-15T10:20:30");

    // The marker: the constant 1, the version, the word size, the start, the run's seconds, no
    // source time and date source 0, the rotation.
    movie.SetRotation(270);
    const std::string marker = movie.MakerText();
    // The start and the run's seconds vary, so only the text before and after them is compared.
    EXPECT_EQ(marker.rfind("1,1,7.5.10,32,", 0), 0u) << marker;
    EXPECT_EQ(marker.substr(marker.size() - 9), ",0,,0,270") << marker;
}

TEST(MovieBox, NoMetadataMeansNoTextBoxesButTheMarker)
{
    Movie m;
    auto video = m.Track(Mpeg4VideoType(), false);
    m.Add(*video, 100, 0, kFrame);
    const Bytes file = m.Finish();
    auto udta = Find(file, {"moov", "udta"});
    ASSERT_TRUE(udta);
    auto children = ChildrenOf(file, *udta);
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(children[0].type, "KOBU");
    EXPECT_EQ(Be16(children[0].Data(file) + 2), 0x15C7);
}

TEST(MovieBox, RotationTurnsTheVideoTrackMatrix)
{
    struct Case {
        int degrees;
        uint32_t a, b, c, d;
    };
    // Matrix values are 16.16 fixed point: 0x10000 is 1 and 0xFFFF0000 is -1. An angle that is no
    // quarter turn, such as 45, leaves the picture upright.
    for (const Case& c : {Case{0, 0x10000, 0, 0, 0x10000}, Case{90, 0, 0x10000, 0xFFFF0000, 0},
                          Case{180, 0xFFFF0000, 0, 0, 0xFFFF0000}, Case{270, 0, 0xFFFF0000, 0x10000, 0},
                          Case{45, 0x10000, 0, 0, 0x10000}}) {
        SCOPED_TRACE(c.degrees);
        Movie m;
        m.movie.SetRotation(c.degrees);
        auto video = m.Track(Mpeg4VideoType(1920, 1080), false);
        auto audio = m.Track(AacType(), false);
        m.Add(*video, 100, 0, kFrame);
        m.Add(*audio, 100, 0, kAudio);
        const Bytes file = m.Finish();
        const BYTE* tkhd = TrackChild(file, 0, "tkhd")->Data(file);
        EXPECT_EQ(Be32(tkhd + 40), c.a);
        EXPECT_EQ(Be32(tkhd + 44), c.b);
        EXPECT_EQ(Be32(tkhd + 52), c.c);
        EXPECT_EQ(Be32(tkhd + 56), c.d);
        // Width and height stay those of the coded picture at every angle; the matrix alone
        // carries the turn.
        EXPECT_EQ(Be32(tkhd + 76), 1920u << 16);
        EXPECT_EQ(Be32(tkhd + 80), 1080u << 16);
        const BYTE* sound = TrackChild(file, 1, "tkhd")->Data(file);
        EXPECT_EQ(Be32(sound + 40), 0x10000u);  // sound is never turned
        EXPECT_EQ(Be16(sound + 36), 0x0100u);
    }
}

TEST(MovieBox, FramesInDecodingOrderGetCompositionOffsets)
{
    Movie m;
    auto video = m.Track(Mpeg4VideoType(), false);
    // I0 P3 B1 B2 P6 B4 B5 ... with no stop times (start + 1).
    const int order[] = {0, 3, 1, 2, 6, 4, 5, 9, 7, 8, 12, 10, 11};
    // Stop times one unit after the start say nothing about the frame length, so it has to come
    // from the start times. Every third frame is a sync sample: 0, 3, 6, 9 and 12, the five that
    // 'stss' must list.
    for (int f : order)
        ASSERT_EQ(m.Add(*video, 100, f * kFrame, f * kFrame + 1, f % 3 == 0), S_OK);
    const Bytes file = m.Finish();
    auto tables = ReadTrackTables(file, 0);
    ASSERT_TRUE(tables);
    ASSERT_EQ(tables->rows.size(), 13u);
    for (size_t i = 0; i < 13; ++i) {
        SCOPED_TRACE(i);
        // Decoding times follow the measured frame duration; presentation times are the starts.
        EXPECT_EQ(tables->rows[i].dts, int64_t(i) * 14400);
        // The offset is the display position minus the decoding position. Frame 3 is decoded
        // second and gets +28,800 ticks; frame 1 is decoded third and gets -14,400, so offsets
        // must be read as signed.
        EXPECT_EQ(tables->rows[i].dts + tables->rows[i].cts, order[i] * 14400);
    }
    EXPECT_TRUE(TableBox(file, 0, "ctts"));
    auto stss = TableBox(file, 0, "stss");
    ASSERT_TRUE(stss);
    EXPECT_EQ(Be32(stss->Data(file) + 4), 5u);
}
