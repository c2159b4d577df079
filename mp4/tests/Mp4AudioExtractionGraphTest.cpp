// Taking the sound out of an MP4/MOV clip, through the graph and through the graph-less dump:
// ffmpeg's own copy byte for byte (AC-3, ADTS) or its 16-bit samples (PCM of either byte order, two
// mono tracks merged), a range as the samples between its frames, refusals, failing writes and
// cancels that leave no half file and the source as it was.

#include "Mp4TestSupport.h"

#include "core/export/testsupport/ExportRunChecks.h"
#include "core/export/testsupport/ExportTestOwner.h"
#include "core/graph/AdtsHeader.h"
#include "fixtures/Tools.h"
#include "mp4/MP4AudioGraph.h"
#include "mp4/MP4RawAudioJob.h"
#include "win32/Kernel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

namespace {

namespace fs = std::filesystem;
using exporttest::ReadText;

// The scratch folder is a function-local static, so it is made once and shared by the tests of
// this process. Two outputs of the same name are therefore the same file, which is why the looped
// cases put their own name into the file name.
fs::path OutputOf(const std::string& name)
{
    static const fs::path dir = fixtures::ScratchDir("mp4-audio");
    return dir / name;
}

// A failure is recorded here with ffmpeg's message but does not end the test, since EXPECT lets
// the function go on. The caller gets an empty optional and has to assert on it before using the
// path.
std::optional<fs::path> MadeClip(const std::vector<std::string>& args, const std::string& extension)
{
    std::string error;
    auto path = fixtures::FfmpegClip(args, extension, &error);
    EXPECT_TRUE(path) << error;
    return path;
}

// Big-endian PCM ('twos') in a MOV.
std::optional<fs::path> TwosClip()
{
    return MadeClip({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=1", "-f", "lavfi", "-i",
                     "sine=frequency=440:sample_rate=48000:duration=1", "-c:v", "mpeg4", "-c:a", "pcm_s16be"},
                    "mov");
}

// Ten minutes of AC-3 (28,125 frames) behind one small picture a second: long enough to stop
// midway.
std::optional<fs::path> LongAc3Clip()
{
    // At 64 kbit/s the sound comes to about 4.8 million bytes, so a limit of 4000 bytes is hit
    // near the start of the walk and a stop or a delete has plenty left to interrupt.
    return MadeClip({"-f", "lavfi", "-i", "testsrc2=size=32x32:rate=1:duration=600", "-f", "lavfi", "-i",
                     "sine=frequency=440:sample_rate=48000:duration=600", "-c:v", "mpeg4", "-g", "25", "-c:a", "ac3",
                     "-b:a", "64k"},
                    "mp4");
}

// The AAC clip with its decoder configuration rewritten as explicitly signalled HE-AAC (object
// type 5, the LC core at 48 kHz mono, SBR at 96 kHz), the frames left as they are.
std::optional<fs::path> HeAacClip()
{
    auto lc = mp4play::Clip("mpeg2-aac");
    if (!lc)
        return std::nullopt;
    // The clip is patched as one string of bytes. The replacement has the same length as what it
    // replaces, so box sizes and sample offsets in the rest of the file stay right.
    std::string bytes = ReadText(*lc);
    // ffmpeg writes the LC configuration (48 kHz mono) followed by its three-byte sync extension.
    const std::string tag("\x05\x80\x80\x80\x05\x11\x88", 7);
    const size_t at = bytes.find(tag);
    // An ASSERT cannot be used in a function that returns a value, so the failure is recorded here
    // and the next test leaves by hand.
    EXPECT_NE(at, std::string::npos) << "no five-byte AAC configuration in the clip";
    if (at == std::string::npos)
        return std::nullopt;
    // 00101 0011 0001 0000 00010 000 + padding: type 5, index 3, mono, SBR index 0, core type 2.
    const std::string config("\x29\x88\x08\x00\x00", 5);
    // The match starts at the descriptor's tag byte, followed by a four-byte length that says 5.
    // Skipping these 1 + 4 bytes lands on the configuration itself, and its five bytes are
    // overwritten by five others, so the stated length still holds.
    bytes.replace(at + 5, 5, config);
    const fs::path out = OutputOf("he-aac.mp4");
    // The stream is a temporary that is destroyed at the end of this statement, so the file is
    // flushed and closed before its path is handed out.
    std::ofstream(out, std::ios::binary) << bytes;
    return out;
}

// What one run of the graph left behind. The results start as failures and the end event as 0, so
// a step that was never reached cannot pass for a success: after a refused Build only the build
// result and the error text mean anything, and an end of 0 after a run means that no final event
// came in time.
struct Extracted {
    HRESULT build = E_FAIL;
    HRESULT stop = E_FAIL;
    std::string error;
    LONG end = 0;
    int64_t duration = 0;
    int64_t progress = 0;
};

// Builds the graph, lets the caller narrow the range, runs it and polls its events until one of
// the three final ones arrives or a minute has passed. The graph is local, so it is stopped and
// destroyed before a caller reads the output file.
Extracted Extract(const fs::path& clip, const fs::path& output, std::function<void(CMP4AudioGraph&)> range = nullptr)
{
    Extracted e;
    CMP4AudioGraph graph;
    e.build = graph.Build(clip.c_str(), output.c_str());
    e.error = graph.LastError();
    if (FAILED(e.build))
        return e;
    // The range goes in after Build, because the callback asks the built graph for its frame
    // duration, and before the next line, so that the duration noted is that of the range and not
    // of the clip.
    if (range)
        range(graph);
    e.duration = graph.Duration();
    EXPECT_TRUE(SUCCEEDED(graph.Run()));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        LONG code = 0;
        LONG_PTR p1 = 0, p2 = 0;
        // The call waits up to 20 ms for an event. Anything but S_OK means there is none to read
        // yet, and the loop goes back to check the deadline.
        if (graph.MediaEvent()->GetEvent(&code, &p1, &p2, 20) != S_OK)
            continue;
        // Each event taken from the queue has its parameters freed, also those the loop then
        // ignores, as they may hold allocated memory.
        graph.MediaEvent()->FreeEventParams(code, p1, p2);
        if (code == EC_COMPLETE || code == EC_ERRORABORT || code == EC_USERABORT) {
            e.end = code;
            break;
        }
    }
    e.stop = graph.Stop();
    e.progress = graph.GetProgress();
    return e;
}

// Runs ffmpeg on the clip and returns its standard output as raw bytes. The closing "-" gives it
// no file name to tell the format from, so the arguments passed in have to name one with "-f".
std::string Ffmpeg(const fs::path& clip, std::vector<std::string> tail)
{
    std::vector<std::string> argv{"ffmpeg", "-v", "error", "-i", clip.string()};
    argv.insert(argv.end(), tail.begin(), tail.end());
    argv.push_back("-");
    const auto r = fixtures::RunProgram(argv);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
}

// Returns what follows the data chunk's four-byte tag and four-byte size, up to the end of the
// file. With a plain 44-byte header the tag is at 36 and the sound starts at 44. The size field is
// not consulted, so the comparison also notices bytes written after the sound. Without a tag the
// result is empty.
std::string WavData(const std::string& wav)
{
    const size_t at = wav.find("data");
    return at == std::string::npos ? std::string() : wav.substr(at + 8);
}

// One kind of sound with the reference to compare it to. The clip is a function, so that nothing
// is made before the test has checked that ffmpeg is there. The wav flag says that a header has to
// be taken off before comparing, and that the graph-less dump is not tried.
struct SoundCase {
    const char* name;
    std::function<std::optional<fs::path>()> clip;
    const char* extension;
    std::vector<std::string> ffmpeg;   // what ffmpeg writes of the same sound
    bool wav;
};

std::vector<SoundCase> SoundCases()
{
    // Both PCM byte orders are compared with little-endian samples: for 'sowt' ffmpeg passes the
    // values on as they are, for 'twos' it swaps each pair of bytes, and the graph has to arrive
    // at the same result.
    const std::vector<std::string> pcm{"-map", "0:a", "-c:a", "pcm_s16le", "-f", "s16le"};
    return {
        {"Ac3", [] { return mp4play::Clip("hevc-ac3"); }, "ac3", {"-map", "0:a", "-c:a", "copy", "-f", "ac3"}, false},
        {"AacLc", [] { return mp4play::Clip("mpeg2-aac"); }, "aac", {"-map", "0:a", "-c:a", "copy", "-f", "adts"}, false},
        {"AacLcMono", [] { return mp4play::Clip("h264-aac-2997"); }, "aac", {"-map", "0:a", "-c:a", "copy", "-f", "adts"},
         false},
        {"HeAac", HeAacClip, "aac", {"-map", "0:a", "-c:a", "copy", "-f", "adts"}, false},
        {"PcmSowt", [] { return mp4play::Clip("mpeg4-pcm"); }, "wav", pcm, true},
        {"PcmTwos", TwosClip, "wav", pcm, true},
        {"TwoMonoTracks", [] { return mp4play::Clip("two-mono"); }, "wav",
         {"-filter_complex", "[0:a:0][0:a:1]amerge=inputs=2", "-c:a", "pcm_s16le", "-f", "s16le"}, true},
    };
}

TEST(Mp4AudioExtractionGraph, TheWholeSoundIsFfmpegsOwn)
{
    if (!fixtures::HaveProgram("ffmpeg"))
        GTEST_SKIP() << "ffmpeg missing";
    for (const SoundCase& c : SoundCases()) {
        SCOPED_TRACE(c.name);
        const auto clip = c.clip();
        ASSERT_TRUE(clip);
        // Read before the extraction, to compare with the clip once the graph is done with it.
        const std::string source = ReadText(*clip);
        const fs::path out = OutputOf(std::string("whole-") + c.name + "." + c.extension);
        const Extracted e = Extract(*clip, out);
        ASSERT_EQ(e.build, S_OK) << e.error;
        EXPECT_EQ(e.end, EC_COMPLETE);
        EXPECT_EQ(e.stop, S_OK);
        const std::string expected = Ffmpeg(*clip, c.ffmpeg);
        std::string bytes = ReadText(out);
        if (c.wav) {
            // ffprobe reads the complete file, so this has to come before the header is cut off
            // the bytes in memory.
            EXPECT_NE(fixtures::RunProgram({"ffprobe", "-v", "error", "-show_entries", "stream=codec_name", "-of",
                                            "csv=p=0", out.string()})
                          .out.find("pcm_s16le"),
                      std::string::npos);
            bytes = WavData(bytes);
        }
        // Two empty strings would be equal too; this keeps a run that wrote nothing from passing.
        EXPECT_GT(bytes.size(), 1000u);
        if (std::string(c.name) == "TwoMonoTracks" && bytes.size() > expected.size()) {
            // ffmpeg's merge ends with the shorter track; ours keeps the longer one's sound to its
            // end with silence beside it.
            const std::string first = Ffmpeg(*clip, {"-map", "0:a:0", "-c:a", "pcm_s16le", "-f", "s16le"});
            // The output is stereo and the first track mono, both 16-bit, so exactly twice the
            // bytes means that the output is as long as the first track.
            ASSERT_EQ(bytes.size(), 2 * first.size());
            // One stereo sample is four bytes, two from each track, so an offset in the output is
            // twice the offset in the first track: the pair at 4000 is compared with the mono
            // sample at 2000, and the two bytes after it must be zero.
            for (size_t at = expected.size(); at < bytes.size(); at += 4) {
                ASSERT_EQ(bytes.compare(at, 2, first, at / 2, 2), 0) << at;
                ASSERT_EQ(bytes.compare(at + 2, 2, std::string(2, '\0')), 0) << at;
            }
            // The tail has been checked; what remains is the part both outputs have, for the
            // comparison below.
            bytes.resize(expected.size());
        }
        EXPECT_EQ(bytes.size(), expected.size());
        // Compared inside EXPECT_TRUE so that a mismatch prints this sentence and not the whole of
        // both binary strings. The sizes are compared separately because they tell more about what
        // went wrong.
        EXPECT_TRUE(bytes == expected) << "the extracted sound differs from ffmpeg's";
        EXPECT_GT(e.progress, 0);
        EXPECT_TRUE(ReadText(*clip) == source);
        if (std::string(c.extension) == "aac" && bytes.size() > 7) {
            // The first header, as ffmpeg writes it: LC (also for HE-AAC) at 48 kHz.
            EXPECT_EQ(uint8_t(bytes[0]), 0xFF);
            // The top two bits of the third ADTS byte hold the object type less one, so LC, type
            // 2, reads as 1.
            EXPECT_EQ(uint8_t(bytes[2]) >> 6, 1);
        }
        if (c.wav)
            continue;
        // The graph-less dump writes the same bytes.
        std::unique_ptr<CMetaExportWorker> job;
        // The plain pointer is kept for Open and LastError of the concrete class, while the export
        // helper takes the owning pointer to the base. The job stays owned by the latter.
        auto* raw = new CMP4RawAudioJob();
        job.reset(raw);
        ASSERT_TRUE(raw->Open(clip->c_str())) << raw->LastError();
        const fs::path dumped = OutputOf(std::string("dump-") + c.name + "." + c.extension);
        const auto o = exporttest::RunExport(job, dumped);
        EXPECT_TRUE(o.completed && !o.failed) << o.kind;
        EXPECT_EQ(o.progress.back(), o.total);
        EXPECT_TRUE(ReadText(dumped) == expected) << "the dump differs from ffmpeg's";
    }
}

// The range's sound: the audio samples from the one playing at the start frame's time to the one
// playing at the stop frame's end; each edge within one audio frame of ffmpeg's cut at those times.
TEST(Mp4AudioExtractionGraph, ARangeIsTheSoundBetweenItsFrames)
{
    if (!fixtures::HaveProgram("ffmpeg"))
        GTEST_SKIP() << "ffmpeg missing";
    const auto clip = mp4play::Clip("mpeg4-pcm");
    ASSERT_TRUE(clip);
    // The decoded sound of the whole clip, in which each range must be found again as one unbroken
    // slice.
    const std::string whole = Ffmpeg(*clip, {"-map", "0:a", "-c:a", "pcm_s16le", "-f", "s16le"});
    struct Range {
        int64_t first, last;
    } ranges[] = {{0, 9}, {5, 14}, {7, -1}, {24, 24}};
    // Both ends of a range are included, and -1 as the last frame means the end of the clip. The
    // four cases are a range from the start, one inside, an open end and a single frame.
    for (const Range& r : ranges) {
        SCOPED_TRACE(std::to_string(r.first) + ".." + std::to_string(r.last));
        int64_t start = 0, frame = 0;
        const fs::path out = OutputOf("range.wav");
        // The values are taken out inside the callback because the graph lives only within
        // Extract. The start is asked for after the range is set.
        const Extracted e = Extract(*clip, out, [&](CMP4AudioGraph& g) {
            frame = g.FrameDuration();
            g.SetRange(r.first, r.last);
            start = g.RangeStart();
        });
        ASSERT_EQ(e.build, S_OK) << e.error;
        ASSERT_EQ(e.end, EC_COMPLETE);
        // In units of 100 ns this is 40 ms, the frame time at 25 frames a second.
        EXPECT_EQ(frame, 400000);
        const std::string part = WavData(ReadText(out));
        ASSERT_FALSE(part.empty());
        // 48 kHz mono 16-bit: 96 bytes a millisecond.
        const int64_t expectedStart = start * 96 / 10000 / 2 * 2;
        // There are 10,000 units of 100 ns in a millisecond. A range of ten frames lasts 3,999,500
        // units, which gives 38,395 bytes.
        const int64_t expectedLength = e.duration * 96 / 10000;
        const size_t at = whole.find(part.substr(0, 4096));
        ASSERT_NE(at, std::string::npos) << "the range's sound is no slice of the whole";
        EXPECT_TRUE(whole.compare(at, part.size(), part) == 0);
        // 96 bytes times 25 is 25 ms of sound at the start. The length below gets 50 ms, since
        // both edges can be off.
        EXPECT_NEAR(double(at), double(expectedStart), 96.0 * 25);
        EXPECT_NEAR(double(part.size()), double(expectedLength), 96.0 * 50);
    }
}

TEST(Mp4AudioExtractionGraph, RangeArithmetic)
{
    if (!fixtures::HaveProgram("ffmpeg"))
        GTEST_SKIP() << "ffmpeg missing";
    const auto clip = mp4play::Clip("hevc-ac3");
    ASSERT_TRUE(clip);
    CMP4AudioGraph g;
    ASSERT_EQ(g.Build(clip->c_str(), OutputOf("arith.ac3").c_str()), S_OK) << g.LastError();
    // Taken before a range is set, so this is the length of the whole clip that the ranges below
    // are measured against.
    const int64_t d = g.FrameDuration(), movie = g.Duration();
    EXPECT_EQ(d, 400000);
    EXPECT_GT(movie, 9 * d);
    g.SetRange(0, 9);
    EXPECT_EQ(g.RangeStart(), 0);
    // The range ends 500 units (50 microseconds) before the end of its last frame: 10 * 400,000 -
    // 500 = 3,999,500.
    EXPECT_EQ(g.Duration(), 10 * d - 500);
    // A negative start is taken as 0, and a stop of -1 as the end of the clip, so this is the full
    // length again.
    g.SetRange(-3, -1);
    EXPECT_EQ(g.RangeStart(), 0);
    EXPECT_EQ(g.Duration(), movie);
    // At or after the last frame: 1000 units before the last frame's start.
    g.SetRange(100000, -1);
    EXPECT_EQ(g.RangeStart(), movie - d - 1000);
    EXPECT_EQ(g.Duration(), d + 1000);
    // A stop before the start gives the smallest length of 1, not zero or a negative one.
    g.SetRange(5, 2);
    EXPECT_EQ(g.Duration(), 1);
}

TEST(Mp4AudioExtractionGraph, RefusalsLeaveNoFile)
{
    if (!fixtures::HaveProgram("ffmpeg"))
        GTEST_SKIP() << "ffmpeg missing";
    const auto clip = mp4play::Clip("hevc-ac3");
    const auto silent = mp4play::Clip("video-only");
    ASSERT_TRUE(clip && silent);
    const std::string source = ReadText(*clip);
    const fs::path link = OutputOf("link.mp4");
    // Creating a link throws if the name is already taken, so one left in the folder is removed
    // first. Removing a name that does not exist is no error.
    fs::remove(link);
    fs::create_symlink(*clip, link);
    // The link has another path but leads to the same file, so comparing the path strings would
    // not be enough to refuse it.
    for (const fs::path& same : {*clip, link}) {
        const Extracted e = Extract(*clip, same);
        EXPECT_TRUE(FAILED(e.build));
        EXPECT_EQ(e.error, "The output file is the source clip itself. Please choose another output file.");
    }
    // The refusal has to come before the output is opened for writing, which would already have
    // emptied the source.
    EXPECT_TRUE(ReadText(*clip) == source);
    struct Case {
        fs::path source;
        const char* error;
    } cases[] = {
        {OutputOf("missing.mp4"), "Failed to open MP4 reader"},
        {*silent, "No audio track"},
    };
    for (const Case& c : cases) {
        const fs::path out = OutputOf("refused.ac3");
        const Extracted e = Extract(c.source, out);
        EXPECT_TRUE(FAILED(e.build));
        EXPECT_EQ(e.error, c.error);
        EXPECT_FALSE(fs::exists(out));
    }
    // The dump's refusals.
    struct DumpCase {
        fs::path source;
        int32_t kind;
    } dumps[] = {
        {OutputOf("missing.mp4"), ExportErrorOpen},
        {*mp4play::Clip("mpeg4-pcm"), ExportErrorFormat},
    };
    // A PCM clip opens in the graph but not here, where it is a format error. After a failed Open
    // the job also refuses to start.
    for (const DumpCase& c : dumps) {
        CMP4RawAudioJob job;
        EXPECT_FALSE(job.Open(c.source.c_str()));
        EXPECT_EQ(job.GetErrorKind(), c.kind) << c.source;
        EXPECT_FALSE(job.LastError().empty());
        EXPECT_FALSE(job.Start());
    }
}

TEST(Mp4AudioExtractionGraph, AFailedWriteIsAnErrorNeverSuccess)
{
    // This Linux device can be opened like any file, but each write to it fails for lack of space.
    // Build therefore succeeds, and the error has to surface while the graph runs.
    if (!fixtures::HaveProgram("ffmpeg") || !fs::exists("/dev/full"))
        GTEST_SKIP() << "ffmpeg or /dev/full missing";
    for (const char* name : {"hevc-ac3", "mpeg4-pcm", "mpeg2-aac"}) {
        SCOPED_TRACE(name);
        const auto clip = mp4play::Clip(name);
        ASSERT_TRUE(clip);
        const Extracted e = Extract(*clip, "/dev/full");
        ASSERT_EQ(e.build, S_OK) << e.error;
        EXPECT_EQ(e.end, EC_ERRORABORT);
    }
    // The dump into a disk that fills after 4000 bytes.
    const auto clip = LongAc3Clip();
    ASSERT_TRUE(clip);
    const fs::path out = OutputOf("full.ac3");
    const auto o = exporttest::RunExportWithFileSizeLimit(
        [&]() -> std::unique_ptr<CMetaExportWorker> {
            auto job = std::make_unique<CMP4RawAudioJob>();
            if (!job->Open(clip->c_str()))
                return nullptr;
            return job;
        },
        out, 4000);
    ASSERT_TRUE(o.started);
    EXPECT_TRUE(o.completed);
    // The job reports its end and the failure together: completed alone does not mean success.
    EXPECT_TRUE(o.failed);
    EXPECT_EQ(o.kind, ExportErrorWrite);
    EXPECT_FALSE(o.outputKept);
}

TEST(Mp4AudioExtractionGraph, StopAndCancelAreQuickAndLeaveTheSource)
{
    if (!fixtures::HaveProgram("ffmpeg"))
        GTEST_SKIP() << "ffmpeg missing";
    const auto clip = LongAc3Clip();
    ASSERT_TRUE(clip);
    const std::string source = ReadText(*clip);
    {
        CMP4AudioGraph graph;
        ASSERT_EQ(graph.Build(clip->c_str(), OutputOf("stopped.ac3").c_str()), S_OK) << graph.LastError();
        ASSERT_TRUE(SUCCEEDED(graph.Run()));
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Waits for the first progress so that Stop meets a graph at work. The limit of 20 seconds
        // keeps the test from hanging if none ever shows.
        while (graph.GetProgress() == 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(graph.Stop(), S_OK);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
        int64_t position = 0;
        EXPECT_EQ(graph.GetPosition(&position), S_OK);
        EXPECT_GE(position, 0);
    }
    EXPECT_TRUE(ReadText(*clip) == source);
    // The dump deleted mid-walk, through the check that repeats a walk a loaded machine let finish.
    exporttest::ExpectDeletingMidWalkStopsAtOnce(
        [&](int) -> std::unique_ptr<CMetaExportWorker> {
            // A new job for each call, since the check may need to repeat the walk.
            auto job = std::make_unique<CMP4RawAudioJob>();
            if (!job->Open(clip->c_str()))
                return nullptr;
            return job;
        },
        *clip, {0}, 1);
}

// A clip cut after Open: the dump ends as a failure at the first sample the file no longer holds,
// having written only whole frames.
TEST(Mp4AudioExtractionGraph, ADumpOfAClipCutAfterOpenFails)
{
    if (!fixtures::HaveProgram("ffmpeg"))
        GTEST_SKIP() << "ffmpeg missing";
    const auto clip = mp4play::Clip("mpeg2-aac");
    ASSERT_TRUE(clip);
    const fs::path cut = OutputOf("cut.mp4");
    // The cut is made in a copy, so the clip the other tests use stays whole.
    fs::copy_file(*clip, cut, fs::copy_options::overwrite_existing);
    std::unique_ptr<CMetaExportWorker> job(new CMP4RawAudioJob());
    auto* raw = static_cast<CMP4RawAudioJob*>(job.get());
    // Open comes before the cut, so that the failure has to arise while the samples are read.
    ASSERT_TRUE(raw->Open(cut.c_str()));
    const auto size = fs::file_size(cut);
    fs::resize_file(cut, size / 2);
    const auto o = exporttest::RunExport(job, OutputOf("cut.aac"));
    EXPECT_TRUE(o.completed);
    EXPECT_TRUE(o.failed);
    EXPECT_EQ(o.kind, ExportErrorFormat);
}

} // namespace
