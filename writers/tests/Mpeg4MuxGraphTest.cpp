// The multiplexer in a graph, fed with elementary streams that ffmpeg made: what ffprobe,
// mediainfo and exiftool read from the file, that every frame decodes as it did before, and that
// the written sample tables describe the packets ffprobe finds.

#include "MuxGraph.h"
#include "fixtures/FileContents.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

extern "C" {
#include <libavutil/md5.h>
}

using namespace muxtest;
using namespace Mpeg4MuxNamespace;

namespace {

using Args = std::vector<std::string>;

// At 25 frames a second the default two seconds make 50 frames of 40 ms. Tests further down
// compare against those numbers literally, so a new default here has to be carried over to them.
Args TestVideo(const std::string& size = "320x240", const std::string& seconds = "2")
{
    return {"-f", "lavfi", "-i", "testsrc=size=" + size + ":rate=25:duration=" + seconds};
}

Args Tone(int rate = 48000, const std::string& seconds = "2")
{
    return {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=" + std::to_string(rate) + ":duration=" + seconds};
}

Args Join(std::initializer_list<Args> parts)
{
    Args out;
    for (const Args& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Two B-frames make decode order differ from display order, so the composition offsets get tested,
// and a key frame at least every 12 frames gives the 50-frame clip several sync samples.
const Args kX264 = {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-preset", "veryfast", "-g", "12", "-bf", "2"};

// Writes the digest as ffprobe does for -show_data_hash MD5, in lower-case hex behind "MD5:", so
// the two strings compare directly. The last snprintf starts at text + 30 and ends with its null
// at index 32, within the 40 characters.
std::string Md5(const Bytes& data)
{
    uint8_t digest[16];
    av_md5_sum(digest, data.data(), int(data.size()));
    char text[40];
    for (int i = 0; i < 16; ++i)
        std::snprintf(text + 2 * i, 3, "%02x", digest[i]);
    return std::string("MD5:") + text;
}

// The length-prefixed form of an Annex B access unit, written plainly.
Bytes LengthPrefixed(const Bytes& annexB)
{
    // Holds the offset of the first byte after each start code, not of the start code itself.
    std::vector<size_t> starts;
    for (size_t i = 0; i + 2 < annexB.size(); ++i)
        if (annexB[i] == 0 && annexB[i + 1] == 0 && annexB[i + 2] == 1)
            starts.push_back(i + 3);
    Bytes out;
    for (size_t k = 0; k < starts.size(); ++k) {
        // A unit ends where the next three-byte start code begins, three bytes before the next
        // recorded offset; the last one runs to the end of the data.
        size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : annexB.size();
        // Drops the extra leading zero of a four-byte start code and any zero padding. In 67 AA 00
        // 00 00 01 68 the match begins at the second zero, so the first would otherwise count as
        // part of the 67 unit. No H.264 unit ends in a zero byte, so no payload is lost.
        while (end > starts[k] && annexB[end - 1] == 0)
            --end;
        const size_t n = end - starts[k];
        // The length goes first as four bytes, high byte first: a unit of 300 bytes gets 00 00 01
        // 2C.
        out.push_back(BYTE(n >> 24));
        out.push_back(BYTE(n >> 16));
        out.push_back(BYTE(n >> 8));
        out.push_back(BYTE(n));
        out.insert(out.end(), annexB.begin() + long(starts[k]), annexB.begin() + long(end));
    }
    return out;
}

// Bit 0 of the second ADTS byte says that no checksum follows. With FF F1 it is set and the header
// is 7 bytes; with FF F0 two checksum bytes make it 9. The frame must hold at least its whole
// header, and only one header is removed.
Bytes WithoutAdts(const Bytes& frame)
{
    const size_t header = (frame[1] & 1) ? 7 : 9;
    return Bytes(frame.begin() + long(header), frame.end());
}

// VIDEOINFOHEADER2 has no room for a sequence header, and none is appended here. The parameter
// sets therefore reach the multiplexer only inside the samples, as start-code units.
CMediaType H264ByteStreamType(const StreamPackets& s)
{
    CMediaType mt;
    mt.SetType(&MEDIATYPE_Video);
    mt.SetSubtype(&MEDIASUBTYPE_H264);
    mt.SetFormatType(&FORMAT_VideoInfo2);
    VIDEOINFOHEADER2 vih{};
    vih.AvgTimePerFrame = s.frameDuration;
    vih.dwPictAspectRatioX = 4;
    vih.dwPictAspectRatioY = 3;
    vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih.bmiHeader.biWidth = s.width;
    vih.bmiHeader.biHeight = s.height;
    vih.bmiHeader.biCompression = MAKEFOURCC('H', '2', '6', '4');
    mt.SetFormat(reinterpret_cast<const BYTE*>(&vih), sizeof(vih));
    return mt;
}

// Takes the format fields from the avcC record: byte 1 is the profile, byte 3 the level, and the
// low two bits of byte 4 hold the length size minus one, so FF gives 4. A record too short for a
// field falls back to 0 for profile and level and to 4 for the length size.
CMediaType H264AvcCType(const StreamPackets& s)
{
    const Bytes& c = s.extradata;
    return Mpeg2VideoType(MEDIASUBTYPE_AVC1, s.width, s.height, c.size() > 1 ? c[1] : 0, c.size() > 3 ? c[3] : 0,
                          c.size() > 4 ? DWORD((c[4] & 3) + 1) : 4, SequenceHeaderFromAvcC(c), 4, 3, s.frameDuration);
}

CMediaType Mpeg2Type(const StreamPackets& s)
{
    return Mpeg2VideoType(MEDIASUBTYPE_MPEG2_VIDEO, s.width, s.height, 4, 8, 0, s.extradata, 4, 3, s.frameDuration);
}

CMediaType XvidType(const StreamPackets& s)
{
    return VideoInfoType(FourccSubtype('X', 'V', 'I', 'D'), s.width, s.height, 12, MAKEFOURCC('X', 'V', 'I', 'D'),
                         s.frameDuration);
}

CMediaType MjpegType(const StreamPackets& s)
{
    return VideoInfoType(FourccSubtype('M', 'J', 'P', 'G'), s.width, s.height, 24, MAKEFOURCC('M', 'J', 'P', 'G'),
                         s.frameDuration);
}

CMediaType AacType(const StreamPackets& s)
{
    return WaveType(WAVE_FORMAT_RAW_AAC1, WORD(s.channels), DWORD(s.sampleRate), 16);
}

// Unlike AacType, this hands over the stream's extradata behind the wave format, which raw AAC
// needs because its frames carry no ADTS header to describe them.
CMediaType AacConfigType(const StreamPackets& s)
{
    return WaveType(WAVE_FORMAT_RAW_AAC1, WORD(s.channels), DWORD(s.sampleRate), 16, s.extradata);
}

CMediaType Ac3Type(const StreamPackets& s)
{
    return WaveType(kWaveFormatDolbyAc3, WORD(s.channels), DWORD(s.sampleRate), 0, {}, MEDIASUBTYPE_DOLBY_AC3);
}

CMediaType Eac3Type(const StreamPackets& s)
{
    return WaveType(WAVE_FORMAT_UNKNOWN, WORD(s.channels), DWORD(s.sampleRate), 0, {}, MEDIASUBTYPE_DOLBY_DDPLUS);
}

CMediaType MpegAudioType(const StreamPackets& s)
{
    // MPEG1WAVEFORMAT: layer 2, ACM_MPEG_ID_MPEG1 in fwHeadFlags.
    Bytes extra(22, 0);
    // These are the low bytes of two little-endian words in the 22 bytes that MPEG1WAVEFORMAT adds
    // to WAVEFORMATEX. fwHeadLayer is at offset 0, and fwHeadFlags at 12, after the layer, the
    // four-byte bit rate, the mode, the mode extension and the emphasis.
    extra[0] = 2;
    extra[12] = 0x10;
    return WaveType(WAVE_FORMAT_MPEG, WORD(s.channels), DWORD(s.sampleRate), 0, extra);
}

CMediaType PcmType(const StreamPackets& s)
{
    return WaveType(WAVE_FORMAT_PCM, WORD(s.channels), DWORD(s.sampleRate), 16);
}

// One row of the codec table: how ffmpeg makes the clip, how the media type is built from the
// packets read back, and what each tool should then say. The last two members have defaults, so a
// row names them only when its codec needs them.
struct CodecCase {
    const char* name;
    Args args;
    const char* extension;
    bool video;
    std::function<CMediaType(const StreamPackets&)> type;
    std::function<Bytes(const Bytes&)> expectedData;  // null: stored as delivered
    const char* codecName;                            // ffprobe's
    const char* codecTag;
    const char* mediaInfoFormat;
    const char* exifCodec;  // exiftool's CompressorID or AudioFormat; empty: it names none
    bool wholeStreamHash = false;  // PCM: packets are not kept as delivered
    const char* sourceDecoder = "";  // the decoder ffmpeg picks for the stored kind
};

// Decodes the whole stream into a single hash, so the way the samples are cut into packets has no
// influence on the result.
std::string WholeStreamHash(const std::filesystem::path& file, const std::string& selector)
{
    auto r = fixtures::RunProgram({"ffmpeg", "-v", "error", "-nostdin", "-i", file.string(), "-map", "0:" + selector,
                                   "-f", "md5", "-"});
    return r.out;
}

class Mpeg4MuxCodecGraph : public ::testing::TestWithParam<CodecCase> {};

} // namespace

// Encodes a clip, reads its packets, plays them through the multiplexer into out.mp4 and then
// checks the file from three sides: what the tools name and count, whether the decoded frames
// match the clip's, and whether the sample tables agree with ffprobe packet by packet.
TEST_P(Mpeg4MuxCodecGraph, StoresEveryPacketSoThatToolsReadAndDecodeIt)
{
    const CodecCase& c = GetParam();
    const auto clip = Clip(c.args, c.extension);
    auto stream = ReadPackets(clip, c.video);
    ASSERT_TRUE(stream) << clip;
    ASSERT_FALSE(stream->packets.empty());
    const auto out = fixtures::ScratchDir(std::string("mp4mux-codec-") + c.name) / "out.mp4";
    {
        // The graph lives only inside this block, so it is destroyed before any tool opens the
        // file.
        MuxGraph g(out);
        ASSERT_EQ(g.AddSource(c.type(*stream), Script(*stream)), S_OK);
        ASSERT_EQ(g.ConnectWriter(), S_OK);
        HRESULT stop = E_FAIL;
        ASSERT_EQ(g.RunAndStop(&stop), EC_COMPLETE);
        EXPECT_EQ(stop, S_OK);
    }
    const std::string sel = c.video ? "v:0" : "a:0";
    auto probed = ProbeStream(out, sel, "stream=codec_name,codec_tag_string,nb_read_frames:format=duration");
    EXPECT_EQ(probed["codec_name"], c.codecName);
    EXPECT_EQ(probed["codec_tag_string"], c.codecTag);
    if (c.wholeStreamHash) {
        EXPECT_EQ(WholeStreamHash(out, sel), WholeStreamHash(clip, sel));
    } else {
        EXPECT_EQ(probed["nb_read_frames"], std::to_string(stream->packets.size()));
        // The decoder is forced for the source clip only. The output is decoded with whatever
        // ffmpeg picks from the stored kind, and both sides have to use the same decoder for the
        // hashes to be comparable.
        EXPECT_EQ(FrameHashes(out, sel), FrameHashes(clip, sel, c.sourceDecoder));
    }
    EXPECT_EQ(MediaInfo(out, c.video ? "Video;%Format%" : "Audio;%Format%"), c.mediaInfoFormat);
    if (c.video) {
        EXPECT_EQ(MediaInfo(out, "Video;%FrameCount%"), std::to_string(stream->packets.size()));
    }
    // The three tools agree on the length of the movie.
    const double seconds = std::stod(probed["duration"]);
    // Mediainfo gives milliseconds and ffprobe seconds, hence the division. The tolerance of 2 ms
    // leaves room for rounding. A duration missing from either tool arrives as an empty string, on
    // which stod throws and so fails the test.
    EXPECT_NEAR(std::stod(MediaInfo(out, "General;%Duration%")) / 1000, seconds, 0.002);
    const std::string exif = ExifTool(out, {"Duration", "HandlerType", c.video ? "CompressorID" : "AudioFormat"});
    const size_t at = exif.find("Duration: ");
    ASSERT_NE(at, std::string::npos) << exif;
    // The text "Duration: " is 10 characters long, and stod stops at the line break after the
    // number.
    EXPECT_NEAR(std::stod(exif.substr(at + 10)), seconds, 0.002);
    EXPECT_NE(exif.find(c.video ? "HandlerType: vide" : "HandlerType: soun"), std::string::npos) << exif;
    if (*c.exifCodec) {
        EXPECT_NE(exif.find(c.exifCodec), std::string::npos) << exif;
    }

    // The checks below pair the clip's packets with table rows one to one, which PCM does not
    // keep.
    if (c.wholeStreamHash)
        return;
    // The tables against the packets ffprobe reads, and the bytes against what was delivered.
    const Bytes file = fixtures::FileContents<Bytes>(out);
    auto tables = ReadTrackTables(file, 0);
    ASSERT_TRUE(tables);
    const auto packets = ProbePackets(out, sel);
    // Both sizes are asserted before the loop because it uses one index for the clip's packets,
    // the table rows and the probed packets.
    ASSERT_EQ(packets.size(), stream->packets.size());
    ASSERT_EQ(tables->rows.size(), packets.size());
    for (size_t i = 0; i < packets.size(); ++i) {
        SCOPED_TRACE("packet " + std::to_string(i));
        const TableRow& row = tables->rows[i];
        EXPECT_EQ(int64_t(row.offset), packets[i].pos);
        EXPECT_EQ(int64_t(row.size), packets[i].size);
        EXPECT_EQ(row.key, packets[i].key);
        // Times are compared relative to the first packet, because ffprobe may shift its
        // timestamps by the edit list while the rows count from their own origin.
        EXPECT_EQ(row.dts - tables->rows[0].dts, packets[i].dts - packets[0].dts);
        // The composition offset is pts minus dts, again relative to the first packet. If the
        // first has dts 0 and pts 28800, and another dts 14400 and pts 57600, their offsets are
        // 28800 and 43200, so the row's cts must be 14400 above the first row's.
        EXPECT_EQ(row.cts - tables->rows[0].cts, (packets[i].pts - packets[i].dts) - (packets[0].pts - packets[0].dts));
        const Bytes& delivered = stream->packets[i].data;
        // Kinds that the multiplexer rewrites are compared with a separately written conversion,
        // the others with the delivered bytes themselves.
        EXPECT_EQ(packets[i].hash, Md5(c.expectedData ? c.expectedData(delivered) : delivered));
    }
}

// H.264 appears twice because the container decides the packet form: ts yields start codes, and
// mkv yields length prefixes with an avcC record. Layer 2 audio is expected back as mp3, the name
// ffprobe gives it in MP4, so its source is decoded with mp3float too. The row names become test
// names and must stay unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Kinds, Mpeg4MuxCodecGraph,
    ::testing::Values(
        CodecCase{"H264AnnexB", Join({TestVideo(), kX264}), "ts", true, H264ByteStreamType, LengthPrefixed, "h264",
                  "avc1", "AVC", "avc1"},
        CodecCase{"H264LengthPrefixed", Join({TestVideo(), kX264}), "mkv", true, H264AvcCType, nullptr, "h264", "avc1",
                  "AVC", "avc1"},
        CodecCase{"Mpeg2Video", Join({TestVideo(), {"-c:v", "mpeg2video", "-g", "12", "-bf", "2"}}), "ts", true,
                  Mpeg2Type, nullptr, "mpeg2video", "mp4v", "MPEG Video", "mp4v"},
        CodecCase{"Mpeg4Part2", Join({TestVideo(), {"-c:v", "mpeg4", "-g", "12", "-bf", "0"}}), "avi", true,
                  XvidType, nullptr, "mpeg4", "mp4v", "MPEG-4 Visual", "mp4v"},
        CodecCase{"PhotoJpeg", Join({TestVideo("320x240", "0.6"), {"-c:v", "mjpeg", "-q:v", "5"}}), "avi", true,
                  MjpegType, nullptr, "mjpeg", "jpeg", "JPEG", "jpeg"},
        CodecCase{"AacAdts", Join({Tone(), {"-c:a", "aac", "-b:a", "96k"}}), "aac", false, AacType, WithoutAdts,
                  "aac", "mp4a", "AAC", "mp4a"},
        CodecCase{"Ac3", Join({Tone(48000), {"-ac", "2", "-c:a", "ac3", "-b:a", "192k"}}), "ac3", false, Ac3Type,
                  nullptr, "ac3", "ac-3", "AC-3", ""},
        CodecCase{"Eac3", Join({Tone(48000), {"-ac", "2", "-c:a", "eac3", "-b:a", "192k"}}), "eac3", false,
                  Eac3Type, nullptr, "eac3", "ec-3", "E-AC-3", ""},
        CodecCase{"MpegAudio", Join({Tone(48000), {"-ac", "2", "-c:a", "mp2", "-b:a", "192k"}}), "mp2", false,
                  MpegAudioType, nullptr, "mp3", "mp4a", "MPEG Audio", "mp4a", false, "mp3float"},
        CodecCase{"Pcm", Join({Tone(48000), {"-ac", "2", "-c:a", "pcm_s16le"}}), "wav", false, PcmType, nullptr,
                  "pcm_s16le", "sowt", "PCM", "sowt", true}),
    [](const ::testing::TestParamInfo<CodecCase>& info) { return info.param.name; });

// Packets from an m4a clip have no ADTS headers, so this covers the path where the AAC
// configuration comes from the media type instead of the samples.
TEST(Mpeg4MuxGraph, RawAacWithItsConfigurationDecodesAsBefore)
{
    const auto m4a = Clip(Join({Tone(44100), {"-c:a", "aac", "-b:a", "96k"}}), "m4a");
    auto stream = ReadPackets(m4a, false);
    ASSERT_TRUE(stream);
    ASSERT_GE(stream->extradata.size(), 2u);
    const auto out = fixtures::ScratchDir("mp4mux-aac-config") / "out.mp4";
    {
        MuxGraph g(out);
        ASSERT_EQ(g.AddSource(AacConfigType(*stream), Script(*stream)), S_OK);
        ASSERT_EQ(g.ConnectWriter(), S_OK);
        ASSERT_EQ(g.RunAndStop(), EC_COMPLETE);
    }
    auto a = ProbeStream(out, "a:0", "stream=codec_name,sample_rate,nb_read_frames,time_base");
    EXPECT_EQ(a["codec_name"], "aac");
    EXPECT_EQ(a["sample_rate"], "44100");
    // A time base of one sample lets audio times be stored without rounding.
    EXPECT_EQ(a["time_base"], "1/44100");
    EXPECT_EQ(a["nb_read_frames"], std::to_string(stream->packets.size()));
}

// Tries each unsupported type by connection, by QueryAccept and by calling CheckMediaType
// directly. The direct call is needed for the exact error code, since QueryAccept turns every
// refusal into S_FALSE.
TEST(Mpeg4MuxGraph, RefusesKindsNoHandlerTakes)
{
    const auto out = fixtures::ScratchDir("mp4mux-refused") / "out.mp4";
    MuxGraph g(out);
    const CMediaType refused[] = {
        VideoInfoType(MEDIASUBTYPE_HEVC, 320, 240, 24, MAKEFOURCC('H', 'E', 'V', 'C')),
        WaveType(WAVE_FORMAT_MPEGLAYER3, 2, 44100, 0),
        WaveType(WAVE_FORMAT_PCM, 2, 48000, 16, {}, MEDIASUBTYPE_PCM),
    };
    // Only the first two entries are refused. The third, plain PCM, is the counterexample checked
    // after the loop, which shows that the free input still accepts a supported type after the
    // failures.
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(FAILED(g.AddSource(refused[i], {})));
        EXPECT_EQ(g.FreeInput()->QueryAccept(&refused[i]), S_FALSE);
        CMediaType mt(refused[i]);
        EXPECT_EQ(static_cast<MuxInput*>(g.mux->GetPin(0))->CheckMediaType(&mt), VFW_E_TYPE_NOT_ACCEPTED);
    }
    EXPECT_EQ(g.FreeInput()->QueryAccept(&refused[2]), S_OK);
    // The failed connections must not have used up the input or added another.
    EXPECT_EQ(InputNames(g.mux), (std::vector<std::string>{"Input 1"}));
}

namespace {

// Line 21 byte pairs with odd parity: a pop-on caption "HI" shown at the end.
std::vector<scripted::Sample> CaptionScript(int pairs)
{
    // Counts the ones in the low seven bits and sets the top bit when that count is even, so the
    // whole byte has an odd number. 0x14 has two ones and becomes 0x94; 0x20 has one and stays as
    // it is.
    auto parity = [](BYTE b) {
        int ones = 0;
        for (int i = 0; i < 7; ++i)
            ones += (b >> i) & 1;
        return BYTE((b & 0x7F) | ((ones % 2) ? 0 : 0x80));
    };
    const BYTE codes[][2] = {{0x14, 0x20}, {0x14, 0x20}, {'H', 'I'}, {0x14, 0x2F}, {0x14, 0x2F}};
    std::vector<scripted::Sample> script;
    for (int i = 0; i < pairs; ++i) {
        const BYTE* c = i < 5 ? codes[i] : nullptr;
        // After the five scripted pairs come null pairs: 0x80 is a zero byte with its odd parity
        // bit set.
        Bytes pair = c ? Bytes{parity(c[0]), parity(c[1])} : Bytes{0x80, 0x80};
        // Times are in units of 100 ns, so 333667 is one frame at 29.97 per second. Each end is
        // computed like the next start, which leaves no gap or overlap between samples; 60 pairs
        // last about two seconds.
        script.push_back(scripted::Timed(pair, REFERENCE_TIME(i) * 333667, REFERENCE_TIME(i + 1) * 333667));
    }
    return script;
}

} // namespace

TEST(Mpeg4MuxGraph, ClosedCaptionsBecomeAc608Track)
{
    const auto out = fixtures::ScratchDir("mp4mux-c608") / "out.mov";
    CMediaType mt;
    mt.SetType(&MEDIATYPE_AUXLine21Data);
    mt.SetSubtype(&MEDIASUBTYPE_Line21_BytePair);
    mt.SetFormatType(&FORMAT_None);
    {
        MuxGraph g(out);
        ASSERT_EQ(g.AddSource(mt, CaptionScript(60), 64), S_OK);
        ASSERT_EQ(g.ConnectWriter(), S_OK);
        ASSERT_EQ(g.RunAndStop(), EC_COMPLETE);
    }
    auto s = ProbeStream(out, "s:0", "stream=codec_name,codec_tag_string,nb_read_packets");
    EXPECT_EQ(s["codec_name"], "eia_608");
    EXPECT_EQ(s["codec_tag_string"], "c608");
    // The null pairs count too: each delivered sample has to become a packet of its own.
    EXPECT_EQ(s["nb_read_packets"], "60");
    // Converting to SRT makes ffmpeg decode the captions, so finding the text shows that the byte
    // pairs survived with their order and parity.
    auto srt = fixtures::RunProgram({"ffmpeg", "-v", "error", "-nostdin", "-i", out.string(), "-f", "srt", "-"});
    EXPECT_NE(srt.out.find("HI"), std::string::npos) << srt.out << srt.err;
}

namespace {

// 2021-06-15 10:20:30 UTC.
constexpr uint64_t kRecorded = (1623752430ULL + 11644473600ULL) * 10000000ULL;

// Packets of both streams of one clip; an optional without a value means that the stream could not
// be read.
struct H264AacSet {
    std::filesystem::path clip;
    std::optional<StreamPackets> video, audio;
};

const H264AacSet& H264Aac()
{
    // The clip is encoded and read once, on first use, and the tests share it. They can therefore
    // compare files from separate runs byte count by byte count, and the returned reference stays
    // valid until the program ends.
    static const H264AacSet set = [] {
        H264AacSet s;
        s.clip = Clip(Join({TestVideo(), Tone(), kX264, {"-c:a", "aac", "-b:a", "96k"}}), "ts");
        s.video = ReadPackets(s.clip, true);
        s.audio = ReadPackets(s.clip, false);
        return s;
    }();
    return set;
}

// Muxes the H.264 and AAC set; configure runs on the filter before the graph runs.
HRESULT MuxH264Aac(const std::filesystem::path& out, const std::function<void(MuxGraph&)>& configure,
                   bool overwrite = true)
{
    const H264AacSet& set = H264Aac();
    if (!set.video || !set.audio)
        return E_FAIL;
    MuxGraph g(out, overwrite);
    // The video is connected first, and the tests that look into the boxes rely on it being track
    // 0.
    HRESULT hr = g.AddSource(H264ByteStreamType(*set.video), Script(*set.video));
    if (SUCCEEDED(hr))
        hr = g.AddSource(AacType(*set.audio), Script(*set.audio));
    if (SUCCEEDED(hr))
        hr = g.ConnectWriter();
    if (FAILED(hr))
        return hr;
    // Runs once the inputs and the writer are connected, so the callback can use the whole graph,
    // and before any sample flows.
    if (configure)
        configure(g);
    HRESULT stop = E_FAIL;
    // Another end code becomes E_FAIL, so a caller that sees S_OK knows both that the run
    // completed and that Stop succeeded.
    if (g.RunAndStop(&stop) != EC_COMPLETE)
        return E_FAIL;
    return stop;
}

Bytes ReadFile(const std::filesystem::path& file)
{
    return fixtures::FileContents<Bytes>(file);
}

} // namespace

TEST(Mpeg4MuxGraph, RecordingMetadataAndRotationReachTheTools)
{
    const auto out = fixtures::ScratchDir("mp4mux-metadata") / "out.mp4";
    ASSERT_EQ(MuxH264Aac(out,
                         [](MuxGraph& g) {
                             // A turn of -270 degrees equals one of 90 (-270 + 360). Mediainfo and
                             // exiftool report 90, while ffprobe counts the other way and reports
                             // -90.
                             g.control->SetRotation(-270);
                             // Each 64-bit time is passed as its low and high halves. The 120 is a
                             // zone offset in minutes and appears as +0200. The second time is
                             // taken as local already: the expected date keeps 10:20:30 and only
                             // gains the offset.
                             g.control->SetMetadata(DWORD(kRecorded), DWORD(kRecorded >> 32), DWORD(kRecorded),
                                                    DWORD(kRecorded >> 32), 120, 0, 0, 48.85837, 2.294481, 35.5, 2,
                                                    0.0, "Sony", "HDR-CX405");
                         }),
              S_OK);
    auto format = ProbeStream(out, "v:0", "format_tags=creation_time,make,model,date,location:format=duration");
    EXPECT_EQ(format["TAG:creation_time"], "2021-06-15T10:20:30.000000Z");
    EXPECT_EQ(format["TAG:make"], "Sony");
    EXPECT_EQ(format["TAG:model"], "HDR-CX405");
    EXPECT_EQ(format["TAG:date"], "2021-06-15T10:20:30+0200");
    EXPECT_EQ(format["TAG:location"], "+48.858370+002.294481+035.500/");
    EXPECT_NEAR(std::stod(format["duration"]), 2.03, 0.05);
    auto video = ProbeStream(out, "v:0", "stream=nb_read_frames:stream_side_data=rotation");
    EXPECT_EQ(video["nb_read_frames"], "50");
    EXPECT_EQ(video["rotation"], "-90");

    // The video starts a little after the audio: its empty edit counts in mediainfo's frame count.
    EXPECT_EQ(MediaInfo(out, "Video;%Rotation%|%Source_FrameCount%|%Width%x%Height%"), "90.000|50|320x240");
    EXPECT_EQ(MediaInfo(out, "General;%Encoded_Date%"), "2021-06-15 10:20:30 UTC");
    const std::string exif =
        ExifTool(out, {"CreateDate", "Make", "Model", "GPSCoordinates", "Rotation", "ContentCreateDate", "ImageSize"});
    EXPECT_NE(exif.find("CreateDate: 2021:06:15 10:20:30"), std::string::npos) << exif;
    EXPECT_NE(exif.find("Make: Sony"), std::string::npos) << exif;
    EXPECT_NE(exif.find("Model: HDR-CX405"), std::string::npos) << exif;
    EXPECT_NE(exif.find("GPSCoordinates: 48.85837 2.294481 35.5"), std::string::npos) << exif;
    EXPECT_NE(exif.find("Rotation: 90"), std::string::npos) << exif;
    EXPECT_NE(exif.find("ContentCreateDate: 2021:06:15 10:20:30+02:00"), std::string::npos) << exif;
}

TEST(Mpeg4MuxGraph, WithoutACreationTimeTheHeadersSayUnset)
{
    const auto out = fixtures::ScratchDir("mp4mux-no-date") / "out.mp4";
    ASSERT_EQ(MuxH264Aac(out, nullptr), S_OK);
    const Bytes file = ReadFile(out);
    auto mvhd = Find(file, {"moov", "mvhd"});
    ASSERT_TRUE(mvhd);
    // In a version 0 header the creation time follows the four bytes of version and flags, and the
    // modification time comes after it at offset 8. Zero is the value for an unset time.
    EXPECT_EQ(Be32(mvhd->Data(file) + 4), 0u);
    EXPECT_EQ(Be32(mvhd->Data(file) + 8), 0u);
    for (size_t t = 0; t < 2; ++t) {
        // This is the whole trak box of track t; the loop below picks the real tkhd from its
        // children.
        auto tkhd = Find(file, {"moov", "trak"}, t);
        ASSERT_TRUE(tkhd);
        for (const Box& b : ChildrenOf(file, *tkhd))
            if (b.type == "tkhd") {
                EXPECT_EQ(Be32(b.Data(file) + 4), 0u);
                EXPECT_EQ(Be32(b.Data(file) + 8), 0u);
            }
    }
    auto mdhd = Find(file, {"moov", "trak", "mdia", "mdhd"});
    ASSERT_TRUE(mdhd);
    EXPECT_EQ(Be32(mdhd->Data(file) + 4), 0u);
    auto tags = ProbeStream(out, "v:0", "format_tags=creation_time,date");
    EXPECT_EQ(tags.count("TAG:creation_time"), 0u);
    EXPECT_EQ(tags.count("TAG:date"), 0u);
    EXPECT_NE(ExifTool(out, {"CreateDate"}).find("CreateDate: 0000:00:00 00:00:00"), std::string::npos);
}

// Separates two lengths: the mdhd duration covers the media alone, while the tkhd duration covers
// the edit list, which for the late video includes an empty edit in front.
TEST(Mpeg4MuxGraph, MediaDurationIsTheSpanAndTrackDurationTheEdits)
{
    const auto out = fixtures::ScratchDir("mp4mux-durations") / "out.mp4";
    ASSERT_EQ(MuxH264Aac(out, nullptr), S_OK);
    const Bytes file = ReadFile(out);
    const H264AacSet& set = H264Aac();
    // The video starts after the audio (its first frame is later in the stream).
    const REFERENCE_TIME audioStart = set.audio->packets.front().start;
    // Packets come in decode order, so the earliest start has to be searched for and not read from
    // the first packet.
    REFERENCE_TIME videoStart = set.video->packets.front().start;
    for (const Packet& p : set.video->packets)
        videoStart = std::min(videoStart, p.start);
    ASSERT_GT(videoStart, audioStart);
    const REFERENCE_TIME lateBy = set.video->packets.front().start - audioStart;

    auto trak = Find(file, {"moov", "trak"}, 0);
    ASSERT_TRUE(trak);
    std::optional<Box> tkhd, edts, mdia;
    for (const Box& b : ChildrenOf(file, *trak)) {
        if (b.type == "tkhd")
            tkhd = b;
        if (b.type == "edts")
            edts = b;
        if (b.type == "mdia")
            mdia = b;
    }
    ASSERT_TRUE(tkhd && edts && mdia);
    auto elst = ChildrenOf(file, *edts).at(0);
    // After version and flags comes the entry count at 4, then entries of 12 bytes: duration,
    // media time and rate. The first duration is thus at 8, its media time at 12 and the second
    // duration at 20. A media time of -1 marks an empty edit.
    const BYTE* e = elst.Data(file);
    ASSERT_EQ(Be32(e + 4), 2u);
    const uint32_t empty = Be32(e + 8), media = Be32(e + 20);
    EXPECT_EQ(int32_t(Be32(e + 12)), -1);
    // Converts 100 ns units to 360000 ticks per second: a delay of 400000 units, 40 ms, becomes
    // 14400 ticks.
    EXPECT_EQ(empty, uint32_t(lateBy * 360000 / 10000000));
    // The version 0 duration sits at 20, behind the flags, two times, the track ID and a reserved
    // field.
    const uint32_t trackDuration = Be32(tkhd->Data(file) + 20);
    // The edits are rounded to ticks separately, so their sum may be one off.
    EXPECT_NEAR(double(trackDuration), double(empty) + media, 1.0);
    auto mdhd = ChildrenOf(file, *mdia).at(0);
    ASSERT_EQ(mdhd.type, "mdhd");
    const uint32_t scale = Be32(mdhd.Data(file) + 12), mediaDuration = Be32(mdhd.Data(file) + 16);
    EXPECT_EQ(scale, 360000u);
    // Fifty frames of 40 ms.
    EXPECT_EQ(mediaDuration, 2u * 360000u);
    EXPECT_NEAR(double(media), double(mediaDuration), 1.0);
}

TEST(Mpeg4MuxGraph, OverwritingALongerFileAndASecondRunLeaveNoStaleBytes)
{
    const auto dir = fixtures::ScratchDir("mp4mux-overwrite");
    const auto fresh = dir / "fresh.mp4";
    ASSERT_EQ(MuxH264Aac(fresh, nullptr), S_OK);
    const Bytes expected = ReadFile(fresh);
    // Checks the order of the top-level boxes and whether their sizes add up to the file's length;
    // bytes left behind the last box would break the sum.
    auto topLevelCovers = [](const Bytes& b) {
        size_t total = 0;
        std::string types;
        for (const Box& box : Children(b, 0, b.size())) {
            total += box.size;
            types += box.type + " ";
        }
        EXPECT_EQ(types, "ftyp mdat moov ");
        return total == b.size();
    };
    EXPECT_TRUE(topLevelCovers(expected));

    // A longer file in the way, and the file writer not asked to truncate.
    const auto out = dir / "out.mp4";
    {
        std::ofstream old(out, std::ios::binary);
        // Four MiB is far longer than the finished movie, so an old tail would show in the file
        // size.
        const std::string junk(4 * 1024 * 1024, 'x');
        old << junk;
    }
    ASSERT_EQ(MuxH264Aac(out, nullptr, false), S_OK);
    Bytes written = ReadFile(out);
    EXPECT_EQ(written.size(), expected.size());
    EXPECT_TRUE(topLevelCovers(written));
    EXPECT_EQ(ProbeStream(out, "v:0", "stream=nb_read_frames")["nb_read_frames"], "50");

    // Two runs of one graph into one output.
    const auto twice = dir / "twice.mp4";
    {
        const H264AacSet& set = H264Aac();
        MuxGraph g(twice, false);
        ASSERT_EQ(g.AddSource(H264ByteStreamType(*set.video), Script(*set.video)), S_OK);
        ASSERT_EQ(g.AddSource(AacType(*set.audio), Script(*set.audio)), S_OK);
        ASSERT_EQ(g.ConnectWriter(), S_OK);
        ASSERT_EQ(g.RunAndStop(), EC_COMPLETE);
        const size_t first = ReadFile(twice).size();
        LONGLONG position = 0;
        CComPtr<IMediaSeeking> seeking;
        g.muxRef->QueryInterface(IID_PPV_ARGS(&seeking));
        seeking->GetCurrentPosition(&position);
        // After the run the position must have passed 1.9 s of the two-second clip, in units of
        // 100 ns.
        EXPECT_GT(position, 20000000 - 1000000);
        // Metadata set after a run reaches the next run's file.
        g.control->SetMetadata(DWORD(kRecorded), DWORD(kRecorded >> 32), 0, 0, 1500, 0, 0, 400.0, 400.0, -1e9, 0,
                               0.0, "", "");
        // The same connected graph runs again. The zone of 1500 minutes and the coordinates of 400
        // are out of range and must leave no trace: the growth checked below has room only for a
        // date without a zone, such as 2021-06-15T10:20:30.
        ASSERT_EQ(g.RunAndStop(), EC_COMPLETE);
        written = ReadFile(twice);
        // The same movie with one more text box: '\xA9day' of 19 characters.
        EXPECT_EQ(written.size(), first + 12 + 19);
    }
    EXPECT_TRUE(topLevelCovers(written));
    EXPECT_EQ(ProbeStream(twice, "v:0", "format_tags=creation_time")["TAG:creation_time"],
              "2021-06-15T10:20:30.000000Z");
    EXPECT_EQ(FrameHashes(twice, "v:0"), FrameHashes(H264Aac().clip, "v:0"));
}
