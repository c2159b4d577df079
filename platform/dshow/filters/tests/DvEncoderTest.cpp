// The DV encoder: frames of the format's size and DIF layout, stable over decode and re-encode,
// and its format choices.

#include "dshow/testsupport/DvTestFiles.h"

#include "com/ComPtr.h"
#include "dshow/filters/DvDif.h"
#include "dshow/filters/DvEncoder.h"
#include "dshow/base/DvPlanarPicture.h"
#include "dshow/base/VideoFormats.h"
#include "fixtures/Tools.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

using namespace scripted;

namespace {

// DV frames → decoder → RGB24 (or the codec's own planes) → encoder → the re-encoded frames.
std::vector<dvtest::Frame> Reencode(const std::vector<dvtest::Frame>& frames, bool pal, bool planar = false)
{
    // Checks in here are EXPECT, because ASSERT cannot be used in a function that returns a value.
    // After a failed step the function goes on and may return too few frames, so callers compare
    // the count first.
    Graph graph;
    HRESULT hr = S_OK;
    auto* source = new ScriptSource(&hr, dvtest::DvVideoType(pal), dvtest::FrameScript(frames, pal ? 400000 : 333667),
                                    4, 144000);
    CComPtr<IBaseFilter> sourceRef(source);
    auto* capture = new CaptureRenderer(&hr);
    CComPtr<IBaseFilter> captureRef(capture);
    CComPtr<IBaseFilter> decoder, encoder;
    CoCreateInstance(CLSID_DVVideoCodec, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&decoder));
    CoCreateInstance(CLSID_DVVideoEnc, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&encoder));
    CComPtr<IDVEnc> dvenc;
    encoder->QueryInterface(IID_PPV_ARGS(&dvenc));
    // The encoder takes pictures only of the system it is set to, so this has to come before its
    // input is connected.
    EXPECT_EQ(dvenc->put_IFormatResolution(pal ? DVENCODERVIDEOFORMAT_PAL : DVENCODERVIDEOFORMAT_NTSC,
                                           DVENCODERFORMAT_DVSD, DVRESOLUTION_FULL, FALSE, nullptr),
              S_OK);
    graph.Add(source, "Source");
    graph.Add(decoder, "DV Decoder");
    graph.Add(encoder, "DV Encoder");
    graph.Add(capture, "Out");
    EXPECT_EQ(graph.Connect(source->Output(), PinOf(decoder, PINDIR_INPUT)), S_OK);
    CMediaType picture;
    if (planar)
        KobuFillDvPlanarType(&picture, KobuDvPlanarSubtype(pal), 720, pal ? 576 : 480, pal ? 400000 : 333667);
    else
        KobuFillVideoType(&picture, MEDIASUBTYPE_RGB24, 720, pal ? 576 : 480, pal ? 400000 : 333667);
    // ConnectDirect with a complete type fixes the picture format between the two filters and
    // keeps the builder from inserting a converter, which would alter the planes in the planar
    // case.
    EXPECT_EQ(graph.builder->ConnectDirect(PinOf(decoder, PINDIR_OUTPUT), PinOf(encoder, PINDIR_INPUT), &picture),
              S_OK);
    EXPECT_EQ(graph.Connect(PinOf(encoder, PINDIR_OUTPUT), capture->Input()), S_OK);
    EXPECT_EQ(graph.RunToEnd(), EC_COMPLETE);
    std::vector<dvtest::Frame> out;
    // Each captured sample is taken as one whole DV frame.
    for (const Received& r : capture->Samples())
        out.push_back(r.data);
    return out;
}

// True stands for PAL and false for NTSC, as in the parameter names at the end of the suite.
class DvEncodeGraph : public ::testing::TestWithParam<bool> {};

TEST_P(DvEncodeGraph, EncodeDecodeEncodeKeepsSizeAndLayout)
{
    const bool pal = GetParam();
    auto clip = dvtest::RawDvClip(pal, 5);
    auto original = dvtest::ReadRawFrames(clip);
    ASSERT_EQ(original.size(), 5u);
    auto first = Reencode(original, pal);
    ASSERT_EQ(first.size(), original.size());
    // The second pass starts from our own encoder's output, so it also shows that the decoder
    // accepts those frames.
    auto second = Reencode(first, pal);
    ASSERT_EQ(second.size(), first.size());
    for (size_t i = 0; i < first.size(); ++i) {
        ASSERT_EQ(first[i].size(), size_t(dvdif::FrameSize(pal)));
        ASSERT_EQ(second[i].size(), first[i].size());
        // Pixels may shift a little in each generation, so the block layout is compared and not
        // the content: second against first, and first against ffmpeg's original.
        EXPECT_EQ(dvtest::DifLayout(second[i]), dvtest::DifLayout(first[i])) << i;
        EXPECT_EQ(dvtest::DifLayout(first[i]), dvtest::DifLayout(original[i])) << i;
    }
    // The video blocks sit where a copy at fixed offsets expects them: nine runs of 15 blocks from
    // byte 560 of every sequence.
    for (int seq = 0; seq < dvdif::Sequences(LONG(first[0].size())); ++seq)
        for (int run = 0; run < 9; ++run)
            for (int block = 0; block < 15; ++block)
                EXPECT_EQ(first[0][size_t(seq * 12000 + 560 + run * 1280 + block * 80)] & 0xF0, 0x90);

    // ffmpeg decodes the encoded frames.
    auto path = fixtures::ScratchDir(pal ? "dvenc-pal" : "dvenc-ntsc") / "out.dv";
    {
        // The inner block closes the stream, and so flushes it, before ffprobe opens the file.
        std::ofstream out(path, std::ios::binary);
        for (const auto& f : first)
            out.write(reinterpret_cast<const char*>(f.data()), std::streamsize(f.size()));
    }
    // With -count_frames ffprobe reads through the stream and counts the frames it decodes instead
    // of trusting a header. For PAL the expected line is "dvvideo,720,576,5".
    auto r = fixtures::RunProgram({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v", "-show_entries",
                                   "stream=codec_name,width,height,nb_read_frames", "-of", "csv=p=0", path.string()});
    EXPECT_EQ(r.out, std::string("dvvideo,720,") + (pal ? "576" : "480") + ",5\n");
}

TEST_P(DvEncodeGraph, PlanarPicturesEncodeAsFfmpegEncodesThem)
{
    const bool pal = GetParam();
    auto clip = dvtest::RawDvClip(pal, 12);
    auto original = dvtest::ReadRawFrames(clip);
    // More frames than the workers hold, so that they come out of several at once, in order.
    auto ours = Reencode(original, pal, true);
    auto path = fixtures::ScratchDir(pal ? "dvenc-planar-pal" : "dvenc-planar-ntsc") / "ffmpeg.dv";
    // The sound is dropped because only video blocks are compared. The rawvideo output writes the
    // DV frames back to back with no container, which is what ReadRawFrames cuts apart.
    auto r = fixtures::RunProgram({"ffmpeg", "-v", "error", "-y", "-i", clip.string(), "-an", "-c:v", "dvvideo", "-f",
                                   "rawvideo", path.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    auto theirs = dvtest::ReadRawFrames(path);
    ASSERT_EQ(ours.size(), original.size());
    ASSERT_EQ(theirs.size(), original.size());
    // The same codec on the same planes: the video blocks are ffmpeg's byte for byte.
    for (size_t n = 0; n < ours.size(); ++n) {
        ASSERT_EQ(ours[n].size(), theirs[n].size());
        // Counts differing runs, not bytes: nine runs in each sequence of 12000 bytes, so at most
        // 108 in a PAL frame of 12 sequences and 90 in an NTSC frame of 10.
        size_t differing = 0;
        // A run is 15 blocks of 80 bytes, or 1200. The step of 1280 passes over the audio block
        // between runs, and the last run starts at 10800 and ends exactly at 12000. Headers,
        // subcode and sound are left out, as they may differ from ffmpeg's.
        for (size_t seq = 0; seq < ours[n].size(); seq += 12000)
            for (size_t run = 560; run <= 10800; run += 1280)
                differing += std::memcmp(&ours[n][seq + run], &theirs[n][seq + run], 1200) != 0;
        EXPECT_EQ(differing, 0u) << "frame " << n;
    }
}

INSTANTIATE_TEST_SUITE_P(PalAndNtsc, DvEncodeGraph, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Pal" : "Ntsc"; });

TEST(DvEncoder, FormatChoices)
{
    CComPtr<IBaseFilter> encoder;
    ASSERT_EQ(CoCreateInstance(CLSID_DVVideoEnc, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&encoder)), S_OK);
    CComPtr<IDVEnc> dvenc;
    ASSERT_EQ(encoder->QueryInterface(IID_PPV_ARGS(&dvenc)), S_OK);
    // The order of the rows matters. NTSC is the last choice accepted, and the three refused ones
    // after it must leave that setting untouched, which the getter below confirms.
    struct Row {
        int video, dv, resolution;
        HRESULT expected;
    } rows[] = {
        {DVENCODERVIDEOFORMAT_PAL, DVENCODERFORMAT_DVSD, DVRESOLUTION_FULL, S_OK},
        {DVENCODERVIDEOFORMAT_NTSC, DVENCODERFORMAT_DVSD, DVENCODERRESOLUTION_720x480, S_OK},
        {1999, DVENCODERFORMAT_DVSD, DVENCODERRESOLUTION_720x480, E_INVALIDARG},
        {DVENCODERVIDEOFORMAT_PAL, DVENCODERFORMAT_DVHD, DVENCODERRESOLUTION_720x480, E_INVALIDARG},
        {DVENCODERVIDEOFORMAT_PAL, DVENCODERFORMAT_DVSD, DVENCODERRESOLUTION_360x240, E_INVALIDARG},
    };
    for (const Row& row : rows)
        EXPECT_EQ(dvenc->put_IFormatResolution(row.video, row.dv, row.resolution, FALSE, nullptr), row.expected)
            << row.video << " " << row.dv << " " << row.resolution;
    int video = 0, dv = 0, resolution = 0;
    ASSERT_EQ(dvenc->get_IFormatResolution(&video, &dv, &resolution, FALSE, nullptr), S_OK);
    EXPECT_EQ(video, DVENCODERVIDEOFORMAT_NTSC);
    EXPECT_EQ(dv, DVENCODERFORMAT_DVSD);

    // NTSC chosen: a 576-line picture is refused, a 480-line one taken.
    CMediaType pal, ntsc;
    KobuFillVideoType(&pal, MEDIASUBTYPE_RGB24, 720, 576, 400000);
    KobuFillVideoType(&ntsc, MEDIASUBTYPE_RGB24, 720, 480, 333667);
    // QueryAccept only asks and connects nothing, so one unconnected pin can be tried with both
    // types.
    IPin* input = PinOf(encoder, PINDIR_INPUT);
    EXPECT_NE(input->QueryAccept(&pal), S_OK);
    EXPECT_EQ(input->QueryAccept(&ntsc), S_OK);
}

}  // namespace
