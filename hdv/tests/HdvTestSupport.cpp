/*
 * Makes HDV test clips and reads back what the demultiplexers and ffmpeg get out of them. A test
 * builds a plan, Clip writes it to disk once and keeps the result, and DemuxGraph::Load opens a
 * file and connects the recorders. MetaRecords and PtsOfTime turn recorded samples back into
 * headers and stream times, while StreamFrames, Decode and SpanOf find the audio frames that
 * recorded sound came from.
 */
#include "HdvTestSupport.h"

#include "fixtures/Tools.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <mutex>

namespace hdvtest {

bool HaveFfmpeg() { return fixtures::HaveProgram("ffmpeg") && fixtures::HaveProgram("ffprobe"); }

// The name alone is the key: a later call with another plan still gets the clip written first. The
// lock is held while the file is written, so a second caller waits and then finds it. A map
// doesn't move its entries, so returned references stay valid as clips are added.
const fixtures::HdvClip& Clip(const std::string& name, const fixtures::HdvClipPlan& plan)
{
    static std::map<std::string, fixtures::HdvClip> clips;
    static std::mutex lock;
    std::lock_guard<std::mutex> guard(lock);
    auto it = clips.find(name);
    if (it != clips.end())
        return it->second;
    static const std::filesystem::path dir = fixtures::ScratchDir("hdv");
    std::string error;
    auto clip = fixtures::WriteHdvClip(plan, dir / (name + ".m2t"), &error);
    if (!clip) {
        // A failed clip is stored empty, so the failure is reported once and later calls don't try
        // again.
        ADD_FAILURE() << "clip " << name << ": " << error;
        clip = fixtures::HdvClip{};
    }
    return clips.emplace(name, std::move(*clip)).first->second;
}

fixtures::HdvClipPlan Plan1080(int rateNum, int rateDen)
{
    fixtures::HdvClipPlan plan;
    plan.format = fixtures::HdvFormat::Hdv1080i;
    plan.rateNum = rateNum;
    plan.rateDen = rateDen;
    plan.frames = 49;
    plan.camera = fixtures::DefaultHdvCameraTable(rateNum, rateDen, rateDen == 1001);
    return plan;
}

fixtures::HdvClipPlan Plan720(int rateNum, int rateDen)
{
    fixtures::HdvClipPlan plan;
    plan.format = fixtures::HdvFormat::Hdv720p;
    plan.rateNum = rateNum;
    plan.rateDen = rateDen;
    plan.frames = 61;
    plan.gop = 12;
    plan.camera = fixtures::DefaultHdvCameraTable(rateNum, rateDen, rateDen == 1001);
    return plan;
}

fixtures::HdvClipPlan SyntheticPlan(fixtures::HdvFormat format)
{
    fixtures::HdvClipPlan plan;
    plan.format = format;
    plan.syntheticPictureBytes = 3000;
    plan.frames = 46;
    if (format == fixtures::HdvFormat::Hdv720p) {
        plan.rateNum = 60000;
        plan.rateDen = 1001;
        plan.gop = 12;
    }
    // Built last because the table needs the final rate, which 720p has just replaced.
    plan.camera = fixtures::DefaultHdvCameraTable(plan.rateNum, plan.rateDen);
    return plan;
}

int32_t DemuxGraph::Load(const std::filesystem::path& path)
{
    int32_t reason = -1;
    demux->Load(path.c_str(), &reason);
    // A refused file leaves the recorders unconnected, and the caller can still check the reason;
    // -1 remains if Load sets none.
    if (reason == HdvLoaded)
        Connect("M2T Reader");
    return reason;
}

std::vector<MetaRecord> MetaRecords(const std::vector<Captured>& samples)
{
    std::vector<MetaRecord> records;
    for (const Captured& c : samples) {
        MetaRecord r;
        r.time = c.start;
        r.header = ReadM2TMetaHeader(c.data.data(), int32_t(c.data.size()));
        // A sample no longer than the header keeps an empty payload.
        if (c.data.size() > size_t(kM2TMetaHeaderBytes))
            r.payload.assign(c.data.begin() + kM2TMetaHeaderBytes, c.data.end());
        records.push_back(std::move(r));
    }
    return records;
}

int64_t PtsOfTime(const HdvDemultiplexor& demux, REFERENCE_TIME time)
{
    // The times were divided down to 100 ns: rounding to the nearest tick undoes it.
    const int64_t ticks = (time * 9 + (time < 0 ? -500 : 500)) / 1000;
    return ticks + int64_t(demux.FrameIndex()) * demux.FrameDuration() + demux.GopFirstPts();
}

// The MPEG audio frames of the clip as ffmpeg copies them out.
std::string StreamFrames(const std::filesystem::path& clip)
{
    const auto copy = fixtures::RunProgram(
        {"ffmpeg", "-v", "error", "-i", clip.string(), "-map", "0:a", "-c", "copy", "-f", "mp2", "-"});
    EXPECT_EQ(copy.exitCode, 0) << copy.err;
    return copy.out;
}

// ffmpeg's s16le decode of MPEG audio frames.
std::string Decode(const std::string& frames, const std::string& name)
{
    static const std::filesystem::path dir = fixtures::ScratchDir("hdv-mp2");
    const std::filesystem::path path = dir / (name + ".mp2");
    // The unnamed stream closes at the end of this statement, so the file is complete before
    // ffmpeg opens it.
    std::ofstream(path, std::ios::binary) << frames;
    const auto decoded = fixtures::RunProgram({"ffmpeg", "-v", "error", "-f", "mp3", "-i", path.string(), "-f", "s16le", "-"});
    EXPECT_EQ(decoded.exitCode, 0) << decoded.err;
    return decoded.out;
}

// The bytes of one frame of the stream.
size_t FrameSize(const std::string& frames)
{
    // Layer II at 48 kHz has no padding: every frame is 144 * bitrate / 48000 bytes.
    static const int kBitrates[] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0};
    if (frames.size() < 4)
        return 0;
    // The high four bits of the third header byte pick the rate: index 14 is 384 kbit/s, so a
    // frame has 1152 bytes. Indexes 0 and 15 give 0, which SpanOf treats as a stream without
    // frames.
    return size_t(144 * kBitrates[(uint8_t(frames[2]) >> 4) & 15] * 1000 / 48000);
}

// The first of the run of the stream's frames whose decode the samples are (tried first at guess,
// else at the run that ends with the stream); -1 for none.
int SpanOf(const std::string& frames, const std::string& samples, const std::string& name, int guess)
{
    // A Layer II frame decodes to 1152 samples of 4 bytes, 16-bit stereo.
    const size_t size = FrameSize(frames), total = size ? frames.size() / size : 0, n = samples.size() / (1152 * 4);
    if (n == 0 || n > total || samples.size() % (1152 * 4) != 0)
        return -1;
    // With 50 frames and 10 wanted, frame 40 is tried first, then 0 to 39. Each try runs ffmpeg,
    // so a good guess saves time; a guess too near the end fails the k + n test below.
    std::vector<size_t> order{guess >= 0 ? size_t(guess) : total - n};
    for (size_t k = 0; k + n <= total; ++k)
        if (k != order[0])
            order.push_back(k);
    for (size_t k : order)
        if (k + n <= total && Decode(frames.substr(k * size, n * size), name + "-span") == samples)
            return int(k);
    return -1;
}

} // namespace hdvtest
