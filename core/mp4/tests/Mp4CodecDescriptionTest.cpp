/*
 * Checks the profile, size, frame rate, interlacing and audio details reported for a movie's
 * tracks. Hand-built parameter sets and sequence headers go straight to the describing functions,
 * while encoded clips and movies written from a plan are opened with a reader and asked for their
 * codec information. For the encoded clips ffprobe reads the same file, and its answers are
 * brought to the same form before they are compared. The clip table is built once to register the
 * tests and again inside each test, so its order and length must not vary between calls.
 */
#include "core/mp4/Mp4CodecDescription.h"

#include "core/testsupport/H264TestStreams.h"
#include "core/testsupport/MetaTestSupport.h"
#include "dshow/base/Errors.h"
#include "fixtures/GpsFixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

using namespace Mpeg4DemuxNamespace;
using fixtures::Bytes;

namespace {

// The fraction is not reduced, so 50/2 and 25/1 differ as text. Callers must reduce both sides the
// same way.
std::string Fraction(int64_t a, int64_t b) { return std::to_string(a) + "/" + std::to_string(b); }

} // namespace

TEST(Mp4CodecDescriptionTest, AvcParameterSets)
{
    using namespace h264test;
    struct Case {
        SpsSpec sps;
        const char* profile;
        uint32_t num, den;
        int32_t interlace;
        int32_t width, height;
    };
    // The unchanged spec stands for High at level 4.1, 1920x1088 and no timing; the others alter a
    // few fields of it.
    SpsSpec high;
    SpsSpec baseline;
    baseline.profile = 66;
    // Level 11 normally reads as 1.1. With this constraint bit set, a Baseline stream means level
    // 1b instead.
    baseline.constraints = 0x10;
    baseline.level = 11;
    SpsSpec timed;
    // A frame lasts two ticks, so the rate is 60000 / (2 * 1001), about 29.97. It is reported
    // unreduced as 60000/2002.
    timed.unitsInTick = 1001;
    timed.timeScale = 60000;
    SpsSpec fast = timed;
    // This would be 2000000 / 2, a million frames a second. Such a rate is dropped and reported as
    // 0/1, the same as no timing.
    fast.unitsInTick = 1;
    fast.timeScale = 2000000;
    SpsSpec multiview;  // a high profile whose chroma fields older lists pass over
    multiview.profile = 128;
    multiview.scalingLists = true;
    SpsSpec field;
    // Without frame-only coding a height unit covers two macroblock rows, so 34 * 2 * 16 gives the
    // same 1088 lines as the progressive specs.
    field.frameMbsOnly = false;
    field.heightUnits = 34;
    SpsSpec mbaff = field;
    // Macroblock-adaptive coding settles the stream as interlaced, 1. Field coding without it
    // leaves the question open, and that is reported as 2.
    mbaff.mbAdaptive = true;
    const Case cases[] = {
        {high, "High@L4.1", 0, 1, 0, 1920, 1088},         {baseline, "Baseline@L1b", 0, 1, 0, 1920, 1088},
        {timed, "High@L4.1", 60000, 2002, 0, 1920, 1088}, {fast, "High@L4.1", 0, 1, 0, 1920, 1088},
        {multiview, "Unknown@L4.1", 0, 1, 0, 1920, 1088}, {field, "High@L4.1", 0, 1, 2, 1920, 1088},
        {mbaff, "High@L4.1", 0, 1, 1, 1920, 1088},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sps.profile * 1000 + c.sps.timeScale);
        const Bytes es = WithStartCode(MakeSps(c.sps));
        Mp4VideoCodecInfo info;
        ASSERT_TRUE(DescribeAvcSample(es.data(), es.size(), &info));
        EXPECT_EQ(info.profileText, c.profile);
        EXPECT_EQ(info.frameRateNum, c.num);
        EXPECT_EQ(info.frameRateDen, c.den);
        EXPECT_EQ(info.interlace, c.interlace);
        EXPECT_EQ(info.width, c.width);
        EXPECT_EQ(info.height, c.height);
        EXPECT_EQ(info.sarWidth, 1);
    }

    // Picture timing: frame doubling and tripling, and interlacing when the SPS leaves it open.
    for (auto [picStruct, factor, interlace] : {std::tuple{7, 2, 0}, {8, 3, 0}, {1, 1, 1}, {0, 1, 0}}) {
        SCOPED_TRACE(picStruct);
        SpsSpec s = field;
        // The SPS must announce both the delay fields and pic_struct, since these decide where
        // pic_struct sits in the timing message.
        s.nalHrd = true;
        s.picStruct = true;
        Bytes es = WithStartCode(MakeSps(s));
        es.insert(es.end(), {0, 0, 0, 1, 0x68, 0xCE, 0x3C, 0x80});
        // The value goes into bits 10 to 7 of the last two bytes. For 7 the sum is 0x3C0, sent as
        // 03 C0.
        const uint32_t bits = uint32_t(picStruct) << 7 | 0x40;
        const Bytes timing = SeiNal({SeiMessage(1, {0, 0, uint8_t(bits >> 8), uint8_t(bits)})});
        es.insert(es.end(), timing.begin(), timing.end());
        Mp4VideoCodecInfo info;
        ASSERT_TRUE(DescribeAvcSample(es.data(), es.size(), &info));
        EXPECT_EQ(info.frameRateFactor, factor);
        // The same SPS without a timing message gives 2 in the table above, so a 0 or 1 here comes
        // from the message.
        EXPECT_EQ(info.interlace, interlace);
    }
    Mp4VideoCodecInfo info;
    // A picture parameter set alone carries no size or profile, so there is nothing to describe.
    const Bytes noSps{0, 0, 0, 1, 0x68, 0xCE};
    EXPECT_FALSE(DescribeAvcSample(noSps.data(), noSps.size(), &info));
    Bytes cut = WithStartCode(MakeSps(high));
    // Nine bytes, start code included, end the SPS early. A partial read must be reported as a
    // failure.
    cut.resize(9);
    EXPECT_FALSE(DescribeAvcSample(cut.data(), cut.size(), &info));
}

TEST(Mp4CodecDescriptionTest, MpegTwoSequenceHeaders)
{
    // 720x576, 4:3, 25 frames a second, then a sequence extension: Main@Main, interlaced.
    Bytes es{0, 0, 1, 0xB3, 0x2D, 0x02, 0x40, 0x23, 0xFF, 0xFF, 0xE0, 0x00,
             0, 0, 1, 0xB5, 0x14, 0x82, 0x00, 0x01, 0x00, 0x00};
    es.resize(1200, 0);
    Mp4VideoCodecInfo info;
    ASSERT_TRUE(DescribeMpeg2Sequence(es.data(), es.size(), &info));
    EXPECT_EQ(info.width, 720);
    EXPECT_EQ(info.height, 576);
    // The 4:3 picture is measured over 704 samples: 4/3 * 576/704 = 12/11. Over the full 720 it
    // would be 16/15.
    EXPECT_EQ(info.sarWidth, 12);
    EXPECT_EQ(info.sarHeight, 11);
    EXPECT_EQ(info.frameRateNum, 25u);
    EXPECT_EQ(info.profileText, "Main@Main");
    EXPECT_EQ(info.interlace, 1);
    // The high half of this byte is the aspect code and the low half the rate code, so 0x23 to
    // 0x13 changes the shape and keeps 25 frames a second.
    es[7] = 0x13;  // square samples
    // Only bit 0x08 differs from 0x82; the profile and chroma bits around it stay as they were.
    es[17] = 0x8A;  // progressive_sequence
    ASSERT_TRUE(DescribeMpeg2Sequence(es.data(), es.size(), &info));
    EXPECT_EQ(info.sarWidth, 1);
    EXPECT_EQ(info.interlace, 0);
    Bytes none(64, 0);
    EXPECT_FALSE(DescribeMpeg2Sequence(none.data(), none.size(), &info));
}

// A table of encoded clips: what the codec descriptions say beside what ffprobe reads, one test
// per clip.
namespace {

// One encode and what must be reported for it. A null audioProfile means the clip has no sound and
// the audio query must fail; an empty string means there is sound, but of a kind with no profile
// name.
struct ClipCase {
    const char* what;
    std::vector<std::string> args;
    const char* extension;
    const char* codec;
    const char* profile;
    int32_t interlace;
    const char* audioProfile;
    const char* channelText;
};

std::vector<ClipCase> ClipCases()
{
    // At 25 frames a second, 0.2 seconds gives the five frames that the test expects of every
    // clip.
    const std::vector<std::string> video{"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=0.2"};
    const std::vector<std::string> sine{"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=0.2"};
    // Puts the inputs before the encoding options, because ffmpeg applies options to the next file
    // named after them. Without audio, the sine input and "-shortest" are both left out.
    auto args = [&](std::vector<std::string> extra, bool audio = true) {
        std::vector<std::string> a = video;
        if (audio)
            a.insert(a.end(), sine.begin(), sine.end());
        a.insert(a.end(), extra.begin(), extra.end());
        if (audio)
            a.push_back("-shortest");
        return a;
    };
    return {
        {"H.264 High, AAC", args({"-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-ac", "2"}), "mp4",
         "H.264/AVC", "High@L1.1", 0, "LC", "L R"},
        {"H.264 Baseline, AC-3 5.1",
         args({"-c:v", "libx264", "-pix_fmt", "yuv420p", "-profile:v", "baseline", "-level", "3.0", "-c:a", "ac3",
               "-ac", "6"}),
         "mp4", "H.264/AVC", "Baseline@L3.0", 0, "", "L, C, R, SL, SR, LFE"},
        {"H.264 High 10", args({"-c:v", "libx264", "-pix_fmt", "yuv420p10le"}, false), "mp4", "H.264/AVC",
         "High 10@L1.1", 0, nullptr, nullptr},
        {"H.264 High 4:2:2, PCM", args({"-c:v", "libx264", "-pix_fmt", "yuv422p", "-c:a", "pcm_s16le"}), "mov",
         "H.264/AVC", "High 4:2:2@L1.1", 0, "", ""},
        {"H.264 interlaced", args({"-c:v", "libx264", "-pix_fmt", "yuv420p", "-x264-params", "interlaced=1"}, false),
         "mp4", "H.264/AVC", "High@L2.1", 1, nullptr, nullptr},
        {"HEVC Main 10", args({"-c:v", "libx265", "-pix_fmt", "yuv420p10le", "-x265-params", "log-level=none"}, false),
         "mp4", "H.265/HEVC", "Main 10@1/Main", 0, nullptr, nullptr},
        {"MPEG-4 Part 2", args({"-c:v", "mpeg4"}, false), "mp4", "MPEG-4 Part 2", "Simple@L1", 0, nullptr, nullptr},
        {"MPEG-2 interlaced 4:3",
         args({"-c:v", "mpeg2video", "-flags", "+ildct+ilme", "-aspect", "4:3", "-s", "720x576", "-b:v", "4M"}, false),
         "mp4", "MPEG-2", "Main@Main", 1, nullptr, nullptr},
        {"DV 16:9",
         args({"-c:v", "dvvideo", "-pix_fmt", "yuv420p", "-s", "720x576", "-aspect", "16:9", "-c:a", "pcm_s16be"}),
         "mov", "DV25", "", 1, "", ""},
    };
}

// The streams of a file as ffprobe reads them, one map per stream in file order.
std::vector<std::map<std::string, std::string>> ProbeStreams(const std::filesystem::path& path)
{
    // The output keeps its section marks and key names (nw=0, nk=0), since the loop below relies
    // on "[STREAM]" lines and key=value pairs.
    const auto r = fixtures::RunProgram({"ffprobe", "-v", "error", "-show_entries",
                                         "stream=codec_type,width,height,sample_aspect_ratio,r_frame_rate,"
                                         "sample_rate,channels,bit_rate",
                                         "-of", "default=nw=0:nk=0", path.string()});
    std::vector<std::map<std::string, std::string>> streams;
    std::istringstream lines(r.out);
    // Each "[STREAM]" line opens a new map and the pairs after it go into the last one. Pairs
    // before the first mark have no stream and are ignored.
    for (std::string line; std::getline(lines, line);) {
        if (line == "[STREAM]")
            streams.emplace_back();
        else if (const size_t eq = line.find('='); eq != std::string::npos && !streams.empty())
            streams.back().emplace(line.substr(0, eq), line.substr(eq + 1));
    }
    return streams;
}

// The parameter is an index into ClipCases, so a failing test is named by its row number; the
// trace adds the readable name.
class EncodedClip : public ::testing::TestWithParam<size_t> {};

} // namespace

TEST_P(EncodedClip, DescriptionAgreesWithFfprobe)
{
    if (!fixtures::HaveProgram("ffprobe"))
        GTEST_SKIP() << "ffprobe missing";
    const ClipCase c = ClipCases()[GetParam()];
    SCOPED_TRACE(c.what);
    std::string error;
    auto path = fixtures::FfmpegClip(c.args, c.extension, &error);
    ASSERT_TRUE(path) << error;
    auto reader = metatest::OpenReader(*path);
    ASSERT_NE(reader->VideoTrack(), nullptr);
    Mp4VideoCodecInfo v;
    ASSERT_EQ(reader->GetVideoCodecInfo(&v), S_OK);
    Mp4AudioCodecInfo a;
    // The result is kept and judged further down, because a clip without sound is expected to fail
    // here.
    const HRESULT audio = reader->GetAudioCodecInfo(&a);
    std::printf("%-26s %-13s %-16s %4dx%-4d %7s %11s %3d | %-5s %6d %2d %5d %s\n", c.what, v.codecName.c_str(),
                v.profileText.c_str(), v.width, v.height, Fraction(v.sarWidth, v.sarHeight).c_str(),
                Fraction(v.frameRateNum, v.frameRateDen).c_str(), v.interlace,
                c.audioProfile ? (a.formatCode == 4 ? "AAC" : a.formatCode == 3 ? "AC-3" : "PCM") : "-", a.sampleRate,
                a.channels, a.bitRateKbps, a.channelText.c_str());

    auto streams = ProbeStreams(*path);
    std::map<std::string, std::string> p, q;
    for (const auto& s : streams) {
        auto type = s.find("codec_type");
        if (type == s.end())
            continue;
        // The first stream of each kind is taken; later ones find the map filled and are passed
        // over.
        if (type->second == "video" && p.empty())
            p = s;
        else if (type->second == "audio" && q.empty())
            q = s;
    }
    EXPECT_EQ(v.codecName, c.codec);
    EXPECT_EQ(v.profileText, c.profile);
    EXPECT_EQ(v.interlace, c.interlace);
    // H.264 is described by its coded size, whole macroblocks (pairs of them when interlaced).
    const int32_t unit = v.codecName == "H.264/AVC" ? (v.interlace == 0 ? 16 : 32) : 1;
    // Rounds up to a whole unit: 120 lines become (120 + 15) / 16 * 16 = 128. The width goes
    // through the same unit, which is harmless for interlaced clips because 160 is already a
    // multiple of 32.
    auto coded = [&](const std::string& s) { return std::to_string((std::stoi(s) + unit - 1) / unit * unit); };
    EXPECT_EQ(std::to_string(v.width), coded(p["width"]));
    EXPECT_EQ(std::to_string(v.height), coded(p["height"]));
    EXPECT_EQ(v.frameCount, 5);
    // ffprobe prints its rate in lowest terms, while the description may keep a common factor. The
    // divisor is never zero, even for an unknown rate.
    const uint64_t g = Gcd64(v.frameRateNum, v.frameRateDen);
    EXPECT_EQ(Fraction(v.frameRateNum / g, v.frameRateDen / g), p["r_frame_rate"]);
    // The sample aspect where ffprobe measures it the same way (MPEG-2's is measured against 704).
    if (v.codecName == "MPEG-2") {
        EXPECT_EQ(Fraction(v.sarWidth, v.sarHeight), "12/11");
    } else if (v.codecName == "DV25") {
        // The shape of a DV picture is checked through the reader's wide flag and not as a sample
        // aspect.
        EXPECT_EQ(reader->dvWide, 1);
    } else {
        std::string sar = p["sample_aspect_ratio"];
        // "N/A" has no colon, so it must be replaced before the colon is looked up below;
        // otherwise the index would lie outside the string.
        if (sar == "N/A")
            sar = "1:1";
        sar[sar.find(':')] = '/';
        EXPECT_EQ(Fraction(v.sarWidth, v.sarHeight), sar);
    }
    if (!c.audioProfile) {
        EXPECT_EQ(audio, E_UNEXPECTED);
        // Without an audio stream the map q is empty, and the comparisons below would have nothing
        // to work on.
        return;
    }
    ASSERT_EQ(audio, S_OK);
    EXPECT_EQ(a.profileText, c.audioProfile);
    EXPECT_EQ(a.channelText, c.channelText);
    EXPECT_EQ(std::to_string(a.sampleRate), q["sample_rate"]);
    EXPECT_EQ(std::to_string(a.channels), q["channels"]);
    if (q["bit_rate"] != "N/A") {
        // ffprobe gives bits a second, hence the division. The margin is a tenth plus 2, so at 128
        // kbit/s the two may differ by 14.8.
        EXPECT_NEAR(a.bitRateKbps, std::stod(q["bit_rate"]) / 1000, std::stod(q["bit_rate"]) / 1000 * 0.1 + 2);
    }
}

// The end of the range is left out, so the last index is the last row. A new row in the table gets
// its test without a change here.
INSTANTIATE_TEST_SUITE_P(Mp4CodecDescriptionTest, EncodedClip, ::testing::Range<size_t>(0, ClipCases().size()));

// Sound stored as several mono PCM tracks is described as one sound with a channel for each track.
// The AAC movies after it check where the configuration and the bit rate come from.
TEST(Mp4CodecDescriptionTest, PcmTracksCountAsChannels)
{
    fixtures::Mp4MovieSpec plan;
    plan.quickTime = true;
    plan.tracks.push_back(fixtures::PlaceholderVideoTrack(3));
    for (int i = 0; i < 2; ++i) {
        fixtures::Mp4TrackSpec mono;
        mono.handler = "soun";
        mono.timeScale = 48000;
        mono.sampleEntry = fixtures::SoundSampleEntry("sowt", 1, 16, 48000);
        // 9600 bytes are 4800 samples of 16 bits, a tenth of a second at 48000.
        mono.samples.push_back({Bytes(9600, 0), 4800});
        plan.tracks.push_back(mono);
    }
    auto reader = metatest::OpenReader(metatest::WriteMovie("pcm-channels", "a.mov", plan));
    Mp4AudioCodecInfo a;
    ASSERT_EQ(reader->GetAudioCodecInfo(&a), S_OK);
    EXPECT_EQ(a.formatCode, 5);
    EXPECT_EQ(a.channels, 2);
    EXPECT_EQ(a.channelText, "CH1, CH2");
    // Both tracks count: 48000 * 16 * 2 = 1536000 bits a second.
    EXPECT_EQ(a.bitRateKbps, 1536);
    EXPECT_EQ(a.bitsPerSample, 16);

    // AAC of a configuration 0x12 0x10, from its "esds".
    fixtures::Mp4MovieSpec aac;
    aac.tracks.push_back(fixtures::PlaceholderVideoTrack(3));
    fixtures::Mp4TrackSpec t;
    t.handler = "soun";
    t.timeScale = 44100;
    // The bits of 0x12 0x10 read as 00010, 0100, 0010: object type 2, frequency index 4 for 44100
    // and channel configuration 2. The three values are checked at the end of the test.
    t.sampleEntry = fixtures::SoundSampleEntry("mp4a", 2, 16, 44100).Add(fixtures::Esds(0x40, 5, {0x12, 0x10}, 0, 128000));
    t.samples.push_back({Bytes(400, 0), 1024});
    aac.tracks.push_back(t);
    reader = metatest::OpenReader(metatest::WriteMovie("pcm-channels", "b.mp4", aac));
    ASSERT_EQ(reader->GetAudioCodecInfo(&a), S_OK);
    EXPECT_EQ(a.profileText, "LC");
    EXPECT_EQ(a.sampleRate, 44100);
    EXPECT_EQ(a.channelText, "L R");
    EXPECT_EQ(a.channels, 2);
    // The samples work out near 138 kbit/s (400 * 8 * 44100 / 1024), close to the stated 128, and
    // the stated rate is reported.
    EXPECT_EQ(a.bitRateKbps, 128);

    // A camera's "esds" that states 48 kbit/s for AAC of 188: the samples' own rate, as ffprobe gives it.
    fixtures::Mp4MovieSpec camera;
    camera.tracks.push_back(fixtures::PlaceholderVideoTrack(3));
    fixtures::Mp4TrackSpec wrong;
    wrong.handler = "soun";
    wrong.timeScale = 48000;
    wrong.sampleEntry =
        fixtures::SoundSampleEntry("mp4a", 2, 16, 48000).Add(fixtures::Esds(0x40, 5, {0x11, 0x90}, 0, 48000));
    // Each sample has 501 bytes for 1024 audio frames: 501 * 8 * 48000 / 1024 = 187875 bits a
    // second, which rounds to 188.
    for (int i = 0; i < 47; ++i)
        wrong.samples.push_back({Bytes(501, 0), 1024});
    camera.tracks.push_back(wrong);
    const auto cameraPath = metatest::WriteMovie("pcm-channels", "c.mp4", camera);
    auto cameraReader = metatest::OpenReader(cameraPath);
    Mp4AudioCodecInfo c;
    ASSERT_EQ(cameraReader->GetAudioCodecInfo(&c), S_OK);
    EXPECT_EQ(c.sampleRate, 48000);
    EXPECT_EQ(c.bitRateKbps, 188);
    int32_t object, frequency, config;
    // This asks the reader of the second movie, not the camera's. The camera's 0x11 0x90 would
    // give frequency index 3.
    ASSERT_EQ(reader->GetAacConfig(&object, &frequency, &config), S_OK);
    EXPECT_EQ(object, 2);
    EXPECT_EQ(frequency, 4);
    EXPECT_EQ(config, 2);
    Mp4VideoCodecInfo v;
    EXPECT_EQ(reader->GetVideoCodecInfo(&v), S_OK);
    // The placeholder video track that leads these movies is itself described as DV of 720x480.
    EXPECT_EQ(v.codecName, "DV25");
    EXPECT_EQ(v.width, 720);
    EXPECT_EQ(v.height, 480);
}
