// DV audio extraction: the WAV of a whole file and of a range against ffmpeg's decode of the same
// frames, for every source kind, 48 kHz and 32 kHz 12-bit audio; files without audio; the range
// arithmetic.

#include "DvSourceTestSupport.h"

#include "dv/DVAudioExtractGraph.h"

#include "dshow/filters/DvDif.h"

#include <chrono>
#include <cmath>
#include <numeric>
#include <thread>

using namespace dvsrc;

namespace {

// Polls until the graph reports completion, then stops it. A result of 0 means that Run failed or
// that 60 seconds passed without an event, and it matches neither EC_COMPLETE nor another
// completion code.
LONG RunToEnd(CDVAudioExtractGraph& g)
{
    if (FAILED(g.Run()))
        return 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    LONG code = 0;
    LONG_PTR param = 0;
    while (std::chrono::steady_clock::now() < deadline && !g.CheckCompletion(&code, &param))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Also reached after a timeout, so the graph is stopped before Extract reads the WAV.
    g.Stop();
    return code;
}

// The defaults describe a failure. When Build fails, code, duration and wav keep them, and just
// the first three members are filled in.
struct Extracted {
    HRESULT built = E_FAIL;
    std::string error;
    bool noAudio = false;
    LONG code = 0;
    LONGLONG duration = 0;
    Wav wav;
};

// Extracts the whole file, or frames first..last when first is not negative.
Extracted Extract(const fs::path& source, bool raw, int64_t first = -1, int64_t last = -1)
{
    Extracted e;
    const auto out = fixtures::ScratchDir("extract") / "audio.wav";
    CDVAudioExtractGraph g;
    e.built = g.Build(source.c_str(), out.c_str(), raw);
    // The text and the flag are read before the early return, since the tests of failing files
    // look at them.
    e.error = g.GetErrorText();
    e.noAudio = g.HasNoAudio();
    if (FAILED(e.built))
        return e;
    // The range goes in after Build and before the duration is read, so e.duration is that of the
    // range. A negative first skips SetRange here; RangeArithmetic calls SetRange itself to test
    // one.
    if (first >= 0)
        g.SetRange(first, last);
    e.duration = g.GetDuration();
    e.code = RunToEnd(g);
    e.wav = ReadWav(out);
    return e;
}

// A raw DV clip of ffmpeg's pictures whose audio is rewritten as 12-bit four-channel audio at
// 32 kHz: a tone in the first stereo pair, another in the second.
fs::path TwelveBitClip(bool pal, int frames)
{
    auto dvFrames = dvtest::ReadRawFrames(dvtest::RawDvClip(pal, frames));
    std::vector<uint8_t> bytes;
    int64_t at = 0;
    for (size_t n = 0; n < dvFrames.size(); ++n) {
        // The count depends on the frame number: 32 kHz gives 1280 samples in each PAL frame, but
        // 1067.73 on average in an NTSC frame, so NTSC counts have to vary from frame to frame.
        dvtest::WriteFourChannelSound(dvFrames[n], dvdif::SamplesForFrame(32000, pal, LONGLONG(n)), at);
        bytes.insert(bytes.end(), dvFrames[n].begin(), dvFrames[n].end());
    }
    const auto path = fixtures::ScratchDir(pal ? "twelve-pal" : "twelve-ntsc") / "twelve.dv";
    dvtest::WriteBytes(path, bytes);
    return path;
}

// Samples per channel that each frame of the file carries (first stereo pair).
std::vector<size_t> FrameSamples(const fs::path& path)
{
    std::vector<size_t> counts;
    for (const auto& frame : ReadModel(path).frames) {
        dvdif::AudioInfo info;
        // A frame without readable audio still adds an entry, 0, so that an index into the result
        // stays a frame number.
        counts.push_back(dvdif::ReadAudioInfo(frame.data(), LONG(frame.size()), 0, &info) ? size_t(info.samples) : 0);
    }
    return counts;
}

// The clip is made through a plain function pointer, which lambdas without captures convert to, so
// no clip is made until its test runs.
struct WholeCase {
    const char* name;
    fs::path (*make)();
    bool raw;
    DWORD rate;
};
// GoogleTest finds this overload by argument type and prints the name instead of the bytes of the
// struct.
void PrintTo(const WholeCase& c, std::ostream* os) { *os << c.name; }

const WholeCase kWhole[] = {
    {"RawPal48k", [] { return dvtest::RawDvClip(true, 10); }, true, 48000},
    {"RawNtsc48k", [] { return dvtest::RawDvClip(false, 12); }, true, 48000},
    {"Type1Pal48k", [] { return dvtest::Type1AviClip(true, 10); }, false, 48000},
    {"Type1Ntsc48k", [] { return dvtest::Type1AviClip(false, 12); }, false, 48000},
    {"Type2Pal48k", [] { return dvtest::Type2AviClip(true, 10); }, false, 48000},
    {"Type2Ntsc48k", [] { return dvtest::Type2AviClip(false, 12); }, false, 48000},
    {"RawPal32kTwelveBit", [] { return TwelveBitClip(true, 10); }, true, 32000},
    {"RawNtsc32kTwelveBit", [] { return TwelveBitClip(false, 12); }, true, 32000},
};

class DVAudioExtractWholeGraph : public testing::TestWithParam<WholeCase> {};

} // namespace

TEST_P(DVAudioExtractWholeGraph, TheWavIsFfmpegsDecode)
{
    const auto source = GetParam().make();
    ASSERT_FALSE(source.empty());
    const Extracted e = Extract(source, GetParam().raw);
    ASSERT_EQ(e.built, S_OK) << e.error;
    EXPECT_EQ(e.code, EC_COMPLETE);
    // This and the 16 bits below also hold for the 12-bit four-channel clips: one stereo pair
    // comes out, widened to 16 bits.
    EXPECT_EQ(e.wav.channels, 2);
    EXPECT_EQ(e.wav.rate, GetParam().rate);
    EXPECT_EQ(e.wav.bits, 16);
    const auto expected = FfmpegDecode(source);
    // Without this check a decode that gave nothing would equal an empty WAV.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(e.wav.samples.size(), expected.size());
    // Sample for sample, with no tolerance. The comparison sits inside EXPECT_TRUE so that a
    // mismatch does not print the sample lists; the size check above gives the two lengths.
    EXPECT_TRUE(e.wav.samples == expected);
}

INSTANTIATE_TEST_SUITE_P(Sources, DVAudioExtractWholeGraph, testing::ValuesIn(kWhole),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {

// Both ends of the range are inclusive frame numbers, and the frame duration is in units of 100
// ns.
struct RangeCase {
    const char* name;
    fs::path (*make)();
    bool raw;
    int64_t first, last;
    LONGLONG frameDuration;
};
void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.name; }

// The row from frame 0 has no frame before its range, and two rows run to the clip's last frame,
// 11, so both ends of a file are covered.
const RangeCase kRanges[] = {
    {"RawPal", [] { return dvtest::RawDvClip(true, 12); }, true, 4, 8, 400000},
    {"RawPalFromTheStart", [] { return dvtest::RawDvClip(true, 12); }, true, 0, 3, 400000},
    {"RawNtsc", [] { return dvtest::RawDvClip(false, 12); }, true, 3, 11, 333667},
    {"Type1Ntsc", [] { return dvtest::Type1AviClip(false, 12); }, false, 5, 9, 333667},
    {"RawPal32kTwelveBit", [] { return TwelveBitClip(true, 12); }, true, 2, 11, 400000},
};

class DVAudioExtractRangeGraph : public testing::TestWithParam<RangeCase> {};

} // namespace

TEST_P(DVAudioExtractRangeGraph, HoldsTheFrameBeforeTheRangeToItsLastFrame)
{
    // The range's start sits 500 units before the first frame's own, so the sources begin with
    // the frame before it: the WAV holds frames first - 1 (or 0) to last.
    const RangeCase& c = GetParam();
    const auto source = c.make();
    const Extracted e = Extract(source, c.raw, c.first, c.last);
    ASSERT_EQ(e.built, S_OK) << e.error;
    EXPECT_EQ(e.code, EC_COMPLETE);
    // Raw DV counts its ranges in its own frames: 25 fps is not 29.97.
    EXPECT_EQ(e.duration, (c.last + 1 - c.first) * c.frameDuration);
    const auto counts = FrameSamples(source);
    // A range from frame 4 begins with frame 3; a range from frame 0 stays at 0.
    const int64_t from = std::max<int64_t>(c.first - 1, 0);
    // The sum of the frames in front gives the offset per channel. For RawPal 4 to 8, at 1920
    // samples a frame, begin is 3 * 1920 = 5760 and end is 9 * 1920 = 17280: six frames of sound,
    // although GetDuration reports five.
    const size_t begin = std::accumulate(counts.begin(), counts.begin() + from, size_t(0));
    const size_t end = std::accumulate(counts.begin(), counts.begin() + c.last + 1, size_t(0));
    const auto all = FfmpegDecode(source);
    // The decode interleaves two channels, so offsets per channel are doubled to index it.
    ASSERT_GE(all.size(), end * 2);
    const std::vector<int16_t> expected(all.begin() + long(begin * 2), all.begin() + long(end * 2));
    EXPECT_EQ(e.wav.samples.size(), expected.size());
    EXPECT_TRUE(e.wav.samples == expected);
}

INSTANTIATE_TEST_SUITE_P(Ranges, DVAudioExtractRangeGraph, testing::ValuesIn(kRanges),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DVAudioExtractGraph, ARangeOfATypeTwoFileStartsAtItsTimeAndEndsWithTheAudioChunk)
{
    // The audio stream starts exactly at the time of the frame before the first one asked for,
    // and ends with the whole audio chunk that holds the range's end.
    const auto source = dvtest::Type2AviClip(true, 12);
    const Extracted e = Extract(source, false, 4, 8);
    ASSERT_EQ(e.built, S_OK) << e.error;
    EXPECT_EQ(e.code, EC_COMPLETE);
    const auto all = FfmpegDecode(source);
    // Frames 3 to 8 at 1920 samples per channel: from 5760 up to 17280.
    const size_t begin = size_t(3 * 1920), end = size_t(9 * 1920);
    ASSERT_GE(e.wav.samples.size(), (end - begin) * 2);
    dvtest::AviFile avi;
    ASSERT_TRUE(dvtest::ReadAvi(source, &avi));
    // Stream 1 is the audio stream. Four bytes hold one 16-bit sample for both channels, so the
    // result is in samples per channel, like begin and end.
    const size_t largestChunk = *std::max_element(avi.streams[1].chunkSizes.begin(), avi.streams[1].chunkSizes.end()) / 4;
    EXPECT_LE(e.wav.samples.size(), (end - begin + largestChunk) * 2);
    // The comparison below reads as many values from the decode as the WAV holds, so the decode
    // has to reach that far.
    ASSERT_GE(all.size(), begin * 2 + e.wav.samples.size());
    EXPECT_TRUE(std::equal(e.wav.samples.begin(), e.wav.samples.end(), all.begin() + long(begin * 2)));
}

TEST(DVAudioExtractGraph, RangeArithmetic)
{
    const auto source = dvtest::Type2AviClip(false, 10);
    const auto out = fixtures::ScratchDir("extract-range") / "audio.wav";
    // D is the rounded frame time and T the rounded length of the whole file. T is 3336667 and 10
    // * D is 3336670, so the two must not be swapped in the expected values.
    const LONGLONG D = 333667, T = int64_t(10 * 10000000.0 * 1001 / 30000 + 0.5);
    struct Case {
        int64_t first, last;
        LONGLONG duration;
    };
    // The range starts and stops 500 units before the frame times. In the third case the start,
    // 3336170, moves back to T - D - 1000 = 3002000 while the stop stays at 4337171, which gives
    // 1335171. The fourth case gives 1, not a negative length.
    const Case cases[] = {
        {0, 9, 10 * D},                             // start -500, stop 10 D - 500
        {-3, 1, 2 * D},                             // a negative first frame counts as 0
        {10, 12, 13 * D - 500 - (T - D - 1000)},    // a start past the last frame moves before it
        {6, 3, 1},                                  // a range that ends before it starts
        {2, -1, T - (2 * D - 500)},                 // no last frame: to the end
    };
    // Each case gets its own graph, so SetRange starts from the full duration T; nothing is run.
    for (const Case& c : cases) {
        CDVAudioExtractGraph g;
        ASSERT_EQ(g.Build(source.c_str(), out.c_str(), false), S_OK) << g.GetErrorText();
        EXPECT_EQ(g.GetFrameDuration(), D);
        EXPECT_EQ(g.GetDuration(), T);
        g.SetRange(c.first, c.last);
        EXPECT_EQ(g.GetDuration(), c.duration) << c.first << ".." << c.last;
    }
}

TEST(DVAudioExtractGraph, ATypeTwoFileWithoutAudioSaysSo)
{
    const auto dir = fixtures::ScratchDir("extract-noaudio");
    auto bytes = dvtest::FileBytes(dvtest::Type2AviClip(true, 4));
    // The second 'strl' list describes the audio stream. Renaming it hides that stream, and as the
    // new tag is also four bytes long, the sizes and offsets in the file still fit.
    for (size_t i = 0, seen = 0; i + 4 < 65536; ++i)
        if (std::memcmp(&bytes[i], "strl", 4) == 0 && ++seen == 2) {
            std::memcpy(&bytes[i], "xxxx", 4);
            break;
        }
    dvtest::WriteBytes(dir / "video-only.avi", bytes);
    const Extracted e = Extract(dir / "video-only.avi", false);
    EXPECT_TRUE(FAILED(e.built));
    EXPECT_TRUE(e.noAudio);
    // A file without sound is told apart by the flag alone; the error text stays empty.
    EXPECT_EQ(e.error, "");
}

TEST(DVAudioExtractGraph, ARawFileWhoseFormatHasNoAudioModeGoesThroughTheTypeConnector)
{
    std::vector<std::vector<uint8_t>> frames;
    for (int n = 0; n < 3; ++n) {
        fixtures::DvFrameDesc desc;
        auto silent = fixtures::AauxSourcePack(DvSystem::Pal);
        // Sets the four bits of the audio mode field to all ones and leaves the upper bits of that
        // byte as they were.
        silent[2] |= 0x0F;
        desc.aauxSource = silent;
        frames.push_back(fixtures::MakeDvFrame(desc));
    }
    const auto dir = fixtures::ScratchDir("extract-silent");
    const auto path = dvtest::Write(dir, "silent.dv", DvSystem::Pal, frames, dvtest::Options(DvContainer::Raw));
    CDVAudioExtractGraph g;
    const HRESULT hr = g.Build(path.c_str(), (dir / "audio.wav").c_str(), true);
    CComPtr<IBaseFilter> connector;
    // The graph has to exist even if Build failed, because the search for the connector runs in
    // either case.
    ASSERT_TRUE(g.Graph());
    EXPECT_EQ(g.Graph()->FindFilterByName("DV Subtype Filter", &connector), S_OK) << g.GetErrorText();
    // Both outcomes are accepted: a graph that was built must run to its end, and one that was not
    // must give missing audio as the reason.
    if (SUCCEEDED(hr))
        EXPECT_EQ(RunToEnd(g), EC_COMPLETE);
    else
        EXPECT_TRUE(g.HasNoAudio()) << g.GetErrorText();
}

TEST(DVAudioExtractGraph, FailuresNameTheirStep)
{
    const auto out = fixtures::ScratchDir("extract-fail") / "audio.wav";
    CDVAudioExtractGraph avi;
    EXPECT_TRUE(FAILED(avi.Build("/nonexistent/clip.avi", out.c_str(), false)));
    EXPECT_EQ(avi.GetErrorText(), AviLoadFailureText(AviCannotOpen));
    // A file that cannot be opened must not be taken for one without sound.
    EXPECT_FALSE(avi.HasNoAudio());
    CDVAudioExtractGraph raw;
    EXPECT_EQ(raw.Build("/nonexistent/clip.dv", out.c_str(), true), E_FAIL);
    EXPECT_EQ(raw.GetErrorText(), "Could not load file in Raw DV Source");
}
