// The stream type handlers: which types they take, their sample entries, and how they rewrite
// samples on their way into 'mdat'.

#include "MuxTestSupport.h"
#include "SampleFactory.h"

#include "core/testsupport/H264TestStreams.h"
#include "writers/AudioHandlers.h"
#include "writers/BitWriter.h"
#include "writers/DolbyHandlers.h"
#include "writers/FourccVideoHandler.h"
#include "writers/H264Handlers.h"
#include "writers/TypeHandlerFactory.h"
#include "writers/VideoHandlers.h"

#include <gtest/gtest.h>

#include <typeinfo>

using namespace muxtest;
using namespace Mpeg4MuxNamespace;

namespace {

// The sample entry a handler writes, inside a bare 'stsd'.
Bytes Entry(TypeHandler& h, int trackId = 1)
{
    // The bytes are copied only after the atom is closed. Dropping the 8 bytes of the 'stsd'
    // header leaves the entry's own size and type at the front.
    MemoryWriter out;
    {
        Atom stsd(&out, FourCC("stsd"));
        h.WriteSampleEntry(stsd, trackId, 1, h.TimeScale());
    }
    return Bytes(out.bytes.begin() + 8, out.bytes.end());
}

std::string EntryType(const Bytes& entry) { return std::string(entry.begin() + 4, entry.begin() + 8); }

// A child box of an entry (after its fixed fields).
std::optional<Box> EntryChild(const Bytes& entry, const std::string& type)
{
    // Describes the whole entry as a box that starts at 0 with its payload at 8, so that the
    // general box search can be used on it.
    const Box e{EntryType(entry), 0, 8, entry.size()};
    for (const Box& c : ChildrenOf(entry, e))
        if (c.type == type)
            return c;
    return std::nullopt;
}

// The decoder-specific information of an entry's 'esds'.
Bytes DecoderInfo(const Bytes& entry)
{
    auto esds = EntryChild(entry, "esds");
    if (!esds)
        return {};
    // Skips the version and flags of the 'esds' box.
    const BYTE* p = esds->Data(entry) + 4;
    const BYTE* end = entry.data() + esds->offset + esds->size;
    // ES descriptor: tag, size, ES ID, flags; then the decoder configuration's 13 bytes.
    auto skipHeader = [&](const BYTE*& q) {
        // Passes one tag byte and its length, whose bytes have the high bit set except for the
        // last.
        ++q;
        while (*q & 0x80)
            ++q;
        ++q;
    };
    skipHeader(p);
    // Two bytes of ES ID and one of flags.
    p += 3;
    skipHeader(p);
    // Object type, stream type, buffer size and two bit rates: 1 + 1 + 3 + 4 + 4 bytes.
    p += 13;
    // Tag 5 marks the decoder-specific information. Without it the result is empty.
    if (p >= end || *p != 0x05)
        return {};
    const BYTE* tag = p;
    skipHeader(p);
    size_t length = 0;
    for (const BYTE* q = tag + 1;; ++q) {
        // Each length byte adds seven bits: 80 80 80 05 gives 5, and 81 00 gives 128.
        length = (length << 7) | (*q & 0x7F);
        if (!(*q & 0x80))
            break;
    }
    return Bytes(p, p + length);
}

// Walks the same descriptors as DecoderInfo, but stops at the first byte of the decoder
// configuration. The entry must hold an 'esds'.
BYTE ObjectType(const Bytes& entry)
{
    auto esds = EntryChild(entry, "esds");
    const BYTE* p = esds->Data(entry) + 4;
    // Steps over the tag and the first length byte. The loop then looks at the byte just passed
    // and goes on while that one says more follow.
    p += 2;
    while (p[-1] & 0x80)
        ++p;
    p += 3;  // ES ID, flags
    p += 1;  // tag 4
    while (*p & 0x80)
        ++p;
    ++p;
    return *p;
}

Bytes Append(TypeHandler& h, const Bytes& sample, HRESULT* result = nullptr)
{
    MemoryWriter out;
    // Starts at -1 so that a handler that leaves the count untouched fails the size check below.
    LONG appended = -1;
    HRESULT hr;
    {
        Atom mdat(&out, FourCC("mdat"));
        hr = h.AppendSampleData(mdat, sample.data(), LONG(sample.size()), &appended);
    }
    if (result)
        *result = hr;
    // The reported count must match what went into 'mdat', without its 8-byte header. This holds
    // for refused samples too, where both are 0.
    EXPECT_EQ(size_t(appended), out.written - 8);
    return Bytes(out.bytes.begin() + 8, out.bytes.begin() + long(out.written));
}

// Builds a type from any mix of major type, subtype and format, including mismatched ones that the
// other helpers would not make.
CMediaType Typed(const GUID& major, const GUID& sub, const GUID& format, const Bytes& block)
{
    CMediaType mt;
    mt.SetType(&major);
    mt.SetSubtype(&sub);
    mt.SetFormatType(&format);
    mt.SetFormat(block.data(), ULONG(block.size()));
    return mt;
}

} // namespace

TEST(TypeHandlers, AcceptanceTable)
{
    // Parameter sets as the format block carries them, each after a two-byte length: 4 bytes of
    // SPS, then 3 of PPS.
    const Bytes avcSets = {0, 4, 0x67, 0x64, 0, 0x1F, 0, 3, 0x68, 0xEE, 0x3C};
    CMediaType rgb32 = VideoInfoType(MEDIASUBTYPE_RGB32, 64, 48, 32, BI_RGB);
    CMediaType rgb32Wrong = rgb32;
    // Four bytes more than the picture needs, to show that the sample size is checked.
    rgb32Wrong.lSampleSize += 4;
    // The 12 bytes after WAVEFORMATEX begin with the payload type: 0 is raw AAC, while the 1 set
    // below stands for ADTS.
    CMediaType heaacRaw = WaveType(WAVE_FORMAT_MPEG_HEAAC, 2, 48000, 16, Bytes(12, 0));
    Bytes adtsPayload(12, 0);
    adtsPayload[0] = 1;
    CMediaType heaacAdts = WaveType(WAVE_FORMAT_MPEG_HEAAC, 2, 48000, 16, adtsPayload);
    CMediaType uvc = Typed(MEDIATYPE_Video, MEDIASUBTYPE_H264, FORMAT_UVCH264Video, Bytes(40, 0));
    struct Case {
        const char* name;
        CMediaType mt;
        const char* handler;  // null: refused
    };
    // Some subtypes appear more than once because the subtype alone does not decide: AVC1 goes to
    // one handler or the other by its length size, and HE-AAC is taken or refused by its payload
    // type.
    const Case cases[] = {
        {"xvid", VideoInfoType(FourccSubtype('X', 'V', 'I', 'D'), 64, 48, 12, 0), "DivxHandler"},
        {"DX50 in VIDEOINFOHEADER2", Typed(MEDIATYPE_Video, FourccSubtype('D', 'X', '5', '0'), FORMAT_VideoInfo2,
                                            Bytes(sizeof(VIDEOINFOHEADER2), 0)), nullptr},
        {"AVC1 with 4-byte lengths", Mpeg2VideoType(MEDIASUBTYPE_AVC1, 64, 48, 100, 31, 4, avcSets), "H264Handler"},
        {"AVC1 without lengths", Mpeg2VideoType(MEDIASUBTYPE_AVC1, 64, 48, 100, 31, 0, avcSets),
         "H264ByteStreamHandler"},
        {"H264 in VIDEOINFOHEADER", VideoInfoType(MEDIASUBTYPE_H264, 64, 48, 24, 0), "H264ByteStreamHandler"},
        {"H264 UVC", uvc, "H264ByteStreamHandler"},
        {"CFHD", VideoInfoType(FourccSubtype('C', 'F', 'H', 'D'), 64, 48, 24, 0), "CFHDVideoHandler"},
        {"MPEG-2", Mpeg2VideoType(MEDIASUBTYPE_MPEG2_VIDEO, 720, 576, 4, 8, 0, {}), "MPEG2VideoHandler"},
        {"RGB32", rgb32, "FOURCCVideoHandler"},
        {"RGB32 of the wrong size", rgb32Wrong, nullptr},
        {"RGB24 at 32 bits", VideoInfoType(MEDIASUBTYPE_RGB24, 64, 48, 32, BI_RGB), nullptr},
        {"YUY2", VideoInfoType(MEDIASUBTYPE_YUY2, 64, 48, 16, MAKEFOURCC('Y', 'U', 'Y', '2')), "FOURCCVideoHandler"},
        {"MJPG", VideoInfoType(MEDIASUBTYPE_MJPG, 64, 48, 24, MAKEFOURCC('M', 'J', 'P', 'G')), "FOURCCVideoHandler"},
        {"HEVC", VideoInfoType(MEDIASUBTYPE_HEVC, 64, 48, 24, 0), nullptr},
        {"line 21", Typed(MEDIATYPE_AUXLine21Data, MEDIASUBTYPE_Line21_BytePair, FORMAT_None, {}), "CC608Handler"},
        {"line 21 GOP packets", Typed(MEDIATYPE_AUXLine21Data, MEDIASUBTYPE_Line21_GOPPacket, FORMAT_None, {}), nullptr},
        {"raw AAC", WaveType(WAVE_FORMAT_RAW_AAC1, 2, 48000, 16), "AACHandler"},
        {"vendor AAC", WaveType(kWaveFormatAacVendor, 2, 48000, 16), "AACHandler"},
        {"HE-AAC raw", heaacRaw, "AACHandler"},
        {"HE-AAC in ADTS", heaacAdts, nullptr},
        {"raw AAC by subtype", WaveType(0x1601, 2, 48000, 16, {}, MEDIASUBTYPE_RAW_AAC1), "AACHandler"},
        {"PCM", WaveType(WAVE_FORMAT_PCM, 2, 48000, 16), "WaveHandler"},
        {"A-law", WaveType(kWaveFormatALaw, 1, 8000, 8), "WaveHandler"},
        {"mu-law", WaveType(kWaveFormatMuLaw, 1, 8000, 8), "WaveHandler"},
        {"MPEG audio", WaveType(WAVE_FORMAT_MPEG, 2, 48000, 0), "MPEG2AudioHandler"},
        {"AC-3", WaveType(kWaveFormatDolbyAc3, 2, 48000, 0), "DolbyDigitalHandler"},
        {"AC-3 S/PDIF", WaveType(WAVE_FORMAT_DOLBY_AC3_SPDIF, 2, 48000, 16), "DolbyDigitalHandler"},
        {"E-AC-3", WaveType(0, 6, 48000, 0, {}, MEDIASUBTYPE_DOLBY_DDPLUS), "DolbyDigitalPlusHandler"},
        {"MP3", WaveType(WAVE_FORMAT_MPEGLAYER3, 2, 44100, 0), nullptr},
        {"audio without WAVEFORMATEX", Typed(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_None, {}), nullptr},
        {"short WAVEFORMATEX", Typed(MEDIATYPE_Audio, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx, Bytes(10, 1)), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The quick check and the factory must agree, or a pin could accept a type for which no
        // handler can be made.
        EXPECT_EQ(TypeHandlerAccepts(c.mt), c.handler != nullptr);
        auto h = MakeTypeHandler(c.mt);
        ASSERT_EQ(h != nullptr, c.handler != nullptr);
        if (h) {
            // The name from typeid may be mangled, but it contains the class name, so a search is
            // enough.
            EXPECT_NE(std::string(typeid(*h).name()).find(c.handler), std::string::npos) << typeid(*h).name();
        }
    }
}

TEST(TypeHandlers, H264WithLengthsTakesItsRecordFromTheFormat)
{
    h264test::SpsSpec plan;
    // A value other than zero, so that its copy in the third byte of the record can be recognised.
    plan.constraints = 0x0C;
    const Bytes sps = h264test::MakeSps(plan);
    const Bytes pps = {0x68, 0xEE, 0x3C, 0x80};
    const Bytes sei = {0x06, 0x05, 0x01, 0x80};
    // Each unit gets a two-byte length, high byte first. The SEI between SPS and PPS must not
    // reach the record.
    Bytes sets = {BYTE(sps.size() >> 8), BYTE(sps.size())};
    sets.insert(sets.end(), sps.begin(), sps.end());
    for (const Bytes* unit : {&sei, &pps}) {
        sets.push_back(0);
        sets.push_back(BYTE(unit->size()));
        sets.insert(sets.end(), unit->begin(), unit->end());
    }
    // The negative height of a top-down picture is reported as 1080.
    H264Handler h(Mpeg2VideoType(MEDIASUBTYPE_AVC1, 1920, -1080, 100, 41, 4, sets));
    EXPECT_EQ(h.FrameWidth(), 1920);
    EXPECT_EQ(h.FrameHeight(), 1080);
    const Bytes entry = Entry(h);
    EXPECT_EQ(EntryType(entry), "avc1");
    auto avcC = EntryChild(entry, "avcC");
    ASSERT_TRUE(avcC);
    // Version 1, profile, constraints and level, then 0xFF for lengths of 3 + 1 = 4 bytes and 0xE1
    // for one SPS. The upper bits of the last two are reserved and set.
    Bytes expected = {1, 100, 0x0C, 41, 0xFF, 0xE1, BYTE(sps.size() >> 8), BYTE(sps.size())};
    expected.insert(expected.end(), sps.begin(), sps.end());
    // One PPS of four bytes. The record ends after it.
    expected.insert(expected.end(), {1, 0, 4});
    expected.insert(expected.end(), pps.begin(), pps.end());
    EXPECT_EQ(Bytes(avcC->Data(entry), avcC->Data(entry) + avcC->PayloadSize()), expected);
    const Bytes sample = {0, 0, 0, 2, 0x65, 0x88};
    // The sample already has length prefixes, so it passes unchanged.
    EXPECT_EQ(Append(h, sample), sample);
}

TEST(TypeHandlers, AnnexBBecomesLengthPrefixed)
{
    h264test::SpsSpec plan;
    const Bytes sps = h264test::MakeSps(plan);
    // A length size of 0 means that the samples carry start codes.
    CMediaType mt = Mpeg2VideoType(MEDIASUBTYPE_AVC1, 1920, 1080, 100, 41, 0, {}, 16, 9);
    struct Case {
        const char* name;
        Bytes in;
        Bytes out;
    };
    // A zero directly before 00 00 01 belongs to the start code, so 09 F0 before a four-byte code
    // is a unit of 2 bytes. Zeros at the very end have no code after them and stay in the unit: 65
    // 11 00 00 has length 4.
    const Case cases[] = {
        {"three- and four-byte start codes", {0, 0, 1, 0x09, 0xF0, 0, 0, 0, 1, 0x65, 0x11},
         {0, 0, 0, 2, 0x09, 0xF0, 0, 0, 0, 2, 0x65, 0x11}},
        {"the last unit runs to the end", {0, 0, 1, 0x65, 0x11, 0, 0}, {0, 0, 0, 4, 0x65, 0x11, 0, 0}},
        {"leading bytes are dropped", {0x77, 0, 0, 1, 0x41, 0x9A}, {0, 0, 0, 2, 0x41, 0x9A}},
        {"no start code", {0x41, 0x9A, 0x00, 0x01}, {}},
        {"empty units", {0, 0, 1, 0, 0, 1, 0x41}, {0, 0, 0, 0, 0, 0, 0, 1, 0x41}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new handler for each case, so that nothing learned from one sample carries over to the
        // next.
        H264ByteStreamHandler h(mt);
        EXPECT_EQ(Append(h, c.in), c.out);
    }
    // Many small units need a third more room than the sample, more than 5/4 of it.
    H264ByteStreamHandler h(mt);
    Bytes empties;
    for (int i = 0; i < 3000; ++i)
        empties.insert(empties.end(), {0, 0, 1});
    empties.push_back(0x41);
    const Bytes converted = Append(h, empties);
    // The input has 3000 x 3 + 1 = 9001 bytes. Each start code becomes a four-byte length, which
    // gives 12001 bytes, while 5/4 of the input would be only 11251.
    EXPECT_EQ(converted.size(), 3000u * 4u + 1u);
    EXPECT_LE(converted.size(), H264ByteStreamHandler::ConvertedBound(empties.size()));
}

TEST(TypeHandlers, AnnexBRecordUsesTheFirstParameterSetsSeen)
{
    h264test::SpsSpec plan;
    plan.profile = 77;
    plan.level = 30;
    plan.constraints = 0x40;
    const Bytes sps = h264test::MakeSps(plan);
    // The later sets differ from the first ones, in the level and in the PPS bytes, so the record
    // shows which were kept.
    plan.level = 40;
    const Bytes laterSps = h264test::MakeSps(plan);
    const Bytes pps = {0x68, 0xCE, 0x38, 0x80};
    const Bytes laterPps = {0x68, 0xCE, 0x31, 0x12};
    // The format holds no parameter sets, so the record can only come from the samples.
    H264ByteStreamHandler h(Mpeg2VideoType(MEDIASUBTYPE_AVC1, 1440, 1080, 77, 30, 0, {}, 16, 9, 333667));
    EXPECT_EQ(h.DefaultSampleDuration(), 333667);
    // The PPS comes first.
    Bytes first = h264test::WithStartCode(pps);
    const Bytes s = h264test::WithStartCode(sps);
    first.insert(first.end(), s.begin(), s.end());
    // The result is not needed; the call is made for the parameter sets the handler picks up on
    // the way.
    Append(h, first);
    Bytes second = h264test::WithStartCode(laterSps);
    const Bytes p = h264test::WithStartCode(laterPps);
    second.insert(second.end(), p.begin(), p.end());
    Append(h, second);
    const Bytes entry = Entry(h);
    auto avcC = EntryChild(entry, "avcC");
    ASSERT_TRUE(avcC);
    // Level 30 is that of the first SPS; 40 here would mean that the second had replaced it.
    Bytes expected = {1, 77, 0x40, 30, 0xFF, 0xE1, BYTE(sps.size() >> 8), BYTE(sps.size())};
    expected.insert(expected.end(), sps.begin(), sps.end());
    expected.insert(expected.end(), {1, 0, 4});
    expected.insert(expected.end(), pps.begin(), pps.end());
    EXPECT_EQ(Bytes(avcC->Data(entry), avcC->Data(entry) + avcC->PayloadSize()), expected);
    // 1440 x 1080 shown at 16:9 has pixels of 4:3.
    auto pasp = EntryChild(entry, "pasp");
    ASSERT_TRUE(pasp);
    // 16 x 1080 to 9 x 1440 is 17280 to 12960, which reduces to 4 to 3.
    EXPECT_EQ(Be32(pasp->Data(entry)), 4u);
    EXPECT_EQ(Be32(pasp->Data(entry) + 4), 3u);
}

TEST(TypeHandlers, Mpeg2VideoObjectTypeAndAspect)
{
    const Bytes sequence = {0, 0, 1, 0xB3, 0x5A, 0x04, 0x38, 0x33};
    // The sequence header travels in the format block and comes back as decoder-specific
    // information. Profile 4 gives object type 0x61.
    MPEG2VideoHandler h(Mpeg2VideoType(MEDIASUBTYPE_MPEG2_VIDEO, 1440, 1080, 4, 6, 0, sequence, 16, 9));
    EXPECT_EQ(h.TimeScale(), 90000u);
    const Bytes entry = Entry(h);
    EXPECT_EQ(EntryType(entry), "mp4v");
    EXPECT_EQ(ObjectType(entry), 0x61);
    EXPECT_EQ(DecoderInfo(entry), sequence);
    auto pasp = EntryChild(entry, "pasp");
    ASSERT_TRUE(pasp);
    EXPECT_EQ(Be32(pasp->Data(entry)), 4u);
    EXPECT_EQ(Be32(pasp->Data(entry) + 4), 3u);
    // The numbers run against each other: profile 5 is 0x60 and profile 1 is 0x64. Values without
    // an object type, such as 0 and 7, give 0.
    for (auto [profile, type] : {std::pair{5, 0x60}, {3, 0x62}, {2, 0x63}, {1, 0x64}, {0, 0x00}, {7, 0x00}})
        EXPECT_EQ(MPEG2VideoHandler::ObjectType(DWORD(profile)), type);
}

TEST(TypeHandlers, Mpeg4Part2FindsItsVideoObjectLayer)
{
    DivxHandler h(VideoInfoType(FourccSubtype('X', 'V', 'I', 'D'), 320, 240, 12, 0));
    const Bytes vol = {0, 0, 1, 0x20, 0x08, 0xC8, 0x0D};
    // Four units in a row: a sequence header, a visual object, the video object layer and a
    // picture. The handler must cut out the layer from its start code up to the next one, here 00
    // 00 01 B6.
    Bytes sample = {0, 0, 1, 0xB0, 0x01, 0, 0, 1, 0xB5, 0x09};
    sample.insert(sample.end(), vol.begin(), vol.end());
    sample.insert(sample.end(), {0, 0, 1, 0xB6, 0x10, 0x60});
    // Looking for the layer does not alter the sample.
    EXPECT_EQ(Append(h, sample), sample);
    EXPECT_EQ(h.DecoderSpecificInfo(), vol);
    const Bytes entry = Entry(h);
    EXPECT_EQ(ObjectType(entry), 0x20);
    EXPECT_EQ(DecoderInfo(entry), vol);
    // A configuration in the format block is used as it is.
    DivxHandler withConfig(VideoInfoType(FourccSubtype('D', 'I', 'V', 'X'), 320, 240, 12, 0, 400000, vol));
    EXPECT_EQ(withConfig.DecoderSpecificInfo(), vol);
}

TEST(TypeHandlers, UncompressedVideoEntries)
{
    FOURCCVideoHandler rgb(VideoInfoType(MEDIASUBTYPE_RGB32, 64, 48, 32, BI_RGB));
    Bytes entry = Entry(rgb);
    // For RGB the type of the entry is four zero bytes, not a readable code.
    EXPECT_EQ(Be32(entry.data() + 4), 0u);
    // The name field starts at byte 42 of the fixed fields, with its length in the first byte and
    // the text after it.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(entry.data()) + 8 + 43, entry[8 + 42]), "RGB Video");
    // The depth in bits is at byte 74, right after the 32 bytes of the name.
    EXPECT_EQ(Be16(entry.data() + 8 + 74), 32u);
    EXPECT_FALSE(rgb.NeedsQuickTimeBrand());
    FOURCCVideoHandler yuy2(VideoInfoType(MEDIASUBTYPE_YUY2, 64, -48, 16, MAKEFOURCC('Y', 'U', 'Y', '2')));
    entry = Entry(yuy2);
    EXPECT_EQ(EntryType(entry), "YUY2");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(entry.data()) + 8 + 43, entry[8 + 42]), "YUV Video");
    // The height is at byte 26 and is written as positive, although the format gives -48.
    EXPECT_EQ(Be16(entry.data() + 8 + 26), 48u);
}

TEST(TypeHandlers, AacConfigurationAndAdtsHeaders)
{
    struct Case {
        const char* name;
        CMediaType mt;
        uint32_t timeScale;
        Bytes config;  // empty: no decoder-specific information
    };
    // The configuration packs five bits of object type, four of rate index and four of channels.
    // 11 90 is 00010 0011 0010: AAC-LC, index 3 for 48 kHz, stereo. Eight channels are coded as 7,
    // and a rate that is not listed gets index 0. A two-byte configuration of type 5 is rewritten
    // as type 2, but the longer one is kept as it is.
    const Case cases[] = {
        {"48 kHz stereo", WaveType(WAVE_FORMAT_RAW_AAC1, 2, 48000, 16), 48000, {0x11, 0x90}},
        {"88.2 kHz", WaveType(WAVE_FORMAT_RAW_AAC1, 2, 88200, 16), 45000, {0x10, 0x90}},
        {"8 channels", WaveType(WAVE_FORMAT_RAW_AAC1, 8, 48000, 16), 48000, {0x11, 0xB8}},
        {"rate not listed", WaveType(WAVE_FORMAT_RAW_AAC1, 2, 50000, 16), 50000, {0x10, 0x10}},
        {"own configuration", WaveType(WAVE_FORMAT_RAW_AAC1, 2, 48000, 16, {0x29, 0x90}), 48000, {0x11, 0x90}},
        {"LC configuration kept", WaveType(WAVE_FORMAT_RAW_AAC1, 2, 44100, 16, {0x12, 0x10}), 44100, {0x12, 0x10}},
        {"longer configuration", WaveType(WAVE_FORMAT_RAW_AAC1, 2, 48000, 16, {0x2B, 0x92, 0x08, 0x00}), 48000,
         {0x2B, 0x92, 0x08, 0x00}},
        {"HE-AAC raw block", WaveType(WAVE_FORMAT_MPEG_HEAAC, 2, 44100, 16, Bytes(14, 0)), 44100, {0x12, 0x10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AACHandler h(c.mt);
        EXPECT_EQ(h.TimeScale(), c.timeScale);
        const Bytes entry = Entry(h);
        EXPECT_EQ(EntryType(entry), "mp4a");
        // The rate is a 16.16 number whose whole part ends at 65535, so 88200 would not fit. That
        // case has 45000 both here and as its time scale.
        EXPECT_EQ(Be32(entry.data() + 8 + 24), c.timeScale << 16);
        EXPECT_EQ(ObjectType(entry), 0x40);
        EXPECT_EQ(DecoderInfo(entry), c.config);
    }
    // An ADTS frame whose length fills the sample loses its header only without a configuration.
    Bytes frame = {0xFF, 0xF1, 0x4C, 0x80, 0x01, 0x5F, 0xFC, 0x21, 0x10, 0x04};
    frame[3] = 0x80;
    // The frame length has 13 bits, spread over the low two bits of byte 3, byte 4 and the top
    // three bits of byte 5. For 10 bytes these are 0, 1 and 2, as 1 x 8 + 2 = 10.
    frame[4] = BYTE(frame.size() >> 3);
    frame[5] = BYTE((frame.size() & 7) << 5) | 0x1F;
    AACHandler plain(WaveType(WAVE_FORMAT_RAW_AAC1, 2, 48000, 16));
    // The header without a checksum is 7 bytes long, so 3 bytes of audio remain.
    EXPECT_EQ(Append(plain, frame), Bytes(frame.begin() + 7, frame.end()));
    AACHandler configured(WaveType(WAVE_FORMAT_RAW_AAC1, 2, 48000, 16, {0x11, 0x90}));
    EXPECT_EQ(Append(configured, frame), frame);
    Bytes cut = frame;
    cut.pop_back();
    // Nine bytes are left while the header still says 10. The two disagree, so the sample is not
    // taken for an ADTS frame and stays whole.
    EXPECT_EQ(Append(plain, cut), cut);
}

TEST(TypeHandlers, PcmEntries)
{
    WaveHandler stereo(WaveType(WAVE_FORMAT_PCM, 2, 48000, 16));
    EXPECT_TRUE(stereo.UsesFixedSizeUnits());
    EXPECT_TRUE(stereo.NeedsQuickTimeBrand());
    // Two channels of two bytes: a unit is one frame of PCM.
    EXPECT_EQ(stereo.UnitSize(), 4u);
    const Bytes entry = Entry(stereo);
    // The version 1 sound description of QuickTime: 8 bytes common to sample entries, 20 of sound
    // fields and 16 of packet sizes, after the box header.
    ASSERT_EQ(entry.size(), 8u + 44u);
    EXPECT_EQ(EntryType(entry), "sowt");
    const BYTE* f = entry.data() + 8;
    EXPECT_EQ(Be16(f + 8), 1u);       // version 1
    EXPECT_EQ(Be16(f + 16), 2u);      // channels
    EXPECT_EQ(Be16(f + 18), 16u);     // sample size
    EXPECT_EQ(Be16(f + 20), 0xFFFFu); // compression ID -1
    EXPECT_EQ(Be32(f + 24), 48000u << 16);
    // Samples per packet, bytes per packet for one channel, bytes per frame and bytes per sample:
    // 1, 2, 4 and 2.
    EXPECT_EQ(Be32(f + 28), 1u);
    EXPECT_EQ(Be32(f + 32), 2u);
    EXPECT_EQ(Be32(f + 36), 4u);
    EXPECT_EQ(Be32(f + 40), 2u);

    // With six channels the handler turns to an MPEG-4 entry, which needs no QuickTime brand and
    // carries the WAVEFORMATEX as decoder-specific information.
    WaveHandler six(WaveType(WAVE_FORMAT_PCM, 6, 48000, 16));
    EXPECT_FALSE(six.UsesFixedSizeUnits());
    EXPECT_FALSE(six.NeedsQuickTimeBrand());
    const Bytes lpcm = Entry(six);
    EXPECT_EQ(EntryType(lpcm), "lpcm");
    EXPECT_EQ(ObjectType(lpcm), 0xC0);
    EXPECT_EQ(DecoderInfo(lpcm).size(), sizeof(WAVEFORMATEX));
    EXPECT_EQ(EntryType(Entry(*MakeTypeHandler(WaveType(kWaveFormatMuLaw, 1, 8000, 8)))), "ulaw");
    EXPECT_EQ(EntryType(Entry(*MakeTypeHandler(WaveType(kWaveFormatALaw, 1, 8000, 8)))), "alaw");
}

TEST(TypeHandlers, PcmIsTrimmedToAStartTime)
{
    WaveHandler h(WaveType(WAVE_FORMAT_PCM, 2, 48000, 16));
    ASSERT_TRUE(h.CanTrimStart());
    SampleFactory samples(2, 4800);
    Bytes data(4800);
    // The pattern repeats after 256 bytes, so a cut in the wrong place shows up in the first byte.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = BYTE(i);
    // 4800 bytes are 1200 frames, which last 25 ms at 48 kHz, so the times match the data.
    IMediaSample* s = samples.Make(data.data(), 4800, 0, 250000);
    // 10 ms in: 480 frames of 4 bytes.
    ASSERT_TRUE(h.TrimStart(s, 100000));
    EXPECT_EQ(s->GetActualDataLength(), 4800 - 1920);
    BYTE* p = nullptr;
    s->GetPointer(&p);
    // 1920 is 7 x 256 + 128, so the first byte left is 128.
    EXPECT_EQ(p[0], BYTE(1920));
    REFERENCE_TIME start = 0, stop = 0;
    s->GetTime(&start, &stop);
    // The start moves to the trim time and the stop stays, so the sample still covers just the
    // audio it has left.
    EXPECT_EQ(start, 100000);
    EXPECT_EQ(stop, 250000);
    s->Release();
    IMediaSample* untimed = samples.Make(100, std::nullopt, std::nullopt);
    // Without a start time there is no telling how much to cut, so the handler declines.
    EXPECT_FALSE(h.TrimStart(untimed, 100000));
    untimed->Release();
    EXPECT_FALSE(WaveHandler(WaveType(kWaveFormatALaw, 1, 8000, 8)).CanTrimStart());
}

namespace {

// An AC-3 syncframe header at 48 kHz, 448 kbit/s, 3/2 with LFE.
Bytes Ac3Frame()
{
    // Sync word, checksum, rate code 0 for 48 kHz, frame size code 28, bit stream ID 8, service
    // type 1 and channel mode 7. The four bits after that are the two mix levels which this
    // channel mode brings with it; leaving them out would shift the LFE bit.
    BitWriter w;
    w.Write(0x0B77, 16);
    w.Write(0, 16);
    w.Write(0, 2);
    w.Write(28, 6);
    w.Write(8, 5);
    w.Write(1, 3);
    w.Write(7, 3);
    w.Write(0, 4);
    w.Write(1, 1);
    Bytes frame(w.Data(), w.Data() + w.ByteLength());
    frame.resize(64, 0);
    return frame;
}

Bytes Eac3Frame(int strmtyp, int substream, uint32_t chanmap, int acmod = 7, int lfe = 1)
{
    // Only a dependent frame, of stream type 1, carries a channel map. Channel mode 0 would need
    // further fields that are not written here, so callers must use another.
    BitWriter w;
    w.Write(0x0B77, 16);
    w.Write(uint32_t(strmtyp), 2);
    w.Write(uint32_t(substream), 3);
    // The field holds the length in 16-bit words less one: (63 + 1) x 2 = 128. It must agree with
    // the resize at the end, because in a sample of several frames the next one is found by this
    // length.
    w.Write(63, 11);  // 128 bytes
    w.Write(0, 2);    // 48 kHz
    w.Write(3, 2);    // 6 blocks
    w.Write(uint32_t(acmod), 3);
    w.Write(uint32_t(lfe), 1);
    w.Write(16, 5);
    w.Write(31, 5);
    w.Write(0, 1);
    if (strmtyp == 1) {
        w.Write(1, 1);
        w.Write(chanmap, 16);
    }
    w.Write(0, 1);  // mixmdate
    // The service type exists only when this flag is set.
    w.Write(1, 1);  // infomdate
    w.Write(2, 3);  // bsmod
    Bytes frame(w.Data(), w.Data() + w.ByteLength());
    frame.resize(128, 0);
    return frame;
}

} // namespace

TEST(TypeHandlers, Ac3ConfigurationFromTheFirstFrame)
{
    DolbyDigitalHandler h(WaveType(kWaveFormatDolbyAc3, 6, 48000, 0));
    HRESULT hr = S_OK;
    // Data without a sync word is refused and nothing is written. The good frame that follows must
    // still supply the configuration.
    EXPECT_TRUE(Append(h, {0x12, 0x34, 0x56}, &hr).empty());
    EXPECT_EQ(hr, E_INVALIDARG);
    const Bytes frame = Ac3Frame();
    EXPECT_EQ(Append(h, frame, &hr), frame);
    EXPECT_EQ(hr, S_OK);
    const Bytes entry = Entry(h);
    EXPECT_EQ(EntryType(entry), "ac-3");
    auto dac3 = EntryChild(entry, "dac3");
    ASSERT_TRUE(dac3);
    // fscod 0, bsid 8, bsmod 1, acmod 7, lfeon 1, bit rate code 14, 5 zero bits.
    EXPECT_EQ(Bytes(dac3->Data(entry), dac3->Data(entry) + 3), (Bytes{0x10, 0x7D, 0xC0}));
}

TEST(TypeHandlers, Eac3ConfigurationCountsSubstreams)
{
    DolbyDigitalPlusHandler h(WaveType(0, 6, 48000, 0, {}, MEDIASUBTYPE_DOLBY_DDPLUS));
    // An independent frame, its dependent frame and a second independent one with the same
    // substream number, all in a single sample.
    Bytes sample = Eac3Frame(0, 0, 0);
    const Bytes dependent = Eac3Frame(1, 0, 0x0600, 2, 0);  // Lrs/Rrs and Cs in the channel map
    sample.insert(sample.end(), dependent.begin(), dependent.end());
    const Bytes next = Eac3Frame(0, 0, 0);
    sample.insert(sample.end(), next.begin(), next.end());
    EXPECT_EQ(Append(h, sample), sample);
    const Bytes record = h.ConfigurationRecord();
    BitWriter w;
    // One frame is 128 x 8 bits in 6 x 256 samples, which is 32000 bit/s at 48 kHz, so the field
    // is 2 x 32000 / 1000 = 64. The dependent frame is not part of the sum.
    w.Write(2 * (128 * 48000 * 8 / (6 * 256)) / 1000, 13);  // two frames of 64 kbit/s
    // The field holds the count less one. Both independent frames have substream number 0 and so
    // count once.
    w.Write(0, 3);                                          // one independent substream
    w.Write(0, 2);
    w.Write(16, 5);
    w.Write(2, 5);
    w.Write(7, 3);
    w.Write(1, 1);
    w.Write(0, 3);
    w.Write(1, 4);  // one dependent substream
    // Moves the channel map bits to their places in the nine-bit field. For 0x0600 the first term
    // is 0 and the second stays 0x0600, which gives 0x30 after the shift by 5.
    w.Write((((0x0600 >> 1) & 0x2000) | (0x0600 & 0x1FE0)) >> 5, 9);
    EXPECT_EQ(record, Bytes(w.Data(), w.Data() + w.ByteLength()));
    EXPECT_EQ(EntryType(Entry(h)), "ec-3");

    DolbyDigitalPlusHandler broken(WaveType(0, 2, 48000, 0, {}, MEDIASUBTYPE_DOLBY_DDPLUS));
    HRESULT hr = S_OK;
    // As with AC-3, data that does not begin with the sync word is refused and leaves 'mdat'
    // empty.
    EXPECT_TRUE(Append(broken, {1, 2, 3, 4}, &hr).empty());
    EXPECT_EQ(hr, E_INVALIDARG);
}

TEST(TypeHandlers, MpegAudioObjectType)
{
    Bytes mpeg1(22, 0);
    // Byte 12 of the extra format data holds the header flags, and 0x10 marks the stream as
    // MPEG-1. That gives object type 0x6B; the 24 kHz type without the flag gives 0x69.
    mpeg1[12] = 0x10;
    EXPECT_EQ(ObjectType(Entry(*MakeTypeHandler(WaveType(WAVE_FORMAT_MPEG, 2, 48000, 0, mpeg1)))), 0x6B);
    EXPECT_EQ(ObjectType(Entry(*MakeTypeHandler(WaveType(WAVE_FORMAT_MPEG, 2, 24000, 0, Bytes(22, 0))))), 0x69);
}
