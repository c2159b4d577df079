// The maker's codec libraries as the system loads them from the program's folder, and what their
// objects do here: the QuickSync decoders and encoders answer from the QuickSync probe and refuse
// to start without an implementation, the encoders encode, the presenter turns pictures upright.

#include "MakerPresenter.h"
#include "MakerVideoEncoder.h"
#include "QuickSyncDecoder.h"

#include "codecs/testsupport/AvStreamSource.h"
#include "com/ComPtr.h"
#include "core/codecs/MakerCodecs.h"
#include "core/codecs/QuickSyncProbe.h"
#include "core/text/StatusText.h"
#include "dshow/testsupport/ScriptedFilters.h"
#include "fixtures/FileContents.h"
#include "fixtures/Tools.h"
#include "win32/Kernel.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <chrono>
#include <condition_variable>
#include <mutex>

using namespace codectest;

namespace {

// One class id and the library that has to make it; the name becomes the suffix of the generated
// test.
struct TableCase {
    const char* name;
    const CLSID* clsid;
    const char* library;
};

const TableCase kTable[] = {
    {"QuickSyncMpeg2Decoder", &CLSID_QsvMpeg2Decoder, "libkobu1-32.dll"},
    {"QuickSyncAvcDecoder", &CLSID_QsvAvcDecoder, "libkobu2-32.dll"},
    {"QuickSyncMpeg2Encoder", &CLSID_MakerMpeg2EncoderOld, "libkobu3-32.dll"},
    {"QuickSyncAvcEncoder", &CLSID_MakerAvcEncoderOld, "libkobu4-32.dll"},
    {"CineformEncoder", &CLSID_CineformEncoder, "libkobu5-32.dll"},
    {"IntelVideoEncoder", &CLSID_MakerVideoEncoder, "libkobu6-32.dll"},
};

class MakerCodecTable : public ::testing::TestWithParam<TableCase> {};

TEST_P(MakerCodecTable, CreatesTheFilterFromItsLibrary)
{
    const TableCase& c = GetParam();
    // The mapping is checked apart from the creation, so a wrong entry shows up as a wrong name
    // and not just as a failed load.
    EXPECT_STREQ(MakerCodecLibrary(*c.clsid), c.library);
    CComPtr<IBaseFilter> filter;
    ASSERT_EQ(CreateMakerCodec(*c.clsid, &filter), S_OK);
    ASSERT_TRUE(filter);
    // The object itself is asked for its class id: a library that made some other filter would
    // pass the creation and fail here.
    CLSID clsid{};
    EXPECT_EQ(filter->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, *c.clsid);
    // The library stays loaded.
    EXPECT_NE(GetModuleHandle(c.library), nullptr);
}

// GoogleTest takes only letters, digits and underscores in a parameter's name, so the names in the
// table must do without spaces and hyphens.
INSTANTIATE_TEST_SUITE_P(Libraries, MakerCodecTable, ::testing::ValuesIn(kTable),
                         [](const ::testing::TestParamInfo<TableCase>& i) { return std::string(i.param.name); });

// The presenter's class id belongs to a real object, yet it is refused here like the null id,
// because the presenter is made through CreateMakerPlugin.
TEST(MakerCodecs, AnUnknownClassIdFailsWithoutLoading)
{
    CComPtr<IBaseFilter> filter;
    EXPECT_EQ(CreateMakerCodec(CLSID_MakerVideoPresenter, &filter), E_FAIL);
    EXPECT_EQ(CreateMakerCodec(GUID_NULL, &filter), E_FAIL);
    EXPECT_FALSE(filter);
}

// The class id is one that libkobu2-32 does make, so the library's name is the one thing wrong and
// the error has to be the loader's, not a class factory's.
TEST(MakerCodecs, AMissingLibraryGivesTheLoadFailure)
{
    CComPtr<IUnknown> object;
    const HRESULT hr = CreateObjectFromProgramFolder("libkobu9-32.dll", CLSID_QsvAvcDecoder, &object);
    EXPECT_EQ(hr, HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND));
    EXPECT_FALSE(object);
}

TEST(MakerCodecs, LoadsFromTheProgramFolderNotTheCurrentFolder)
{
    // A library of that name in the current folder that does not make the decoder.
    char program[MAX_PATH] = {};
    GetModuleFileName(nullptr, program, MAX_PATH);
    const std::filesystem::path folder = std::filesystem::path(program).parent_path();
    const std::filesystem::path here = fixtures::ScratchDir("MakerCodecsCurrentFolder");
    // The decoy gets the name that the AVC decoder's library has on disk. If the current folder
    // were searched first, the creation would reach this library and fail.
    std::filesystem::copy_file(folder / "libkobup-32.so", here / "libkobu2-32.so",
                               std::filesystem::copy_options::overwrite_existing);
    // The current folder belongs to the whole process, so it is put back before the results are
    // judged; later tests would otherwise run from the scratch folder.
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(here);
    CComPtr<IBaseFilter> filter;
    const HRESULT hr = CreateMakerCodec(CLSID_QsvAvcDecoder, &filter);
    std::filesystem::current_path(previous);
    EXPECT_EQ(hr, S_OK);
    EXPECT_TRUE(filter);
}

// The second request reaches a loaded library with a class it does not make. Its failure may give
// back only its own hold on the module, because the first object is still alive and its code lies
// in that library. The third creation then has to get the same module handle.
TEST(MakerCodecs, AFailedSecondCreationLeavesTheLibraryLoaded)
{
    char program[MAX_PATH] = {};
    GetModuleFileName(nullptr, program, MAX_PATH);
    const std::string path = (std::filesystem::path(program).parent_path() / "libkobu1-32.dll").string();
    CComPtr<IUnknown> first;
    HMODULE module = nullptr;
    ASSERT_EQ(CreateObjectFromLibrary(path.c_str(), CLSID_QsvMpeg2Decoder, &first, &module), S_OK);
    EXPECT_NE(module, nullptr);
    CComPtr<IUnknown> second;
    EXPECT_EQ(CreateObjectFromLibrary(path.c_str(), CLSID_QsvAvcDecoder, &second), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_NE(GetModuleHandle(path.c_str()), nullptr);
    HMODULE again = nullptr;
    CComPtr<IUnknown> third;
    ASSERT_EQ(CreateObjectFromLibrary(path.c_str(), CLSID_QsvMpeg2Decoder, &third, &again), S_OK);
    EXPECT_EQ(again, module);
}

TEST(MakerCodecs, CreatesThePresenterPlugin)
{
    CComPtr<IMFVideoPresenter> presenter;
    HMODULE module = nullptr;
    ASSERT_EQ(CreateMakerPlugin(&presenter, &module), S_OK);
    ASSERT_TRUE(presenter);
    EXPECT_NE(module, nullptr);
    CComPtr<IMakerPresenterSettings> settings;
    ASSERT_EQ(presenter->QueryInterface(IID_PPV_ARGS(&settings)), S_OK);
    // Starts at -1 so that the 0 expected below proves the call wrote it.
    int degrees = -1;
    EXPECT_EQ(settings->GetRotation(&degrees), S_OK);
    EXPECT_EQ(degrees, 0);
    EXPECT_EQ(settings->SetForcedAspect(16, 9), S_OK);
    // A zero second term gives no ratio, so it has to be refused rather than stored.
    EXPECT_EQ(settings->SetForcedAspect(16, 0), E_INVALIDARG);
}

// Both outcomes are valid, since the machine decides which one occurs; each branch checks that the
// outputs agree with the returned status.
TEST(QuickSyncProbe, ReportsWhatTheDispatcherFinds)
{
    // Apart from intel, the starting values differ from what a failed probe must report (partial
    // true against false, status 1 against a negative one, the others 0 against -1), so an output
    // left unwritten is noticed.
    bool intel = false, partial = true;
    int32_t major = 0, minor = 0, status = 1, implementation = 0;
    const HRESULT hr = QueryQuickSyncSupport(&intel, &major, &minor, &status, &implementation, &partial);
    // Checked before the branch: the processor's maker has to be right whether or not an
    // implementation is found.
    EXPECT_EQ(intel, KobuCpuVendor() == "GenuineIntel");
    if (SUCCEEDED(hr)) {
        EXPECT_GT(implementation, 0);
        EXPECT_GE(major, 1);
    } else {
        EXPECT_EQ(hr, E_FAIL);
        EXPECT_LT(status, 0);
        EXPECT_EQ(implementation, -1);
        EXPECT_EQ(major, -1);
        EXPECT_EQ(minor, -1);
        EXPECT_FALSE(partial);
    }
}

// Sets the QuickSync answer of this process's copy of the objects for one test.
struct QuickSyncAnswer {
    explicit QuickSyncAnswer(int32_t implementation) { SetQuickSyncImplementationForTesting(implementation); }
    // Runs also when an ASSERT leaves the test early, so a forced answer does not reach the next
    // test. It goes back to the probe and not to an earlier forced value, so two of these must not
    // be nested.
    ~QuickSyncAnswer() { SetQuickSyncImplementationForTesting(-1); }
};

// 25 pictures a second for 0.4 seconds make the 10 frames that the decoding test counts.
std::optional<std::filesystem::path> H264Clip()
{
    return fixtures::FfmpegClip({"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25:duration=0.4", "-c:v", "libx264",
                                 "-preset", "ultrafast", "-pix_fmt", "yuv420p"},
                                "ts");
}

// The status starts as a failure, so a graph that could not be connected is not taken for a run
// that worked.
struct DecodeResult {
    HRESULT run = E_FAIL;
    int frames = 0;
};

// Plays the clip through source, decoder and grabber. A failed connection returns early with
// E_FAIL and no frames.
DecodeResult DecodeWithQuickSync(const std::filesystem::path& clip)
{
    DecodeResult result;
    HRESULT hr = S_OK;
    StreamOptions options;
    // Seven transport stream packets of 188 bytes, 1316 bytes a piece, so that each full piece
    // ends on a packet boundary.
    options.pieceSize = 188 * 7;
    auto* source = new CAvStreamSource(clip.string(), options, &hr);
    CComPtr<IBaseFilter> sourceRef(source);
    CComPtr<IBaseFilter> decoder;
    // CUnknown and IBaseFilter are separate bases, so the cast has to pass through the concrete
    // class. Attach takes the pointer without counting, and the AddRef after it supplies the
    // reference that the smart pointer later releases.
    decoder.Attach(static_cast<IBaseFilter*>(static_cast<CQuickSyncDecoder*>(CQuickSyncDecoder::CreateAvc(nullptr, &hr))));
    decoder->AddRef();
    auto* grab = new CGrabRenderer(MEDIATYPE_Video, MEDIASUBTYPE_NV12, nullptr, &hr);
    CComPtr<IBaseFilter> grabRef(grab);
    scripted::Graph graph;
    graph.Add(source, "Source");
    graph.Add(decoder, "Video Decoder");
    graph.Add(grab, "Grabber");
    if (FAILED(graph.Connect(source->Output(), scripted::PinOf(decoder, PINDIR_INPUT))) ||
        FAILED(graph.Connect(scripted::PinOf(decoder, PINDIR_OUTPUT), grab->Input())))
        return result;
    // Pause hands back the decoder's own status, which the event code from RunToEnd could not
    // carry. When it succeeds, the graph is stopped and then run from the start to its end.
    result.run = graph.control->Pause();
    if (SUCCEEDED(result.run)) {
        graph.control->Stop();
        result.run = graph.RunToEnd(20000) == EC_COMPLETE ? S_OK : E_FAIL;
    }
    graph.control->Stop();
    result.frames = grab->Rendered();
    return result;
}

TEST(QuickSyncDecoderGraph, RefusesToStartWithoutAnImplementation)
{
    const auto clip = H264Clip();
    ASSERT_TRUE(clip);
    QuickSyncAnswer none(0);
    const DecodeResult r = DecodeWithQuickSync(*clip);
    EXPECT_TRUE(FAILED(r.run));
    EXPECT_TRUE(IsCustomStatusCode(r.run));
    // The facility tells the decoder's refusal from the plain E_FAIL that a failed connection
    // would leave.
    EXPECT_EQ(CustomStatusFacility(r.run), kFacilityIntelVideoDecoder);
    EXPECT_EQ(r.frames, 0);
}

TEST(QuickSyncDecoderGraph, DecodesWhereAnImplementationExists)
{
    const auto clip = H264Clip();
    ASSERT_TRUE(clip);
    // Code 1 is a software implementation; CanStart accepts every code but 0, so hardware is not
    // needed here.
    QuickSyncAnswer software(1);
    const DecodeResult r = DecodeWithQuickSync(*clip);
    EXPECT_EQ(r.run, S_OK);
    EXPECT_EQ(r.frames, 10);
}

TEST(QuickSyncDecoder, TellsItsImplementation)
{
    HRESULT hr = S_OK;
    CComPtr<IBaseFilter> decoder;
    decoder.Attach(static_cast<IBaseFilter*>(static_cast<CQuickSyncDecoder*>(CQuickSyncDecoder::CreateMpeg2(nullptr, &hr))));
    decoder->AddRef();
    CComPtr<IQuickSyncInfo> info;
    ASSERT_EQ(decoder->QueryInterface(IID_PPV_ARGS(&info)), S_OK);
    // Set after the decoder was created: GetImplementation looks the answer up at each call and
    // keeps nothing from construction.
    QuickSyncAnswer hardware(0x402);
    DWORD implementation = 0;
    EXPECT_EQ(info->GetImplementation(&implementation), S_OK);
    EXPECT_EQ(implementation, 0x402u);
}

// RGB32 frames of a moving bar for the encoders.
std::vector<scripted::Sample> RgbFrames(int width, int height, int count)
{
    std::vector<scripted::Sample> frames;
    for (int f = 0; f < count; ++f) {
        // Every byte starts at 0x40, a dark grey; the bar below overwrites the three colour bytes
        // and leaves the fourth.
        std::vector<BYTE> data(size_t(width) * size_t(height) * 4, 0x40);
        // The bar is 8 pixels wide, moves 4 pixels a frame and is cut off at the right edge. At a
        // width of 320, frame 79 covers columns 316 to 319 and frame 80 starts again at 0.
        for (int y = 0; y < height; ++y)
            for (int x = (f * 4) % width; x < std::min(width, (f * 4) % width + 8); ++x)
                std::memset(data.data() + (size_t(y) * size_t(width) + size_t(x)) * 4, 0xE0, 3);
        // Times are in units of 100 ns, so 400000 is 40 ms or 25 pictures a second. Each picture
        // ends where the next begins: frame 2 lasts from 800000 to 1200000.
        frames.push_back(scripted::Timed(std::move(data), f * 400000LL, (f + 1) * 400000LL));
    }
    return frames;
}

CMediaType Rgb32Type(int width, int height)
{
    CMediaType mt;
    KobuCodecInput input;
    input.width = width;
    input.height = height;
    // The same 40 ms as the samples' time stamps, so that the type's frame rate and the stream's
    // times agree.
    input.frameTime = 400000;
    KobuFillVideoOutputType(7, input, &mt);  // RGB32 in a VIDEOINFOHEADER
    return mt;
}

// What a run leaves: its status, a failure until proven otherwise, the type the encoder's output
// connected with, the bytes of all samples joined in order, and the number of samples.
struct EncodeResult {
    HRESULT run = E_FAIL;
    CMediaType type;
    std::vector<uint8_t> stream;
    int samples = 0;
};

// The source, the encoder and the grabbing writer added to the graph and connected.
HRESULT ConnectEncoder(scripted::Graph& graph, scripted::ScriptSource* source, IBaseFilter* encoder, CGrabRenderer* grab)
{
    // The filters have to be in the graph before their pins can be connected. The second
    // connection is tried only after the first, since the encoder's output depends on its input.
    graph.Add(source, "Source");
    graph.Add(encoder, "Compressor");
    graph.Add(grab, "Writer");
    HRESULT hr = graph.Connect(source->Output(), scripted::PinOf(encoder, PINDIR_INPUT));
    if (SUCCEEDED(hr))
        hr = graph.Connect(scripted::PinOf(encoder, PINDIR_OUTPUT), grab->Input());
    return hr;
}

// Runs made-up pictures through the encoder and collects what comes out. The caller keeps its own
// reference to the encoder, so it can still ask for the information value and text once this graph
// is gone.
EncodeResult Encode(IBaseFilter* encoder, int width, int height, int frames)
{
    EncodeResult result;
    HRESULT hr = S_OK;
    // The last argument is the size of one whole RGB32 picture, 307200 bytes at 320 by 240.
    auto* source = new scripted::ScriptSource(&hr, Rgb32Type(width, height), RgbFrames(width, height, frames), 2,
                                              width * height * 4);
    CComPtr<IBaseFilter> sourceRef(source);
    std::mutex mutex;
    // GUID_NULL leaves the subtype open, because the same grabber takes AVC, MPEG-2 and CineForm
    // streams.
    auto* grab = new CGrabRenderer(
        MEDIATYPE_Video, GUID_NULL,
        [&](const GrabbedSample& s, const CMediaType&) {
            // The callback runs on the thread that delivers the encoder's output, not on the one
            // that waits for the graph.
            std::lock_guard<std::mutex> guard(mutex);
            result.stream.insert(result.stream.end(), s.data, s.data + s.length);
            ++result.samples;
        },
        &hr);
    CComPtr<IBaseFilter> grabRef(grab);
    scripted::Graph graph;
    if (FAILED(hr = ConnectEncoder(graph, source, encoder, grab))) {
        result.run = hr;
        return result;
    }
    result.type = grab->Connected();
    // As in the decoder's run, pausing first brings out the status of a refused start, which the
    // event code would hide.
    result.run = graph.control->Pause();
    if (SUCCEEDED(result.run)) {
        graph.control->Stop();
        result.run = graph.RunToEnd(20000) == EC_COMPLETE ? S_OK : E_FAIL;
    }
    graph.control->Stop();
    return result;
}

// Creates the encoder from the class linked into this program, not from its library, so that an
// answer forced by QuickSyncAnswer applies to it. The factory must be one that makes a
// CMakerVideoEncoder, since the cast does not check.
CComPtr<IBaseFilter> InProcess(CUnknown* (*create)(LPUNKNOWN, HRESULT*))
{
    HRESULT hr = S_OK;
    CComPtr<IBaseFilter> filter;
    filter.Attach(static_cast<IBaseFilter*>(static_cast<CMakerVideoEncoder*>(create(nullptr, &hr))));
    filter->AddRef();
    return filter;
}

std::u16string InfoText(IMakerEncoderControl* control)
{
    // The size is passed as a count of characters, not bytes, and the zeroed array keeps the text
    // terminated.
    char16_t text[128] = {};
    EXPECT_EQ(control->GetInfoText(text, 128), S_OK);
    return text;
}

// Covers the two reasons for software encoding: a probe that finds nothing (0) and one that finds
// just the software Media SDK (1). Both have to end in the same libavcodec encoders.
TEST(MakerEncoderGraph, TheIntelEncodersEncodeInSoftwareWithoutQuickSyncHardware)
{
    const struct {
        const char* name;
        CUnknown* (*create)(LPUNKNOWN, HRESULT*);
        int mode;
        int32_t quickSync;  // the probe's answer
        const char16_t* encoder;
        const char* codec;
    } cases[] = {
        {"Intel AVC, no QuickSync", CMakerVideoEncoder::CreateIntel, 0, 0, u"software encoder libx264", "h264"},
        {"Intel MPEG-2, no QuickSync", CMakerVideoEncoder::CreateIntel, 1, 0, u"software encoder mpeg2video",
         "mpeg2video"},
        {"QuickSync AVC, software Media SDK", CMakerVideoEncoder::CreateAvc, 0, 1, u"software encoder libx264", "h264"},
        {"QuickSync MPEG-2, no QuickSync", CMakerVideoEncoder::CreateMpeg2, 1, 0, u"software encoder mpeg2video",
         "mpeg2video"},
    };
    for (const auto& c : cases) {
        // Made anew in each round, so the forced answer of one case is gone before the next one
        // starts.
        QuickSyncAnswer answer(c.quickSync);
        CComPtr<IBaseFilter> encoder = InProcess(c.create);
        CComPtr<IMakerEncoderControl> control;
        ASSERT_EQ(encoder->QueryInterface(IID_PPV_ARGS(&control)), S_OK);
        ASSERT_EQ(control->SetCodec(c.mode), S_OK);
        LONG value = 0;
        // Asked before an encoder is open, so this answer rests on the probe; the same question
        // after the run is answered with an encoder having been opened.
        EXPECT_EQ(control->GetInfoValue(&value), S_FALSE) << c.name;
        EXPECT_EQ(value, 1) << c.name;
        const EncodeResult r = Encode(encoder, 320, 240, 5);
        ASSERT_EQ(r.run, S_OK) << c.name;
        // One sample for each picture, which also shows that the pictures still held at the end of
        // the stream are encoded and delivered.
        EXPECT_EQ(r.samples, 5) << c.name;
        // Cleared so that the 1 expected below has to be written by the second call.
        value = 0;
        EXPECT_EQ(control->GetInfoValue(&value), S_FALSE) << c.name;
        EXPECT_EQ(value, 1) << c.name;
        const std::u16string info = InfoText(control);
        // rfind with position 0 matches at the very start or not at all, so this tests the
        // beginning of the text and leaves the rest open.
        EXPECT_EQ(info.rfind(c.encoder, 0), 0u) << c.name;
        // The second control interface has to give the same answer as the first, although its
        // methods stand in a different order.
        CComPtr<IMakerEncoderControl2> second;
        ASSERT_EQ(encoder->QueryInterface(IID_PPV_ARGS(&second)), S_OK);
        EXPECT_EQ(second->GetInfoValue(&value), S_FALSE);
        EXPECT_EQ(value, 1);
    }
}

TEST(MakerEncoderGraph, TheIntelEncoderWritesAvcOrMpeg2ThatFfprobeReads)
{
    QuickSyncAnswer software(1);
    const std::pair<int, const char*> modes[] = {{0, "h264"}, {1, "mpeg2video"}};
    for (const auto& [mode, codec] : modes) {
        CComPtr<IBaseFilter> encoder = InProcess(CMakerVideoEncoder::CreateIntel);
        CComPtr<IMakerEncoderControl> control;
        ASSERT_EQ(encoder->QueryInterface(IID_PPV_ARGS(&control)), S_OK);
        ASSERT_EQ(control->SetCodec(mode), S_OK);
        // Half the input's width and height, so the pictures have to be scaled, and the size
        // ffprobe reports shows that the set size won over the input's.
        ASSERT_EQ(control->SetEncodedSize(160, 120), S_OK);
        ASSERT_EQ(control->SetBitrate(WORD(2000)), S_OK);
        const EncodeResult r = Encode(encoder, 320, 240, 10);
        ASSERT_EQ(r.run, S_OK) << codec;
        EXPECT_EQ(r.samples, 10);
        const auto path = fixtures::ScratchDir("MakerEncoder") / (std::string("out.") + (mode ? "m2v" : "h264"));
        // The stream is a temporary, closed at the end of this statement, so all bytes are in the
        // file before ffprobe opens it.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(r.stream.data()),
                                                    std::streamsize(r.stream.size()));
        // With -count_frames ffprobe decodes the stream and counts what it gets, so the number
        // stands for pictures that can be read and not for a header's claim.
        const auto probe = fixtures::RunProgram({"ffprobe", "-v", "error", "-count_frames", "-show_entries",
                                                 "stream=codec_name,width,height,nb_read_frames", "-of", "csv=p=0",
                                                 path.string()});
        // For AVC this is "h264,160,120,10"; comparing only that many characters leaves out the
        // line end ffprobe adds.
        const std::string expected = std::string(codec) + ",160,120,10";
        EXPECT_EQ(probe.out.substr(0, expected.size()), expected);
        EXPECT_NE(InfoText(control).find(u"10 frames"), std::u16string::npos);
    }
}

// The settings x264 writes into its stream ("options: cabac=1 ref=1 ... threads=3 ...").
std::string X264Options(const std::string& stream)
{
    // x264 puts this text into a message inside the stream, among binary data. A stream without it
    // gives an empty string.
    const size_t at = stream.find("options: ");
    if (at == std::string::npos)
        return {};
    size_t end = at;
    // The text ends at the first control character, such as its closing zero byte. The cast
    // matters where char is signed: bytes from 0x80 up would be negative and end the text too
    // early.
    while (end < stream.size() && static_cast<unsigned char>(stream[end]) >= 0x20)
        ++end;
    return stream.substr(at, end - at);
}

// Comparing x264's own record of its settings shows whether the encoder asks for the same work as
// the command line. The pictures of the two runs differ, but the record holds settings and not
// content.
TEST(MakerEncoderGraph, TheSoftwareAvcEncoderDoesTheWorkFfmpegsLibx264Does)
{
    // Both run on this process's processors: x264 picks its threads from them on both sides.
    QuickSyncAnswer software(1);
    CComPtr<IBaseFilter> encoder = InProcess(CMakerVideoEncoder::CreateIntel);
    CComPtr<IMakerEncoderControl> control;
    ASSERT_EQ(encoder->QueryInterface(IID_PPV_ARGS(&control)), S_OK);
    ASSERT_EQ(control->SetCodec(0), S_OK);
    ASSERT_EQ(control->SetBitrate(WORD(2000)), S_OK);
    const EncodeResult r = Encode(encoder, 320, 240, 10);
    ASSERT_EQ(r.run, S_OK);
    const std::string ours = X264Options(std::string(r.stream.begin(), r.stream.end()));

    const auto path = fixtures::ScratchDir("MakerEncoder") / "peer.h264";
    // These arguments spell out what the encoder has to choose by itself at 2000 kbit/s: the
    // veryfast preset, no B-frames, a key frame at least every 25 pictures (one second) and a rate
    // buffer of 1000 kbit, half a second.
    const auto peer = fixtures::RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                            "testsrc=size=320x240:rate=25:duration=0.4", "-pix_fmt", "yuv420p",
                                            "-c:v", "libx264", "-preset", "veryfast", "-bf", "0", "-g", "25", "-b:v",
                                            "2000k", "-maxrate", "2000k", "-bufsize", "1000k", "-f", "h264",
                                            path.string()});
    ASSERT_EQ(peer.exitCode, 0) << peer.err;
    const std::string theirs = X264Options(fixtures::FileContents(path));
    // Two empty strings would compare equal, so the peer's record must exist before the comparison
    // below means something.
    ASSERT_NE(theirs, "");
    // Makes sure that the record includes the thread count, which the comparison is meant to
    // cover.
    EXPECT_NE(ours.find(" threads="), std::string::npos) << ours;
    EXPECT_EQ(ours, theirs);
}

TEST(MakerEncoderGraph, WhereHardwareCannotOpenTheSoftwareEncoderTakesOver)
{
    QuickSyncAnswer hardware(0x402);
    CComPtr<IBaseFilter> encoder = InProcess(CMakerVideoEncoder::CreateIntel);
    CComPtr<IMakerEncoderControl> control;
    ASSERT_EQ(encoder->QueryInterface(IID_PPV_ARGS(&control)), S_OK);
    LONG value = 0;
    // No encoder has been opened yet, so the forced code comes back as it is, with S_OK; the run
    // decides whether it stays.
    EXPECT_EQ(control->GetInfoValue(&value), S_OK);
    EXPECT_EQ(value, 0x402);
    const EncodeResult r = Encode(encoder, 320, 240, 5);
    ASSERT_EQ(r.run, S_OK);
    EXPECT_EQ(r.samples, 5);
    // Whichever opened says so.
    const HRESULT answer = control->GetInfoValue(&value);
    const std::u16string info = InfoText(control);
    // Which branch is taken depends on the machine. In both, the value and the text have to name
    // the same encoder.
    if (answer == S_FALSE) {
        EXPECT_EQ(value, 1);
        EXPECT_EQ(info.rfind(u"software encoder libx264", 0), 0u);
    } else {
        EXPECT_EQ(value, 0x402);
        EXPECT_EQ(info.rfind(u"QuickSync hardware encoder h264_qsv", 0), 0u);
    }
}

// One RGB32 picture encoded three times by the Intel encoder in a mode, and the first frame as
// ffmpeg decodes it to 24-bit pixels of the given order ("" when the run fails).
std::string EncodeAndDecodePicture(int mode, const std::vector<BYTE>& picture, int width, int height,
                                   const char* pixelFormat)
{
    CComPtr<IBaseFilter> encoder = InProcess(CMakerVideoEncoder::CreateIntel);
    CComPtr<IMakerEncoderControl> control;
    if (encoder->QueryInterface(IID_PPV_ARGS(&control)) != S_OK || control->SetCodec(mode) != S_OK)
        return {};
    HRESULT hr = S_OK;
    std::vector<scripted::Sample> frames;
    // The three pictures are alike, so the first decoded frame can be held against the one picture
    // that was passed in.
    for (int f = 0; f < 3; ++f)
        frames.push_back(scripted::Timed(picture, f * 400000LL, (f + 1) * 400000LL));
    auto* source = new scripted::ScriptSource(&hr, Rgb32Type(width, height), std::move(frames), 2, width * height * 4);
    CComPtr<IBaseFilter> sourceRef(source);
    std::vector<uint8_t> stream;
    auto* grab = new CGrabRenderer(
        MEDIATYPE_Video, GUID_NULL,
        [&](const GrabbedSample& s, const CMediaType&) { stream.insert(stream.end(), s.data, s.data + s.length); },
        &hr);
    CComPtr<IBaseFilter> grabRef(grab);
    scripted::Graph graph;
    if (ConnectEncoder(graph, source, encoder, grab) != S_OK || graph.RunToEnd(20000) != EC_COMPLETE)
        return {};
    // The callback fills the stream without a lock, so the graph has to be stopped before the
    // bytes are read here.
    graph.control->Stop();
    const auto path = fixtures::ScratchDir("MakerEncoderPicture") / (mode ? "out.m2v" : "out.h264");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(stream.data()),
                                                std::streamsize(stream.size()));
    // Raw video has no header: the output is exactly width times height times 3 bytes, 9216 for 64
    // by 48, and callers check that size before they index into it.
    return fixtures::RunProgram({"ffmpeg", "-v", "error", "-i", path.string(), "-frames:v", "1", "-f", "rawvideo",
                                 "-pix_fmt", pixelFormat, "-"})
        .out;
}

// A picture whose first rows in memory are red, in a bottom-up RGB32 type: the Intel encoders take
// the rows as they lie (the chain writes them top row first), or every MP4 would be upside down.
TEST(MakerEncoderGraph, TheIntelEncodersReadRgbRowsTopRowFirst)
{
    QuickSyncAnswer none(0);
    const int width = 64, height = 48;
    std::vector<BYTE> picture(size_t(width) * size_t(height) * 4, 0x20);
    // The first 12 of the 48 rows get a strong red. Byte 2 of a pixel is red, since RGB32 lies in
    // memory as blue, green, red and an unused byte.
    for (int y = 0; y < height / 4; ++y)
        for (int x = 0; x < width; ++x)
            picture[(size_t(y) * width + size_t(x)) * 4 + 2] = 0xE0;
    for (const int mode : {0, 1}) {
        // The first row's red, as decoded to RGB.
        const std::string decoded = EncodeAndDecodePicture(mode, picture, width, height, "rgb24");
        ASSERT_EQ(decoded.size(), size_t(width) * height * 3) << mode;
        // The middle pixel of the first row, byte 96 of the decoded picture; the last row's is at
        // byte 9120. The limits 150 and 100 lie between the two reds, 224 and 32, with room for
        // coding loss, and a flipped picture would fail both.
        const int topRed = static_cast<unsigned char>(decoded[size_t(width / 2) * 3]);
        const int bottomRed = static_cast<unsigned char>(decoded[(size_t(height - 1) * width + width / 2) * 3]);
        EXPECT_GT(topRed, 150) << mode;
        EXPECT_LT(bottomRed, 100) << mode;
    }
}

TEST(MakerEncoderGraph, TheCineformEncoderNeedsNoQuickSync)
{
    // With no implementation at all the Cineform encoder still has to start, unlike the QuickSync
    // decoders.
    QuickSyncAnswer none(0);
    CComPtr<IBaseFilter> encoder = InProcess(CMakerVideoEncoder::CreateCineform);
    CComPtr<IMakerEncoderControl> control;
    ASSERT_EQ(encoder->QueryInterface(IID_PPV_ARGS(&control)), S_OK);
    // For this encoder the number is a quality and does not select a codec.
    EXPECT_EQ(control->SetCodec(3), S_OK);
    CComPtr<IMakerEncoderControl2> second;
    // The second control interface is kept to the Intel encoders; this one has to deny it.
    EXPECT_EQ(encoder->QueryInterface(IID_PPV_ARGS(&second)), E_NOINTERFACE);
    const EncodeResult r = Encode(encoder, 320, 240, 4);
    ASSERT_EQ(r.run, S_OK);
    EXPECT_EQ(r.samples, 4);
    // The four characters lie in Data1 with the first in the lowest byte: 0x43 is C and 0x44, at
    // the top, is D.
    EXPECT_EQ(r.type.Subtype()->Data1, 0x44484643u);  // 'CFHD'
}

struct RotationCase {
    const char* text;
    int degrees;
};

TEST(MakerPresenter, ReadsTheStreamsRotation)
{
    // Angles come out as quarter turns from 0 to 270: -90 + 360 = 270, 450 - 360 = 90, and 89 goes
    // to the nearest quarter, 90. Text that holds no number counts as upright.
    const RotationCase cases[] = {{"90", 90}, {"180", 180}, {"270", 270}, {"-90", 270}, {"0", 0},
                                  {"", 0},    {"abc", 0},   {"89", 90},   {"450", 90}};
    for (const RotationCase& c : cases)
        EXPECT_EQ(ParseRotation(c.text), c.degrees) << c.text;
}

// A source that declares its picture stored turned, as the MP4 demultiplexer does.
class RotatedSource : public scripted::ScriptSource, public IPropertyBag {
public:
    RotatedSource(HRESULT* phr, const CMediaType& mt, std::vector<scripted::Sample> script, const char* rotation)
        : scripted::ScriptSource(phr, mt, std::move(script), 2, 1 << 16), m_rotation(rotation)
    {
    }
    // The filter and the property bag each bring their own IUnknown methods; this gives both one
    // implementation and one reference count.
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override
    {
        // The property bag has to be answered here because the base class does not know of it;
        // without this the rotation could not be found.
        if (riid == IID_IPropertyBag)
            return GetInterface(static_cast<IPropertyBag*>(this), ppv);
        return scripted::ScriptSource::NonDelegatingQueryInterface(riid, ppv);
    }
    HRESULT Read(LPCSTR name, VARIANT* value, IErrorLog*) override
    {
        if (!name || !value)
            return E_INVALIDARG;
        // Property names are compared without regard to case, and other names are answered as not
        // found.
        if (strcasecmp(name, "ROTATION") != 0)
            return VFW_E_NOT_FOUND;
        // Frees what the caller's variant held before it is overwritten, so the caller must pass
        // an initialised one. The new string then belongs to the caller.
        VariantClear(value);
        value->vt = VT_BSTR;
        value->bstrVal = KobuBstrFromUtf8(m_rotation);
        return S_OK;
    }
    HRESULT Write(LPCSTR, VARIANT*) override { return E_NOTIMPL; }

private:
    // The pointer is kept and the text is not copied, so the text must outlive the source, as a
    // string literal does.
    const char* m_rotation;
};

TEST(MakerPresenterGraph, TurnsARotatedPictureUpright)
{
    // The camera stored the picture turned a quarter to the left: 32 wide, 16 high, with its
    // upright top-left corner (red) at the stored bottom-left.
    const int width = 32, height = 16;
    std::vector<BYTE> picture(size_t(width) * size_t(height) * 4, 0x80);
    // Takes y from the top, while the rows lie bottom up in memory. The stored bottom-left,
    // pixel(0, 15), is therefore the first pixel of the buffer.
    auto pixel = [&](int x, int y) { return picture.data() + (size_t(height - 1 - y) * size_t(width) + size_t(x)) * 4; };
    const BYTE red[4] = {0, 0, 0xFF, 0};
    std::memcpy(pixel(0, height - 1), red, 4);
    HRESULT hr = S_OK;
    CMediaType mt = Rgb32Type(width, height);
    auto* source = new RotatedSource(&hr, mt, {scripted::Timed(picture, 0, 400000)}, "90");
    // The source reaches IUnknown through two bases, so the cast names the one through which it is
    // held.
    CComPtr<IBaseFilter> sourceRef(static_cast<IBaseFilter*>(source));

    CComPtr<IBaseFilter> evr;
    ASSERT_EQ(CoCreateInstance(CLSID_EnhancedVideoRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&evr)), S_OK);
    CComPtr<IMFVideoPresenter> presenter;
    ASSERT_EQ(CreateMakerPlugin(&presenter), S_OK);
    CComPtr<IMFVideoRenderer> renderer;
    ASSERT_EQ(evr->QueryInterface(IID_PPV_ARGS(&renderer)), S_OK);
    // A null mixer keeps the renderer's default one. The presenter has to be in place before the
    // pins are connected, so that it takes part from the start.
    ASSERT_EQ(renderer->InitializeRenderer(nullptr, presenter), S_OK);

    scripted::Graph graph;
    graph.Add(source, "Source");
    graph.Add(evr, "Video Renderer");
    ASSERT_EQ(graph.Connect(source->Output(), scripted::PinOf(evr, PINDIR_INPUT)), S_OK);
    EXPECT_EQ(graph.RunToEnd(10000), EC_COMPLETE);

    CComPtr<IMakerPresenterSettings> settings;
    ASSERT_EQ(presenter->QueryInterface(IID_PPV_ARGS(&settings)), S_OK);
    int degrees = 0;
    settings->GetRotation(&degrees);
    // The test gave the presenter no angle, and a new one reports 0, so the 90 has to come from
    // the source's property bag.
    EXPECT_EQ(degrees, 90);

    CComPtr<IMFGetService> service;
    ASSERT_EQ(evr->QueryInterface(IID_PPV_ARGS(&service)), S_OK);
    CComPtr<IMFVideoDisplayControl> display;
    ASSERT_EQ(service->GetService(MR_VIDEO_RENDER_SERVICE, IID_PPV_ARGS(&display)), S_OK);
    BITMAPINFOHEADER header{};
    // GetCurrentImage needs the structure's size filled in beforehand; the other fields are its
    // output.
    header.biSize = sizeof header;
    BYTE* dib = nullptr;
    DWORD size = 0;
    LONGLONG time = 0;
    ASSERT_EQ(display->GetCurrentImage(&header, &dib, &size, &time), S_OK);
    // Upright: 16 wide, 32 high, the red corner at the top left (rows of the DIB run bottom up).
    EXPECT_EQ(header.biWidth, height);
    EXPECT_EQ(std::labs(header.biHeight), width);
    const size_t stride = size_t(header.biWidth) * 4;
    // A positive height means rows bottom up, where the top row is the last: 31 rows of 64 bytes,
    // offset 1984. With a negative height it is the first.
    const BYTE* top = header.biHeight > 0 ? dib + stride * size_t(header.biHeight - 1) : dib;
    EXPECT_EQ(top[2], 0xFF);
    EXPECT_EQ(top[1], 0x00);
    // The last pixel of the top row has to be the grey background; in a mirrored picture the red
    // corner would be here.
    const BYTE* topRight = top + stride - 4;
    EXPECT_EQ(topRight[2], 0x80);
    // The renderer allocated the image, but freeing it is up to the caller.
    CoTaskMemFree(dib);
    graph.control->Stop();
    // Asks for the default mixer and presenter again, so the renderer lets go of the plugin's
    // presenter while the test still holds its own reference.
    renderer->InitializeRenderer(nullptr, nullptr);
}

} // namespace

// Four coloured quarters through each Intel encoder, SD (BT.601) and HD (BT.709): the decoded
// colours are the source's, on the direct RGB32-to-NV12 path of AVC as on the scaler's of MPEG-2.
TEST(MakerEncoderGraph, TheIntelEncodersKeepTheColoursOfEveryMatrix)
{
    QuickSyncAnswer none(0);
    // In the byte order blue, green, red: a red, a green, a blue and a light grey.
    const BYTE quarters[4][3] = {{0x20, 0x20, 0xD0}, {0x30, 0xC0, 0x30}, {0xC8, 0x40, 0x28}, {0xB0, 0xB0, 0xB0}};
    const int sizes[][2] = {{64, 48}, {1280, 720}};
    for (const auto& size : sizes) {
        const int width = size[0], height = size[1];
        std::vector<BYTE> picture(size_t(width) * size_t(height) * 4, 0xFF);
        // The index is 0 or 1 in the upper half and 2 or 3 in the lower, the odd ones on the
        // right.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                std::memcpy(&picture[(size_t(y) * width + size_t(x)) * 4],
                            quarters[(y < height / 2 ? 0 : 2) + (x < width / 2 ? 0 : 1)], 3);
        for (const int mode : {0, 1}) {
            const std::string name = std::to_string(height) + (mode ? " MPEG-2" : " AVC");
            const std::string decoded = EncodeAndDecodePicture(mode, picture, width, height, "bgr24");
            ASSERT_EQ(decoded.size(), size_t(width) * height * 3) << name;
            for (int q = 0; q < 4; ++q) {
                // The centre of each quarter, (16, 12) for the first and (48, 36) for the last at
                // 64 by 48. That keeps away from the borders, where the halved colour resolution
                // mixes neighbours.
                const int x = (q % 2 ? 3 : 1) * width / 4, y = (q < 2 ? 1 : 3) * height / 4;
                for (int c = 0; c < 3; ++c) {
                    const int got = static_cast<unsigned char>(decoded[(size_t(y) * width + size_t(x)) * 3 + c]);
                    // The 6 steps allow for rounding and coding loss but not for a wrong matrix:
                    // the red of 208 written as BT.601 and read as BT.709 would come out near 223.
                    EXPECT_NEAR(got, quarters[q][c], 6) << name << ", quarter " << q << ", channel " << c;
                }
            }
        }
    }
}

// The encoder works a few pictures behind the chain: a stop in the middle of the stream returns,
// the pictures still waiting go nowhere, and the next run encodes every picture of its stream.
TEST(MakerEncoderGraph, AStopMidStreamDropsThePicturesWaitingAndTheNextRunEncodesThemAll)
{
    QuickSyncAnswer none(0);
    // Far more pictures than the two waited for below, so that the stop can fall in the middle of
    // the stream.
    const int width = 320, height = 240, frames = 120;
    CComPtr<IBaseFilter> encoder = InProcess(CMakerVideoEncoder::CreateIntel);
    HRESULT hr = S_OK;
    auto* source = new scripted::ScriptSource(&hr, Rgb32Type(width, height), RgbFrames(width, height, frames), 4,
                                              width * height * 4);
    CComPtr<IBaseFilter> sourceRef(source);
    std::mutex mutex;
    std::condition_variable arrived;
    int samples = 0;
    auto* grab = new CGrabRenderer(
        MEDIATYPE_Video, GUID_NULL,
        [&](const GrabbedSample&, const CMediaType&) {
            std::lock_guard<std::mutex> guard(mutex);
            ++samples;
            arrived.notify_all();
        },
        &hr);
    CComPtr<IBaseFilter> grabRef(grab);
    scripted::Graph graph;
    ASSERT_EQ(ConnectEncoder(graph, source, encoder, grab), S_OK);

    ASSERT_TRUE(SUCCEEDED(graph.control->Run()));
    {
        std::unique_lock<std::mutex> lock(mutex);
        // Two samples downstream prove that the encoder is running; the time limit turns a stalled
        // graph into a failure instead of a hang.
        ASSERT_TRUE(arrived.wait_for(lock, std::chrono::seconds(20), [&] { return samples >= 2; }));
    }
    // Called after the lock above is released: the grabber's callback takes the same mutex, so
    // stopping while holding it could leave the encoder's thread and this one waiting for each
    // other.
    EXPECT_EQ(graph.control->Stop(), S_OK);
    {
        std::lock_guard<std::mutex> guard(mutex);
        // Reset only once Stop has returned, so that the count below belongs to the second run
        // alone.
        samples = 0;
    }
    // The same graph and encoder run again, and the source plays its pictures from the first one.
    ASSERT_EQ(graph.RunToEnd(20000), EC_COMPLETE);
    graph.control->Stop();
    std::lock_guard<std::mutex> guard(mutex);
    // A picture left over from the stopped run would make the count too high, and one lost at the
    // restart or at the end would make it too low.
    EXPECT_EQ(samples, frames);
}
