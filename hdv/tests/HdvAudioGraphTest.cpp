// Extracting an HDV tape's sound: a WAV of the samples ffmpeg decodes from the same MPEG audio
// frames, or those frames unchanged without a decoder; a marked range as a slice of the whole;
// refusals, a damaged file, a failing write and a cancel.

#include "HdvTestSupport.h"

#include "codecs/CodecIds.h"
#include "com/DevEnum.h"
#include "core/base/VideoFileType.h"
#include "dshow/base/Guids.h"
#include "fixtures/FileContents.h"
#include "fixtures/Tools.h"
#include "hdv/M2TAudioGraph.h"
#include "win32/Kernel.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace hdvtest;

std::string Bytes(const fs::path& path)
{
    return fixtures::FileContents(path);
}

// The scratch directory is set up once per process and shared by all the tests here, so each
// output needs a name of its own.
fs::path OutputOf(const std::string& name)
{
    static const fs::path dir = fixtures::ScratchDir("hdv-audio");
    return dir / name;
}

// What one extraction left behind. The defaults stand for a run that never took place: after a
// failed Build only build and error are filled in.
struct Extracted {
    HRESULT build = E_FAIL;
    std::string error;
    LONG end = 0;
    WORD tag = 0;
    ULONG passed = 0;
    int64_t progress = 0, length = 0;
};

// Runs one extraction from Build to Stop. The optional range callback is called between Build and
// Run, when the graph exists but no data has flowed yet.
Extracted Extract(const fs::path& clip, const fs::path& output, bool is720,
                  std::function<void(CM2TAudioGraph&)> range = nullptr)
{
    Extracted e;
    CM2TAudioGraph graph;
    e.build = graph.Build(clip.c_str(), output.c_str(), is720 ? VideoFileHdv720 : VideoFileHdv1080);
    e.error = graph.LastError();
    if (FAILED(e.build))
        return e;
    if (range)
        range(graph);
    EXPECT_TRUE(SUCCEEDED(graph.Run()));
    LONG code = 0;
    LONG_PTR param = 0;
    // The wait is limited to 60 seconds so that a stalled run cannot hang the test. GetEvent
    // returns true only for an event that ends the run, so other events keep the loop going.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The user-interface thread keeps serving messages, as the main window's does.
    while (std::chrono::steady_clock::now() < deadline && !graph.GetEvent(&code, &param)) {
        QCoreApplication::processEvents();
        Sleep(10);
    }
    e.end = code;
    graph.GetProgress(&e.progress);
    graph.GetDuration(&e.length);
    graph.Stop();
    e.tag = graph.FormatTag();
    e.passed = ULONG(graph.BytesWritten());
    return e;
}

// The bytes of a WAV file's "data" chunk.
std::string WavData(const std::string& wav)
{
    // The samples begin 8 bytes after the tag: four letters and a 32-bit chunk size. Everything up
    // to the end of the file is taken, so the size comparisons below rely on no chunk following.
    const size_t at = wav.find("data");
    return at == std::string::npos ? std::string() : wav.substr(at + 8);
}

// Codec, rate and channels of the first audio stream as ffprobe reads them.
std::string ProbeOf(const fs::path& path)
{
    const auto probe = fixtures::RunProgram({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                                             "stream=codec_name,sample_rate,channels", "-of", "csv=p=0", path.string()});
    std::string out = probe.out;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

// One HDV variant under test: is720 selects both the clip plan and the file type given to Build,
// and the two numbers are the frame rate as a fraction.
struct Format {
    const char* name;
    bool is720;
    int rateNum, rateDen;
};

// 25 frames a second for 1080 and 60000/1001, about 59.94, for 720p.
const Format kFormats[] = {{"s1080", false, 25, 1}, {"s720", true, 60000, 1001}};

const fixtures::HdvClip& SoundClip(const Format& f)
{
    return Clip(f.name, f.is720 ? Plan720(f.rateNum, f.rateDen) : Plan1080(f.rateNum, f.rateDen));
}

// Compares the extraction with an independent decode. Because the leading MPEG frames may be left
// out, the number of frames written is worked out first and ffmpeg is given just that many from
// the end of the stream.
TEST(HdvAudioGraph, WavIsFfmpegsDecodeOfTheSameFrames)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    for (const Format& f : kFormats) {
        SCOPED_TRACE(f.name);
        const fixtures::HdvClip& clip = SoundClip(f);
        const fs::path out = OutputOf(std::string(f.name) + ".wav");
        const Extracted e = Extract(clip.path, out, f.is720);
        ASSERT_EQ(e.build, S_OK) << e.error;
        EXPECT_EQ(e.end, EC_COMPLETE);
        EXPECT_EQ(e.tag, WAVE_FORMAT_PCM);
        EXPECT_EQ(ProbeOf(out), "pcm_s16le,48000,2");
        const std::string samples = WavData(Bytes(out));
        // The graph's own byte count must agree with what is really in the file.
        EXPECT_EQ(e.passed, samples.size());
        EXPECT_EQ(e.progress, e.length);
        // The reader starts the sound with the first picture; ffmpeg decodes the frames from there on.
        const std::string frames = StreamFrames(clip.path);
        const size_t size = FrameSize(frames);
        ASSERT_GT(size, 0u);
        // An MPEG audio Layer II frame decodes to 1152 samples; with two channels of 16 bits that
        // is 4608 bytes, or 24 ms at 48 kHz. The remainder check below makes sure that no frame
        // was cut.
        const size_t total = frames.size() / size, written = samples.size() / (1152 * 4);
        ASSERT_EQ(samples.size() % (1152 * 4), 0u);
        ASSERT_LE(written, total);
        // At most three frames, 72 ms of sound, may be missing from the start.
        EXPECT_GE(written, total - 3);
        // With 100 frames in the stream and 98 written, decoding starts at frame 2, so both sides
        // cover the same sound.
        const std::string decoded = Decode(frames.substr((total - written) * size), f.name);
        ASSERT_EQ(samples.size(), decoded.size());
        EXPECT_TRUE(samples == decoded) << "the samples differ from ffmpeg's";
    }
}

// The byte positions of the clip's GOP starts.
std::vector<int64_t> GopStarts(const fixtures::HdvClip& clip)
{
    std::vector<int64_t> gops;
    for (const fixtures::HdvPicture& p : clip.pictures)
        if (p.gopStart)
            gops.push_back(p.position);
    return gops;
}

// Extracts the whole clip, a range with both marks and a range with an open end, then locates each
// in the stream's sequence of MPEG frames. Comparing frame indexes shows where each one starts and
// stops.
TEST(HdvAudioGraph, MarkedRangeIsASliceOfTheWholeEndingAtTheOutMark)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    for (const Format& f : kFormats) {
        SCOPED_TRACE(f.name);
        const fixtures::HdvClip& clip = SoundClip(f);
        const std::vector<int64_t> gops = GopStarts(clip);
        // The Out mark is the third GOP start, so a fourth guarantees that there is material after
        // it for an overrun to show up in.
        ASSERT_GE(gops.size(), 4u);
        const std::string name(f.name);
        const Extracted whole = Extract(clip.path, OutputOf(name + "-whole.wav"), f.is720);
        ASSERT_EQ(whole.end, EC_COMPLETE);
        // From the second GOP to the third: the sound stops with the Out mark, not at the file's end.
        const Extracted part = Extract(clip.path, OutputOf(name + "-part.wav"), f.is720,
                                       [&](CM2TAudioGraph& g) { g.SetRange(gops[1], 0, gops[2], 0); });
        const Extracted tail = Extract(clip.path, OutputOf(name + "-tail.wav"), f.is720,
                                       [&](CM2TAudioGraph& g) { g.SetRange(gops[1], 0, -1, -1); });
        ASSERT_EQ(part.end, EC_COMPLETE);
        ASSERT_EQ(tail.end, EC_COMPLETE);
        // The decoder's state runs through the whole stream, so a range's samples are compared with
        // ffmpeg's decode of the run of MPEG frames they come from.
        const std::string frames = StreamFrames(clip.path);
        const size_t size = FrameSize(frames), total = frames.size() / size;
        // SpanOf yields the index of the first MPEG frame that the samples come from, negative
        // when they match no run. For the marked range the open range's index is passed along,
        // since both have the same In mark.
        const int whole1 = SpanOf(frames, WavData(Bytes(OutputOf(name + "-whole.wav"))), name);
        const int tail1 = SpanOf(frames, WavData(Bytes(OutputOf(name + "-tail.wav"))), name);
        const int part1 = SpanOf(frames, WavData(Bytes(OutputOf(name + "-part.wav"))), name, tail1);
        const size_t wholeN = WavData(Bytes(OutputOf(name + "-whole.wav"))).size() / (1152 * 4);
        const size_t partN = WavData(Bytes(OutputOf(name + "-part.wav"))).size() / (1152 * 4);
        const size_t tailN = WavData(Bytes(OutputOf(name + "-tail.wav"))).size() / (1152 * 4);
        ASSERT_GE(whole1, 0) << "the whole's sound is no run of the stream's frames";
        ASSERT_GE(part1, 0) << "the range's sound is no run of the stream's frames";
        ASSERT_GE(tail1, 0) << "the open range's sound is no run of the stream's frames";
        // First index plus frame count must land exactly on the stream's end: a start at 2 with 98
        // frames fits a stream of 100.
        EXPECT_EQ(size_t(whole1) + wholeN, total);
        EXPECT_EQ(size_t(tail1) + tailN, total) << "the open range does not end with the whole";
        EXPECT_EQ(part1, tail1) << "the range and the open range start apart";
        // Guards against an ignored In mark: the range has to start later than the whole does.
        EXPECT_GT(part1, whole1);
        EXPECT_GT(partN, 0u);
        // The range must end more than three frames before the stream does, so a stop that merely
        // lost a few frames at the file's end does not pass for one at the Out mark.
        EXPECT_LT(size_t(part1) + partN + 3, total) << "the range ran on past the Out mark";
        // Progress reaches the range's length.
        EXPECT_EQ(part.progress, part.length);
        EXPECT_GE(part.length, 1);
    }
}

// Checks lengths and events without running a built graph: first on an empty graph, then with
// several ranges set after one Build.
TEST(HdvAudioGraph, RangeLengthsAndEventsOfTheParts)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    const fixtures::HdvClip& clip = SoundClip(kFormats[0]);
    CM2TAudioGraph graph;
    int64_t length = 0;
    // Before Build there is no length to report, yet Run and Stop on the empty graph still
    // succeed.
    EXPECT_EQ(graph.GetDuration(&length), E_NOTIMPL);
    EXPECT_EQ(graph.Run(), S_OK);
    EXPECT_EQ(graph.Stop(), S_OK);
    ASSERT_EQ(graph.Build(clip.path.c_str(), OutputOf("parts.wav").c_str(), VideoFileHdv1080), S_OK);
    int64_t whole = 0;
    graph.GetDuration(&whole);
    // Length counts whole blocks of 256 packets of 188 bytes, 48128 bytes each, rounded down: a
    // file of 1,000,000 bytes gives 20.
    EXPECT_EQ(whole, int64_t(std::filesystem::file_size(clip.path)) / (188 * 256));
    // Equal marks give 1 and not 0, so the length stays usable as a divisor for progress.
    graph.SetRange(5000, 0, 5000, 0);
    EXPECT_EQ(graph.GetDuration(&length), S_OK);
    EXPECT_EQ(length, 1);
    // An Out position of -1 leaves the end open, which from position 0 restores the full length.
    graph.SetRange(0, 0, -1, -1);
    graph.GetDuration(&length);
    EXPECT_EQ(length, whole);
    EXPECT_EQ(graph.Stop(), S_OK);
    CComPtr<IMediaEventSink> sink;
    ASSERT_EQ(graph.Graph()->QueryInterface(IID_PPV_ARGS(&sink.p)), S_OK);
    // An event that does not end the run is put in by hand: GetEvent must hand out its code but
    // return false, or the wait loop in Extract would stop too early.
    sink->Notify(EC_PAUSED, 0, 0);
    LONG code = 0;
    LONG_PTR param = 0;
    EXPECT_FALSE(graph.GetEvent(&code, &param));
    EXPECT_EQ(code, EC_PAUSED);
}

// Without a decoder that gives PCM the WAV carries the MPEG audio frames as they are (tag 0x50).
// The registrations go for the rest of the process, so this runs in a child of its own.
TEST(HdvAudioGraph, WithoutADecoderTheWavCarriesTheMpegFrames)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    const fixtures::HdvClip& clip = SoundClip(kFormats[0]);
    // The threadsafe style starts the test program anew for the child instead of only forking, so
    // the child does not inherit a copy of a process whose other threads are gone.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child prints its findings to stderr and exits with 0 only if all conditions hold. The
    // WAV's data must equal the tail of the stream's frames byte for byte, a tail because the
    // sound may begin some frames into the file.
    EXPECT_EXIT(
        {
            KobuUnregisterFilter(nullptr, nullptr, CLSID_CMpegAudioCodec);
            KobuUnregisterFilter(nullptr, nullptr, CLSID_DtvDvdAudioDecoder);
            const fs::path out = OutputOf("undecoded.wav");
            const Extracted e = Extract(clip.path, out, false);
            const std::string probe = ProbeOf(out);
            const std::string frames = WavData(Bytes(out));
            const std::string stream = StreamFrames(clip.path);
            const bool same = !frames.empty() && frames.size() <= stream.size() &&
                              stream.substr(stream.size() - frames.size()) == frames;
            std::fprintf(stderr, "build %08x end %ld tag %#x probe %s, %zu of %zu bytes, %s\n", unsigned(e.build),
                         long(e.end), unsigned(e.tag), probe.c_str(), frames.size(), stream.size(),
                         same ? "the stream's own" : "not the stream's");
            std::exit(e.build == S_OK && e.end == EC_COMPLETE && e.tag == 0x50 && probe == "mp2,48000,2" && same ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// Goes through the ways an extraction can fail or be cut short, holding a copy of the source's
// bytes from before to compare at the end.
TEST(HdvAudioGraph, RefusalsFailuresAndCancelLeaveTheSourceAlone)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    const fixtures::HdvClip& clip = SoundClip(kFormats[0]);
    const std::string source = Bytes(clip.path);
    {
        // Giving the source as its own output has to be refused in Build, before anything is
        // opened for writing that would destroy the clip.
        const Extracted e = Extract(clip.path, clip.path, false);
        EXPECT_EQ(e.build, E_INVALIDARG);
        EXPECT_EQ(e.error, "The output file is the source file itself. Please choose another output file.");
        const Extracted missing = Extract(OutputOf("missing.m2t"), OutputOf("missing.wav"), false);
        EXPECT_EQ(missing.error, HdvLoadFailureText("M2T", HdvCannotOpen));
        const Extracted missing720 = Extract(OutputOf("missing.m2t"), OutputOf("missing.wav"), true);
        EXPECT_EQ(missing720.error, HdvLoadFailureText("M2T 720", HdvCannotOpen));
        // A source that cannot be opened must not leave an output file behind.
        EXPECT_FALSE(fs::exists(OutputOf("missing.wav")));
        // A damaged file: no transport packets at all.
        const fs::path junk = OutputOf("junk.m2t");
        // 0x47 + 1 is 0x48, so the file contains not one sync byte.
        std::ofstream(junk, std::ios::binary) << std::string(200000, '\x47' + 1);
        const Extracted damaged = Extract(junk, OutputOf("junk.wav"), false);
        EXPECT_TRUE(FAILED(damaged.build));
        // Only the start of the message is compared; the reason number that follows is left open.
        EXPECT_EQ(damaged.error.rfind("Could not load M2T file (reason ", 0), 0u) << damaged.error;
        EXPECT_FALSE(fs::exists(OutputOf("junk.wav")));
    }
    // On Linux each write to /dev/full fails as if the disk were full. Systems without that device
    // skip this part.
    if (fs::exists("/dev/full")) {
        // A write that fails ends the run with an error.
        for (const Format& f : kFormats)
            EXPECT_EQ(Extract(SoundClip(f).path, "/dev/full", f.is720).end, EC_ERRORABORT) << f.name;
    }
    fixtures::HdvClipPlan plan = Plan1080();
    // At least 40 MB, some 830 progress units, so that the run is still under way when the first
    // progress is seen.
    plan.minimumBytes = 40'000'000;
    const fixtures::HdvClip& longClip = Clip("soundLong", plan);
    const fs::path out = OutputOf("stopped.wav");
    {
        CM2TAudioGraph graph;
        ASSERT_EQ(graph.Build(longClip.path.c_str(), out.c_str(), VideoFileHdv1080), S_OK) << graph.LastError();
        ASSERT_TRUE(SUCCEEDED(graph.Run()));
        int64_t done = 0;
        // Polls every 5 ms for at most 2000 rounds, about 10 seconds, and goes on as soon as some
        // progress shows.
        for (int i = 0; i < 2000 && done == 0; ++i) {
            Sleep(5);
            graph.GetProgress(&done);
        }
        EXPECT_GT(done, 0);
        int64_t length = 0;
        graph.GetDuration(&length);
        EXPECT_LT(done, length) << "the run ended before the stop";
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(graph.Stop(), S_OK);
        // Stopping halfway must not wait for the rest of the file, and the null handle below shows
        // that the reader's thread is gone once Stop returns.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
        EXPECT_EQ(graph.Reader()->m_hThread, nullptr);
    }
    // Covers all the runs above, the refused one onto the source itself included.
    EXPECT_EQ(Bytes(clip.path), source);
}

} // namespace
