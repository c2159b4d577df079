// The sample tables of every fixture against what ffprobe lists for the same tracks.

#include "core/testsupport/Mp4TestFixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "fixtures/Tools.h"

namespace {

// What a clip's track must turn out to be. The kind is compared with GetKind(). The offset is
// compared with the time table's startOffset and is also added to ffprobe's times in CompareTrack.
// A list such as {Mp4KindH264} leaves the offset at 0.
struct ExpectedTrack {
    int32_t kind;
    int64_t startOffset = 0;  // 100 ns, from an initial empty edit
};

// One clip and its tracks. The order of tracks matters: entry i is checked against the movie's
// track i and against ffprobe's stream i.
struct TableCase {
    std::string clip;
    std::vector<ExpectedTrack> tracks;
    // Fragmented files: only the samples listed in the movie box are indexed.
    bool movieBoxOnly = false;
};

// GoogleTest finds this by argument-dependent lookup and prints the clip's name as the parameter,
// where it would otherwise dump the bytes of the struct.
void PrintTo(const TableCase& c, std::ostream* os)
{
    *os << c.clip;
}

const std::vector<TableCase>& Cases()
{
    // Built on the first call, so the list is ready whenever the suite below is instantiated,
    // whatever the order in which static objects are initialised.
    static const std::vector<TableCase> cases = {
        {"h264-aac", {{Mp4KindH264}, {Mp4KindAac}}},
        {"h264-inband", {{Mp4KindH264}}},
        {"h264-avc3", {{Mp4KindH264}}},
        {"h264-sar", {{Mp4KindH264}}},
        {"hevc-hvc1", {{Mp4KindHevc}}},
        {"hevc-hev1", {{Mp4KindHevc}}},
        {"mpeg4", {{Mp4KindMpeg4Video}}},
        {"mpeg4-xvid", {{Mp4KindMpeg4Video}}},
        {"mpeg2", {{Mp4KindMpeg2Video}}},
        {"dv-pal", {{Mp4KindDv}, {Mp4KindPcm}}},
        {"dv-ntsc", {{Mp4KindDv}}},
        {"ac3", {{Mp4KindH264}, {Mp4KindAc3}}},
        {"pcm-s16be", {{Mp4KindPcm}}},
        {"pcm-s16le", {{Mp4KindPcm}}},
        {"pcm-s24be", {{Mp4KindPcm}}},
        {"pcm-s24le", {{Mp4KindPcm}}},
        {"lpcm", {{Mp4KindPcm}}},
        {"multi-audio", {{Mp4KindH264}, {Mp4KindAac}, {Mp4KindAac}, {Mp4KindAc3}}},
        {"edit-delay", {{Mp4KindH264}, {Mp4KindPcm, 2000000}}},
        {"mp3", {{Mp4KindMpegAudio}}},
        {"fragmented", {{Mp4KindH264}, {Mp4KindAac}}, true},
        {"bw-size0-mdat", {{Mp4KindH264}}},
        {"bw-large", {{Mp4KindH264}}},
        {"bw-uuid", {{Mp4KindH264}}},
        {"bw-empty-edit", {{Mp4KindH264, 5000000}}},
        {"bw-rotation", {{Mp4KindH264}}},
        {"bw-odd-stsc", {{Mp4KindH264}}},
        {"bw-zero-length", {{Mp4KindH264}}},
    };
    return cases;
}

// 100-ns time of an ffprobe timestamp.
int64_t ToUnits(int64_t ts, const mp4test::ProbeStream& s)
{
    // The product is formed in 128 bits because ts * 10000000 can pass the 64-bit range before the
    // division brings it down again. A ts of 512 with time base 1/12800 gives 400000, which is 40
    // ms. The division truncates toward zero.
    return int64_t((__int128(ts) * 10000000 * s.timeBaseNum) / s.timeBaseDen);
}

// Compares one track with ffprobe's packets of its stream; returns the first difference.
std::string CompareTrack(Mp4Track& t, const std::vector<mp4test::ProbePacket>& packets,
                         const mp4test::ProbeStream& stream, const ExpectedTrack& expected, bool movieBoxOnly)
{
    std::ostringstream why;
    auto& index = *t.Index();
    auto& sync = *t.SyncTable();
    auto& time = *t.TimeTable();
    constexpr int64_t kTolerance = 2;  // truncations of the per-run fractions

    // Fewer packets than constant-size samples means that ffprobe has joined samples. With equal
    // numbers the sample-by-sample comparison below applies, even when the size is constant.
    const bool grouped = index.constantSampleSize != 0 && packets.size() < size_t(index.sampleCount);
    if (!grouped) {
        // ffmpeg passes over empty samples; they keep their place in our table.
        std::vector<int32_t> listed;
        // Collects the sample numbers that ffprobe can list, so packet k is compared with sample
        // listed[k], which differs from sample k once an empty sample has been passed.
        for (int32_t n = 0; n < index.sampleCount; ++n)
            if (index.SampleSize(n) != 0)
                listed.push_back(n);
        // A fragmented clip must show more packets than the movie box lists. Otherwise it would
        // not exercise the case it is there for, and that counts as a difference.
        if (movieBoxOnly && packets.size() <= listed.size())
            return "the fragments add no packets";
        // After the check above, the minimum equals listed.size() for a fragmented clip, so the
        // surplus packets from the fragments are not compared. For other clips the numbers must
        // match exactly.
        const size_t count = movieBoxOnly ? std::min(packets.size(), listed.size()) : packets.size();
        if (listed.size() != count) {
            why << "non-empty samples " << listed.size() << ", ffprobe " << count;
            return why.str();
        }
        for (size_t k = 0; k < listed.size(); ++k) {
            const int32_t n = listed[k];
            const auto& p = packets[k];
            const int64_t ours = time.TimeOfSample(n);
            // Our sample times include the initial empty edit, so it is added to ffprobe's side.
            // With an offset of 5000000, a packet at pts 0 must match a sample time of 0.5 s.
            const int64_t theirs = ToUnits(p.pts, stream) + expected.startOffset;
            if (index.SampleSize(n) != p.size || index.GetSampleOffset(n) != p.pos ||
                sync.IsSyncSample(n) != p.key || std::llabs(ours - theirs) > kTolerance) {
                why << "sample " << n << ": size " << index.SampleSize(n) << "/" << p.size << ", offset "
                    << index.GetSampleOffset(n) << "/" << p.pos << ", sync " << sync.IsSyncSample(n) << "/" << p.key
                    << ", time " << ours << "/" << theirs;
                return why.str();
            }
        }
        return {};
    }

    // ffprobe joins runs of small constant-size samples (PCM) into packets.
    int32_t n = 0;
    // Here n is the first sample of packet k. It moves on by the number of samples in each packet,
    // so a wrong size in one packet shows up as a wrong offset or time in the next.
    for (size_t k = 0; k < packets.size(); ++k) {
        const auto& p = packets[k];
        const int64_t ours = time.TimeOfSample(n);
        const int64_t theirs = ToUnits(p.pts, stream) + expected.startOffset;
        // The size must be a whole number of samples: with 4-byte samples, 4096 bytes are 1024
        // samples, while 4098 would be reported.
        if (n >= index.sampleCount || index.GetSampleOffset(n) != p.pos || std::llabs(ours - theirs) > kTolerance ||
            p.size % index.constantSampleSize != 0) {
            why << "packet " << k << " at sample " << n << ": offset " << index.GetSampleOffset(n) << "/" << p.pos
                << ", time " << ours << "/" << theirs << ", size " << p.size;
            return why.str();
        }
        // The packet must lie inside one chunk.
        int32_t chunk, at, perChunk;
        index.SampleChunk(n, &chunk, &at, &perChunk);
        const int64_t samples = p.size / index.constantSampleSize;
        // The position within the chunk counts from 0, so a packet may end exactly at the chunk's
        // end: 1024 + 1024 samples in a chunk of 2048 pass, one more sample does not.
        if (at + samples > perChunk) {
            why << "packet " << k << " crosses chunk " << chunk;
            return why.str();
        }
        n += int32_t(samples);
    }
    // The packets must also cover the whole table. Without this check, a table with extra samples
    // at its end would go unnoticed.
    if (n != index.sampleCount) {
        why << "ffprobe's packets hold " << n << " samples of " << index.sampleCount;
        return why.str();
    }
    return {};
}

class Mp4SampleTableTest : public testing::TestWithParam<TableCase> {};

TEST_P(Mp4SampleTableTest, EqualsWhatFfprobeLists)
{
    const TableCase& c = GetParam();
    std::string error;
    auto path = mp4test::ClipByName(c.clip, &error);
    ASSERT_TRUE(path) << error;
    auto movie = mp4test::OpenMovie(*path);
    ASSERT_TRUE(movie);
    const auto packets = mp4test::FfprobePackets(*path, true);
    const auto streams = mp4test::FfprobeStreams(*path);
    // Both counts are asserted because the loop uses one index for the expectations, the movie's
    // tracks and ffprobe's streams.
    ASSERT_EQ(movie->tracks.size(), c.tracks.size());
    ASSERT_EQ(streams.size(), c.tracks.size());
    for (size_t i = 0; i < c.tracks.size(); ++i) {
        SCOPED_TRACE("track " + std::to_string(i));
        Mp4Track& t = *movie->tracks[i];
        // Asserted before the tables are used, since the lines below dereference them. On failure
        // the message names the step that failed.
        ASSERT_TRUE(t.TrackBox()) << t.FailureStep();
        EXPECT_EQ(t.GetKind(), c.tracks[i].kind);
        EXPECT_EQ(t.TimeTable()->startOffset, c.tracks[i].startOffset);
        // The packets of all streams come in one list. Filtering by stream number keeps their
        // order, which CompareTrack relies on.
        std::vector<mp4test::ProbePacket> mine;
        for (const auto& p : packets)
            if (p.stream == int(i))
                mine.push_back(p);
        // An empty string means agreement. Comparing with "" puts the text of the first difference
        // into the failure message.
        EXPECT_EQ("", CompareTrack(t, mine, streams[i], c.tracks[i], c.movieBoxOnly));
        // Makes sure that this clip really has empty samples, because CompareTrack skips them
        // silently and would pass without any.
        if (c.clip == "bw-zero-length") {
            int32_t empty = 0;
            for (int32_t n = 0; n < t.Index()->sampleCount; ++n)
                empty += t.Index()->SampleSize(n) == 0;
            EXPECT_GT(empty, 0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Mp4SampleTableTest, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<TableCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores in a
                             // parameter name, so "h264-aac" becomes "h264_aac". Clip names must
                             // remain distinct after this replacement.
                             std::string n = info.param.clip;
                             for (char& ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return n;
                         });

} // namespace

// Writes one movie for each angle and tkhd version, then compares Rotation() with the angle that
// ffprobe derives from the same matrix.
TEST(Mp4TrackRotationTest, AgreesWithTheDisplayMatrixFfprobeReads)
{
    auto avc = mp4test::SmallAvcStream();
    ASSERT_TRUE(avc);
    const auto dir = fixtures::ScratchDir("mp4-rotation");
    for (int degrees : {90, 180, 270}) {
        for (int version : {0, 1}) {
            fixtures::Mp4MovieSpec plan;
            fixtures::Mp4TrackSpec t;
            t.timeScale = avc->timeScale;
            t.width = avc->width;
            t.height = avc->height;
            t.sampleEntry = fixtures::VisualSampleEntry("avc1", avc->width, avc->height);
            t.sampleEntry.Add(fixtures::AvcC({avc->sps}, {avc->pps}));
            t.samples = avc->samples;
            t.matrix = fixtures::RotationMatrix(degrees);
            // Version 1 of the box has 64-bit times and duration, which moves the matrix 12 bytes
            // further along than in version 0. Both layouts have to be read.
            t.tkhdVersion = version;
            plan.tracks.push_back(t);
            const auto path = dir / ("rot" + std::to_string(degrees) + "v" + std::to_string(version) + ".mp4");
            ASSERT_TRUE(fixtures::WriteMovie(path, plan));
            auto r = fixtures::RunProgram({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                           "stream_side_data=rotation", "-of", "csv=p=0", path.string()});
            ASSERT_EQ(r.exitCode, 0) << r.err;
            // ffprobe gives the counter-clockwise angle.
            const int theirs = ((-std::atoi(r.out.c_str())) % 360 + 360) % 360;
            auto movie = mp4test::OpenMovie(path);
            ASSERT_TRUE(movie && movie->tracks.size() == 1 && movie->tracks[0]->TrackBox());
            EXPECT_EQ(movie->tracks[0]->Rotation(), theirs) << degrees << " version " << version;
            // Checks the fixture itself: if the written matrix were wrong, both readers could
            // agree on a wrong angle.
            EXPECT_EQ(theirs, degrees);
        }
    }
    // With the error_code overload, a folder that cannot be removed does not throw and does not
    // fail the test.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}
