// The AVCHD player built with the installed decoders, off screen: 1080i and 1080p clips with AC-3
// and LPCM sound play to the end in every renderer configuration, a seek shows ffmpeg's picture and
// the panel the camera data of the frame on screen, the date source resolves, renderer resets and
// changes keep playing, and the failures a build reports.

#include "avchd/AVCPlayGraph.h"
#include "avchd/AvcDemultiplexor.h"
#include "avchd/tests/AvcPlayerSupport.h"
#include "avchd/tests/AvchdTestSupport.h"
#include "codecs/CodecIds.h"
#include "core/codecs/MFTAudioDecoderFilter.h"
#include "core/testsupport/MapTestWindow.h"
#include "dshow/base/Errors.h"
#include "fixtures/Tools.h"
#include "ui/UiTest.h"
#include "win32/Messages.h"

#include <gtest/gtest.h>

#include <QImage>

#include <chrono>
#include <thread>
#include <cmath>

using namespace avchdtest;

namespace {

// The name goes into the clip's name, the gtest parameter name and the screenshot's file name, so
// keep it unique and made of letters and digits, which gtest accepts in a parameter name.
struct PlayCase {
    const char* name;
    fixtures::AvchdVideo video;
    fixtures::AvchdAudio audio;
};

const PlayCase kPlayClips[] = {
    {"i1080ac3", fixtures::AvchdVideo::Mbaff1080i, fixtures::AvchdAudio::Ac3},
    {"i1080lpcm", fixtures::AvchdVideo::Mbaff1080i, fixtures::AvchdAudio::Lpcm},
    {"p1080ac3", fixtures::AvchdVideo::Progressive1080p, fixtures::AvchdAudio::Ac3},
    {"p1080lpcm", fixtures::AvchdVideo::Progressive1080p, fixtures::AvchdAudio::Lpcm},
};

// Turns a case into a clip plan. The tests below work with its numbers directly, such as frame 16
// or a GOP of 12, so a change to the plan has to be carried into their expected values.
const fixtures::AvchdClip& PlayClip(const PlayCase& c)
{
    fixtures::AvchdClipPlan plan;
    plan.video = c.video;
    plan.audio = c.audio;
    // 36 frames in GOPs of 12 give three GOPs, starting at frames 0, 12 and 24, so a seek to the
    // middle one has a GOP on either side.
    plan.frames = 36;
    plan.gop = 12;
    // The 1080p clips go without B-frames and the 1080i clips use two, so the tests cover streams
    // with and without reordered pictures.
    plan.bFrames = c.video == fixtures::AvchdVideo::Progressive1080p ? 0 : 2;
    plan.mdpm = fixtures::DefaultCameraTable();
    return Clip(std::string("play-") + c.name, plan);
}

struct RunCase {
    PlayCase clip;
    int32_t renderer;
};

// Crosses each clip with each renderer value from RendererVmr7Windowless through RendererEvr. The
// loop counts upwards, so the renderer constants must be consecutive, and a renderer numbered
// outside that range would go untested.
std::vector<RunCase> RunCases()
{
    std::vector<RunCase> cases;
    for (const PlayCase& c : kPlayClips)
        for (int32_t r = RendererVmr7Windowless; r <= RendererEvr; ++r)
            cases.push_back({c, r});
    return cases;
}

class AvcPlayGraph : public testing::TestWithParam<RunCase> {};

TEST_P(AvcPlayGraph, PlaysToTheEndOnce)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    const RunCase& c = GetParam();
    const fixtures::AvchdClip& clip = PlayClip(c.clip);
    Player p;
    // A failed build ends the test here, because the lines below use the demultiplexer and the
    // graph without checking them.
    ASSERT_EQ(S_OK, p.Build(clip.path, c.renderer)) << p.graph.LastError();
    EXPECT_EQ(c.renderer, p.graph.RendererType());
    EXPECT_TRUE(p.graph.HasRenderer());
    EXPECT_EQ(p.graph.Demultiplexer()->ClipLength(), p.graph.Duration());
    const bool lpcm = c.clip.audio == fixtures::AvchdAudio::Lpcm;
    CComPtr<IBaseFilter> transform;
    // The filter named "PCM Trans" must be in the graph for LPCM sound and absent for AC-3, so the
    // lookup has to succeed in the one case and fail in the other. The smart pointer releases the
    // reference a successful lookup adds.
    EXPECT_EQ(lpcm, SUCCEEDED(p.graph.Graph()->FindFilterByName("PCM Trans", &transform)));
    // Comparing with a list of one element also fails when the end is reported twice or another
    // code is collected beside it.
    EXPECT_EQ(std::vector<LONG>{EC_COMPLETE}, p.RunToEnd());
}

INSTANTIATE_TEST_SUITE_P(Clips, AvcPlayGraph, testing::ValuesIn(RunCases()),
                         [](const testing::TestParamInfo<RunCase>& i) {
                             // The renderer number keeps the names apart: without it the rows of
                             // one clip would share a name, and gtest needs each parameter name to
                             // be unique.
                             return std::string(i.param.clip.name) + "_renderer" + std::to_string(i.param.renderer);
                         });

class AvcPlaySeekGraph : public testing::TestWithParam<PlayCase> {};

// Seeks a paused player to frame 4 of the second GOP and checks that frame in two ways, against
// ffmpeg's decoding of the same file and against the camera values the clip was written with.
TEST_P(AvcPlaySeekGraph, ASeekShowsFfmpegsPictureAndItsCameraData)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    const PlayCase& c = GetParam();
    const fixtures::AvchdClip& clip = PlayClip(c);
    Player p;
    ASSERT_EQ(S_OK, p.Build(clip.path, RendererVmr9Windowless)) << p.graph.LastError();
    ASSERT_EQ(S_OK, p.graph.Pause());
    // The fifth frame of the second GOP.
    const auto frames = clip.Frames();
    // Finds the start of the second GOP. A decodeIndex above 0 rules out the clip's first unit,
    // and the check on second keeps the third GOP from overwriting the match.
    int64_t second = -1;
    for (const auto& u : clip.units)
        if (u.pictureType == 0 && u.decodeIndex > 0 && second < 0)
            second = u.position;
    ASSERT_GE(second, 0);
    // The frame number counts from 0 within the GOP, so 4 means frame 12 + 4 = 16 of the clip. The
    // ffmpeg picture, frames[16] and the camera values below use that same 16.
    ASSERT_EQ(S_OK, p.graph.SetStartPosition(second, 4));
    const QImage reference = FfmpegFrame(clip.path, 16, 1920, 1080);
    ASSERT_FALSE(reference.isNull());
    // The renderer shows the old picture until the seek's arrives.
    QImage shown;
    double psnr = 0;
    // Polls until the picture matches, since the first images may still be those from before the
    // seek. A missing image counts as 0 and is tried again. The sleeps add up to at most 250 * 20
    // ms = 5 seconds, so a wrong picture ends in a failed check and not in a hang.
    for (int i = 0; i < 250 && psnr < 40.0; ++i) {
        shown = WaitForImage(p.graph);
        psnr = shown.isNull() ? 0 : Psnr(shown, reference);
        if (psnr < 40.0)
            Sleep(20);
    }
    EXPECT_GE(psnr, 40.0);
    // Saved after a check that does not end the test, so the picture is also there to look at when
    // the comparison has failed.
    shown.save(QString::fromStdString(KobuScreenshotPath(std::string("avchd-seek-") + c.name + ".png")));

    // The panel shows the same frame's camera data.
    int64_t pts = 0;
    int32_t type = 0;
    SYSTEMTIME date{};
    MetaTagTable tags;
    // The panel may reach the frame later than the renderer does, so its timestamp is polled for
    // up to 100 * 20 ms = 2 seconds. If it never matches, the check after the loop fails with the
    // timestamp last read.
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(p.graph.GetCurrentMetadata(&pts, &type, &date, &tags));
        if (pts == frames[16]->pts)
            break;
        Sleep(20);
    }
    EXPECT_EQ(frames[16]->pts, pts);
    // Frame 16 at 30000/1001 frames per second lies 16 * 1001 / 30000, or about 0.53 seconds,
    // after the clip's first camera time.
    const fixtures::CameraValues expected = fixtures::CameraValuesAt(fixtures::CameraValues{}, 16, 30000, 1001);
    EXPECT_EQ(expected.second, date.wSecond);
    EXPECT_EQ(expected.minute, date.wMinute);
    const MetaTagEntry* tc = tags.Find(0x13);
    // Ends the test when the tag is missing, because the next line reads its data. The frame
    // number is read there as binary-coded decimal, in which the byte 0x16 means 16.
    ASSERT_NE(nullptr, tc);
    EXPECT_EQ(expected.tcFrames, MdpmBcd(tc->data[0], 0x30));
    // Paused, the frame position is the one last asked while running; the time map has the frame
    // (its time is the timestamp bias of 4 ticks).
    int64_t position = -1;
    EXPECT_EQ(S_OK, p.graph.GetFrameTime(&position));
    // Four ticks of 90 kHz are 4 * 1000 / 9 = 444 units of 100 ns, so asking for 1000 lands just
    // after the time of the frame on screen.
    EXPECT_TRUE(p.graph.Panel()->AlignToFrameTime(1000, &position));
    EXPECT_GE(position, second);
    p.graph.Stop();
}

INSTANTIATE_TEST_SUITE_P(Clips, AvcPlaySeekGraph, testing::ValuesIn(kPlayClips),
                         [](const testing::TestParamInfo<PlayCase>& i) { return std::string(i.param.name); });

// Each block makes its own player, so the error text and state of one failure cannot reach the
// next check.
TEST(AvcPlayBuildGraph, FailuresReportTheirStep)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    const fixtures::AvchdClip& clip = PlayClip(kPlayClips[0]);
    {
        Player p;
        // A class id made up for this test stands in for the video decoder. The error text must
        // name the step that could not create it.
        const CLSID unknown = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
        EXPECT_TRUE(FAILED(p.Build(clip.path, RendererVmr9Windowless, unknown)));
        EXPECT_NE(std::string::npos, p.graph.LastError().find("AVC video decoder")) << p.graph.LastError();
    }
    {
        Player p;
        EXPECT_EQ(E_FAIL, p.Build(clip.path.parent_path() / "missing.MTS"));
        EXPECT_EQ(AvcLoadFailureText(AvcCannotOpen), p.graph.LastError());
    }
    {
        // A transport stream whose video never starts a group of pictures says what it lacks.
        SyntheticPlan plan;
        plan.delimiters = false;
        const std::filesystem::path none = fixtures::ScratchDir("AvcPlayNoGop") / "nogop.MTS";
        WriteSynthetic(plan, none);
        Player p;
        EXPECT_EQ(E_FAIL, p.Build(none));
        // rfind with start position 0 can match only at the very beginning, so this tests a prefix
        // and leaves room for more text after it.
        EXPECT_EQ(p.graph.LastError().rfind("Could not load AVC file (reason 8)\r\n\r\nThe file has no H.264 picture "
                                            "that starts a group of pictures",
                                            0),
                  0u)
            << p.graph.LastError();
    }
    {
        Player p;
        // The flags are cleared before the build, which must fail when neither video nor audio is
        // wanted, even though the clip itself is good.
        p.graph.m_wantVideo = p.graph.m_wantAudio = false;
        EXPECT_EQ(E_FAIL, p.Build(clip.path));
    }
    {
        // Nothing built: the operations that need the graph say so.
        Player p;
        int64_t position = 0;
        EXPECT_EQ(E_NOINTERFACE, p.graph.GetCurrentPosition(&position));
        EXPECT_EQ(E_UNEXPECTED, p.graph.StepFrame(true));
        EXPECT_EQ(E_NOINTERFACE, p.graph.GetFrameTime(&position));
        // Null output pointers are allowed here, and the call still has to return false when there
        // is no graph.
        EXPECT_FALSE(p.graph.GetCurrentMetadata(nullptr, nullptr, nullptr, nullptr));
        EXPECT_EQ(E_NOINTERFACE, p.graph.ResetMetaRenderer());
        EXPECT_EQ(E_NOINTERFACE, p.graph.ChangeRenderer(RendererEvr));
    }
}

// Takes a single player per renderer through steps, a seek, image grabs and a pause out of
// playback. The order matters, because each expected frame index follows from the step before it.
TEST(AvcPlayBuildGraph, StepsSeeksAndSnapshotsInEveryRenderer)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    const fixtures::AvchdClip& clip = PlayClip(kPlayClips[2]);
    for (int32_t type = RendererVmr7Windowless; type <= RendererEvr; ++type) {
        SCOPED_TRACE(type);
        Player p;
        ASSERT_EQ(S_OK, p.Build(clip.path, type)) << p.graph.LastError();
        ASSERT_EQ(S_OK, p.graph.Pause());
        EXPECT_EQ(S_OK, p.graph.StepFrame(true));
        // FrameIndex counts within the GOP: one step from the start gives 1, and the GOP step that
        // follows gives 0 again, the first frame of the next GOP.
        EXPECT_EQ(1, p.graph.Demultiplexer()->FrameIndex());
        EXPECT_EQ(S_OK, p.graph.StepGop(true));
        EXPECT_EQ(0, p.graph.Demultiplexer()->FrameIndex());
        // A position before the clip is not an error. It is clamped to the first GOP, and the
        // player stays paused.
        EXPECT_EQ(S_OK, p.graph.SetPosition(-100));
        EXPECT_EQ(p.graph.Demultiplexer()->FirstGopPosition(), p.graph.Demultiplexer()->StartPosition());
        // Begins as State_Stopped so that the check cannot pass when GetState leaves the value
        // unwritten.
        OAFilterState state = State_Stopped;
        p.graph.GetState(&state);
        EXPECT_EQ(State_Paused, state);
        // Grabs: EVR fills the header, the windowless mixers put it in the image, windowed fail.
        BITMAPINFOHEADER header{};
        BYTE* image = nullptr;
        const bool windowed = type == RendererVmr7Windowed || type == RendererVmr9Windowed;
        // Right after the seek the renderer may not hold a picture yet. A renderer without its own
        // window may therefore fail this first grab, while the second, made after waiting for an
        // image, must succeed.
        const HRESULT grabbed = p.graph.GetCurrentImage(&header, &image);
        if (windowed) {
            EXPECT_EQ(E_FAIL, grabbed);
        } else {
            if (SUCCEEDED(grabbed))
                CoTaskMemFree(image);
            // Cleared after the free: if the second grab fails without writing the pointer, the
            // last CoTaskMemFree gets null, which it ignores, and not a block already freed.
            image = nullptr;
            WaitForImage(p.graph);
            EXPECT_EQ(S_OK, p.graph.GetCurrentImage(&header, &image));
            // 40 is the size of a BITMAPINFOHEADER, which the EVR writes into the header. With the
            // mixers the header keeps the zeros it was initialised with.
            EXPECT_EQ(type == RendererEvr ? 40u : 0u, header.biSize);
            CoTaskMemFree(image);
        }
        // Pausing a running clip puts the panel on the frame on screen.
        CComQIPtr<IMediaFilter>(p.graph.Graph())->SetSyncSource(nullptr);
        // Tested with SUCCEEDED because DirectShow may answer S_FALSE to a run request while the
        // change of state is still under way.
        ASSERT_TRUE(SUCCEEDED(p.graph.Run()));
        Sleep(50);
        EXPECT_EQ(S_OK, p.graph.PauseAndSyncMeta()) << p.graph.LastError();
        p.graph.Stop();
    }
}

// The owner of the graph: restores the start position and pauses again after a rebuild, as the
// main window does.
HRESULT Restore(Player& p, bool wasRunning, int64_t position, int32_t frame)
{
    // The position is set before the pause because pausing starts the flow of data, so the first
    // picture prepared is already the wanted one and not the clip's start.
    p.graph.SetStartPosition(position, frame);
    return wasRunning ? p.graph.PauseAndSyncMeta() : p.graph.Pause();
}

TEST(AvcPlayBuildGraph, RendererResetAndChangeDuringPlayback)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    const fixtures::AvchdClip& clip = PlayClip(kPlayClips[0]);
    struct Case {
        int32_t from, to;
    } cases[] = {{RendererVmr9Windowless, RendererEvr}, {RendererEvr, RendererVmr7Windowed},
                 {RendererVmr7Windowless, RendererVmr9Windowed}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        Player p;
        ASSERT_EQ(S_OK, p.Build(clip.path, c.from)) << p.graph.LastError();
        // Without a clock the renderers do not wait for a sample's presentation time, so the clip
        // runs as fast as it can be decoded.
        CComQIPtr<IMediaFilter>(p.graph.Graph())->SetSyncSource(nullptr);
        ASSERT_EQ(S_OK, p.graph.Pause());
        ASSERT_TRUE(SUCCEEDED(p.graph.Run()));
        Sleep(30);
        // Read once, before either rebuild, and used for both restores, so both continue from the
        // same place.
        int64_t position = 0;
        int32_t frame = 0;
        p.graph.GetStartPosition(&position, &frame);

        // A display change: the EVR follows by itself, the mixers are made again.
        EXPECT_EQ(S_OK, p.graph.ResetMetaRenderer()) << p.graph.LastError();
        EXPECT_EQ(S_OK, Restore(p, true, position, frame)) << p.graph.LastError();
        EXPECT_EQ(c.from, p.graph.RendererType());

        // Restore leaves the player paused, so it has to be run again for the renderer change to
        // happen during playback.
        ASSERT_TRUE(SUCCEEDED(p.graph.Run()));
        Sleep(30);
        EXPECT_EQ(S_OK, p.graph.ChangeRenderer(c.to)) << p.graph.LastError();
        EXPECT_EQ(c.to, p.graph.RendererType());
        EXPECT_EQ(S_OK, Restore(p, true, position, frame)) << p.graph.LastError();
        // An unknown renderer number is refused without harming the graph in use: the run to the
        // end on the next line still has to complete on it.
        EXPECT_EQ(E_FAIL, p.graph.ChangeRenderer(7));
        EXPECT_EQ(std::vector<LONG>{EC_COMPLETE}, p.RunToEnd());
    }
}

TEST(AvcPlayBuildGraph, DateSourcesOfTheCard)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    // Clips without camera data on a card: the playlist dates them; alone, nothing does.
    fixtures::AvchdCardClip first;
    first.plan = SmallPlan(192);
    // Without a camera table the clip holds no date of its own, which leaves the card's playlist
    // and the file's write time as sources.
    first.plan.mdpm = nullptr;
    // The date is 29 February 2024, 06:00:00. The panel's year, day and hour are compared with it
    // below.
    first.date = {0xFFFF, 0x5A, 2024, 2, 29, 6, 0, 0};
    const auto card = fixtures::WriteAvchdCard(fixtures::ScratchDir("AvcPlayCard"), {first});
    ASSERT_TRUE(card);
    const std::filesystem::path clipPath = card->clips[0].path;
    // Automatic has to resolve to the playlist here. A source asked for by name is kept even when
    // it yields nothing, as the embedded one does, and then only the valid flag is false.
    struct Case {
        int32_t requested, mode;
        bool valid;
    } cases[] = {{DateSourceAutomatic, DateSourcePlaylist, true},
                 {DateSourceEmbedded, DateSourceEmbedded, false},
                 {DateSourceLastWrite, DateSourceLastWrite, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requested);
        Player p;
        // Chosen before the build, so the result read back afterwards is the one resolved for this
        // clip.
        p.graph.SetDateSource(c.requested);
        ASSERT_EQ(S_OK, p.Build(clipPath)) << p.graph.LastError();
        int32_t mode = 0;
        bool valid = false;
        int64_t date = -1;
        p.graph.GetDateSource(&mode, &valid, &date);
        EXPECT_EQ(c.mode, mode);
        EXPECT_EQ(c.valid, valid);
        AVCDemultiplexor* d = p.graph.Demultiplexer();
        if (c.mode == DateSourceLastWrite) {
            int64_t written = 0;
            ASSERT_TRUE(ReadClipLastWriteTime(clipPath.c_str(), &written));
            // The write time marks the end of the recording, so the clip's length is taken off to
            // date its start. The factor 1000 / 9 turns 90 kHz ticks into 100 ns units: 90000
            // ticks become 10,000,000, one second.
            EXPECT_EQ(written - (d->LastPts() - d->ClipFirstPts()) * 1000 / 9, date);
        }
        if (c.mode == DateSourcePlaylist) {
            // The panel's first frame carries the playlist's time unchanged.
            ASSERT_EQ(S_OK, p.graph.Pause());
            WaitForImage(p.graph);
            SYSTEMTIME shown{};
            ASSERT_TRUE(p.graph.GetCurrentMetadata(nullptr, nullptr, &shown, nullptr));
            EXPECT_EQ(2024, shown.wYear);
            EXPECT_EQ(29, shown.wDay);
            EXPECT_EQ(6, shown.wHour);
            // The base is the source date less the first picture's timestamp. Adding a frame's own
            // timestamp to it gives that frame's date, so the first frame comes out at exactly the
            // source date.
            EXPECT_EQ(p.graph.SourceDate() - int64_t(uint64_t(d->FirstVideoPts()) * 1000 / 9), p.graph.DateBase());
            p.graph.Stop();
        }
    }
    // Copied out of the card's folders, the same clip has no playlist beside it to date it.
    const std::filesystem::path lone = fixtures::ScratchDir("AvcPlayLone") / "00001.MTS";
    std::filesystem::copy_file(clipPath, lone);
    Player p;
    ASSERT_EQ(S_OK, p.Build(lone)) << p.graph.LastError();
    int32_t mode = 0;
    // Starts as true, so the check below passes only if GetDateSource really writes false.
    bool valid = true;
    p.graph.GetDateSource(&mode, &valid, nullptr);
    EXPECT_EQ(DateSourceEmbedded, mode);
    EXPECT_FALSE(valid);
}

} // namespace

TEST(AvcPlayBuildGraph, GpsFixesReachTheOwnerAtMostOnceASecond)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    const fixtures::AvchdClip& clip = PlayClip(kPlayClips[2]);
    Player p;
    p.graph.m_panelMode = 1;
    ASSERT_EQ(S_OK, p.Build(clip.path)) << p.graph.LastError();
    HWND map = HiddenWindow(10, 10);
    p.graph.Panel()->SetNotifyWindow(map);
    EXPECT_EQ(1u, testsupport::TakeGpsFixes(map).size());   // the fix of the moment: none yet
    // The clip plays in less than a second: let the slot of that first fix pass, so the first frame's
    // fix goes out however fast the machine plays.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(std::vector<LONG>{EC_COMPLETE}, p.RunToEnd());
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
    const std::vector<GpsFixMessage> fixes = testsupport::TakeGpsFixes(map);
    // Whole seconds are rounded down, so one extra fix covers the cut-off part and one the fix at
    // the start. A run of 0.8 seconds counts as 0 and allows two.
    EXPECT_LE(fixes.size(), size_t(seconds.count()) + 2);
    // With an empty list the loop below would check nothing and still pass.
    ASSERT_FALSE(fixes.empty());
    for (const GpsFixMessage& f : fixes) {
        EXPECT_EQ(1, f.latitudeValid);
        EXPECT_EQ(1, f.longitudeValid);
        EXPECT_LE(std::abs(f.latitude), 90.0);
        EXPECT_FALSE(GpsFixText(f.latitudeText).empty());
        EXPECT_FALSE(GpsFixText(f.speedText).empty());
        EXPECT_FALSE(GpsFixText(f.directionText).empty());   // the GPS layout fills the track
    }
    // The panel must let go of the window before it is destroyed, since the player lives on until
    // the end of the test.
    p.graph.Panel()->SetNotifyWindow(nullptr);
    DestroyWindow(map);
}
