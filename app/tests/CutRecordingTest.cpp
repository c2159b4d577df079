// A DV AVI cut short (a capture that stopped, a copy that failed) opens in the main window and plays
// every whole frame before the cut, and the title says that its frames were found without an index.

#include "PlayerSupport.h"

#include "core/testsupport/DvTestSupport.h"
#include "dv/DVPlayerGraph.h"
#include "fixtures/Tools.h"

namespace fs = std::filesystem;
using namespace playertest;

TEST_F(PlayerWindowUi, ARecordingCutShortPlaysAndSaysItHasNoIndex)
{
    const auto whole = Make(Family::DvAvi);
    ASSERT_TRUE(whole) << "no recording";
    auto bytes = dvtest::FileBytes(*whole);
    bytes.resize(bytes.size() * 3 / 5);
    const fs::path path = fixtures::ScratchDir("player-cut") / "capture.avi";
    dvtest::WriteBytes(path, bytes);
    const int64_t frames = dvtest::FfprobeFrames(path);
    ASSERT_GT(frames, 25);

    ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
        OpenPath(dlg, path);
        ASSERT_NE(dlg.m_pDvGraph, nullptr) << "not opened";
        EXPECT_EQ(std::string(dlg.m_strTitle.GetString()),
                  "capture.avi (no reel) [no index: frames found by scanning] - KOBU Pro 7");
        ASSERT_TRUE(WaitFor([&] { return Running(dlg); }, kSettle)) << "not playing";
        // The slider runs from the first frame to the last of those ffprobe decodes.
        const int64_t length = dlg.m_sldSeek.m_nLength;
        EXPECT_EQ(length, frames - 1);
        EXPECT_TRUE(WaitFor([&] { return Paused(dlg); }, kToTheEnd)) << "did not end";
        EXPECT_GE(dlg.m_sldSeek.GetPosition(false), length - 1);
    }));
    EXPECT_TRUE(KobuRecordedMessageBoxes().empty()) << KobuRecordedMessageBoxes().front().text;
}
