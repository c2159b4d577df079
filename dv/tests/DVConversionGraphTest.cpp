// The DV conversions end to end: type 1 to type 2 and back, raw DV to either AVI type and back;
// every frame's non-audio DIF blocks survive byte for byte, the rebuilt audio decodes to the same
// samples, the established readers read the outputs, and the "INFO/KoBu" placeholder is there.

#include "DvSourceTestSupport.h"

#include "dv/AVIDemultiplexor.h"
#include "dv/DVAVIConvertGraph.h"
#include "dv/DVToRawDVGraph.h"
#include "dv/RawDVToAVIGraph.h"

#include "win32/Kernel.h"
#include "dshow/filters/DvDif.h"

#include <chrono>
#include <cmath>
#include <thread>

using namespace dvsrc;

namespace {

// Runs a built graph to its end; the completion codes seen on the way (EC_COMPLETE last).
template <class G>
std::vector<LONG> RunToCompletion(G& graph)
{
    std::vector<LONG> codes;
    if (FAILED(graph.Run()))
        return codes;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        LONG code = 0;
        LONG_PTR param = 0;
        if (graph.CheckCompletion(&code, &param)) {
            codes.push_back(code);
            if (code != EC_ERRORABORT || codes.size() > 100)
                break;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    graph.Stop();
    return codes;
}

// The frames of an AVI of either type or of a raw file, through the file model.
std::vector<std::vector<BYTE>> Frames(const fs::path& path)
{
    auto model = ReadModel(path);
    return model.frames;
}

void ExpectSameVideo(const std::vector<std::vector<BYTE>>& a, const std::vector<std::vector<BYTE>>& b)
{
    ASSERT_EQ(a.size(), b.size());
    for (size_t n = 0; n < a.size(); ++n)
        EXPECT_TRUE(SameBytes(NonAudioBlocks(a[n]), NonAudioBlocks(b[n]))) << "frame " << n;
}

// The same samples, allowing the rebuilt stream to end up to a frame's worth of samples shorter
// or longer (the last frame's share).
void ExpectSameAudio(const std::vector<int16_t>& a, const std::vector<int16_t>& b)
{
    ASSERT_FALSE(a.empty());
    const size_t n = std::min(a.size(), b.size());
    EXPECT_LE(std::max(a.size(), b.size()) - n, size_t(2 * 1920));
    size_t differing = 0;
    for (size_t i = 0; i < n; ++i)
        differing += a[i] != b[i];
    EXPECT_EQ(differing, 0u);
}

struct Probe {
    std::string streams;   // codec names
    int64_t frames = -1;   // of the video stream, counted by decoding
    double duration = 0;
};
Probe Ffprobe(const fs::path& path)
{
    Probe p;
    auto r = fixtures::RunProgram({"ffprobe", "-v", "error", "-count_frames", "-show_entries",
                                   "stream=codec_name,codec_type,nb_read_frames:format=duration", "-of",
                                   "default=nw=1", path.string()});
    std::string type;
    for (size_t at = 0; at < r.out.size();) {
        const size_t end = std::min(r.out.find('\n', at), r.out.size());
        const std::string line = r.out.substr(at, end - at);
        at = end + 1;
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "codec_name")
            p.streams += value + " ";
        else if (key == "codec_type")
            type = value;
        else if (key == "nb_read_frames" && type == "video")
            p.frames = std::stoll(value);
        else if (key == "duration" && value != "N/A")
            p.duration = std::stod(value);
    }
    return p;
}

// mediainfo's container format and video frame count, as "AVI 10".
std::string Mediainfo(const fs::path& path)
{
    auto general = fixtures::RunProgram({"mediainfo", "--Inform=General;%Format% %VideoCount%", path.string()});
    auto video = fixtures::RunProgram({"mediainfo", "--Inform=Video;%FrameCount%", path.string()});
    return general.out.substr(0, general.out.find(' ')) + " " + video.out.substr(0, video.out.find('\n'));
}

std::string InfoItem(const fs::path& path, const std::string& name)
{
    dvtest::AviFile avi;
    if (!dvtest::ReadAvi(path, &avi))
        return "(no AVI)";
    for (const auto& [id, text] : avi.info)
        if (id == name)
            return text;
    return "(none)";
}

} // namespace

TEST(DVConversionGraph, TypeOneToTypeTwoAndBackKeepsEveryFrame)
{
    const int frames = 8;
    const auto source = dvtest::Type1AviClip(true, frames);
    ASSERT_FALSE(source.empty());
    const auto dir = fixtures::ScratchDir("convert-t1t2");
    const auto type2 = dir / "type2.avi", type1 = dir / "type1.avi";
    {
        CDVAVIConvertGraph g;
        ASSERT_EQ(g.Build(source.c_str(), type2.c_str(), 2, 1000), S_OK) << g.GetErrorText();
        EXPECT_EQ(g.GetDuration(), frames * 400000);
        EXPECT_EQ(RunToCompletion(g), std::vector<LONG>{EC_COMPLETE});
    }
    {
        CDVAVIConvertGraph g;
        ASSERT_EQ(g.Build(type2.c_str(), type1.c_str(), 1, 0), S_OK) << g.GetErrorText();
        EXPECT_EQ(RunToCompletion(g), std::vector<LONG>{EC_COMPLETE});
    }

    const auto original = Frames(source);
    ExpectSameVideo(original, Frames(type2));
    ExpectSameVideo(original, Frames(type1));
    const auto audio = FfmpegDecode(source);
    ExpectSameAudio(audio, FfmpegDecode(type2));
    ExpectSameAudio(audio, FfmpegDecode(type1));

    // What the established readers see.
    for (const auto& path : {type2, type1}) {
        SCOPED_TRACE(path.filename().string());
        const Probe p = Ffprobe(path);
        EXPECT_NE(p.streams.find("dvvideo"), std::string::npos);
        EXPECT_NE(p.streams.find("pcm_s16le"), std::string::npos);
        EXPECT_EQ(p.frames, frames);
        EXPECT_NEAR(p.duration, frames / 25.0, 0.05);
        EXPECT_EQ(Mediainfo(path), "AVI " + std::to_string(frames));
    }
    dvtest::AviFile avi;
    ASSERT_TRUE(dvtest::ReadAvi(type2, &avi));
    ASSERT_EQ(avi.streams.size(), 2u);
    ASSERT_TRUE(dvtest::ReadAvi(type1, &avi));
    ASSERT_EQ(avi.streams.size(), 1u);

    // The placeholder keeps room for 1000 bytes of camera chunks; none was asked for the way back.
    EXPECT_EQ(InfoItem(type2, "KoBu"), std::string(979, '*'));
    EXPECT_EQ(InfoItem(type1, "KoBu"), "(none)");
    CVideoFile file;
    ASSERT_TRUE(file.Open(type2.c_str(), false));
    EXPECT_GT(file.FindInfoPlaceholder(file.GetFileHandle()), 979);
}

TEST(DVConversionGraph, NtscTypeTwoFromFfmpegToTypeOne)
{
    const auto source = dvtest::Type2AviClip(false, 12);
    const auto dir = fixtures::ScratchDir("convert-ntsc");
    const auto type1 = dir / "type1.avi";
    CDVAVIConvertGraph g;
    ASSERT_EQ(g.Build(source.c_str(), type1.c_str(), 1, 0), S_OK) << g.GetErrorText();
    EXPECT_EQ(RunToCompletion(g), std::vector<LONG>{EC_COMPLETE});
    ExpectSameVideo(Frames(source), Frames(type1));
    ExpectSameAudio(FfmpegDecode(source), FfmpegDecode(type1));
    const Probe p = Ffprobe(type1);
    EXPECT_EQ(p.frames, 12);
    EXPECT_NEAR(p.duration, 12 * 1001 / 30000.0, 0.05);
    EXPECT_EQ(Mediainfo(type1), "AVI 12");
}

// A camera's NTSC recording with 12-bit four-channel sound at 32 kHz, as a type-1 AVI or a raw file: ffmpeg's
// pictures, a tone in each of the four channels, and the camera's own sample counts per frame
// (1,067 and 1,068 in turn, not the counts an even spread would give).
fs::path FourChannelClip(int frames, fixtures::DvContainer container = fixtures::DvContainer::Avi1)
{
    auto dvFrames = dvtest::ReadRawFrames(dvtest::RawDvClip(false, frames));
    std::vector<std::vector<uint8_t>> stored;
    int64_t at = 0;
    for (size_t n = 0; n < dvFrames.size(); ++n) {
        std::vector<uint8_t> frame(dvFrames[n].begin(), dvFrames[n].end());
        dvtest::WriteFourChannelSound(frame, 1067 + int(n % 2), at);
        stored.push_back(std::move(frame));
    }
    const bool raw = container == fixtures::DvContainer::Raw;
    const auto path = fixtures::ScratchDir(raw ? "four-channel-ntsc-raw" : "four-channel-ntsc") /
                      (raw ? "clip.dv" : "type1.avi");
    fixtures::DvFileOptions options;
    options.container = container;
    std::string error;
    EXPECT_TRUE(fixtures::WriteDvFile(path, fixtures::DvSystem::Ntsc, stored, options, &error)) << error;
    return path;
}

// The audio streams ffprobe finds, as "codec rate channels" each.
std::vector<std::string> AudioStreams(const fs::path& path)
{
    auto r = fixtures::RunProgram({"ffprobe", "-v", "error", "-select_streams", "a", "-show_entries",
                                   "stream=codec_name,sample_rate,channels", "-of", "csv=p=0", path.string()});
    std::vector<std::string> streams;
    for (const auto& line : fixtures::OutputLines(r.out))
        if (!line.empty())
            streams.push_back(line);
    return streams;
}

// Type 1 to type 2 and back: every frame whose sound the PCM stream repeats goes back byte for
// byte (its AAUX packs, both 12-bit pairs and its own sample count), as dvgrab copies frames.
TEST(DVConversionGraph, TwelveBitFourChannelSoundComesBackWhole)
{
    const int frames = 12;
    const auto source = FourChannelClip(frames);
    const auto dir = fixtures::ScratchDir("convert-four-channel");
    const auto type2 = dir / "type2.avi", type1 = dir / "type1.avi";
    {
        CDVAVIConvertGraph g;
        ASSERT_EQ(g.Build(source.c_str(), type2.c_str(), 2, 0), S_OK) << g.GetErrorText();
        EXPECT_EQ(RunToCompletion(g), std::vector<LONG>{EC_COMPLETE});
    }
    {
        CDVAVIConvertGraph g;
        ASSERT_EQ(g.Build(type2.c_str(), type1.c_str(), 1, 0), S_OK) << g.GetErrorText();
        EXPECT_EQ(RunToCompletion(g), std::vector<LONG>{EC_COMPLETE});
    }
    const auto original = Frames(source);
    const auto back = Frames(type1);
    ASSERT_EQ(back.size(), original.size());
    for (size_t n = 0; n < original.size(); ++n)
        EXPECT_TRUE(SameBytes(original[n], back[n])) << "frame " << n;

    // The type 2 between carries both pairs as PCM streams.
    EXPECT_EQ(AudioStreams(type2), AudioStreams(source));
    for (int pair = 0; pair < 2; ++pair)
        EXPECT_TRUE(FfmpegDecode(type2, pair) == FfmpegDecode(source, pair)) << "pair " << pair;

    // What ffmpeg reads: two 32 kHz stereo pairs, each with every sample of the source's.
    const auto streams = AudioStreams(type1);
    EXPECT_EQ(streams, AudioStreams(source));
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[0], "pcm_s16le,32000,2");
    for (int pair = 0; pair < 2; ++pair) {
        SCOPED_TRACE(pair);
        const auto expected = FfmpegDecode(source, pair);
        ASSERT_EQ(expected.size(), size_t(2 * (1067 + 1068) * frames / 2));
        EXPECT_TRUE(FfmpegDecode(type1, pair) == expected);
    }
}

// Raw DV with 12-bit four-channel sound through the DV splitter into a type 2 and back to raw DV
// and to type 1: the type 2 holds both pairs, every sample of each, and the frames come back byte
// for byte.
TEST(DVConversionGraph, TwelveBitFourChannelRawThroughTypeTwoKeepsBothPairs)
{
    const int frames = 10;
    const auto raw = FourChannelClip(frames, fixtures::DvContainer::Raw);
    const auto dir = fixtures::ScratchDir("convert-four-channel-raw");
    const auto type2 = dir / "type2.avi", type1 = dir / "type1.avi", back = dir / "back.dv";
    {
        CRawDVToAVIGraph g;
        ASSERT_EQ(g.Build(raw.c_str(), type2.c_str(), 2), S_OK) << g.GetErrorText();
        EXPECT_EQ(RunToCompletion(g), std::vector<LONG>{EC_COMPLETE});
    }
    const auto streams = AudioStreams(type2);
    ASSERT_EQ(streams, (std::vector<std::string>{"pcm_s16le,32000,2", "pcm_s16le,32000,2"}));
    EXPECT_EQ(AudioStreams(raw), streams);
    for (int pair = 0; pair < 2; ++pair) {
        SCOPED_TRACE(pair);
        const auto expected = FfmpegDecode(raw, pair);
        ASSERT_EQ(expected.size(), size_t(2 * (1067 + 1068) * frames / 2));
        EXPECT_TRUE(FfmpegDecode(type2, pair) == expected);
    }
    {
        HANDLE out = CreateFile(back.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(out, INVALID_HANDLE_VALUE);
        CDVToRawDVGraph g;
        ASSERT_EQ(g.Build(type2.c_str(), out, 2), S_OK) << g.GetErrorText();
        EXPECT_EQ(RunToCompletion(g), std::vector<LONG>{EC_COMPLETE});
        CloseHandle(out);
    }
    EXPECT_EQ(dvtest::FileBytes(back), dvtest::FileBytes(raw));
    {
        CDVAVIConvertGraph g;
        ASSERT_EQ(g.Build(type2.c_str(), type1.c_str(), 1, 0), S_OK) << g.GetErrorText();
        EXPECT_EQ(RunToCompletion(g), std::vector<LONG>{EC_COMPLETE});
    }
    const auto original = dvtest::ReadRawFrames(raw);
    const auto written = Frames(type1);
    ASSERT_EQ(written.size(), original.size());
    for (size_t n = 0; n < original.size(); ++n)
        EXPECT_TRUE(SameBytes(original[n], written[n])) << "frame " << n;
}

// A type 2 with two sound streams, copied by ffmpeg: from four-channel raw DV, whose frames carry
// both pairs, the conversions back to type 1 and raw DV give the frames byte for byte; from
// stereo raw DV with a second stream beside it, the frames cannot carry that stream, and the
// conversions say so instead of dropping it.
struct SecondSoundCase {
    const char* name;
    bool framesCarryIt;
};

class DVConversionSecondSoundGraph : public testing::TestWithParam<SecondSoundCase> {};

TEST_P(DVConversionSecondSoundGraph, ASecondSoundStreamIsKeptOrTold)
{
    const auto& c = GetParam();
    const int frames = 6;
    const auto raw = c.framesCarryIt ? FourChannelClip(frames, fixtures::DvContainer::Raw)
                                     : dvtest::RawDvClip(false, frames);
    const auto dir = fixtures::ScratchDir(std::string("convert-second-sound-") + c.name);
    const auto type2 = dir / "type2.avi", type1 = dir / "type1.avi", back = dir / "back.dv";
    std::vector<std::string> args{"ffmpeg", "-v", "error", "-y", "-i", raw.string()};
    if (c.framesCarryIt)
        args.insert(args.end(), {"-map", "0"});
    else
        args.insert(args.end(), {"-i", raw.string(), "-map", "0:v", "-map", "0:a", "-map", "1:a"});
    args.insert(args.end(), {"-c", "copy", type2.string()});
    const auto made = fixtures::RunProgram(args);
    ASSERT_EQ(made.exitCode, 0) << made.err;
    ASSERT_EQ(AudioStreams(type2).size(), 2u);

    CDVAVIConvertGraph convert;
    const HRESULT built = convert.Build(type2.c_str(), type1.c_str(), 1, 0);
    HANDLE out = CreateFile(back.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(out, INVALID_HANDLE_VALUE);
    CDVToRawDVGraph toRaw;
    const HRESULT builtRaw = toRaw.Build(type2.c_str(), out, 2);
    if (!c.framesCarryIt) {
        CloseHandle(out);
        EXPECT_TRUE(FAILED(built));
        EXPECT_EQ(convert.GetErrorText(), CDVConvertGraphBase::kSecondPairLost);
        EXPECT_FALSE(fs::exists(type1));
        EXPECT_TRUE(FAILED(builtRaw));
        EXPECT_EQ(toRaw.GetErrorText(), CDVConvertGraphBase::kSecondPairLost);
        return;
    }
    ASSERT_EQ(built, S_OK) << convert.GetErrorText();
    EXPECT_EQ(RunToCompletion(convert), std::vector<LONG>{EC_COMPLETE});
    ASSERT_EQ(builtRaw, S_OK) << toRaw.GetErrorText();
    EXPECT_EQ(RunToCompletion(toRaw), std::vector<LONG>{EC_COMPLETE});
    CloseHandle(out);
    EXPECT_EQ(dvtest::FileBytes(back), dvtest::FileBytes(raw));
    const auto original = dvtest::ReadRawFrames(raw);
    const auto written = Frames(type1);
    ASSERT_EQ(written.size(), original.size());
    for (size_t n = 0; n < original.size(); ++n)
        EXPECT_TRUE(SameBytes(original[n], written[n])) << "frame " << n;
    for (int pair = 0; pair < 2; ++pair)
        EXPECT_TRUE(FfmpegDecode(type1, pair) == FfmpegDecode(type2, pair)) << "pair " << pair;
}

INSTANTIATE_TEST_SUITE_P(Cases, DVConversionSecondSoundGraph,
                         testing::Values(SecondSoundCase{"FramesCarryBothPairs", true},
                                         SecondSoundCase{"FramesCarryOnePair", false}),
                         [](const auto& info) { return std::string(info.param.name); });

class DVConversionRawGraph : public testing::TestWithParam<int> {};

TEST_P(DVConversionRawGraph, RawToAviAndBackKeepsEveryFrame)
{
    const int frames = 8, type = GetParam();
    const auto raw = dvtest::RawDvClip(true, frames);
    const auto original = dvtest::ReadRawFrames(raw);
    const auto audio = FfmpegDecode(raw);
    const auto dir = fixtures::ScratchDir("convert-raw" + std::to_string(type));
    const auto avi = dir / "clip.avi", back = dir / "back.dv";
    {
        CRawDVToAVIGraph g;
        ASSERT_EQ(g.Build(raw.c_str(), avi.c_str(), type), S_OK) << g.GetErrorText();
        EXPECT_EQ(g.GetDuration(), frames * 400000);
        EXPECT_EQ(RunToCompletion(g), std::vector<LONG>{EC_COMPLETE});
    }
    EXPECT_EQ(InfoItem(avi, "KoBu"), CRawDVToAVIGraph::PlaceholderText());
    dvtest::AviFile file;
    ASSERT_TRUE(dvtest::ReadAvi(avi, &file));
    EXPECT_EQ(file.streams.size(), size_t(type));
    const Probe p = Ffprobe(avi);
    EXPECT_EQ(p.frames, frames);
    EXPECT_NEAR(p.duration, frames / 25.0, 0.05);
    EXPECT_EQ(Mediainfo(avi), "AVI " + std::to_string(frames));
    ExpectSameAudio(audio, FfmpegDecode(avi));
    {
        HANDLE out = CreateFile(back.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(out, INVALID_HANDLE_VALUE);
        CDVToRawDVGraph g;
        ASSERT_EQ(g.Build(avi.c_str(), out, type), S_OK) << g.GetErrorText();
        EXPECT_EQ(g.GetDuration(), frames * 400000);
        EXPECT_EQ(RunToCompletion(g), std::vector<LONG>{EC_COMPLETE});
        CloseHandle(out);
    }
    ExpectSameVideo(original, dvtest::ReadRawFrames(back));
    // Through a type-1 file nothing was rebuilt: the very same bytes.
    if (type == 1) {
        EXPECT_EQ(dvtest::FileBytes(back), dvtest::FileBytes(raw));
    }
    ExpectSameAudio(audio, FfmpegDecode(back));
}

INSTANTIATE_TEST_SUITE_P(Types, DVConversionRawGraph, testing::Values(1, 2),
                         [](const auto& info) { return "Type" + std::to_string(info.param); });

TEST(DVConversionGraph, ATypeTwoFileWithoutAudioConvertsToRawWithoutAudioTrans)
{
    // ffmpeg's type 2 with its second stream list made unreadable: a video-only type 2.
    const auto dir = fixtures::ScratchDir("convert-noaudio");
    const auto source = dir / "video-only.avi", back = dir / "back.dv";
    auto bytes = dvtest::FileBytes(dvtest::Type2AviClip(true, 4));
    size_t second = 0;
    for (size_t i = 0, seen = 0; i + 4 < 65536 && !second; ++i)
        if (std::memcmp(&bytes[i], "strl", 4) == 0 && ++seen == 2)
            second = i;
    ASSERT_NE(second, 0u);
    std::memcpy(&bytes[second], "xxxx", 4);
    dvtest::WriteBytes(source, bytes);

    HANDLE out = CreateFile(back.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    CDVToRawDVGraph g;
    ASSERT_EQ(g.Build(source.c_str(), out, 2), S_OK) << g.GetErrorText();
    CComPtr<IBaseFilter> trans;
    EXPECT_NE(g.Graph()->FindFilterByName("Audio Trans", &trans), S_OK);
    EXPECT_EQ(RunToCompletion(g), std::vector<LONG>{EC_COMPLETE});
    CloseHandle(out);
    EXPECT_EQ(dvtest::ReadRawFrames(back).size(), 4u);
}

TEST(DVConversionGraph, TheTargetTypeMustBeOneOrTwo)
{
    CDVAVIConvertGraph g;
    EXPECT_EQ(g.Build("whatever.avi", "out.avi", 3, 0), E_FAIL);
    EXPECT_EQ(g.GetErrorText(), "Illegal DV AVI file type");
    CDVAVIConvertGraph missing;
    EXPECT_TRUE(FAILED(missing.Build("/nonexistent/clip.avi", "out.avi", 2, 0)));
    EXPECT_EQ(missing.GetErrorText(), AviLoadFailureText(AviCannotOpen));
    CRawDVToAVIGraph raw;
    EXPECT_EQ(raw.Build("/nonexistent/clip.dv", "out.avi", 1), E_FAIL);
    EXPECT_EQ(raw.GetErrorText(), "Could not load file in Raw DV Source");
}

TEST(DVConversionGraph, PlaceholderTextForTheCameraChunks)
{
    EXPECT_EQ(CDVAVIConvertGraph::PlaceholderText(0), "");
    EXPECT_EQ(CDVAVIConvertGraph::PlaceholderText(16), "");
    EXPECT_EQ(CDVAVIConvertGraph::PlaceholderText(1000).size(), 979u);
    EXPECT_EQ(CDVAVIConvertGraph::PlaceholderText(1002).size(), 991u);
    EXPECT_EQ(CRawDVToAVIGraph::PlaceholderText().substr(0, 8), "kobukobu");
    EXPECT_EQ(CRawDVToAVIGraph::PlaceholderText().substr(136), "kob");
}

namespace {

std::vector<UINT> g_notified;
LRESULT CALLBACK NotifyProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg >= WM_APP)
        g_notified.push_back(msg);
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

} // namespace

TEST(DVConversionGraph, AFullDiskIsReportedOnce)
{
    WNDCLASS wc{};
    wc.lpfnWndProc = NotifyProc;
    wc.lpszClassName = "KobuDvConvertNotifyTest";
    RegisterClass(&wc);
    HWND hwnd = CreateWindowEx(0, "KobuDvConvertNotifyTest", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(hwnd, nullptr);

    const auto source = dvtest::Type1AviClip(true, 6);
    HANDLE full = CreateFile("/dev/full", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(full, INVALID_HANDLE_VALUE);
    CDVToRawDVGraph g;
    g.m_hNotifyWnd = hwnd;
    g.m_uNotifyMsg = WM_APP + 6;
    ASSERT_EQ(g.Build(source.c_str(), full, 1), S_OK) << g.GetErrorText();
    const auto codes = RunToCompletion(g);
    CloseHandle(full);
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(codes.front(), EC_ERRORABORT);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), EC_ERRORABORT), 1);
    DestroyWindow(hwnd);
}

namespace {

// A type-1 file's DVINFO as its 'strf' chunk holds it: the six pack words.
std::vector<uint32_t> HeaderDvInfo(const fs::path& path)
{
    dvtest::AviFile avi;
    if (!dvtest::ReadAvi(path, &avi) || avi.streams.empty() || avi.streams[0].format.size() < 24)
        return {};
    std::vector<uint32_t> words(6);
    std::memcpy(words.data(), avi.streams[0].format.data(), 24);
    return words;
}

// The same six words read here from the frames, each pack from the first frame that carries it:
// the first AAUX source (with an audio mode) and control pack of each half of the sequences, the
// first VAUX source and control pack.
std::vector<uint32_t> FramesDvInfo(const std::vector<std::vector<BYTE>>& frames)
{
    std::vector<uint32_t> words(6, 0xFFFFFFFF);
    for (const auto& frame : frames) {
        const int n = int(frame.size() / 12000);
        for (int s = 0; s < n; ++s) {
            const BYTE* sequence = frame.data() + size_t(s) * 12000;
            const int half = s < n / 2 ? 0 : 2;
            auto take = [&](int word, const BYTE* pack) {
                if (words[size_t(word)] == 0xFFFFFFFF)
                    words[size_t(word)] = uint32_t(pack[1]) | uint32_t(pack[2]) << 8 | uint32_t(pack[3]) << 16 |
                                          uint32_t(pack[4]) << 24;
            };
            for (int k = 0; k < 9; ++k) {
                const BYTE* pack = sequence + 480 + 1280 * k + 3;
                if (pack[0] == 0x50 && (pack[2] & 0x0F) != 0x0F)
                    take(half, pack);
                else if (pack[0] == 0x51)
                    take(half + 1, pack);
            }
            for (int i = 0; i < 45; ++i) {
                const BYTE* pack = sequence + 80 * (3 + i / 15) + 3 + 5 * (i % 15);
                if (pack[0] == 0x60 || pack[0] == 0x61)
                    take(4 + (pack[0] & 1), pack);
            }
        }
    }
    return words;
}

struct HeaderCase {
    const char* name;
    bool secondPairFromFrameOne;   // else the second pair is never recorded (its packs without audio mode)
};

void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.name; }

class DVConversionHeaderGraph : public testing::TestWithParam<HeaderCase> {};

} // namespace

// A camera's NTSC 12-bit recording whose second stereo pair is told from its second frame on, or
// never (its source packs without an audio mode): the type 1 made from the raw file and the type 1
// made from a type 2 of it carry in their header the packs their frames carry.
TEST_P(DVConversionHeaderGraph, TheTypeOneHeaderSaysWhatTheFramesPacksSay)
{
    const auto& c = GetParam();
    const int frames = 6;
    auto dvFrames = dvtest::ReadRawFrames(dvtest::RawDvClip(false, frames));
    std::vector<std::vector<uint8_t>> stored;
    int64_t at = 0;
    for (size_t n = 0; n < dvFrames.size(); ++n) {
        std::vector<uint8_t> frame(dvFrames[n].begin(), dvFrames[n].end());
        dvtest::WriteFourChannelSound(frame, 1067 + int(n % 2), at);
        if (n == 0 || !c.secondPairFromFrameOne)
            for (int s = 5; s < 10; ++s)
                for (int k = 0; k < 9; ++k) {
                    BYTE* pack = frame.data() + s * 12000 + dvdif::AauxPackOffset(k);
                    if (pack[0] == 0x50)
                        pack[2] |= 0x0F;
                }
        stored.push_back(std::move(frame));
    }
    const auto dir = fixtures::ScratchDir(std::string("convert-header-") + c.name);
    const auto raw = dir / "clip.dv", type2 = dir / "type2.avi";
    fixtures::DvFileOptions options;
    options.container = fixtures::DvContainer::Raw;
    ASSERT_TRUE(fixtures::WriteDvFile(raw, fixtures::DvSystem::Ntsc, stored, options));
    const auto made = fixtures::RunProgram({"ffmpeg", "-v", "error", "-y", "-i", raw.string(), "-map", "0:v", "-map",
                                            "0:a:0", "-c", "copy", type2.string()});
    ASSERT_EQ(made.exitCode, 0) << made.err;

    const auto expected = FramesDvInfo(dvtest::ReadRawFrames(raw));
    ASSERT_EQ(expected.size(), 6u);
    EXPECT_EQ(expected[2] != 0xFFFFFFFF, c.secondPairFromFrameOne);
    const auto fromRaw = dir / "from-raw.avi", fromType2 = dir / "from-type2.avi";
    {
        CRawDVToAVIGraph g;
        ASSERT_EQ(g.Build(raw.c_str(), fromRaw.c_str(), 1), S_OK) << g.GetErrorText();
        EXPECT_EQ(RunToCompletion(g), std::vector<LONG>{EC_COMPLETE});
    }
    {
        CDVAVIConvertGraph g;
        ASSERT_EQ(g.Build(type2.c_str(), fromType2.c_str(), 1, 0), S_OK) << g.GetErrorText();
        EXPECT_EQ(RunToCompletion(g), std::vector<LONG>{EC_COMPLETE});
    }
    for (const auto& output : {fromRaw, fromType2}) {
        SCOPED_TRACE(output.filename().string());
        EXPECT_EQ(FramesDvInfo(Frames(output)), expected);
        EXPECT_EQ(HeaderDvInfo(output), expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DVConversionHeaderGraph,
                         testing::Values(HeaderCase{"SecondPairFromFrameOne", true},
                                         HeaderCase{"SecondPairNeverRecorded", false}),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {

// A source some of whose chunks hold a size of 0 (their data still there, the index whole), as an
// interrupted write leaves them: ffprobe reads the others.
struct UnreadableCase {
    const char* name;
    bool type1;                // the source's type (the target is the other one, or raw DV)
    bool toRaw;
    const char* chunkId;
    std::set<int64_t> emptied;
    const char* reason;
};

void PrintTo(const UnreadableCase& c, std::ostream* os) { *os << c.name; }

class DVConversionUnreadableGraph : public testing::TestWithParam<UnreadableCase> {};

} // namespace

// The conversion ends as a failure that says where the source is damaged, never as a shorter file.
TEST_P(DVConversionUnreadableGraph, EndsAsAFailureThatSaysWhere)
{
    const auto& c = GetParam();
    const int frames = 10;
    const auto dir = fixtures::ScratchDir(std::string("convert-unreadable-") + c.name);
    const auto source = dir / "source.avi", output = dir / (c.toRaw ? "out.dv" : "out.avi");
    fs::copy_file(c.type1 ? dvtest::Type1AviClip(true, frames) : dvtest::Type2AviClip(true, frames), source);
    ASSERT_TRUE(fixtures::EmptyAviChunkSizes(source, c.chunkId, c.emptied));
    const auto before = dvtest::FileBytes(source);
    std::vector<LONG> codes;
    LONG_PTR param = 0;
    std::string text;
    auto run = [&](auto& g) {
        if (FAILED(g.Run()))
            return;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        LONG code = 0;
        while (std::chrono::steady_clock::now() < deadline && !g.CheckCompletion(&code, &param))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        codes.push_back(code);
        text = g.GetErrorText();
        g.Stop();
    };
    if (c.toRaw) {
        HANDLE out =
            CreateFile(output.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(out, INVALID_HANDLE_VALUE);
        CDVToRawDVGraph g;
        ASSERT_EQ(g.Build(source.c_str(), out, c.type1 ? 1 : 2), S_OK) << g.GetErrorText();
        run(g);
        CloseHandle(out);
    } else {
        CDVAVIConvertGraph g;
        ASSERT_EQ(g.Build(source.c_str(), output.c_str(), c.type1 ? 2 : 1, 0), S_OK) << g.GetErrorText();
        run(g);
    }
    EXPECT_EQ(codes, std::vector<LONG>{EC_ERRORABORT});
    EXPECT_EQ(HRESULT(param), VFW_E_INVALID_FILE_FORMAT);
    EXPECT_EQ(text, c.reason);
    EXPECT_EQ(dvtest::FileBytes(source), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DVConversionUnreadableGraph,
    testing::Values(
        UnreadableCase{"Type2FirstFrameToRaw", false, true, "00dc", {0},
                       "Frame 1 of 10 could not be read: the file is damaged there."},
        UnreadableCase{"Type2FirstFrameToType1", false, false, "00dc", {0},
                       "Frame 1 of 10 could not be read: the file is damaged there."},
        UnreadableCase{"Type1TwoFramesToType2", true, false, "00__", {2, 4},
                       "2 of the 10 frames could not be read, the first of them frame 3: the file is damaged there."},
        UnreadableCase{"Type1LastFrameToRaw", true, true, "00__", {9},
                       "Frame 10 of 10 could not be read: the file is damaged there."},
        UnreadableCase{"Type2EveryFrameToRaw", false, true, "00dc", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
                       "No frame of the file could be read: the file is damaged."},
        UnreadableCase{"Type2SoundToType1", false, false, "01wb", {1},
                       "Part of the sound could not be read: the file is damaged there."}),
    [](const auto& info) { return std::string(info.param.name); });
