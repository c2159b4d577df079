// Profiles: stream numbers, copies handed out, the XML form read (and refused), the codec list,
// and what a writer takes of a profile.

#include "WriterTestSupport.h"

#include <gtest/gtest.h>

using namespace wmftest;

namespace {

// A good profile with one PCM audio and one WMV2 video stream, which the tests load as it is or
// damage in one place. The second stream spells its names in other capitals and holds an unknown
// element, so loading it also shows that case and unknown elements are tolerated. The different
// spelling matters to Replace as well: streamnumber="1" matches only the audio stream and
// StreamNumber="2" only the video.
const char kProfile[] = R"(<profile version="589824" storageformat="1" name="Two streams" description="">
  <streamconfig majortype="{73647561-0000-0010-8000-00AA00389B71}" streamnumber="1" streamname="Audio Stream"
                inputname="Audio409" bitrate="1536000" bufferwindow="-1">
    <wmmediatype subtype="{00000001-0000-0010-8000-00AA00389B71}" bfixedsizesamples="1" btemporalcompression="0"
                 lsamplesize="4">
      <waveformatex wFormatTag="1" nChannels="2" nSamplesPerSec="48000" nAvgBytesPerSec="192000" nBlockAlign="4"
                    wBitsPerSample="16" codecdata=""/>
    </wmmediatype>
  </streamconfig>
  <STREAMCONFIG MajorType="{73646976-0000-0010-8000-00AA00389B71}" StreamNumber="2" StreamName="Video Stream"
                InputName="Video409" Bitrate="1000000" BufferWindow="5000">
    <videomediaprops maxkeyframespacing="50000000" quality="90"/>
    <unknown><nested/></unknown>
    <wmmediatype subtype="{32564D57-0000-0010-8000-00AA00389B71}" bfixedsizesamples="0" btemporalcompression="1"
                 lsamplesize="0">
      <videoinfoheader dwbitrate="1000000" dwbiterrorrate="0" avgtimeperframe="400000">
        <rcsource left="0" top="0" right="640" bottom="360"/>
        <rctarget left="0" top="0" right="640" bottom="360"/>
        <bitmapinfoheader biwidth="640" biheight="360" biplanes="1" bibitcount="24" bicompression="WMV2"
                          bisizeimage="0" bixpelspermeter="0" biypelspermeter="0" biclrused="0" biclrimportant="0"/>
      </videoinfoheader>
    </wmmediatype>
  </STREAMCONFIG>
</profile>)";

// Changes the first occurrence only, and matches case exactly. from has to occur in the text:
// otherwise find gives npos and replace throws std::out_of_range, so an edit of kProfile that
// drops a searched string shows up at once.
std::string Replace(std::string text, const std::string& from, const std::string& to)
{
    text.replace(text.find(from), from.size(), to);
    return text;
}

// Asks for the length first, then for the text. The length counts the terminating zero, which the
// last step cuts off: "Audio409" is reported as 9 and 8 characters are kept. A length of 0 gives
// an empty string.
std::string Name(IWMStreamConfig* stream, bool connection)
{
    WORD length = 0;
    connection ? stream->GetConnectionName(nullptr, &length) : stream->GetStreamName(nullptr, &length);
    std::string name(length, '\0');
    connection ? stream->GetConnectionName(name.data(), &length) : stream->GetStreamName(name.data(), &length);
    name.resize(length ? length - 1 : 0);
    return name;
}

CComPtr<IWMProfile> EmptyProfile()
{
    CComPtr<IWMProfileManager> manager;
    WMCreateProfileManager(&manager);
    CComPtr<IWMProfile> profile;
    manager->CreateEmptyProfile(WMT_VER_9_0, &profile);
    return profile;
}

} // namespace

// Fills a profile until no number is left, then frees one in the middle. ASSERT stops at the first
// wrong number, since each later round builds on the streams added before.
TEST(WmvProfile, NewStreamsTakeTheLowestFreeNumberUpTo127)
{
    CComPtr<IWMProfile> profile = EmptyProfile();
    for (WORD expected = 1; expected <= 127; ++expected) {
        CComPtr<IWMStreamConfig> stream;
        ASSERT_EQ(profile->CreateNewStream(MEDIATYPE_Audio, &stream), S_OK);
        WORD number = 0;
        stream->GetStreamNumber(&number);
        ASSERT_EQ(number, expected);
        ASSERT_EQ(profile->AddStream(stream), S_OK);
        EXPECT_EQ(profile->AddStream(stream), NS_E_INVALID_STREAM) << "a number is taken once";
    }
    CComPtr<IWMStreamConfig> stream;
    EXPECT_EQ(profile->CreateNewStream(MEDIATYPE_Audio, &stream), NS_E_INVALID_STREAM);
    ASSERT_EQ(profile->RemoveStreamByNumber(50), S_OK);
    EXPECT_EQ(profile->RemoveStreamByNumber(50), NS_E_NO_STREAM);
    // 50 is now the only gap, so the new stream must get it; a numbering that merely counted on
    // from the highest would fail here. The type differs from that of the removed stream, so
    // numbers are shared by audio and video.
    ASSERT_EQ(profile->CreateNewStream(MEDIATYPE_Video, &stream), S_OK);
    WORD number = 0;
    stream->GetStreamNumber(&number);
    EXPECT_EQ(number, 50);
}

// Renames a fetched stream and checks that the profile still has the old name until ReconfigStream
// puts the change in. The stream is fetched both by number (1) and by index (0), which here mean
// the same one.
TEST(WmvProfile, HandsOutCopiesOfItsStreams)
{
    CComPtr<IWMProfile> profile = EmptyProfile();
    CComPtr<IWMStreamConfig> stream;
    profile->CreateNewStream(MEDIATYPE_Audio, &stream);
    stream->SetConnectionName("First");
    ASSERT_EQ(profile->AddStream(stream), S_OK);
    CComPtr<IWMStreamConfig> copy;
    ASSERT_EQ(profile->GetStreamByNumber(1, &copy), S_OK);
    copy->SetConnectionName("Second");
    CComPtr<IWMStreamConfig> again;
    profile->GetStream(0, &again);
    EXPECT_EQ(Name(again, true), "First") << "until it is reconfigured";
    ASSERT_EQ(profile->ReconfigStream(copy), S_OK);
    again.Release();
    profile->GetStream(0, &again);
    EXPECT_EQ(Name(again, true), "Second");
    CComPtr<IWMStreamConfig> none;
    EXPECT_EQ(profile->GetStreamByNumber(7, &none), NS_E_NO_STREAM);
}

TEST(WmvProfile, ReadsTheStreamsOfTheXmlForm)
{
    CComPtr<IWMProfileManager> manager;
    ASSERT_EQ(WMCreateProfileManager(&manager), S_OK);
    CComPtr<IWMProfile> profile;
    ASSERT_EQ(manager->LoadProfileByData(kProfile, &profile), S_OK);
    DWORD count = 0;
    profile->GetStreamCount(&count);
    ASSERT_EQ(count, 2u);
    CComPtr<IWMStreamConfig> audio, video;
    ASSERT_EQ(profile->GetStreamByNumber(1, &audio), S_OK);
    ASSERT_EQ(profile->GetStreamByNumber(2, &video), S_OK);
    EXPECT_EQ(Name(audio, true), "Audio409");
    EXPECT_EQ(Name(video, true), "Video409");
    EXPECT_EQ(Name(video, false), "Video Stream");
    DWORD window = 0;
    audio->GetBufferWindow(&window);
    // The XML has bufferwindow="-1", which reads back as the DWORD with all bits set.
    EXPECT_EQ(window, 0xFFFFFFFFu);
    CComQIPtr<IWMVideoMediaProps> props(video);
    ASSERT_TRUE(props);
    DWORD quality = 0;
    LONGLONG spacing = 0;
    props->GetQuality(&quality);
    props->GetMaxKeyFrameSpacing(&spacing);
    EXPECT_EQ(quality, 90u);
    EXPECT_EQ(spacing, 50000000);
    // The first call, without a buffer, only asks for the size. The type and its format block come
    // back in one piece, with pbFormat pointing to the format, so block has to live as long as mt
    // and vih are used.
    DWORD size = 0;
    props->GetMediaType(nullptr, &size);
    std::vector<BYTE> block(size);
    auto* mt = reinterpret_cast<WM_MEDIA_TYPE*>(block.data());
    // Room for the structure alone is not enough, as the format block needs space too.
    DWORD small = sizeof(WM_MEDIA_TYPE);
    EXPECT_EQ(props->GetMediaType(mt, &small), ASF_E_BUFFERTOOSMALL);
    ASSERT_EQ(props->GetMediaType(mt, &size), S_OK);
    EXPECT_EQ(mt->subtype, WMMEDIASUBTYPE_WMV2);
    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mt->pbFormat);
    EXPECT_EQ(vih->bmiHeader.biWidth, 640);
    // For this subtype the first GUID field is the four-character code itself: 0x32564D57 is
    // "WMV2" in little-endian bytes.
    EXPECT_EQ(vih->bmiHeader.biCompression, WMMEDIASUBTYPE_WMV2.Data1);
    // In units of 100 ns: 400000 is 40 ms, or 25 pictures a second.
    EXPECT_EQ(vih->AvgTimePerFrame, 400000);
    // An audio stream does not offer the video interface, so the query leaves the pointer null.
    CComQIPtr<IWMVideoMediaProps> notVideo(audio);
    EXPECT_FALSE(notVideo);
}

// Each text must be refused with the same error and leave the profile pointer null, so a caller
// never holds a half-read profile. A null text is a different mistake and gets E_POINTER.
TEST(WmvProfile, RefusesWhatIsNoProfile)
{
    // The numeric cases sit just outside a limit where there is one: stream numbers 0 and 128
    // around 1 to 127, quality 101 above 100. 99999999999 does not fit in 32 bits, whose largest
    // value is 4294967295. The bad GUID lacks one digit in its first group, and "ABC" is three hex
    // digits, which make no whole number of bytes.
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"not XML", "this is no profile"},
        {"another element", "<streams/>"},
        {"cut", std::string(kProfile).substr(0, 600)},
        {"stream number 0", Replace(kProfile, "streamnumber=\"1\"", "streamnumber=\"0\"")},
        {"stream number 128", Replace(kProfile, "streamnumber=\"1\"", "streamnumber=\"128\"")},
        {"no stream number", Replace(kProfile, "streamnumber=\"1\"", "")},
        {"a number twice", Replace(kProfile, "StreamNumber=\"2\"", "StreamNumber=\"1\"")},
        {"no media type", Replace(kProfile, "<wmmediatype", "<notatype")},
        {"bad GUID", Replace(kProfile, "{73647561-0000-0010-8000-00AA00389B71}", "{7364756-0000-0010-8000-00AA00389B71}")},
        {"script stream", Replace(kProfile, "{73647561-0000-0010-8000-00AA00389B71}", "{73636D64-0000-0010-8000-00AA00389B71}")},
        {"negative bit rate", Replace(kProfile, "bitrate=\"1536000\"", "bitrate=\"-5\"")},
        {"bit rate past 32 bits", Replace(kProfile, "bitrate=\"1536000\"", "bitrate=\"99999999999\"")},
        {"odd codec data", Replace(kProfile, "codecdata=\"\"", "codecdata=\"ABC\"")},
        {"quality past 100", Replace(kProfile, "quality=\"90\"", "quality=\"101\"")},
    };
    CComPtr<IWMProfileManager> manager;
    WMCreateProfileManager(&manager);
    // The case's name is printed with a failed check, as the loop would otherwise not show which
    // text was at fault.
    for (const auto& [name, text] : cases) {
        CComPtr<IWMProfile> profile;
        EXPECT_EQ(manager->LoadProfileByData(text.c_str(), &profile), NS_E_INVALIDPROFILE) << name;
        EXPECT_EQ(profile, nullptr) << name;
    }
    CComPtr<IWMProfile> profile;
    EXPECT_EQ(manager->LoadProfileByData(nullptr, &profile), E_POINTER);
}

// Checks that each listed format is WMV2 with a 24-bit VIDEOINFOHEADER, and that the list depends
// on the encoder being there.
TEST(WmvProfile, TheCodecListOffersWmv2AndNoVc1)
{
    CComPtr<IWMProfileManager> manager;
    WMCreateProfileManager(&manager);
    CComQIPtr<IWMCodecInfo> info(manager);
    ASSERT_TRUE(info);
    DWORD codecs = 0, formats = 0;
    ASSERT_EQ(info->GetCodecInfoCount(MEDIATYPE_Video, &codecs), S_OK);
    ASSERT_EQ(codecs, 1u);
    ASSERT_EQ(info->GetCodecFormatCount(MEDIATYPE_Video, 0, &formats), S_OK);
    ASSERT_GE(formats, 1u);
    for (DWORD f = 0; f < formats; ++f) {
        CComPtr<IWMStreamConfig> format;
        ASSERT_EQ(info->GetCodecFormat(MEDIATYPE_Video, 0, f, &format), S_OK);
        CComQIPtr<IWMMediaProps> props(format);
        DWORD size = 0;
        props->GetMediaType(nullptr, &size);
        std::vector<BYTE> block(size);
        auto* mt = reinterpret_cast<WM_MEDIA_TYPE*>(block.data());
        props->GetMediaType(mt, &size);
        EXPECT_EQ(mt->subtype, WMMEDIASUBTYPE_WMV2);
        EXPECT_EQ(mt->formattype, FORMAT_VideoInfo);
        EXPECT_EQ(reinterpret_cast<const VIDEOINFOHEADER*>(mt->pbFormat)->bmiHeader.biBitCount, 24);
    }
    EXPECT_EQ(info->GetCodecInfoCount(MEDIATYPE_Audio, &codecs), S_OK);
    EXPECT_EQ(codecs, 0u) << "audio is stored as it comes";
    // The encoder is hidden just for this one query and shown again before the check, so that
    // later tests still find it.
    KobuHideWmvEncoder(true);
    info->GetCodecInfoCount(MEDIATYPE_Video, &codecs);
    KobuHideWmvEncoder(false);
    EXPECT_EQ(codecs, 0u);
}

// Two profiles that load or build without complaint are refused by the writer, each for its own
// reason, and then the same writer takes a good one. A refusal must therefore not leave the writer
// unusable.
TEST(WmvProfile, AWriterTakesOnlyStreamsItCanWrite)
{
    CComPtr<IWMProfileManager> manager;
    WMCreateProfileManager(&manager);
    CComPtr<IWMWriter> writer;
    WMCreateWriter(nullptr, &writer);
    CComPtr<IWMProfile> vc1;
    // Only the subtype is swapped, to the GUID whose first field spells "WVC1". Loading still
    // gives S_OK, so the profile reader does not judge codecs; the writer does.
    ASSERT_EQ(manager->LoadProfileByData(Replace(kProfile, "{32564D57-", "{31435657-").c_str(), &vc1), S_OK);
    EXPECT_EQ(writer->SetProfile(vc1), NS_E_VIDEO_CODEC_NOT_INSTALLED);
    CComPtr<IWMProfile> profile = EmptyProfile();
    CComPtr<IWMStreamConfig> audio;
    profile->CreateNewStream(MEDIATYPE_Audio, &audio);
    CMediaType pcm = PcmType();
    CComQIPtr<IWMMediaProps>(audio)->SetMediaType(&pcm);
    // The XML form refuses 128, but a stream added through the interface may carry it, which
    // leaves the check to SetProfile.
    audio->SetStreamNumber(128);
    ASSERT_EQ(profile->AddStream(audio), S_OK) << "a profile keeps any number";
    EXPECT_EQ(writer->SetProfile(profile), NS_E_INVALID_STREAM) << "a file's streams go to 127";
    CComPtr<IWMProfile> good;
    ASSERT_EQ(manager->LoadProfileByData(kProfile, &good), S_OK);
    ASSERT_EQ(writer->SetProfile(good), S_OK);
    DWORD inputs = 0;
    writer->GetInputCount(&inputs);
    // One input for each stream, the audio and the video.
    EXPECT_EQ(inputs, 2u);
}
