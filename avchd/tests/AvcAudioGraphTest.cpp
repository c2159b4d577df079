// Extracting an AVCHD clip's sound: AC-3 as the stream's own bytes, LPCM as a WAV of the samples
// ffmpeg decodes, a marked range as a slice of the whole; refusals, a failing write and a cancel.

#include "AvcBurnTestSupport.h"
#include "AvchdTestSupport.h"

#include "avchd/AVCAudioGraph.h"
#include "fixtures/FileContents.h"
#include "fixtures/Tools.h"
#include "win32/Kernel.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>

namespace {

namespace fs = std::filesystem;
using namespace avchdtest;

// The small plan with only the sound coding changed, under a separate name for each coding.
const fixtures::AvchdClip& SoundClip(fixtures::AvchdAudio audio)
{
    fixtures::AvchdClipPlan plan = SmallPlan();
    plan.audio = audio;
    return Clip(audio == fixtures::AvchdAudio::Ac3 ? "soundAc3" : "soundLpcm", plan);
}

std::string Bytes(const fs::path& path)
{
    return fixtures::FileContents(path);
}

// The defaults describe a run that never began: after a refused build only build and error say
// anything.
struct Extracted {
    HRESULT build = E_FAIL;
    std::string error;
    LONG end = 0;
    int32_t sink = 0;
    std::string bytes;
};

// Does one whole extraction: build, optional range, run, wait, stop. A refused build returns early
// with its error text. A run that is not over within 60 seconds is stopped as well, and shows by
// an end code other than the one the test expects.
Extracted Extract(const fs::path& clip, const fs::path& output,
                  std::function<void(CAVCAudioGraph&)> range = nullptr)
{
    Extracted e;
    CAVCAudioGraph graph;
    EXPECT_EQ(graph.BytesWritten(), 0);
    e.build = graph.Build(clip.c_str(), output.c_str());
    e.error = graph.LastError();
    if (FAILED(e.build))
        return e;
    // The range is set between building and running, when the clip is loaded but the reader has
    // not started.
    if (range)
        range(graph);
    EXPECT_TRUE(SUCCEEDED(graph.Run()));
    LONG code = 0;
    LONG_PTR param = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The user-interface thread keeps serving messages, as the main window's does.
    while (std::chrono::steady_clock::now() < deadline && !graph.GetEvent(&code, &param)) {
        QCoreApplication::processEvents();
        Sleep(10);
    }
    e.end = code;
    graph.Stop();
    // Read after the stop, when the count no longer changes.
    e.sink = int32_t(graph.BytesWritten());
    return e;
}

// The samples of a WAV file: the bytes of its "data" chunk.
std::string WavData(const std::string& wav)
{
    // The samples follow the four letters and a four-byte size, hence the 8: with "data" at 36
    // they begin at 44. Everything up to the end of the file is taken, so the chunk has to be the
    // last one.
    const size_t at = wav.find("data");
    return at == std::string::npos ? std::string() : wav.substr(at + 8);
}

// The reader starts the sound where the first picture it shows starts: the bytes of the audio
// packets that lie before that in the file (as ffmpeg would put them out), which it leaves out.
size_t SoundBeforeTheFirstPicture(const fs::path& clip, bool lpcm)
{
    auto packets = [&](const char* stream) {
        return fixtures::OutputLines(fixtures::RunProgram({"ffprobe", "-v", "error", "-select_streams", stream,
                                                          "-show_entries", "packet=pos,size,flags", "-of", "csv=p=0",
                                                          clip.string()})
                                         .out);
    };
    // Stays -1 when no key packet is found, and then no sound counts as skipped.
    int64_t first = -1;
    for (const std::string& line : packets("v:0"))
        if (line.find(",K") != std::string::npos) {
            // ffprobe prints its fields in its own order, size before position, whatever order was
            // asked for. In a line such as 1792,5640,K__ the position follows the first comma, and
            // stoll stops at the next one.
            first = std::stoll(line.substr(line.find(',') + 1));
            break;
        }
    size_t skipped = 0;
    for (const std::string& line : packets("a:0")) {
        const size_t comma = line.find(',');
        const size_t size = std::stoul(line.substr(0, comma));
        // Compares places in the file, not timestamps, because the reader drops sound by where it
        // meets it.
        if (std::stoll(line.substr(comma + 1)) < first)
            skipped += lpcm ? size - 4 : size;   // an HDMV LPCM packet's header is not sound
    }
    return skipped;
}

// The directory is made on first use and shared by the tests here, so each output needs a name of
// its own.
fs::path OutputOf(const std::string& name)
{
    static const fs::path dir = fixtures::ScratchDir("avchd-audio");
    return dir / name;
}

TEST(AvcAudioGraph, Ac3IsTheStreamsOwnBytes)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    const fixtures::AvchdClip& clip = SoundClip(fixtures::AvchdAudio::Ac3);
    const Extracted e = Extract(clip.path, OutputOf("sound.ac3"));
    ASSERT_EQ(e.build, S_OK) << e.error;
    EXPECT_EQ(e.end, EC_COMPLETE);
    // The reference is ffmpeg's stream copy, which decodes nothing, so the bytes can be compared
    // one to one.
    const auto copy = fixtures::RunProgram(
        {"ffmpeg", "-v", "error", "-i", clip.path.string(), "-map", "0:a", "-c", "copy", "-f", "ac3", "-"});
    ASSERT_EQ(copy.exitCode, 0) << copy.err;
    const std::string bytes = Bytes(OutputOf("sound.ac3"));
    const size_t skipped = SoundBeforeTheFirstPicture(clip.path, false);
    // Keeps the comparison from passing on two nearly empty results.
    EXPECT_GT(bytes.size(), 10000u);
    // An assertion, because substr below would throw if more were skipped than the copy holds.
    ASSERT_EQ(bytes.size() + skipped, copy.out.size());
    // Compared as a truth value so that a failure does not print the binary contents.
    EXPECT_TRUE(bytes == copy.out.substr(skipped)) << "the extracted bytes differ from the stream's own";
    EXPECT_GT(e.sink, 0);
}

TEST(AvcAudioGraph, LpcmIsAWavOfTheDecodedSamples)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    const fixtures::AvchdClip& clip = SoundClip(fixtures::AvchdAudio::Lpcm);
    const Extracted e = Extract(clip.path, OutputOf("sound.wav"));
    ASSERT_EQ(e.build, S_OK) << e.error;
    EXPECT_EQ(e.end, EC_COMPLETE);
    const fs::path out = OutputOf("sound.wav");
    // Asks ffprobe for the format, which checks the WAV header apart from the samples.
    EXPECT_EQ(ProbeStream(out, "a:0", "stream=codec_name,sample_rate,channels"),
              "codec_name=pcm_s16le|sample_rate=48000|channels=2");
    // Raw 16-bit little-endian samples without a header, to match what WavData cuts out.
    const auto decoded = fixtures::RunProgram(
        {"ffmpeg", "-v", "error", "-i", clip.path.string(), "-map", "0:a", "-f", "s16le", "-"});
    ASSERT_EQ(decoded.exitCode, 0) << decoded.err;
    const std::string samples = WavData(Bytes(out));
    const size_t skipped = SoundBeforeTheFirstPicture(clip.path, true);
    EXPECT_GT(samples.size(), 100000u);
    ASSERT_EQ(samples.size() + skipped, decoded.out.size());
    EXPECT_TRUE(samples == decoded.out.substr(skipped)) << "the samples differ from ffmpeg's";
    // The graph counts sample bytes only; the WAV header is not in the number.
    EXPECT_EQ(size_t(e.sink), samples.size());
}

TEST(AvcAudioGraph, MarkedRangeIsASliceOfTheWhole)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    for (auto audio : {fixtures::AvchdAudio::Ac3, fixtures::AvchdAudio::Lpcm}) {
        const fixtures::AvchdClip& clip = SoundClip(audio);
        const bool ac3 = audio == fixtures::AvchdAudio::Ac3;
        SCOPED_TRACE(ac3 ? "AC-3" : "LPCM");
        std::vector<int64_t> gops;
        for (const auto& u : clip.units)
            if (u.pictureType == 0)
                gops.push_back(u.position);
        ASSERT_GE(gops.size(), 3u);
        const Extracted whole = Extract(clip.path, OutputOf(ac3 ? "whole.ac3" : "whole.wav"));
        int64_t length = 0;
        // Marks from the second GOP to frame 3 of the third, and asks for the length while the
        // range is set and the run has not begun.
        const Extracted part = Extract(clip.path, OutputOf(ac3 ? "part.ac3" : "part.wav"), [&](CAVCAudioGraph& g) {
            g.SetRange(gops[1], 0, gops[2], 3);
            g.GetDuration(&length);
        });
        ASSERT_EQ(part.end, EC_COMPLETE);
        EXPECT_GE(length, 1);
        std::string a = Bytes(OutputOf(ac3 ? "whole.ac3" : "whole.wav"));
        std::string b = Bytes(OutputOf(ac3 ? "part.ac3" : "part.wav"));
        // The headers have to go first: they hold sizes, which differ between the part and the
        // whole.
        if (!ac3) {
            a = WavData(a);
            b = WavData(b);
        }
        ASSERT_FALSE(b.empty());
        EXPECT_LT(b.size(), a.size());
        // Finding the part as one unbroken piece shows that no sound was lost, repeated or changed
        // inside the range.
        EXPECT_TRUE(a.find(b) != std::string::npos) << "the range's sound is no slice of the whole";
    }
}

TEST(AvcAudioGraph, RangeLengthsAndEventsOfTheParts)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    const fixtures::AvchdClip& clip = SoundClip(fixtures::AvchdAudio::Lpcm);
    CAVCAudioGraph graph;
    int64_t length = 0;
    // Before a build there is no clip to measure, and the call says so with E_NOTIMPL.
    EXPECT_EQ(graph.GetDuration(&length), E_NOTIMPL);
    ASSERT_EQ(graph.Build(clip.path.c_str(), OutputOf("parts.wav").c_str()), S_OK);
    int64_t whole = 0;
    graph.GetDuration(&whole);
    // A range that ends where it starts has length 1, not 0.
    graph.SetRange(5000, 0, 5000, 0);
    EXPECT_EQ(graph.GetDuration(&length), S_OK);
    EXPECT_EQ(length, 1);
    // An end of -1 stands for the end of the clip, so the length is that of the whole again.
    graph.SetRange(0, 0, -1, -1);
    graph.GetDuration(&length);
    EXPECT_EQ(length, whole);
    // Only events that do not end the run: false, with the last one's code.
    CComPtr<IMediaEventSink> sink;
    // The events are put in by hand through the graph's own sink; the graph is never run here.
    ASSERT_EQ(graph.Graph()->QueryInterface(IID_PPV_ARGS(&sink.p)), S_OK);
    sink->Notify(EC_STEP_COMPLETE, 0, 0);
    sink->Notify(EC_PAUSED, 0, 0);
    LONG code = 0;
    LONG_PTR param = 0;
    // One call takes both waiting events, finds that neither ends the run, and leaves the code of
    // the later one.
    EXPECT_FALSE(graph.GetEvent(&code, &param));
    EXPECT_EQ(code, EC_PAUSED);
}

// Covers the ways an extraction can go wrong, and compares the source's bytes at the end with
// those read at the start.
TEST(AvcAudioGraph, RefusalsFailuresAndCancelLeaveTheSourceAlone)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    const fixtures::AvchdClip& clip = SoundClip(fixtures::AvchdAudio::Ac3);
    const std::string source = Bytes(clip.path);
    {
        // The clip as its own output has to be refused while building, before anything could
        // overwrite it.
        const Extracted e = Extract(clip.path, clip.path);
        EXPECT_TRUE(FAILED(e.build));
        EXPECT_EQ(e.error, "The output file is the source clip itself. Please choose another output file.");
        const Extracted missing = Extract(OutputOf("missing.MTS"), OutputOf("missing.ac3"));
        EXPECT_EQ(missing.error, AvcLoadFailureText(AvcCannotOpen));
        // A source that cannot be opened must not leave an empty output behind.
        EXPECT_FALSE(fs::exists(OutputOf("missing.ac3")));
    }
    // This Linux device opens normally but fails each write for lack of space; where it does not
    // exist the check is left out.
    if (fs::exists("/dev/full")) {
        // A write that fails ends the run with an error, for either writer.
        EXPECT_EQ(Extract(SoundClip(fixtures::AvchdAudio::Lpcm).path, "/dev/full").end, EC_ERRORABORT);
        EXPECT_EQ(Extract(clip.path, "/dev/full").end, EC_ERRORABORT);
    }
    // A long clip, so that the extraction is still under way when it is stopped.
    fixtures::AvchdClipPlan plan = SmallPlan();
    plan.frames = 60;
    plan.repeat = 20;
    const fixtures::AvchdClip& longClip = Clip("burnLong", plan);
    const fs::path out = OutputOf("stopped.ac3");
    {
        CAVCAudioGraph graph;
        ASSERT_EQ(graph.Build(longClip.path.c_str(), out.c_str()), S_OK) << graph.LastError();
        ASSERT_TRUE(SUCCEEDED(graph.Run()));
        int64_t done = 0;
        // Waits up to 2.5 seconds (500 times 5 ms) for the first progress, so that the stop meets
        // a reader at work.
        for (int i = 0; i < 500 && done == 0; ++i) {
            Sleep(5);
            graph.GetProgress(&done);
        }
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(graph.Stop(), S_OK);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
        // A null handle shows that the reader thread has ended, not merely been told to.
        EXPECT_EQ(graph.Reader()->m_hThread, nullptr);
    }
    // The graph is already destroyed here. remove returns true only if there was a file, so this
    // also checks that a cancelled run leaves its partial output.
    EXPECT_TRUE(fs::remove(out));
    EXPECT_EQ(Bytes(clip.path), source);
}

} // namespace
