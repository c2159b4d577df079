/*
 * Checks the handlers that turn stored samples into the bytes a decoder is given: NAL units behind
 * start codes, configuration data in front of the first sample, swapped audio or an unchanged
 * copy. A handler is built from a configuration record, StartStream marks the beginning of a run,
 * and WriteData then converts one sample at a time into a buffer sized with MaxOutputSize. The
 * short tests compare exact bytes and watch guard bytes behind the buffer. The last part converts
 * whole clips and has ffmpeg decode both the result and the original file, whose frames must
 * match.
 */
#include "core/mp4/Mp4FormatHandler.h"
#include "core/mp4/Mp4SampleDescription.h"
#include "core/testsupport/Mp4TestFixtures.h"

#include "fixtures/Tools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

using fixtures::Bytes;
using fixtures::Mp4Box;
using namespace Mpeg4DemuxNamespace;

namespace {

constexpr uint8_t kCanary = 0xC5;

SharedByteArray Shared(const Bytes& b)
{
    SharedByteArray a;
    a.Assign(b.data(), b.size());
    return a;
}

// Runs WriteData over one sample held in memory, into a buffer of the given capacity followed by
// guard bytes that must stay untouched.
struct Written {
    // The return value of WriteData: the number of bytes written, or 0 when the sample could not
    // be written. The output below is cut to this length.
    int32_t result;
    Bytes out;
    bool guardIntact;
};

// The sample sits behind filler bytes, at offset 3 unless told otherwise, so a handler that
// ignored the position would produce visibly wrong output.
Written Write(FormatHandler& h, const Bytes& sample, int32_t capacity, int64_t at = 3)
{
    Bytes file(size_t(at), 0xEE);
    file.insert(file.end(), sample.begin(), sample.end());
    mp4test::MemoryAtomReader source(file);
    AtomReader* reader = &source;
    // The buffer is 64 bytes longer than the handler is told. A write past the capacity lands in
    // memory the test owns and changes a guard byte.
    Bytes buffer(size_t(capacity) + 64, kCanary);
    Written w;
    w.result = h.WriteData(buffer.data(), capacity, &reader, at, int32_t(sample.size()));
    w.guardIntact = std::all_of(buffer.begin() + capacity, buffer.end(), [](uint8_t b) { return b == kCanary; });
    // The lower bound of 0 keeps a negative result from forming a range that ends before it
    // begins.
    w.out.assign(buffer.begin(), buffer.begin() + std::max(w.result, 0));
    return w;
}

// The low five bits of the first byte give the unit type: 0x67 is a sequence parameter set (7) and
// 0x68 a picture parameter set (8).
const Bytes kSps{0x67, 0x42, 0xC0, 0x1E, 0xDA, 0x02, 0x80};
const Bytes kPps{0x68, 0xCE, 0x3C, 0x80};

SharedByteArray AvcRecord(int lengthSize)
{
    return Shared(fixtures::AvcC({kSps}, {kPps}, lengthSize).Payload());
}

// Must be called with the same length size as AvcRecord, since the two results are passed to a
// handler as a pair.
int32_t RecordLength(int lengthSize)
{
    return int32_t(fixtures::AvcC({kSps}, {kPps}, lengthSize).Payload().size());
}

} // namespace

TEST(Mp4FormatHandlerTest, LengthPrefixesBecomeStartCodes)
{
    H264ByteStreamHandler h(AvcRecord(4), RecordLength(4));
    EXPECT_EQ(h.NalLengthSize(), 4);
    const Bytes sample{0, 0, 0, 5, 1, 2, 3, 4, 5, 0, 0, 0, 2, 6, 7};
    const Written w = Write(h, sample, h.MaxOutputSize(int32_t(sample.size())));
    // A four-byte prefix gives way to a four-byte start code, so the size does not change: 4 + 5 +
    // 4 + 2 = 15.
    EXPECT_EQ(w.result, 15);
    EXPECT_EQ(w.out, (Bytes{0, 0, 0, 1, 1, 2, 3, 4, 5, 0, 0, 0, 1, 6, 7}));
    EXPECT_TRUE(w.guardIntact);
}

TEST(Mp4FormatHandlerTest, ShortPrefixesGrowTheOutput)
{
    for (int ls : {1, 2, 3}) {
        SCOPED_TRACE(ls);
        H264ByteStreamHandler h(AvcRecord(ls), RecordLength(ls));
        ASSERT_EQ(h.NalLengthSize(), ls);
        const std::vector<Bytes> units{{0x65, 1, 2, 3, 4}, {0x06, 9}, {0x01, 7, 7}};
        const Bytes sample = fixtures::LengthPrefixed(units, ls);
        const Written w = Write(h, sample, h.MaxOutputSize(int32_t(sample.size())));
        // Each of the three units grows by the difference between a start code and its prefix.
        // With one-byte prefixes, 13 bytes become 22.
        EXPECT_EQ(w.result, int32_t(sample.size()) + 3 * (4 - ls));
        Bytes expected;
        for (const auto& u : units) {
            expected.insert(expected.end(), {0, 0, 0, 1});
            expected.insert(expected.end(), u.begin(), u.end());
        }
        EXPECT_EQ(w.out, expected);
        EXPECT_TRUE(w.guardIntact);
    }
    H264ByteStreamHandler two(AvcRecord(2), RecordLength(2));
    // The bound must leave room for the parameter sets of the record as well as for the growth of
    // the sample.
    EXPECT_GE(two.MaxOutputSize(1000), 1000 + RecordLength(2) + 32);
}

TEST(Mp4FormatHandlerTest, ManySmallNalUnitsAreNeverDropped)
{
    // One-byte units behind one-byte prefixes: the output is 2.5 times the sample.
    for (int ls : {1, 2, 3, 4}) {
        SCOPED_TRACE(ls);
        H264ByteStreamHandler h(AvcRecord(ls), RecordLength(ls));
        std::vector<Bytes> units(4000, Bytes{0x09});
        const Bytes sample = fixtures::LengthPrefixed(units, ls);
        // Starting a run adds the parameter sets too, so MaxOutputSize has to cover both kinds of
        // growth in one call.
        h.StartStream();
        const Written w = Write(h, sample, h.MaxOutputSize(int32_t(sample.size())));
        // Each set has its own start code: 4 + 7 + 4 + 4 = 19 bytes.
        const int32_t parameterSets = 4 + int32_t(kSps.size()) + 4 + int32_t(kPps.size());
        // With one-byte prefixes, 8000 bytes of sample become 20000, and 20019 with the parameter
        // sets.
        EXPECT_EQ(w.result, parameterSets + 4000 * 5);
        EXPECT_TRUE(w.guardIntact);
    }
}

TEST(Mp4FormatHandlerTest, ParameterSetsLeadTheFirstSampleOfARun)
{
    H264ByteStreamHandler h(AvcRecord(4), RecordLength(4));
    const Bytes sample{0, 0, 0, 2, 0x65, 0x88};
    // No run has been started, so the sample is written without parameter sets, and a capacity of
    // 100 is plenty.
    Written plain = Write(h, sample, 100);
    EXPECT_EQ(plain.out, (Bytes{0, 0, 0, 1, 0x65, 0x88}));

    h.StartStream();
    Written first = Write(h, sample, h.MaxOutputSize(6));
    Bytes expected{0, 0, 0, 1};
    expected.insert(expected.end(), kSps.begin(), kSps.end());
    expected.insert(expected.end(), {0, 0, 0, 1});
    expected.insert(expected.end(), kPps.begin(), kPps.end());
    expected.insert(expected.end(), {0, 0, 0, 1, 0x65, 0x88});
    EXPECT_EQ(first.out, expected);
    // The sets are written once for each StartStream; the next sample goes out alone.
    Written second = Write(h, sample, 100);
    EXPECT_EQ(second.out, (Bytes{0, 0, 0, 1, 0x65, 0x88}));
}

TEST(Mp4FormatHandlerTest, NoWriteGoesPastTheCapacity)
{
    const Bytes sample{0, 0, 0, 2, 0x65, 0x88};
    // The complete output takes 19 bytes of parameter sets and 6 of sample, 25 in all. Every
    // capacity below that must give 0 and not a part of the stream.
    const int32_t full = 4 + int32_t(kSps.size()) + 4 + int32_t(kPps.size()) + 6;
    for (int32_t capacity = 0; capacity < full; ++capacity) {
        H264ByteStreamHandler h(AvcRecord(4), RecordLength(4));
        h.StartStream();
        const Written w = Write(h, sample, capacity);
        EXPECT_EQ(w.result, 0) << capacity;
        EXPECT_TRUE(w.guardIntact) << capacity;
        // The flag is spent even when the room was too small.
        EXPECT_EQ(Write(h, sample, 100).result, 6);
    }
    // The output would take 4 + 2 + 4 + 1 = 11 bytes. From a capacity of 6 the first unit fits and
    // the second does not, and the result must still be 0.
    for (int32_t capacity = 0; capacity < 9; ++capacity) {
        H264ByteStreamHandler h(AvcRecord(1), RecordLength(1));
        const Written w = Write(h, Bytes{2, 0x65, 0x88, 1, 0x06}, capacity);
        EXPECT_EQ(w.result, 0) << capacity;
        EXPECT_TRUE(w.guardIntact);
    }
    NoChangeHandler plain;
    // A plain copy follows the same rule: ten bytes do not go into nine, and none are reported.
    const Written w = Write(plain, Bytes(10, 1), 9);
    EXPECT_EQ(w.result, 0);
    EXPECT_TRUE(w.guardIntact);
}

TEST(Mp4FormatHandlerTest, DamagedSamplesAndRecordsGiveNothing)
{
    H264ByteStreamHandler h(AvcRecord(4), RecordLength(4));
    // The prefix announces nine bytes and three follow.
    EXPECT_EQ(Write(h, Bytes{0, 0, 0, 9, 1, 2, 3}, 100).result, 0);
    // As a signed number this prefix is -1, which a plain "greater than what is left" test would
    // let through.
    EXPECT_EQ(Write(h, Bytes{0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3}, 100).result, 0);
    // Trailing bytes no longer than a prefix are dropped.
    EXPECT_EQ(Write(h, Bytes{0, 0, 0, 1, 0x09, 0, 0, 0}, 100).out, (Bytes{0, 0, 0, 1, 0x09}));

    // A record whose lists run past its end.
    Bytes record = fixtures::AvcC({kSps}, {kPps}, 4).Payload();
    record.resize(record.size() - 2);
    H264ByteStreamHandler cut(Shared(record), int32_t(record.size()));
    cut.StartStream();
    const Written w = Write(cut, Bytes{0, 0, 0, 2, 0x65, 0x88}, 200);
    // The sample itself is sound, but the run has just started and the parameter sets cannot be
    // read, so nothing is written at all.
    EXPECT_EQ(w.result, 0);
    EXPECT_TRUE(w.guardIntact);

    Bytes hvcc = fixtures::HvcC({{33, {Bytes(30, 0x42)}}}).Payload();
    // The array announces a unit of 30 bytes, and with five removed it runs past the end of the
    // record.
    hvcc.resize(hvcc.size() - 5);
    H265ByteStreamHandler hevc(Shared(hvcc), int32_t(hvcc.size()));
    hevc.StartStream();
    EXPECT_EQ(Write(hevc, Bytes{0, 0, 0, 2, 0x26, 0x01}, 200).result, 0);

    // No usable length size at all.
    H264ByteStreamHandler none(Shared(Bytes{1, 2, 3}), 3);
    EXPECT_EQ(Write(none, Bytes{0, 0, 0, 2, 0x65, 0x88}, 100).result, 0);

    // A failing source.
    AtomReader* nothing = nullptr;
    BYTE out[16];
    // WriteData takes the address of the reader pointer. Here the address is valid and the reader
    // it leads to is null, which must give 0.
    EXPECT_EQ(h.WriteData(out, sizeof out, &nothing, 0, 6), 0);
}

TEST(Mp4FormatHandlerTest, HevcParameterSetsComeFromEveryArray)
{
    // The first byte of an HEVC unit holds the type shifted left by one, so 0x40, 0x42 and 0x44
    // are types 32, 33 and 34, matching the arrays below.
    const Bytes vps(6, 0x40), sps(8, 0x42), pps(3, 0x44);
    const Bytes record = fixtures::HvcC({{32, {vps}}, {33, {sps}}, {34, {pps}}}, 4).Payload();
    H265ByteStreamHandler h(Shared(record), int32_t(record.size()));
    EXPECT_EQ(h.NalLengthSize(), 4);
    h.StartStream();
    const Written w = Write(h, Bytes{0, 0, 0, 2, 0x26, 0x01}, h.MaxOutputSize(6));
    Bytes expected;
    // The sets must appear in the order of the arrays in the record, each behind its own start
    // code.
    for (const Bytes* u : {&vps, &sps, &pps}) {
        expected.insert(expected.end(), {0, 0, 0, 1});
        expected.insert(expected.end(), u->begin(), u->end());
    }
    expected.insert(expected.end(), {0, 0, 0, 1, 0x26, 0x01});
    EXPECT_EQ(w.out, expected);
}

TEST(Mp4FormatHandlerTest, DivxConfigurationLeadsTheFirstSample)
{
    const Bytes config{0, 0, 1, 0xB0, 0xF5, 0, 0, 1, 0xB5};
    DivxHandler h(Shared(config), int32_t(config.size()));
    // The bound is the sample plus the nine bytes of configuration. This data already contains its
    // start codes, so nothing else is added.
    EXPECT_EQ(h.MaxOutputSize(100), 109);
    const Bytes sample{0, 0, 1, 0xB6, 0x10};
    EXPECT_EQ(Write(h, sample, 5).out, sample);
    h.StartStream();
    // Configuration and sample need 9 + 5 = 14 bytes; 13 is one too few.
    Written short_ = Write(h, sample, 13);
    EXPECT_EQ(short_.result, 0);
    EXPECT_TRUE(short_.guardIntact);
    // The run is started again so that the next write leads with the configuration, whatever the
    // failed one did to the flag.
    h.StartStream();
    Written first = Write(h, sample, 14);
    Bytes expected = config;
    expected.insert(expected.end(), sample.begin(), sample.end());
    EXPECT_EQ(first.out, expected);
    EXPECT_EQ(Write(h, sample, 14).out, sample);
}

TEST(Mp4FormatHandlerTest, BigEndianAudioIsSwapped)
{
    BigEndianAudioHandler h;
    EXPECT_EQ(Write(h, Bytes{0x12, 0x34, 0x56, 0x78}, 4).out, (Bytes{0x34, 0x12, 0x78, 0x56}));
    // Samples are two bytes wide, so the unpaired fifth byte is dropped and the result is 4.
    const Written odd = Write(h, Bytes{0x12, 0x34, 0x56, 0x78, 0x9A}, 5);
    EXPECT_EQ(odd.result, 4);
    EXPECT_EQ(odd.out, (Bytes{0x34, 0x12, 0x78, 0x56}));
    CoreAACHandler aac;
    // Small samples get a fixed minimum of 8192 bytes, and a larger one gets its own size.
    EXPECT_EQ(aac.MaxOutputSize(100), 8192);
    EXPECT_EQ(aac.MaxOutputSize(9000), 9000);
}

TEST(Mp4FormatHandlerTest, MediaTypeChoosesTheHandler)
{
    mp4test::MemoryAtomReader src(Mp4Box::Full("stsd", 0, 0)
                                      .U32(1)
                                      .Add(fixtures::VisualSampleEntry("avc1", 64, 48).Add(fixtures::AvcC({kSps}, {kPps})))
                                      .Serialize());
    auto root = mp4test::MakeRoot(src);
    // The entries of "stsd" start after eight bytes of version, flags and count, so they are
    // scanned for from there.
    root->Child(0)->ScanChildren(8);
    Mp4TrackFormat f;
    ASSERT_TRUE(f.Parse(400000, root->Child(0)->Child(0)));

    AM_MEDIA_TYPE avc1{}, h264{};
    // Index 0 offers the samples as they are stored, with length prefixes, and index 1 offers them
    // with start codes. The choice between them decides the handler.
    ASSERT_TRUE(f.GetOutputMediaType(&avc1, 0));
    ASSERT_TRUE(f.GetOutputMediaType(&h264, 1));
    ASSERT_TRUE(f.SetOutputMediaType(avc1));
    FormatHandler* first = f.Handler();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(dynamic_cast<H264ByteStreamHandler*>(first), nullptr);
    // Length-prefixed samples pass unchanged.
    const Bytes sample{0, 0, 0, 2, 0x65, 0x88};
    first->StartStream();
    // A capacity of exactly six is enough even after StartStream, since this handler puts no
    // parameter sets in front.
    EXPECT_EQ(Write(*first, sample, 6).out, sample);
    ASSERT_TRUE(f.SetOutputMediaType(avc1));
    // Choosing the same type again keeps the existing handler, so a pointer taken earlier still
    // matches.
    EXPECT_EQ(f.Handler(), first);

    // The variable first is not used after this point, because another type brings another
    // handler.
    ASSERT_TRUE(f.SetOutputMediaType(h264));
    EXPECT_NE(dynamic_cast<H264ByteStreamHandler*>(f.Handler()), nullptr);
    EXPECT_EQ(f.OutputMediaType().subtype, MEDIASUBTYPE_H264);

    // This is a plain structure copy that shares the format block with h264, so only avc1 and h264
    // are freed at the end.
    AM_MEDIA_TYPE other = h264;
    other.subtype = MEDIASUBTYPE_YUY2;
    EXPECT_FALSE(f.SetOutputMediaType(other));
    // A refused type leaves no handler; the one chosen before does not stay in use.
    EXPECT_EQ(f.Handler(), nullptr);

    // The caller owns the handler that CreateHandler returns. It gives one with start codes even
    // though the refused type has just cleared the current handler.
    std::unique_ptr<FormatHandler> direct(f.CreateHandler());
    EXPECT_NE(dynamic_cast<H264ByteStreamHandler*>(direct.get()), nullptr);
    FreeMediaType(avc1);
    FreeMediaType(h264);
}

// ---------------------------------------------------------------------------------------------
// Elementary streams written by the handlers decode in ffmpeg to the frames of the original file.

namespace {

struct DecodeCase {
    std::string clip;
    std::string extension;  // of the elementary stream, for ffmpeg's raw demuxer
};

// googletest finds this function by the type of its argument and uses it to show a parameter as
// its clip name.
void PrintTo(const DecodeCase& c, std::ostream* os)
{
    *os << c.clip;
}

// The MD5 of each decoded frame, in output order.
std::vector<std::string> FrameHashes(const std::vector<std::string>& input, std::string* errors)
{
    std::vector<std::string> argv{"ffmpeg", "-v", "error", "-nostdin"};
    argv.insert(argv.end(), input.begin(), input.end());
    // The first video stream is chosen, and passthrough keeps ffmpeg from repeating or dropping
    // frames to hold a steady rate, so there is one hash for each decoded frame.
    argv.insert(argv.end(), {"-map", "0:v:0", "-fps_mode", "passthrough", "-f", "framemd5", "-"});
    auto r = fixtures::RunProgram(argv);
    *errors = r.err;
    std::vector<std::string> hashes;
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line)) {
        // Lines that begin with '#' are the header of the framemd5 output and carry no frame.
        if (line.empty() || line[0] == '#')
            continue;
        // The hash is the last field. The fields before it, such as timestamps, are left out
        // because a raw stream and a movie may time the same picture differently.
        hashes.push_back(line.substr(line.rfind(',') + 1));
    }
    return hashes;
}

} // namespace

class Mp4FormatHandlerDecodeTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(Mp4FormatHandlerDecodeTest, ElementaryStreamDecodesLikeTheFile)
{
    const DecodeCase& c = GetParam();
    std::string error;
    auto path = mp4test::FfmpegClipByName(c.clip, &error);
    ASSERT_TRUE(path) << error;
    auto movie = mp4test::OpenMovie(*path);
    ASSERT_TRUE(movie && !movie->tracks.empty());
    Mp4Track& t = *movie->tracks[0];
    ASSERT_TRUE(t.TrackBox()) << t.FailureStep();

    // The type a decoder wanting start codes would choose: index 1 for H.264 and HEVC.
    Mp4TrackFormat& f = *t.Format();
    AM_MEDIA_TYPE mt{};
    // MPEG-4 Part 2 samples have no length prefixes to replace, so that kind takes the type at
    // index 0.
    const int32_t index = f.kind == Mp4KindMpeg4Video ? 0 : 1;
    ASSERT_TRUE(f.GetOutputMediaType(&mt, index));
    ASSERT_TRUE(f.SetOutputMediaType(mt));
    FreeMediaType(mt);
    FormatHandler* h = f.Handler();
    ASSERT_NE(h, nullptr);

    const auto& index_ = *t.Index();
    // One buffer serves the whole track. MaxOutputSize grows with the sample, so the largest
    // sample gives a size that suits them all.
    std::vector<BYTE> buffer(size_t(h->MaxOutputSize(index_.largestSampleSize)));
    // The root box is itself a reader, and it is the one the sample offsets of the index are used
    // with.
    AtomReader* reader = movie->root.get();
    Bytes stream;
    // Called once before the loop, so the configuration is written in front of the first sample. A
    // raw stream has no header elsewhere to hold it.
    h->StartStream();
    for (int32_t n = 0; n < index_.sampleCount; ++n) {
        const int32_t written = h->WriteData(buffer.data(), int32_t(buffer.size()), &reader,
                                             index_.GetSampleOffset(n), index_.SampleSize(n));
        // A 0 means the sample was not converted, and the stream would then lack a frame.
        ASSERT_GT(written, 0) << "sample " << n;
        stream.insert(stream.end(), buffer.begin(), buffer.begin() + written);
    }
    const auto dir = fixtures::ScratchDir("mp4-es-" + c.clip);
    const auto es = dir / ("stream." + c.extension);
    ASSERT_TRUE(fixtures::WriteBytes(es, stream));

    std::string esErrors, fileErrors;
    const auto fromStream = FrameHashes({"-i", es.string()}, &esErrors);
    const auto fromFile = FrameHashes({"-i", path->string()}, &fileErrors);
    // ffmpeg runs at its error level, so text on its error output means it complained about the
    // data.
    EXPECT_EQ(esErrors, "");
    EXPECT_EQ(fileErrors, "");
    // Each sample holds one picture, so a different count would mean that some frames were not
    // decoded and the comparison below proves less.
    EXPECT_EQ(int32_t(fromFile.size()), index_.sampleCount);
    EXPECT_EQ(fromStream, fromFile);
    std::error_code ec;
    // The error code form does not throw, so a failed cleanup does not fail the test.
    std::filesystem::remove_all(dir, ec);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Mp4FormatHandlerDecodeTest,
                         testing::Values(DecodeCase{"h264-aac", "h264"}, DecodeCase{"h264-inband", "h264"},
                                         DecodeCase{"h264-avc3", "h264"}, DecodeCase{"hevc-hvc1", "hevc"},
                                         DecodeCase{"hevc-hev1", "hevc"}, DecodeCase{"mpeg4", "m4v"},
                                         DecodeCase{"mpeg4-xvid", "m4v"}),
                         [](const testing::TestParamInfo<DecodeCase>& info) {
                             // googletest does not accept a hyphen in a parameter name, so
                             // "h264-aac" becomes "h264_aac".
                             std::string n = info.param.clip;
                             for (char& ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return n;
                         });
