// The DV splitter and decoder on ffmpeg-made DV: pictures equal to ffmpeg's decode, the audio
// ffmpeg decodes, the decoder's resolutions and types.

#include "dshow/testsupport/DvTestFiles.h"

#include "com/ComPtr.h"
#include "dshow/filters/DvDecoder.h"
#include "dshow/filters/DvDif.h"
#include "dshow/base/DvPlanarPicture.h"
#include "dshow/filters/DvSplitter.h"
#include "dshow/base/VideoFormats.h"
#include "fixtures/Tools.h"
#include "win32/ProcessorAffinity.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <thread>

using namespace scripted;

namespace {

// Takes pictures of one subtype only (and of one format, when given).
class PictureRenderer : public CaptureRenderer {
public:
    // A null format is kept as GUID_NULL, which CheckMediaType reads as "any format block will
    // do".
    explicit PictureRenderer(HRESULT* phr, const GUID& subtype = MEDIASUBTYPE_RGB32, const GUID* format = nullptr)
        : CaptureRenderer(phr), m_subtype(subtype), m_format(format ? *format : GUID_NULL)
    {
    }
    // The connection then settles on a type this test chose, whatever else the decoder offers.
    // S_FALSE is a refusal, although SUCCEEDED would let it pass, so callers have to compare with
    // S_OK.
    HRESULT CheckMediaType(const CMediaType* pmt) override
    {
        if (m_format != GUID_NULL && *pmt->FormatType() != m_format)
            return S_FALSE;
        return *pmt->Type() == MEDIATYPE_Video && *pmt->Subtype() == m_subtype ? S_OK : S_FALSE;
    }

private:
    GUID m_subtype;
    GUID m_format;
};

// One playback graph for one Build call: a scripted source, the decoder, a capturing renderer and,
// for interleaved input, the splitter with a second renderer for its sound. The graph is declared
// first and so destroyed last, after the references below it are released.
struct DecodeGraph {
    Graph graph;
    ScriptSource* source = nullptr;
    CComPtr<IBaseFilter> splitter;
    CComPtr<IBaseFilter> decoder;
    // Plain pointers give access to the test classes' own methods; the references in sourceRef,
    // videoRef and audioRef are what keep these filters alive.
    CaptureRenderer* video = nullptr;
    // Stays null when the frames go straight to the decoder or the splitter has no second output,
    // so tests check it before use.
    CaptureRenderer* audio = nullptr;
    CComPtr<IBaseFilter> sourceRef, videoRef, audioRef;

    // Interleaved frames through the splitter (audio captured too), or video frames straight in.
    // The pictures come in the subtype given, else in RGB32.
    HRESULT Build(const std::vector<dvtest::Frame>& frames, bool interleaved, int resolution = DVRESOLUTION_FULL,
                  const GUID* subtype = nullptr, const GUID* format = nullptr)
    {
        HRESULT hr = S_OK;
        // The first frame decides between PAL and NTSC for the whole script, so the vector must
        // hold at least one frame and should not mix the two systems.
        const bool pal = dvdif::IsPal(frames[0].data());
        CMediaType mt = interleaved ? dvtest::InterleavedType(frames[0]) : dvtest::DvVideoType(pal);
        // Frame durations are in units of 100 ns: 400000 is 40 ms, or 25 pictures a second, and
        // 333667 is about 33.37 ms, or 29.97 a second.
        source = new ScriptSource(&hr, mt, dvtest::FrameScript(frames, pal ? 400000 : 333667), 4, 144000);
        sourceRef = source;
        video = new PictureRenderer(&hr, subtype ? *subtype : MEDIASUBTYPE_RGB32, format);
        videoRef = video;
        graph.Add(source, "Source");
        CoCreateInstance(CLSID_DVVideoCodec, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&decoder));
        graph.Add(decoder, "DV Decoder");
        CComPtr<IIPDVDec> dec;
        decoder->QueryInterface(IID_PPV_ARGS(&dec));
        // The resolution is set before any pin is connected, so that the type agreed on the
        // decoder's output already has the chosen picture size.
        hr = dec->put_IPDisplay(resolution);
        if (FAILED(hr))
            return hr;
        graph.Add(video, "Video");
        if (interleaved) {
            CoCreateInstance(CLSID_DVSplitter, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&splitter));
            graph.Add(splitter, "DV Splitter");
            // The splitter's input goes first, because the outputs it has depend on the DVINFO in
            // the type it is connected with.
            hr = graph.Connect(source->Output(), PinOf(splitter, PINDIR_INPUT));
            if (FAILED(hr))
                return hr;
            hr = graph.Connect(PinOf(splitter, PINDIR_OUTPUT, 0), PinOf(decoder, PINDIR_INPUT));
            if (FAILED(hr))
                return hr;
            // Output 0 carries the video and output 1 the sound. PinOf gives null when there is no
            // such pin, and then the graph is built without an audio renderer.
            if (IPin* pAudio = PinOf(splitter, PINDIR_OUTPUT, 1)) {
                audio = new CaptureRenderer(&hr);
                audioRef = audio;
                graph.Add(audio, "Audio");
                hr = graph.Connect(pAudio, audio->Input());
                if (FAILED(hr))
                    return hr;
            }
        } else {
            hr = graph.Connect(source->Output(), PinOf(decoder, PINDIR_INPUT));
            if (FAILED(hr))
                return hr;
        }
        // The picture connection comes last and its result is Build's result, so a subtype or
        // format on which decoder and renderer cannot agree reaches the caller as something other
        // than S_OK.
        return graph.Connect(PinOf(decoder, PINDIR_OUTPUT), video->Input());
    }
};

// Puts the sound of all samples end to end, so that a comparison with ffmpeg's output does not
// depend on how the splitter cuts it into samples.
std::vector<BYTE> Join(const std::vector<Received>& samples)
{
    std::vector<BYTE> all;
    for (const Received& r : samples)
        all.insert(all.end(), r.data.begin(), r.data.end());
    return all;
}

// The parameter is true for PAL and false for NTSC; every TEST_P of this suite runs once with
// each.
class DvDecodeGraph : public ::testing::TestWithParam<bool> {};

TEST_P(DvDecodeGraph, RawDvDecodesAsFfmpegDoesWithItsAudio)
{
    const bool pal = GetParam();
    auto path = dvtest::RawDvClip(pal, 6);
    ASSERT_FALSE(path.empty());
    auto frames = dvtest::ReadRawFrames(path);
    ASSERT_EQ(frames.size(), 6u);
    DecodeGraph g;
    ASSERT_EQ(g.Build(frames, true), S_OK);
    // Samples are read after the run has completed; anything but EC_COMPLETE, such as an abort,
    // ends the test here.
    ASSERT_EQ(g.graph.RunToEnd(), EC_COMPLETE);

    auto pictures = g.video->Samples();
    ASSERT_EQ(pictures.size(), frames.size());
    const int height = pal ? 576 : 480;
    auto reference = dvtest::FfmpegPictures(path, 720, height);
    ASSERT_EQ(reference.size(), frames.size());
    for (size_t n = 0; n < frames.size(); ++n) {
        // Equal sizes are required first, because Psnr is given one length for both buffers.
        ASSERT_EQ(reference[n].size(), pictures[n].data.size());
        // With a peak of 255, 40 dB means a mean squared error of 65025 / 10000, about 6.5, or
        // some 2.5 steps per byte. That leaves room for rounding in the RGB conversion but not for
        // a wrong block or a shifted picture.
        EXPECT_GE(dvtest::Psnr(reference[n].data(), pictures[n].data.data(), reference[n].size()), 40.0) << n;
    }

    ASSERT_NE(g.audio, nullptr);
    auto pcm = Join(g.audio->Samples());
    auto expected = dvtest::FfmpegAudio(path);
    // The expected sound is counted in 16-bit values and pcm in bytes, hence the factor of two.
    // The check also keeps the memcmp below inside both buffers.
    ASSERT_EQ(pcm.size(), expected.size() * 2);
    EXPECT_EQ(std::memcmp(pcm.data(), expected.data(), pcm.size()), 0);
}

TEST_P(DvDecodeGraph, Type1AviThroughTheSplitter)
{
    const bool pal = GetParam();
    auto path = dvtest::Type1AviClip(pal, 5);
    ASSERT_FALSE(path.empty());
    dvtest::AviFile avi;
    ASSERT_TRUE(dvtest::ReadAvi(path, &avi));
    // A type 1 AVI has a single stream whose chunks are whole DV frames with the sound inside
    // them. They can therefore take the same interleaved path through the splitter as raw DV.
    auto frames = dvtest::StreamChunks(avi.streams[0]);
    ASSERT_EQ(frames.size(), 5u);
    DecodeGraph g;
    ASSERT_EQ(g.Build(frames, true), S_OK);
    ASSERT_EQ(g.graph.RunToEnd(), EC_COMPLETE);
    auto pictures = g.video->Samples();
    auto reference = dvtest::FfmpegPictures(path, 720, pal ? 576 : 480);
    // The picture count is asserted before the loop, which indexes both vectors up to the
    // reference's size.
    ASSERT_EQ(pictures.size(), reference.size());
    for (size_t n = 0; n < reference.size(); ++n)
        EXPECT_GE(dvtest::Psnr(reference[n].data(), pictures[n].data.data(), reference[n].size()), 40.0) << n;
    ASSERT_NE(g.audio, nullptr);
    auto pcm = Join(g.audio->Samples());
    auto expected = dvtest::FfmpegAudio(path);
    ASSERT_EQ(pcm.size(), expected.size() * 2);
    EXPECT_EQ(std::memcmp(pcm.data(), expected.data(), pcm.size()), 0);
}

TEST_P(DvDecodeGraph, VideoOfAType2Avi)
{
    const bool pal = GetParam();
    auto path = dvtest::Type2AviClip(pal, 5);
    ASSERT_FALSE(path.empty());
    dvtest::AviFile avi;
    ASSERT_TRUE(dvtest::ReadAvi(path, &avi));
    // A type 2 AVI stores the sound a second time as a stream of its own. Only the chunks of
    // stream 0 are played here, as plain video, so Build is called without the splitter.
    ASSERT_EQ(avi.streams.size(), 2u);
    auto frames = dvtest::StreamChunks(avi.streams[0]);
    ASSERT_EQ(frames.size(), 5u);
    DecodeGraph g;
    ASSERT_EQ(g.Build(frames, false), S_OK);
    ASSERT_EQ(g.graph.RunToEnd(), EC_COMPLETE);
    auto pictures = g.video->Samples();
    auto reference = dvtest::FfmpegPictures(path, 720, pal ? 576 : 480);
    ASSERT_EQ(pictures.size(), reference.size());
    for (size_t n = 0; n < reference.size(); ++n)
        EXPECT_GE(dvtest::Psnr(reference[n].data(), pictures[n].data.data(), reference[n].size()), 40.0) << n;
}

TEST_P(DvDecodeGraph, HalfResolution)
{
    const bool pal = GetParam();
    auto path = dvtest::RawDvClip(pal, 4);
    auto frames = dvtest::ReadRawFrames(path);
    DecodeGraph g;
    ASSERT_EQ(g.Build(frames, false, DVRESOLUTION_HALF), S_OK);
    AM_MEDIA_TYPE mt{};
    // The type is looked at before the run, to show that the half size is settled when the pins
    // connect. ConnectionMediaType hands out a copy with its own format block, which FreeMediaType
    // has to release.
    ASSERT_EQ(PinOf(g.decoder, PINDIR_OUTPUT)->ConnectionMediaType(&mt), S_OK);
    KobuPictureLayout layout;
    ASSERT_TRUE(KobuGetPictureLayout(mt, &layout));
    // Half applies to both directions: 720x576 becomes 360x288 and 720x480 becomes 360x240, while
    // the frame duration stays as it was.
    EXPECT_EQ(layout.width, 360);
    EXPECT_EQ(layout.height, pal ? 288 : 240);
    EXPECT_EQ(KobuAvgTimePerFrame(mt), pal ? 400000 : 333667);
    FreeMediaType(mt);
    ASSERT_EQ(g.graph.RunToEnd(), EC_COMPLETE);
    auto pictures = g.video->Samples();
    auto reference = dvtest::FfmpegPictures(path, 360, pal ? 288 : 240, 1);
    ASSERT_EQ(pictures.size(), reference.size());

    for (size_t n = 0; n < reference.size(); ++n)
        EXPECT_GE(dvtest::Psnr(reference[n].data(), pictures[n].data.data(), reference[n].size()), 40.0) << n;
}

TEST_P(DvDecodeGraph, PackedYuvAsFfmpegPacksIt)
{
    const bool pal = GetParam();
    auto path = dvtest::RawDvClip(pal, 3);
    auto frames = dvtest::ReadRawFrames(path);
    const int height = pal ? 576 : 480;
    // Each subtype is paired with ffmpeg's name for the same byte order: YUY2 stores Y U Y V and
    // UYVY stores U Y V Y. A swapped pair would have the right size but fail the PSNR limit.
    const struct {
        const GUID* subtype;
        const char* ffmpegFormat;
    } kCases[] = {{&MEDIASUBTYPE_YUY2, "yuyv422"}, {&MEDIASUBTYPE_UYVY, "uyvy422"}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.ffmpegFormat);
        // Each case gets a fresh graph, since the renderer's subtype is fixed when it is
        // constructed.
        DecodeGraph g;
        ASSERT_EQ(g.Build(frames, false, DVRESOLUTION_FULL, c.subtype), S_OK);
        ASSERT_EQ(g.graph.RunToEnd(), EC_COMPLETE);
        auto pictures = g.video->Samples();
        auto reference = dvtest::FfmpegPictures(path, 720, height, 0, c.ffmpegFormat);
        ASSERT_EQ(pictures.size(), frames.size());
        ASSERT_EQ(reference.size(), frames.size());
        for (size_t n = 0; n < reference.size(); ++n) {
            ASSERT_EQ(pictures[n].data.size(), reference[n].size());
            EXPECT_GE(dvtest::Psnr(reference[n].data(), pictures[n].data.data(), reference[n].size(), false), 40.0)
                << n;
        }
    }
}

TEST_P(DvDecodeGraph, PlanarPicturesAreTheCodecsOwnPlanes)
{
    const bool pal = GetParam();
    auto path = dvtest::RawDvClip(pal, 3);
    auto frames = dvtest::ReadRawFrames(path);
    DecodeGraph g;
    ASSERT_EQ(g.Build(frames, false, DVRESOLUTION_FULL, &KobuDvPlanarSubtype(pal)), S_OK);
    ASSERT_EQ(g.graph.RunToEnd(), EC_COMPLETE);
    auto pictures = g.video->Samples();
    // DV at this rate keeps its colour as 4:2:0 in PAL and 4:1:1 in NTSC, so these formats need no
    // resampling, and equality can be asked for instead of a PSNR limit.
    auto reference = dvtest::FfmpegPictures(path, 720, pal ? 576 : 480, 0, pal ? "yuv420p" : "yuv411p");
    ASSERT_EQ(pictures.size(), frames.size());
    ASSERT_EQ(reference.size(), frames.size());
    // The same codec's planes, untouched by any conversion.
    for (size_t n = 0; n < reference.size(); ++n)
        EXPECT_TRUE(pictures[n].data == reference[n]) << n;

    // Only whole pictures of the input's own system.
    DecodeGraph half;
    // Both refusals are checked on Build alone; the graphs are never run.
    EXPECT_NE(half.Build(frames, false, DVRESOLUTION_HALF, &KobuDvPlanarSubtype(pal)), S_OK);
    DecodeGraph other;
    EXPECT_NE(other.Build(frames, false, DVRESOLUTION_FULL, &KobuDvPlanarSubtype(!pal)), S_OK);
}

INSTANTIATE_TEST_SUITE_P(PalAndNtsc, DvDecodeGraph, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Pal" : "Ntsc"; });

TEST(DvDecodeGraph, AFrameThatDoesNotDecodeRepeatsTheLastPicture)
{
    auto frames = dvtest::ReadRawFrames(dvtest::RawDvClip(true, 4));
    // The frame keeps its size, so it still travels as an ordinary sample, but all its block
    // headers are gone. It is the third of four, with good pictures on both sides.
    frames[2].assign(frames[2].size(), 0x00);
    DecodeGraph g;
    ASSERT_EQ(g.Build(frames, false), S_OK);
    ASSERT_EQ(g.graph.RunToEnd(), EC_COMPLETE);
    auto pictures = g.video->Samples();
    ASSERT_EQ(pictures.size(), 4u);
    // The bad frame still yields a picture, so the count stays at four and the timing has no gap;
    // its content is that of the frame before.
    EXPECT_EQ(pictures[2].data, pictures[1].data);
    // The next good frame must differ again, which shows that the decoder went on decoding and did
    // not stay with the repeated picture.
    EXPECT_NE(pictures[3].data, pictures[1].data);
}

// The aspect the decoder's first type tells: 4:3 until a frame says 16:9, then the type of the
// frame's picture changes with it, at any picture size and also within a stream.
TEST(DvDecodeGraph, TellsTheAspectTheFramesSay)
{
    const struct {
        bool pal;
        int resolution;
        const char* first;
        const char* then;  // frames of another aspect after the first ones (null: none)
        DWORD x, y;        // the aspect of the last picture
    } kCases[] = {
        {true, DVRESOLUTION_FULL, "4:3", nullptr, 4, 3},   {true, DVRESOLUTION_FULL, "16:9", nullptr, 16, 9},
        {false, DVRESOLUTION_FULL, "16:9", nullptr, 16, 9}, {true, DVRESOLUTION_HALF, "16:9", nullptr, 16, 9},
        {true, DVRESOLUTION_FULL, "4:3", "16:9", 16, 9},   {false, DVRESOLUTION_HALF, "16:9", "4:3", 4, 3},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.pal ? "PAL " : "NTSC ") + c.first + (c.then ? std::string(" then ") + c.then : "") +
                     (c.resolution == DVRESOLUTION_HALF ? " half" : " full"));
        auto frames = dvtest::ReadRawFrames(dvtest::RawDvClipOfAspect(c.pal, 2, c.first));
        ASSERT_EQ(frames.size(), 2u);
        if (c.then) {
            auto more = dvtest::ReadRawFrames(dvtest::RawDvClipOfAspect(c.pal, 2, c.then));
            // Appended frames make the aspect change in mid-stream: two frames of the first kind,
            // then two of the other, four in all.
            frames.insert(frames.end(), more.begin(), more.end());
        }
        // The renderers take the codec's planes at full size, RGB32 at half.
        const GUID subtype = c.resolution == DVRESOLUTION_FULL ? KobuDvPlanarSubtype(c.pal) : MEDIASUBTYPE_RGB32;
        DecodeGraph g;
        ASSERT_EQ(g.Build(frames, false, c.resolution, &subtype), S_OK);
        AM_MEDIA_TYPE mt{};
        // Asked before any frame has flowed, so the answer is 4:3 even for the cases whose clip is
        // 16:9 from its first frame.
        ASSERT_EQ(g.video->Input()->ConnectionMediaType(&mt), S_OK);
        DWORD x = 0, y = 0;
        EXPECT_TRUE(KobuPictureAspect(mt, &x, &y));
        // Both numbers are checked as one: 4:3 gives 43 and 16:9 gives 169, so a mix-up of the two
        // aspects cannot pass.
        EXPECT_EQ(x * 10 + y, 4u * 10 + 3) << x << ":" << y;
        FreeMediaType(mt);

        ASSERT_EQ(g.graph.RunToEnd(), EC_COMPLETE);
        EXPECT_EQ(g.video->Samples().size(), frames.size());
        // The same pin is asked again after the run. A different answer now means that the type
        // changed while the graph was streaming, without a reconnection by the test.
        ASSERT_EQ(g.video->Input()->ConnectionMediaType(&mt), S_OK);
        EXPECT_TRUE(KobuPictureAspect(mt, &x, &y));
        EXPECT_EQ(x * 10 + y, c.x * 10 + c.y) << x << ":" << y;
        KobuPictureLayout layout;
        // The planar types have a layout function of their own, so the choice has to follow the
        // subtype picked above. The width shows that the new aspect left the picture size alone.
        EXPECT_TRUE(c.resolution == DVRESOLUTION_FULL ? KobuDvPlanarLayout(mt, &layout) : KobuGetPictureLayout(mt, &layout));
        EXPECT_EQ(layout.width, c.resolution == DVRESOLUTION_FULL ? 720 : 360);
        FreeMediaType(mt);
    }
}

// A filter that takes only a VIDEOINFOHEADER still finds the same pictures.
TEST(DvDecodeGraph, PicturesWithoutTheAspectForFiltersThatTakeOnlyThose)
{
    const bool pal = true;
    auto frames = dvtest::ReadRawFrames(dvtest::RawDvClipOfAspect(pal, 2, "16:9"));
    DecodeGraph g;
    // VIDEOINFOHEADER has no aspect fields, unlike VIDEOINFOHEADER2. The clip is 16:9 on purpose:
    // the decoder has an aspect to tell, and must still deliver every picture in the format this
    // renderer accepts.
    ASSERT_EQ(g.Build(frames, false, DVRESOLUTION_FULL, &KobuDvPlanarSubtype(pal), &FORMAT_VideoInfo), S_OK);
    ASSERT_EQ(g.graph.RunToEnd(), EC_COMPLETE);
    EXPECT_EQ(g.video->Samples().size(), frames.size());
    AM_MEDIA_TYPE mt{};
    ASSERT_EQ(g.video->Input()->ConnectionMediaType(&mt), S_OK);
    EXPECT_EQ(mt.formattype, FORMAT_VideoInfo);
    FreeMediaType(mt);
}

TEST(DvDecodeGraph, IntelligentConnectionFindsTheDecoderByItsName)
{
    auto frames = dvtest::ReadRawFrames(dvtest::RawDvClip(true, 2));
    Graph g;
    HRESULT hr = S_OK;
    auto* source = new ScriptSource(&hr, dvtest::InterleavedType(frames[0]), dvtest::FrameScript(frames, 400000), 4,
                                    144000);
    CComPtr<IBaseFilter> sourceRef(source);
    auto* video = new PictureRenderer(&hr);
    CComPtr<IBaseFilter> videoRef(video);
    g.Add(source, "Source");
    g.Add(video, "Video");
    // From interleaved DV to pictures: the splitter and the decoder come in by themselves.
    ASSERT_EQ(g.builder->Connect(source->Output(), video->Input()), S_OK);
    CComPtr<IBaseFilter> splitter, decoder;
    EXPECT_EQ(g.builder->FindFilterByName("DV Splitter", &splitter), S_OK);
    EXPECT_EQ(g.builder->FindFilterByName("DV Decoder", &decoder), S_OK);
    ASSERT_EQ(g.RunToEnd(), EC_COMPLETE);
    EXPECT_EQ(video->Samples().size(), frames.size());
}

TEST(DvDecoderWorkers, AsManyAsTheProcessorsOfTheAffinityMask)
{
    HRESULT hr = S_OK;
    CDVVideoDecoder decoder(nullptr, &hr);
    // One worker for each processor the mask allows, up to eight: a mask of 4 gives 4 workers, a
    // mask of 32 gives 8.
    EXPECT_EQ(decoder.WorkerCount(), std::min(KobuAffinityProcessorCount(), 8));
}

TEST(DvDecoderWorkers, OneOnASingleProcessorMask)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    ASSERT_EQ(::sched_getaffinity(0, sizeof set, &set), 0);
    int first = 0;
    // Searches for a processor this process may use, since processor 0 need not be in the mask,
    // for instance in a container.
    while (first < CPU_SETSIZE && !CPU_ISSET(first, &set))
        ++first;
    ASSERT_LT(first, CPU_SETSIZE);
    // Zero is not a valid outcome, so if the thread cannot narrow its mask and returns early, the
    // check at the end fails instead of passing unnoticed.
    int workers = 0;
    // A thread of its own, so that the test program keeps its processors.
    std::thread narrowed([&] {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(first, &one);
        // A pid of 0 means the calling thread. The mask is narrowed before the decoder is
        // constructed, so the decoder sees one processor from the start.
        if (::sched_setaffinity(0, sizeof one, &one) != 0)
            return;
        HRESULT hr = S_OK;
        CDVVideoDecoder decoder(nullptr, &hr);
        workers = decoder.WorkerCount();
    });
    // The lambda writes workers by reference, so the join must come before the value is read.
    narrowed.join();
    EXPECT_EQ(workers, 1);
}

TEST(DvSplitter, AudioPinsFollowTheDvInfo)
{
    auto frames = dvtest::ReadRawFrames(dvtest::RawDvClip(true, 2));
    CMediaType mt = dvtest::InterleavedType(frames[0]);
    auto* info = reinterpret_cast<DVINFO*>(mt.Format());
    // Bits 8 to 11 of the source pack hold the audio mode. The second row sets them all, giving
    // 0xF, while the third has them at zero and every other bit at one. The output count includes
    // the video pin, so 2 means video and sound.
    struct Row {
        DWORD source;
        int outputs;
    } rows[] = {
        {info->dwDVAAuxSrc, 2},
        {info->dwDVAAuxSrc | 0x0F00, 1},  // the first audio mode says no audio: no audio pin
        {0xFFFFF0FF, 2},                  // the connector's repair of a missing pack
    };
    for (const Row& row : rows) {
        // The copy has a format block of its own, so changing the pack for one row leaves mt as it
        // was for the next.
        CMediaType type = mt;
        reinterpret_cast<DVINFO*>(type.Format())->dwDVAAuxSrc = row.source;
        Graph g;
        HRESULT hr = S_OK;
        // The script is empty because the graph is only connected, not run.
        auto* source = new ScriptSource(&hr, type, {}, 1, 144000);
        CComPtr<IBaseFilter> sourceRef(source);
        CComPtr<IBaseFilter> splitter;
        CoCreateInstance(CLSID_DVSplitter, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&splitter));
        g.Add(source, "Source");
        g.Add(splitter, "DV Splitter");
        ASSERT_EQ(g.Connect(source->Output(), PinOf(splitter, PINDIR_INPUT)), S_OK) << std::hex << row.source;
        int outputs = 0;
        // Counts upward until PinOf finds no further output and returns null.
        while (PinOf(splitter, PINDIR_OUTPUT, outputs))
            ++outputs;
        EXPECT_EQ(outputs, row.outputs) << std::hex << row.source;
        // Only interleaved dvsd with a DVINFO goes in.
        CMediaType video = dvtest::DvVideoType(true);
        EXPECT_NE(PinOf(splitter, PINDIR_INPUT)->QueryAccept(&video), S_OK);
    }
}

TEST(DvSplitter, PinsHeldFromAnEnumerationOutliveTheInputsDisconnection)
{
    // A graph removing the splitter enumerates its pins, then disconnects them: the unconnected
    // audio pin that the input's disconnection takes away must still answer its release.
    auto frames = dvtest::ReadRawFrames(dvtest::RawDvClip(true, 2));
    Graph g;
    HRESULT hr = S_OK;
    auto* source = new ScriptSource(&hr, dvtest::InterleavedType(frames[0]), {}, 1, 144000);
    CComPtr<IBaseFilter> sourceRef(source);
    CComPtr<IBaseFilter> splitter;
    CoCreateInstance(CLSID_DVSplitter, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&splitter));
    g.Add(source, "Source");
    g.Add(splitter, "DV Splitter");
    ASSERT_EQ(g.Connect(source->Output(), PinOf(splitter, PINDIR_INPUT)), S_OK);
    std::vector<CComPtr<IPin>> held;
    CComPtr<IEnumPins> pins;
    splitter->EnumPins(&pins);
    // Each pin is copied into held, which adds a reference, and then released so that the pointer
    // is empty before Next writes into it again.
    for (CComPtr<IPin> pin; pins->Next(1, &pin, nullptr) == S_OK; pin.Release())
        held.push_back(pin);
    // The input, the video output and the audio output.
    ASSERT_EQ(held.size(), 3u);
    EXPECT_EQ(g.builder->RemoveFilter(splitter), S_OK);
    for (auto& pin : held) {
        PIN_DIRECTION direction;
        EXPECT_EQ(pin->QueryDirection(&direction), S_OK);
        // Released here one at a time, while the splitter itself is still referenced, so that a
        // pin already destroyed would show up inside this test.
        pin.Release();
    }
}

} // namespace
