// The burn-in output chain behind the tests' source side: every output type written, read back by
// ffprobe and mediainfo and decoded frame by frame against the source; the chain's refusals and
// values; a failed write and a cancel leave no half file.

#include "ChainTestBurner.h"

#include "burnin/AudioDecoderSettings.h"
#include "burnin/WmvWriterSetUp.h"
#include "core/base/RegistryQueries.h"
#include "core/codecs/MFTAudioDecoderFilter.h"
#include "core/codecs/MakerCodecInterfaces.h"
#include "fixtures/FileContents.h"
#include "writers/YUY2toRGBKernel.h"

#include "com/ComPtr.h"
#include "dshow/base/Streams.h"
#include "fixtures/ConfigFolder.h"
#include "fixtures/Tools.h"
#include "win32/Kernel.h"
#include "win32/Registry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

using namespace chaintest;

namespace {

const BurnInDecoderChoice kVideoDecoder{GUID_NULL, "Chain Test Decoder"};
const BurnInDecoderChoice kAc3Decoder{CLSID_MFTAudioDecoderFilter, "Microsoft DTV-DVD Audio Decoder"};

std::string ReadFile(const std::filesystem::path& path)
{
    return fixtures::FileContents(path);
}

// "key=value" lines of ffprobe's default output.
std::map<std::string, std::string> Probe(const std::filesystem::path& path, const char* streams, const char* entries)
{
    std::vector<std::string> args{"ffprobe", "-v", "error"};
    if (streams)
        args.insert(args.end(), {"-select_streams", streams, "-count_frames"});
    args.insert(args.end(), {"-show_entries", entries, "-of", "default=noprint_wrappers=1", path.string()});
    std::map<std::string, std::string> values;
    for (const std::string& line : fixtures::OutputLines(fixtures::RunProgram(args).out)) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos && !values.count(line.substr(0, eq)))
            values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}

std::string MediaInfo(const std::filesystem::path& path, const std::string& inform)
{
    std::string out = fixtures::RunProgram({"mediainfo", "--Inform=" + inform, path.string()}).out;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

// The whole of a decoded stream: ffmpeg's frames as they come, in a raw pixel format.
std::string Decoded(const std::filesystem::path& path, const char* pixelFormat)
{
    return fixtures::RunProgram({"ffmpeg", "-v", "error", "-i", path.string(), "-map", "0:v:0", "-fps_mode",
                                 "passthrough", "-f", "rawvideo", "-pix_fmt", pixelFormat, "-"})
        .out;
}

// The source's pictures (frames first, step apart) as 4:2:0 at the output size, taken there as
// the chain takes them: BT.709 above 576 lines, BT.601 up to it.
std::string SourceAs420(const Recording& r, int first, int step, int width, int height)
{
    const auto dir = fixtures::ScratchDir("chain-source");
    const auto raw = dir / "source.yuy2";
    {
        std::ofstream out(raw, std::ios::binary);
        for (int f = first; f < r.frames; f += step) {
            const auto picture = SourcePicture(r, f);
            out.write(reinterpret_cast<const char*>(picture.data()), std::streamsize(picture.size()));
        }
    }
    const std::string from = r.height > 576 ? "bt709" : "bt601";
    const std::string to = height > 576 ? "bt709" : "bt601";
    const std::string scale = "scale=" + std::to_string(width) + ":" + std::to_string(height) +
                              ":in_color_matrix=" + from + ":out_color_matrix=" + to + ":flags=bicubic";
    return fixtures::RunProgram({"ffmpeg", "-v", "error", "-f", "rawvideo", "-pix_fmt", "yuyv422", "-s",
                                 std::to_string(r.width) + "x" + std::to_string(r.height), "-i", raw.string(), "-vf",
                                 scale, "-f", "rawvideo", "-pix_fmt", "yuv420p", "-"})
        .out;
}

struct Psnr {
    double y = 0, u = 0, v = 0;
    int frames = 0;
};

// PSNR of each plane over every frame, leaving out the overlay's band and a margin round it.
Psnr Compare420(const std::string& a, const std::string& b, int width, int height)
{
    Psnr p;
    const size_t frame = size_t(width) * size_t(height) * 3 / 2;
    p.frames = int(std::min(a.size(), b.size()) / frame);
    const Band band = OverlayBand(width, height);
    const int margin = 16;
    double sums[3] = {0, 0, 0};
    size_t counts[3] = {0, 0, 0};
    for (int f = 0; f < p.frames; ++f) {
        size_t offset = size_t(f) * frame;
        for (int plane = 0; plane < 3; ++plane) {
            const int shift = plane ? 1 : 0;
            const int w = width >> shift, h = height >> shift;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const int fx = x << shift, fy = y << shift;
                    if (fx >= band.left - margin && fx < band.right + margin && fy >= band.top - margin &&
                        fy < band.bottom + margin)
                        continue;
                    const size_t at = offset + size_t(y) * size_t(w) + size_t(x);
                    const double d = double(uint8_t(a[at])) - double(uint8_t(b[at]));
                    sums[plane] += d * d;
                    ++counts[plane];
                }
            offset += size_t(w) * size_t(h);
        }
    }
    double* out[3] = {&p.y, &p.u, &p.v};
    for (int plane = 0; plane < 3; ++plane) {
        const double mse = counts[plane] ? sums[plane] / double(counts[plane]) : 0;
        *out[plane] = mse <= 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
    }
    return p;
}

// The converted source: the YUY2 to RGB arithmetic, rows top first, the band filled as the overlay
// fills it.
std::string ConvertedSource(const Recording& r, int bytesPerPixel)
{
    std::string all;
    const size_t row = size_t(r.width) * size_t(bytesPerPixel);
    std::vector<uint8_t> rgb(row * size_t(r.height));
    const Band band = OverlayBand(r.width, r.height);
    for (int f = 0; f < r.frames; ++f) {
        const auto picture = SourcePicture(r, f);
        ConvertYuy2Frame(picture.data(), r.width * 2, rgb.data(), long(row), r.width, r.height, bytesPerPixel, false,
                         r.height > 576);
        for (int y = band.top; y < band.bottom; ++y)
            std::memset(&rgb[size_t(y) * row + size_t(band.left) * size_t(bytesPerPixel)], 235,
                        size_t(band.right - band.left) * size_t(bytesPerPixel));
        all.append(reinterpret_cast<const char*>(rgb.data()), rgb.size());
    }
    return all;
}

struct ChainRun {
    HRESULT build = E_FAIL;
    HRESULT run = E_FAIL;
    long code = 0;
    std::string error;
    int32_t encoderInfo = -1;
    bool encoderFlag = false;
    std::filesystem::path output;
};

using ChainSetUp = std::function<void(CChainTestBurner&, BurnInBuildRequest&)>;

BurnInBuildRequest Request(int32_t type, const std::filesystem::path& output)
{
    BurnInBuildRequest request;
    request.inputPath = "chain";
    request.outputPath = output.string();
    request.outputType = type;
    request.decoders = {kVideoDecoder, kAc3Decoder};
    request.includeAudio = true;
    return request;
}

ChainRun Burn(const Recording& recording, int32_t type, const std::string& name, const ChainSetUp& setUp = nullptr)
{
    ChainRun result;
    const char* extension = type == BurnOutAvi || type == BurnOutAviCineform ? ".avi"
                            : type == BurnOutMpg || type == BurnOutMpgDvd      ? ".mpg"
                            : type == BurnOutWmv                           ? ".wmv"
                                                                           : ".mp4";
    result.output = fixtures::ScratchDir("chain-" + name) / (std::string("out") + extension);
    std::filesystem::remove(result.output);
    CChainTestBurner burner(recording);
    BurnInBuildRequest request = Request(type, result.output);
    if (setUp)
        setUp(burner, request);
    result.build = burner.BuildGraph(request);
    if (SUCCEEDED(result.build)) {
        burner.GetEncoderInfo(&result.encoderInfo, &result.encoderFlag);
        result.run = burner.Run();
        LONG_PTR param = 0;
        if (SUCCEEDED(result.run))
            result.run = burner.WaitForCompletion(nullptr, &result.code, &param);
    }
    result.error = burner.GetErrorText();
    return result;
}

std::filesystem::path Ac3Clip(int channels, double seconds)
{
    const std::string layout = channels == 6 ? "5.1" : "stereo";
    std::string expression = "0.3*sin(440*2*PI*t)";
    for (int c = 1; c < channels; ++c)
        expression += "|0.3*sin(" + std::to_string(440 + 110 * c) + "*2*PI*t)";
    const auto clip = fixtures::FfmpegClip({"-f", "lavfi", "-i",
                                            "aevalsrc=" + expression + ":channel_layout=" + layout +
                                                ":sample_rate=48000:duration=" + std::to_string(seconds),
                                            "-c:a", "ac3", "-b:a", "384k"},
                                           "ac3");
    return clip ? *clip : std::filesystem::path();
}

Recording Pal(Audio audio = Audio::Stereo)
{
    Recording r;
    r.audio = audio;
    return r;
}

Recording Ntsc(Audio audio)
{
    Recording r;
    r.width = 720;
    r.height = 480;
    r.rateNumerator = 30000;
    r.rateDenominator = 1001;
    r.frameDuration = 333667;
    r.frames = 30;
    r.pixelAspectX = 10;
    r.pixelAspectY = 11;
    r.audio = audio;
    return r;
}

Recording Hd(int width, int height, int rate, int frames, Audio audio)
{
    Recording r;
    r.width = width;
    r.height = height;
    r.rateNumerator = rate;
    r.rateDenominator = 1;
    r.frameDuration = 10000000 / rate;
    r.frames = frames;
    r.pixelAspectX = 1;
    r.pixelAspectY = 1;
    r.audio = audio;
    return r;
}

// --- Every output type --------------------------------------------------------------------------

struct Expect {
    const char* video;
    int width, height;
    const char* aspect;  // display aspect ffprobe reports; null: not the chain's to set
    const char* rate;
    int frames;
    const char* audio;   // null: no audio
    int channels;
    int firstFrame = 0;  // of the source, and the step between frames kept
    int step = 1;
    bool lossless = false;
};

struct ChainCase {
    const char* name;
    int32_t type;
    std::function<Recording()> recording;
    ChainSetUp setUp;
    Expect expect;
};

class OutputChainGraph : public ::testing::TestWithParam<ChainCase> {};

TEST_P(OutputChainGraph, WritesWhatTheSourceShows)
{
    const ChainCase& c = GetParam();
    const Recording recording = c.recording();
    if (recording.audio == Audio::Ac3) {
        ASSERT_FALSE(recording.ac3Clip.empty()) << "ffmpeg made no AC-3 clip";
    }
    const ChainRun run = Burn(recording, c.type, c.name, c.setUp);
    ASSERT_EQ(run.build, S_OK) << run.error;
    ASSERT_EQ(run.run, S_OK) << run.error;
    ASSERT_EQ(run.code, EC_COMPLETE) << run.error;
    const Expect& e = c.expect;

    auto video = Probe(run.output, "v:0",
                       "stream=codec_name,width,height,display_aspect_ratio,r_frame_rate,nb_read_frames");
    EXPECT_EQ(video["codec_name"], e.video);
    EXPECT_EQ(video["width"], std::to_string(e.width));
    EXPECT_EQ(video["height"], std::to_string(e.height));
    if (e.aspect) {
        EXPECT_EQ(video["display_aspect_ratio"], e.aspect);
    }
    EXPECT_EQ(video["r_frame_rate"], e.rate);
    EXPECT_EQ(video["nb_read_frames"], std::to_string(e.frames));
    const double seconds = std::stod(Probe(run.output, nullptr, "format=duration")["duration"]);
    const double frameSeconds = double(e.step) * double(recording.frameDuration) / 1e7;
    EXPECT_NEAR(seconds, e.frames * frameSeconds, frameSeconds * 1.5 + 0.05);
    EXPECT_EQ(MediaInfo(run.output, "Video;%Width%x%Height%"), std::to_string(e.width) + "x" + std::to_string(e.height));

    auto audio = Probe(run.output, "a:0", "stream=codec_name,sample_rate,channels,duration");
    if (e.audio) {
        EXPECT_EQ(audio["codec_name"], e.audio) << run.error;
        EXPECT_EQ(audio["sample_rate"], "48000");
        EXPECT_EQ(audio["channels"], std::to_string(e.channels));
        EXPECT_EQ(MediaInfo(run.output, "Audio;%SamplingRate%|%Channel(s)%"), "48000|" + std::to_string(e.channels));
    } else {
        EXPECT_TRUE(audio.empty());
    }

    if (c.type == BurnOutAvi || c.type == BurnOutAviCineform) {
        // The placeholder the main program overwrites: a 108-byte INFO list of 87 asterisks.
        const std::string file = ReadFile(run.output);
        const size_t at = file.find("INFOKoBu");
        ASSERT_NE(at, std::string::npos);
        EXPECT_EQ(file.compare(at - 8, 4, "LIST"), 0);
        uint32_t size = 0;
        std::memcpy(&size, &file[at - 4], 4);
        EXPECT_EQ(size + 8, 108u);
        EXPECT_EQ(file.compare(at + 12, 88, std::string(87, '*') + std::string(1, '\0')), 0);
    }

    if (e.lossless) {
        const std::string decoded = Decoded(run.output, "bgr24");
        const std::string expected = ConvertedSource(recording, 3);
        ASSERT_EQ(decoded.size(), expected.size());
        EXPECT_TRUE(decoded == expected) << "every picture bit-exact to the converted source";
    } else {
        const std::string decoded = Decoded(run.output, "yuv420p");
        const std::string source = SourceAs420(recording, e.firstFrame, e.step, e.width, e.height);
        const Psnr p = Compare420(decoded, source, e.width, e.height);
        EXPECT_EQ(p.frames, e.frames);
        EXPECT_EQ(decoded.size(), size_t(e.frames) * size_t(e.width) * size_t(e.height) * 3 / 2);
        EXPECT_GE(p.y, 35.0);
        EXPECT_GE(p.u, 35.0);
        EXPECT_GE(p.v, 35.0);
    }
}

const ChainSetUp kNone = nullptr;

ChainSetUp Compressor(const char* name, bool decodeAudio = false)
{
    return [name, decodeAudio](CChainTestBurner&, BurnInBuildRequest& request) {
        request.compressorName = name;
        request.decodeAudio = decodeAudio;
    };
}

ChainSetUp Aac(bool on)
{
    return [on](CChainTestBurner&, BurnInBuildRequest& request) { request.encodeAac = on; };
}

const ChainCase kCases[] = {
    {"AviUncompressed", BurnOutAvi, [] { return Pal(); }, Compressor("Uncompressed"),
     {"rawvideo", 720, 576, nullptr, "25/1", 25, "pcm_s16le", 2, 0, 1, true}},
    {"AviFfv1", BurnOutAvi,
     [] {
         Recording r = Ntsc(Audio::Ac3);
         r.ac3Clip = Ac3Clip(2, Seconds(r));
         return r;
     },
     Compressor("KOBU FFV1 Lossless Video Compressor", true),
     {"ffv1", 720, 480, nullptr, "30000/1001", 30, "pcm_s16le", 2, 0, 1, true}},
    {"AviMotionJpeg", BurnOutAvi, [] { return Pal(Audio::None); }, Compressor("KOBU Motion JPEG Video Compressor"),
     {"mjpeg", 720, 576, nullptr, "25/1", 25, nullptr, 0}},
    {"AviResized", BurnOutAvi, [] { return Pal(Audio::None); },
     [](CChainTestBurner& b, BurnInBuildRequest& request) {
         request.compressorName = "Uncompressed";
         b.SetAviOutputSize(true, 640, 480);
     },
     {"rawvideo", 640, 480, nullptr, "25/1", 25, nullptr, 0}},
    {"MpgPalSixChannels", BurnOutMpg, [] { return Pal(Audio::SixChannels); }, kNone,
     {"mpeg2video", 720, 576, "16:9", "25/1", 25, "mp2", 2}},
    {"MpgNtsc", BurnOutMpg, [] { return Ntsc(Audio::Stereo); }, kNone,
     {"mpeg2video", 720, 480, "4:3", "30000/1001", 30, "mp2", 2}},
    {"DvdPal", BurnOutMpgDvd, [] { return Pal(); }, kNone, {"mpeg2video", 720, 576, "16:9", "25/1", 25, "ac3", 2}},
    {"DvdNtscAc3", BurnOutMpgDvd,
     [] {
         Recording r = Ntsc(Audio::Ac3);
         r.ac3Clip = Ac3Clip(6, Seconds(r));
         return r;
     },
     kNone, {"mpeg2video", 720, 480, "4:3", "30000/1001", 30, "ac3", 2}},
    {"DvdFrom50pDecimated", BurnOutMpgDvd, [] { return Hd(1280, 720, 50, 20, Audio::Stereo); }, kNone,
     {"mpeg2video", 720, 576, "16:9", "25/1", 10, "ac3", 2, 1, 2}},
    {"Mp4Mpeg2Aac", BurnOutMp4Mpeg2, [] { return Hd(1280, 720, 25, 20, Audio::Stereo); }, Aac(true),
     {"mpeg2video", 1280, 720, nullptr, "25/1", 20, "aac", 2}},
    {"Mp4AvcSixChannelPcm", BurnOutMp4H264, [] { return Hd(1920, 1080, 25, 12, Audio::SixChannels); }, Aac(false),
     {"h264", 1920, 1080, nullptr, "25/1", 12, "pcm_s16le", 2}},
    {"Mp4AvcResizedAc3", BurnOutMp4H264,
     [] {
         Recording r = Hd(1920, 1080, 25, 12, Audio::Ac3);
         r.ac3Clip = Ac3Clip(6, Seconds(r));
         return r;
     },
     [](CChainTestBurner& b, BurnInBuildRequest& request) {
         request.encodeAac = true;
         b.SetMp4AvcOutputSize(true, 1280, 720);
     },
     {"h264", 1280, 720, nullptr, "25/1", 12, "aac", 2}},
    {"Mp4Cineform", BurnOutMp4Cineform, [] { return Pal(); }, Aac(true),
     {"cfhd", 720, 576, nullptr, "25/1", 25, "aac", 2}},
    {"AviCineform", BurnOutAviCineform, [] { return Pal(); }, Compressor("CineForm"),
     {"cfhd", 720, 576, nullptr, "25/1", 25, "pcm_s16le", 2}},
    // The AVI compressor setting names type 0's compressor: type 8 is Cineform whatever it says.
    {"AviCineformWithTheDefaultAviCompressor", BurnOutAviCineform, [] { return Pal(); }, Compressor("Uncompressed"),
     {"cfhd", 720, 576, nullptr, "25/1", 25, "pcm_s16le", 2}},
    {"AviCineformWithoutAnAviCompressor", BurnOutAviCineform, [] { return Pal(Audio::None); }, Compressor(""),
     {"cfhd", 720, 576, nullptr, "25/1", 25, nullptr, 0}},    {"WmvPal", BurnOutWmv, [] { return Pal(); }, kNone, {"wmv2", 720, 576, "16:9", "25/1", 25, "pcm_s16le", 2}},
    {"WmvNtscResized", BurnOutWmv, [] { return Ntsc(Audio::None); },
     [](CChainTestBurner& b, BurnInBuildRequest&) { b.SetWmvOutputSize(true, 640, 480); },
     {"wmv2", 640, 480, nullptr, "30000/1001", 30, nullptr, 0}},
};

INSTANTIATE_TEST_SUITE_P(Outputs, OutputChainGraph, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- What the chain refuses ----------------------------------------------------------------------

// Answers leaf 1 without MMX.
void NoMmx(int info[4], int leaf, int)
{
    info[0] = info[1] = info[2] = info[3] = 0;
    if (leaf == 1)
        info[3] = 1 << 26;
}

struct PlatformVersion {
    PlatformVersion(DWORD major, DWORD minor) { KobuSetPlatformVersion(major, minor, 2600, 1); }
    ~PlatformVersion() { KobuSetPlatformVersion(6, 3, 9600, 1); }
};

// The WMV writer as the chain sees it, recording the set-up calls in their order; its video input
// takes RGB24, or refuses it as a writer without a VC-1 encoder does.
KOBU_DEFINE_GUID(CLSID_RecordingWmvWriter, 0x7A1B0C11, 0x1111, 0x4222, 0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x6C, 0x11);
std::vector<std::string> g_wmvCalls;
bool g_wmvRefusesVideo = false;

class CRecordingWmvWriter;

class CRecordingWmvPin : public CBaseInputPin {
public:
    CRecordingWmvPin(CBaseFilter* filter, CCritSec* lock, HRESULT* phr, const char* name)
        : CBaseInputPin("Recording WMV pin", filter, lock, phr, name)
    {
    }
    HRESULT CheckMediaType(const CMediaType* mt) override
    {
        if (*mt->Type() == MEDIATYPE_Audio)
            return S_OK;
        if (*mt->Type() != MEDIATYPE_Video || *mt->Subtype() != MEDIASUBTYPE_RGB24)
            return VFW_E_TYPE_NOT_ACCEPTED;
        return g_wmvRefusesVideo ? kWmvVideoCodecMissing : S_OK;
    }
};

class CRecordingWmvWriter : public CBaseFilter, public IAsfMuxFilter {
public:
    explicit CRecordingWmvWriter(HRESULT* phr)
        : CBaseFilter("Recording WMV writer", nullptr, &m_lock, CLSID_RecordingWmvWriter, phr),
          m_video(this, &m_lock, phr, "in/01"), m_audio(this, &m_lock, phr, "in/02")
    {
    }
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IAsfMuxFilter)
            return GetInterface(static_cast<IAsfMuxFilter*>(this), ppv);
        return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
    }
    int GetPinCount() override { return 2; }
    CBasePin* GetPin(int n) override { return n == 0 ? &m_video : n == 1 ? &m_audio : nullptr; }

    HRESULT SetAudioMediaType(const AM_MEDIA_TYPE* type) override
    {
        const auto* wave = reinterpret_cast<const WAVEFORMATEX*>(type->pbFormat);
        Note("SetAudioMediaType(" + std::to_string(wave->nChannels) + " channels, " +
             std::to_string(wave->nSamplesPerSec) + " Hz)");
        return S_OK;
    }
    HRESULT SetPixelAspectRatio(BYTE x, BYTE y) override
    {
        return Note("SetPixelAspectRatio(" + std::to_string(x) + ", " + std::to_string(y) + ")");
    }
    HRESULT SetQualityIndex(DWORD index) override { return Note("SetQualityIndex(" + std::to_string(index) + ")"); }
    HRESULT SetInterlaced(BYTE interlaced, BYTE top) override
    {
        return Note("SetInterlaced(" + std::to_string(interlaced) + ", " + std::to_string(top) + ")");
    }
    HRESULT SetDeinterlace(BYTE on) override { return Note("SetDeinterlace(" + std::to_string(on) + ")"); }
    HRESULT SetOutputSize(LONG width, LONG height, BYTE keep) override
    {
        return Note("SetOutputSize(" + std::to_string(width) + ", " + std::to_string(height) + ", " +
                    std::to_string(keep) + ")");
    }
    HRESULT SetVideoNeverWaits(BYTE on) override { return Note("SetVideoNeverWaits(" + std::to_string(on) + ")"); }
    HRESULT SetEndAllOnFirstEnd(BOOL on) override { return Note("SetEndAllOnFirstEnd(" + std::to_string(on) + ")"); }
    HRESULT SetOutputPin(BOOL, LPCSTR) override { return Note("SetOutputPin"); }
    HRESULT AddWriterSink(IUnknown*) override { return Note("AddWriterSink"); }
    HRESULT CreateFileSink(LPCSTR name, BOOL autoIndex, IWMWriterFileSink3**) override
    {
        return Note("CreateFileSink(" + std::string(name) + ", " + std::to_string(autoIndex) + ")");
    }
    HRESULT CreateNetworkSink(WORD, WORD*, IWMWriterNetworkSink**) override { return Note("CreateNetworkSink"); }
    HRESULT CreateStreamSink(IStream*, IWMWriterSink**) override { return Note("CreateStreamSink"); }
    HRESULT LoadProfileFile(LPCSTR) override { return Note("LoadProfileFile"); }
    HRESULT GetLastSampleTime(LONGLONG*) override { return Note("GetLastSampleTime"); }
    HRESULT SetInterleaveWait(BOOL) override { return Note("SetInterleaveWait"); }
    HRESULT RestartInputs() override { return Note("RestartInputs"); }

private:
    HRESULT Note(const std::string& call)
    {
        g_wmvCalls.push_back(call);
        return S_OK;
    }
    CCritSec m_lock;
    CRecordingWmvPin m_video;
    CRecordingWmvPin m_audio;
};

HRESULT MakeRecordingWmvWriter(IBaseFilter** writer)
{
    HRESULT hr = S_OK;
    auto* filter = new CRecordingWmvWriter(&hr);
    *writer = filter;
    filter->AddRef();
    return hr;
}

struct WmvStandIn {
    explicit WmvStandIn(bool refuses)
    {
        g_wmvCalls.clear();
        g_wmvRefusesVideo = refuses;
        SetBurnInWmvWriterFactory(MakeRecordingWmvWriter);
    }
    ~WmvStandIn() { SetBurnInWmvWriterFactory(nullptr); }
};

struct Refusal {
    const char* name;
    int32_t type;
    std::function<Recording()> recording;
    ChainSetUp setUp;
    const char* text;  // the whole error text
    HRESULT hr;
};

std::string Mpeg2SizeText(const char* rate, const char* type)
{
    return std::string("The MPEG-2 video encoding frame size is too large for this frame rate. The MPEG-2 encoder can "
                       "only encode frame rates of ") +
           rate + " if the target frame size is 1280x720 or smaller.\r\n\r\nTry selecting the menu "
                  "Tools>Options>Burn-in>Output, then in the \"" +
           type + "\" settings tick the \"Resize video\" checkbox and choose dimensions of 1280x720 or smaller.";
}

const std::string kVistaResizeAvi =
    "Resizing of the AVI output file type uses components that are only available on Windows Vista and later "
    "versions of Windows. Your computer appears to be running an earlier version of Windows, so resizing is not "
    "currently available for the AVI output file type.";
const std::string kVistaResizeMpg =
    "Resizing of the MPG output file type uses components that are only available on Windows Vista and later "
    "versions of Windows. Your computer appears to be running an earlier version of Windows, so resizing is not "
    "currently available for the MPG output file type.";

TEST(OutputChain, RefusesWhatCannotBeWrittenWithItsText)
{
    const std::string sixteen = std::string(Mpeg2SizeText("59.940", "MPG"));
    const Refusal refusals[] = {
        {"HEVC in MP4", BurnOutMp4Hevc, [] { return Pal(); }, kNone, "MP4 compressor not supported", E_FAIL},
        {"MPG at 15 frames a second", BurnOutMpg,
         [] {
             Recording r = Pal();
             r.rateNumerator = 15;
             r.frameDuration = 666666;
             return r;
         },
         kNone,
         "The frame rate of the source video is 15.000 which is not compliant with MPEG-2 table 6.4. The frame rate "
         "must be one of 23.976, 24, 25, 29.970, 30, 50, 59.940 or 60.",
         E_FAIL},
        {"DVD at 24 frames a second", BurnOutMpgDvd, [] { return Hd(1280, 720, 24, 5, Audio::None); }, kNone,
         "The frame rate of the source video is 24.000 which is not DVD compliant", E_FAIL},
        {"MPG of 1080 lines at 59.94", BurnOutMpg,
         [] {
             Recording r = Hd(1920, 1080, 60, 5, Audio::None);
             r.rateNumerator = 60000;
             r.rateDenominator = 1001;
             r.frameDuration = 166833;
             return r;
         },
         kNone, nullptr, E_FAIL},
        {"MPG with an odd AVI compressor name", BurnOutAvi, [] { return Pal(); }, Compressor("No Such Codec"),
         "Could not create AVI Compressor", E_FAIL},
    };
    for (const Refusal& r : refusals) {
        CChainTestBurner burner(r.recording());
        BurnInBuildRequest request = Request(r.type, fixtures::ScratchDir("chain-refusals") / "out");
        if (r.setUp)
            r.setUp(burner, request);
        EXPECT_EQ(burner.BuildGraph(request), r.hr) << r.name;
        EXPECT_EQ(burner.GetErrorText(), r.text ? std::string(r.text) : sixteen) << r.name;
        EXPECT_FALSE(burner.m_bBuilt) << r.name;
    }
    // Type 6 fails before any graph object exists.
    CChainTestBurner hevc(Pal());
    hevc.BuildGraph(Request(BurnOutMp4Hevc, "out.mp4"));
    EXPECT_TRUE(hevc.FilterNames().empty());
}

TEST(OutputChain, RefusesResizingAndResamplingBeforeVista)
{
    const PlatformVersion xp(5, 1);
    struct Case {
        const char* name;
        int32_t type;
        Recording recording;
        ChainSetUp setUp;
        std::string text;
    } cases[] = {
        {"AVI resize", BurnOutAvi, Pal(Audio::None),
         [](CChainTestBurner& b, BurnInBuildRequest&) { b.SetAviOutputSize(true, 640, 480); }, kVistaResizeAvi},
        {"MPG resize", BurnOutMpg, Pal(Audio::None),
         [](CChainTestBurner& b, BurnInBuildRequest&) { b.SetMpgOutputSize(true, 352, 288); }, kVistaResizeMpg},
        {"DVD six channels", BurnOutMpgDvd, Pal(Audio::SixChannels), kNone,
         "The audio type is not fully supported by the MPEG-2 encoder (using the \"MPG for DVD\" setting), but it may "
         "be possible to resample it to a supported format. However, audio resampling uses components that are only "
         "available on Windows Vista and later versions of Windows. Your computer appears to be running an earlier "
         "version of Windows, so audio resampling is not available to try. The audio connection to the MPEG-2 "
         "encoder has therefore failed."},
    };
    for (const Case& c : cases) {
        CChainTestBurner burner(c.recording);
        BurnInBuildRequest request = Request(c.type, fixtures::ScratchDir("chain-vista") / "out");
        if (c.setUp)
            c.setUp(burner, request);
        EXPECT_EQ(burner.BuildGraph(request), E_FAIL) << c.name;
        EXPECT_EQ(burner.GetErrorText(), c.text) << c.name;
    }
}

TEST(OutputChain, TheSourceSideStopsWithoutMmx)
{
    KobuSetCpuidOverride(NoMmx);
    bool mmx = true, sse2 = false;
    GetCpuFeatures(&mmx, &sse2);
    CChainTestBurner burner(Pal());
    const HRESULT hr = burner.BuildGraph(Request(BurnOutAvi, fixtures::ScratchDir("chain-mmx") / "out.avi"));
    KobuSetCpuidOverride(nullptr);
    EXPECT_FALSE(mmx);
    EXPECT_TRUE(sse2);
    EXPECT_EQ(hr, E_FAIL);
    EXPECT_EQ(burner.GetErrorText(), "Color Space Conversion failed - MMX support required");
}

TEST(OutputChain, ADecoderThatLeavesItsOutputIdleIsReportedByName)
{
    Recording r = Pal(Audio::None);
    r.decoderLeftOut = true;
    CChainTestBurner burner(r);
    BurnInBuildRequest request = Request(BurnOutAvi, fixtures::ScratchDir("chain-decoder") / "out.avi");
    request.decoders[0] = {CLSID_SettingsAudioDecoder, "Odd Decoder"};
    EXPECT_EQ(burner.BuildGraph(request), E_FAIL);
    EXPECT_EQ(burner.GetErrorText(), "Third-party AVC Video Decoder filter is not compatible with the burn-in tool:"
                                     "\r\n\r\nName:\tOdd Decoder\r\nGUID:\t{E8E73B6B-4CB3-44A4-BE99-4F7BCB96E491}");
}

TEST(OutputChain, TheWmvWriterIsSetUpInItsOrderBeforeItsPinsConnect)
{
    const WmvStandIn standIn(false);
    Recording r = Ntsc(Audio::Ac3);
    r.interlace = 1;
    r.ac3Clip = Ac3Clip(2, 1.0);
    ASSERT_FALSE(r.ac3Clip.empty());
    CChainTestBurner burner(r);
    burner.SetWmvOutputSize(true, 640, 480);
    burner.m_nWmvQuality = 20;
    BurnInBuildRequest request = Request(BurnOutWmv, fixtures::ScratchDir("chain-wmv") / "out.wmv");
    request.decodeAudio = true;
    ASSERT_EQ(burner.BuildGraph(request), S_OK) << burner.GetErrorText();
    const std::vector<std::string> expected = {
        "SetPixelAspectRatio(10, 11)",
        "SetInterlaced(1, 1)",
        "SetOutputSize(640, 480, 1)",
        "SetQualityIndex(20)",
        "SetEndAllOnFirstEnd(0)",
        "SetVideoNeverWaits(1)",
        "SetAudioMediaType(2 channels, 48000 Hz)",
        "CreateFileSink(" + request.outputPath + ", 1)",
    };
    EXPECT_EQ(g_wmvCalls, expected);
    CMediaType video;
    ASSERT_TRUE(burner.InputType("WMWriter", &video));
    EXPECT_EQ(*video.Subtype(), MEDIASUBTYPE_RGB24);

    // Deinterlacing asked for instead.
    g_wmvCalls.clear();
    CChainTestBurner deinterlaced(r);
    deinterlaced.m_bWmvDeinterlace = true;
    request.includeAudio = false;
    ASSERT_EQ(deinterlaced.BuildGraph(request), S_OK);
    EXPECT_EQ(g_wmvCalls[1], "SetDeinterlace(1)");
}

TEST(OutputChain, AWmvWriterWithoutItsVideoEncoderGivesTheMessageAlone)
{
    const WmvStandIn standIn(true);
    CChainTestBurner burner(Pal(Audio::None));
    EXPECT_EQ(burner.BuildGraph(Request(BurnOutWmv, fixtures::ScratchDir("chain-wmv") / "refused.wmv")), E_FAIL);
    EXPECT_EQ(burner.GetErrorText(), "The Microsoft VC-1 Advanced Profile encoder is required to burn-in to the WMV "
                                     "file format, but this encoder does not seem to be installed on your computer.");
    EXPECT_EQ(WarnVc1EncoderMissing(), burner.GetErrorText());
}

TEST(OutputChain, MakerEncoderRatesFollowTheEncodedSize)
{
    const struct {
        int32_t type;
        uint32_t rate;  // 100 kbit/s
        int32_t width, height;
        uint32_t kbps;
    } cases[] = {
        {BurnOutMp4H264, 200, 1280, 720, 9777},   {BurnOutMp4H264, 300, 1920, 1080, 23990},
        {BurnOutMp4H264, 300, 1280, 720, 11728},  {BurnOutMp4Mpeg2, 400, 1920, 1080, 40000},
        {BurnOutMp4Mpeg2, 200, 720, 576, 4400},  {BurnOutMp4Mpeg2, 0, 720, 576, 220},
    };
    for (const auto& c : cases) {
        CChainTestBurner burner(Pal());
        burner.m_nOutputType = c.type;
        burner.SetMp4AvcBitrate(c.rate);
        burner.SetMp4Mpeg2Bitrate(c.rate);
        EXPECT_EQ(burner.MakerEncoderKbps(c.width, c.height), c.kbps) << c.type << " " << c.rate;
    }
}

TEST(OutputChain, TheSettingsDecoderIsSetUpForMpeg2Output)
{
    struct Settings : IAudioDecoderSettings {
        std::vector<std::string> calls;
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
        ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
        ULONG STDMETHODCALLTYPE Release() override { return 1; }
        HRESULT STDMETHODCALLTYPE SetOption1(int v) override { return Note("1:" + std::to_string(v)); }
        HRESULT STDMETHODCALLTYPE Slot2() override { return Note("2"); }
        HRESULT STDMETHODCALLTYPE Slot3() override { return Note("3"); }
        HRESULT STDMETHODCALLTYPE Slot4() override { return Note("4"); }
        HRESULT STDMETHODCALLTYPE Slot5() override { return Note("5"); }
        HRESULT STDMETHODCALLTYPE Slot6() override { return Note("6"); }
        HRESULT STDMETHODCALLTYPE Slot7() override { return Note("7"); }
        HRESULT STDMETHODCALLTYPE Slot8() override { return Note("8"); }
        HRESULT STDMETHODCALLTYPE Slot9() override { return Note("9"); }
        HRESULT STDMETHODCALLTYPE Slot10() override { return Note("10"); }
        HRESULT STDMETHODCALLTYPE Slot11() override { return Note("11"); }
        HRESULT STDMETHODCALLTYPE Slot12() override { return Note("12"); }
        HRESULT STDMETHODCALLTYPE Slot13() override { return Note("13"); }
        HRESULT STDMETHODCALLTYPE Slot14() override { return Note("14"); }
        HRESULT STDMETHODCALLTYPE Slot15() override { return Note("15"); }
        HRESULT STDMETHODCALLTYPE Slot16() override { return Note("16"); }
        HRESULT STDMETHODCALLTYPE Slot17() override { return Note("17"); }
        HRESULT STDMETHODCALLTYPE Slot18() override { return Note("18"); }
        HRESULT STDMETHODCALLTYPE Slot19() override { return Note("19"); }
        HRESULT STDMETHODCALLTYPE Slot20() override { return Note("20"); }
        HRESULT STDMETHODCALLTYPE SetOption21(int n, BOOL v) override
        {
            return Note("21:" + std::to_string(n) + "," + std::to_string(v));
        }
        HRESULT STDMETHODCALLTYPE Slot22() override { return Note("22"); }
        HRESULT STDMETHODCALLTYPE Slot23() override { return Note("23"); }
        HRESULT STDMETHODCALLTYPE SetOption24(int v) override { return Note("24:" + std::to_string(v)); }
        HRESULT STDMETHODCALLTYPE Slot25() override { return Note("25"); }
        HRESULT STDMETHODCALLTYPE SetOption26(int v) override { return Note("26:" + std::to_string(v)); }
        HRESULT Note(const std::string& call)
        {
            calls.push_back(call);
            return S_OK;
        }
    };
    // A filter of the decoder's class that offers the settings.
    class CSettingsDecoder : public CTransInPlaceFilter {
    public:
        CSettingsDecoder(HRESULT* phr, Settings* settings)
            : CTransInPlaceFilter("Settings decoder", nullptr, CLSID_SettingsAudioDecoder, phr, false),
              m_settings(settings)
        {
        }
        DECLARE_IUNKNOWN
        HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override
        {
            if (riid == IID_IAudioDecoderSettings) {
                *ppv = static_cast<IAudioDecoderSettings*>(m_settings);
                return S_OK;
            }
            return CTransInPlaceFilter::NonDelegatingQueryInterface(riid, ppv);
        }
        HRESULT CheckInputType(const CMediaType*) override { return S_OK; }
        HRESULT Transform(IMediaSample*) override { return S_OK; }

    private:
        Settings* m_settings;
    };
    struct Exposed : CChainTestBurner {
        using CChainTestBurner::CChainTestBurner;
        using CChainTestBurner::ConfigureAudioDecoder;
    };
    Settings settings;
    HRESULT hr = S_OK;
    CComPtr<IBaseFilter> decoder(new CSettingsDecoder(&hr, &settings));
    Exposed burner(Pal());
    EXPECT_TRUE(burner.ConfigureAudioDecoder(decoder));
    EXPECT_EQ(settings.calls, (std::vector<std::string>{"1:1", "24:1", "26:3", "21:0,0", "21:1,0", "21:2,0", "21:3,0",
                                                        "21:4,0", "21:0,1"}));
    EXPECT_FALSE(burner.ConfigureAudioDecoder(nullptr));
    CComPtr<IBaseFilter> other;
    ASSERT_EQ(CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&other)), S_OK);
    EXPECT_FALSE(burner.ConfigureAudioDecoder(other));
}

// --- Runs that end otherwise ----------------------------------------------------------------------

TEST(OutputChainGraph, TheMp4BitRateFollowsTheRequestOnANoisySource)
{
    for (const int32_t type : {BurnOutMp4H264, BurnOutMp4Mpeg2}) {
        Recording r = Hd(1280, 720, 25, 50, Audio::None);
        r.noise = true;
        const ChainRun run = Burn(r, type, type == BurnOutMp4H264 ? "noise-avc" : "noise-mpeg2",
                                  [&](CChainTestBurner& b, BurnInBuildRequest&) {
                                      b.SetMp4AvcBitrate(200);
                                      b.SetMp4Mpeg2Bitrate(200);
                                  });
        ASSERT_EQ(run.code, EC_COMPLETE) << run.error;
        // 20 Mbit/s asked for a picture of 1280 × 720: the encoder gets 9777 kbit/s.
        const double rate = std::stod(Probe(run.output, "v:0", "stream=bit_rate")["bit_rate"]);
        EXPECT_NEAR(rate, 9777000.0, 9777000.0 * 0.2) << type;
        // The software encoder, and what it says of itself.
        EXPECT_EQ(run.encoderInfo, 1);
        EXPECT_TRUE(run.encoderFlag);
        const std::string named = type == BurnOutMp4H264 ? "libx264" : "mpeg2video";
        EXPECT_EQ(run.error, "\r\nEncoder info: software encoder " + named + ", 50 frames");
    }
}

TEST(OutputChainGraph, AFailureOnTheWayLeavesNoHalfFile)
{
    Recording r = Pal();
    r.decoderFailsAt = 10;
    const ChainRun failed = Burn(r, BurnOutAvi, "fails", Compressor("Uncompressed"));
    EXPECT_EQ(failed.build, S_OK);
    EXPECT_EQ(failed.code, EC_ERRORABORT);
    EXPECT_FALSE(std::filesystem::exists(failed.output));

    // A write that fails for want of space is a failed run, not a finished one.
    CChainTestBurner burner(Pal());
    BurnInBuildRequest request = Request(BurnOutMpg, "/dev/full");
    ASSERT_EQ(burner.BuildGraph(request), S_OK) << burner.GetErrorText();
    ASSERT_EQ(burner.Run(), S_OK);
    long code = 0;
    LONG_PTR param = 0;
    EXPECT_EQ(burner.WaitForCompletion(nullptr, &code, &param), S_OK);
    EXPECT_EQ(code, EC_ERRORABORT);
}

TEST(OutputChainGraph, ACancelledRunLeavesNoHalfFile)
{
    const auto output = fixtures::ScratchDir("chain-cancel") / "out.mp4";
    {
        Recording r = Hd(1280, 720, 25, 1000, Audio::Stereo);
        CChainTestBurner burner(r);
        burner.SetPictureDelay(20);
        BurnInBuildRequest request = Request(BurnOutMp4H264, output);
        request.encodeAac = true;
        ASSERT_EQ(burner.BuildGraph(request), S_OK) << burner.GetErrorText();
        ASSERT_EQ(burner.Run(), S_OK);
        std::thread cancel([&] {
            int64_t drawn = 0;
            while (!burner.GetUnitsProcessed(&drawn) || drawn < 10)
                Sleep(5);
            burner.m_bAbort = true;
        });
        long code = 0;
        LONG_PTR param = 0;
        EXPECT_EQ(burner.WaitForCompletion(nullptr, &code, &param), S_OK);
        cancel.join();
        EXPECT_EQ(code, EC_USERABORT);
        EXPECT_TRUE(std::filesystem::exists(output)) << "written while it ran";
    }
    EXPECT_FALSE(std::filesystem::exists(output));
}

TEST(OutputChainGraph, AnMp4TakesTheOverlaysEndOfRunReport)
{
    BurnInEndOfRunReport report;
    // 2021-06-05 14:30:00 UTC as a FILETIME.
    report.creationTime = 132673770000000000ull;
    report.modificationTime = report.creationTime;
    report.timeZoneMinutes = 120;
    report.make = "KOBU Test";
    report.model = "Chain Camera";
    const ChainRun run = Burn(Pal(), BurnOutMp4H264, "report", [&](CChainTestBurner& b, BurnInBuildRequest& request) {
        b.SetEndOfRunReport(report);
        request.encodeAac = true;
    });
    ASSERT_EQ(run.code, EC_COMPLETE) << run.error;
    const auto tags = Probe(run.output, nullptr, "format_tags=creation_time");
    EXPECT_EQ(tags.count("TAG:creation_time") ? tags.at("TAG:creation_time").substr(0, 19) : "",
              "2021-06-05T14:30:00");
    const std::string exif = fixtures::RunProgram({"exiftool", "-s3", "-Make", "-Model", run.output.string()}).out;
    EXPECT_EQ(exif, "KOBU Test\nChain Camera\n");
}

TEST(OutputChainGraph, TheEngineeringModePutsTheNv12ConverterBeforeTheEncoder)
{
    const fixtures::ConfigFolder config;
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, kOptionsKeyPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const DWORD two = 2;
    RegSetValueEx(key, "Ximode", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&two), sizeof two);
    RegCloseKey(key);
    ASSERT_TRUE(IsEngineeringModeSet());
    Recording r = Hd(1280, 720, 25, 10, Audio::None);
    CChainTestBurner burner(r);
    const auto output = fixtures::ScratchDir("chain-nv12") / "out.mp4";
    ASSERT_EQ(burner.BuildGraph(Request(BurnOutMp4H264, output)), S_OK) << burner.GetErrorText();
    CMediaType type;
    ASSERT_TRUE(burner.InputType("Compressor", &type));
    EXPECT_EQ(*type.Subtype(), MEDIASUBTYPE_NV12);
    ASSERT_EQ(burner.Run(), S_OK);
    long code = 0;
    LONG_PTR param = 0;
    ASSERT_EQ(burner.WaitForCompletion(nullptr, &code, &param), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    burner.Stop();
    const std::string decoded = Decoded(output, "yuv420p");
    const Psnr p = Compare420(decoded, SourceAs420(r, 0, 1, 1280, 720), 1280, 720);
    EXPECT_EQ(p.frames, 10);
    EXPECT_GE(p.y, 35.0);
    EXPECT_GE(p.u, 35.0);
    EXPECT_GE(p.v, 35.0);
}

} // namespace
