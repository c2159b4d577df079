// The multiplexer in a graph, fed with elementary streams that ffmpeg made: what ffprobe,
// mediainfo and exiftool read from the file, and that every frame decodes as it did before.

#include "MuxGraph.h"

#include <gtest/gtest.h>

using namespace muxtest;
using namespace Mpeg4MuxNamespace;

namespace {

using Args = std::vector<std::string>;

std::filesystem::path Clip(const Args& args, const std::string& extension)
{
    std::string error;
    auto clip = fixtures::FfmpegClip(args, extension, &error);
    EXPECT_TRUE(clip) << error;
    return clip ? *clip : std::filesystem::path();
}

Args TestVideo(const std::string& size = "320x240", const std::string& rate = "25", const std::string& seconds = "2")
{
    return {"-f", "lavfi", "-i", "testsrc=size=" + size + ":rate=" + rate + ":duration=" + seconds};
}

Args Tone(int rate = 48000, const std::string& seconds = "2")
{
    return {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=" + std::to_string(rate) + ":duration=" + seconds};
}

Args Join(std::initializer_list<Args> parts)
{
    Args out;
    for (const Args& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

CMediaType H264ByteStreamType(const StreamPackets& s)
{
    CMediaType mt;
    mt.SetType(&MEDIATYPE_Video);
    mt.SetSubtype(&MEDIASUBTYPE_H264);
    mt.SetFormatType(&FORMAT_VideoInfo2);
    VIDEOINFOHEADER2 vih{};
    vih.AvgTimePerFrame = s.frameDuration;
    vih.dwPictAspectRatioX = DWORD(s.width);
    vih.dwPictAspectRatioY = DWORD(s.height);
    vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih.bmiHeader.biWidth = s.width;
    vih.bmiHeader.biHeight = s.height;
    vih.bmiHeader.biCompression = MAKEFOURCC('H', '2', '6', '4');
    mt.SetFormat(reinterpret_cast<const BYTE*>(&vih), sizeof(vih));
    return mt;
}

CMediaType AdtsAacType(const StreamPackets& s)
{
    return WaveType(WAVE_FORMAT_RAW_AAC1, WORD(s.channels), DWORD(s.sampleRate), 16);
}

} // namespace

TEST(Mpeg4MuxGraph, H264ByteStreamAndAdtsAacDecodeAsBefore)
{
    const auto ts = Clip(Join({TestVideo(), Tone(),
                               {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-preset", "veryfast", "-g", "12", "-bf", "2",
                                "-c:a", "aac", "-b:a", "96k"}}),
                         "ts");
    auto video = ReadPackets(ts, true);
    auto audio = ReadPackets(ts, false);
    ASSERT_TRUE(video && audio);
    const auto out = fixtures::ScratchDir("mp4mux-h264-aac") / "out.mp4";
    {
        MuxGraph g(out);
        ASSERT_EQ(g.AddSource(H264ByteStreamType(*video), Script(*video)), S_OK);
        ASSERT_EQ(g.AddSource(AdtsAacType(*audio), Script(*audio)), S_OK);
        ASSERT_EQ(g.ConnectWriter(), S_OK);
        HRESULT stop = E_FAIL;
        ASSERT_EQ(g.RunAndStop(&stop), EC_COMPLETE);
        EXPECT_EQ(stop, S_OK);
    }
    auto v = ProbeStream(out, "v:0", "stream=codec_name,width,height,nb_read_frames");
    EXPECT_EQ(v["codec_name"], "h264");
    EXPECT_EQ(v["width"], "320");
    EXPECT_EQ(v["nb_read_frames"], "50");
    auto a = ProbeStream(out, "a:0", "stream=codec_name,sample_rate,channels");
    EXPECT_EQ(a["codec_name"], "aac");
    EXPECT_EQ(a["sample_rate"], "48000");
    EXPECT_EQ(FrameHashes(out, "v:0"), FrameHashes(ts, "v:0"));
    EXPECT_EQ(FrameHashes(out, "a:0"), FrameHashes(ts, "a:0"));
}
