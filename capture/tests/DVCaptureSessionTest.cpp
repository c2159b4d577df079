// Capture through the virtual DV deck and camera: a file per scene that ffprobe reads, whose frames
// are the played ones; frames the device lost counted; Split Now; the duration limit; generated
// time code and clock stamping; stopping before any frame; unplugging; a write failure keeps the
// file; the log line by line.

#include "CaptureEngineSupport.h"

#include "platform/capture/DvFrameTimecode.h"
#include "capture/split/DVFrameQueue.h"
#include "dshow/filters/DvDif.h"
#include "fixtures/FileSizeLimit.h"

#include <ctime>

using namespace capturetest;
using splittest::Scene;

namespace {

// Index of each frame in the tape (-1 when it is none of them).
std::vector<int> TapeIndexes(const std::vector<std::vector<BYTE>>& frames, const std::vector<std::vector<BYTE>>& tape)
{
    std::vector<int> indexes;
    for (const auto& f : frames) {
        int n = -1;
        // The search stops at the first equal frame, so tape frames with the same bytes give the
        // lowest index: in a tape A, B, B the frame B gives 1.
        for (size_t i = 0; i < tape.size() && n < 0; ++i)
            if (f == tape[i])
                n = int(i);
        indexes.push_back(n);
    }
    return indexes;
}

// Splits at CR LF. The end mark of the last line adds no empty line, and a tail without one is
// kept: "a\r\nb" gives a and b, "a\r\n" gives a alone. An empty log gives no lines.
std::vector<std::string> LogLines(const fs::path& log)
{
    std::vector<std::string> lines;
    const std::string text = splittest::ReadText(log);
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find("\r\n", at);
        lines.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end == std::string::npos ? text.size() : end + 2;
    }
    return lines;
}

// With position 0, rfind tries the start of the line alone, so a caller can give the fixed words
// and leave out the date or path that follows them.
bool Has(const std::vector<std::string>& lines, const std::string& start)
{
    for (const auto& l : lines)
        if (l.rfind(start, 0) == 0)
            return true;
    return false;
}

} // namespace

// Where the capture joins the playing tape depends on timing. So the first captured frame is
// looked up in the tape, and the frames, the number of files and their lengths are worked out from
// its index.
TEST(DVCaptureSessionGraph, TheDeckIsCapturedAsAFilePerSceneWithEveryPlayedFrameAndItsLosses)
{
    const fs::path dir = fixtures::ScratchDir("capture-deck");
    // At takes a frame count, then the hours and minutes its time code starts from: the third
    // scene begins at 00:20:00:00. The scenes start ten minutes apart, far beyond the tolerated
    // ten frames, so each begins a new file.
    const fs::path tape = SceneFile(dir, {At(30, 0, 0), At(30, 0, 10), At(30, 0, 20)});
    const auto tapeFrames = splittest::FramesOf(tape);
    ASSERT_EQ(tapeFrames.size(), 90u);
    // Tape frames 45, 46 and 47 never arrive. They lie inside the second scene (frames 30 to 59),
    // so the gap must be counted as loss without splitting that scene.
    VirtualDv plugged(tape, "drop@45+3");
    fs::create_directories(dir / "out");

    EngineWindow window;
    CDVCaptureSession session;
    // Time-code jumps of up to ten frames (frames the bus lost) are no new scene.
    session.SetOptions(2, 1, 10, 0, 2, true, false, false, 90);
    const HWND preview = testsupport::HiddenPlayerWindow(360, 288);
    ASSERT_EQ(S_OK, StartSession(session, window, kDeckId, preview));
    long type = 0;
    EXPECT_EQ(S_OK, session.Graph()->GetDeviceType(&type));
    EXPECT_EQ(type, ED_DEVTYPE_VCR);
    int frameMs = 0, signal = 0;
    EXPECT_EQ(S_OK, session.Graph()->GetTapeFormat(&frameMs, &signal));
    // 40 ms a frame is 25 frames a second, the rate behind the time codes and durations expected
    // below.
    EXPECT_EQ(frameMs, 40);
    EXPECT_EQ(signal, 2001);

    ASSERT_TRUE(Play(session, window));
    ASSERT_EQ(S_OK, session.StartCapture((dir / "out" / "tape.avi").c_str()));
    // The deck stops at the end of the tape; the capture is stopped then.
    ASSERT_TRUE(window.PumpUntil([&] {
        // The frame count must be above zero too, so that a stop reported before the tape has sent
        // anything does not end the wait.
        return !window.modes.empty() && window.modes.back() == ED_MODE_STOP && session.Graph()->FramesReceived() > 0;
    }));
    ASSERT_EQ(S_OK, session.StopCapture());
    // StopCapture does not mean the file is complete; the window is told later. Waiting for a
    // failure as well lets a failed capture end the wait, and the next line then shows its error
    // text.
    ASSERT_TRUE(window.PumpUntil([&] { return window.finished || FAILED(window.failure); }));
    ASSERT_EQ(window.failure, S_OK) << session.GetErrorText();
    EXPECT_EQ(window.endedByLimit, 0);
    EXPECT_EQ(window.dropped, 3);
    EXPECT_EQ(std::find(window.modes.begin(), window.modes.end(), ED_MODE_PLAY) != window.modes.end(), true);

    const auto files = CapturedFiles(dir / "out");
    ASSERT_FALSE(files.empty());
    EXPECT_EQ(files.back().filename().string(), "tape 00.20.00.00.avi");
    std::vector<std::vector<BYTE>> captured;
    for (const auto& file : files) {
        const auto frames = splittest::FramesOf(file);
        // ffprobe and the test's own reader must count the same frames, which shows that the
        // container agrees with the DV data in it.
        EXPECT_EQ(ProbedFrames(file), int64_t(frames.size())) << file;
        captured.insert(captured.end(), frames.begin(), frames.end());
    }
    // From the first frame the capture saw to the end of the tape, less the three lost ones, a
    // file for each scene it met.
    const std::vector<int> indexes = TapeIndexes(captured, tapeFrames);
    ASSERT_FALSE(indexes.empty());
    // A start at frame 45 or later would miss some or all of the loss, and the sums below count on
    // all three lost frames falling within the capture.
    ASSERT_LT(indexes[0], 45) << "the capture began late";
    std::vector<int> expected;
    // With a first index of 5, the list holds 5 to 44 and 48 to 89, that is 40 + 42 = 82 frames.
    for (int n = indexes[0]; n < 90; ++n)
        if (n < 45 || n >= 48)
            expected.push_back(n);
    EXPECT_EQ(indexes, expected);
    // Each whole scene of 30 frames that went by before the start takes away one file: a start at
    // 5 gives 3 - 0 = 3 files, a start at 35 gives 3 - 1 = 2.
    EXPECT_EQ(files.size(), size_t(3 - indexes[0] / 30));
    // The last file but one is the second scene. If the capture began in the first scene it holds
    // 30 - 3 = 27 frames; if it began at 35, frames 35 to 59 less three are 22, which is 57 - 35.
    EXPECT_EQ(splittest::FramesOf(files[files.size() - 2]).size(), indexes[0] < 30 ? 27u : size_t(57 - indexes[0]));

    const auto log = LogLines(session.LogPath());
    EXPECT_TRUE(Has(log, "Capture started on "));
    EXPECT_TRUE(Has(log, "Capture file #" + std::to_string(files.size()) + " created"));
    EXPECT_TRUE(Has(log, "File name: " + files.back().string()));
    EXPECT_TRUE(Has(log, "Start TC: 00:20:00:00"));
    // The last frame is the 30th of its scene, 29 frames after 00:20:00:00. At 25 a second that is
    // one second and four frames.
    EXPECT_TRUE(Has(log, "End TC: 00:20:01:04"));
    EXPECT_TRUE(Has(log, "Capture ended on "));
}

// The tape runs 150 frames, six seconds, so the limit of two seconds ends the capture well before
// the tape does. No StopCapture is called.
TEST(DVCaptureSessionGraph, SplitNowStartsANewFileAndTheDurationLimitEndsTheCapture)
{
    const fs::path dir = fixtures::ScratchDir("capture-limit");
    const fs::path tape = SceneFile(dir, {At(150, 1, 0)});
    VirtualDv plugged(tape);
    fs::create_directories(dir / "out");
    EngineWindow window;
    CDVCaptureSession session;
    session.SetOptions(1, 1, 1, 0, 1, true, false, false, 90);
    session.SetDurationLimit(2);
    ASSERT_EQ(S_OK, StartSession(session, window, kDeckId));
    ASSERT_TRUE(Play(session, window));
    ASSERT_EQ(S_OK, session.StartCapture((dir / "out" / "clip.avi").c_str()));
    // Twenty written frames give the first file some content and leave about thirty before the
    // limit, so that the split has a second file to fill.
    ASSERT_TRUE(window.PumpUntil([&] { return session.Graph()->FramesWritten() >= 20; }));
    session.Graph()->RequestSplit();
    ASSERT_TRUE(window.PumpUntil([&] { return window.endedByLimit == 1; }));
    // The notice of the limit and the end of writing are waited for one after the other; the files
    // are read only after the second.
    ASSERT_TRUE(window.PumpUntil([&] { return window.finished || FAILED(window.failure); }));
    EXPECT_EQ(window.failure, S_OK) << session.GetErrorText();
    EXPECT_EQ(window.duration, 2);
    const auto files = CapturedFiles(dir / "out");
    ASSERT_EQ(files.size(), 2u);
    // These options number the files, where those of the deck test name them by time code.
    EXPECT_EQ(files[0].filename().string(), "clip 0001.avi");
    EXPECT_EQ(files[1].filename().string(), "clip 0002.avi");
    const int64_t frames = ProbedFrames(files[0]) + ProbedFrames(files[1]);
    // The limit counts over the whole capture: a split does not start it again, so the two files
    // together hold 2 x 25 frames, wherever the cut fell.
    EXPECT_EQ(frames, 50) << "two seconds at 25 frames a second";
    EXPECT_FALSE(session.Graph()->IsCapturing());
    // Type 1 as asked: one interleaved stream.
    dvtest::AviFile avi;
    ASSERT_TRUE(dvtest::ReadAvi(files[0], &avi));
    ASSERT_EQ(avi.streams.size(), 1u);
    EXPECT_EQ(avi.streams[0].type, 0x73766169u);  // 'iavs'
}

// The source frames carry neither time code nor date, so whatever is found in the captured ones
// was put there by the capture. A camera sends frames by itself, hence no call to Play.
TEST(DVCaptureSessionGraph, ACameraWithoutTimeCodeGetsGeneratedTimeCodeAndTheClockDate)
{
    const fs::path dir = fixtures::ScratchDir("capture-camera");
    Scene noTimecode = At(40, 0, 0);
    noTimecode.hasTimecode = false;
    noTimecode.hasDate = false;
    const fs::path tape = SceneFile(dir, {noTimecode});
    VirtualDv plugged(tape, "camera");
    fs::create_directories(dir / "out");
    EngineWindow window;
    CDVCaptureSession session;
    session.SetOptions(1, 1, 1, 0, 2, true, false, true, 90);
    session.SetDurationLimit(1);
    ASSERT_EQ(S_OK, StartSession(session, window, kCameraId));
    long type = 0;
    session.Graph()->GetDeviceType(&type);
    EXPECT_EQ(type, ED_DEVTYPE_CAMERA);
    int frameMs = 0, signal = 0;
    // The value 1 is S_FALSE, a success code, so a check with FAILED would not tell it from S_OK.
    EXPECT_EQ(1, session.Graph()->GetTapeFormat(&frameMs, &signal)) << "no tape";
    // The clock is read before and after the run, as the moment at which the first frame was
    // stamped is only known to lie between the two.
    const std::time_t before = std::time(nullptr);
    ASSERT_EQ(S_OK, session.StartCapture((dir / "out" / "cam.avi").c_str()));
    ASSERT_TRUE(window.PumpUntil([&] { return window.finished || FAILED(window.failure); }));
    const std::time_t after = std::time(nullptr);
    EXPECT_EQ(window.failure, S_OK) << session.GetErrorText();
    EXPECT_EQ(window.endedByLimit, 1);

    const auto files = CapturedFiles(dir / "out");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].filename().string(), "cam 0001.avi");
    const auto frames = splittest::FramesOf(files[0]);
    ASSERT_EQ(frames.size(), 25u);
    for (size_t n = 0; n < frames.size(); ++n) {
        DWORD bcd = 0;
        bool drop = false;
        ASSERT_TRUE(DvFrameTimecode(frames[n].data(), LONG(frames[n].size()), &bcd, &drop)) << n;
        // The frame number is in the lowest byte as two decimal digits of four bits each: frame 24
        // gives 2 * 16 + 4 = 0x24. The run is 25 frames, so seconds, minutes and hours stay zero.
        EXPECT_EQ(bcd, DWORD(n / 10 * 16 + n % 10)) << "00:00:00:" << n;
    }
    // The camera keeps sending after the run: the next frame it sends carries on from the last one
    // written (00:00:01:00), whenever it comes.
    const int64_t atEnd = session.Graph()->FramesReceived();
    // At least two more frames come in, yet the time code expected below is still 00:00:01:00:
    // frames that are not written do not move it on.
    ASSERT_TRUE(window.PumpUntil([&] { return session.Graph()->FramesReceived() > atEnd + 1; }));
    int hours = -1, minutes = -1, seconds = -1, count = -1;
    bool drop = false;
    ASSERT_TRUE(session.Graph()->GetGeneratedTimecode(&hours, &minutes, &seconds, &count, &drop));
    EXPECT_EQ((hours * 60 + minutes) * 60 + seconds, 1);
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(drop);
    // The date and time of the clock, stamped into every frame.
    const DvRecordingDateTime when = FindRecordingDateTime(frames[0].data(), 12);
    ASSERT_TRUE(when.Valid());
    std::tm local{};
    const std::time_t middle = before + (after - before) / 2;
    localtime_r(&middle, &local);
    // The stamp has a two-digit year, while tm_year counts from 1900: 2031 is 131 there, and 131 %
    // 100 = 31. The month in tm_mon counts from 0, hence the + 1 below.
    EXPECT_EQ(when.year, local.tm_year % 100);
    EXPECT_EQ(when.month, local.tm_mon + 1);
    EXPECT_EQ(when.day, local.tm_mday);
    const int stamped = when.hours * 3600 + when.minutes * 60 + when.seconds;
    const int now = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
    // The stamp is compared with the middle of the run. For a run of four seconds it may differ by
    // up to six, which leaves room for whole-second rounding.
    EXPECT_LE(std::abs(stamped - now), int(after - before) + 2);
    EXPECT_GT(window.dateTimeNotices, 0);
    // The notice carries the date packed in one number, with the two-digit year above the low 16
    // bits.
    EXPECT_EQ(int(window.lastDate >> 16), when.year);
}

// The deck is connected but never told to play, so the capture starts and stops without a frame.
TEST(DVCaptureSessionGraph, StoppingBeforeAnyFrameWritesNoFileAndSaysSo)
{
    const fs::path dir = fixtures::ScratchDir("capture-nothing");
    const fs::path tape = SceneFile(dir, {At(10, 0, 0)});
    VirtualDv plugged(tape);
    fs::create_directories(dir / "out");
    EngineWindow window;
    CDVCaptureSession session;
    ASSERT_EQ(S_OK, StartSession(session, window, kDeckId));
    ASSERT_EQ(S_OK, session.StartCapture((dir / "out" / "none.avi").c_str()));
    const std::string log = session.LogPath();
    ASSERT_EQ(S_OK, session.StopCapture());
    // The end notice is what the test waits for, as there is no file whose finishing could be
    // awaited.
    ASSERT_TRUE(window.PumpUntil([&] { return window.endedByLimit == 0; }));
    EXPECT_TRUE(CapturedFiles(dir / "out").empty());
    const auto lines = LogLines(log);
    EXPECT_TRUE(Has(lines, "No capture files were created because no video frames were encountered"));
    EXPECT_TRUE(Has(lines, "Capture ended on "));
}

// The device goes away at frame 80 of 90, before the tape ends. The session reports a removal and
// leaves failure at S_OK, and the test then does the closing steps itself.
TEST(DVCaptureSessionGraph, UnpluggingDuringCaptureIsARemovalAndKeepsTheFileWritten)
{
    const fs::path dir = fixtures::ScratchDir("capture-unplug");
    const fs::path tape = SceneFile(dir, {At(90, 2, 0)});
    VirtualDv plugged(tape, "unplug@80");
    fs::create_directories(dir / "out");
    EngineWindow window;
    CDVCaptureSession session;
    ASSERT_EQ(S_OK, StartSession(session, window, kDeckId));
    ASSERT_TRUE(Play(session, window));
    ASSERT_EQ(S_OK, session.StartCapture((dir / "out" / "gone.avi").c_str()));
    ASSERT_TRUE(window.PumpUntil([&] { return window.removed; }));
    EXPECT_EQ(window.failure, S_OK) << "a removal is no error";
    EXPECT_STREQ(session.GetErrorText(), "Capture device removed");
    // The window finishes the file and ends the log as it tears down.
    session.FinishCurrentFile();
    session.LogError(S_OK);
    session.LogCaptureEnd();
    // The file is looked at only after FinishCurrentFile, as ffprobe needs a completed file to
    // count its frames.
    const auto files = CapturedFiles(dir / "out");
    ASSERT_EQ(files.size(), 1u);
    const int64_t frames = ProbedFrames(files[0]);
    EXPECT_GT(frames, 0);
    // The capture starts after the deck is already playing, so some of the 80 frames sent may have
    // gone by; only the upper bound is fixed.
    EXPECT_LE(frames, 80);
}

TEST(DVCaptureSessionGraph, AFailedWriteKeepsTheIncompleteFileAndSaysSo)
{
    const fs::path dir = fixtures::ScratchDir("capture-full");
    const fs::path tape = SceneFile(dir, {At(100, 3, 0)});
    VirtualDv plugged(tape);
    fs::create_directories(dir / "out");
    EngineWindow window;
    CDVCaptureSession session;
    ASSERT_EQ(S_OK, StartSession(session, window, kDeckId));
    ASSERT_TRUE(Play(session, window));
    std::string log;
    {
        // A disk that fills after some twenty frames.
        fixtures::FileSizeLimit full(3 * 1000 * 1000);
        // A DV frame at 25 a second has 144000 bytes, so 3000000 bytes hold at most 20 (2880000)
        // and writing fails long before the 100 frames of the tape are through.
        ASSERT_EQ(S_OK, session.StartCapture((dir / "out" / "full.avi").c_str()));
        ASSERT_TRUE(window.PumpUntil([&] { return FAILED(window.failure); }));
        log = session.LogPath();
    }
    // The name is matched only up to the tens of seconds, since the first captured frame may come
    // a little into the tape. Its 100 frames last four seconds, so that digit is 0 wherever the
    // capture starts.
    EXPECT_NE(std::string(session.GetErrorText()).find("incomplete file kept: full 03.00.0"),
              std::string::npos)
        << session.GetErrorText();
    const auto files = CapturedFiles(dir / "out");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_GT(fs::file_size(files[0]), 0u);
    const auto lines = LogLines(log);
    EXPECT_TRUE(Has(lines, "Incomplete file kept: " + files[0].string()));
    EXPECT_TRUE(Has(lines, "Error: Failed while writing output file"));
}

TEST(DVCaptureSessionGraph, FollowingTheCameraTakesOnlyFramesWhoseTimeCodeMovesOn)
{
    // A recording camcorder playing its 20 frames over and over: the time code goes back at every
    // turn, and those frames are not taken.
    const fs::path dir = fixtures::ScratchDir("capture-follow");
    const fs::path tape = SceneFile(dir, {At(20, 4, 0)});
    VirtualDv plugged(tape, "camera,record@0");
    fs::create_directories(dir / "out");
    EngineWindow window;
    CDVCaptureSession session;
    session.SetOptions(1, 1, 1, 0, 2, true, true, false, 90);
    ASSERT_EQ(S_OK, StartSession(session, window, kCameraId));
    ASSERT_TRUE(window.PumpUntil([&] { return session.Graph()->DeviceMode() == ED_MODE_RECORD; }));
    ASSERT_EQ(S_OK, session.StartCapture((dir / "out" / "rec.avi").c_str()));
    const int64_t received = session.Graph()->FramesReceived();
    // Fifty frames are two and a half turns of the 20-frame tape, so the time code is sure to jump
    // back at least twice while capturing.
    ASSERT_TRUE(window.PumpUntil([&] { return session.Graph()->FramesReceived() >= received + 50; }));
    ASSERT_EQ(S_OK, session.StopCapture());
    ASSERT_TRUE(window.PumpUntil([&] { return window.finished || FAILED(window.failure); }));
    EXPECT_EQ(window.failure, S_OK) << session.GetErrorText();
    const auto files = CapturedFiles(dir / "out");
    ASSERT_EQ(files.size(), 1u);
    const auto frames = splittest::FramesOf(files[0]);
    // A capture that starts at frame 7 takes 7 to 19, 13 frames. The later turns bring no time
    // code beyond frame 19, so the file never exceeds one turn.
    EXPECT_LE(frames.size(), 20u);
    EXPECT_GE(frames.size(), 1u);
    const auto indexes = TapeIndexes(frames, splittest::FramesOf(tape));
    // Each frame must be the direct successor of the one before it, which rules out gaps and
    // repeats as well as steps back.
    for (size_t n = 1; n < indexes.size(); ++n)
        EXPECT_EQ(indexes[n], indexes[n - 1] + 1) << "never back";
}
