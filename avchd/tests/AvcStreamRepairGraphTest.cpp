// What the reader mends and adapts: timestamp jumps and the 2^33 wrap, LPCM for PCM writers, a
// file that stops reading, and the decoders that want their samples marked or split.

#include "AvchdTestSupport.h"

#include "dshow/base/Errors.h"
#include "fixtures/Tools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace avchdtest;
using fixtures::AvchdClipPlan;
namespace fs = std::filesystem;

namespace {

// Runs generated clips through the demultiplexer into recorders for video, sound and camera data,
// and checks what reaches them. Sink 0 holds the video, sink 1 the sound and sink 2 the camera
// records. Each test loads a clip, which also connects the recorders, then runs the graph and
// reads the samples afterwards. Clip times count 90 kHz ticks and sample times 100 ns units, so
// ticks are multiplied by 1000 and divided by 9; a frame of 3003 ticks lasts about 333667 units.
constexpr int64_t kFrameTime = 3003 * 1000 / 9;   // 100 ns a frame lasts, rounded down

// The presentation times of the video (first sample of each access unit), sorted.
std::vector<REFERENCE_TIME> VideoTimes(const std::vector<Captured>& video)
{
    // Samples arrive in decoding order, where B pictures follow a reference shown after them, so
    // the times are sorted to get display order.
    std::vector<REFERENCE_TIME> times;
    for (const auto& v : video)
        if (v.timed)
            times.push_back(v.start);
    std::sort(times.begin(), times.end());
    return times;
}

} // namespace

TEST(AvcStreamRepairGraph, JumpsAndTheTimestampWrapPlayOnWithContinuousTimes)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    // Jumps at reference pictures the repair tests: not the first unit after an I picture, which
    // may be followed by B pictures shown before it.
    struct Case {
        const char* name;
        int64_t firstPts;
        std::vector<AvchdClipPlan::Jump> jumps;
        bool openGop;
    };
    // The clip that jumps back 4500000 ticks starts at 9000000 so that its timestamps stay
    // positive. The wrap cases start 14 and 5 frame times below the wrap, so a clip of 36 frames
    // crosses it early.
    const Case cases[] = {
        {"a jump forward at a P picture", 63000, {{4, 900000}}, false},
        {"a jump back at an open GOP's I picture", 9000000, {{10, -4500000}}, true},
        {"two jumps", 63000, {{4, 450450}, {16, 1801800}}, false},
        {"the 2^33 wrap", fixtures::kPtsWrap - 14 * 3003, {}, false},
        {"the wrap among B pictures", fixtures::kPtsWrap - 5 * 3003, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AvchdClipPlan plan = SmallPlan(192);
        plan.firstPts = c.firstPts;
        plan.jumps = c.jumps;
        plan.openGop = c.openGop;
        // The case name is part of the cache key; two cases sharing a key would silently play the
        // same file.
        const auto& clip = Clip(std::string("repair") + c.name, plan);
        DemuxGraph g;
        ASSERT_EQ(g.Load(clip.path), AvcLoaded);
        g.Run();
        const auto times = VideoTimes(g.sinks[0]->Samples());
        // One timed sample for each access unit: a picture dropped at a jump, or one given two
        // times, changes this count.
        ASSERT_EQ(times.size(), clip.units.size());
        // Picture 0 is expected at 111, picture 1 at 333777 and picture 3 at 1001111. The
        // tolerance of one unit covers rounding.
        for (size_t i = 0; i < times.size(); ++i)
            EXPECT_NEAR(double(times[i]), double(111 + int64_t(i) * 3003 * 1000 / 9), 1.0) << i;
        const auto records = MetaRecords(g.sinks[2]->Samples());
        ASSERT_EQ(records.size(), clip.units.size());
        // The records are compared as delivered, without sorting, so they must also arrive in
        // display order.
        for (size_t i = 0; i < records.size(); ++i)
            EXPECT_NEAR(double(records[i].time), double(times[i]), 1.0) << i;
        // The sound runs on with its frames 32 ms apart.
        const auto audio = g.sinks[1]->Samples();
        ASSERT_GT(audio.size(), 10u);
        // The tolerance is two frame times, about 667333 units or 67 ms: room for a small shift
        // where a jump is mended, far below the jumps of five seconds and more in the clips.
        for (size_t i = 1; i < audio.size(); ++i)
            EXPECT_NEAR(double(audio[i].start - audio[i - 1].start), 320000.0, 3003 * 1000.0 / 9 * 2) << i;
    }
}

TEST(AvcStreamRepairGraph, LpcmIsSwappedForPcmOutputAndPassedOtherwise)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    AvchdClipPlan plan = SmallPlan(188);
    plan.audio = fixtures::AvchdAudio::Lpcm;
    const auto& clip = Clip("lpcm", plan);
    for (bool pcm : {false, true}) {
        SCOPED_TRACE(pcm ? "PCM output" : "LPCM");
        DemuxGraph g;
        ASSERT_EQ(g.Load(clip.path, pcm), AvcLoaded);
        const CMediaType& type = g.demux->OutputPin(TsDemultiplexor::AudioPin)->OutputType();
        EXPECT_EQ(type.subtype, pcm ? MEDIASUBTYPE_PCM : MEDIASUBTYPE_DVD_LPCM_AUDIO);
        // Tag 1 is the standard PCM tag, while the LPCM type carries 0. Both describe 4-byte
        // blocks, two 16-bit channels, and 48000 of them a second make 192000 bytes.
        const auto* wave = reinterpret_cast<const WAVEFORMATEX*>(type.pbFormat);
        EXPECT_EQ(wave->wFormatTag, pcm ? 1 : 0);
        EXPECT_EQ(wave->nBlockAlign, 4);
        EXPECT_EQ(wave->nAvgBytesPerSec, 192000u);
        g.Run();
        fixtures::Bytes carried;
        for (const auto& a : g.sinks[1]->Samples())
            carried.insert(carried.end(), a.data.begin(), a.data.end());
        ASSERT_FALSE(carried.empty());
        // A frame carries 960 bytes, which is 240 blocks of 4 bytes or 5 ms; a remainder would
        // mean a frame was cut or a header let through.
        ASSERT_EQ(carried.size() % 960, 0u);
        // The frames the writer made, without their 4-byte headers, from the first one delivered.
        const size_t frames = carried.size() / 960, first = clip.audioPts.size() - frames;
        for (size_t k = 0; k < frames; ++k) {
            fixtures::Bytes frame = fixtures::HdmvLpcmFrame(2, int(first + k));
            frame.erase(frame.begin(), frame.begin() + 4);
            // LPCM in the transport stream has its high byte first and PCM its low byte first, so
            // each pair of bytes changes places.
            if (pcm)
                for (size_t i = 0; i + 1 < frame.size(); i += 2)
                    std::swap(frame[i], frame[i + 1]);
            ASSERT_TRUE(std::equal(frame.begin(), frame.end(), carried.begin() + std::ptrdiff_t(k * 960))) << k;
        }
    }
}

TEST(AvcStreamRepairGraph, AFileThatStopsReadingEndsEveryStreamWithAnError)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    const auto& source = Clip("cut", SmallPlan(192));
    // The file is cut short below, so the test works on a copy; the cached clip stays whole for
    // others that ask for it.
    const fs::path path = fixtures::ScratchDir("AvcReadFailure") / "clip.mts";
    fs::copy_file(source.path, path);
    DemuxGraph g;
    ASSERT_EQ(g.Load(path), AvcLoaded);
    // The file loses its second half after loading, as a card pulled out would.
    fs::resize_file(path, fs::file_size(path) / 2);
    const auto events = g.Run();
    // Three streams end, yet the failure must be signalled once, with the failing HRESULT as the
    // event's parameter.
    EXPECT_EQ(std::count(events.begin(), events.end(), EC_ERRORABORT), 1);
    ASSERT_EQ(g.errors.size(), 1u);
    EXPECT_TRUE(FAILED(HRESULT(g.errors[0])));
    // Each recorder must still get exactly one end of stream, because a renderer that gets none
    // would keep waiting.
    EXPECT_EQ(g.sinks[0]->EndsOfStream(), 1);
    EXPECT_EQ(g.sinks[1]->EndsOfStream(), 1);
    EXPECT_EQ(g.sinks[2]->EndsOfStream(), 1);
    // What was read is delivered, camera records included.
    EXPECT_GT(g.sinks[0]->Samples().size(), 5u);
    EXPECT_GT(MetaRecords(g.sinks[2]->Samples()).size(), 5u);
}

TEST(AvcStreamRepairGraph, DecodersDownstreamChangeMarkingAndSplitting)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    const auto& clip = Clip("decoders", SmallPlan(192));
    // The video recorder just answers with these class ids; the decoders themselves need not be
    // installed.
    const CLSID lav{0xEE30215D, 0x164F, 0x4A92, {0xA4, 0xEB, 0x9D, 0x4C, 0x13, 0x39, 0x0F, 0x9F}};
    const CLSID dtv{0x212690FB, 0x83E5, 0x4526, {0x8F, 0xD7, 0x74, 0x47, 0x8B, 0x79, 0x39, 0xCD}};
    struct Case {
        const char* what;
        CLSID decoder;
        bool preroll;
        bool split;
    };
    const Case cases[] = {
        {"any decoder", GUID_NULL, false, false},
        {"DTV-DVD decoder", dtv, true, false},
        {"LAV Video", lav, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DemuxGraph g(true, true, true, c.decoder);
        ASSERT_EQ(g.Load(clip.path), AvcLoaded);
        EXPECT_EQ(g.demux->PrerollMarking(), c.preroll);
        EXPECT_EQ(g.demux->DelimiterSplit(), c.split);
        // Twice: the split happens once in each run.
        for (int run = 0; run < 2; ++run) {
            // Without clearing, the second run's counts would include the samples of the first.
            g.Clear();
            g.demux->SetStartPosition(0, 6);
            g.Run();
            const auto video = g.sinks[0]->Samples();
            int prerolled = 0, negative = 0, delimiters = 0;
            for (size_t i = 0; i < video.size(); ++i) {
                const auto& v = video[i];
                // Pictures sent ahead of the start position carry negative times. Untimed samples
                // are not counted.
                negative += v.timed && v.start < 0;
                prerolled += v.preroll;
                // Five bytes are a 4-byte start code and the delimiter's type byte 9. The split
                // leaves the delimiter's payload, 0x50, to open the next sample, so there has to
                // be a next one.
                if (v.data.size() == 5) {
                    ++delimiters;
                    EXPECT_EQ(v.data, (std::vector<BYTE>{0, 0, 0, 1, 9}));
                    ASSERT_LT(i + 1, video.size());
                    EXPECT_EQ(video[i + 1].data[0], 0x50);
                }
            }
            EXPECT_GT(negative, 0);
            // With marking on, the pictures before the start, and no others, are flagged as
            // preroll; with it off none are.
            EXPECT_EQ(prerolled, c.preroll ? negative : 0);
            EXPECT_EQ(delimiters, c.split ? 1 : 0);
        }
    }
}
