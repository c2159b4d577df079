/*
 * Makes the pictures and sound for the graph tests, sends them through the filter and measures the
 * file that comes out. MakeFrames and MakeSound have ffmpeg produce the source material; Feed
 * connects it to a rig, the pictures through a FrameSource and the sound as scripted samples.
 * WriteFile sets up a rig with its file sink, feeds it and runs it to the end. The remaining
 * functions read the finished file back with ffmpeg or ffprobe and return PSNR values, hashes or
 * PCM for a test to compare with what was sent.
 */
#include "AsfMuxClip.h"

#include "MuxGraph.h"

#include "fixtures/FileContents.h"
#include "fixtures/Tools.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

extern "C" {
#include <libavutil/md5.h>
}

namespace asftest {

namespace {

// Delivers the frames from the base class's worker thread. m_next and the read position of m_file
// move together, one picture per sample, and both go back to the start when the thread starts
// playing.
class FramePin : public CSourceStream {
public:
    FramePin(CSource* filter, const Frames& frames, HRESULT* phr)
        : CSourceStream("Frame pin", phr, filter, "Out"), m_frames(frames), m_file(frames.raw, std::ios::binary)
    {
    }
    HRESULT GetMediaType(CMediaType* pmt) override
    {
        *pmt = Rgb24Type(m_frames.width, m_frames.height, m_frames.duration);
        return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override
    {
        props->cBuffers = 3;
        props->cbBuffer = Stride() * m_frames.height;
        props->cbAlign = 1;
        ALLOCATOR_PROPERTIES actual{};
        return alloc->SetProperties(props, &actual);
    }
    // Runs before the first FillBuffer of each run. The stream state is cleared before seeking
    // because a failed read in an earlier run would make the seek fail too.
    HRESULT OnThreadStartPlay() override
    {
        m_next = 0;
        m_file.clear();
        m_file.seekg(0);
        return DeliverNewSegment(0, MAX_TIME, 1.0);
    }
    HRESULT FillBuffer(IMediaSample* sample) override
    {
        // S_FALSE makes the base class send end of stream; an error code would count as a failed
        // run.
        if (m_next >= m_frames.count)
            return S_FALSE;
        // The default of -1 never matches, as m_next starts at 0. With 5, frames 0 to 4 are
        // delivered and the sixth call waits here. The count is tested first, so a value of count
        // or more has no effect.
        if (m_next == m_frames.holdAfter) {
            // CheckRequest only peeks at the command, which stays there for the base class's
            // thread to take once this returns.
            while (!CheckRequest(nullptr))
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            return S_FALSE;
        }
        const size_t row = size_t(m_frames.width) * 3;
        std::vector<char> picture(row * size_t(m_frames.height));
        if (!m_file.read(picture.data(), std::streamsize(picture.size())))
            return E_FAIL;
        BYTE* p = nullptr;
        sample->GetPointer(&p);
        for (LONG y = 0; y < m_frames.height; ++y)
            std::memcpy(p + size_t(m_frames.height - 1 - y) * size_t(Stride()), picture.data() + size_t(y) * row, row);
        sample->SetActualDataLength(Stride() * m_frames.height);
        // Times are in units of 100 ns. At the default duration of 400000, frame 3 runs from
        // 1200000 to 1600000, and each stop is the next frame's start.
        REFERENCE_TIME start = m_next * m_frames.duration, stop = start + m_frames.duration;
        sample->SetTime(&start, &stop);
        sample->SetSyncPoint(TRUE);
        ++m_next;
        return S_OK;
    }

private:
    // Rounds a row up to a multiple of 4 bytes: a width of 718 has 2154 bytes of pixels and a
    // stride of 2156.
    LONG Stride() const { return (m_frames.width * 3 + 3) & ~3; }

    Frames m_frames;
    std::ifstream m_file;
    int m_next = 0;
};

KOBU_DEFINE_GUID(CLSID_FrameSource, 0x7A1B0342, 0x1111, 0x4222, 0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x72);

std::string Md5(const BYTE* data, size_t size)
{
    uint8_t digest[16];
    av_md5_sum(digest, data, size);
    char text[33];
    // Each call writes two digits and a zero that the next pair overwrites; the last zero takes
    // the 33rd byte.
    for (int i = 0; i < 16; ++i)
        std::snprintf(text + 2 * i, 3, "%02x", digest[i]);
    return text;
}

std::vector<BYTE> ReadAll(const std::filesystem::path& path)
{
    return fixtures::FileContents<std::vector<BYTE>>(path);
}

} // namespace

Frames MakeFrames(LONG width, LONG height, int count, const std::string& pattern)
{
    Frames f;
    f.width = width;
    f.height = height;
    f.count = count;
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    // The rate of 25 has to agree with the default duration in Frames, and bgr24 with the unpadded
    // 3-byte rows that FillBuffer reads.
    f.raw = muxtest::Clip({"-f", "lavfi", "-i", pattern + "=s=" + size + ":r=25", "-frames:v", std::to_string(count),
                           "-pix_fmt", "bgr24", "-f", "rawvideo"},
                          "bgr");
    return f;
}

FrameSource::FrameSource(const Frames& frames, HRESULT* phr) : CSource("Frame source", nullptr, CLSID_FrameSource)
{
    // The pointer is not kept here: the base constructor adds the pin to the filter's list, from
    // which Output() takes it, and the filter deletes its pins.
    new FramePin(this, frames, phr);
}

SoundTrack MakeSound(Sound kind, double seconds)
{
    SoundTrack t;
    const std::string duration = std::to_string(seconds);
    if (kind == Sound::Pcm) {
        const auto raw = muxtest::Clip({"-f", "lavfi", "-i", "sine=f=440:r=48000:d=" + duration, "-ac", "2", "-f",
                                        "s16le", "-c:a", "pcm_s16le"},
                                       "pcm");
        t.pcm = ReadAll(raw);
        t.type = PcmType(2, 48000);
        // Four bytes are one stereo 16-bit sample, so a piece is 7680 bytes or 1920 samples: 40
        // ms, as long as one picture at 25 fps. The last piece may be shorter.
        const size_t piece = 48000 * 4 / 25;
        for (size_t at = 0; at < t.pcm.size(); at += piece) {
            const size_t n = std::min(piece, t.pcm.size() - at);
            // Both times come from the byte position and not from a running sum, so rounding
            // cannot build up and a piece starts where the one before stopped. At byte 7680 the
            // start is 400000.
            const REFERENCE_TIME start = REFERENCE_TIME(at / 4) * 10000000 / 48000;
            const REFERENCE_TIME stop = REFERENCE_TIME((at + n) / 4) * 10000000 / 48000;
            t.samples.push_back(scripted::Timed(std::vector<BYTE>(t.pcm.begin() + ptrdiff_t(at),
                                                                  t.pcm.begin() + ptrdiff_t(at + n)),
                                                start, stop));
        }
        return t;
    }
    const bool ac3 = kind == Sound::Ac3;
    const auto clip = muxtest::Clip({"-f", "lavfi", "-i", "sine=f=440:r=48000:d=" + duration, "-ac", "2", "-c:a",
                                     ac3 ? "ac3" : "libmp3lame", "-b:a", "192k"},
                                    ac3 ? "ac3" : "mp3");
    const auto packets = muxtest::ReadPackets(clip, false);
    EXPECT_TRUE(packets) << clip;
    // The function returns a value and so cannot use ASSERT; the failure is recorded and the
    // caller gets a track without samples.
    if (!packets)
        return t;
    // 24000 bytes per second is the 192 kbit/s asked of the encoder above; the two have to change
    // together.
    t.type = ac3 ? Ac3Type(2, 48000, 24000) : MpegLayer3Type(2, 48000, 24000);
    for (const muxtest::Packet& p : packets->packets)
        t.samples.push_back(scripted::Timed(p.data, p.start, p.stop));
    return t;
}

// The pictures are connected before the sound; PacketLeads in the graph test reads stream 0 as the
// video.
void Feed(FilterRig& rig, const Frames& frames, const SoundTrack* sound)
{
    HRESULT hr = S_OK;
    auto* source = new FrameSource(frames, &hr);
    rig.sources.emplace_back(source);
    rig.graph.Add(source, "Frames");
    EXPECT_EQ(rig.graph.Connect(source->Output(), rig.FreeInput()), S_OK);
    if (sound) {
        EXPECT_EQ(rig.AddScripted(sound->type, sound->samples, 65536, 8), S_OK);
    }
}

LONG WriteFile(const std::filesystem::path& out, const Frames& frames, const SoundTrack* sound,
               const WriterSettings& settings, HRESULT* stopped)
{
    FilterRig rig;
    rig.control->SetPixelAspectRatio(settings.aspectX, settings.aspectY);
    if (settings.deinterlace)
        rig.control->SetDeinterlace(TRUE);
    // The width alone decides: with 0 the height is ignored and the filter keeps its own choice of
    // size.
    if (settings.outWidth)
        rig.control->SetOutputSize(settings.outWidth, settings.outHeight, TRUE);
    rig.control->SetQualityIndex(settings.qualityIndex);
    rig.control->SetVideoNeverWaits(TRUE);
    EXPECT_EQ(rig.control->CreateFileSink(out.c_str(), TRUE, nullptr), S_OK);
    Feed(rig, frames, sound);
    return rig.RunAndStop(stopped);
}

std::vector<double> FramePsnr(const std::filesystem::path& file, const Frames& frames, LONG outWidth, LONG outHeight)
{
    const std::string size = std::to_string(frames.width) + "x" + std::to_string(frames.height);
    const std::string scale = "scale=" + std::to_string(outWidth) + ":" + std::to_string(outHeight);
    // Raw video has no header, so size, pixel format and rate are given before its input. Both
    // sides are brought to yuv420p before the comparison, and stats_file=- sends one line per
    // frame to the standard output read below.
    const auto r = fixtures::RunProgram(
        {"ffmpeg", "-v", "error", "-nostdin", "-f", "rawvideo", "-pix_fmt", "bgr24", "-s", size, "-r", "25", "-i",
         frames.raw.string(), "-i", file.string(), "-lavfi",
         "[0:v]" + scale + ",format=yuv420p[ref];[1:v]format=yuv420p[out];[out][ref]psnr=stats_file=-", "-f", "null",
         "-"});
    std::vector<double> values;
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line)) {
        const size_t at = line.find("psnr_avg:");
        // Skips the nine characters of the label. Identical pictures have an infinite PSNR, stored
        // as 1000 so that a minimum over the frames stays an ordinary number.
        if (at != std::string::npos)
            values.push_back(line.compare(at + 9, 3, "inf") == 0 ? 1000.0 : std::stod(line.substr(at + 9)));
    }
    return values;
}

std::vector<std::string> AudioPacketHashes(const std::filesystem::path& file)
{
    std::vector<std::string> hashes;
    for (const muxtest::ProbedPacket& p : muxtest::ProbePackets(file, "a:0"))
        hashes.push_back(p.hash.substr(p.hash.find(':') + 1));
    return hashes;
}

std::vector<std::string> SampleHashes(const std::vector<scripted::Sample>& samples)
{
    std::vector<std::string> hashes;
    for (const scripted::Sample& s : samples)
        hashes.push_back(Md5(s.data.data(), s.data.size()));
    return hashes;
}

std::vector<BYTE> DecodedPcm(const std::filesystem::path& file)
{
    // The PCM goes next to the file, out.wmv giving out.wmv.s16, and -y replaces one left by an
    // earlier call.
    const auto out = file.string() + ".s16";
    fixtures::RunProgram({"ffmpeg", "-v", "error", "-nostdin", "-y", "-i", file.string(), "-map", "0:a:0", "-f",
                          "s16le", "-c:a", "pcm_s16le", out});
    return ReadAll(out);
}

} // namespace asftest
