// The installed decoders as the rest of the system finds them: registered under their class ids
// and names with merits and pin types in the filter mapper, connected to the decoder-selection
// test sources' media types (before any data) they offer the pictures and sound the dialogs look
// for, and they decode on as many threads as the process may use.

#include "codecs/AudioDecoder.h"
#include "codecs/CodecIds.h"
#include "codecs/VideoDecoder.h"
#include "com/Com.h"
#include "dshow/testsupport/ScriptedFilters.h"
#include "win32/ProcessorAffinity.h"
#include "win32/Registry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace {

// Its size sets both the length field and the end of the format block in AvcTestType: 132 bytes
// before it and 139 here make the 271 given there.
const BYTE kAvcSequence[] = {
    0x00, 0x00, 0x00, 0x01, 0x27, 0x64, 0x00, 0x28, 0xAD, 0x88, 0x11, 0x21, 0x48, 0x30, 0x41, 0x46,
    0x85, 0x31, 0x90, 0x89, 0x10, 0x22, 0x4C, 0x9C, 0x99, 0x22, 0x48, 0x82, 0x48, 0xD2, 0x74, 0x91,
    0xC4, 0x14, 0xC4, 0x6D, 0x1D, 0x08, 0x23, 0x31, 0xD8, 0xE1, 0x24, 0xB9, 0xCA, 0x31, 0x26, 0x98,
    0xA1, 0x03, 0x79, 0x0C, 0x53, 0x98, 0x71, 0x83, 0xB0, 0x90, 0x90, 0x98, 0x68, 0x58, 0x90, 0x94,
    0x41, 0x24, 0xD7, 0x5E, 0xBE, 0xBF, 0x18, 0x2F, 0xE4, 0x45, 0xF1, 0x48, 0x5F, 0x22, 0x2B, 0x43,
    0x10, 0x4E, 0x30, 0xE2, 0xC2, 0x47, 0x38, 0xED, 0x30, 0x1E, 0x01, 0x13, 0xF7, 0x80, 0x88, 0x00,
    0x00, 0x7D, 0x20, 0x00, 0x1D, 0x4C, 0x07, 0x43, 0x00, 0x07, 0xA1, 0x20, 0x00, 0x08, 0x95, 0x45,
    0x77, 0x97, 0x1A, 0x18, 0x00, 0x3D, 0x09, 0x00, 0x00, 0x44, 0xAA, 0x2B, 0xBC, 0xB8, 0x7C, 0x22,
    0x11, 0x45, 0x80, 0x00, 0x00, 0x00, 0x01, 0x28, 0xEA, 0x43, 0xCB,
};
const BYTE kHevcConfiguration[] = {
    0x01, 0x01, 0x60, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x00, 0xFC,
    0xFD, 0xF8, 0xF8, 0x00, 0x00, 0x03, 0x03, 0x20, 0x00, 0x01, 0x00, 0x19, 0x40, 0x01, 0x0C, 0x01,
    0xFF, 0xFF, 0x01, 0x60, 0x00, 0x00, 0x03, 0x00, 0x00, 0x03, 0x00, 0x00, 0x03, 0x00, 0x00, 0x03,
    0x00, 0x00, 0x94, 0x90, 0x24, 0x21, 0x00, 0x01, 0x00, 0x31, 0x42, 0x01, 0x01, 0x01, 0x60, 0x00,
    0x00, 0x03, 0x00, 0x00, 0x03, 0x00, 0x00, 0x03, 0x00, 0x00, 0x03, 0x00, 0x00, 0xA0, 0x03, 0xC0,
    0x80, 0x10, 0xE7, 0xF9, 0x65, 0x26, 0x49, 0x1B, 0x61, 0xA5, 0x88, 0xAA, 0x93, 0x13, 0x0C, 0xBE,
    0xCF, 0xAF, 0x37, 0xE5, 0x9F, 0x5E, 0x14, 0x46, 0x27, 0x2E, 0xC9, 0x22, 0x00, 0x01, 0x00, 0x0B,
    0x44, 0x01, 0xE1, 0xA5, 0x42, 0x04, 0x05, 0x20, 0x84, 0x26, 0x24,
};
const BYTE kMpeg4Configuration[] = {
    0x00, 0x00, 0x01, 0xB0, 0xF3, 0x00, 0x00, 0x01, 0xB5, 0x0B, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00,
    0x01, 0x20, 0x00, 0xC4, 0x88, 0xBA, 0x98, 0x60, 0xFA, 0x65, 0x00, 0x8B, 0x42, 0x8C, 0x1F,
};
const BYTE kMpeg2Sequence[] = {
    0x00, 0x00, 0x01, 0xB3, 0x5A, 0x04, 0x38, 0x33, 0x3D, 0x09, 0x2E, 0x02, 0x10, 0x20, 0x20, 0x26,
    0x20, 0x26, 0x2C, 0x2C, 0x2C, 0x2C, 0x2C, 0x2C, 0x34, 0x30, 0x34, 0x36, 0x36, 0x36, 0x34, 0x34,
    0x34, 0x34, 0x36, 0x36, 0x36, 0x3A, 0x3A, 0x3A, 0x44, 0x44, 0x44, 0x3A, 0x3A, 0x3A, 0x36, 0x36,
    0x3A, 0x3A, 0x40, 0x40, 0x44, 0x44, 0x4A, 0x4C, 0x4A, 0x46, 0x46, 0x44, 0x46, 0x4C, 0x4C, 0x50,
    0x50, 0x50, 0x60, 0x60, 0x5C, 0x5C, 0x70, 0x70, 0x74, 0x8A, 0x8A, 0xA7, 0x10, 0x11, 0x11, 0x12,
    0x12, 0x12, 0x13, 0x13, 0x13, 0x13, 0x14, 0x14, 0x14, 0x14, 0x14, 0x15, 0x15, 0x15, 0x15, 0x15,
    0x15, 0x16, 0x16, 0x16, 0x16, 0x16, 0x16, 0x16, 0x17, 0x17, 0x17, 0x17, 0x17, 0x17, 0x17, 0x17,
    0x18, 0x18, 0x18, 0x19, 0x18, 0x18, 0x18, 0x19, 0x1A, 0x1A, 0x1A, 0x1A, 0x19, 0x1B, 0x1B, 0x1B,
    0x1B, 0x1B, 0x1C, 0x1C, 0x1C, 0x1C, 0x1E, 0x1E, 0x1E, 0x1F, 0x1F, 0x21, 0x00, 0x00, 0x01, 0xB5,
    0x14, 0x62, 0x00, 0x01, 0x00, 0x00,
};

// A type with its format block laid out by hand.
CMediaType TypeWithFormat(const GUID& major, const GUID& subtype, const GUID& formatType, const std::vector<BYTE>& format,
                          BOOL fixed, BOOL temporal)
{
    // The sample size is set to 1 for every test type, whatever the fixed-size flag says; the
    // format block carries the real description.
    CMediaType mt;
    mt.SetType(&major);
    mt.SetSubtype(&subtype);
    mt.SetFormatType(&formatType);
    mt.bFixedSizeSamples = fixed;
    mt.bTemporalCompression = temporal;
    mt.lSampleSize = 1;
    mt.SetFormat(format.data(), ULONG(format.size()));
    return mt;
}

// Writes as many bytes as the value's type has, so callers cast each number to its field's type:
// DWORD(40) fills four bytes, a REFERENCE_TIME eight. There is no bounds check; the block must
// already reach past the field. Copying bytes avoids any need for alignment.
template <class T>
void Put(std::vector<BYTE>& block, size_t offset, T value)
{
    std::memcpy(block.data() + offset, &value, sizeof value);
}

// Lays out an MPEG2VIDEOINFO: a VIDEOINFOHEADER2 in bytes 0 to 111, then the sequence header's
// length, profile, level and flags, and the sequence itself from byte 132. The size must be at
// least 132 plus the sequence's length, because the last copy does not check it.
std::vector<BYTE> Mpeg2VideoInfo(size_t size, LONG width, LONG height, const BYTE* sequence, size_t sequenceSize,
                                 DWORD flags, bool rects)
{
    std::vector<BYTE> block(size, 0);
    // Offsets 8 and 12 are the right and bottom of the source rectangle, 24 and 28 those of the
    // target; left and top stay zero.
    if (rects) {
        Put(block, 8, width);
        Put(block, 12, height);
        Put(block, 24, width);
        Put(block, 28, height);
    }
    // The BITMAPINFOHEADER starts at 72 with its own size of 40, followed by width and height.
    // Fields not written here, such as the frame time, stay zero.
    Put(block, 72, DWORD(40));
    Put(block, 76, width);
    Put(block, 80, height);
    Put(block, 116, DWORD(sequenceSize));
    Put(block, 128, flags);
    std::memcpy(block.data() + 132, sequence, sequenceSize);
    return block;
}

CMediaType AvcTestType()
{
    return TypeWithFormat(MEDIATYPE_Video, MEDIASUBTYPE_H264, FORMAT_MPEG2Video,
                          Mpeg2VideoInfo(271, 1920, 1080, kAvcSequence, sizeof kAvcSequence, 0, true), TRUE, FALSE);
}

// The rectangles stay empty, so the bitmap header alone gives 1920 by 1080. This is also the one
// test type marked as temporally compressed and without fixed-size samples. Offset 120 is the
// profile.
CMediaType HevcTestType()
{
    auto block = Mpeg2VideoInfo(255, 1920, 1080, kHevcConfiguration, sizeof kHevcConfiguration, 4, false);
    Put(block, 120, DWORD(1));
    return TypeWithFormat(MEDIATYPE_Video, MEDIASUBTYPE_HVC1, FORMAT_MPEG2Video, block, FALSE, TRUE);
}

// The stored picture is 1440 by 1080, but offsets 56 and 60 give a 16:9 display aspect, so its
// pixels are not square. Offsets 120 and 124 hold profile and level.
CMediaType Mpeg2TestType()
{
    auto block = Mpeg2VideoInfo(286, 1440, 1080, kMpeg2Sequence, sizeof kMpeg2Sequence, 0, true);
    Put(block, 56, DWORD(16));
    Put(block, 60, DWORD(9));
    Put(block, 120, DWORD(4));
    Put(block, 124, DWORD(6));
    return TypeWithFormat(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO, FORMAT_MPEG2Video, block, TRUE, FALSE);
}

// A plain VIDEOINFOHEADER ends at byte 88, and the configuration simply follows it. No field gives
// the configuration's length; only the block's size does: 119 - 88 = 31 bytes.
CMediaType Mpeg4TestType()
{
    std::vector<BYTE> block(119, 0);
    // The frame time counts units of 100 ns, so 333666 is 33.3666 ms a picture.
    Put(block, 40, REFERENCE_TIME(333666));
    Put(block, 48, DWORD(40));
    Put(block, 52, LONG(1280));
    Put(block, 56, LONG(720));
    Put(block, 60, WORD(1));
    Put(block, 62, WORD(24));
    Put(block, 64, DWORD(0x5634504D));
    // The image size is that of the 24-bit picture: 1280 * 720 * 3 = 2764800.
    Put(block, 68, DWORD(2764800));
    std::memcpy(block.data() + 88, kMpeg4Configuration, sizeof kMpeg4Configuration);
    return TypeWithFormat(MEDIATYPE_Video, MEDIASUBTYPE_MP4V, FORMAT_VideoInfo, block, TRUE, FALSE);
}

CMediaType AacTestType()
{
    // A WAVEFORMATEX written byte by byte, low byte first: 0x80, 0xBB, 0, 0 is 48000 samples a
    // second. The 2 in its last field announces the two bytes that follow the 18-byte structure.
    std::vector<BYTE> block = {0xFF, 0x00, 2, 0, 0x80, 0xBB, 0, 0, 0, 0, 0, 0, 1, 0, 16, 0, 2, 0, 0x11, 0x90};
    return TypeWithFormat(MEDIATYPE_Audio, MEDIASUBTYPE_RAW_AAC1, FORMAT_WaveFormatEx, block, TRUE, FALSE);
}

CMediaType Ac3TestType()
{
    // The same structure with six channels and nothing after it, so its last field is 0 and the
    // block is exactly 18 bytes.
    std::vector<BYTE> block = {0x00, 0x20, 6, 0, 0x80, 0xBB, 0, 0, 0x80, 0xBB, 0, 0, 0x00, 0x06, 0, 0, 0, 0};
    return TypeWithFormat(MEDIATYPE_Audio, MEDIASUBTYPE_DOLBY_AC3, FORMAT_WaveFormatEx, block, TRUE, FALSE);
}

// Selects the rule IsAcceptableOutput applies. The video values differ in the least height and in
// whether a plain VIDEOINFOHEADER counts: only Video720 takes one.
enum class Check { Audio, Video1080, Video720 };

// The decoder-selection dialogs' judgement of what an output pin offers before it connects.
bool IsAcceptableOutput(IPin* pin, Check check)
{
    CComPtr<IEnumMediaTypes> types;
    if (FAILED(pin->EnumMediaTypes(&types)) || !types)
        return false;
    AM_MEDIA_TYPE* mt = nullptr;
    bool found = false;
    // Stops at the first acceptable type or when the enumerator runs out. Every type handed out is
    // freed at the end of its round, the accepted one included.
    while (!found && types->Next(1, &mt, nullptr) == S_OK) {
        if (check == Check::Audio) {
            found = mt->majortype == MEDIATYPE_Audio && mt->subtype == MEDIASUBTYPE_PCM &&
                    mt->formattype == FORMAT_WaveFormatEx;
        } else if (mt->majortype == MEDIATYPE_Video &&
                   (mt->subtype == MEDIASUBTYPE_RGB32 || mt->subtype == MEDIASUBTYPE_NV12 ||
                    mt->subtype == MEDIASUBTYPE_YUY2 || mt->subtype == MEDIASUBTYPE_UYVY)) {
            // Stays zero when the format block is of another kind or too short, and zero fails the
            // test of lines below.
            LONG height = 0;
            // The height is at byte 80 of a VIDEOINFOHEADER2 (72 for the bitmap header plus 8) and
            // needs 84 bytes to be present. In a VIDEOINFOHEADER it is at 56 and needs 60.
            if (mt->formattype == FORMAT_VideoInfo2 && mt->cbFormat >= 84)
                std::memcpy(&height, mt->pbFormat + 80, 4);
            else if (check == Check::Video720 && mt->formattype == FORMAT_VideoInfo && mt->cbFormat >= 60)
                std::memcpy(&height, mt->pbFormat + 56, 4);
            const LONG lines = check == Check::Video1080 ? 1080 : 720;
            // A negative height marks a top-down bitmap, so -1080 is as good as 1080.
            found = height >= lines || height <= -lines;
        }
        DeleteMediaType(mt);
    }
    return found;
}

// The type is held as a function, so each test builds its own CMediaType when it runs instead of
// keeping one in a static table.
struct SourceCase {
    const char* name;
    CMediaType (*type)();
    const CLSID* decoder;
    Check check;
};

// Streams that a platform component also decodes appear twice, once for each decoder; HEVC has
// only the one. The names become parts of test names, so they must be unique and use only letters,
// digits and underscores.
const SourceCase kSourceCases[] = {
    {"Avc_Kobu", AvcTestType, &CLSID_KobuH264VideoDecoder, Check::Video1080},
    {"Avc_DtvDvd", AvcTestType, &CLSID_DtvDvdVideoDecoder, Check::Video1080},
    {"Hevc_Kobu", HevcTestType, &CLSID_KobuHevcVideoDecoder, Check::Video1080},
    {"Mpeg2_Kobu", Mpeg2TestType, &CLSID_KobuMpeg2VideoDecoder, Check::Video1080},
    {"Mpeg2_DtvDvd", Mpeg2TestType, &CLSID_DtvDvdVideoDecoder, Check::Video1080},
    {"Mpeg4_Kobu", Mpeg4TestType, &CLSID_KobuMpeg4VideoDecoder, Check::Video720},
    {"Mpeg4_Mpeg4s", Mpeg4TestType, &CLSID_Mpeg4sDecoder, Check::Video720},
    {"Aac_Kobu", AacTestType, &CLSID_KobuAacAudioDecoder, Check::Audio},
    {"Aac_DtvDvd", AacTestType, &CLSID_DtvDvdAudioDecoder, Check::Audio},
    {"Ac3_Kobu", Ac3TestType, &CLSID_KobuAc3AudioDecoder, Check::Audio},
    {"Ac3_DtvDvd", Ac3TestType, &CLSID_DtvDvdAudioDecoder, Check::Audio},
};

class DecoderTestSource : public ::testing::TestWithParam<SourceCase> {};

TEST_P(DecoderTestSource, ConnectsAndOffersAnAcceptableOutput)
{
    const SourceCase& c = GetParam();
    HRESULT hr = S_OK;
    auto* source = new scripted::ScriptSource(&hr, c.type(), {}, 1, 8192);
    // Keeps the source alive while the raw pointer is in use. Being declared before the graph, it
    // is released after the graph is destroyed.
    CComPtr<IBaseFilter> sourceRef(source);
    scripted::Graph graph;
    CComPtr<IBaseFilter> decoder;
    // Creating the decoder by class id, not with new, makes the test depend on its registration as
    // well.
    ASSERT_EQ(CoCreateInstance(*c.decoder, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&decoder)), S_OK);
    ASSERT_EQ(graph.Add(source, "Src"), S_OK);
    ASSERT_EQ(graph.Add(decoder, "Filter"), S_OK);
    // Fatal on failure, because the output types examined next depend on the input type this
    // connection sets.
    ASSERT_EQ(graph.Connect(source->Output(), scripted::PinOf(decoder, PINDIR_INPUT)), S_OK);
    // The output pin is left unconnected: the check looks at what it offers, as a selection dialog
    // would.
    EXPECT_TRUE(IsAcceptableOutput(scripted::PinOf(decoder, PINDIR_OUTPUT), c.check));
}

// The case's name replaces the index in the test's name, giving for example
// Kinds/DecoderTestSource.ConnectsAndOffersAnAcceptableOutput/Avc_Kobu.
INSTANTIATE_TEST_SUITE_P(Kinds, DecoderTestSource, ::testing::ValuesIn(kSourceCases),
                         [](const ::testing::TestParamInfo<SourceCase>& i) { return std::string(i.param.name); });

// The counterpart of the connection cases: an AC-3 source is joined to the H.264 decoder's input,
// and the connection itself must fail.
TEST(DecoderTestSource, TheH264DecoderRefusesAnAudioType)
{
    HRESULT hr = S_OK;
    auto* source = new scripted::ScriptSource(&hr, Ac3TestType(), {}, 1, 8192);
    CComPtr<IBaseFilter> sourceRef(source);
    scripted::Graph graph;
    CComPtr<IBaseFilter> decoder;
    ASSERT_EQ(CoCreateInstance(CLSID_KobuH264VideoDecoder, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&decoder)),
              S_OK);
    graph.Add(source, "Src");
    graph.Add(decoder, "Filter");
    EXPECT_TRUE(FAILED(graph.Connect(source->Output(), scripted::PinOf(decoder, PINDIR_INPUT))));
}

struct MapperCase {
    const GUID* major;
    const GUID* subtype;
    std::set<std::string> names;  // every decoder the mapper must list
};

// Asks the filter mapper for filters that take this input type and collects their friendly names.
// If the mapper can't be created or finds nothing, the set is empty, which the lookup test reports
// as missing names.
std::set<std::string> MatchingNames(const GUID& major, const GUID& subtype)
{
    std::set<std::string> names;
    CComPtr<IFilterMapper2> mapper;
    if (FAILED(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&mapper))))
        return names;
    const GUID types[2] = {major, subtype};
    CComPtr<IEnumMoniker> monikers;
    // Asks for an exact match on one major and subtype pair, with an input and an output pin
    // required but no output type named. The merit floor just above MERIT_DO_NOT_USE leaves out
    // filters registered not to be chosen automatically.
    if (mapper->EnumMatchingFilters(&monikers, 0, TRUE, MERIT_DO_NOT_USE + 1, TRUE, 1, types, nullptr, nullptr, FALSE,
                                    TRUE, 0, nullptr, nullptr, nullptr) != S_OK || !monikers)
        return names;
    CComPtr<IMoniker> moniker;
    while (monikers->Next(1, &moniker, nullptr) == S_OK) {
        CComPtr<IPropertyBag> bag;
        if (SUCCEEDED(moniker->BindToStorage(nullptr, nullptr, IID_PPV_ARGS(&bag)))) {
            VARIANT v;
            // The variant must be empty before the read, so that clearing it afterwards is valid
            // even when the read fails.
            VariantInit(&v);
            if (SUCCEEDED(bag->Read("FriendlyName", &v, nullptr)) && v.vt == VT_BSTR)
                names.insert(KobuUtf8FromBstr(v.bstrVal));
            VariantClear(&v);
        }
        // The next round writes another moniker into the same pointer, so this one's reference has
        // to be given up first.
        moniker.Release();
    }
    return names;
}

TEST(DecoderRegistration, TheMapperFindsEachDecoderForItsStreams)
{
    const MapperCase cases[] = {
        {&MEDIATYPE_Video, &MEDIASUBTYPE_H264, {"KOBU H.264 Video Decoder", "Microsoft DTV-DVD Video Decoder"}},
        {&MEDIATYPE_Video, &MEDIASUBTYPE_HVC1, {"KOBU HEVC Video Decoder"}},
        {&MEDIATYPE_Video, &MEDIASUBTYPE_MPEG2_VIDEO, {"KOBU MPEG-2 Video Decoder", "Microsoft DTV-DVD Video Decoder"}},
        {&MEDIATYPE_Video, &MEDIASUBTYPE_MP4V, {"KOBU MPEG-4 Video Decoder", "Mpeg4s Decoder DMO"}},
        {&MEDIATYPE_Audio, &MEDIASUBTYPE_RAW_AAC1, {"KOBU AAC Audio Decoder", "Microsoft DTV-DVD Audio Decoder"}},
        {&MEDIATYPE_Audio, &MEDIASUBTYPE_DOLBY_AC3, {"KOBU AC-3 Audio Decoder", "Microsoft DTV-DVD Audio Decoder"}},
        {&MEDIATYPE_Audio, &MEDIASUBTYPE_MPEG2_AUDIO, {"MPEG Audio Decoder", "Microsoft DTV-DVD Audio Decoder"}},
        {&MEDIATYPE_Audio, &MEDIASUBTYPE_DVD_LPCM_AUDIO, {"Microsoft DTV-DVD Audio Decoder"}},
    };
    // Only the listed names are required; further decoders in the mapper do no harm. Each missing
    // name is reported by itself and the loop goes on.
    for (const MapperCase& c : cases) {
        const std::set<std::string> found = MatchingNames(*c.major, *c.subtype);
        for (const std::string& name : c.names)
            EXPECT_TRUE(found.count(name)) << name << " for " << KobuGuidText(*c.subtype);
    }
}

// AC-3 is a type the mapper has decoders for, so this checks that the video decoder is not listed
// among them.
TEST(DecoderRegistration, TheMapperDoesNotOfferAVideoDecoderForSound)
{
    const std::set<std::string> found = MatchingNames(MEDIATYPE_Audio, MEDIASUBTYPE_DOLBY_AC3);
    EXPECT_FALSE(found.count("KOBU H.264 Video Decoder"));
}

TEST(DecoderRegistration, PlatformComponentsAreRegisteredUnderTheirClassIds)
{
    const std::pair<const CLSID*, const char*> classes[] = {
        {&CLSID_DtvDvdVideoDecoder, "Microsoft DTV-DVD Video Decoder"},
        {&CLSID_DtvDvdAudioDecoder, "Microsoft DTV-DVD Audio Decoder"},
        {&CLSID_Mpeg4sDecoder, "Mpeg4s Decoder DMO"},
        {&CLSID_CMpegAudioCodec, "MPEG Audio Decoder"},
        {&CLSID_KobuH264VideoDecoder, "KOBU H.264 Video Decoder"},
    };
    for (const auto& [clsid, name] : classes) {
        // The registry probes of the system read the class key's default value.
        const std::string key = "CLSID\\" + KobuGuidText(*clsid);
        // The size goes in as the buffer's bytes, terminator included. A longer value would make
        // the call return an error and fail the assertion.
        char value[256] = {};
        DWORD size = sizeof value;
        // A null value name reads the key's default value, and only a string is accepted. The
        // assertion ends the test at the first class without one.
        ASSERT_EQ(RegGetValue(HKEY_CLASSES_ROOT, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, value, &size),
                  ERROR_SUCCESS)
            << key;
        EXPECT_STREQ(value, name);
    }
}

// Builds the decoder directly, without COM or a graph, since the thread count can be read right
// after construction. Comparing with the affinity count, not a fixed number, lets it hold on any
// machine: a process limited to 4 processors expects 4 threads.
TEST(DecoderThreads, TheVideoDecodersUseTheProcessorsOfTheAffinityMask)
{
    HRESULT hr = S_OK;
    CKobuVideoDecoder decoder(CKobuVideoDecoder::kH264, nullptr, &hr);
    EXPECT_EQ(decoder.ThreadCount(), KobuAffinityProcessorCount());
}

} // namespace
