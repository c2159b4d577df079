/*
 * Builds small MP4 movies in memory, opens them as Mp4Track objects and compares the resulting
 * tables with values worked out by hand. A test fills an Mp4TrackSpec, often through VideoTrack,
 * and wraps it with OneTrack; Open then writes the bytes, builds the atom tree and makes one track
 * per "trak" atom. A failed build shows as a null TrackBox(), with FailureStep() naming the step,
 * so check TrackBox() before using the index, time or sync tables. Times are in units of 100 ns,
 * 10000000 to the second, and sample and chunk numbers count from 0.
 */
#include "core/mp4/Mp4Track.h"
#include "core/testsupport/Mp4TestReaders.h"
#include "fixtures/Mp4BoxWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using fixtures::Mp4Box;
using fixtures::Mp4MovieSpec;
using fixtures::Mp4Sample;
using fixtures::Mp4TrackSpec;
using Mpeg4DemuxNamespace::Atom;

namespace {

// A movie held in memory with its tracks built.
struct Movie {
    // Members are destroyed in reverse order, so the tracks go first, then the tree, and the
    // reader they were built over goes last. Keep this order. Holding the reader by pointer also
    // keeps its address fixed when a Movie is moved.
    std::unique_ptr<mp4test::MemoryAtomReader> source;
    std::shared_ptr<Atom> root;
    std::vector<std::unique_ptr<Mp4Track>> tracks;

    // at() throws when the track was not created, so a missing "trak" ends the test instead of
    // reading past the vector.
    Mp4Track& operator[](size_t i) { return *tracks.at(i); }
};

// Does not check whether the tracks were built: a refused track still takes its place in the
// vector, which lets the damage tests ask it for its failure step. Without a "moov" atom the
// vector stays empty.
Movie Open(const Mp4MovieSpec& plan)
{
    Movie m;
    m.source = std::make_unique<mp4test::MemoryAtomReader>(fixtures::BuildMovie(plan));
    m.root = mp4test::MakeRoot(*m.source);
    Atom* moov = m.root->FindChild(Mp4FourCC("moov"));
    // Counts only "trak" atoms, not other children of "moov", because the number shown in a track
    // name is this ordinal plus one.
    int32_t ordinal = 0;
    for (int32_t i = 0; moov && i < moov->ChildCount(); ++i)
        if (moov->Child(i)->Type() == Mp4FourCC("trak"))
            m.tracks.push_back(
                std::make_unique<Mp4Track>(moov->Child(i), nullptr, m.root, int32_t(plan.timeScale), ordinal++));
    return m;
}

// Sample sizes cycle through 10 to 16 bytes and the bytes hold the sample number, so an offset
// that is wrong by one sample shows up in sizes and in content. With the default arguments a
// sample lasts 1 ms.
Mp4TrackSpec VideoTrack(size_t samples, uint32_t duration = 1, uint32_t timeScale = 1000)
{
    Mp4TrackSpec t;
    t.handler = "vide";
    t.timeScale = timeScale;
    t.width = 64;
    t.height = 48;
    t.sampleEntry = fixtures::VisualSampleEntry("avc1", 64, 48);
    // An "avc1" entry without this box is refused at the "sample description" step, so the helper
    // has to add it for the track to build.
    t.sampleEntry.Add(fixtures::AvcC({{0x67, 0x42, 0xC0, 0x1E}}, {{0x68, 0xCE}}));
    for (size_t i = 0; i < samples; ++i) {
        Mp4Sample s;
        s.data.assign(10 + i % 7, uint8_t(i));
        s.duration = duration;
        t.samples.push_back(s);
    }
    return t;
}

// The movie time scale is separate from the track's own: edit durations and the header duration
// count in movie units, sample durations in track units.
Mp4MovieSpec OneTrack(Mp4TrackSpec t, uint32_t movieTimeScale = 1000)
{
    Mp4MovieSpec plan;
    plan.timeScale = movieTimeScale;
    plan.tracks.push_back(std::move(t));
    return plan;
}

// A full box with a count and raw 32-bit entries.
Mp4Box Table(const std::string& type, uint32_t count, std::initializer_list<uint32_t> words, uint8_t version = 0)
{
    Mp4Box b = Mp4Box::Full(type, version, 0);
    // The count is written as given and never compared with the words, so a test can claim more
    // entries than the box holds. In "stsz" the sample size comes before the count, so there this
    // argument is the size and the first word is the count: Table("stsz", 1, {1000}) means 1000
    // samples of size 1.
    b.U32(count);
    for (uint32_t w : words)
        b.U32(w);
    return b;
}

} // namespace

TEST(Mp4TrackTest, ConstantSampleSizeGivesTotalAndLargest)
{
    auto t = VideoTrack(1000);
    for (auto& s : t.samples)
        s.data.assign(4, 0xAB);
    t.constantSampleSize = 4;
    // The last entry repeats for the remaining chunks, so this gives 20 chunks of 50 samples.
    t.samplesPerChunk = {50};
    Movie m = Open(OneTrack(t));
    ASSERT_TRUE(m[0].TrackBox()) << m[0].FailureStep();
    const auto& idx = *m[0].Index();
    EXPECT_EQ(idx.sampleCount, 1000);
    EXPECT_EQ(idx.totalBytes, 4000);
    EXPECT_EQ(idx.largestSampleSize, 4);
    EXPECT_EQ(idx.SampleSize(999), 4);
    // Samples 50 and 51 are the first two of chunk 1, so their distance is exactly one sample size
    // and does not depend on where the chunks lie.
    EXPECT_EQ(idx.GetSampleOffset(51) - idx.GetSampleOffset(50), 4);
    EXPECT_FALSE(m[0].PcmChunks());
}

TEST(Mp4TrackTest, PcmTrackTakesTheBlockAlignmentAsItsSampleSize)
{
    Mp4TrackSpec t;
    t.handler = "soun";
    t.timeScale = 48000;
    t.sampleEntry = fixtures::SoundSampleEntry("twos", 1, 16, 48000);
    for (int i = 0; i < 1000; ++i)
        t.samples.push_back({{uint8_t(i), uint8_t(i >> 8)}, 1, 0, true});
    t.samplesPerChunk = {100, 250, 50};
    t.constantSampleSize = 2;
    // Old QuickTime files count one byte per "sample" of size 1.
    t.stszOverride = Table("stsz", 1, {1000});
    Movie m = Open(OneTrack(t));
    ASSERT_TRUE(m[0].TrackBox()) << m[0].FailureStep();
    EXPECT_EQ(m[0].GetKind(), Mp4KindPcm);
    EXPECT_TRUE(m[0].PcmChunks());
    const auto& idx = *m[0].Index();
    // One channel of 16 bits gives a block of 2 bytes, which replaces the size of 1 stated in
    // "stsz".
    EXPECT_EQ(idx.constantSampleSize, 2);
    // For PCM the largest unit is a whole chunk, not one sample: the chunks hold 100, 250 and then
    // 50 samples, so the largest takes 250 * 2 = 500 bytes.
    EXPECT_EQ(idx.largestSampleSize, 2 * 250);
    EXPECT_EQ(idx.GetSampleOffset(101) - idx.GetSampleOffset(100), 2);
    EXPECT_EQ(m[0].Name(), "Audio 1");
}

TEST(Mp4TrackTest, ChunkRunsPlaceSamplesInTheirChunks)
{
    auto t = VideoTrack(40);
    t.samplesPerChunk = {10, 10, 5};
    Movie m = Open(OneTrack(t));
    ASSERT_TRUE(m[0].TrackBox()) << m[0].FailureStep();
    const auto& idx = *m[0].Index();
    // Equal neighbouring chunks share a run: chunks 0 and 1 with 10 samples form the first, chunks
    // 2 to 5 with 5 samples the second.
    EXPECT_EQ(idx.stscCount, 2);
    struct Case {
        int32_t sample, chunk, place;
    };
    // The cases sit on the edges of chunks and runs. Sample 19 closes the first run, since 2 * 10
    // = 20 samples come before chunk 2; sample 25 is 5 past that start and so opens chunk 3;
    // sample 39 is the last one, in chunk 5.
    for (const Case c : {Case{19, 1, 9}, Case{20, 2, 0}, Case{24, 2, 4}, Case{25, 3, 0}, Case{39, 5, 4}}) {
        int32_t chunk, place, per;
        ASSERT_TRUE(idx.SampleChunk(c.sample, &chunk, &place, &per));
        EXPECT_EQ(chunk, c.chunk) << c.sample;
        EXPECT_EQ(place, c.place) << c.sample;
    }
    // Offsets follow from the chunk offsets and the sizes before a sample in its chunk.
    EXPECT_EQ(idx.GetSampleOffset(21), idx.ChunkOffset(2) + idx.SampleSize(20));
    EXPECT_EQ(idx.GetSampleOffset(40), 0);  // chunk 6 does not exist
    EXPECT_EQ(idx.SampleSize(40), 0);
    EXPECT_EQ(idx.SampleSize(-1), 0);
}

TEST(Mp4TrackTest, TimeTableConvertsSamplesAndTimes)
{
    Movie m = Open(OneTrack(VideoTrack(300, 3003, 90000)));
    ASSERT_TRUE(m[0].TrackBox()) << m[0].FailureStep();
    auto& time = *m[0].TimeTable();
    // 3003 / 90000 s is 333666.67 units, rounded down. Start times must be converted from the
    // summed ticks: adding up rounded durations would put sample 299 at 99766134 instead of
    // 99766333.
    EXPECT_EQ(time.TimeOfSample(1), 333666);
    // 1000000 units are 9000 ticks, and 9000 / 3003 is just under 3, so sample 2 is still running;
    // sample 3 starts at 1001000.
    EXPECT_EQ(time.SampleAtTime(1000000), 2);
    // A time past the end gives the last sample, while a sample number past the end, as in the
    // next check, gives time 0.
    EXPECT_EQ(time.SampleAtTime(INT64_MAX / 2), 299);
    EXPECT_EQ(time.TimeOfSample(300), 0);
    EXPECT_EQ(time.TotalDuration(), 100100000);
    int64_t num, den;
    bool inside = false;
    // The fraction keeps what the whole-number duration loses: 3003 * 10000000 / 90000 reduces to
    // 1001000 / 3. The flag tells a sample outside the table from one whose duration really is 0.
    time.GetSampleDurationFraction(5, &num, &den, &inside);
    EXPECT_TRUE(inside);
    EXPECT_EQ(num, 1001000);
    EXPECT_EQ(den, 3);
    EXPECT_EQ(time.GetSampleDuration(5), 333666);
    EXPECT_EQ(time.GetSampleDuration(300, &inside), 0);
    EXPECT_FALSE(inside);
    // Going back rewinds the cursor.
    EXPECT_EQ(time.TimeOfSample(299), 299 * 1001000ll / 3);
    EXPECT_EQ(time.TimeOfSample(0), 0);
    EXPECT_EQ(time.SampleAtTime(-5), 0);
    EXPECT_EQ(m[0].Format()->averageFrameDuration, 100100000 / 300);
}

TEST(Mp4TrackTest, SeveralRunsAreWalkedInOrder)
{
    auto t = VideoTrack(6);
    const uint32_t durations[] = {10, 10, 20, 20, 20, 5};
    for (size_t i = 0; i < 6; ++i)
        t.samples[i].duration = durations[i];
    Movie m = Open(OneTrack(t));
    ASSERT_TRUE(m[0].TrackBox());
    auto& time = *m[0].TimeTable();
    // Equal neighbouring durations share a run, so the runs are 2 of 10, 3 of 20 and 1 of 5. The
    // samples start at 0, 10, 20, 40, 60 and 80 ms and the track ends at 85 ms.
    EXPECT_EQ(time.sttsCount, 3);
    const int64_t ms = 10000;
    EXPECT_EQ(time.TimeOfSample(5), 80 * ms);
    // Asked after sample 5 on purpose: sample 2 lies in an earlier run, so a lookup that only
    // moves forward would fail here.
    EXPECT_EQ(time.TimeOfSample(2), 20 * ms);
    EXPECT_EQ(time.SampleAtTime(45 * ms), 3);
    EXPECT_EQ(time.SampleAtTime(19 * ms), 1);
    EXPECT_EQ(time.SampleAtTime(84 * ms), 5);
    EXPECT_EQ(time.TotalDuration(), 85 * ms);
}

TEST(Mp4TrackTest, InitialEmptyEditDelaysTheTrack)
{
    struct Case {
        const char* what;
        std::vector<fixtures::Mp4Edit> edits;
        int version;
        int64_t start;
    };
    // Only a list of exactly two edits, an empty one (media time -1) followed by one from media
    // time 0, delays the track. The delay is the first duration in movie units: 600 / 600 is 1 s,
    // 300 / 600 is half a second. Other shapes leave the start at 0 and do not fail the track.
    const std::vector<Case> cases = {
        {"empty edit of 1 s", {{600, -1, 1.0}, {600, 0, 1.0}}, 0, 10000000},
        {"version 1", {{300, -1, 1.0}, {600, 0, 1.0}}, 1, 5000000},
        {"media time not 0", {{600, -1, 1.0}, {600, 512, 1.0}}, 0, 0},
        {"one entry", {{600, 0, 1.0}}, 0, 0},
        {"three entries", {{600, -1, 1.0}, {600, 0, 1.0}, {600, 0, 1.0}}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto t = VideoTrack(25, 40);
        t.edits = c.edits;
        t.elstVersion = c.version;
        Movie m = Open(OneTrack(t, 600));
        ASSERT_TRUE(m[0].TrackBox()) << m[0].FailureStep();
        EXPECT_EQ(m[0].TimeTable()->startOffset, c.start);
        EXPECT_EQ(m[0].TimeTable()->TimeOfSample(0), c.start);
        EXPECT_EQ(m[0].TimeTable()->TimeOfSample(1), c.start + 400000);
        // The delay has to be taken off before the table is searched, so that times and sample
        // numbers convert back to each other.
        EXPECT_EQ(m[0].TimeTable()->SampleAtTime(c.start + 400000), 1);
    }
}

TEST(Mp4TrackTest, CompositionOffsetsMoveSampleTimesEitherWay)
{
    auto t = VideoTrack(4, 100);
    const int32_t offsets[] = {200, -100, 0, 100};
    for (size_t i = 0; i < 4; ++i)
        t.samples[i].compositionOffset = offsets[i];
    // Version 1 of "ctts" stores signed offsets, which the -100 below zero needs; version 0 stores
    // them unsigned.
    t.cttsVersion1 = true;
    Movie m = Open(OneTrack(t));
    ASSERT_TRUE(m[0].TrackBox());
    auto& time = *m[0].TimeTable();
    EXPECT_EQ(time.cttsCount, 4);
    EXPECT_EQ(time.CompositionOffsetOf(1), -1000000);
    // Samples decode 100 ms apart and the offset is added to that: sample 0 shows at 0 + 200 ms,
    // sample 1 at 100 - 100 = 0 ms and sample 3 at 300 + 100 = 400 ms. Start times therefore need
    // not rise with the sample number.
    EXPECT_EQ(time.TimeOfSample(0), 2000000);
    EXPECT_EQ(time.TimeOfSample(1), 0);
    EXPECT_EQ(time.TimeOfSample(3), 4000000);
    EXPECT_EQ(time.CompositionOffsetOf(0), 2000000);
    EXPECT_EQ(time.CompositionOffsetOf(4), 0);
}

TEST(Mp4TrackTest, SyncTableFindsSyncSamples)
{
    {
        Movie m = Open(OneTrack(VideoTrack(50)));
        ASSERT_TRUE(m[0].TrackBox());
        const auto& sync = *m[0].SyncTable();
        // Without a sync table each sample counts as a sync sample, so the search backwards
        // returns the sample itself and the search forwards the next one.
        EXPECT_FALSE(sync.Present());
        EXPECT_EQ(sync.SyncSampleBefore(17), 17);
        EXPECT_EQ(sync.NextSyncSample(17), 18);
    }
    auto t = VideoTrack(50);
    for (size_t i = 0; i < t.samples.size(); ++i)
        t.samples[i].sync = i == 0 || i == 30;
    Movie m = Open(OneTrack(t));
    ASSERT_TRUE(m[0].TrackBox());
    const auto& sync = *m[0].SyncTable();
    EXPECT_EQ(sync.entryCount, 2);
    EXPECT_EQ(sync.SyncSampleBefore(40), 30);
    // 0 means that no sync sample follows. It cannot be mistaken for a result, because a following
    // sample has a number of at least 1. From SyncSampleBefore, 0 is simply the first sample.
    EXPECT_EQ(sync.NextSyncSample(40), 0);
    EXPECT_EQ(sync.SyncSampleBefore(29), 0);
    EXPECT_EQ(sync.NextSyncSample(0), 30);
    EXPECT_TRUE(sync.IsSyncSample(30));
    EXPECT_FALSE(sync.IsSyncSample(31));
}

TEST(Mp4TrackTest, RotationComesFromTheTrackMatrix)
{
    struct Case {
        std::array<int32_t, 9> matrix;
        // Version 1 of "tkhd" has 64-bit times and duration, which moves the matrix further into
        // the box, so rotations are tried with both layouts.
        int version;
        int32_t rotation;
    };
    // Matrix entries are 16.16 fixed point, so 0x10000 is 1.0. Only exact quarter turns count: a
    // scale of 2.0 (0x20000) or an entry off by one unit (0x10001) gives rotation 0.
    const std::vector<Case> cases = {
        {fixtures::RotationMatrix(90), 0, 90},   {fixtures::RotationMatrix(90), 1, 90},
        {fixtures::RotationMatrix(180), 0, 180}, {fixtures::RotationMatrix(270), 1, 270},
        {fixtures::RotationMatrix(0), 0, 0},     {{0, 0x20000, 0, -0x10000, 0, 0, 0, 0, 0x40000000}, 0, 0},
        {{0, 0x10001, 0, -0x10000, 0, 0, 0, 0, 0x40000000}, 1, 0},
    };
    for (const auto& c : cases) {
        auto t = VideoTrack(3);
        t.matrix = c.matrix;
        t.tkhdVersion = c.version;
        Movie m = Open(OneTrack(t));
        ASSERT_TRUE(m[0].TrackBox());
        EXPECT_EQ(m[0].Rotation(), c.rotation) << c.matrix[1] << " version " << c.version;
    }
}

TEST(Mp4TrackTest, HeaderDurationAndNamesFollowTheTrackOrder)
{
    Mp4MovieSpec plan;
    plan.timeScale = 600;
    plan.tracks.push_back(VideoTrack(10, 100));
    Mp4TrackSpec audio;
    audio.handler = "soun";
    audio.timeScale = 48000;
    audio.sampleEntry = fixtures::SoundSampleEntry("sowt", 2, 16, 48000);
    for (int i = 0; i < 480; ++i)
        audio.samples.push_back({std::vector<uint8_t>(4, 0), 1, 0, true});
    plan.tracks.push_back(audio);
    Mp4TrackSpec meta;
    meta.handler = "meta";
    meta.timeScale = 1000;
    // Six reserved bytes and a 16-bit data reference index are the fields that start any sample
    // entry.
    meta.sampleEntry = Mp4Box("gpmd").Zeros(6).U16(1);
    meta.samples.push_back({{1, 2, 3}, 1000, 0, true});
    meta.headerDuration = 0x12345;
    meta.tkhdVersion = 1;
    plan.tracks.push_back(meta);
    Movie m = Open(plan);
    ASSERT_EQ(m.tracks.size(), 3u);
    EXPECT_EQ(m[0].Name(), "Video 1");
    EXPECT_EQ(m[1].Name(), "Audio 2");
    // A track that is neither video nor audio is named by its number alone. The numbers run across
    // all kinds, hence "Audio 2" for the first audio track.
    EXPECT_EQ(m[2].Name(), "3");
    EXPECT_EQ(m[2].GetKind(), Mp4KindGpmd);
    // 10 samples of 100 / 1000 s last 1 s, which is 600 in movie units.
    EXPECT_EQ(m[0].HeaderDuration(), 600);
    EXPECT_EQ(m[2].HeaderDuration(), 0x12345);
    // Two channels of 16 bits make 4 bytes per sample, at 48000 samples per second.
    EXPECT_EQ(m[1].Format()->averageByteRate, 4 * 48000);
}

TEST(Mp4TrackTest, DamagedTablesFailTheTrackInsteadOfReadingPastThem)
{
    struct Case {
        const char* what;
        // Comparing the step as well as the failure makes sure the track was refused for the
        // damage in question and not for some other reason.
        const char* step;  // the build step that refuses the track
        std::function<void(Mp4TrackSpec&)> damage;
    };
    // Overrides replace a box that is normally written, and a "free" box in its place makes the
    // table absent. Some counts aim at the arithmetic: 0x10000000 "stts" runs of 8 bytes are
    // 0x80000000 bytes, which no longer fits a signed 32-bit size. The "stsc" runs hold three
    // words, so {3, 1, 1, 2, 1, 1} starts at chunk 3 and then goes back to chunk 2.
    const std::vector<Case> cases = {
        {"track not enabled", "tkhd flags", [](Mp4TrackSpec& t) { t.tkhdFlags = 0; }},
        {"time scale 0", "mdhd time scale", [](Mp4TrackSpec& t) { t.timeScale = 0; }},
        {"stsz lists more sizes than it holds", "sample index", [](Mp4TrackSpec& t) { t.stszOverride = Table("stsz", 0, {1000, 1, 2}); }},
        {"stsz count above the int32 range", "sample index", [](Mp4TrackSpec& t) { t.stszOverride = Table("stsz", 4, {0x80000000u}); }},
        {"stsz of version 1", "sample index", [](Mp4TrackSpec& t) { t.stszOverride = Table("stsz", 4, {10}, 1); }},
        {"stsz without samples", "no samples", [](Mp4TrackSpec& t) { t.stszOverride = Table("stsz", 4, {0}); }},
        {"stsc lists more runs than it holds", "sample index", [](Mp4TrackSpec& t) { t.stscOverride = Table("stsc", 5, {1, 1, 1}); }},
        {"stsc with 0 samples per chunk", "sample index", [](Mp4TrackSpec& t) { t.stscOverride = Table("stsc", 1, {1, 0, 1}); }},
        {"stsc runs backwards", "sample index", [](Mp4TrackSpec& t) { t.stscOverride = Table("stsc", 2, {3, 1, 1, 2, 1, 1}); }},
        {"stco lists more chunks than it holds", "sample index", [](Mp4TrackSpec& t) { t.stcoOverride = Table("stco", 100, {8}); }},
        {"no chunk offsets", "sample index", [](Mp4TrackSpec& t) { t.stcoOverride = Mp4Box("free"); }},
        {"stts lists more runs than it holds", "time table", [](Mp4TrackSpec& t) { t.sttsOverride = Table("stts", 0x10000000, {5, 1}); }},
        {"no stts", "time table", [](Mp4TrackSpec& t) { t.sttsOverride = Mp4Box("free"); }},
        {"ctts lists more entries than it holds", "time table",
         [](Mp4TrackSpec& t) { t.extraStblBoxes.push_back(Table("ctts", 9, {1, 1})); }},
        {"stss of version 1", "stss",
         [](Mp4TrackSpec& t) { t.extraStblBoxes.push_back(Table("stss", 1, {1}, 1)); }},
        {"stss lists more entries than it holds", "stss",
         [](Mp4TrackSpec& t) { t.extraStblBoxes.push_back(Table("stss", 3, {1})); }},
        {"unknown sample entry", "sample description", [](Mp4TrackSpec& t) { t.sampleEntry = fixtures::VisualSampleEntry("xyz1", 8, 8); }},
        {"avc1 without avcC", "sample description", [](Mp4TrackSpec& t) { t.sampleEntry = fixtures::VisualSampleEntry("avc1", 8, 8); }},
        {"truncated visual entry", "sample description", [](Mp4TrackSpec& t) { t.sampleEntry = Mp4Box("avc1").Zeros(40); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh track for each case, since the damage changes it in place.
        auto t = VideoTrack(5);
        c.damage(t);
        Movie m = Open(OneTrack(t));
        ASSERT_EQ(m.tracks.size(), 1u);
        EXPECT_EQ(m[0].TrackBox(), nullptr);
        EXPECT_STREQ(m[0].FailureStep(), c.step);
    }
}

TEST(Mp4TrackTest, SampleDescriptionNeedsExactlyOneEntryOfVersion0)
{
    // The movie is written normally and only its entry count is changed, so nothing but the count
    // can cause the refusal.
    for (uint32_t count : {0u, 2u}) {
        Mp4MovieSpec plan = OneTrack(VideoTrack(3));
        auto bytes = fixtures::BuildMovie(plan);
        // Patch the entry count of "stsd".
        for (size_t i = 4; i + 12 < bytes.size(); ++i)
            if (std::memcmp(&bytes[i], "stsd", 4) == 0) {
                // After the 4-byte type come 4 bytes of version and flags, then the big-endian
                // count, whose lowest byte is at offset 8 + 3. The loop limit of i + 12 keeps that
                // byte inside the buffer.
                bytes[i + 8 + 3] = uint8_t(count);
                break;
            }
        mp4test::MemoryAtomReader src(bytes);
        auto root = mp4test::MakeRoot(src);
        Mp4Track t(root->FindPath({Mp4FourCC("moov"), Mp4FourCC("trak")}), nullptr, root, 1000, 0);
        EXPECT_EQ(t.TrackBox(), nullptr) << count;
    }
}

TEST(Mp4TrackTest, ZeroDeltaRunsDoNotDivideByZero)
{
    auto t = VideoTrack(6);
    // Three samples of duration 0, then three of 10: samples 0 to 3 start at time 0, sample 4 at
    // 100000 and sample 5 at 200000. Finding a sample by dividing by the run's duration needs a
    // separate path for the first run.
    t.sttsOverride = Table("stts", 2, {3, 0, 3, 10});
    Movie m = Open(OneTrack(t));
    ASSERT_TRUE(m[0].TrackBox());
    auto& time = *m[0].TimeTable();
    EXPECT_EQ(time.TimeOfSample(2), 0);
    EXPECT_EQ(time.SampleAtTime(0), 3);  // the last of the samples at time 0
    EXPECT_EQ(time.SampleAtTime(150000), 4);
    EXPECT_EQ(time.GetSampleDuration(1), 0);
}

TEST(Mp4TrackTest, ReadSampleReadsThroughTheRoot)
{
    auto t = VideoTrack(12);
    // Chunks of 5, 5 and 2 samples, so the reads cross two chunk borders and end in a short chunk.
    t.samplesPerChunk = {5};
    Movie m = Open(OneTrack(t));
    ASSERT_TRUE(m[0].TrackBox());
    for (int32_t n = 0; n < 12; ++n) {
        std::vector<BYTE> b(64);
        int32_t got = 0;
        ASSERT_EQ(m[0].ReadSample(n, b.data(), int32_t(b.size()), &got), S_OK);
        // The buffer is larger than the biggest sample, 16 bytes, so it is cut to the reported
        // length before comparing; a wrong length fails as well.
        b.resize(size_t(got));
        EXPECT_EQ(b, t.samples[size_t(n)].data) << n;
    }
    BYTE one;
    EXPECT_TRUE(FAILED(m[0].ReadSample(12, &one, 1, nullptr)));
}

TEST(Mp4TrackTest, DvProbeHandsFramesToTheBuilderUntilOneGivesTheStreamInformation)
{
    Mp4TrackSpec t;
    t.handler = "vide";
    t.timeScale = 25;
    t.sampleEntry = fixtures::VisualSampleEntry("dvcp", 720, 576);
    // More frames than the probe will try, so that its limit, not the end of the track, stops the
    // second probe below.
    for (int i = 0; i < 40; ++i)
        t.samples.push_back({std::vector<uint8_t>(144000, uint8_t(i)), 1, 0, true});
    Movie m = Open(OneTrack(t));
    ASSERT_TRUE(m[0].TrackBox()) << m[0].FailureStep();
    EXPECT_EQ(m[0].Format()->dvInfo[0], 0xFF);
    std::vector<int> seen;
    const bool found = m[0].ProbeDvInfo([&](const BYTE* frame, int32_t size, int32_t sequences, BYTE info[32]) {
        seen.push_back(frame[0]);
        EXPECT_EQ(size, 144000);
        EXPECT_EQ(sequences, 12);
        // Refusing frames 0 to 2 shows that the probe goes on in order after a refusal and stops
        // at the first frame accepted.
        if (frame[0] != 3)
            return false;
        std::memset(info, 0x42, 32);
        return true;
    });
    EXPECT_TRUE(found);
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(m[0].Format()->dvInfo[31], 0x42);

    int calls = 0;
    EXPECT_FALSE(m[0].ProbeDvInfo([&](const BYTE*, int32_t, int32_t, BYTE*) { return ++calls, false; }));
    // The probe gives up after 30 frames although the track has 40, and it starts again even
    // though an earlier call succeeded.
    EXPECT_EQ(calls, 30);
}

TEST(Mp4TrackTest, ExtremeValuesSaturateInsteadOfOverflowing)
{
    auto t = VideoTrack(3);
    t.samplesPerChunk = {3};
    // The chunk starts 15 bytes below INT64_MAX. Sample 2 lies 10 + 11 = 21 bytes further on, so
    // the sum would overflow and has to stop at INT64_MAX.
    t.stcoOverride = Mp4Box::Full("co64", 0, 0).U32(1).U64(0x7FFFFFFFFFFFFFF0ull);
    // At time scale 1 a sample lasts 4294967295 s. Sample 2 starts after 8589934590 ticks, so even
    // the tick sum needs 64 bits.
    t.sttsOverride = Table("stts", 2, {2, 0xFFFFFFFFu, 1, 0xFFFFFFFFu});
    t.timeScale = 1;
    t.edits = {{0xFFFFFFFF, -1, 1.0}, {10, 0, 1.0}};
    Movie m = Open(OneTrack(t, 1000));
    ASSERT_TRUE(m[0].TrackBox()) << m[0].FailureStep();
    EXPECT_EQ(m[0].Index()->GetSampleOffset(2), INT64_MAX);
    BYTE b[16];
    // The buffer has room for the 12 bytes of sample 2, so the call fails because of the offset
    // and not for lack of space.
    EXPECT_TRUE(FAILED(m[0].ReadSample(2, b, sizeof b, nullptr)));
    auto& time = *m[0].TimeTable();
    EXPECT_GT(time.TotalDuration(), 0);
    EXPECT_GT(time.TimeOfSample(2), time.TimeOfSample(1));
    EXPECT_EQ(time.SampleAtTime(INT64_MAX), 2);
    // The start offset here is positive, so taking it off INT64_MIN would overflow; the result
    // must still be the first sample.
    EXPECT_EQ(time.SampleAtTime(INT64_MIN), 0);
    EXPECT_EQ(time.SampleAtTime(time.TimeOfSample(1)), 1);

    // A negative movie time scale gives no start offset.
    auto delayed = VideoTrack(3);
    delayed.edits = {{600, -1, 1.0}, {3, 0, 1.0}};
    Movie negative = Open(OneTrack(delayed, 1000));
    ASSERT_EQ(negative[0].TimeTable()->startOffset, 6000000);
    Atom* trak = negative.root->FindPath({Mp4FourCC("moov"), Mp4FourCC("trak")});
    // Built directly on the same atom because Open passes on the plan's own time scale. Dividing
    // by -600 would give a start of -10000000, before time 0; the track still builds, with no
    // delay.
    Mp4Track again(trak, nullptr, negative.root, -600, 0);
    ASSERT_TRUE(again.TrackBox());
    EXPECT_EQ(again.TimeTable()->startOffset, 0);
}
