// Taking the sound out of a program stream: AC-3 as the stream's own bytes, MPEG audio and 16-bit
// LPCM as a WAV of the samples ffmpeg decodes, from the first I picture on (where the reader starts
// the sound); a marked range as a slice of the whole; 24-bit LPCM and an output that is the
// source itself refused at Build.

#include "fixtures/PsWriter.h"
#include "fixtures/FileContents.h"
#include "fixtures/Tools.h"
#include "mpegps/PSAudioGraph.h"
#include "mpegps/PSDemultiplexor.h"
#include "mpegps/PsPack.h"
#include "mpegps/tests/PsTestSupport.h"
#include "win32/Kernel.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

namespace {

namespace fs = std::filesystem;

std::string Bytes(const fs::path& path)
{
    return fixtures::FileContents(path);
}

// What one Extract run leaves behind. The starting values double as failure marks: end stays 0
// when no event came before the deadline, and after a refused Build just build and error are
// filled.
struct Extracted {
    HRESULT build = E_FAIL;
    std::string error;
    LONG end = 0;
    int32_t sink = 0;
    // Both count blocks of 98304 bytes of the source, not time: the tests expect total to be the
    // file size divided by 98304, with the remainder dropped.
    int64_t total = 0, done = 0;
    std::string bytes;
};

// Builds the graph, runs it to its first event and gathers the results. A failed Build returns
// before the output is read, so bytes is empty then even if a file exists at that path.
Extracted Extract(const fs::path& source, const fs::path& output,
                  const std::function<void(CPSAudioGraph&)>& range = nullptr)
{
    Extracted e;
    CPSAudioGraph graph;
    e.build = graph.Build(source.c_str(), output.c_str());
    e.error = graph.LastError();
    if (FAILED(e.build))
        return e;
    // The hook has to sit between Build and GetDuration: a range set here must already show in
    // total, and the cut-stream test shortens the file here, once Build has accepted it whole.
    if (range)
        range(graph);
    graph.GetDuration(&e.total);
    EXPECT_TRUE(SUCCEEDED(graph.Run()));
    LONG code = 0;
    LONG_PTR param = 0;
    // A graph that never posts an event ends as a failed check on end, not as a hung test run.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // GetEvent stores the code as a side effect of the condition, so the loop leaves on the first
    // event with it in place. Qt events queued for this thread are handled between the polls.
    while (std::chrono::steady_clock::now() < deadline && !graph.GetEvent(&code, &param)) {
        QCoreApplication::processEvents();
        Sleep(10);
    }
    e.end = code;
    graph.GetProgress(&e.done);
    // The output is read after Stop, when the run is over, while the progress above is what the
    // graph reported before it was stopped.
    graph.Stop();
    e.sink = int32_t(graph.BytesWritten());
    e.bytes = Bytes(output);
    return e;
}

// Skips the four letters of the first "data" and the four size bytes after them; the size itself
// is not read, so the result runs to the end of the file. Without a data chunk the result is
// empty, which the callers' minimum sizes turn into a failure.
std::string WavData(const std::string& wav)
{
    const size_t at = wav.find("data");
    return at == std::string::npos ? std::string() : wav.substr(at + 8);
}

// The 2.0 in the whole-clip test's check of the skipped part is this length in seconds; change
// both together.
fixtures::PsClipPlan ClipPlan(const std::string& audio)
{
    fixtures::PsClipPlan plan;
    plan.audio = audio;
    plan.seconds = 2;
    return plan;
}

struct SoundCase {
    const char* name;
    const char* codec;             // the clip's audio
    std::vector<std::string> ffmpeg;   // ffmpeg's output options for the same sound
    bool wav;
    // Decoded bytes of the first frame: a decoder that starts mid-stream gives other samples there
    // (its filter bank starts empty), so the comparison starts after it, and allows the last bit
    // that turning the decoder's float samples into 16 bits may round either way.
    size_t settle;
};

// A settle of 0 asks for identical bytes. The mp2 value is one frame: 1152 samples in two channels
// of two bytes, 4608 bytes.
const SoundCase kSounds[] = {
    {"ac3", "ac3", {"-c:a", "copy", "-f", "ac3"}, false, 0},
    {"mp2", "mp2", {"-c:a", "pcm_s16le", "-f", "s16le"}, true, 1152 * 4},
    {"lpcm", "pcm_dvd", {"-c:a", "pcm_s16le", "-f", "s16le"}, true, 0},
};

// Reads both strings as little-endian 16-bit samples. Different lengths give 65536, one more than
// two such samples can differ (32767 against -32768 is 65535), so a length mismatch fails whatever
// limit the caller sets within that range.
int LargestSampleDifference(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return 65536;
    int largest = 0;
    for (size_t i = 0; i + 1 < a.size(); i += 2) {
        // The uint8_t casts keep a char above 0x7F from being sign-extended into the other byte:
        // FF FF becomes 65535 and then -1.
        const int x = int16_t(uint8_t(a[i]) | (uint8_t(a[i + 1]) << 8));
        const int y = int16_t(uint8_t(b[i]) | (uint8_t(b[i + 1]) << 8));
        largest = std::max(largest, std::abs(x - y));
    }
    return largest;
}

// The "-" sends the sound to standard output, and both formats used here have no file header, so
// offsets into the result count sound bytes from the first one.
std::string FfmpegSound(const fs::path& clip, const SoundCase& c)
{
    std::vector<std::string> args = {"ffmpeg", "-v", "error", "-i", clip.string(), "-map", "0:a"};
    args.insert(args.end(), c.ffmpeg.begin(), c.ffmpeg.end());
    args.push_back("-");
    const auto r = fixtures::RunProgram(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
}

TEST(PsAudioGraph, TheSoundIsFfmpegsFromTheFirstIPicture)
{
    if (!fixtures::HaveProgram("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is not installed";
    const fs::path dir = fixtures::ScratchDir("PsAudioGraphWhole");
    for (const SoundCase& c : kSounds) {
        SCOPED_TRACE(c.name);
        std::string error;
        const auto clip = fixtures::PsClip(ClipPlan(c.codec), &error);
        ASSERT_TRUE(clip) << error;
        const fs::path out = dir / (std::string(c.name) + (c.wav ? ".wav" : ".ac3"));
        const Extracted e = Extract(*clip, out);
        ASSERT_EQ(e.build, S_OK) << e.error;
        EXPECT_EQ(e.end, EC_COMPLETE);
        EXPECT_EQ(e.total, int64_t(fs::file_size(*clip) / 98304));
        EXPECT_EQ(e.done, e.total);
        const std::string ours = c.wav ? WavData(e.bytes) : e.bytes;
        const std::string theirs = FfmpegSound(*clip, c);
        ASSERT_GT(ours.size(), 10000u);
        // Also guards the unsigned subtraction below, which would wrap if our sound were the
        // longer one.
        ASSERT_LE(ours.size(), theirs.size());
        // Both sounds must end together, so the difference in length is the part left out at the
        // start. With 384000 bytes from ffmpeg and 360000 from the graph, 24000 were skipped: a
        // sixteenth of two seconds, 0.125 s, under the 0.6 allowed below.
        const size_t skipped = theirs.size() - ours.size();
        if (c.settle == 0) {
            EXPECT_TRUE(ours == theirs.substr(skipped)) << "not ffmpeg's sound from byte " << skipped;
        } else {
            EXPECT_LE(LargestSampleDifference(ours.substr(c.settle), theirs.substr(skipped + c.settle)), 1)
                << "not ffmpeg's sound from byte " << skipped;
        }
        // What comes before the first I picture is less than a picture group (15 of 25 a second).
        EXPECT_LT(double(skipped) / double(theirs.size()) * 2.0, 0.6) << skipped << " bytes left out";
        if (c.wav) {
            // BytesWritten is expected to count the samples without the WAV header.
            EXPECT_EQ(size_t(e.sink), ours.size());
        }
    }
}

TEST(PsAudioGraph, RefusesTwentyFourBitLpcmAndTheSourceAsOutput)
{
    fixtures::PsSyntheticPlan s;
    s.audioKind = 5;
    for (int g = 0; g < 4; ++g) {
        // Pictures are 3600 ticks of the 90 kHz clock apart, 25 a second, so the groups join
        // without a gap: the second starts at 90000 + 54000 = 144000.
        const auto gop = fixtures::IbbpGop(15, 90000 + g * 15 * 3600, 3600, g > 0);
        s.pictures.insert(s.pictures.end(), gop.begin(), gop.end());
    }
    const fixtures::PsBytes stream = fixtures::BuildSyntheticPs(s);
    const fs::path plain = pstest::SaveStream("PsAudioGraphRefusals", "MOV001.MOD", stream);
    const fs::path deep = plain.parent_path() / "MOV002.MOD";
    ASSERT_TRUE(fixtures::SaveBytes(deep, pstest::WithLpcmBits(stream, 24)));
    const fs::path link = plain.parent_path() / "link.MOD";
    // The target is a bare file name, resolved from the link's own folder. The two paths differ as
    // text, so Build has to recognise the file behind them.
    fs::create_symlink(plain.filename(), link);
    const std::string plainBytes = Bytes(plain);

    struct Case {
        const char* name;
        fs::path source, output;
        std::string text;
    };
    const std::string same = "The output file is the source clip itself. Please choose another output file.";
    const Case cases[] = {
        {"24-bit LPCM", deep, plain.parent_path() / "deep.wav",
         "Audio is 24 bit PCM. Only 16 bit PCM is currently supported."},
        {"the source itself", plain, plain, same},
        {"a link to the source", plain, link, same},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Extracted e = Extract(c.source, c.output);
        EXPECT_TRUE(FAILED(e.build));
        EXPECT_EQ(e.error, c.text);
    }
    EXPECT_FALSE(fs::exists(plain.parent_path() / "deep.wav"));
    // A refusal that came after opening the output would already have emptied the recording; the
    // missing deep.wav above checks the same order for the other case.
    EXPECT_EQ(Bytes(plain), plainBytes);
}

TEST(PsAudioGraph, ARangeIsASliceOfTheWhole)
{
    if (!fixtures::HaveProgram("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is not installed";
    const fs::path dir = fixtures::ScratchDir("PsAudioGraphRange");
    for (const SoundCase& c : kSounds) {
        // A decoded range starts with a decoder that has not settled: compared in the whole only.
        if (c.settle)
            continue;
        SCOPED_TRACE(c.name);
        fixtures::PsClipPlan plan = ClipPlan(c.codec);
        plan.seconds = 4;
        std::string error;
        const auto clip = fixtures::PsClip(plan, &error);
        ASSERT_TRUE(clip) << error;
        const auto size = int64_t(fs::file_size(*clip));
        const Extracted whole = Extract(*clip, dir / (std::string(c.name) + "-whole"));
        ASSERT_EQ(whole.build, S_OK) << whole.error;
        // The range is given in byte offsets, the middle third of the file.
        const Extracted part = Extract(*clip, dir / (std::string(c.name) + "-part"), [&](CPSAudioGraph& g) {
            g.SetRange(size / 3, 0, 2 * size / 3, 0);
        });
        ASSERT_EQ(part.build, S_OK) << part.error;
        EXPECT_EQ(part.end, EC_COMPLETE);
        EXPECT_GE(part.total, 1);
        // A range shorter than a block still counts as one. For 900000 bytes it spans 300000,
        // giving 3; for 200000 it spans 66667, giving 0 and so 1.
        EXPECT_EQ(part.total, (2 * size / 3 - size / 3) / 98304 > 0 ? (2 * size / 3 - size / 3) / 98304 : 1);
        const std::string w = c.wav ? WavData(whole.bytes) : whole.bytes;
        const std::string p = c.wav ? WavData(part.bytes) : part.bytes;
        ASSERT_GT(p.size(), 1000u);
        EXPECT_LT(p.size(), w.size());
        // Finding the part anywhere proves it is one unbroken run of the whole's bytes; where it
        // starts is not checked.
        EXPECT_NE(w.find(p), std::string::npos) << "the range is not a slice of the whole";
    }
}

TEST(PsAudioGraph, AStreamCutAfterBuildEndsWithAnErrorNeverComplete)
{
    if (!fixtures::HaveProgram("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is not installed";
    const fs::path dir = fixtures::ScratchDir("PsAudioGraphCut");
    for (const SoundCase& c : kSounds) {
        SCOPED_TRACE(c.name);
        std::string error;
        const auto clip = fixtures::PsClip(ClipPlan(c.codec), &error);
        ASSERT_TRUE(clip) << error;
        // The hook below truncates its source, and other tests ask PsClip for the same plan, so
        // the cut is made on a copy.
        const fs::path copy = dir / (std::string(c.name) + ".MOD");
        fs::copy_file(*clip, copy, fs::copy_options::overwrite_existing);
        const auto size = fs::file_size(copy);
        const Extracted e = Extract(copy, dir / (std::string(c.name) + (c.wav ? ".wav" : ".ac3")),
                                    [&](CPSAudioGraph&) { fs::resize_file(copy, size / 2 + 1000); });
        ASSERT_EQ(e.build, S_OK) << e.error;
        EXPECT_EQ(e.end, EC_ERRORABORT);
    }
}

// Here the damage is done before Build, so a refusal, an error and a normal end are all accepted.
// What fails is a run without an end event, a refusal without a message or a completed run with no
// output.
TEST(PsAudioGraph, ACutOrDamagedFileEndsWithinSeconds)
{
    if (!fixtures::HaveProgram("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is not installed";
    const fs::path dir = fixtures::ScratchDir("PsAudioGraphDamaged");
    std::string error;
    const auto clip = fixtures::PsClip(ClipPlan("ac3"), &error);
    ASSERT_TRUE(clip) << error;
    const fixtures::PsBytes whole = fixtures::LoadBytes(*clip);
    struct Case {
        const char* name;
        std::function<void(fixtures::PsBytes&)> damage;
    };
    const Case cases[] = {
        {"cut in a pack", [](fixtures::PsBytes& b) { b.resize(b.size() * 3 / 5 + 1000); }},
        {"garbage in the middle", [](fixtures::PsBytes& b) {
             for (size_t i = b.size() / 3; i < b.size() / 3 + 65536 && i < b.size(); ++i)
                 b[i] = BYTE(i * 7919 >> 3);
         }},
        {"zeros from the middle", [](fixtures::PsBytes& b) { std::fill(b.begin() + long(b.size() / 2), b.end(), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts again from the undamaged bytes, so one case's damage does not carry into the
        // next.
        fixtures::PsBytes bytes = whole;
        c.damage(bytes);
        const fs::path source = dir / (std::string(c.name) + ".MOD");
        ASSERT_TRUE(fixtures::SaveBytes(source, bytes));
        const auto started = std::chrono::steady_clock::now();
        const Extracted e = Extract(source, dir / (std::string(c.name) + ".ac3"));
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
        if (FAILED(e.build)) {
            EXPECT_FALSE(e.error.empty());
        } else {
            EXPECT_TRUE(e.end == EC_COMPLETE || e.end == EC_ERRORABORT) << e.end;
            if (e.end == EC_COMPLETE) {
                EXPECT_GT(e.bytes.size(), 0u);
            }
        }
    }
}

TEST(PsAudioGraph, StopMidRunReturnsWithinASecond)
{
    if (!fixtures::HaveProgram("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is not installed";
    const fs::path dir = fixtures::ScratchDir("PsAudioGraphStop");
    std::string error;
    const auto clip = fixtures::PsClip(ClipPlan("pcm_dvd"), &error);
    ASSERT_TRUE(clip) << error;
    const fs::path longClip = dir / "LONG.MOD";
    // The clip is repeated up to about 200 MB so that the run is still busy when Stop is called;
    // the check of done against total confirms it.
    ASSERT_TRUE(fixtures::WriteRepeatedPs(fixtures::LoadBytes(*clip), 200 * 1024 * 1024, longClip));
    CPSAudioGraph graph;
    ASSERT_EQ(graph.Build(longClip.c_str(), (dir / "long.wav").c_str()), S_OK) << graph.LastError();
    int64_t total = 0, done = 0;
    ASSERT_EQ(graph.GetDuration(&total), S_OK);
    ASSERT_TRUE(SUCCEEDED(graph.Run()));
    // Waits up to ten seconds, 1000 times 10 ms, for the first progress, so that Stop meets a
    // graph that is really reading.
    for (int i = 0; i < 1000 && done == 0; ++i) {
        Sleep(10);
        graph.GetProgress(&done);
    }
    EXPECT_GT(done, 0);
    EXPECT_LT(done, total);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(graph.Stop(), S_OK);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
    EXPECT_EQ(graph.Reader()->m_hThread, nullptr);
}

} // namespace
