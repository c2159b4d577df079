// The DV playback graph over ffmpeg's clips and the fixture writer's files: every file type and
// renderer plays to one end event, a windowless grab after a seek is ffmpeg's frame, the panel
// follows steps and seeks, and the build's refusals give their step texts.

#include "DvSourceTestSupport.h"

#include "com/ComPtr.h"
#include "core/text/TimeCode.h"
#include "dshow/base/Errors.h"
#include "dv/DVPlayerGraph.h"
#include "dv/DvMetaTrans.h"
#include "win32/Kernel.h"
#include "win32/Messages.h"

#include <cstring>

namespace {

using namespace dvsrc;

// The static's initialiser runs on the first call only, so the window class is registered once and
// every player in these tests shares one handle. The HWND_MESSAGE parent keeps the window off the
// desktop, and as a plain WS_CHILD without borders its client area is the full 720 by 576.
HWND OffscreenWindow()
{
    static HWND window = [] {
        WNDCLASSEX wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = DefWindowProc;
        wc.lpszClassName = "KobuDvPlayerTest";
        RegisterClassEx(&wc);
        return CreateWindowEx(0, "KobuDvPlayerTest", "", WS_CHILD, 0, 0, 720, 576, HWND_MESSAGE, nullptr, nullptr,
                              nullptr);
    }();
    return window;
}

// One clip to play: the system and container choose the writer's format, and wide sends ClipOf to
// the fixture writer instead of ffmpeg's clips.
struct PlayCase {
    const char* name;
    DvSystem system;
    DvContainer container;
    bool wide;
};
// googletest finds this overload by argument lookup and prints the case by name instead of as raw
// bytes.
void PrintTo(const PlayCase& c, std::ostream* os) { *os << c.name; }

// Gives the file type number that Build takes: 1 for a type-1 AVI, 3 for a raw stream and 2 for
// what remains, the type-2 AVI.
int32_t SourceType(DvContainer c) { return c == DvContainer::Raw ? 3 : c == DvContainer::Avi1 ? 1 : 2; }

// Narrow cases return from inside the switch; only wide ones reach the fixture writer below. The
// raw container is the one that gets a .dv name, the AVI ones get .avi.
fs::path ClipOf(const PlayCase& c, int frames)
{
    if (!c.wide) {
        switch (c.container) {
        case DvContainer::Raw: return dvtest::RawDvClip(IsPal(c.system), frames);
        case DvContainer::Avi1: return dvtest::Type1AviClip(IsPal(c.system), frames);
        case DvContainer::Avi2: return dvtest::Type2AviClip(IsPal(c.system), frames);
        }
    }
    // 16:9: the fixture writer's recording with its wide source-control pack.
    dvtest::Frames recording;
    for (int n = 0; n < frames; ++n) {
        // The description must be complete, with its wide flag, before MakeDvFrame turns it into
        // bytes. The frame index n goes in, so the frames of a recording are built from different
        // descriptions.
        auto d = fixtures::RecordingFrame(c.system, n, {10, 0, 0, 0, c.system == DvSystem::Ntsc}, 2004, 7, 1, 12, 0, 0);
        d.wide = true;
        recording.push_back(fixtures::MakeDvFrame(d));
    }
    return dvtest::Write(fixtures::ScratchDir("dv-player"), std::string(c.name) + (c.container == DvContainer::Raw ? ".dv" : ".avi"),
                         c.system, recording, dvtest::Options(c.container));
}

// Builds a player on the off-screen window and hands it back whether or not Build succeeded. The
// result goes through hr so that the caller can still read LastError from a player whose Build
// failed; callers check hr before using the graph.
std::unique_ptr<CDVPlayerGraph> Player(const fs::path& path, int32_t type, int32_t kind, HRESULT* hr)
{
    auto player = std::make_unique<CDVPlayerGraph>();
    player->m_hVideoWnd = player->m_hPanelWnd = OffscreenWindow();
    // With no window to notify, the tests fetch the events themselves, from the graph or through
    // GetNotifyEvent.
    player->m_hNotifyWnd = nullptr;
    *hr = player->Build(path.c_str(), type, kind, 0, 1, 1, 90, 0, false, 700, 100);
    return player;
}

// The end events that arrive within the wait, and the wait for a late second one.
int CountEndEvents(CDVPlayerGraph& player)
{
    // Returns the number of EC_COMPLETE events, or -1 as soon as an EC_ERRORABORT arrives. Zero
    // means that the queue stayed silent for a whole wait without an end.
    CComQIPtr<IMediaEventEx> events(player.Graph());
    int ends = 0;
    LONG code;
    LONG_PTR p1, p2;
    // The wait is chosen again after each event: 20 seconds while no end has been seen, 300
    // milliseconds afterwards. A normal run therefore costs only the short wait after its end, and
    // a duplicate end arriving within it is counted. GetEvent fails when the wait runs out, which
    // ends the loop.
    for (LONG wait = 20000; events->GetEvent(&code, &p1, &p2, wait) == S_OK; wait = ends ? 300 : 20000) {
        // The parameters may own memory or references, so they are released for every event,
        // before the early return below. The code is a plain local copy and can still be tested
        // afterwards.
        events->FreeEventParams(code, p1, p2);
        if (code == EC_COMPLETE)
            ++ends;
        if (code == EC_ERRORABORT)
            return -1;
    }
    return ends;
}

// Each container appears in both systems at the normal shape; the two wide rows cover one AVI and
// one raw file.
const PlayCase kPlayCases[] = {
    {"PalRaw", DvSystem::Pal, DvContainer::Raw, false},     {"NtscRaw", DvSystem::Ntsc, DvContainer::Raw, false},
    {"PalType1", DvSystem::Pal, DvContainer::Avi1, false},  {"NtscType1", DvSystem::Ntsc, DvContainer::Avi1, false},
    {"PalType2", DvSystem::Pal, DvContainer::Avi2, false},  {"NtscType2", DvSystem::Ntsc, DvContainer::Avi2, false},
    {"PalWideType2", DvSystem::Pal, DvContainer::Avi2, true}, {"NtscWideRaw", DvSystem::Ntsc, DvContainer::Raw, true},
};

// Carries no state of its own; each test body builds its clip and players anew.
class DvPlayerFilesGraph : public testing::TestWithParam<PlayCase> {};

// One clip of six frames is played through renderer kinds 1 to 5, with a new player for each kind.
// Pause comes before Run, so every run starts from a paused graph.
TEST_P(DvPlayerFilesGraph, PlaysToOneEndInEveryRenderer)
{
    const PlayCase& c = GetParam();
    const fs::path path = ClipOf(c, 6);
    for (int32_t kind = 1; kind <= 5; ++kind) {
        SCOPED_TRACE(kind);
        HRESULT hr = E_FAIL;
        auto player = Player(path, SourceType(c.container), kind, &hr);
        ASSERT_EQ(S_OK, hr) << player->LastError();
        // Durations are in units of 100 nanoseconds: 1/25 second is 400000, and 1001/30000 second
        // is 333666.67, rounded up to 333667.
        EXPECT_EQ(IsPal(c.system) ? 400000 : 333667, player->FrameDuration());
        int64_t count = 0;
        ASSERT_EQ(S_OK, player->GetFrameCount(&count));
        EXPECT_EQ(6, count);
        ASSERT_EQ(S_OK, player->Pause());
        ASSERT_EQ(S_OK, player->Run());
        EXPECT_EQ(1, CountEndEvents(*player));
        // The windowed VMR kinds give no picture to the caller, so the grab must fail with E_FAIL.
        // Their display size is checked instead.
        if (kind == RendererVmr7Windowed || kind == RendererVmr9Windowed) {
            BITMAPINFOHEADER header;
            BYTE* image = nullptr;
            EXPECT_EQ(E_FAIL, player->GetCurrentImage(&header, &image));
            LONG w = 0, h = 0;
            ASSERT_EQ(S_OK, player->GetDisplaySize(&w, &h));
            EXPECT_EQ(IsPal(c.system) ? 576 : 480, h);
            // The width follows from the height and the display shape, multiplying before
            // dividing. PAL gives 12 * 576 / 9 = 768, or 1024 when wide; NTSC gives 640, or 16 *
            // 480 / 9 = 853 when wide, with the fraction dropped.
            EXPECT_EQ((c.wide ? 16 : 12) * h / 9, w);
        }
    }
}

// The case name becomes part of the test name, so it must be unique in the table and hold only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Files, DvPlayerFilesGraph, testing::ValuesIn(kPlayCases),
                         [](const testing::TestParamInfo<PlayCase>& info) { return std::string(info.param.name); });

// After a seek to frame N (paused), a windowless renderer's picture is ffmpeg's frame N.
TEST(DvPlayerGraph, GrabAfterSeekIsFfmpegsFrame)
{
    for (bool pal : {true, false}) {
        SCOPED_TRACE(pal);
        const fs::path path = dvtest::Type2AviClip(pal, 12);
        // ffmpeg decodes the same file to pictures of the size the renderer is expected to return,
        // so the two buffers can be compared directly. The size check guards the indexing by frame
        // number further down.
        const auto reference = dvtest::FfmpegPictures(path, 720, pal ? 576 : 480);
        ASSERT_EQ(12u, reference.size());
        for (int32_t kind : {RendererVmr7Windowless, RendererVmr9Windowless, RendererEvr}) {
            SCOPED_TRACE(kind);
            HRESULT hr = E_FAIL;
            auto player = Player(path, 2, kind, &hr);
            ASSERT_EQ(S_OK, hr) << player->LastError();
            ASSERT_EQ(S_OK, player->Pause());
            // The order covers a seek forwards, one backwards, and one to 11, the last frame of
            // the twelve.
            for (int64_t n : {7, 3, 11}) {
                ASSERT_EQ(S_OK, player->SeekFrame(n));
                ASSERT_EQ(S_OK, player->Pause());
                // The frame starts at -1, which is no valid frame number, so an output left
                // unwritten cannot pass for the wanted one.
                int64_t frame = -1;
                ASSERT_EQ(S_OK, player->GetCurrentFrame(&frame));
                EXPECT_EQ(n, frame);
                BITMAPINFOHEADER header;
                BYTE* image = nullptr;
                ASSERT_EQ(S_OK, player->GetCurrentImage(&header, &image));
                const BYTE* bits = image;
                // For the VMR kinds the returned block starts with its own bitmap header, which is
                // copied out, and the pixels begin biSize bytes in. For the EVR the header is the
                // one filled by the call and the block is used as pixels from its first byte.
                if (kind != RendererEvr) {
                    std::memcpy(&header, image, sizeof header);
                    bits = image + header.biSize;
                }
                EXPECT_EQ(720, header.biWidth);
                // A bitmap height is negative for rows stored top down, so only its magnitude is
                // compared.
                EXPECT_EQ(pal ? 576 : 480, std::abs(header.biHeight));
                EXPECT_EQ(32, header.biBitCount);
                // The comparison reads as many bytes as the reference holds, so it is skipped when
                // the width or depth shows a different layout. The expectations above have already
                // reported that failure.
                if (header.biWidth == 720 && header.biBitCount == 32) {
                    // A signal-to-noise floor of 40 is used instead of equal bytes, because two
                    // decoders and a renderer's colour conversion may round differently.
                    EXPECT_GE(dvtest::Psnr(reference[size_t(n)].data(), bits, reference[size_t(n)].size()), 40.0) << n;
                }
                // The image belongs to the caller, so each successful grab is freed here. The
                // checks since the grab are all EXPECTs, which do not leave the function early.
                CoTaskMemFree(image);
            }
        }
    }
}

// Pause, step, seek and run: the panel shows the frame the renderer shows.
TEST(DvPlayerGraph, PanelFollowsStepsAndSeeks)
{
    const fs::path path = dvtest::Type2AviClip(true, 40);
    HRESULT hr = E_FAIL;
    auto player = Player(path, 2, RendererVmr9Windowless, &hr);
    ASSERT_EQ(S_OK, hr) << player->LastError();
    CDvMetaTrans* panel = player->MetaFilter();
    ASSERT_NE(nullptr, panel);
    // Compares the player's frame with the wanted one, then the panel's with the player's, so a
    // failure tells whether the position or the panel is off. The ASSERT inside leaves only the
    // lambda, and the test goes on with its next step.
    auto expectSame = [&](int64_t want) {
        int64_t frame = -1;
        ASSERT_EQ(S_OK, player->GetCurrentFrame(&frame));
        EXPECT_EQ(want, frame);
        EXPECT_EQ(frame, panel->FrameNumber());
    };
    ASSERT_EQ(S_OK, player->Pause());
    expectSame(0);
    ASSERT_EQ(S_OK, player->StepFrames(1));
    ASSERT_EQ(S_OK, player->Pause());
    expectSame(1);
    // Steps are relative to the current frame: 1 + 5 gives 6 here, and 20 - 3 gives 17 after the
    // seek below.
    ASSERT_EQ(S_OK, player->StepFrames(5));
    ASSERT_EQ(S_OK, player->Pause());
    expectSame(6);
    ASSERT_EQ(S_OK, player->SeekFrame(20));
    ASSERT_EQ(S_OK, player->Pause());
    expectSame(20);
    ASSERT_EQ(S_OK, player->StepFrames(-3));
    ASSERT_EQ(S_OK, player->Pause());
    expectSame(17);
    int64_t snapshot = -1;
    // The two outputs that are not wanted are passed as null, and the snapshot must still report
    // success and the frame number.
    ASSERT_TRUE(player->GetMetaSnapshot(&snapshot, nullptr, nullptr));
    EXPECT_EQ(17, snapshot);
    ASSERT_EQ(S_OK, player->Run());
    EXPECT_EQ(1, CountEndEvents(*player));
    ASSERT_EQ(S_OK, player->Pause());
    // Beyond the end: half a frame before the stop position, the last frame shown.
    ASSERT_EQ(S_OK, player->StepFrames(100));
    ASSERT_EQ(S_OK, player->Pause());
    expectSame(39);
    EXPECT_EQ(E_FAIL, player->Run());   // on the last frame
    // The step back stops at the start as the long step forward stopped at the end: 39 - 100 gives
    // frame 0.
    ASSERT_EQ(S_OK, player->StepFrames(-100));
    ASSERT_EQ(S_OK, player->Pause());
    expectSame(0);
}

// An NTSC clip must be recognised as drop-frame 29.97 by the panel filter once the graph is
// paused, and the player must report the same rate type after a step of zero seconds.
TEST(DvPlayerGraph, StepSecondsByRate)
{
    const fs::path path = dvtest::Type2AviClip(false, 10);
    HRESULT hr = E_FAIL;
    auto player = Player(path, 2, RendererVmr9Windowless, &hr);
    ASSERT_EQ(S_OK, hr) << player->LastError();
    ASSERT_EQ(S_OK, player->Pause());
    EXPECT_EQ(FrameRate2997Drop, player->MetaFilter()->RateType());
    ASSERT_EQ(S_OK, player->StepSeconds(0));
    EXPECT_EQ(FrameRate2997Drop, player->RateType());
}

// One input that Build must refuse. The make function puts the file into the given directory, or
// picks an existing clip, and returns its path; type is the file type number given to Build, and
// text is the exact LastError expected.
struct RefusalCase {
    const char* name;
    std::function<fs::path(const fs::path& dir)> make;
    int32_t type;
    std::string text;
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class DvPlayerRefusalsGraph : public testing::TestWithParam<RefusalCase> {};

TEST_P(DvPlayerRefusalsGraph, FailWithTheStepText)
{
    const RefusalCase& c = GetParam();
    const fs::path path = c.make(fixtures::ScratchDir("dv-player-refusals"));
    // Starts as a success code, so the FAILED check below can pass only on the result of Build.
    HRESULT hr = S_OK;
    auto player = Player(path, c.type, RendererVmr9Windowless, &hr);
    EXPECT_TRUE(FAILED(hr));
    EXPECT_EQ(c.text, player->LastError());
}

// The first two files exist and hold 4096 equal bytes, so they are refused for their content and
// not for being absent. The third is a playable raw clip, which leaves the type number 9 as the
// thing that makes Build fail.
const RefusalCase kRefusals[] = {
    {"NotAnAvi",
     [](const fs::path& d) {
         dvtest::WriteBytes(d / "not.avi", std::vector<uint8_t>(4096, 0x41));
         return d / "not.avi";
     },
     2, AviLoadFailureText(AviNotRiffAvi)},
    {"NotRawDv",
     [](const fs::path& d) {
         dvtest::WriteBytes(d / "not.dv", std::vector<uint8_t>(4096, 0x41));
         return d / "not.dv";
     },
     3, "Could not load Raw DV file"},
    {"MovWithoutItsReader", [](const fs::path&) { return dvtest::RawDvClip(true, 2); }, 9,
     "Could not create the MOV reader"},
};

INSTANTIATE_TEST_SUITE_P(Table, DvPlayerRefusalsGraph, testing::ValuesIn(kRefusals),
                         [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// Where the picture goes: a windowed renderer keeps the source's shape, a forced aspect its own;
// a windowless renderer without a forced aspect fills the area it is given.
struct PlacementCase {
    // The destination is the area offered and want is the rectangle that SetVideoPosition must
    // leave in its place. Of the aspect codes used in the table, 1 produces a 4:3 picture and 2 a
    // 16:9 one when force is set.
    const char* name;
    int32_t kind;
    bool force;
    int32_t forcedAspect;
    RECT destination;
    RECT want;
};
void PrintTo(const PlacementCase& c, std::ostream* os) { *os << c.name; }

class DvPlayerPlacementGraph : public testing::TestWithParam<PlacementCase> {};

TEST_P(DvPlayerPlacementGraph, FitsTheVideoToItsArea)
{
    const PlacementCase& c = GetParam();
    HRESULT hr = E_FAIL;
    // The player is made here and not by the Player helper, because the aspect members have to be
    // set before Build and the helper builds at once.
    auto player = std::make_unique<CDVPlayerGraph>();
    player->m_hVideoWnd = player->m_hPanelWnd = OffscreenWindow();
    player->m_forceAspect = c.force;
    player->m_aspectCode = c.forcedAspect;
    hr = player->Build(dvtest::RawDvClip(true, 3).c_str(), 3, c.kind, 0, 1, 1, 90, 0, false, 700, 100);
    ASSERT_EQ(S_OK, hr) << player->LastError();
    // SetVideoPosition writes its result into the destination, so it works on a copy and the
    // shared case stays unchanged.
    RECT source{0, 0, 720, 576}, destination = c.destination;
    player->SetVideoPosition(source, destination);
    EXPECT_EQ(c.want.left, destination.left);
    EXPECT_EQ(c.want.top, destination.top);
    EXPECT_EQ(c.want.right, destination.right);
    EXPECT_EQ(c.want.bottom, destination.bottom);
}

// The unforced windowed rows keep the 720 by 576 source shape: an area 600 high gives a width of
// 750 and margins of 25, and one 720 wide gives a height of 576 and margins of 112. Forced 4:3 in
// 1024 by 576 gives 768 wide with margins of 128. Forced 16:9 in 800 by 600 gives 450 high with
// margins of 75.
const PlacementCase kPlacements[] = {
    {"WindowlessFills", RendererVmr9Windowless, false, 1, {0, 0, 800, 600}, {0, 0, 800, 600}},
    {"WindowedPillarbox", RendererVmr9Windowed, false, 1, {0, 0, 800, 600}, {25, 0, 775, 600}},
    {"WindowedLetterbox", RendererVmr7Windowed, false, 1, {0, 0, 720, 800}, {0, 112, 720, 688}},
    {"Forced4x3", RendererEvr, true, 1, {0, 0, 1024, 576}, {128, 0, 896, 576}},
    {"Forced16x9", RendererVmr7Windowless, true, 2, {0, 0, 800, 600}, {0, 75, 800, 525}},
};

INSTANTIATE_TEST_SUITE_P(Table, DvPlayerPlacementGraph, testing::ValuesIn(kPlacements),
                         [](const testing::TestParamInfo<PlacementCase>& info) { return std::string(info.param.name); });

// A windowed panel keeps the panel's shape and moves down by the offset; a windowless one is placed
// where it is asked.
TEST(DvPlayerGraph, FitsTheWindowedPanel)
{
    const fs::path path = dvtest::RawDvClip(true, 3);
    HRESULT hr = E_FAIL;
    auto windowed = Player(path, 3, RendererVmr9Windowed, &hr);
    ASSERT_EQ(S_OK, hr) << windowed->LastError();
    // The panel is 768 by 100. In an area 800 wide the width is the limit, and the height becomes
    // 800 * 100 / 768 = 104 with the fraction dropped.
    const RECT source{0, 0, 768, 100};
    RECT wide{0, 0, 800, 200};
    windowed->SetMetaPosition(source, wide, 10);
    EXPECT_EQ(58, wide.top);      // (200 - 104) / 2 + 10
    EXPECT_EQ(162, wide.bottom);
    EXPECT_EQ(0, wide.left);
    EXPECT_EQ(800, wide.right);
    // Here the height is the limit: 40 * 768 / 100 gives 307, and (400 - 307) / 2 gives the left
    // edge of 46. The offset is added after fitting, so the bottom lands at 50, below the area's
    // own edge of 40.
    RECT low{0, 0, 400, 40};
    windowed->SetMetaPosition(source, low, 10);
    EXPECT_EQ(10, low.top);
    EXPECT_EQ(50, low.bottom);
    EXPECT_EQ(46, low.left);      // 307 wide, centred
    EXPECT_EQ(353, low.right);

    auto windowless = Player(path, 3, RendererVmr9Windowless, &hr);
    ASSERT_EQ(S_OK, hr) << windowless->LastError();
    RECT asked{5, 6, 400, 40};
    windowless->SetMetaPosition(source, asked, 10);
    EXPECT_EQ(5, asked.left);
    EXPECT_EQ(6, asked.top);
    EXPECT_EQ(400, asked.right);
    EXPECT_EQ(40, asked.bottom);
}

// The owner hears of the end, of errors (a removed device as a lost device) and of display changes
// of its own video renderer only.
TEST(DvPlayerGraph, NotifyEventsForTheOwner)
{
    HRESULT hr = E_FAIL;
    auto player = Player(dvtest::RawDvClip(true, 3), 3, RendererVmr9Windowless, &hr);
    ASSERT_EQ(S_OK, hr) << player->LastError();
    CComQIPtr<IMediaEventSink> sink(player->Graph());
    ASSERT_TRUE(sink);
    LONG code = 0;
    LONG_PTR parameter = 0;
    // Empties the queue of whatever building the graph has raised, so that the results below come
    // only from the events injected through the sink.
    while (player->GetNotifyEvent(&code, &parameter)) {
    }
    EXPECT_EQ(0, player->GetNotifyEvent(&code, &parameter));

    // A display change names the pin of the renderer that raised it. The one from the panel's
    // renderer is taken from the queue but not reported, while the same event with the video
    // renderer's pin is.
    CComPtr<IPin> other = scripted::PinOf(player->MetaRenderer(), PINDIR_INPUT);
    ASSERT_EQ(S_OK, sink->Notify(EC_DISPLAY_CHANGED, reinterpret_cast<LONG_PTR>(other.p), 0));
    EXPECT_EQ(0, player->GetNotifyEvent(&code, &parameter));
    ASSERT_EQ(S_OK, sink->Notify(EC_DISPLAY_CHANGED, reinterpret_cast<LONG_PTR>(player->VideoRendererPin()), 0));
    EXPECT_EQ(1, player->GetNotifyEvent(&code, &parameter));
    EXPECT_EQ(EC_DISPLAY_CHANGED, code);

    // This is Win32 error 1617 wrapped as an HRESULT. It must come out as EC_DEVICE_LOST with a
    // parameter of zero, while other errors keep their code and HRESULT.
    ASSERT_EQ(S_OK, sink->Notify(EC_ERRORABORT, LONG_PTR(0x80070000 | 1617), 0));
    EXPECT_EQ(1, player->GetNotifyEvent(&code, &parameter));
    EXPECT_EQ(EC_DEVICE_LOST, code);
    EXPECT_EQ(0, parameter);
    ASSERT_EQ(S_OK, sink->Notify(EC_ERRORABORT, LONG_PTR(E_OUTOFMEMORY), 0));
    // Both events are queued before a single call, which has to look past the first one to choose
    // between them.
    ASSERT_EQ(S_OK, sink->Notify(EC_COMPLETE, 0, 0));
    EXPECT_EQ(1, player->GetNotifyEvent(&code, &parameter));
    EXPECT_EQ(EC_ERRORABORT, code);   // the error outranks the end
    EXPECT_EQ(LONG_PTR(E_OUTOFMEMORY), parameter);
}

// After a display change the video renderer is a new one, connected again, and the player seeks
// and grabs as before.
TEST(DvPlayerGraph, ReconnectsANewVideoRenderer)
{
    const fs::path path = dvtest::Type2AviClip(true, 12);
    for (int32_t kind = 1; kind <= 5; ++kind) {
        SCOPED_TRACE(kind);
        HRESULT hr = E_FAIL;
        auto player = Player(path, 2, kind, &hr);
        ASSERT_EQ(S_OK, hr) << player->LastError();
        ASSERT_EQ(S_OK, player->Pause());
        // Holding a reference keeps the old renderer alive through the reconnection. Without it a
        // new filter could be allocated at the same address and the comparison below would mean
        // nothing.
        CComPtr<IBaseFilter> before = player->VideoRenderer();
        ASSERT_EQ(S_OK, player->ReconnectRenderers()) << player->LastError();
        // The EVR is the exception: the same filter stays in the graph, while the VMR kinds are
        // replaced.
        if (kind == RendererEvr)
            EXPECT_EQ(before.p, player->VideoRenderer());
        else
            EXPECT_NE(before.p, player->VideoRenderer());
        CComPtr<IPin> connected;
        ASSERT_NE(nullptr, player->VideoRendererPin());
        EXPECT_EQ(S_OK, player->VideoRendererPin()->ConnectedTo(&connected));
        ASSERT_EQ(S_OK, player->SeekFrame(5));
        ASSERT_EQ(S_OK, player->Pause());
        int64_t frame = -1;
        ASSERT_EQ(S_OK, player->GetCurrentFrame(&frame));
        EXPECT_EQ(5, frame);
        // The panel must follow the seek as well, so its branch of the graph has to work after the
        // reconnection too.
        EXPECT_EQ(5, player->MetaFilter()->FrameNumber());
        // The windowed kinds give no picture, as the playing test checks, so only the others are
        // asked for one.
        if (kind != RendererVmr7Windowed && kind != RendererVmr9Windowed) {
            BITMAPINFOHEADER header;
            BYTE* image = nullptr;
            EXPECT_EQ(S_OK, player->GetCurrentImage(&header, &image));
            CoTaskMemFree(image);
        }
    }
}

} // namespace
