/*
 * Tests how sample entries of an MP4 or QuickTime track become a Mp4TrackFormat and, from that,
 * DirectShow media types. The first group builds an entry box by hand, wraps it in an "stsd", lets
 * ParsedEntry parse it and checks the kind, the fields and the format block byte by byte; entries
 * that are cut short or lack their configuration must be refused. The parameterized group opens
 * clips and compares the same results with ffprobe's and ffmpeg's view of the streams. MediaType
 * owns the format block that GetOutputMediaType fills in, so a new one is used for each request.
 */
#include "core/mp4/Mp4SampleDescription.h"
#include "core/testsupport/H264TestStreams.h"
#include "core/testsupport/Mp4TestFixtures.h"

#include "fixtures/FileContents.h"
#include "fixtures/Tools.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>

using fixtures::Bytes;
using fixtures::Mp4Box;
using Mpeg4DemuxNamespace::Atom;

namespace {

// A media type that frees its format block.
struct MediaType : AM_MEDIA_TYPE {
    // Zeroing the base matters: the destructor runs even when no type was offered, and
    // FreeMediaType must then find a zero length and null pointers.
    MediaType() : AM_MEDIA_TYPE{} {}
    ~MediaType() { FreeMediaType(*this); }
    // A copy would share pbFormat, and both destructors would free it.
    MediaType(const MediaType&) = delete;
    MediaType& operator=(const MediaType&) = delete;

    // The three views point into the format block. They are valid while this object lives, and
    // just when formattype and cbFormat say that the block has that layout.
    const VIDEOINFOHEADER& Vih() const { return *reinterpret_cast<const VIDEOINFOHEADER*>(pbFormat); }
    const VIDEOINFOHEADER2& Vih2() const { return *reinterpret_cast<const VIDEOINFOHEADER2*>(pbFormat); }
    const MPEG2VIDEOINFO& Mpeg2() const { return *reinterpret_cast<const MPEG2VIDEOINFO*>(pbFormat); }
    // Copied out instead of viewed in place, so the result stays usable after the media type is
    // gone. The block must hold at least 18 bytes.
    WAVEFORMATEX Wave() const
    {
        WAVEFORMATEX w;
        std::memcpy(&w, pbFormat, sizeof w);
        return w;
    }
    // Everything from the offset to the end of the block, which is where codec data follows the
    // fixed header. The offset must not exceed cbFormat.
    Bytes After(size_t offset) const { return Bytes(pbFormat + offset, pbFormat + cbFormat); }
};

// Parses one sample entry as a track's "stsd" would hand it over.
struct ParsedEntry {
    // Members are destroyed in reverse order, so the source outlives the atom tree built on it.
    mp4test::MemoryAtomReader source;
    std::shared_ptr<Atom> root;
    Mp4TrackFormat format;
    bool ok = false;

    // The default frame duration is in 100-ns units: 400000 is 40 ms, or 25 frames a second.
    explicit ParsedEntry(const Mp4Box& entry, bool mpeg2 = false, int64_t frameDuration = 400000)
        : source(Mp4Box::Full("stsd", 0, 0).U32(1).Add(entry).Serialize())
    {
        root = mp4test::MakeRoot(source);
        Atom* stsd = root->Child(0);
        // The entries start after 4 bytes of version and flags and 4 bytes of entry count, hence
        // 8.
        stsd->ScanChildren(8);
        // The flag has to be set before Parse, which uses it to choose the kind of an "mp4v"
        // entry.
        format.mpeg2Flag = mpeg2;
        ok = format.Parse(frameDuration, stsd->Child(0));
    }
};

Mp4Box AvcEntry(uint16_t w, uint16_t h, const Bytes& spsNal, const Bytes& ppsNal, int lengthSize = 4)
{
    Mp4Box e = fixtures::VisualSampleEntry("avc1", w, h);
    e.Add(fixtures::AvcC({spsNal}, {ppsNal}, lengthSize));
    return e;
}

// Object type 0x40 stands for MPEG-4 audio. 128000 is the maximum and 96000 the average bit rate,
// and they differ so that a mix-up would show.
Mp4Box AacEntry(const Bytes& asc, uint16_t channels = 2, uint32_t rate = 48000)
{
    Mp4Box e = fixtures::SoundSampleEntry("mp4a", channels, 16, rate);
    e.Add(fixtures::Esds(0x40, 5, asc, 128000, 96000));
    return e;
}

// The low five bits of 0x68 are 8, the NAL type of a picture parameter set.
const Bytes kPps{0x68, 0xEB, 0xE3, 0xCB};

} // namespace

TEST(Mp4SampleDescriptionTest, AvcEntryGivesTheTwoVideoTypes)
{
    h264test::SpsSpec plan;
    // 90 macroblocks of 16 pixels make 1440. Aspect code 14 means pixels of 4:3, so the picture is
    // 1440 * 4 to 1080 * 3, that is 5760:3240 or 16:9, as expected further down.
    plan.widthMbs = 90;
    plan.heightUnits = 68;
    plan.aspectIdc = 14;
    const Bytes sps = h264test::MakeSps(plan);
    ParsedEntry e(AvcEntry(1440, 1080, sps, kPps));
    ASSERT_TRUE(e.ok);
    EXPECT_EQ(e.format.kind, Mp4KindH264);
    EXPECT_EQ(e.format.width, 1440);
    EXPECT_EQ(e.format.height, 1080);

    MediaType avc1;
    ASSERT_TRUE(e.format.GetOutputMediaType(&avc1, 0));
    EXPECT_EQ(avc1.majortype, MEDIATYPE_Video);
    EXPECT_EQ(avc1.subtype, MEDIASUBTYPE_AVC1);
    EXPECT_EQ(avc1.formattype, FORMAT_MPEG2Video);
    EXPECT_FALSE(avc1.bFixedSizeSamples);
    EXPECT_FALSE(avc1.bTemporalCompression);
    // Each parameter set is stored behind a 16-bit length, which adds 2 bytes to each.
    const size_t sequence = (2 + sps.size()) + (2 + kPps.size());
    // 132 is the offset of dwSequenceHeader in MPEG2VIDEOINFO. The parameter sets start in that
    // field and run on past the end of the struct.
    EXPECT_EQ(avc1.cbFormat, 132 + sequence);
    const MPEG2VIDEOINFO& info = avc1.Mpeg2();
    EXPECT_EQ(info.cbSequenceHeader, sequence);
    // For AVC1 this field carries the size of the NAL length prefix. The low two bits of 0xFF are
    // 3, and the record stores the size minus one, so the result is 4.
    EXPECT_EQ(info.dwFlags, 4u);  // avcC byte 4 is 0xFF
    EXPECT_EQ(info.dwProfile, 100u);
    EXPECT_EQ(info.dwLevel, 41u);
    EXPECT_EQ(info.hdr.dwPictAspectRatioX, 16u);
    EXPECT_EQ(info.hdr.dwPictAspectRatioY, 9u);
    EXPECT_EQ(info.hdr.AvgTimePerFrame, 400000);
    EXPECT_EQ(info.hdr.bmiHeader.biCompression, MAKEFOURCC('a', 'v', 'c', '1'));
    EXPECT_EQ(info.hdr.bmiHeader.biSize, 40u);
    EXPECT_EQ(info.hdr.bmiHeader.biWidth, 1440);
    EXPECT_EQ(info.hdr.bmiHeader.biBitCount, 24);
    // The lengths are big-endian, so they are put together from bytes and not read as a native
    // 16-bit value.
    const BYTE* seq = reinterpret_cast<const BYTE*>(info.dwSequenceHeader);
    EXPECT_EQ(seq[0] << 8 | seq[1], int(sps.size()));
    EXPECT_EQ(std::memcmp(seq + 2, sps.data(), sps.size()), 0);
    EXPECT_EQ(std::memcmp(seq + 2 + sps.size() + 2, kPps.data(), kPps.size()), 0);

    MediaType h264;
    ASSERT_TRUE(e.format.GetOutputMediaType(&h264, 1));
    EXPECT_EQ(h264.subtype, MEDIASUBTYPE_H264);
    EXPECT_EQ(h264.formattype, FORMAT_VideoInfo2);
    EXPECT_EQ(h264.cbFormat, sizeof(VIDEOINFOHEADER2));
    const VIDEOINFOHEADER2& vih = h264.Vih2();
    EXPECT_EQ(vih.rcSource.right, 1440);
    EXPECT_EQ(vih.rcTarget.bottom, 1080);
    // The second type gives the plain picture size as its aspect and not the 16:9 of the first
    // one. It also carries no parameter sets, as its cbFormat shows.
    EXPECT_EQ(vih.dwPictAspectRatioX, 1440u);
    EXPECT_EQ(vih.dwPictAspectRatioY, 1080u);
    EXPECT_EQ(vih.bmiHeader.biSize, 0u);
    EXPECT_EQ(vih.bmiHeader.biCompression, MAKEFOURCC('H', '2', '6', '4'));

    // H.264 offers two types, at index 0 and 1; index 2 ends the list.
    MediaType none;
    EXPECT_FALSE(e.format.GetOutputMediaType(&none, 2));
}

TEST(Mp4SampleDescriptionTest, ParameterSetListsLongerThanTheirRecordRejectTheEntry)
{
    const Bytes sps = h264test::MakeSps({});
    Mp4Box avcC = fixtures::AvcC({sps}, {kPps});
    // The counts and lengths inside the record stay as written while its last two bytes go, so the
    // lists now claim more than there is.
    avcC.Payload().resize(avcC.Payload().size() - 2);
    Mp4Box entry = fixtures::VisualSampleEntry("avc1", 64, 48);
    entry.Add(avcC);
    EXPECT_FALSE(ParsedEntry(entry).ok);

    // 33 is the HEVC type of a sequence parameter set. Dropping one byte leaves the declared
    // 30-byte unit a byte short.
    Mp4Box hvcC = fixtures::HvcC({{33, {Bytes(30, 0x42)}}});
    hvcC.Payload().resize(hvcC.Payload().size() - 1);
    Mp4Box hevc = fixtures::VisualSampleEntry("hvc1", 64, 48);
    hevc.Add(hvcC);
    EXPECT_FALSE(ParsedEntry(hevc).ok);

    // An HEVC record has 23 fixed bytes before its arrays, so ten bytes cannot even hold the array
    // count.
    Mp4Box shortHvcC("hvcC");
    shortHvcC.Zeros(10);
    Mp4Box hev1 = fixtures::VisualSampleEntry("hev1", 64, 48);
    hev1.Add(shortHvcC);
    EXPECT_FALSE(ParsedEntry(hev1).ok);
}

TEST(Mp4SampleDescriptionTest, HevcEntryCarriesTheWholeRecord)
{
    Mp4Box e = fixtures::VisualSampleEntry("hev1", 64, 64);
    // Types 32, 33 and 34 are the video, sequence and picture parameter sets. The last argument
    // asks for 2-byte NAL lengths, which come back in dwFlags.
    Mp4Box hvcC = fixtures::HvcC({{32, {Bytes(20, 0x40)}}, {33, {Bytes(30, 0x42)}}, {34, {Bytes(6, 0x44)}}}, 2);
    // Kept aside as the expected tail of the format block.
    const Bytes record = hvcC.Payload();
    e.Add(hvcC);
    ParsedEntry p(e);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.format.kind, Mp4KindHevc);
    MediaType hvc1;
    ASSERT_TRUE(p.format.GetOutputMediaType(&hvc1, 0));
    // The subtype is HVC1 even though the entry is "hev1".
    EXPECT_EQ(hvc1.subtype, KobuFourccGuid(MAKEFOURCC('H', 'V', 'C', '1')));
    EXPECT_TRUE(hvc1.bTemporalCompression);
    EXPECT_FALSE(hvc1.bFixedSizeSamples);
    EXPECT_EQ(hvc1.cbFormat, 132 + record.size());
    // Unlike H.264, where the parameter sets are taken out and given new lengths, the
    // configuration record follows the header byte for byte.
    EXPECT_EQ(hvc1.After(132), record);
    EXPECT_EQ(hvc1.Mpeg2().dwFlags, 2u);
    EXPECT_EQ(hvc1.Mpeg2().dwLevel, 90u);
    EXPECT_EQ(hvc1.Mpeg2().dwProfile, 1u);
    // No aspect ratio is worked out for HEVC, so the field stays 0.
    EXPECT_EQ(hvc1.Mpeg2().hdr.dwPictAspectRatioX, 0u);
    MediaType h265;
    ASSERT_TRUE(p.format.GetOutputMediaType(&h265, 1));
    EXPECT_EQ(h265.Vih2().bmiHeader.biCompression, MAKEFOURCC('H', '2', '6', '5'));
}

TEST(Mp4SampleDescriptionTest, AacTypeFromTheAudioSpecificConfig)
{
    // The rate and channels are what the media type must show, not what the configuration says.
    // For example, 0x13 0x08 holds 24000 Hz and one channel, and is expected as 48000 Hz and two.
    // The four-byte case names SBR explicitly, so its 22050 Hz is not doubled.
    struct Case {
        Bytes asc;
        uint32_t rate;
        uint16_t channels;
    };
    // Mono is offered as two channels; rates of 24 kHz and less are doubled unless SBR is explicit.
    for (const Case& c : {Case{{0x12, 0x10}, 44100, 2}, Case{{0x13, 0x08}, 48000, 2}, Case{{0x11, 0x90}, 48000, 2},
                          Case{{0x2B, 0x8A, 0x08, 0x00}, 22050, 2}, Case{{0x11, 0x88}, 48000, 2}}) {
        // The entry itself says two channels at 48000 Hz in each case. The expected 44100 and
        // 22050 can therefore come from nothing but the configuration.
        ParsedEntry e(AacEntry(c.asc));
        ASSERT_TRUE(e.ok);
        EXPECT_EQ(e.format.kind, Mp4KindAac);
        EXPECT_EQ(e.format.maxBitRate, 128000);
        EXPECT_EQ(e.format.averageBitRate, 96000);
        MediaType mt;
        ASSERT_TRUE(e.format.GetOutputMediaType(&mt, 0));
        EXPECT_EQ(mt.subtype, MEDIASUBTYPE_RAW_AAC1);
        EXPECT_EQ(mt.formattype, FORMAT_WaveFormatEx);
        const WAVEFORMATEX w = mt.Wave();
        EXPECT_EQ(w.wFormatTag, 0xFF);
        EXPECT_EQ(w.nSamplesPerSec, c.rate) << int(c.asc[0]);
        EXPECT_EQ(w.nChannels, c.channels) << int(c.asc[0]);
        // The average bit rate in bytes: 96000 / 8 = 12000.
        EXPECT_EQ(w.nAvgBytesPerSec, 12000u);
        EXPECT_EQ(w.nBlockAlign, 1);
        EXPECT_EQ(w.wBitsPerSample, 16);
        // cbSize counts the extra bytes after the 18-byte WAVEFORMATEX, and these are the
        // configuration unchanged.
        EXPECT_EQ(w.cbSize, c.asc.size());
        EXPECT_EQ(mt.After(18), c.asc);
    }
}

TEST(Mp4SampleDescriptionTest, AacEntryWithoutEsdsKeepsItsSoundFields)
{
    ParsedEntry e(fixtures::SoundSampleEntry("mp4a", 2, 16, 44100));
    ASSERT_TRUE(e.ok);
    // With no "esds" the stored configuration is a whole WAVEFORMATEX made from the entry's sound
    // fields. Its length of 18 is the size of that struct and not of codec data.
    EXPECT_EQ(e.format.configurationLength, 18);
    EXPECT_TRUE(e.format.HasWaveFormat());
    MediaType mt;
    ASSERT_TRUE(e.format.GetOutputMediaType(&mt, 0));
    const WAVEFORMATEX w = mt.Wave();
    EXPECT_EQ(w.wFormatTag, 0xFF);
    EXPECT_EQ(w.nSamplesPerSec, 44100u);
    EXPECT_EQ(w.nChannels, 2);
    EXPECT_EQ(w.cbSize, 0);
}

TEST(Mp4SampleDescriptionTest, QuickTimeSoundEntriesFindEsdsInsideWave)
{
    const Bytes asc{0x12, 0x10};
    // QuickTime nests the descriptor one level deeper: "wave" holds the format name, a small
    // "mp4a" box and then the "esds". The inner "mp4a" must not be taken for another sample entry.
    Mp4Box wave("wave");
    wave.Add(Mp4Box("frma").Str("mp4a")).Add(Mp4Box("mp4a").U32(0)).Add(fixtures::Esds(0x40, 5, asc));

    Mp4Box v1 = fixtures::SoundSampleEntry("mp4a", 2, 16, 44100, 1);
    v1.Add(wave);
    ParsedEntry e1(v1);
    ASSERT_TRUE(e1.ok);
    // Two is the length of asc, which shows that the descriptor was reached and the entry did not
    // fall back to its 18-byte wave format.
    EXPECT_EQ(e1.format.configurationLength, 2);

    // A version-2 entry whose fields are shorter than expected: "wave" is found by its type.
    Mp4Box v2 = fixtures::SoundSampleEntry("mp4a", 2, 16, 44100, 2);
    v2.Zeros(12);
    v2.Add(wave);
    ParsedEntry e2(v2);
    ASSERT_TRUE(e2.ok);
    EXPECT_EQ(e2.format.configurationLength, 2);
    EXPECT_EQ(e2.format.configuration.Data()[0], 0x12);
}

TEST(Mp4SampleDescriptionTest, MpegAudioInEsdsWithoutConfiguration)
{
    Mp4Box e = fixtures::SoundSampleEntry("mp4a", 2, 16, 44100);
    // Object type 0x6B is MPEG-1 audio. It needs no configuration because its frames describe
    // themselves.
    e.Add(fixtures::Esds(0x6B, 5, {}, 0, 0, false));
    ParsedEntry p(e);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.format.kind, Mp4KindMpegAudio);
    MediaType mt;
    ASSERT_TRUE(p.format.GetOutputMediaType(&mt, 0));
    EXPECT_EQ(mt.subtype, MEDIASUBTYPE_MPEG2_AUDIO);
    // 0x55 is the wave format tag of MP3, although the subtype is the one for MPEG-2 audio.
    EXPECT_EQ(mt.Wave().wFormatTag, 0x55);
    EXPECT_EQ(mt.Wave().nSamplesPerSec, 44100u);

    // Any other object type without configuration is refused.
    Mp4Box other = fixtures::SoundSampleEntry("mp4a", 2, 16, 44100);
    other.Add(fixtures::Esds(0x40, 5, {}, 0, 0, false));
    EXPECT_FALSE(ParsedEntry(other).ok);
}

TEST(Mp4SampleDescriptionTest, Ac3TypeFromDac3)
{
    Mp4Box e = fixtures::SoundSampleEntry("ac-3", 2, 16, 48000);
    // These three bytes describe 48000 Hz, five channels with a low-frequency channel, and 448
    // kbit/s. That gives six channels and 448000 / 8 = 56000 bytes a second, and the two channels
    // of the entry are overruled.
    e.Add(Mp4Box("dac3").Raw({0x10, 0x3D, 0xE0}));
    ParsedEntry p(e);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.format.kind, Mp4KindAc3);
    MediaType mt;
    ASSERT_TRUE(p.format.GetOutputMediaType(&mt, 0));
    EXPECT_EQ(mt.subtype, MEDIASUBTYPE_DOLBY_AC3);
    EXPECT_TRUE(mt.bFixedSizeSamples);
    EXPECT_EQ(mt.lSampleSize, 1u);
    const WAVEFORMATEX w = mt.Wave();
    EXPECT_EQ(w.wFormatTag, 0x2000);
    EXPECT_EQ(w.nSamplesPerSec, 48000u);
    EXPECT_EQ(w.nChannels, 6);
    EXPECT_EQ(w.nAvgBytesPerSec, 56000u);
    EXPECT_EQ(w.wBitsPerSample, 0);

    // Without "dac3" nothing would give the true channel count and rate, so the entry is refused.
    Mp4Box noDac3 = fixtures::SoundSampleEntry("ac-3", 2, 16, 48000);
    EXPECT_FALSE(ParsedEntry(noDac3).ok);
}

TEST(Mp4SampleDescriptionTest, PcmEntries)
{
    // Here the entry type can outrank the fields: "in24" and "in32" are written with 16 bits but
    // expected with 24 and 32. An "lpcm" entry flagged big-endian is expected under the code
    // "twos", so later code has one name for that byte order.
    struct Case {
        const char* what;
        Mp4Box entry;
        uint32_t fourcc;
        uint16_t channels, bits;
        uint32_t rate;
    };
    const std::vector<Case> cases = {
        {"twos", fixtures::SoundSampleEntry("twos", 2, 16, 48000), Mp4FourCC("twos"), 2, 16, 48000},
        {"sowt", fixtures::SoundSampleEntry("sowt", 1, 16, 32000), Mp4FourCC("sowt"), 1, 16, 32000},
        {"in24", fixtures::SoundSampleEntry("in24", 2, 16, 48000, 1), Mp4FourCC("in24"), 2, 24, 48000},
        {"in32", fixtures::SoundSampleEntry("in32", 1, 16, 44100), Mp4FourCC("in32"), 1, 32, 44100},
        {"lpcm little-endian", fixtures::LpcmV2SampleEntry(96000.0, 2, 24, 0x0C, 6, 1), Mp4FourCC("lpcm"), 2, 24, 96000},
        {"lpcm big-endian", fixtures::LpcmV2SampleEntry(192000.0, 6, 16, 0x0E, 12, 1), Mp4FourCC("twos"), 6, 16, 192000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ParsedEntry p(c.entry);
        ASSERT_TRUE(p.ok);
        EXPECT_EQ(p.format.kind, Mp4KindPcm);
        EXPECT_EQ(p.format.fourcc, c.fourcc);
        MediaType mt;
        ASSERT_TRUE(p.format.GetOutputMediaType(&mt, 0));
        EXPECT_EQ(mt.subtype, MEDIASUBTYPE_PCM);
        EXPECT_EQ(mt.cbFormat, 18u);
        const WAVEFORMATEX w = mt.Wave();
        EXPECT_EQ(w.wFormatTag, 1);
        EXPECT_EQ(w.nChannels, c.channels);
        EXPECT_EQ(w.wBitsPerSample, c.bits);
        EXPECT_EQ(w.nSamplesPerSec, c.rate);
        // Bytes per sample frame: two channels of 24 bits make 6, and six channels of 16 bits make
        // 12. The byte rate follows from it, 48000 * 6 = 288000 for "in24".
        EXPECT_EQ(w.nBlockAlign, c.channels * c.bits / 8);
        EXPECT_EQ(w.nAvgBytesPerSec, c.rate * w.nBlockAlign);
    }
    // An "lpcm" entry without the version-2 placeholders has no wave format to offer.
    ParsedEntry old(fixtures::SoundSampleEntry("lpcm", 2, 16, 48000));
    // Parsing and offering a type are separate steps: this entry is accepted, and its kind can
    // still be read, although no type comes of it.
    ASSERT_TRUE(old.ok);
    MediaType mt;
    EXPECT_FALSE(old.format.GetOutputMediaType(&mt, 0));
}

TEST(Mp4SampleDescriptionTest, VisualEntriesWithoutConfiguration)
{
    struct Case {
        // Differing entry types share one result: "dvc " and "dvpp" both become dvsd. For "xdvc"
        // the code stays 0.
        const char* type;
        int32_t kind;
        GUID subtype;
        uint32_t fourcc;
    };
    for (const Case& c : {Case{"dvc ", Mp4KindDv, MEDIASUBTYPE_dvsd, MAKEFOURCC('d', 'v', 's', 'd')},
                          Case{"dvpp", Mp4KindDv, MEDIASUBTYPE_dvsd, MAKEFOURCC('d', 'v', 's', 'd')},
                          Case{"YUY2", Mp4KindUncompressed, MEDIASUBTYPE_YUY2, MAKEFOURCC('Y', 'U', 'Y', '2')},
                          Case{"xdvc", Mp4KindMpeg2Video, MEDIASUBTYPE_MPEG2_VIDEO, 0}}) {
        SCOPED_TRACE(c.type);
        ParsedEntry p(fixtures::VisualSampleEntry(c.type, 720, 480, 16));
        ASSERT_TRUE(p.ok);
        EXPECT_EQ(p.format.kind, c.kind);
        EXPECT_EQ(p.format.fourcc, c.fourcc);
        MediaType mt;
        ASSERT_TRUE(p.format.GetOutputMediaType(&mt, 0));
        EXPECT_EQ(mt.subtype, c.subtype);
        if (c.kind == Mp4KindDv) {
            EXPECT_EQ(mt.majortype, MEDIATYPE_Interleaved);
            EXPECT_EQ(mt.formattype, FORMAT_DvInfo);
            // DVINFO has eight 32-bit fields, 32 bytes.
            EXPECT_EQ(mt.cbFormat, 32u);
        } else if (c.kind == Mp4KindUncompressed) {
            // YUY2 takes 2 bytes a pixel: 720 * 2 * 480 = 691200, given both as image size and as
            // sample size.
            EXPECT_EQ(mt.Vih().bmiHeader.biSizeImage, 720u * 2 * 480);
            EXPECT_EQ(mt.lSampleSize, 720u * 2 * 480);
            EXPECT_EQ(mt.Vih().bmiHeader.biCompression, c.fourcc);
        } else {
            // With no sequence header to append, the block is the plain struct: 132 bytes plus the
            // one DWORD of dwSequenceHeader.
            EXPECT_EQ(mt.cbFormat, 136u);
            EXPECT_EQ(mt.Mpeg2().hdr.bmiHeader.biCompression, MAKEFOURCC('m', 'p', 'g', '2'));
            // The image size assumes 3 bytes a pixel, 720 * 3 * 480 = 1036800, whatever the coded
            // frames take.
            EXPECT_EQ(mt.Mpeg2().hdr.bmiHeader.biSizeImage, 720u * 3 * 480);
            EXPECT_EQ(mt.Mpeg2().cbSequenceHeader, 0u);
        }
    }
    ParsedEntry rle(fixtures::VisualSampleEntry("rle ", 64, 48, 32));
    ASSERT_TRUE(rle.ok);
    MediaType mt;
    ASSERT_TRUE(rle.format.GetOutputMediaType(&mt, 0));
    EXPECT_EQ(mt.subtype, KobuFourccGuid(MAKEFOURCC('r', 'l', 'e', ' ')));
    // An uncompressed entry such as "rle " keeps its code in the subtype, but biCompression is 0,
    // unlike YUY2 above.
    EXPECT_EQ(mt.Vih().bmiHeader.biCompression, 0u);
}

TEST(Mp4SampleDescriptionTest, Mpeg4EntriesNeedTheirConfiguration)
{
    const Bytes dsi{0, 0, 1, 0xB0, 1, 0, 0, 1, 0xB5, 9};
    // An MPEG-4 entry needs its decoder configuration, which sits in the "esds". The format block
    // is then an 88-byte VIDEOINFOHEADER with these bytes behind it, 98 bytes in all.
    Mp4Box mp4v = fixtures::VisualSampleEntry("mp4v", 176, 144);
    mp4v.Add(fixtures::Esds(0x20, 4, dsi));
    ParsedEntry p(mp4v);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.format.kind, Mp4KindMpeg4Video);
    MediaType mt;
    ASSERT_TRUE(p.format.GetOutputMediaType(&mt, 0));
    EXPECT_EQ(mt.subtype, MEDIASUBTYPE_MP4V);
    EXPECT_EQ(mt.formattype, FORMAT_VideoInfo);
    EXPECT_EQ(mt.cbFormat, 88 + dsi.size());
    EXPECT_EQ(mt.After(88), dsi);
    EXPECT_EQ(mt.Vih().bmiHeader.biSizeImage, 176u * 3 * 144);
    EXPECT_EQ(mt.Vih().bmiHeader.biWidth, 176);
    MediaType none;
    EXPECT_FALSE(p.format.GetOutputMediaType(&none, 1));

    // The same entry of a track whose first sample is an MPEG-2 sequence header.
    ParsedEntry m2(mp4v, true);
    // The flag given to ParsedEntry overrules the entry type; the box is the same as the one
    // parsed as MPEG-4 just before.
    ASSERT_TRUE(m2.ok);
    EXPECT_EQ(m2.format.kind, Mp4KindMpeg2Video);

    Mp4Box s263 = fixtures::VisualSampleEntry("s263", 176, 144);
    // A "d263" box does not count as the configuration of an "s263" entry. The entry needs an
    // "esds", as the table of known types further down shows.
    s263.Add(Mp4Box("d263").Zeros(7));
    EXPECT_FALSE(ParsedEntry(s263).ok);
    EXPECT_FALSE(ParsedEntry(fixtures::VisualSampleEntry("mp4v", 176, 144)).ok);

    // An esds of another version, or one that runs out inside its ES descriptor, is refused.
    Mp4Box bad = fixtures::VisualSampleEntry("mp4v", 176, 144);
    Mp4Box esds = fixtures::Esds(0x20, 4, dsi);
    // The first payload byte is the version.
    esds.Payload()[0] = 1;
    bad.Add(esds);
    EXPECT_FALSE(ParsedEntry(bad).ok);
    Mp4Box cut = fixtures::VisualSampleEntry("mp4v", 176, 144);
    Mp4Box shortEsds = fixtures::Esds(0x20, 4, dsi);
    // Four of the twelve bytes are version and flags, so the ES descriptor is cut after eight
    // bytes.
    shortEsds.Payload().resize(12);
    cut.Add(shortEsds);
    EXPECT_FALSE(ParsedEntry(cut).ok);
}

TEST(Mp4SampleDescriptionTest, EsdsDescriptorHeaders)
{
    uint8_t tag;
    uint32_t size;
    int32_t header;
    // Tag 5, then a size of 2 in a single byte, then the two payload bytes. The header length of 2
    // is the distance from the tag to the payload.
    const BYTE oneByte[] = {0x05, 0x02, 0xAA, 0xBB};
    ASSERT_TRUE(EsdsDescriptor(oneByte, sizeof oneByte, &tag, &size, &header));
    EXPECT_EQ(tag, 5);
    EXPECT_EQ(size, 2u);
    EXPECT_EQ(header, 2);
    // A size is stored seven bits to a byte, with the top bit set when another byte follows. These
    // four bytes give 1 * 128 + 0 = 128, but nothing follows them, so the call fails. The tag is
    // written all the same.
    const BYTE fourBytes[] = {0x03, 0x80, 0x80, 0x81, 0x00};
    EXPECT_FALSE(EsdsDescriptor(fourBytes, sizeof fourBytes, &tag, &size, &header));
    EXPECT_EQ(tag, 3);
    // Five size bytes in a row ask for another one. Even read to its end, the size would claim a
    // payload byte that is not there.
    const BYTE endless[] = {0x04, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01};
    EXPECT_FALSE(EsdsDescriptor(endless, sizeof endless, &tag, &size, &header));
    // With one byte there is a tag but no size; with three, one of the two payload bytes is
    // absent. Success thus means that the whole payload lies inside the buffer.
    EXPECT_FALSE(EsdsDescriptor(oneByte, 1, &tag, &size, &header));
    EXPECT_FALSE(EsdsDescriptor(oneByte, 3, &tag, &size, &header));
}

TEST(Mp4SampleDescriptionTest, MetadataEntriesOfferNoMediaType)
{
    struct Case {
        const char* type;
        int32_t kind;
    };
    for (const Case c : {Case{"text", Mp4KindText}, Case{"rtmd", Mp4KindRtmd}, Case{"gpmd", Mp4KindGpmd},
                         Case{"camm", Mp4KindCamm}, Case{"fdsc", Mp4KindFdsc}}) {
        // Eight bytes are the fields common to sample entries. These kinds are recognised by type
        // alone and need nothing more.
        ParsedEntry p(Mp4Box(c.type).Zeros(8));
        ASSERT_TRUE(p.ok) << c.type;
        EXPECT_EQ(p.format.kind, c.kind);
        MediaType mt;
        EXPECT_FALSE(p.format.GetOutputMediaType(&mt, 0));
    }
    // 78 bytes are enough for the fixed fields of a picture entry, so it is the unknown type that
    // gets this one refused and not its length.
    EXPECT_FALSE(ParsedEntry(Mp4Box("mjpa").Zeros(78)).ok);
}

// Every entry type the reader knows gives its kind (with the configuration the type needs), and an
// entry that stops short of its picture or sound fields is refused.
TEST(Mp4SampleDescriptionTest, EveryKnownEntryTypeGivesItsKind)
{
    // Which fixed fields the entry starts with; this picks the builder and decides whether the
    // shortened form is tried.
    enum Fields { kNone, kVisual, kSound };
    // The table below holds pointers to these boxes, so they have to stay alive for the whole
    // loop.
    const Mp4Box esds = fixtures::Esds(0x20, 4, Bytes{0, 0, 1, 0xB0, 1});
    const Mp4Box avcC = fixtures::AvcC({Bytes{0x67, 0x42, 0x00, 0x1E}}, {kPps});
    const Mp4Box hvcC = fixtures::HvcC({{32, {Bytes(20, 0x40)}}});
    const Mp4Box dac3 = Mp4Box("dac3").Raw({0x10, 0x3D, 0xE0});
    const Mp4Box* none = nullptr;
    const uint32_t dvsd = MAKEFOURCC('d', 'v', 's', 'd');
    const struct {
        const char* type;
        Fields fields;
        // Null where the type is accepted without a configuration box. "mp4a" is one of those,
        // since its sound fields are enough.
        const Mp4Box* configuration;
        int32_t kind;
        uint32_t fourcc;
    } cases[] = {
        {"mp4v", kVisual, &esds, Mp4KindMpeg4Video, 0},
        {"jvt1", kVisual, &esds, Mp4KindH264, 0},
        {"s263", kVisual, &esds, Mp4KindH263, 0},
        {"M263", kVisual, &esds, Mp4KindH263, 0},
        {"avc1", kVisual, &avcC, Mp4KindH264, 0},
        {"avc3", kVisual, &avcC, Mp4KindH264, 0},
        {"hvc1", kVisual, &hvcC, Mp4KindHevc, 0},
        {"hev1", kVisual, &hvcC, Mp4KindHevc, 0},
        {"dvc ", kVisual, none, Mp4KindDv, dvsd},
        {"dvcp", kVisual, none, Mp4KindDv, dvsd},
        {"dvsd", kVisual, none, Mp4KindDv, dvsd},
        {"dvpp", kVisual, none, Mp4KindDv, dvsd},
        {"rle ", kVisual, none, Mp4KindUncompressed, MAKEFOURCC('r', 'l', 'e', ' ')},
        {"I420", kVisual, none, Mp4KindUncompressed, MAKEFOURCC('I', '4', '2', '0')},
        {"YUY2", kVisual, none, Mp4KindUncompressed, MAKEFOURCC('Y', 'U', 'Y', '2')},
        {"mpg2", kVisual, none, Mp4KindMpeg2Video, 0},
        {"xdvc", kVisual, none, Mp4KindMpeg2Video, 0},
        {"xdv3", kVisual, none, Mp4KindMpeg2Video, 0},
        {"mp4a", kSound, none, Mp4KindAac, 0},
        {"ac-3", kSound, &dac3, Mp4KindAc3, 0},
        {"lpcm", kSound, none, Mp4KindPcm, 0},
        {"alaw", kSound, none, Mp4KindPcm, 0},
        {"ulaw", kSound, none, Mp4KindPcm, 0},
        {"samr", kSound, none, Mp4KindPcm, 0},
        {"samw", kSound, none, Mp4KindPcm, 0},
        {"twos", kSound, none, Mp4KindPcm, Mp4FourCC("twos")},
        {"sowt", kSound, none, Mp4KindPcm, Mp4FourCC("sowt")},
        {"in24", kSound, none, Mp4KindPcm, Mp4FourCC("in24")},
        {"in32", kSound, none, Mp4KindPcm, Mp4FourCC("in32")},
        {"raw ", kSound, none, Mp4KindPcm, Mp4FourCC("raw ")},
        {"text", kNone, none, Mp4KindText, 0},
        {"rtmd", kNone, none, Mp4KindRtmd, 0},
        {"gpmd", kNone, none, Mp4KindGpmd, 0},
        {"camm", kNone, none, Mp4KindCamm, 0},
        {"fdsc", kNone, none, Mp4KindFdsc, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        Mp4Box entry = c.fields == kVisual  ? fixtures::VisualSampleEntry(c.type, 320, 240)
                       : c.fields == kSound ? fixtures::SoundSampleEntry(c.type, 2, 16, 48000)
                                            : Mp4Box(c.type).Zeros(8);
        // The box is added after the fixed fields, where a parser looks for child boxes.
        if (c.configuration)
            entry.Add(*c.configuration);
        ParsedEntry p(entry);
        ASSERT_TRUE(p.ok);
        EXPECT_EQ(p.format.kind, c.kind);
        EXPECT_EQ(p.format.fourcc, c.fourcc);
        if (c.fields == kVisual) {
            EXPECT_EQ(p.format.width, 320);
            EXPECT_EQ(p.format.height, 240);
        }
        if (c.fields != kNone) {
            // Twenty bytes cut into the fixed fields of both sorts, 78 bytes for a picture and 28
            // for sound, so the refusal comes before any configuration is looked at.
            const Bytes fields = entry.Payload();
            EXPECT_FALSE(ParsedEntry(Mp4Box(c.type).Raw(Bytes(fields.begin(), fields.begin() + 20))).ok);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Against the fixtures: what ffprobe reports of the same streams.

namespace {

struct TypeCase {
    std::string clip;
    // Zero-based position in the file. It indexes both the movie's tracks and ffprobe's streams,
    // so the two must be in the same order.
    size_t track;
    int32_t kind;
    int types;  // media types offered
    GUID subtype;
    GUID formattype;
};

void PrintTo(const TypeCase& c, std::ostream* os)
{
    *os << c.clip << " track " << c.track;
}

const std::vector<TypeCase>& TypeCases()
{
    // Built on the first call and kept, so the returned reference stays valid for the whole run.
    static const std::vector<TypeCase> cases = {
        {"h264-aac", 0, Mp4KindH264, 2, MEDIASUBTYPE_AVC1, FORMAT_MPEG2Video},
        {"h264-aac", 1, Mp4KindAac, 1, MEDIASUBTYPE_RAW_AAC1, FORMAT_WaveFormatEx},
        {"h264-avc3", 0, Mp4KindH264, 2, MEDIASUBTYPE_AVC1, FORMAT_MPEG2Video},
        {"h264-sar", 0, Mp4KindH264, 2, MEDIASUBTYPE_AVC1, FORMAT_MPEG2Video},
        {"hevc-hvc1", 0, Mp4KindHevc, 2, KobuFourccGuid(MAKEFOURCC('H', 'V', 'C', '1')), FORMAT_MPEG2Video},
        {"hevc-hev1", 0, Mp4KindHevc, 2, KobuFourccGuid(MAKEFOURCC('H', 'V', 'C', '1')), FORMAT_MPEG2Video},
        {"mpeg4", 0, Mp4KindMpeg4Video, 1, MEDIASUBTYPE_MP4V, FORMAT_VideoInfo},
        {"mpeg4-xvid", 0, Mp4KindMpeg4Video, 1, MEDIASUBTYPE_MP4V, FORMAT_VideoInfo},
        {"mpeg2", 0, Mp4KindMpeg2Video, 1, MEDIASUBTYPE_MPEG2_VIDEO, FORMAT_MPEG2Video},
        {"dv-pal", 0, Mp4KindDv, 1, MEDIASUBTYPE_dvsd, FORMAT_DvInfo},
        {"dv-pal", 1, Mp4KindPcm, 1, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx},
        {"dv-ntsc", 0, Mp4KindDv, 1, MEDIASUBTYPE_dvsd, FORMAT_DvInfo},
        {"ac3", 1, Mp4KindAc3, 1, MEDIASUBTYPE_DOLBY_AC3, FORMAT_WaveFormatEx},
        {"pcm-s16be", 0, Mp4KindPcm, 1, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx},
        {"pcm-s16le", 0, Mp4KindPcm, 1, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx},
        {"pcm-s24be", 0, Mp4KindPcm, 1, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx},
        {"pcm-s24le", 0, Mp4KindPcm, 1, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx},
        {"lpcm", 0, Mp4KindPcm, 1, MEDIASUBTYPE_PCM, FORMAT_WaveFormatEx},
        {"mp3", 0, Mp4KindMpegAudio, 1, MEDIASUBTYPE_MPEG2_AUDIO, FORMAT_WaveFormatEx},
        {"multi-audio", 2, Mp4KindAac, 1, MEDIASUBTYPE_RAW_AAC1, FORMAT_WaveFormatEx},
        {"multi-audio", 3, Mp4KindAc3, 1, MEDIASUBTYPE_DOLBY_AC3, FORMAT_WaveFormatEx},
    };
    return cases;
}

// The SPS and PPS of the first access unit, as ffmpeg's own conversion to start codes gives them.
std::vector<Bytes> AnnexBParameterSets(const std::filesystem::path& clip)
{
    // The clip is written to a scratch folder as a raw stream of one picture, which is enough
    // since the filter puts the parameter sets in front of it.
    const auto dir = fixtures::ScratchDir("annexb");
    const auto out = dir / "first.h264";
    // The stream is copied and not coded again, so the sets are the very bytes of the clip.
    fixtures::RunProgram({"ffmpeg", "-v", "error", "-y", "-i", clip.string(), "-map", "0:v", "-c", "copy", "-bsf:v",
                          "h264_mp4toannexb", "-frames:v", "1", out.string()});
    const Bytes stream = fixtures::FileContents<Bytes>(out);
    std::vector<Bytes> sets;
    // The low five bits of the first byte are the NAL type: 7 for a sequence set (0x67) and 8 for
    // a picture set (0x68). The stream's order is kept, because the comparison with the format
    // block depends on it.
    for (const auto& nal : fixtures::SplitAnnexB(stream))
        if (!nal.empty() && ((nal[0] & 0x1F) == 7 || (nal[0] & 0x1F) == 8))
            sets.push_back(nal);
    // With an error code the removal does not throw, so a leftover folder cannot fail the test.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return sets;
}

// Divides both values by their greatest common divisor in place and returns that divisor. 1920 and
// 1080 become 16 and 9, with 120 returned. Both values must be positive, as they are cast to
// unsigned and the result is divided by.
int64_t Reduce(int64_t& a, int64_t& b)
{
    const int64_t g = int64_t(Gcd64(uint64_t(a), uint64_t(b)));
    a /= g;
    b /= g;
    return g;
}

} // namespace

class Mp4MediaTypeTest : public testing::TestWithParam<TypeCase> {};

TEST_P(Mp4MediaTypeTest, MatchesWhatFfprobeReports)
{
    const TypeCase& c = GetParam();
    std::string error;
    auto path = mp4test::ClipByName(c.clip, &error);
    ASSERT_TRUE(path) << error;
    auto movie = mp4test::OpenMovie(*path);
    // Also guards the index used on the next line.
    ASSERT_TRUE(movie && movie->tracks.size() > c.track);
    Mp4Track& t = *movie->tracks[c.track];
    // Parses the track; the format, time table and index read below are there once it has
    // succeeded. On failure the step that stopped it is printed.
    ASSERT_TRUE(t.TrackBox()) << t.FailureStep();
    const Mp4TrackFormat& f = *t.Format();
    EXPECT_EQ(f.kind, c.kind);
    const auto streams = mp4test::FfprobeStreams(*path);
    ASSERT_GT(streams.size(), c.track);
    const mp4test::ProbeStream& s = streams[c.track];

    int offered = 0;
    // Asks for three indexes although no case expects more than two types, so a surplus type would
    // be noticed. The count is the highest index that answered, plus one.
    for (int32_t i = 0; i < 3; ++i) {
        MediaType mt;
        if (f.GetOutputMediaType(&mt, i))
            offered = i + 1;
    }
    EXPECT_EQ(offered, c.types);

    MediaType mt;
    ASSERT_TRUE(f.GetOutputMediaType(&mt, 0));
    EXPECT_EQ(mt.subtype, c.subtype);
    EXPECT_EQ(mt.formattype, c.formattype);

    if (Mp4IsVideoKind(c.kind)) {
        EXPECT_EQ(f.width, s.Int("width"));
        EXPECT_EQ(f.height, s.Int("height"));
        // Whole-number division on both sides, so a remainder is dropped and not rounded.
        EXPECT_EQ(f.averageFrameDuration, t.TimeTable()->TotalDuration() / t.Index()->sampleCount);
    }
    switch (c.kind) {
    case Mp4KindH264: {
        // The expected block is rebuilt from ffmpeg's output: each set gets a big-endian 16-bit
        // length in place of its start code. A set of 300 bytes gets 1 and 44.
        std::vector<Bytes> sets = AnnexBParameterSets(*path);
        Bytes sequence;
        for (const auto& n : sets) {
            sequence.push_back(uint8_t(n.size() >> 8));
            sequence.push_back(uint8_t(n.size()));
            sequence.insert(sequence.end(), n.begin(), n.end());
        }
        EXPECT_EQ(mt.cbFormat, 132 + sequence.size());
        EXPECT_EQ(mt.After(132), sequence);
        const MPEG2VIDEOINFO& info = mt.Mpeg2();
        EXPECT_EQ(info.hdr.bmiHeader.biWidth, s.Int("width"));
        // Picture aspect from the SPS against ffprobe's display aspect ratio.
        const std::string dar = s.fields.at("display_aspect_ratio");
        // Splits a text such as "16:9" at the colon. Both numbers are reduced afterwards, so a
        // ratio that ffprobe did not shorten compares equal too.
        int64_t x = std::stoll(dar.substr(0, dar.find(':'))), y = std::stoll(dar.substr(dar.find(':') + 1));
        Reduce(x, y);
        EXPECT_EQ(int64_t(info.hdr.dwPictAspectRatioX), x);
        EXPECT_EQ(int64_t(info.hdr.dwPictAspectRatioY), y);
        EXPECT_EQ(info.dwFlags, 4u);
        break;
    }
    case Mp4KindHevc:
        // ffprobe's extradata for HEVC is the configuration record itself, so it can be compared
        // without any change.
        EXPECT_EQ(mt.cbFormat, 132 + s.extradata.size());
        EXPECT_EQ(mt.After(132), s.extradata);
        break;
    case Mp4KindMpeg4Video:
        EXPECT_EQ(mt.cbFormat, 88 + s.extradata.size());
        EXPECT_EQ(mt.After(88), s.extradata);
        EXPECT_EQ(mt.Vih().bmiHeader.biWidth, s.Int("width"));
        break;
    case Mp4KindMpeg2Video:
        EXPECT_EQ(mt.cbFormat, 136u);
        EXPECT_EQ(mt.Mpeg2().hdr.bmiHeader.biHeight, s.Int("height"));
        break;
    case Mp4KindDv:
        EXPECT_EQ(mt.cbFormat, 32u);
        EXPECT_EQ(mt.majortype, MEDIATYPE_Interleaved);
        break;
    case Mp4KindAac: {
        const WAVEFORMATEX w = mt.Wave();
        EXPECT_EQ(int64_t(w.nSamplesPerSec), s.Int("sample_rate"));
        // Mono is offered as two channels, so ffprobe's 1 is expected as 2 and other counts as
        // they are.
        EXPECT_EQ(w.nChannels, s.Int("channels") == 1 ? 2 : s.Int("channels"));
        EXPECT_EQ(mt.cbFormat, 18 + s.extradata.size());
        EXPECT_EQ(mt.After(18), s.extradata);
        break;
    }
    case Mp4KindAc3: {
        const WAVEFORMATEX w = mt.Wave();
        EXPECT_EQ(int64_t(w.nSamplesPerSec), s.Int("sample_rate"));
        EXPECT_EQ(w.nChannels, s.Int("channels"));
        // ffprobe gives bits a second and the wave format bytes.
        EXPECT_EQ(int64_t(w.nAvgBytesPerSec), s.Int("bit_rate") / 8);
        break;
    }
    case Mp4KindPcm:
    case Mp4KindMpegAudio: {
        const WAVEFORMATEX w = mt.Wave();
        EXPECT_EQ(int64_t(w.nSamplesPerSec), s.Int("sample_rate"));
        EXPECT_EQ(w.nChannels, s.Int("channels"));
        // The two kinds share the rate and channel checks. A bit depth means something for PCM
        // alone, so MPEG audio is told by its format tag.
        if (c.kind == Mp4KindPcm)
            EXPECT_EQ(w.wBitsPerSample, s.Int("bits_per_sample"));
        else
            EXPECT_EQ(w.wFormatTag, 0x55);
        break;
    }
    default:
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Mp4MediaTypeTest, testing::ValuesIn(TypeCases()),
                         [](const testing::TestParamInfo<TypeCase>& info) {
                             std::string n = info.param.clip + "_" + std::to_string(info.param.track);
                             // GoogleTest takes letters, digits and underscores in a test name, so
                             // "h264-aac" with track 0 becomes "h264_aac_0". The cast is needed
                             // because isalnum is undefined for a negative char.
                             for (char& ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return n;
                         });
