// A DV AVI cut short (a capture that stopped, a copy that failed) opens in the main window and plays
// every whole frame before the cut, and the title says that its frames were found without an index;
// an AVCHD clip cut short plays the pictures before the cut.

#include "PlayerSupport.h"

#include "avchd/AVCPlayGraph.h"
#include "core/testsupport/DvTestSupport.h"
#include "dv/DVPlayerGraph.h"
#include "fixtures/Tools.h"

#include <cstddef>
#include <fstream>
#include <vector>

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
        ASSERT_NE(PlayerAs<CDVPlayerGraph>(dlg), nullptr) << "not opened";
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

// An AVCHD clip whose copy stopped part-way: whole 192-byte packets, but not the whole 6,144-byte
// units a camera writes, and shorter than the head a clip is typed on. Opened with Ctrl+O it plays,
// and steps from its first picture through every picture ffprobe decodes before the cut takes one.
TEST_F(PlayerWindowUi, AnAvchdClipCutAtAPacketPlaysItsPictures)
{
    const auto whole = Make(Family::Avchd);
    ASSERT_TRUE(whole) << "no recording";
    std::string bytes = FileBytes(*whole);
    constexpr size_t kCut = 782 * 192;
    static_assert(kCut % 6144 != 0);
    ASSERT_GT(bytes.size(), kCut);
    bytes.resize(kCut);
    const fs::path path = fixtures::ScratchDir("player-cut-avchd") / "00001.MTS";
    std::ofstream(path, std::ios::binary) << bytes;
    std::vector<long long> decoded, pictures;
    for (const fixtures::ProbedFrame& f : fixtures::ProbeVideoFrames(path))
        decoded.push_back(f.pts);
    for (long long pts : decoded) {
        if (!pictures.empty() && pts != pictures.back() + 3003)
            break;
        pictures.push_back(pts);
    }
    ASSERT_GE(pictures.size(), 5u) << "ffprobe decodes too little of the cut clip";

    ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
        KobuClearUiTestRecords();
        KobuQueueFileDialogAnswer({path.string()});
        KobuTestKey(dlg.m_hWnd, 'O', true);
        ASSERT_EQ(KobuRecordedFileDialogs().size(), 1u) << "Ctrl+O shows no file dialog";
        ASSERT_TRUE(WaitFor([&] { return Running(dlg) || !KobuRecordedMessageBoxes().empty(); }, kSettle));
        ASSERT_TRUE(KobuRecordedMessageBoxes().empty()) << KobuRecordedMessageBoxes().front().text;
        ASSERT_NE(PlayerAs<CAVCPlayGraph>(dlg), nullptr);
        KobuTestKey(dlg.m_hWnd, VK_SPACE);
        ASSERT_TRUE(WaitFor([&] { return Paused(dlg); }, kSettle)) << "Space did not pause";
        KobuTestKey(dlg.m_hWnd, VK_OEM_PERIOD);
        ASSERT_TRUE(WaitFor([&] { return AvchdPanelTime(dlg) == pictures.front(); }, kSettle))
            << "Stop did not go back to the first picture: " << AvchdPanelTime(dlg);
        std::vector<long long> shown{AvchdPanelTime(dlg)};
        for (size_t step = 0; step < pictures.size() + 2; ++step) {
            KobuTestKey(dlg.m_hWnd, VK_RIGHT);
            if (!WaitFor([&] { return AvchdPanelTime(dlg) != shown.back(); }, 2000))
                break;
            shown.push_back(AvchdPanelTime(dlg));
        }
        ASSERT_GE(shown.size(), pictures.size());
        EXPECT_EQ(std::vector<long long>(shown.begin(), shown.begin() + std::ptrdiff_t(pictures.size())), pictures);
        // Past the gap the cut leaves in the display order, a picture the decoder drains at the end
        // may still be shown when it comes in time; it must be the one ffprobe decodes there.
        ASSERT_LE(shown.size(), decoded.size());
        for (size_t i = pictures.size(); i < shown.size(); ++i)
            EXPECT_EQ(shown[i], decoded[i]) << "picture " << i;
    }));
    EXPECT_TRUE(KobuRecordedMessageBoxes().empty()) << KobuRecordedMessageBoxes().front().text;
}
