// Each decoder in a graph (stream source -> decoder -> renderer) on ffmpeg-made streams: the
// pictures equal ffmpeg's decode of the same frames (PSNR), the sound equals ffmpeg's PCM.

#include "DecoderTestSupport.h"
#include "PaffStream.h"

#include "codecs/AudioDecoder.h"
#include "codecs/CodecIds.h"
#include "codecs/VideoOutput.h"
#include "com/ComPtr.h"
#include "dshow/testsupport/ScriptedFilters.h"

#include <gtest/gtest.h>

#include <mutex>

using namespace codectest;

namespace {

// Ffmpeg makes each clip, and its own decode of that clip is the reference for what the decoder
// under test delivers. Rows of two tables drive the video and audio tests; a field-coded clip
// calls the video check directly. The source sends samples to the decoder, whose output reaches a
// grabbing renderer with a callback that compares pictures or collects sound under a mutex.
// Connections are made input side first, then the graph runs to its end and is stopped before the
// results are read. The last test leaves the choice of decoder to the graph.
struct VideoCase {
    const char* name;
    std::vector<std::string> args;  // ffmpeg arguments that make the clip
    const char* extension;
    const CLSID* decoder;
    size_t pieceSize;  // 0: a packet a sample
    // True makes the check demand a VIDEOINFOHEADER2 output with the interlaced flag; false
    // demands nothing about the format.
    bool interlaced;
};

const std::vector<std::string> kSource1080 = {"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25:duration=1"};

// The first list is taken by value, so the shared source arguments stay unchanged for the next
// case.
std::vector<std::string> With(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The rows are built at start-up from kSource1080, which has to stay defined above them. Transport
// stream clips arrive in 188 * 7 = 1316 byte pieces, seven whole packets, so a piece can begin or
// end in the middle of a picture. The mp4 rows use 0 and deliver a packet a sample.
const VideoCase kVideoCases[] = {
    {"H264_1080p_Mp4",
     With(kSource1080, {"-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p"}), "mp4",
     &CLSID_KobuH264VideoDecoder, 0, false},
    {"H264_1080i_Mbaff_Ts",
     With(kSource1080, {"-vf", "setfield=tff", "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p",
                        "-flags", "+ildct+ilme", "-x264opts", "tff=1"}),
     "ts", &CLSID_KobuH264VideoDecoder, 188 * 7, true},
    {"H264_1080i_DtvDvd_Ts",
     With(kSource1080, {"-vf", "setfield=tff", "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p",
                        "-flags", "+ildct+ilme", "-x264opts", "tff=1"}),
     "ts", &CLSID_DtvDvdVideoDecoder, 188 * 7, true},
    {"Hevc_1080p_Mp4",
     {"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25:duration=0.5", "-c:v", "libx265", "-preset",
      "ultrafast", "-x265-params", "log-level=error", "-pix_fmt", "yuv420p"},
     "mp4", &CLSID_KobuHevcVideoDecoder, 0, false},
    {"Hevc_720p_Ts",
     {"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25:duration=0.5", "-c:v", "libx265", "-preset",
      "ultrafast", "-x265-params", "log-level=error", "-pix_fmt", "yuv420p"},
     "ts", &CLSID_KobuHevcVideoDecoder, 188 * 7, false},
    {"Mpeg2_1440x1080i_Ps",
     With(kSource1080, {"-vf", "scale=1440:1080,setfield=tff", "-aspect", "16:9", "-c:v", "mpeg2video", "-b:v",
                        "15M", "-flags", "+ildct+ilme", "-top", "1"}),
     "mpg", &CLSID_KobuMpeg2VideoDecoder, 2048, true},
    {"Mpeg2_1920x1080i_Ts",
     With(kSource1080, {"-vf", "setfield=tff", "-c:v", "mpeg2video", "-b:v", "20M", "-flags", "+ildct+ilme",
                        "-top", "1"}),
     "ts", &CLSID_KobuMpeg2VideoDecoder, 188 * 7, true},
    {"Mpeg2_1440x1080i_DtvDvd_Ps",
     With(kSource1080, {"-vf", "scale=1440:1080,setfield=tff", "-aspect", "16:9", "-c:v", "mpeg2video", "-b:v",
                        "15M", "-flags", "+ildct+ilme", "-top", "1"}),
     "mpg", &CLSID_DtvDvdVideoDecoder, 2048, true},
    {"Mpeg4_720p_Mp4",
     {"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25:duration=1", "-c:v", "mpeg4", "-q:v", "3", "-bf", "2"},
     "mp4", &CLSID_KobuMpeg4VideoDecoder, 0, false},
    {"Mpeg4_720p_Mpeg4s_Mp4",
     {"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25:duration=1", "-c:v", "mpeg4", "-q:v", "3"},
     "mp4", &CLSID_Mpeg4sDecoder, 0, false},
};

class DecoderVideoGraph : public ::testing::TestWithParam<VideoCase> {};

// Decodes a clip through source -> decoder -> NV12 grabber and compares every picture with
// ffmpeg's decode of it.
void CheckVideoDecode(const std::filesystem::path& clip, const CLSID& decoderClass, size_t pieceSize, bool interlaced)
{
    const auto reference = ReferenceNv12(clip);
    ASSERT_TRUE(reference);
    const std::vector<uint8_t> ref = ReadAll(*reference);

    HRESULT hr = S_OK;
    StreamOptions options;
    options.pieceSize = pieceSize;
    auto* source = new CAvStreamSource(clip.string(), options, &hr);
    // This reference keeps the raw pointer usable to the end of the function and is given up on an
    // early return from an ASSERT.
    CComPtr<IBaseFilter> sourceRef(source);
    ASSERT_EQ(hr, S_OK);
    // The callback captures this and the values below by reference and can run on a streaming
    // thread. They are declared ahead of the graph and the grabber's reference, so they are
    // destroyed after them.
    std::mutex mutex;
    size_t frames = 0;
    size_t pictureBytes = 0;
    // Starts at the value Psnr gives for equal pictures and only falls. It would stay there if no
    // picture were compared, so the frame count below is needed as well.
    double worst = 99.0;
    bool timed = true;
    auto* grab = new CGrabRenderer(
        MEDIATYPE_Video, MEDIASUBTYPE_NV12,
        [&](const GrabbedSample& s, const CMediaType& mt) {
            KobuVideoOutputLayout layout;
            // A sample whose layout can't be read is not counted, so it shows up as a missing
            // frame at the end.
            if (!KobuGetVideoOutputLayout(mt, &layout))
                return;
            // NV12 has a byte of luma per pixel and half as much chroma: 1920 x 1080 gives 3110400
            // bytes.
            const size_t frameBytes = size_t(layout.width) * size_t(layout.height) * 3 / 2;
            std::lock_guard<std::mutex> guard(mutex);
            timed = timed && s.timed;
            pictureBytes = frameBytes;
            const size_t n = frames++;
            // A picture beyond the reference is counted but not compared, which avoids reading
            // past the end. With 25 reference pictures, the 26th has n = 25, stops here and makes
            // the count wrong.
            if ((n + 1) * frameBytes > ref.size())
                return;
            // Rows of the picture, luma then interleaved chroma, against the packed reference.
            std::vector<uint8_t> ours;
            ours.reserve(frameBytes);
            // Only the visible width of each row is copied, because the stride may be larger while
            // the reference has no padding.
            for (int y = 0; y < layout.height; ++y)
                ours.insert(ours.end(), s.data + size_t(y) * layout.stride,
                            s.data + size_t(y) * layout.stride + layout.width);
            // Chroma starts after the allocated rows, not the visible ones. With 1088 rows for a
            // height of 1080, using the height would read eight rows of luma padding as chroma.
            const BYTE* chroma = s.data + size_t(layout.stride) * layout.rows;
            for (int y = 0; y < layout.height / 2; ++y)
                ours.insert(ours.end(), chroma + size_t(y) * layout.stride,
                            chroma + size_t(y) * layout.stride + layout.width);
            // Pictures are paired by arrival order, so one dropped or swapped picture also spoils
            // the comparison of those it displaces.
            worst = std::min(worst, Psnr(ours.data(), ref.data() + n * frameBytes, frameBytes));
        },
        &hr);
    CComPtr<IBaseFilter> grabRef(grab);

    scripted::Graph graph;
    CComPtr<IBaseFilter> decoder;
    ASSERT_EQ(CoCreateInstance(decoderClass, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&decoder)), S_OK);
    ASSERT_EQ(graph.Add(source, "Source"), S_OK);
    ASSERT_EQ(graph.Add(decoder, "Video Decoder"), S_OK);
    ASSERT_EQ(graph.Add(grab, "Grabber"), S_OK);
    // The decoder's input is connected first, since the types a decoder can offer on its output
    // follow from its input.
    ASSERT_EQ(graph.Connect(source->Output(), scripted::PinOf(decoder, PINDIR_INPUT)), S_OK);
    ASSERT_EQ(graph.Connect(scripted::PinOf(decoder, PINDIR_OUTPUT), grab->Input()), S_OK);
    if (interlaced) {
        const CMediaType connected = grab->Connected();
        // The format type is asserted before the cast, as the block can be read as a
        // VIDEOINFOHEADER2 only then. Just the interlaced bit is tested, not the field order.
        ASSERT_EQ(*connected.FormatType(), FORMAT_VideoInfo2);
        EXPECT_TRUE(reinterpret_cast<const VIDEOINFOHEADER2*>(connected.Format())->dwInterlaceFlags &
                    AMINTERLACE_IsInterlaced);
    }
    // EXPECT rather than ASSERT lets the graph still be stopped after a timeout or an error event.
    EXPECT_EQ(graph.RunToEnd(60000), EC_COMPLETE);
    // Streaming has to end here, because the values the callback writes are read below without the
    // mutex.
    graph.control->Stop();

    // Has to be fatal: with no picture delivered, the remainder and the division below would
    // divide by zero.
    ASSERT_GT(pictureBytes, 0u);
    // A remainder means the decoder's picture size differs from ffmpeg's. For 25 pictures at 1080
    // lines, 77760000 / 3110400 leaves none.
    EXPECT_EQ(ref.size() % pictureBytes, 0u);
    EXPECT_EQ(frames, ref.size() / pictureBytes);
    // The limit holds for the worst picture, not the average. 45 dB corresponds to a mean squared
    // error of about 2 per byte.
    EXPECT_GE(worst, 45.0);
    EXPECT_TRUE(timed);
}

TEST_P(DecoderVideoGraph, PicturesMatchFfmpegsDecode)
{
    const VideoCase& c = GetParam();
    std::string error;
    const auto clip = fixtures::FfmpegClip(c.args, c.extension, &error);
    ASSERT_TRUE(clip) << error;
    CheckVideoDecode(*clip, *c.decoder, c.pieceSize, c.interlaced);
}

// This clip comes from PaffClip instead of an argument list, so it has no row in the table. The
// table's tests are registered with the prefix Streams/, which keeps this plain test's suite name
// apart from theirs.
TEST(DecoderVideoGraph, H264_1080i_Paff_Ts)
{
    const auto clip = PaffClip();
    ASSERT_TRUE(clip);
    CheckVideoDecode(*clip, CLSID_KobuH264VideoDecoder, 188 * 7, true);
}

// The case name becomes the end of the test name, so it must be unique in the table and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Streams, DecoderVideoGraph, ::testing::ValuesIn(kVideoCases),
                         [](const ::testing::TestParamInfo<VideoCase>& i) { return std::string(i.param.name); });

struct AudioCase {
    const char* name;
    std::vector<std::string> args;
    const char* extension;
    const CLSID* decoder;
    size_t pieceSize;
    // Expected in the connected output format; 6 also requires the extensible format with a 5.1
    // speaker mask.
    int channels;
    int maxDifference;  // largest sample difference allowed against ffmpeg (0: bit-exact)
};

// One expression per channel, each with its own frequency, so swapped channels can't pass the
// sample comparison.
const char* const kSurround =
    "aevalsrc=0.5*sin(440*2*PI*t)|0.5*sin(550*2*PI*t)|0.5*sin(660*2*PI*t)|0.2*sin(70*2*PI*t)|0.4*sin(880*2*PI*t)|"
    "0.4*sin(990*2*PI*t):channel_layout=5.1:sample_rate=48000:duration=1";
const char* const kStereo =
    "aevalsrc=0.5*sin(440*2*PI*t)|0.4*sin(660*2*PI*t):channel_layout=stereo:sample_rate=48000:duration=1";

// Piece sizes for the elementary streams don't match the frame size, so the decoder has to find
// frames across samples. AC-3 at 192 kbit/s and 48 kHz has 768 byte frames, while the pieces hold
// 1000 bytes.
const AudioCase kAudioCases[] = {
    {"Ac3_Stereo", {"-f", "lavfi", "-i", kStereo, "-c:a", "ac3", "-b:a", "192k"}, "ac3", &CLSID_KobuAc3AudioDecoder,
     1000, 2, 0},
    {"Ac3_51", {"-f", "lavfi", "-i", kSurround, "-c:a", "ac3", "-b:a", "448k"}, "ac3", &CLSID_KobuAc3AudioDecoder,
     1000, 6, 0},
    {"Ac3_51_DtvDvd", {"-f", "lavfi", "-i", kSurround, "-c:a", "ac3", "-b:a", "448k"}, "ac3",
     &CLSID_DtvDvdAudioDecoder, 1000, 6, 0},
    {"AacLc_Adts", {"-f", "lavfi", "-i", kStereo, "-c:a", "aac", "-b:a", "160k"}, "aac", &CLSID_KobuAacAudioDecoder,
     700, 2, 0},
    {"AacLc_Raw_DtvDvd", {"-f", "lavfi", "-i", kStereo, "-c:a", "aac", "-b:a", "160k"}, "mkv",
     &CLSID_DtvDvdAudioDecoder, 0, 2, 0},
    {"Mp2_Stereo", {"-f", "lavfi", "-i", kStereo, "-c:a", "mp2", "-b:a", "224k"}, "mp2", &CLSID_CMpegAudioCodec, 900,
     2, 0},
    {"Lpcm16_DtvDvd", {"-f", "lavfi", "-i", kStereo, "-c:a", "pcm_s16be"}, "aiff", &CLSID_DtvDvdAudioDecoder, 0, 2,
     0},
};

class DecoderAudioGraph : public ::testing::TestWithParam<AudioCase> {};

TEST_P(DecoderAudioGraph, SoundMatchesFfmpegsDecode)
{
    const AudioCase& c = GetParam();
    std::string error;
    const auto clip = fixtures::FfmpegClip(c.args, c.extension, &error);
    ASSERT_TRUE(clip) << error;
    const auto reference = ReferencePcm(*clip);
    ASSERT_TRUE(reference);
    const std::vector<uint8_t> refBytes = ReadAll(*reference);
    // The reference is little-endian 16-bit PCM, so its bytes can be read directly as int16_t on
    // Windows.
    const std::vector<int16_t> ref(reinterpret_cast<const int16_t*>(refBytes.data()),
                                   reinterpret_cast<const int16_t*>(refBytes.data() + refBytes.size()));

    HRESULT hr = S_OK;
    StreamOptions options;
    options.audio = true;
    options.pieceSize = c.pieceSize;
    auto* source = new CAvStreamSource(clip->string(), options, &hr);
    CComPtr<IBaseFilter> sourceRef(source);
    ASSERT_EQ(hr, S_OK);
    std::mutex mutex;
    std::vector<int16_t> ours;
    auto* grab = new CGrabRenderer(
        MEDIATYPE_Audio, MEDIASUBTYPE_PCM,
        [&](const GrabbedSample& s, const CMediaType&) {
            std::lock_guard<std::mutex> guard(mutex);
            const auto* p = reinterpret_cast<const int16_t*>(s.data);
            // The length is in bytes and is halved to count 16-bit values; channels stay
            // interleaved as in the reference.
            ours.insert(ours.end(), p, p + s.length / 2);
        },
        &hr);
    CComPtr<IBaseFilter> grabRef(grab);

    scripted::Graph graph;
    CComPtr<IBaseFilter> decoder;
    ASSERT_EQ(CoCreateInstance(*c.decoder, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&decoder)), S_OK);
    ASSERT_EQ(graph.Add(source, "Source"), S_OK);
    ASSERT_EQ(graph.Add(decoder, "Audio Decoder"), S_OK);
    ASSERT_EQ(graph.Add(grab, "Grabber"), S_OK);
    ASSERT_EQ(graph.Connect(source->Output(), scripted::PinOf(decoder, PINDIR_INPUT)), S_OK);
    ASSERT_EQ(graph.Connect(scripted::PinOf(decoder, PINDIR_OUTPUT), grab->Input()), S_OK);
    // This local copy owns the format block that wfx points into, so it must outlive the checks
    // below.
    const CMediaType connected = grab->Connected();
    const auto* wfx = reinterpret_cast<const WAVEFORMATEX*>(connected.Format());
    EXPECT_EQ(wfx->nChannels, c.channels);
    if (c.channels == 6) {
        // Fatal, because the cast below reads fields that a plain WAVEFORMATEX lacks. The mask
        // 0x3F sets six speaker bits, one for each channel of 5.1.
        ASSERT_EQ(wfx->wFormatTag, WAVE_FORMAT_EXTENSIBLE);
        EXPECT_EQ(reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(wfx)->dwChannelMask, 0x3Fu);
    }
    EXPECT_EQ(graph.RunToEnd(30000), EC_COMPLETE);
    graph.control->Stop();

    // MaxSampleDifference looks only at the common length and gives 0 for empty sound, so the
    // sizes must be compared too.
    EXPECT_EQ(ours.size(), ref.size());
    EXPECT_LE(MaxSampleDifference(ours, ref), c.maxDifference);
}

INSTANTIATE_TEST_SUITE_P(Streams, DecoderAudioGraph, ::testing::ValuesIn(kAudioCases),
                         [](const ::testing::TestParamInfo<AudioCase>& i) { return std::string(i.param.name); });

} // namespace

namespace {

TEST(DecoderIntelligentConnectGraph, TheGraphFindsTheDecoderByMerit)
{
    const auto clip = fixtures::FfmpegClip({"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25:duration=0.2", "-c:v",
                                            "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"},
                                           "ts");
    ASSERT_TRUE(clip);
    HRESULT hr = S_OK;
    auto* source = new CAvStreamSource(clip->string(), StreamOptions{}, &hr);
    CComPtr<IBaseFilter> sourceRef(source);
    // No callback is needed here, as the test uses only the grabber's count of rendered samples.
    auto* grab = new CGrabRenderer(MEDIATYPE_Video, MEDIASUBTYPE_NV12, nullptr, &hr);
    CComPtr<IBaseFilter> grabRef(grab);
    scripted::Graph graph;
    graph.Add(source, "Source");
    graph.Add(grab, "Grabber");
    // The source delivers H.264 and the grabber takes NV12, so the graph builder must insert a
    // decoder itself. Both filters have to be in the graph before this call.
    ASSERT_EQ(graph.builder->Connect(source->Output(), grab->Input()), S_OK);
    // Our own decoder comes before the platform's DTV-DVD decoder.
    CComPtr<IPin> decoderOut;
    // The pin joined to the grabber belongs to the last filter the builder inserted, and its class
    // id tells which decoder won.
    ASSERT_EQ(grab->Input()->ConnectedTo(&decoderOut), S_OK);
    PIN_INFO info{};
    decoderOut->QueryPinInfo(&info);
    ASSERT_TRUE(info.pFilter);
    CLSID clsid{};
    info.pFilter->GetClassID(&clsid);
    // QueryPinInfo hands out a reference to the filter, which the caller must release.
    info.pFilter->Release();
    EXPECT_EQ(clsid, CLSID_KobuH264VideoDecoder);
    EXPECT_EQ(graph.RunToEnd(20000), EC_COMPLETE);
    // 0.2 seconds at 25 pictures a second makes 5.
    EXPECT_EQ(grab->Rendered(), 5);
}

} // namespace
