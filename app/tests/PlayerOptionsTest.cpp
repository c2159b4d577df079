// Tools > Options on a really open file: what the change requires is done to the open graph. The
// DV player is built anew where it was (same frame, same state); the stream players re-show the
// frame with the new display values, or take a new renderer and stay where they were. The values
// come back as the options sheet gives them after OK.

#include "PlayerSupport.h"

#include "app/OptionsHandOver.h"
#include "avchd/AVCPlayGraph.h"
#include "com/ComPtr.h"
#include "dv/DVPlayerGraph.h"
#include "hdv/M2TPlayGraph.h"
#include "mp4/MP4PlayGraph.h"
#include "mpegps/PSPlayGraph.h"
#include "options/OptionsPageSet.h"
#include "resources/ResourceIds.h"

#include <QThread>

namespace fs = std::filesystem;
using namespace playertest;

namespace {

// The user edits the pages with these values and presses OK.
OptionsChange ChangeOptions(TestMainDlg& dlg, const std::function<void(COptionValues&)>& edit)
{
    // A copy is edited, so the dialog still holds its old values when TakeBackOptions is called.
    COptionValues edited = dlg.m_options;
    edit(edited);
    COptionsPages pages(PageSetFor(OptionsOpener::MainOptions));
    // The pages are filled straight from the edited values, as if typed in; no sheet is shown and
    // no click is needed.
    HandOptionsToPages(edited, OptionsHandOverContext{dlg.m_nRenderers}, pages);
    return dlg.TakeBackOptions(pages);
}

// Opens the recording, lets it play a moment, pauses and steps once so that it rests on a frame
// that is neither the first nor the last.
void OpenAndRest(TestMainDlg& dlg, const fs::path& path)
{
    // A failed ASSERT in here returns from this helper only, so callers check the position or
    // state they rely on themselves.
    OpenPath(dlg, path);
    ASSERT_TRUE(WaitFor([&] { return Running(dlg); }, kSettle));
    PumpFor(700);
    Click(dlg, IDC_PAUSE);
    ASSERT_TRUE(WaitFor([&] { return Paused(dlg); }, kSettle));
    // Pausing comes first, so that the step starts from a resting picture and the position read
    // later no longer runs on.
    Click(dlg, IDC_FWD_FRAME);
    PumpFor(300);
}

// The filter graph of the open player, with a reference of the test's own so that a new graph
// cannot take the old one's address.
CComPtr<IUnknown> HeldGraph(TestMainDlg& dlg)
{
    // Assigning to the CComPtr adds a reference, which keeps the old graph alive while the caller
    // compares pointers. It stays null when no player is open.
    CComPtr<IUnknown> graph;
    if (dlg.Player())
        graph = dlg.Player()->Graph();
    return graph;
}

// Asks for each player class in turn; the one that matches the open player answers through its own
// getter. 0 means that none matched.
int32_t RendererInUse(TestMainDlg& dlg)
{
    if (auto* dv = PlayerAs<CDVPlayerGraph>(dlg))
        return dv->RendererKindInUse();
    if (auto* hdv = PlayerAs<CM2TPlayGraph>(dlg))
        return hdv->RendererType();
    if (auto* avchd = PlayerAs<CAVCPlayGraph>(dlg))
        return avchd->RendererType();
    if (auto* ps = PlayerAs<CPSPlayGraph>(dlg))
        return ps->RendererKindInUse();
    if (auto* mp4 = PlayerAs<CMP4PlayGraph>(dlg))
        return mp4->VideoRendererKind();
    return 0;
}

// Another renderer kind this computer offers than the one in use.
int32_t OtherRenderer(TestMainDlg& dlg)
{
    // Starts from the option's value, not from the open graph. With VMR-9 chosen and the EVR bit
    // set, the first test fails and EVR is returned; with EVR chosen and the VMR-9 bit set, the
    // first test already returns VMR-9.
    const int32_t now = dlg.m_options.Renderer;
    if (now != RendererVmr9Windowless && (dlg.m_nRenderers & kRendererBitVmr9))
        return RendererVmr9Windowless;
    if (dlg.m_nRenderers & kRendererBitEvr)
        return RendererEvr;
    // Reached when neither of the two tests above offers a kind.
    return RendererVmr7Windowless;
}

// One row of the table: an edit to the options, the action it must lead to, and what must be seen
// on the open graph afterwards.
struct DecisionCase {
    const char* name;
    Family family;
    // The dialog is passed along because OtherRenderer needs its current option and its set of
    // available renderers.
    std::function<void(COptionValues&, TestMainDlg&)> edit;
    // The flags in order: the DV player is built anew, the frame is re-cued, the renderer is
    // changed. All false means the open graph is left alone.
    OptionsChange expected;
    // Checked both ways: where this is false, the graph must still be the same object, even after
    // a change of renderer.
    bool newGraph;        // the open graph was replaced
    // False leaves the renderer unchecked; it does not claim that the renderer stayed the same.
    bool newRenderer;     // the renderer in use is the new choice
};

// Edits that name plain values switch between two of them depending on the current one, so they
// are a real change whatever the default: a DateFormat of 3 becomes 1, anything else becomes 3.
// The rows of the DV families expect a rebuild, those of the stream families a re-cue, a new
// renderer or nothing.
const DecisionCase kDecisions[] = {
    {"DvDateFormatRebuildsTheDvPlayer", Family::DvAvi,
     [](COptionValues& o, TestMainDlg&) { o.DateFormat = o.DateFormat == 3 ? 1 : 3; }, {true, false, false}, true,
     false},
    {"DvRendererRebuildsTheDvPlayerWithIt", Family::RawDv,
     [](COptionValues& o, TestMainDlg& dlg) { o.Renderer = OtherRenderer(dlg); }, {true, false, false}, true, true},
    {"HdvCenturyThresholdRecues", Family::Hdv1080,
     [](COptionValues& o, TestMainDlg&) { o.CentThresh = o.CentThresh == 50 ? 90 : 50; }, {false, true, false}, false,
     false},
    {"HdvFrameNumbersAloneDoNothing", Family::Hdv1080, [](COptionValues& o, TestMainDlg&) { o.FPFrame = !o.FPFrame; },
     {false, false, false}, false, false},
    {"HdvRendererChangesTheRenderer", Family::Hdv1080,
     [](COptionValues& o, TestMainDlg& dlg) { o.Renderer = OtherRenderer(dlg); }, {false, false, true}, false, true},
    {"Hdv720DateSourceRecues", Family::Hdv720, [](COptionValues& o, TestMainDlg&) { o.MsHDV = o.MsHDV == 7 ? 2 : 7; },
     {false, true, false}, false, false},
    {"AvchdPanelModeRecues", Family::Avchd, [](COptionValues& o, TestMainDlg&) { o.DMode = o.DMode ? 0 : 1; },
     {false, true, false}, false, false},
    {"AvchdRendererChangesTheRenderer", Family::Avchd,
     [](COptionValues& o, TestMainDlg& dlg) { o.Renderer = OtherRenderer(dlg); }, {false, false, true}, false, true},
    {"PsTimeFormatRecues", Family::MpegPs, [](COptionValues& o, TestMainDlg&) { o.TimeFormat = o.TimeFormat == 2 ? 1 : 2; },
     {false, true, false}, false, false},
    {"PsForcedAspectChangesTheRenderer", Family::MpegPs,
     [](COptionValues& o, TestMainDlg&) {
         // The Renderer option itself is untouched, so the row expects a renderer change but no
         // new kind in use.
         o.RendererFDAR = !o.RendererFDAR;
         o.RendererFDARAspect = 2;
     },
     {false, false, true}, false, false},
    {"AvchdFrameNumbersAloneDoNothing", Family::Avchd, [](COptionValues& o, TestMainDlg&) { o.FPFrame = !o.FPFrame; },
     {false, false, false}, false, false},
    {"Mp4DateSourceRecues", Family::Mp4, [](COptionValues& o, TestMainDlg&) { o.MsMP4 = o.MsMP4 == 7 ? 8 : 7; },
     {false, true, false}, false, false},
    {"Mp4GpsUnitsRecue", Family::Mp4, [](COptionValues& o, TestMainDlg&) { o.GPSImp = !o.GPSImp; },
     {false, true, false}, false, false},
    {"Mp4RendererChangesTheRenderer", Family::Mp4,
     [](COptionValues& o, TestMainDlg& dlg) { o.Renderer = OtherRenderer(dlg); }, {false, false, true}, false, true},
    {"Mp4RotationRendererChangesTheRenderer", Family::Mp4,
     [](COptionValues& o, TestMainDlg&) { o.RendererURR = !o.RendererURR; }, {false, false, true}, false, false},
    {"DvMovDateSourceRebuildsTheDvPlayer", Family::DvMov,
     [](COptionValues& o, TestMainDlg&) { o.MsDVMOV = o.MsDVMOV == 3 ? 2 : 3; }, {true, false, false}, true, false},
};

// GoogleTest finds this overload by the argument's type and prints the row's name in its messages
// instead of the raw bytes.
void PrintTo(const DecisionCase& c, std::ostream* os) { *os << c.name; }

class OptionsOnOpenFileUi : public PlayerWindowUi, public testing::WithParamInterface<DecisionCase> {};

} // namespace

// Rests the file on a frame, applies the row's edit through the options pages, then compares the
// returned action, the graph, the renderer, the state and the position with what the row expects.
TEST_P(OptionsOnOpenFileUi, ActsOnThePausedFileAndKeepsItsPlace)
{
    const DecisionCase& c = GetParam();
    const auto path = Make(c.family);
    // Only families taken from the samples folder may be skipped; a recording the test makes
    // itself has to exist.
    if (!path && FromSamples(c.family))
        GTEST_SKIP() << "samples folder absent";
    ASSERT_TRUE(path);
    ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
        OpenAndRest(dlg, *path);
        const int64_t before = ReaderPosition(dlg);
        // At position 0 a change that threw the file back to the start would go unnoticed.
        ASSERT_GT(before, 0);
        const CComPtr<IUnknown> graph = HeldGraph(dlg);
        // Boxes recorded while opening are dropped, so that the later check sees only those the
        // change raised.
        KobuClearRecordedMessageBoxes();

        int32_t wantedRenderer = 0;
        const OptionsChange change = ChangeOptions(dlg, [&](COptionValues& o) {
            c.edit(o, dlg);
            // Read after the edit and for all rows: where the renderer was not edited, this is the
            // old value, which must be found in the written options too.
            wantedRenderer = o.Renderer;
        });
        EXPECT_EQ(change, c.expected);
        // front() is evaluated only when the check fails, and then the list holds at least one
        // box.
        EXPECT_TRUE(KobuRecordedMessageBoxes().empty()) << KobuRecordedMessageBoxes().front().caption;
        ASSERT_TRUE(dlg.GraphOpen()) << "the change closed the file";
        EXPECT_EQ(HeldGraph(dlg).p != graph.p, c.newGraph);
        if (c.newRenderer) {
            EXPECT_EQ(RendererInUse(dlg), wantedRenderer);
        }
        // Waited for, since a player that was built anew may need a moment to reach its state.
        EXPECT_TRUE(WaitFor([&] { return Paused(dlg); }, kSettle)) << "not paused after the change";
        EXPECT_EQ(ReaderPosition(dlg), before) << "the change moved the file";
        // The options were written.
        EXPECT_EQ(app->GetProfileInt("Options", "Renderer", 0), UINT(wantedRenderer));
    }));
}

// The row's name becomes part of the test's name, so it must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Decisions, OptionsOnOpenFileUi, testing::ValuesIn(kDecisions),
                         [](const auto& info) { return std::string(info.param.name); });

// The counterpart of the paused case: the rebuild must bring back the running state. The long
// recording leaves enough to play after the rebuild.
TEST_F(PlayerWindowUi, ARunningDvFileRebuiltForAnOptionPlaysOn)
{
    const auto path = MakeLongDvAvi();
    ASSERT_TRUE(path);
    ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
        OpenPath(dlg, *path);
        ASSERT_TRUE(WaitFor([&] { return Running(dlg); }, kSettle));
        const CComPtr<IUnknown> graph = HeldGraph(dlg);
        ChangeOptions(dlg, [](COptionValues& o) { o.TimeFormat = o.TimeFormat == 2 ? 1 : 2; });
        EXPECT_NE(HeldGraph(dlg).p, graph.p);
        EXPECT_TRUE(WaitFor([&] { return Running(dlg); }, kSettle));
    }));
}

// A re-cue must reach the open player's own copy of the value while it goes on playing.
TEST_F(PlayerWindowUi, ARunningStreamFileTakesNewDisplayValuesWithoutStopping)
{
    const auto path = Make(Family::Avchd);
    ASSERT_TRUE(path);
    ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
        OpenPath(dlg, *path);
        ASSERT_TRUE(WaitFor([&] { return Running(dlg); }, kSettle));
        // Worked out before the edit, so that the same value can be compared with the player's
        // afterwards.
        const int32_t mode = dlg.m_options.DMode ? 0 : 1;
        const OptionsChange change = ChangeOptions(dlg, [&](COptionValues& o) { o.DMode = mode; });
        EXPECT_TRUE(change.recue);
        ASSERT_NE(PlayerAs<CAVCPlayGraph>(dlg), nullptr);
        EXPECT_EQ(PlayerAs<CAVCPlayGraph>(dlg)->m_panelMode, mode);
        // Checked at once, without waiting, so that a stop caused by the change is not hidden by a
        // later start.
        EXPECT_TRUE(Running(dlg)) << "a re-cue of a running file stopped it";
    }));
}

// Unlike a re-cue, a new renderer leaves a running file paused, but it must not lose its place.
TEST_F(PlayerWindowUi, ARunningMp4FileGivenANewRendererPausesWhereItPlayed)
{
    const auto path = Make(Family::Mp4);
    ASSERT_TRUE(path);
    ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
        OpenPath(dlg, *path);
        ASSERT_TRUE(WaitFor([&] { return Running(dlg); }, kSettle));
        // Playing past frame 20 first makes a return to the start visible, as the position would
        // then be below 20.
        ASSERT_TRUE(WaitFor([&] { return ReaderPosition(dlg) >= 20; }, kSettle));
        int32_t wanted = 0;
        const OptionsChange change = ChangeOptions(dlg, [&](COptionValues& o) { wanted = o.Renderer = OtherRenderer(dlg); });
        EXPECT_TRUE(change.changeRenderer);
        EXPECT_EQ(RendererInUse(dlg), wanted);
        ASSERT_TRUE(WaitFor([&] { return Paused(dlg); }, kSettle));
        // A lower bound, not an exact frame, because the file was still running when the change
        // came.
        EXPECT_GE(ReaderPosition(dlg), 20) << "the new renderer went back to the start";
        EXPECT_EQ(dlg.m_sldSeek.GetPosition(false), ReaderPosition(dlg));
        EXPECT_TRUE(KobuRecordedMessageBoxes().empty()) << KobuRecordedMessageBoxes().front().text;
    }));
}

// With no player there is nothing to act on, so the returned change equals a default one, yet the
// value must still be stored.
TEST_F(PlayerWindowUi, OptionsWithoutAnOpenFileOnlyWriteTheValues)
{
    ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
        const OptionsChange change = ChangeOptions(dlg, [](COptionValues& o) { o.DateFormat = 3; });
        EXPECT_EQ(change, OptionsChange{});
        EXPECT_FALSE(dlg.GraphOpen());
        EXPECT_EQ(app->GetProfileInt("Options", "DateFormat", 0), 3u);
    }));
}
