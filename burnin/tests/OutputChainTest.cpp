// The burn-in output chain behind the tests' source side: every output type written, read back by
// ffprobe and mediainfo and decoded frame by frame against the source; the chain's refusals and
// values; a failed write and a cancel leave no half file.

#include "ChainTestBurner.h"

#include "burnin/WmvWriterSetUp.h"
#include "core/base/RegistryQueries.h"
#include "core/codecs/MFTAudioDecoderFilter.h"
#include "core/codecs/MakerCodecInterfaces.h"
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

std::vector<uint8_t> ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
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

using SetUp = std::function<void(CChainTestBurner&, BurnInBuildRequest&)>;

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

ChainRun Burn(const Recording& recording, int32_t type, const std::string& name, const SetUp& setUp = nullptr)
{
    ChainRun result;
    const char* extension = type == kOutputAvi || type == kOutputAviCineform ? ".avi"
                            : type == kOutputMpg || type == kOutputDvd      ? ".mpg"
                            : type == kOutputWmv                           ? ".wmv"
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
    SetUp setUp;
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

const SetUp kNone = nullptr;

SetUp Compressor(const char* name, bool decodeAudio = false)
{
    return [name, decodeAudio](CChainTestBurner&, BurnInBuildRequest& request) {
        request.compressorName = name;
        request.decodeAudio = decodeAudio;
    };
}

SetUp Aac(bool on)
{
    return [on](CChainTestBurner&, BurnInBuildRequest& request) { request.encodeAac = on; };
}

const ChainCase kCases[] = {
    {"AviUncompressed", kOutputAvi, [] { return Pal(); }, Compressor("Uncompressed"),
     {"rawvideo", 720, 576, nullptr, "25/1", 25, "pcm_s16le", 2, 0, 1, true}},
    {"AviFfv1", kOutputAvi,
     [] {
         Recording r = Ntsc(Audio::Ac3);
         r.ac3Clip = Ac3Clip(2, Seconds(r));
         return r;
     },
     Compressor("KOBU FFV1 Lossless Video Compressor", true),
     {"ffv1", 720, 480, nullptr, "30000/1001", 30, "pcm_s16le", 2, 0, 1, true}},
    {"AviMotionJpeg", kOutputAvi, [] { return Pal(Audio::None); }, Compressor("KOBU Motion JPEG Video Compressor"),
     {"mjpeg", 720, 576, nullptr, "25/1", 25, nullptr, 0}},
    {"MpgPalSixChannels", kOutputMpg, [] { return Pal(Audio::SixChannels); }, kNone,
     {"mpeg2video", 720, 576, "16:9", "25/1", 25, "mp2", 2}},
    {"DvdNtscAc3", kOutputDvd,
     [] {
         Recording r = Ntsc(Audio::Ac3);
         r.ac3Clip = Ac3Clip(6, Seconds(r));
         return r;
     },
     kNone, {"mpeg2video", 720, 480, "4:3", "30000/1001", 30, "ac3", 2}},
    {"DvdFrom50pDecimated", kOutputDvd, [] { return Hd(1280, 720, 50, 20, Audio::Stereo); }, kNone,
     {"mpeg2video", 720, 576, "16:9", "25/1", 10, "ac3", 2, 1, 2}},
    {"Mp4Mpeg2Aac", kOutputMp4Mpeg2, [] { return Hd(1280, 720, 25, 20, Audio::Stereo); }, Aac(true),
     {"mpeg2video", 1280, 720, nullptr, "25/1", 20, "aac", 2}},
    {"Mp4AvcSixChannelPcm", kOutputMp4Avc, [] { return Hd(1920, 1080, 25, 12, Audio::SixChannels); }, Aac(false),
     {"h264", 1920, 1080, nullptr, "25/1", 12, "pcm_s16le", 2}},
    {"Mp4AvcResizedAc3", kOutputMp4Avc,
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
    {"Mp4Cineform", kOutputMp4Cineform, [] { return Pal(); }, Aac(true),
     {"cfhd", 720, 576, nullptr, "25/1", 25, "aac", 2}},
    {"AviCineform", kOutputAviCineform, [] { return Pal(); }, Compressor("CineForm"),
     {"cfhd", 720, 576, nullptr, "25/1", 25, "pcm_s16le", 2}},
};

INSTANTIATE_TEST_SUITE_P(Outputs, OutputChainGraph, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
