// The WMV writer filter without running a graph: its identity, the types it refuses, its settings'
// tables (quality, pixel aspect after resizing, stream numbers), its pins, its ways of output and
// its profile files.

#include "AsfMuxProfileFile.h"
#include "AsfMuxRig.h"

#include "fixtures/Tools.h"
#include "dshow/base/VideoFormats.h"
#include "wmf/Wmsdk.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace asftest;

namespace {

// The type is passed by value, so the edit changes a copy. Its format block must hold a
// VIDEOINFOHEADER, as the cast does not check.
CMediaType WithBitmap(CMediaType mt, void (*edit)(BITMAPINFOHEADER&))
{
    edit(reinterpret_cast<VIDEOINFOHEADER*>(mt.Format())->bmiHeader);
    return mt;
}

// Keeps the bitmap header of an accepted type and changes only the kind of format block around it,
// so a refusal is down to FORMAT_VideoInfo2.
CMediaType VideoInfo2Rgb24()
{
    CMediaType mt = Rgb24Type(320, 240);
    VIDEOINFOHEADER2 vih2{};
    vih2.bmiHeader = reinterpret_cast<VIDEOINFOHEADER*>(mt.Format())->bmiHeader;
    mt.SetFormatType(&FORMAT_VideoInfo2);
    mt.SetFormat(reinterpret_cast<const BYTE*>(&vih2), sizeof(vih2));
    return mt;
}

CMediaType ShortFormat()
{
    CMediaType mt = Rgb24Type(320, 240);
    // A VIDEOINFOHEADER has 88 bytes, the last 40 of them the bitmap header; 80 cuts off the end
    // of that header.
    mt.ReallocFormatBuffer(80);
    return mt;
}

// Subtype and format tag are set separately so that a case can make them contradict each other;
// the rest is ordinary PCM.
CMediaType AudioOf(const GUID& subtype, WORD tag)
{
    CMediaType mt = PcmType();
    mt.SetSubtype(&subtype);
    reinterpret_cast<WAVEFORMATEX*>(mt.Format())->wFormatTag = tag;
    return mt;
}

CMediaType Extensible(const GUID& subtype, const GUID& subFormat)
{
    CMediaType mt;
    mt.SetType(&MEDIATYPE_Audio);
    mt.SetSubtype(&subtype);
    mt.SetFormatType(&FORMAT_WaveFormatEx);
    WAVEFORMATEXTENSIBLE wfx{};
    // 4 bytes per block are 2 channels of 16 bits, and 48000 of them make 192000 bytes per second.
    // The final 22 is the size of the fields that follow the plain WAVEFORMATEX.
    wfx.Format = WAVEFORMATEX{WAVE_FORMAT_EXTENSIBLE, 2, 48000, 192000, 4, 16, 22};
    wfx.Samples.wValidBitsPerSample = 16;
    wfx.SubFormat = subFormat;
    mt.SetFormat(reinterpret_cast<const BYTE*>(&wfx), sizeof(wfx));
    return mt;
}

struct TypeCase {
    const char* name;
    CMediaType type;
    HRESULT expected;
};

// GoogleTest finds this through the namespace of TypeCase and prints the name in place of the raw
// bytes of the parameter.
void PrintTo(const TypeCase& c, std::ostream* os) { *os << c.name; }

class AsfMuxTypeCheck : public testing::TestWithParam<TypeCase> {};

} // namespace

TEST(AsfMuxFilter, IsCreatedWithItsIdentityAndInterfaces)
{
    // The null pointer has to be answered with an error before anything is created.
    EXPECT_EQ(CreateAsfMuxFilter(nullptr), E_POINTER);
    CComPtr<IBaseFilter> filter;
    ASSERT_EQ(CreateAsfMuxFilter(&filter), S_OK);
    CLSID clsid{};
    filter->GetClassID(&clsid);
    EXPECT_EQ(clsid, CLSID_AsfMuxFilter);
    CComQIPtr<IAsfMuxFilter> control(filter);
    CComQIPtr<IAMFilterMiscFlags> flags(filter);
    CComQIPtr<IFileSinkFilter2> sink2(filter);
    // IFileSinkFilter2 derives from IFileSinkFilter, so answering for the first and not for the
    // second is deliberate and must survive changes to the interface query.
    CComQIPtr<IFileSinkFilter> sink(filter);
    EXPECT_TRUE(control && flags && sink2);
    EXPECT_FALSE(sink) << "the plain file-sink interface is what a file writer is looked for by";
    // Holds while there is no output pin; TheOutputPinAndWriterSinksExcludeEachOther expects 0
    // once there is one.
    EXPECT_EQ(flags->GetMiscFlags(), ULONG(AM_FILTER_MISC_FLAGS_IS_RENDERER));
    EXPECT_EQ(control->GetLastSampleTime(nullptr), E_POINTER);
}

TEST_P(AsfMuxTypeCheck, AnswersTheTypeOfAFreshInput)
{
    // Each case needs its own rig, because an input that already has its stream no longer refuses
    // types.
    FilterRig rig;
    CAsfMuxInputPin* pin = rig.FreeInput();
    ASSERT_NE(pin, nullptr);
    EXPECT_EQ(rig.filter->InputCheckMediaType(pin->Index(), &GetParam().type), GetParam().expected);
}

// The expected codes tell the refusals apart. A subtype that is not taken, or one its format
// contradicts, is not accepted; a block too short for its structure is invalid, such as 16 bytes
// for the 18 of a WAVEFORMATEX, or a biSize of 100 where the block has room for 40; a wrong kind
// of format block or major type is unsupported. The odd width of 321 is there because its rows
// need padding.
INSTANTIATE_TEST_SUITE_P(
    Types, AsfMuxTypeCheck,
    testing::Values(
        TypeCase{"Rgb24", Rgb24Type(320, 240), S_OK},
        TypeCase{"OddWidthRgb24", Rgb24Type(321, 240), S_OK},
        TypeCase{"Rgb32", [] { CMediaType mt; KobuFillVideoType(&mt, MEDIASUBTYPE_RGB32, 320, 240, 400000); return mt; }(),
                 VFW_E_TYPE_NOT_ACCEPTED},
        TypeCase{"Yuy2", [] { CMediaType mt; KobuFillVideoType(&mt, MEDIASUBTYPE_YUY2, 320, 240, 400000); return mt; }(),
                 VFW_E_TYPE_NOT_ACCEPTED},
        TypeCase{"VideoInfo2", VideoInfo2Rgb24(), VFW_E_UNSUPPORTED_VIDEO},
        TypeCase{"Bitfields", WithBitmap(Rgb24Type(320, 240), [](BITMAPINFOHEADER& b) { b.biCompression = BI_BITFIELDS; }),
                 VFW_E_TYPE_NOT_ACCEPTED},
        TypeCase{"ShortVideoFormat", ShortFormat(), VFW_E_INVALID_MEDIA_TYPE},
        TypeCase{"BitmapLongerThanFormat", WithBitmap(Rgb24Type(320, 240), [](BITMAPINFOHEADER& b) { b.biSize = 100; }),
                 VFW_E_INVALID_MEDIA_TYPE},
        TypeCase{"Pcm", PcmType(), S_OK},
        TypeCase{"Ac3", Ac3Type(2, 48000, 24000), S_OK},
        TypeCase{"MpegLayer3", MpegLayer3Type(2, 48000, 24000), S_OK},
        TypeCase{"TagAgainstSubtype", AudioOf(MEDIASUBTYPE_PCM, WAVE_FORMAT_IEEE_FLOAT), VFW_E_TYPE_NOT_ACCEPTED},
        TypeCase{"ExtensiblePcm", Extensible(MEDIASUBTYPE_PCM, MEDIASUBTYPE_PCM), S_OK},
        TypeCase{"ExtensibleAgainstSubtype", Extensible(MEDIASUBTYPE_PCM, MEDIASUBTYPE_IEEE_FLOAT),
                 VFW_E_TYPE_NOT_ACCEPTED},
        TypeCase{"AudioWithoutWaveFormat", [] { CMediaType mt = PcmType(); mt.SetFormatType(&FORMAT_None); return mt; }(),
                 VFW_E_UNSUPPORTED_AUDIO},
        TypeCase{"ShortWaveFormat", [] { CMediaType mt = PcmType(); mt.ReallocFormatBuffer(16); return mt; }(),
                 VFW_E_INVALID_MEDIA_TYPE},
        TypeCase{"Stream", [] { CMediaType mt(&MEDIATYPE_Stream); return mt; }(), VFW_E_UNSUPPORTED_STREAM}),
    [](const testing::TestParamInfo<TypeCase>& info) { return std::string(info.param.name); });

TEST(AsfMuxFilter, AnInputWithItsStreamTakesAnyTypeAfterwards)
{
    FilterRig rig;
    CAsfMuxInputPin* pin = rig.AddInput(PcmType());
    ASSERT_NE(pin, nullptr);
    EXPECT_EQ(pin->ConnectionName(), "CON1");
    CMediaType rgb32;
    KobuFillVideoType(&rgb32, MEDIASUBTYPE_RGB32, 64, 64, 400000);
    // The same subtype is refused on a fresh input in the Rgb32 case above; here the input was
    // first connected with PCM.
    EXPECT_EQ(rig.filter->InputCheckMediaType(pin->Index(), &rgb32), S_OK);
}

TEST(AsfMuxFilter, QualityIndexChoosesFromTheTable)
{
    FilterRig rig;
    // Must come before the first SetQualityIndex, as the default of 80 is only there until an
    // index is set.
    EXPECT_EQ(rig.filter->VbrQuality(), 80u) << "the default is none of the table's";
    // Index 28 gives 100, and higher ones are held at that value. The largest DWORD shows that the
    // index is not taken as a negative number.
    const std::pair<DWORD, DWORD> cases[] = {{0, 1}, {1, 4}, {14, 50}, {27, 97}, {28, 100}, {29, 100}, {0xFFFFFFFF, 100}};
    for (const auto& [index, quality] : cases) {
        rig.control->SetQualityIndex(index);
        EXPECT_EQ(rig.filter->VbrQuality(), quality) << "index " << index;
    }
}

TEST(AsfMuxFilter, PixelAspectAfterResizingKeepsTheShape)
{
    struct Case {
        BYTE x, y;
        LONG width, height, outWidth, outHeight;
        BYTE newX, newY;
    };
    // The new aspect is x × width × outHeight to y × height × outWidth, reduced. For HDV, 4 × 1440
    // and 3 × 1920 are both 5760, the heights being equal, which gives 1:1. Each part has to fit a
    // byte, so 256:255 becomes the near value 255:254. In the fourth case 255 × 4096 × 2160 is
    // 2256076800, more than a signed 32-bit integer holds.
    const Case cases[] = {
        {4, 3, 1440, 1080, 1920, 1080, 1, 1},      // HDV to full HD
        {8, 9, 720, 480, 640, 480, 1, 1},          // NTSC DV to square pixels
        {1, 1, 256, 100, 255, 100, 255, 254},      // 256:255 is brought below 256
        {255, 254, 4096, 2160, 4096, 2160, 255, 254},  // products past 32 bits
        {16, 11, 720, -576, 720, 576, 16, 11},     // a top-down picture counts its height's size
        {1, 1, 1920, 1080, 1280, 720, 1, 1},
    };
    for (const Case& c : cases) {
        // One WORD carries both parts, x in the low byte and y in the high one: 4:3 is 3 × 256 + 4
        // = 772. The result is packed the same way and taken apart below.
        const WORD aspect =
            CAsfMuxFilter::ResizedPixelAspect(WORD(c.y * 256 + c.x), c.width, c.height, c.outWidth, c.outHeight);
        EXPECT_EQ(aspect & 0xFF, c.newX) << c.width << "x" << c.height << " to " << c.outWidth << "x" << c.outHeight;
        EXPECT_EQ(aspect >> 8, c.newY) << c.width << "x" << c.height << " to " << c.outWidth << "x" << c.outHeight;
    }
}

TEST(AsfMuxFilter, StreamsAreNamedByTheirNumberUpTo127)
{
    std::string name;
    EXPECT_EQ(CAsfMuxFilter::StreamConnectionName(1, &name), S_OK);
    EXPECT_EQ(name, "CON1");
    EXPECT_EQ(CAsfMuxFilter::StreamConnectionName(127, &name), S_OK);
    EXPECT_EQ(name, "CON127");
    // 127 is the highest stream number an ASF file can have.
    EXPECT_EQ(CAsfMuxFilter::StreamConnectionName(128, &name), E_FAIL);
}

TEST(AsfMuxFilter, OffersOneFreeInputUpTo63)
{
    FilterRig rig;
    // The one pin is the free input that is there from the start.
    EXPECT_EQ(rig.filter->GetPinCount(), 1);
    for (int i = 1; i <= 63; ++i)
        ASSERT_NE(rig.AddInput(PcmType()), nullptr) << "input " << i;
    // While there is room, a connected input is followed by a new free one. The 63rd has no
    // successor, so the count stays at 63 and there is no free input left.
    EXPECT_EQ(rig.filter->GetPinCount(), 63);
    EXPECT_EQ(rig.FreeInput(), nullptr);
    PIN_INFO info{};
    rig.filter->GetPin(62)->QueryPinInfo(&info);
    // QueryPinInfo hands out a counted reference to the filter, which the caller has to release.
    info.pFilter->Release();
    // Pins are indexed from 0 but named from 1, so index 62 is in/63 and its stream CON63.
    EXPECT_STREQ(info.achName, "in/63");
    EXPECT_EQ(rig.filter->GetPin(63), nullptr);
    EXPECT_EQ(static_cast<CAsfMuxInputPin*>(rig.filter->GetPin(62))->ConnectionName(), "CON63");
}

TEST(AsfMuxFilter, TheOutputPinAndWriterSinksExcludeEachOther)
{
    FilterRig rig;
    const auto dir = fixtures::ScratchDir("asf-outputs");
    ASSERT_EQ(rig.control->SetOutputPin(TRUE, nullptr), S_OK);
    // The output pin takes index 0 and moves the free input up to 1, so pin indexes are not fixed
    // once an output pin can come and go.
    EXPECT_EQ(rig.filter->GetPinCount(), 2);
    PIN_INFO info{};
    rig.filter->GetPin(0)->QueryPinInfo(&info);
    info.pFilter->Release();
    EXPECT_STREQ(info.achName, "out");
    EXPECT_EQ(info.dir, PINDIR_OUTPUT);
    // With an output pin the filter passes its data on and no longer reports itself as a renderer.
    EXPECT_EQ(rig.filter->GetMiscFlags(), 0u);
    EXPECT_EQ(rig.control->CreateFileSink((dir / "a.wmv").c_str(), TRUE, nullptr), VFW_E_WRONG_STATE);
    // Asking again for the state it is already in succeeds; only a writer sink stands in the way.
    EXPECT_EQ(rig.control->SetOutputPin(TRUE, nullptr), S_OK);
    ASSERT_EQ(rig.control->SetOutputPin(FALSE, nullptr), S_OK);
    EXPECT_EQ(rig.filter->GetPinCount(), 1);
    ASSERT_EQ(rig.control->CreateFileSink((dir / "b.wmv").c_str(), TRUE, nullptr), S_OK);
    EXPECT_EQ(rig.control->SetOutputPin(TRUE, nullptr), VFW_E_WRONG_STATE);
    // A file sink already exists here, yet the answer is about the missing folder: a second sink
    // is not refused for its number.
    EXPECT_EQ(rig.control->CreateFileSink((dir / "missing" / "c.wmv").c_str(), TRUE, nullptr),
              HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(rig.control->CreateStreamSink(nullptr, nullptr), E_INVALIDARG);
}

TEST(AsfMuxFilter, FileSinkFilterModesAndNames)
{
    FilterRig rig;
    CComQIPtr<IFileSinkFilter2> sink(rig.filterRef);
    EXPECT_EQ(sink->SetMode(AM_FILE_OVERWRITE), S_OK);
    // AM_FILE_OVERWRITE is 1; no flag at all and a value with a further bit are both turned down,
    // and the mode set before remains.
    EXPECT_EQ(sink->SetMode(0), E_INVALIDARG);
    EXPECT_EQ(sink->SetMode(3), E_INVALIDARG);
    DWORD mode = 0;
    EXPECT_EQ(sink->GetMode(&mode), S_OK);
    EXPECT_EQ(mode, DWORD(AM_FILE_OVERWRITE));
    EXPECT_EQ(sink->GetMode(nullptr), E_POINTER);

    AM_MEDIA_TYPE mt{};
    EXPECT_EQ(sink->GetCurFile(nullptr, &mt), E_POINTER);
    EXPECT_EQ(mt.majortype, MEDIATYPE_Stream) << "the type is filled before the name is checked";
    EXPECT_EQ(mt.subtype, MEDIASUBTYPE_Asf);
    EXPECT_EQ(mt.formattype, FORMAT_None);
    // A pointer that is not null to begin with shows that GetCurFile clears it when there is no
    // file name yet.
    LPSTR name = reinterpret_cast<LPSTR>(1);
    EXPECT_EQ(sink->GetCurFile(&name, nullptr), E_FAIL);
    EXPECT_EQ(name, nullptr);

    // Three refusals follow: no name, a subtype other than ASF, and an ASF type that carries a
    // format block. The pin count after them shows that none left an output pin behind.
    EXPECT_EQ(sink->SetFileName(nullptr, nullptr), E_INVALIDARG);
    CMediaType avi(&MEDIATYPE_Stream);
    avi.SetSubtype(&MEDIASUBTYPE_Avi);
    EXPECT_EQ(sink->SetFileName("x.wmv", &avi), VFW_E_TYPE_NOT_ACCEPTED);
    CMediaType withFormat(&MEDIATYPE_Stream);
    withFormat.SetSubtype(&MEDIASUBTYPE_Asf);
    const BYTE block[4] = {};
    withFormat.SetFormat(block, sizeof(block));
    EXPECT_EQ(sink->SetFileName("x.wmv", &withFormat), VFW_E_INVALID_MEDIA_TYPE);
    EXPECT_EQ(rig.filter->GetPinCount(), 1);

    CMediaType asf(&MEDIATYPE_Stream);
    asf.SetSubtype(&MEDIASUBTYPE_Asf);
    ASSERT_EQ(sink->SetFileName("out.wmv", &asf), S_OK);
    // Accepting a file name brings the output pin with it, without a call to SetOutputPin.
    EXPECT_EQ(rig.filter->GetPinCount(), 2);
    ASSERT_EQ(sink->GetCurFile(&name, nullptr), S_OK);
    EXPECT_STREQ(name, "out.wmv");
    // The name is a copy allocated for the caller, who frees it.
    CoTaskMemFree(name);
    CComQIPtr<IStreamBuilder> builder(rig.filter->GetPin(0));
    EXPECT_TRUE(builder) << "the output pin renders itself while it has a file name";
}

TEST(AsfMuxFilter, WithoutTheEncoderVideoIsRefused)
{
    FilterRig rig;
    KobuHideWmvEncoder(true);
    const CMediaType rgb = Rgb24Type(320, 240);
    // The answer is stored and the encoder brought back before anything is checked, so a failure
    // cannot leave it hidden for the tests that follow.
    const HRESULT hr = rig.filter->InputCheckMediaType(rig.FreeInput()->Index(), &rgb);
    KobuHideWmvEncoder(false);
    EXPECT_EQ(hr, NS_E_VIDEO_CODEC_NOT_INSTALLED);
    EXPECT_EQ(rig.filter->InputCheckMediaType(rig.FreeInput()->Index(), &rgb), S_OK) << "and taken again with it";
}

TEST(AsfMuxFilter, LoadProfileFileAnswersWhatItFound)
{
    const auto dir = fixtures::ScratchDir("asf-profile-files");
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the profile is loaded.
    std::ofstream(dir / "garbage.prx") << "this is no profile";
    // The first 300 characters of a good profile: it starts as valid XML and breaks off.
    ASSERT_TRUE(WriteProfileFile(dir / "half.prx", ProfileXml(320, 240, "Video", "CON2").substr(0, 300)));
    struct Case {
        std::string path;
        HRESULT expected;
    };
    const Case cases[] = {
        {(dir / "missing.prx").string(), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
        {dir.string(), NS_E_INVALID_NAME},
        {(dir / "garbage.prx").string(), NS_E_INVALIDPROFILE},
        {(dir / "half.prx").string(), NS_E_INVALIDPROFILE},
    };
    for (const Case& c : cases) {
        // A new rig for each file, so that what one failed load leaves behind cannot affect the
        // next.
        FilterRig rig;
        EXPECT_EQ(rig.control->LoadProfileFile(c.path.c_str()), c.expected) << c.path;
        EXPECT_NE(rig.AddInput(Rgb24Type(64, 48)), nullptr) << "it keeps building its own profile";
    }
    FilterRig rig;
    EXPECT_EQ(rig.control->LoadProfileFile(nullptr), E_POINTER);
}

TEST(AsfMuxFilter, ALoadedProfileNamesTheInputs)
{
    const auto file = fixtures::ScratchDir("asf-profile-names") / "names.prx";
    ASSERT_TRUE(WriteProfileFile(file, ProfileXml(320, 240, "Video409", "CON2")));
    FilterRig rig;
    ASSERT_EQ(rig.control->LoadProfileFile(file.c_str()), S_OK);
    // The profile is made for 320 × 240, while the picture offered has 640 × 360: the sizes need
    // not agree for the input to be taken. Its name then comes from the profile, where the
    // filter's own numbering would give CON1.
    CAsfMuxInputPin* video = rig.AddInput(Rgb24Type(640, 360));
    CAsfMuxInputPin* audio = rig.AddInput(PcmType());
    ASSERT_TRUE(video && audio);
    EXPECT_EQ(video->ConnectionName(), "Video409");
    EXPECT_EQ(audio->ConnectionName(), "CON2");
}
