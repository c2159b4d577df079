/*
 * Builds DV recordings frame by frame, writes them to scratch files and checks what CVideoFile
 * reports about them. An Edit changes the description of a frame before it is encoded, so a test
 * knows at which frames the data stops running on. The table in ScanCases feeds the first test,
 * which scans each file as a whole and then again one frame at a time, and wants the same change
 * sets from both. The other tests cover moving between scenes, progress, cancelling, scans that
 * must fail and the CSV lines written during a scan.
 */
#include "core/videofile/VideoFile.h"

#include "core/testsupport/DvTestSupport.h"
#include "win32/Kernel.h"
#include "win32/MessageBox.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <map>

using namespace dvtest;
using namespace fixtures;

namespace {

using Edit = std::function<void(int n, DvFrameDesc& desc)>;
using Expected = std::map<uint32_t, std::set<int64_t>>;

// The first frame of a recording: its time code and its recording date and time. The defaults give
// a PAL recording at 10:00:00:00, shot on 2004-07-01 at 12:00:00, and a test overrides just the
// fields it cares about.
struct Base {
    DvSystem system = DvSystem::Pal;
    DvTimecode start{10, 0, 0, 0};
    int year = 2004, month = 7, day = 1, hour = 12, minute = 0, second = 0;
};

DvFrameDesc Frame(const Base& b, int n)
{
    return RecordingFrame(b.system, n, b.start, b.year, b.month, b.day, b.hour, b.minute, b.second);
}

// Frame gives a description that runs on from the frame before it, and the edit then spoils it
// where the case wants a change. The edit must come before MakeDvFrame, which turns the
// description into the stored frame.
Frames Make(const Base& b, int count, const Edit& edit)
{
    Frames frames;
    for (int n = 0; n < count; ++n) {
        DvFrameDesc desc = Frame(b, n);
        // Rows without a fault pass nullptr, and calling an empty std::function throws.
        if (edit)
            edit(n, desc);
        frames.push_back(MakeDvFrame(desc));
    }
    return frames;
}

const char* KindName(uint32_t kind)
{
    switch (kind) {
    case DvChangeTimecode: return "time code";
    case DvChangeBinaryGroup: return "binary group";
    case DvChangeRecDateTime: return "date/time";
    case DvChangeShutter: return "shutter";
    case DvChangeIris: return "iris";
    case DvChangeStabiliser: return "stabiliser";
    case DvChangeGain: return "gain";
    case DvChangeExposure: return "exposure";
    case DvChangeWhiteBalance: return "white balance";
    case DvChangeFocus: return "focus";
    case DvChangeAudioSampling: return "audio sampling";
    case DvChangeAudioLock: return "audio lock";
    case DvChangeRecStart: return "recording start";
    case DvChangeMissingFrame: return "missing frame";
    default: return "?";
    }
}

// A kind that is not in the expected map must have an empty set, so a case also fails on changes
// it did not ask for. The "recording break" row names two kinds, and the scan may report nothing
// under the others.
void ExpectChanges(const CVideoFile& file, const Expected& expected, const std::string& name)
{
    for (uint32_t kind : kDvChangeKinds) {
        const auto it = expected.find(kind);
        const std::set<int64_t> want = it == expected.end() ? std::set<int64_t>{} : it->second;
        EXPECT_EQ(file.GetChangeSet(kind), want) << name << ": " << KindName(kind);
    }
}

// A second recording from frame `from` on, two days later, with the time code running on.
Edit SecondRecordingFrom(int from, const Base& b)
{
    // The captures are copies, because the returned edit outlives the arguments of this call.
    return [from, b](int n, DvFrameDesc& desc) {
        if (n < from)
            return;
        Base later = b;
        later.day += 2;
        later.hour = 9;
        // Counting restarts at the break: with from = 10, frame 10 takes the date and time of
        // frame 0 of the later recording, 2004-07-03 09:00:00. Only date and time are copied over,
        // so the time code keeps its old course and gives no change.
        const DvFrameDesc other = Frame(later, n - from);
        desc.recDate = other.recDate;
        desc.recTime = other.recTime;
        desc.recordingStart = n == from;
    };
}

// Relabels frames from `from` on, starting at tc and counting up, so the one break in the time
// code is at `from` itself.
Edit TimecodeFrom(int from, DvTimecode tc, int rate = 25)
{
    return [=](int n, DvFrameDesc& desc) {
        if (n < from)
            return;
        DvTimecode t = tc;
        t.frames += n - from;
        // Whole seconds are carried out of the frame count: a tc of 20 frames, six frames after
        // `from`, gives 26, which becomes one second more and frame 1. Nothing is carried from
        // seconds to minutes, so the run has to end within the minute of tc.
        t.seconds += t.frames / rate;
        t.frames %= rate;
        desc.timecode = t;
    };
}

// The order matters: b sees what a has done and wins where both set the same field. The row with
// two breaks depends on this to put a third recording over the second from frame 20.
Edit Both(Edit a, Edit b)
{
    return [a, b](int n, DvFrameDesc& desc) {
        a(n, desc);
        b(n, desc);
    };
}

// The defaults of the last three constructor arguments let a table row stop after its expected
// changes and get a raw file with no dropped frames.
struct ScanCase {
    ScanCase(std::string n, Base b, int count, Edit e, Expected want, DvContainer c = DvContainer::Raw,
             DvAviIndex i = DvAviIndex::Idx1, std::set<int64_t> d = {})
        : name(std::move(n)), base(b), frames(count), edit(std::move(e)), expected(std::move(want)), container(c),
          index(i), dropped(std::move(d))
    {
    }
    std::string name;
    Base base;
    int frames;
    Edit edit;
    Expected expected;
    DvContainer container;
    DvAviIndex index;
    // Frames the writer is told to drop. The gap counts as DvChangeMissingFrame at its own number
    // and as a time code change on the frame after it, so dropping 5 gives 5 and 6. With frame 0
    // dropped there is no earlier label to differ from, so 0 is the whole result.
    std::set<int64_t> dropped;
};

std::vector<ScanCase> ScanCases()
{
    Base pal;
    Base ntscDrop;
    ntscDrop.system = DvSystem::Ntsc;
    // Ten frames before the minute: frames 0 to 9 are labelled 59:20 to 59:29, and frame 10 is the
    // first of the next minute. There drop-frame counting goes on at 10:01:00;02 and non-drop
    // counting at 10:01:00:00, and neither may be taken for a jump.
    ntscDrop.start = {10, 0, 59, 20, true};
    Base ntsc = ntscDrop;
    ntsc.start.drop = false;
    Base midnight;
    midnight.year = 2004, midnight.month = 12, midnight.day = 31, midnight.hour = 23, midnight.minute = 59,
    midnight.second = 59;

    // The edit stays in force to the end of the file, so a changed value shows up once, at `at`.
    auto from = [](int at, std::function<void(DvFrameDesc&)> f) -> Edit {
        return [at, f](int n, DvFrameDesc& desc) {
            if (n >= at)
                f(desc);
        };
    };
    // The edit ends again, so lost data counts twice: when it goes and when it comes back. Time
    // code missing on frames 3 and 4 gives changes at 3 and 5.
    auto only = [](std::set<int> frames, std::function<void(DvFrameDesc&)> f) -> Edit {
        return [frames, f](int n, DvFrameDesc& desc) {
            if (frames.count(n))
                f(desc);
        };
    };

    // A change is a step that does not follow from the frame before. In "time code repeats" frames
    // 6 and 7 both carry 10:00:00:06 and the count then runs on, so 7 is the only change. For the
    // date a step of one second is normal, as the first row shows over 60 frames; one second back
    // or two seconds on is a change.
    return {
        {"one recording over two seconds", pal, 60, nullptr, {}},
        {"recording break", pal, 20, SecondRecordingFrom(10, pal),
         {{DvChangeRecDateTime, {10}}, {DvChangeRecStart, {10}}}},
        {"recording break in a type 2 AVI with OpenDML", pal, 20, SecondRecordingFrom(10, pal),
         {{DvChangeRecDateTime, {10}}, {DvChangeRecStart, {10}}}, DvContainer::Avi2, DvAviIndex::OpenDml},
        {"two breaks in a type 1 AVI", pal, 30, Both(SecondRecordingFrom(10, pal), [](int n, DvFrameDesc& desc) {
             if (n >= 20) {
                 desc.recDate = RecDatePack(2005, 1, 1);
                 desc.recTime = RecTimePack(8, 0, n - 20 >= 25 ? 1 : 0);
                 desc.recordingStart = n == 20;
             }
         }),
         {{DvChangeRecDateTime, {10, 20}}, {DvChangeRecStart, {10, 20}}}, DvContainer::Avi1},
        {"time code jumps forward", pal, 15, TimecodeFrom(7, {10, 0, 4, 0}), {{DvChangeTimecode, {7}}}},
        {"time code repeats", pal, 15, TimecodeFrom(7, {10, 0, 0, 6}), {{DvChangeTimecode, {7}}}},
        {"time code pack missing", pal, 12, only({3, 4}, [](DvFrameDesc& s) { s.timecode.reset(); }),
         {{DvChangeTimecode, {3, 5}}}},
        {"date packs missing", pal, 12,
         only({5, 6, 7, 8},
              [](DvFrameDesc& s) {
                  // Both packs go, on frames 5 to 8. Frames inside the gap match each other, so
                  // the changes are at 5 and at 9.
                  s.recDate.reset();
                  s.recTime.reset();
              }),
         {{DvChangeRecDateTime, {5, 9}}}},
        {"across midnight and new year", midnight, 30, nullptr, {}},
        {"date one second back", pal, 15,
         from(10, [](DvFrameDesc& s) { s.recTime = RecTimePack(11, 59, 59); }), {{DvChangeRecDateTime, {10}}}},
        {"date two seconds on", pal, 15, from(10, [](DvFrameDesc& s) { s.recTime = RecTimePack(12, 0, 2); }),
         {{DvChangeRecDateTime, {10}}}},
        {"camera settings change", pal, 16,
         [](int n, DvFrameDesc& s) {
             // From frame 4 to frame 13 one setting changes per frame, so each kind must come out
             // with exactly one frame number. The conditions are all "from here on": a value that
             // went back to its start would count as a second change.
             int iris = 8, exposure = 0, gain = 1, focus = 0x40;
             uint8_t wb = 0x00;
             if (n >= 5)
                 iris = 9;
             if (n >= 6)
                 gain = 2;
             if (n >= 7)
                 exposure = 2;
             if (n >= 8)
                 wb = 0x61;
             if (n >= 9)
                 focus = 0x7F;
             s.camera1 = Camera1Pack(iris, exposure, gain, wb, static_cast<uint8_t>(focus));
             if (n >= 4)
                 s.shutter = ShutterPack(100);
             if (n >= 10)
                 s.camera2 = Camera2Pack(false);
             if (n >= 11)
                 s.aauxSource = AauxSourcePack(DvSystem::Pal, 2);
             // The 2 from frame 11 is repeated so that the audio sampling stays as it is and only
             // the lock changes here.
             if (n >= 12)
                 s.aauxSource = AauxSourcePack(DvSystem::Pal, 2, 0, false);
             if (n >= 13)
                 s.userBits = 0x11223344;
         },
         {{DvChangeShutter, {4}},
          {DvChangeIris, {5}},
          {DvChangeGain, {6}},
          {DvChangeExposure, {7}},
          {DvChangeWhiteBalance, {8}},
          {DvChangeFocus, {9}},
          {DvChangeStabiliser, {10}},
          {DvChangeAudioSampling, {11}},
          {DvChangeAudioLock, {12}},
          {DvChangeBinaryGroup, {13}}}},
        {"recording start marked without a break", pal, 10, only({6}, [](DvFrameDesc& s) { s.recordingStart = true; }),
         {{DvChangeRecStart, {6}}}},
        {"dropped frame", pal, 10, nullptr, {{DvChangeMissingFrame, {5}}, {DvChangeTimecode, {6}}},
         DvContainer::Avi2, DvAviIndex::Idx1, {5}},
        {"first frame dropped", pal, 6, nullptr, {{DvChangeMissingFrame, {0}}}, DvContainer::Avi2, DvAviIndex::OpenDml,
         {0}},
        {"drop-frame time code across a minute", ntscDrop, 20, nullptr, {}},
        {"non-drop time code across a minute", ntsc, 20, nullptr, {}},
        {"drop-frame labels missing in a non-drop recording", ntsc, 20,
         from(10, [](DvFrameDesc& s) {
             // Turns the labels 00 and 01 of the new minute into 02 and 03, as drop-frame counting
             // would, and leaves the later ones. The labels then run 59:29, 00:02, 00:03, 00:02,
             // 00:03: a jump forward at frame 10 and a step back at frame 12.
             if (s.timecode && s.timecode->seconds == 0 && s.timecode->frames < 2)
                 s.timecode->frames += 2;
         }),
         {{DvChangeTimecode, {10, 12}}}},
    };
}

} // namespace

TEST(VideoFileScan, FindsEveryChangeTheRecordingHolds)
{
    const fs::path dir = ScratchDir("VideoFileScanCases");
    int i = 0;
    for (const ScanCase& c : ScanCases()) {
        SCOPED_TRACE(c.name);
        DvFileOptions o = Options(c.container, c.index);
        o.droppedFrames = c.dropped;
        // A PAL DV frame has 144,000 bytes, so the 20 frames of the OpenDML break case come to
        // 2,880,000 bytes, more than twice this limit.
        o.riffLimit = 1200000;
        // The number keeps the files of the cases apart. AVI cases get the .dv ending too, so the
        // name does not tell Open which container it is given.
        const fs::path path = Write(dir, std::to_string(i++) + ".dv", c.base.system, Make(c.base, c.frames, c.edit), o);
        CVideoFile file;
        ASSERT_NE(file.Open(path.c_str(), false), nullptr);
        ASSERT_TRUE(file.ScanWithProgress(nullptr));
        EXPECT_TRUE(file.IsScanDone());
        ExpectChanges(file, c.expected, c.name);

        // GetAllChanges joins the kinds but leaves out recording starts and missing frames. For
        // the "dropped frame" case it holds 6, from the time code, and not 5.
        std::set<int64_t> all;
        for (const auto& [kind, frames] : c.expected)
            if (kind != DvChangeRecStart && kind != DvChangeMissingFrame)
                all.insert(frames.begin(), frames.end());
        EXPECT_EQ(file.GetAllChanges(), all);
        const auto dates = c.expected.find(DvChangeRecDateTime);
        // The scene mask is left at its default, under which only date and time changes begin a
        // scene. A time code jump or a lone recording start mark must leave the scene set empty.
        EXPECT_EQ(file.GetSceneSet(), dates == c.expected.end() ? std::set<int64_t>{} : dates->second);

        // The same frames given one by one on a streaming thread give the same changes.
        CVideoFile streaming;
        ASSERT_NE(streaming.Open(path.c_str(), false), nullptr);
        // Only the index is built, with no ScanWithProgress on this object, so the sets compared
        // below come from the ProcessFrameInMemory calls.
        ASSERT_TRUE(streaming.BuildFrameIndex());
        std::vector<uint8_t> frame(streaming.GetFrameSize());
        std::set<int64_t> flagged;
        for (int64_t n = 0; n < streaming.GetFrameCount(); ++n) {
            // A frame that cannot be read is never handed over, which is why missing frames are
            // left out of the comparison at the end.
            if (!streaming.ReadFrame(n, frame.data()))
                continue;
            // Starts at a value other than 1, so a call that left it alone would not pass for a
            // scene start.
            int scene = -1;
            EXPECT_TRUE(streaming.ProcessFrameInMemory(n, frame.data(), frame.size(), &scene));
            if (scene == 1)
                flagged.insert(n);
        }
        EXPECT_EQ(flagged, file.GetSceneSet());
        EXPECT_EQ(streaming.GetSceneSet(), file.GetSceneSet());
        for (uint32_t kind : kDvChangeKinds) {
            if (kind != DvChangeMissingFrame) {
                EXPECT_EQ(streaming.GetChangeSet(kind), file.GetChangeSet(kind)) << KindName(kind);
            }
        }
    }
}

TEST(VideoFileScan, ScenesFollowTheMask)
{
    const fs::path dir = ScratchDir("VideoFileScanScenes");
    Base b;
    // Three breaks of two kinds: the date changes at 10 and 20, the time code at 15. Each mask
    // below therefore gives a different scene set.
    const Edit edit = Both(SecondRecordingFrom(10, b), Both(TimecodeFrom(15, {11, 0, 0, 0}), [](int n, DvFrameDesc& s) {
                               if (n >= 20) {
                                   s.recDate = RecDatePack(2005, 1, 1);
                                   s.recTime = RecTimePack(8, 0, 0);
                               }
                           }));
    const fs::path path = Write(dir, "scenes.dv", b.system, Make(b, 30, edit), Options(DvContainer::Raw));
    CVideoFile file;
    int64_t frame = -1;
    // With no file open there is no frame to go to, so the call must fail.
    EXPECT_FALSE(file.GetNextSceneStart(0, &frame));
    ASSERT_NE(file.Open(path.c_str(), false), nullptr);
    ASSERT_TRUE(file.ScanWithProgress(nullptr));
    EXPECT_EQ(file.GetSceneSet(), (std::set<int64_t>{10, 20}));
    // The search starts after the given frame, so 10 leads to 20 and not to itself. Past the last
    // scene the answer is the last frame of the file, 29, even when starting from 29.
    const std::pair<int64_t, int64_t> next[] = {{0, 10}, {9, 10}, {10, 20}, {19, 20}, {20, 29}, {29, 29}};
    for (auto [from, want] : next) {
        ASSERT_TRUE(file.GetNextSceneStart(from, &frame));
        EXPECT_EQ(frame, want) << "next from " << from;
    }
    // Backwards the search also leaves out the given frame: 11 leads to 10, but 10 leads to 0.
    // Frame 0 is the answer when no scene start lies before.
    const std::pair<int64_t, int64_t> prev[] = {{0, 0}, {10, 0}, {11, 10}, {20, 10}, {29, 20}};
    for (auto [from, want] : prev) {
        ASSERT_TRUE(file.GetPrevSceneStart(from, &frame));
        EXPECT_EQ(frame, want) << "previous from " << from;
    }
    // The scene set is merged again from the change sets the scan has already filled, so another
    // mask needs no second scan.
    file.SetSceneMask(DvChangeTimecode | DvChangeRecDateTime);
    file.MergeChangeSets();
    EXPECT_EQ(file.GetSceneSet(), (std::set<int64_t>{10, 15, 20}));
    file.SetSceneMask(DvChangeTimecode);
    file.MergeChangeSets();
    EXPECT_EQ(file.GetSceneSet(), (std::set<int64_t>{15}));
    // Clearing drops the results and the done mark, but the file stays open: the search for the
    // next scene still works and, with no scenes left, ends at the last frame.
    file.ClearMetadataMaps();
    EXPECT_FALSE(file.IsScanDone());
    EXPECT_TRUE(file.GetSceneSet().empty());
    EXPECT_TRUE(file.GetChangeSet(DvChangeRecDateTime).empty());
    ASSERT_TRUE(file.GetNextSceneStart(0, &frame));
    EXPECT_EQ(frame, 29);
}

TEST(VideoFileScan, ProgressOfAOneFrameFileIsWhole)
{
    const fs::path dir = ScratchDir("VideoFileScanOneFrame");
    const fs::path path = Write(dir, "one.dv", DvSystem::Pal, Recording(DvSystem::Pal, 1), Options(DvContainer::Raw));
    CVideoFile file;
    ASSERT_NE(file.Open(path.c_str(), false), nullptr);
    FakeProgress progress;
    ASSERT_TRUE(file.ScanWithProgress(&progress));
    // In a longer scan frame 0 reports 0, but here it is also the last frame, so a single 100 is
    // wanted.
    EXPECT_EQ(progress.positions, std::vector<int>{100});
    EXPECT_EQ(progress.pumps, 1);
}

TEST(VideoFileScan, ProgressRisesToWholeAndPumpsEveryTwentyFrames)
{
    const fs::path dir = ScratchDir("VideoFileScanProgress");
    const fs::path path = Write(dir, "f.dv", DvSystem::Ntsc, Recording(DvSystem::Ntsc, 45), Options(DvContainer::Raw));
    CVideoFile file;
    ASSERT_NE(file.Open(path.c_str(), false), nullptr);
    FakeProgress progress;
    ASSERT_TRUE(file.ScanWithProgress(&progress));
    // Has to stop the test here, since front() and back() on an empty vector are undefined.
    ASSERT_FALSE(progress.positions.empty());
    EXPECT_EQ(progress.positions.front(), 0);
    EXPECT_EQ(progress.positions.back(), 100);
    EXPECT_TRUE(std::is_sorted(progress.positions.begin(), progress.positions.end()));
    // Together with the sorted check this means strictly rising: no percentage may be reported
    // twice.
    EXPECT_EQ(std::adjacent_find(progress.positions.begin(), progress.positions.end()), progress.positions.end());
    EXPECT_EQ(progress.pumps, 3);   // frames 0, 20 and 40

    // Done once: a second scan returns at once.
    FakeProgress again;
    EXPECT_TRUE(file.ScanWithProgress(&again));
    EXPECT_TRUE(again.positions.empty());
}

TEST(VideoFileScan, CancelStopsTheScanAndKeepsWhatWasFound)
{
    const fs::path dir = ScratchDir("VideoFileScanCancel");
    Base b;
    const fs::path path = Write(dir, "f.dv", b.system, Make(b, 45, SecondRecordingFrom(10, b)), Options(DvContainer::Raw));
    CVideoFile file;
    ASSERT_NE(file.Open(path.c_str(), false), nullptr);
    // Empties the record first, so that the count of boxes below is that of this scan alone.
    KobuClearRecordedMessageBoxes();
    FakeProgress progress;
    progress.cancelAfterPumps = 1;
    EXPECT_FALSE(file.ScanWithProgress(&progress));
    EXPECT_EQ(file.GetLastError(), VideoFileCancelled);
    EXPECT_FALSE(file.IsScanDone());
    // The first pump, at frame 0, still lets the scan go on; the second, at frame 20, stops it. By
    // then the break at frame 10 has been passed, so it must be in the change set although the
    // scan reports failure.
    EXPECT_EQ(progress.pumps, 2);
    EXPECT_EQ(file.GetChangeSet(DvChangeRecDateTime), (std::set<int64_t>{10}));
    const auto boxes = KobuRecordedMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Operation Cancelled");
    EXPECT_EQ(boxes[0].caption, "Cancelled");
    EXPECT_EQ(boxes[0].style & MB_ICONMASK, MB_ICONSTOP);
    // Cancelling does not use up the object: the same file can be scanned again, this time to the
    // end.
    ASSERT_TRUE(file.ScanWithProgress(nullptr));
    EXPECT_TRUE(file.IsScanDone());
}

TEST(VideoFileScan, ScanOfAClosedOrUnindexedFileFails)
{
    CVideoFile file;
    EXPECT_FALSE(file.ScanWithProgress(nullptr));
    // Any value but 0 would do: the call must set the flag to 0 even when it fails.
    int scene = 7;
    const BYTE frame[16] = {};
    EXPECT_FALSE(file.ProcessFrameInMemory(0, frame, sizeof frame, &scene));
    EXPECT_EQ(scene, 0);
}

namespace {

// Returns the text that one scan writes. In the lines expected below, mode 0 gives every frame, 1
// the range start and changes, 2 the range start and scene starts; order 0, 1 and 2 put year, day
// or month first. The range includes both ends and may run past the file. The first column counts
// from the start of the range, as a number or as time code.
std::string ScanToCsv(const fs::path& path, int32_t source, int32_t mode, int64_t start, int64_t end, int32_t order,
                      int32_t style, bool numbers)
{
    const fs::path csv = path.string() + ".csv";
    // CREATE_ALWAYS empties a file left by an earlier call, as the tests export the same video
    // several times under one name.
    HANDLE out = CreateFile(csv.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    // The ASSERT macros return without a value, so a function that returns a string has to use
    // EXPECT.
    EXPECT_NE(out, INVALID_HANDLE_VALUE);
    // A new object for each export, because a second scan of a finished file returns at once and
    // would write no lines.
    CVideoFile file;
    EXPECT_NE(file.Open(path.c_str(), false), nullptr);
    file.SetCsvExport(out, source, mode, start, end, order, style, numbers);
    EXPECT_TRUE(file.ScanWithProgress(nullptr));
    // The handle belongs to this function. It is closed after the scan has written its lines and
    // before the file is read back.
    CloseHandle(out);
    const auto bytes = FileBytes(csv);
    return {bytes.begin(), bytes.end()};
}

} // namespace

TEST(VideoFileScan, CsvLinesOfTheCameraData)
{
    const fs::path dir = ScratchDir("VideoFileScanCsv");
    Base b;
    // User bits on frame 2 alone fill the third column of that line and leave it empty elsewhere.
    // Frame 3 changes the camera values: iris 61 prints as <1, and gain 15 as an empty field.
    const Edit edit = [](int n, DvFrameDesc& s) {
        if (n == 2)
            s.userBits = 0x12345678;
        if (n >= 3)
            s.camera1 = Camera1Pack(61, 4, 15, 0x65, 0x86);
    };
    const fs::path pal = Write(dir, "pal.dv", b.system, Make(b, 4, edit), Options(DvContainer::Raw));
    EXPECT_EQ(ScanToCsv(pal, 2, 0, 0, 1000, 0, 0, true),
              "0,10:00:00:00,,2004-07-01,12:00:00,50,2.0,ON,0,AUTO,AWB,0.16,AUTO,48,LOCKED\r\n"
              "1,10:00:00:01,,2004-07-01,12:00:00,50,2.0,ON,0,AUTO,AWB,0.16,AUTO,48,LOCKED\r\n"
              "2,10:00:00:02,12:34:56:78,2004-07-01,12:00:00,50,2.0,ON,0,AUTO,AWB,0.16,AUTO,48,LOCKED\r\n"
              "3,10:00:00:03,,2004-07-01,12:00:00,50,<1,ON,,MANL,CLOUDY,1.0,MANL,48,LOCKED\r\n");
    // Changes only, from frame 1, as time code; date with the day first.
    EXPECT_EQ(ScanToCsv(pal, 2, 1, 1, 1000, 1, 0, false),
              "00:00:00:00,10:00:00:01,,01/07/2004,12:00:00,50,2.0,ON,0,AUTO,AWB,0.16,AUTO,48,LOCKED\r\n"
              "00:00:00:01,10:00:00:02,12:34:56:78,01/07/2004,12:00:00,50,2.0,ON,0,AUTO,AWB,0.16,AUTO,48,LOCKED\r\n"
              "00:00:00:02,10:00:00:03,,01/07/2004,12:00:00,50,<1,ON,,MANL,CLOUDY,1.0,MANL,48,LOCKED\r\n");
    // Scene changes only (the default mask: date jumps): just the range start.
    EXPECT_EQ(ScanToCsv(pal, 2, 2, 2, 2, 2, 0, true),
              "0,10:00:00:02,12:34:56:78,07/01/2004,12:00:00,50,2.0,ON,0,AUTO,AWB,0.16,AUTO,48,LOCKED\r\n");

    Base ntsc;
    ntsc.system = DvSystem::Ntsc;
    ntsc.start = {1, 2, 3, 4, true};
    const fs::path drop = Write(dir, "ntsc.dv", ntsc.system, Make(ntsc, 2, nullptr), Options(DvContainer::Raw));
    const std::string tail = ",2004-07-01,12:00:00,60,2.0,ON,0,AUTO,AWB,0.16,AUTO,48,LOCKED\r\n";
    // Style 1 puts semicolons between all parts of a drop-frame time code, style 0 only before the
    // frames. This holds for the counter in the first column as well. Range 0 to 0 gives one line
    // though the file has two frames.
    EXPECT_EQ(ScanToCsv(drop, 2, 0, 0, 0, 0, 1, false), "00;00;00;00,01;02;03;04," + tail);
    EXPECT_EQ(ScanToCsv(drop, 2, 0, 0, 0, 0, 0, false), "00:00:00;00,01:02:03;04," + tail);

    // The file's last-write time as the clock, in local time.
    struct stat st{};
    ASSERT_EQ(stat(pal.c_str(), &st), 0);
    std::tm local{};
    const time_t base = st.st_mtime;
    localtime_r(&base, &local);
    char expected[64];
    // Built at run time, since the text depends on when the file was written and on the local time
    // zone.
    std::strftime(expected, sizeof expected, "0,,,%Y-%m-%d,%H:%M:%S,,,,,,,,,,\r\n", &local);
    // The file's time is the same for all its frames, so with changes only just the line of the
    // range start is left.
    EXPECT_EQ(ScanToCsv(pal, 8, 1, 0, 1000, 0, 0, true), expected);
    // Source 1 fills no data column, but the commas stay, so the line keeps its number of fields.
    EXPECT_EQ(ScanToCsv(pal, 1, 1, 0, 1000, 0, 0, true), "0,,,,,,,,,,,,,,\r\n");
}
