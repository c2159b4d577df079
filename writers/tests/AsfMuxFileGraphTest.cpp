// The WMV writer filter writing real pictures and sound into its file sink, judged by ffprobe,
// mediainfo and ffmpeg: the streams, frames and duration, the picture quality against the source,
// the audio as it came, the header's creator and aspect ratio, and the index.

#include "AsfMuxClip.h"
#include "MuxGraph.h"

#include "fixtures/Tools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

using namespace asftest;

namespace {

std::string HeaderBytes(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::string head(16384, '\0');
    in.read(head.data(), std::streamsize(head.size()));
    head.resize(size_t(in.gcount()));
    return head;
}

// The DWORD of a header attribute written as the name in UTF-16 and then its value.
std::optional<uint32_t> HeaderDword(const std::string& head, const std::string& name)
{
    std::string wide;
    for (char c : name)
        wide += std::string{c, '\0'};
    const size_t at = head.find(wide);
    if (at == std::string::npos || at + wide.size() + 6 > head.size())
        return std::nullopt;
    uint32_t v = 0;
    std::memcpy(&v, head.data() + at + wide.size() + 2, 4);  // after the name's terminating zero
    return v;
}

struct StreamCase {
    const char* name;
    LONG width, height;
    BYTE aspectX, aspectY;
    Sound sound;
    const char* audioCodec;
    const char* audioTag;
    const char* mediaInfoAudioId;
    const char* sar;
};

// How far, in the file's order, a packet of one stream is ahead of the last packet of the other.
struct Leads {
    double audio = 0, video = 0;
};
Leads PacketLeads(const std::filesystem::path& file)
{
    Leads leads;
    double last[2] = {0, 0};
    for (const std::string& line : fixtures::OutputLines(muxtest::Probe(
             file, {"-show_entries", "packet=stream_index,pts_time", "-of", "csv=p=0"}))) {
        const auto fields = fixtures::CsvFields(line);
        if (fields.size() < 2)
            continue;
        const int stream = std::stoi(fields[0]);
        const double t = std::stod(fields[1]);
        last[stream] = t;
        (stream == 0 ? leads.video : leads.audio) = std::max(stream == 0 ? leads.video : leads.audio, t - last[1 - stream]);
    }
    return leads;
}

void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

class AsfMuxFileGraph : public testing::TestWithParam<StreamCase> {};

} // namespace

TEST_P(AsfMuxFileGraph, WritesTheFramesAndTheSoundAsTheyCame)
{
    const StreamCase& c = GetParam();
    const int count = 25;
    const Frames frames = MakeFrames(c.width, c.height, count);
    const SoundTrack sound = MakeSound(c.sound, 1.0);
    const auto out = fixtures::ScratchDir(std::string("asf-file-") + c.name) / "out.wmv";
    WriterSettings settings;
    settings.aspectX = c.aspectX;
    settings.aspectY = c.aspectY;
    HRESULT stopped = E_FAIL;
    ASSERT_EQ(WriteFile(out, frames, &sound, settings, &stopped), EC_COMPLETE);
    EXPECT_EQ(stopped, S_OK);

    auto video = muxtest::ProbeStream(out, "v:0", "stream=codec_name,width,height,sample_aspect_ratio,nb_read_frames");
    EXPECT_EQ(video["codec_name"], "wmv2");
    EXPECT_EQ(video["width"], std::to_string(c.width));
    EXPECT_EQ(video["height"], std::to_string(c.height));
    EXPECT_EQ(video["nb_read_frames"], std::to_string(count));
    EXPECT_EQ(video["sample_aspect_ratio"], c.sar);
    auto audio = muxtest::ProbeStream(out, "a:0", "stream=codec_name,codec_tag");
    EXPECT_EQ(audio["codec_name"], c.audioCodec);
    EXPECT_EQ(audio["codec_tag"], c.audioTag);
    // The file lasts as long as its longer stream (AC-3 and MP3 frames end after the pictures).
    const REFERENCE_TIME end = std::max<REFERENCE_TIME>(count * frames.duration, sound.samples.back().stop.value_or(0));
    EXPECT_NEAR(std::stod(muxtest::Probe(out, {"-show_entries", "format=duration", "-of", "csv=p=0"})), end / 1e7,
                0.0015);
    EXPECT_EQ(muxtest::MediaInfo(out, "Video;%Format%"), "WMV2");
    EXPECT_EQ(muxtest::MediaInfo(out, "Audio;%CodecID%"), c.mediaInfoAudioId);
    const Leads leads = PacketLeads(out);
    EXPECT_LE(leads.audio, 0.5) << "audio within half a second of the video";
    EXPECT_LE(leads.video, 0.5) << "and video of the audio";
    EXPECT_EQ(muxtest::MediaInfo(out, "General;%Creator%"), "KOBU Pro");
    EXPECT_EQ(muxtest::Probe(out, {"-show_entries", "format_tags=Creator", "-of", "csv=p=0"}), "KOBU Pro\n");

    const std::vector<double> psnr = FramePsnr(out, frames, c.width, c.height);
    ASSERT_EQ(psnr.size(), size_t(count));
    EXPECT_GE(*std::min_element(psnr.begin(), psnr.end()), 40.0);
    if (c.sound == Sound::Pcm)
        EXPECT_EQ(DecodedPcm(out), sound.pcm);
    else
        EXPECT_EQ(AudioPacketHashes(out), SampleHashes(sound.samples));
    const std::string head = HeaderBytes(out);
    if (c.aspectX != c.aspectY) {
        EXPECT_EQ(HeaderDword(head, "AspectRatioX"), c.aspectX);
        EXPECT_EQ(HeaderDword(head, "AspectRatioY"), c.aspectY);
    } else {
        EXPECT_EQ(HeaderDword(head, "AspectRatioX"), std::nullopt);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, AsfMuxFileGraph,
    testing::Values(StreamCase{"Ntsc8by9Pcm", 720, 480, 8, 9, Sound::Pcm, "pcm_s16le", "0x0001", "1", "8:9"},
                    StreamCase{"Hdv4by3Ac3", 1440, 1080, 4, 3, Sound::Ac3, "ac3", "0x2000", "2000", "4:3"},
                    StreamCase{"FullHdMp3", 1920, 1080, 1, 1, Sound::Mp3, "mp3", "0x0055", "55", "N/A"},
                    StreamCase{"OddWidthPcm", 718, 404, 1, 1, Sound::Pcm, "pcm_s16le", "0x0001", "1", "N/A"}),
    [](const testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });
