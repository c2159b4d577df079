// The MPEG-2 encoder and program-stream multiplexer: YUV pictures and 48 kHz stereo PCM become a
// program stream of 2048-byte packs (MP2 sound, AC-3 for DVD-Video) as ffprobe and mediainfo read
// it; its ICodecAPI settings and what it refuses.

#include "dshow/testsupport/ScriptedFilters.h"

#include "com/ComPtr.h"
#include "com/OleAuto.h"
#include "dshow/base/VideoFormats.h"
#include "dshow/filters/Mpeg2EncoderMux.h"
#include "fixtures/FileContents.h"
#include "fixtures/Tools.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

using namespace scripted;

namespace {

// Feeds computed pictures and a 440 Hz tone through the multiplexer into a file writer, runs the
// graph to its end and judges the finished file by its pack headers and by what two outside
// programs report. The picture type and the picture data are built separately and must agree on
// the bytes in a picture, because the type's sample size also becomes the source's buffer size. A
// graph is built in one order: construct it, set the encoder's options, feed the inputs, connect
// the writer, run. The tests of settings and refusals need no graph and put their questions
// straight to the filter and its pins.
CMediaType PictureType(const GUID& subtype, LONG width, LONG height, REFERENCE_TIME frameTime)
{
    CMediaType mt;
    // YUY2 takes two bytes a pixel; the other subtypes are sized as 4:2:0, a byte and a half. A
    // 720 × 480 YUY2 picture is 691200 bytes, a 720 × 576 I420 one 622080.
    const bool packed = subtype == MEDIASUBTYPE_YUY2;
    KobuFillVideoInfo(&mt, subtype, width, height, frameTime, packed ? 16 : 12, subtype.Data1,
                      packed ? width * height * 2 : width * height * 3 / 2);
    return mt;
}

// Pictures with a gradient and a moving bar, in I420 or YUY2.
std::vector<Sample> Pictures(const GUID& subtype, int width, int height, int count, REFERENCE_TIME frameTime)
{
    std::vector<Sample> script;
    for (int f = 0; f < count; ++f) {
        const bool packed = subtype == MEDIASUBTYPE_YUY2;
        // The same size as PictureType gives: width × height × 2 / 1 packed, × 3 / 2 planar. The
        // multiplication comes first, so the division by two loses nothing for even sizes.
        std::vector<BYTE> data(size_t(width) * size_t(height) * (packed ? 2 : 3) / (packed ? 1 : 2));
        // The gradient runs from 16 at the top left to 215 at the bottom right, so the bar at 220
        // stands out everywhere. The bar is 16 pixels wide and moves 8 a picture: in picture 24 it
        // covers columns 192 to 207.
        auto luma = [&](int x, int y) {
            const bool bar = x >= (f * 8) % width && x < (f * 8) % width + 16;
            return BYTE(bar ? 220 : 16 + (x + y) * 200 / (width + height));
        };
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                if (packed) {
                    BYTE* p = &data[(size_t(y) * size_t(width) + size_t(x)) * 2];
                    p[0] = luma(x, y);
                    // YUY2 stores Y U Y V, so the second byte of an even pixel is U and that of an
                    // odd one V. The values are those of the planar pictures below.
                    p[1] = BYTE(x & 1 ? 160 : 90);
                } else {
                    data[size_t(y) * size_t(width) + size_t(x)] = luma(x, y);
                }
            }
        if (!packed) {
            // Each chroma plane has half the width and half the height, a quarter of the luma's
            // bytes; the two follow the luma directly, U before V in I420.
            const size_t quarter = size_t(width) * size_t(height) / 4;
            std::fill_n(data.begin() + ptrdiff_t(width) * height, quarter, BYTE(90));
            std::fill_n(data.begin() + ptrdiff_t(width) * height + ptrdiff_t(quarter), quarter, BYTE(160));
        }
        // Each picture stops where the next one starts, so the stream has no gaps or overlaps.
        script.push_back(Timed(std::move(data), f * frameTime, (f + 1) * frameTime));
    }
    return script;
}

// Stereo 16-bit sound in chunks of 1920 sample frames, 40 ms or 7680 bytes. The last chunk is
// always a full one, so the tone may outlast the time asked for: 25 NTSC pictures last 40040
// sample frames, which become 21 chunks or 40320.
std::vector<Sample> Tone(double seconds)
{
    std::vector<Sample> script;
    const int total = int(seconds * 48000), chunk = 1920;
    for (int at = 0; at < total; at += chunk) {
        std::vector<BYTE> bytes(size_t(chunk) * 4);
        auto* s = reinterpret_cast<int16_t*>(bytes.data());
        // The phase follows the position in the whole stream, not in the chunk, so the sine runs
        // on across chunk borders.
        for (int i = 0; i < chunk; ++i)
            s[2 * i] = s[2 * i + 1] = int16_t(8000 * std::sin((at + i) * 2 * M_PI * 440 / 48000));
        script.push_back(Timed(std::move(bytes), REFERENCE_TIME(at) * UNITS / 48000,
                               REFERENCE_TIME(at + chunk) * UNITS / 48000));
    }
    return script;
}

// Returns what SetValue says, so that callers can check refusals as well as successes.
HRESULT SetNumber(ICodecAPI* api, const GUID& key, uint32_t value)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_UI4;
    v.ulVal = value;
    return api->SetValue(&key, &v);
}

// The graph is declared first and so destroyed last, after the references to its filters held here
// are gone.
struct MuxGraph {
    Graph graph;
    CComPtr<IBaseFilter> mux;
    CComPtr<ICodecAPI> api;
    CComPtr<IBaseFilter> writer;
    std::vector<CComPtr<IBaseFilter>> sources;

    explicit MuxGraph(const std::string& output)
    {
        HRESULT hr = S_OK;
        CoCreateInstance(CLSID_Mpeg2EncoderMux, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&mux));
        mux->QueryInterface(IID_PPV_ARGS(&api));
        graph.Add(mux, "PS Mux");
        CoCreateInstance(CLSID_FileWriter, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&writer));
        CComPtr<IFileSinkFilter2> sink;
        writer->QueryInterface(IID_PPV_ARGS(&sink));
        sink->SetFileName(output.c_str(), nullptr);
        sink->SetMode(AM_FILE_OVERWRITE);
        graph.Add(writer, output.c_str());
        (void)hr;
    }
    // Pin 0 takes the pictures and pin 1 the sound. The buffer size has to hold the largest sample
    // of the script. The result is that of the connection, so a type the multiplexer refuses shows
    // here.
    HRESULT Feed(int pin, const CMediaType& mt, std::vector<Sample> script, LONG bufferSize)
    {
        HRESULT hr = S_OK;
        auto* source = new ScriptSource(&hr, mt, std::move(script), 4, bufferSize);
        sources.emplace_back(source);
        graph.Add(source, ("Source " + std::to_string(sources.size())).c_str());
        return graph.Connect(source->Output(), PinOf(mux, PINDIR_INPUT, pin));
    }
    HRESULT ConnectWriter() { return graph.Connect(PinOf(mux, PINDIR_OUTPUT), PinOf(writer, PINDIR_INPUT)); }
};

// Counting frames makes ffprobe decode the streams, which is what fills in nb_read_frames. Without
// wrappers the output is plain key=value lines, with those of both streams in one text.
std::string Probe(const std::filesystem::path& path, const std::string& entries)
{
    return fixtures::RunProgram({"ffprobe", "-v", "error", "-count_frames", "-show_entries", entries, "-of",
                                 "default=noprint_wrappers=1", path.string()})
        .out;
}

struct Case {
    const char* name;
    bool dvd;
    const GUID* subtype;
    int width, height;
    REFERENCE_TIME frameTime;
    // 0x00400033 is 64:51, which makes 720 × 576 about 1.57 wide. That lies between 4:3 (1.33) and
    // 16:9 (1.78), nearer the latter, and 16:9 is what the row expects. Likewise 10:11 at 720 ×
    // 480 gives 1.36 and expects 4:3.
    uint32_t pixelAspect;  // X × 65536 + Y
    const char* rate;
    const char* aspect;    // display aspect ffprobe reports
    const char* audio;
};

class Mpeg2EncoderMuxGraph : public ::testing::TestWithParam<Case> {};

TEST_P(Mpeg2EncoderMuxGraph, WritesProgramStreamsOfWholePacks)
{
    const Case& c = GetParam();
    const int frames = 25;
    const auto out = fixtures::ScratchDir(std::string("mpeg2mux-") + c.name) / "out.mpg";
    MuxGraph g(out.string());
    // The format goes first because it changes the range of bit rates allowed; the 6000000 set
    // below lies within both ranges.
    if (c.dvd) {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_BSTR;
        v.bstrVal = KobuBstrFromUtf8(kMpeg2FormatDvd);
        ASSERT_EQ(g.api->SetValue(&CODECAPI_Mpeg2StreamFormat, &v), S_OK);
        VariantClear(&v);
    }
    ASSERT_EQ(SetNumber(g.api, CODECAPI_Mpeg2PixelAspect, c.pixelAspect), S_OK);
    ASSERT_EQ(SetNumber(g.api, CODECAPI_Mpeg2MeanBitRate, 6000000), S_OK);
    ASSERT_EQ(SetNumber(g.api, CODECAPI_Mpeg2AudioBitRate, 224000), S_OK);
    const CMediaType video = PictureType(*c.subtype, c.width, c.height, c.frameTime);
    ASSERT_EQ(g.Feed(0, video, Pictures(*c.subtype, c.width, c.height, frames, c.frameTime), LONG(video.GetSampleSize())),
              S_OK);
    // The sound is made to last as long as the pictures: one second for PAL, half a second for the
    // 50 Hz case.
    ASSERT_EQ(g.Feed(1, PcmType(2, 48000, 16), Tone(double(frames) * double(c.frameTime) / UNITS), 1920 * 4), S_OK);
    ASSERT_EQ(g.ConnectWriter(), S_OK);
    ASSERT_EQ(g.graph.RunToEnd(30000), EC_COMPLETE);
    // Stopped before the file is read, as the writer may hold small writes back until then.
    g.graph.control->Stop();

    const std::vector<char> bytes = fixtures::FileContents<std::vector<char>>(out);
    ASSERT_GT(bytes.size(), 2048u);
    EXPECT_EQ(bytes.size() % 2048, 0u);
    // A pack starts with the bytes 00 00 01 BA. The length is given to the string because the
    // leading zeros would otherwise end it at once.
    for (size_t at = 0; at + 4 <= bytes.size(); at += 2048)
        ASSERT_EQ(std::string(&bytes[at], 4), std::string("\0\0\1\xBA", 4)) << "pack at " << at;

    const std::string probe = Probe(out, "stream=codec_name,width,height,display_aspect_ratio,r_frame_rate,"
                                         "nb_read_frames,sample_rate,channels,bit_rate");
    EXPECT_NE(probe.find("codec_name=mpeg2video"), std::string::npos) << probe;
    EXPECT_NE(probe.find("width=" + std::to_string(c.width)), std::string::npos) << probe;
    EXPECT_NE(probe.find("height=" + std::to_string(c.height)), std::string::npos) << probe;
    EXPECT_NE(probe.find(std::string("display_aspect_ratio=") + c.aspect), std::string::npos) << probe;
    EXPECT_NE(probe.find(std::string("r_frame_rate=") + c.rate), std::string::npos) << probe;
    // The exact count shows that the pictures still inside the encoder at the end of the stream
    // were written too.
    EXPECT_NE(probe.find("nb_read_frames=" + std::to_string(frames)), std::string::npos) << probe;
    EXPECT_NE(probe.find(std::string("codec_name=") + c.audio), std::string::npos) << probe;
    EXPECT_NE(probe.find("sample_rate=48000"), std::string::npos) << probe;
    EXPECT_NE(probe.find("channels=2"), std::string::npos) << probe;
    // This is the sound's rate as set above; the video was given 6000000.
    EXPECT_NE(probe.find("bit_rate=224000"), std::string::npos) << probe;

    const auto info = fixtures::RunProgram({"mediainfo", "--Inform=General;%Format%", out.string()});
    // Only the first line counts, without the line break that ends the program's output.
    EXPECT_EQ(info.out.substr(0, info.out.find_first_of("\r\n")), "MPEG-PS");
}

INSTANTIATE_TEST_SUITE_P(
    Streams, Mpeg2EncoderMuxGraph,
    ::testing::Values(Case{"PalI420", false, &MEDIASUBTYPE_I420, 720, 576, 400000, 0x00400033, "25/1", "16:9", "mp2"},
                      Case{"NtscYuy2Dvd", true, &MEDIASUBTYPE_YUY2, 720, 480, 333667, 0x000A000B, "30000/1001",
                           "4:3", "ac3"},
                      Case{"Hd50p", false, &MEDIASUBTYPE_NV12, 1280, 720, 200000, 0x00010001, "50/1", "16:9", "mp2"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Mpeg2EncoderMux, TellsItsBitRateRangeAndKeepsItsSettings)
{
    CComPtr<IBaseFilter> mux;
    ASSERT_EQ(CoCreateInstance(CLSID_Mpeg2EncoderMux, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&mux)), S_OK);
    CComPtr<ICodecAPI> api;
    ASSERT_EQ(mux->QueryInterface(IID_PPV_ARGS(&api)), S_OK);
    // These need no VariantInit, since the call fills them in before they are read.
    VARIANT low, high, step;
    ASSERT_EQ(api->GetParameterRange(&CODECAPI_Mpeg2MeanBitRate, &low, &high, &step), S_OK);
    EXPECT_EQ(low.ulVal, 1000000u);
    EXPECT_EQ(high.ulVal, 40000000u);
    EXPECT_EQ(SetNumber(api, CODECAPI_Mpeg2MeanBitRate, 50000000), E_INVALIDARG);

    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = KobuBstrFromUtf8(kMpeg2FormatDvd);
    ASSERT_EQ(api->SetValue(&CODECAPI_Mpeg2StreamFormat, &v), S_OK);
    VariantClear(&v);
    // Asked again, because choosing DVD-Video lowers the upper limit from 40000000.
    ASSERT_EQ(api->GetParameterRange(&CODECAPI_Mpeg2MeanBitRate, &low, &high, &step), S_OK);
    EXPECT_EQ(high.ulVal, 9800000u);  // DVD-Video's limit
    EXPECT_EQ(SetNumber(api, CODECAPI_Mpeg2MeanBitRate, 9300000), S_OK);
    EXPECT_EQ(SetNumber(api, CODECAPI_Mpeg2ScanType, 1), S_OK);
    EXPECT_EQ(SetNumber(api, CODECAPI_Mpeg2ScanType, 3), E_INVALIDARG);
    // One to zero: an aspect without a denominator is refused.
    EXPECT_EQ(SetNumber(api, CODECAPI_Mpeg2PixelAspect, 0x00010000), E_INVALIDARG);
    v.vt = VT_BOOL;
    v.boolVal = VARIANT_FALSE;
    EXPECT_EQ(api->SetValue(&CODECAPI_Mpeg2VariableRate, &v), S_OK);
    // Read after the later settings, accepted and refused, to show that they left the bit rate
    // alone.
    VARIANT read;
    ASSERT_EQ(api->GetValue(&CODECAPI_Mpeg2MeanBitRate, &read), S_OK);
    EXPECT_EQ(read.ulVal, 9300000u);
    ASSERT_EQ(api->GetValue(&CODECAPI_Mpeg2StreamFormat, &read), S_OK);
    EXPECT_EQ(KobuUtf8FromBstr(read.bstrVal), kMpeg2FormatDvd);
    // The string that GetValue returned belongs to the caller.
    VariantClear(&read);
    // A class id stands in for a setting the encoder does not know.
    GUID unknown = CLSID_FileWriter;
    EXPECT_EQ(api->IsSupported(&unknown), E_NOTIMPL);
}

TEST(Mpeg2EncoderMux, RefusesWhatItCannotEncode)
{
    CComPtr<IBaseFilter> mux;
    ASSERT_EQ(CoCreateInstance(CLSID_Mpeg2EncoderMux, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&mux)), S_OK);
    IPin* video = PinOf(mux, PINDIR_INPUT, 0);
    IPin* audio = PinOf(mux, PINDIR_INPUT, 1);
    // Each entry differs in one property from a type the multiplexer takes, so a refusal can only
    // come from that property.
    const struct {
        const char* name;
        IPin* pin;
        CMediaType type;
    } refused[] = {
        {"RGB32 pictures", video, PictureType(MEDIASUBTYPE_RGB32, 720, 576, 400000)},
        {"15 frames a second", video, PictureType(MEDIASUBTYPE_I420, 720, 576, 666666)},
        {"an odd width", video, PictureType(MEDIASUBTYPE_I420, 719, 576, 400000)},
        {"44.1 kHz", audio, PcmType(2, 44100, 16)},
        {"six channels", audio, PcmType(6, 48000, 16)},
        {"24 bits", audio, PcmType(2, 48000, 24)},
    };
    // The answer must be S_FALSE itself: it is a success code, so a check with FAILED would not
    // see the refusal.
    for (const auto& r : refused)
        EXPECT_EQ(r.pin->QueryAccept(&r.type), S_FALSE) << r.name;
    // The counterpart: ordinary PAL pictures and 48 kHz stereo are taken by the same pins.
    const CMediaType pal = PictureType(MEDIASUBTYPE_YV12, 720, 576, 400000);
    EXPECT_EQ(video->QueryAccept(&pal), S_OK);
    const CMediaType pcm = PcmType(2, 48000, 16);
    EXPECT_EQ(audio->QueryAccept(&pcm), S_OK);
}

TEST(Mpeg2EncoderMuxGraph, AFailedWriteAbortsTheRun)
{
    // Every write to /dev/full fails for want of space.
    MuxGraph g("/dev/full");
    // Pictures alone are enough, as the graph also runs with the sound pin left unconnected.
    const CMediaType video = PictureType(MEDIASUBTYPE_I420, 352, 288, 400000);
    ASSERT_EQ(g.Feed(0, video, Pictures(MEDIASUBTYPE_I420, 352, 288, 25, 400000), LONG(video.GetSampleSize())), S_OK);
    ASSERT_EQ(g.ConnectWriter(), S_OK);
    // The writer's error has to reach the graph as an abort; a normal completion would hide that
    // the file is worthless.
    EXPECT_EQ(g.graph.RunToEnd(30000), EC_ERRORABORT);
}

} // namespace
