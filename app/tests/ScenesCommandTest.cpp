// Play > Next Scene and Previous Scene on a DV AVI driven through the main window: the first use
// scans under "Processing", puts a tick on the seek slider at each scene and jumps; the next jumps
// on and back; a cancelled scan keeps the position; other families do nothing.

#include "PlayerSupport.h"

#include "core/window/ProgressWnd.h"
#include "dv/DVPlayerGraph.h"
#include "fixtures/Tools.h"
#include "resources/ResourceIds.h"

#include <QTimer>

namespace fs = std::filesystem;
using namespace playertest;

namespace {

int64_t CurrentFrame(TestMainDlg& dlg)
{
    int64_t frame = -1;
    PlayerAs<CDVPlayerGraph>(dlg)->GetCurrentFrame(&frame);
    return frame;
}

} // namespace

using ScenesCommandUi = PlayerWindowUi;

TEST_F(ScenesCommandUi, TheFirstNextSceneScansDrawsTicksAndJumps)
{
    const fs::path dir = fixtures::ScratchDir("scenes-command");
    const fs::path recording = DvScenesRecording(dir, "scenes.avi", {20, 15, 25});
    ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
        OpenPath(dlg, recording);
        ASSERT_TRUE(WaitFor([&] { return dlg.GraphReady(); }, kSettle));
        // The opened file plays, and a scene step taken while it plays plays on after the jump: the
        // frame read back could be a later one. Stopped, the steps land where they jump.
        SendCommand(dlg, ID_PLAY_STOP);
        ASSERT_TRUE(WaitFor([&] { return !dlg.m_bPlaying && CurrentFrame(dlg) == 0; }, kSettle));
        ASSERT_FALSE(dlg.m_file.IsScanDone());
        bool sawProcessing = false;
        QTimer::singleShot(0, [&] {
            sawProcessing = dlg.m_pProgressWnd != nullptr;
        });
        SendCommand(dlg, ID_PLAY_NEXT_SCENE);
        EXPECT_TRUE(sawProcessing);
        EXPECT_TRUE(dlg.m_file.IsScanDone());
        EXPECT_EQ(dlg.m_pProgressWnd, nullptr);
        EXPECT_EQ(CurrentFrame(dlg), 20);
        // A tick at each scene after the first, in the slider's units.
        ASSERT_GE(dlg.m_sldSeek.GetNumTics(), 2u);
        std::vector<int> tics;
        for (UINT i = 0; i < dlg.m_sldSeek.GetNumTics(); ++i)
            if (dlg.m_sldSeek.GetTic(int(i)) >= 0)
                tics.push_back(dlg.m_sldSeek.GetTic(int(i)));
        EXPECT_EQ(tics, (std::vector<int>{20 * 65535 / 60, 35 * 65535 / 60}));
        EXPECT_TRUE(KobuSaveWindowScreenshot(dlg.m_hWnd, KobuScreenshotPath("scenes-ticks.png")));

        SendCommand(dlg, ID_PLAY_NEXT_SCENE);
        EXPECT_EQ(CurrentFrame(dlg), 35);
        SendCommand(dlg, ID_PLAY_PREV_SCENE);
        EXPECT_EQ(CurrentFrame(dlg), 20);
    }));
}

TEST_F(ScenesCommandUi, ACancelledScanKeepsThePosition)
{
    const auto longClip = MakeLongDvAvi();
    ASSERT_TRUE(longClip);
    ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
        OpenPath(dlg, *longClip);
        ASSERT_TRUE(WaitFor([&] { return dlg.GraphReady(); }, kSettle));
        SendCommand(dlg, ID_PLAY_FWD_SECOND);
        ASSERT_TRUE(WaitFor([&] { return CurrentFrame(dlg) == 25; }, kSettle));
        KobuClearUiTestRecords();
        // Cancel is pressed as soon as the scan pumps its window.
        QTimer::singleShot(0, [&] {
            if (dlg.m_pProgressWnd)
                dlg.m_pProgressWnd->m_bCancelled = 1;
        });
        SendCommand(dlg, ID_PLAY_NEXT_SCENE);
        EXPECT_FALSE(dlg.m_file.IsScanDone());
        EXPECT_EQ(dlg.m_pProgressWnd, nullptr);
        EXPECT_EQ(CurrentFrame(dlg), 25);
    }));
}

TEST_F(ScenesCommandUi, OtherFamiliesDoNothing)
{
    const auto hdv = Make(Family::Hdv1080);
    ASSERT_TRUE(hdv);
    ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
        OpenPath(dlg, *hdv);
        ASSERT_TRUE(WaitFor([&] { return dlg.GraphReady(); }, kSettle));
        KobuClearUiTestRecords();
        SendCommand(dlg, ID_PLAY_NEXT_SCENE);
        EXPECT_EQ(dlg.m_pProgressWnd, nullptr);
        EXPECT_TRUE(KobuRecordedMessageBoxes().empty());
    }));
}
