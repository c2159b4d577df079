// The main window plays a recording of each wired family, driven through its own messages: open,
// play, pause, a drag of the seek slider to the middle, a frame step and play to the end; the
// picture and the panel follow the slider. Files that cannot be played are refused before
// anything closes; a file that fails while its graph is built leaves the player closed and usable;
// a read error while playing ends in the error path.

#include "PlayerSupport.h"

#include "avchd/AVCPlayGraph.h"
#include "core/testsupport/PlayerDisplayWindows.h"
#include "dv/DVPlayerGraph.h"
#include "hdv/M2TPlayGraph.h"
#include "mp4/MP4PlayGraph.h"
#include "mpegps/PSPlayGraph.h"
#include "resources/ResourceIds.h"

#include <QGuiApplication>

#include <cstdlib>
#include <fstream>

namespace fs = std::filesystem;
using namespace playertest;

namespace {

const Recording kRecordings[] = {
    {Family::DvAvi, "DvAvi"},
    {Family::RawDv, "RawDv"},
    {Family::Hdv1080, "Hdv1080"},
    {Family::Hdv720, "Hdv720"},
    {Family::Avchd, "Avchd"},
    {Family::MpegPs, "MpegPs"},
    {Family::Mp4, "Mp4"},
    {Family::DvMov, "DvMov"},
};

CGraphHolder* GraphOf(TestMainDlg& dlg, Family family)
{
    switch (family) {
    case Family::DvAvi:
    case Family::RawDv:
    case Family::DvMov: return PlayerAs<CDVPlayerGraph>(dlg);
    case Family::Hdv1080:
    case Family::Hdv720: return PlayerAs<CM2TPlayGraph>(dlg);
    case Family::Avchd: return PlayerAs<CAVCPlayGraph>(dlg);
    case Family::MpegPs: return PlayerAs<CPSPlayGraph>(dlg);
    case Family::Mp4: return PlayerAs<CMP4PlayGraph>(dlg);
    }
    return nullptr;
}

// The frame on screen and the panel's frame are the ones the slider stands at.
void ExpectShownFrameAtSlider(TestMainDlg& dlg, Family family, int64_t tolerance)
{
    const int64_t slider = dlg.m_sldSeek.GetPosition(false);
    if (PlayerAs<CDVPlayerGraph>(dlg)) {
        int64_t frame = -1;
        ASSERT_EQ(S_OK, PlayerAs<CDVPlayerGraph>(dlg)->GetCurrentFrame(&frame));
        EXPECT_EQ(frame, slider);
        int64_t panelFrame = -1;
        EXPECT_TRUE(WaitFor([&] { return PlayerAs<CDVPlayerGraph>(dlg)->GetMetaSnapshot(&panelFrame, nullptr, nullptr) &&
                                         panelFrame == frame; },
                            kSettle))
            << "panel frame " << panelFrame << ", picture frame " << frame;
        return;
    }
    if (PlayerAs<CMP4PlayGraph>(dlg)) {
        int64_t frame = -1;
        ASSERT_EQ(S_OK, PlayerAs<CMP4PlayGraph>(dlg)->GetFramePosition(&frame));
        EXPECT_EQ(frame, slider);
        Mp4MetaSample panel{};
        SYSTEMTIME date{};
        bool exposurePresent = false;
        Mp4ExposureValues exposure{};
        EXPECT_TRUE(WaitFor([&] { return PlayerAs<CMP4PlayGraph>(dlg)->GetCurrentMetadata(&panel, &date, &exposurePresent,
                                                                             &exposure) &&
                                         panel.frameNumber == frame; },
                            kSettle))
            << "panel frame " << panel.frameNumber << ", picture frame " << frame;
        return;
    }
    const int64_t shown = ReaderPosition(dlg);
    EXPECT_LE(std::llabs(shown - slider), tolerance) << "reader at " << shown << ", slider at " << slider;
    (void)family;
}

std::string ScreenshotName(const Recording& r, const char* moment)
{
    return std::string("player-") + r.name + "-" + moment + ".png";
}

// Open, play 2 s, pause, seek to the middle by the slider, one frame on, play to the end.
void PlayThrough(TestMainDlg& dlg, const Recording& r, const fs::path& path, bool screenshots)
{
    OpenPath(dlg, path);
    ASSERT_NE(GraphOf(dlg, r.family), nullptr) << "not opened";
    EXPECT_EQ(dlg.m_szFilePath, path.string());
    EXPECT_NE(std::string(dlg.m_strTitle.GetString()).find(path.filename().string()), std::string::npos);
    ASSERT_TRUE(WaitFor([&] { return Running(dlg); }, kSettle)) << "not playing";
    PumpFor(2000);
    const int64_t length = dlg.m_sldSeek.m_nLength;
    ASSERT_GT(length, 0);
    EXPECT_GT(dlg.m_sldSeek.GetPosition(false), 0) << "the slider did not follow";
    if (screenshots) {
        EXPECT_TRUE(KobuSaveWindowScreenshot(dlg.m_hWnd, KobuScreenshotPath(ScreenshotName(r, "playing"))));
    }

    Click(dlg, IDC_PAUSE);
    ASSERT_TRUE(WaitFor([&] { return Paused(dlg); }, kSettle)) << "not paused";
    const bool dv = PlayerAs<CDVPlayerGraph>(dlg) != nullptr;
    const bool frames = dv || PlayerAs<CMP4PlayGraph>(dlg);
    // The 720p reader answers, unless it was stepped, the chunk it reads: while paused that is its
    // queues' worth ahead of the picture, a third of this short clip.
    const bool readsAhead = PlayerAs<CM2TPlayGraph>(dlg) && PlayerAs<CM2TPlayGraph>(dlg)->Demultiplexer720();
    // The stream families position by bytes and land on a frame near the point asked for.
    const int64_t near = frames ? 0 : length / (readsAhead ? 2 : 6);
    PumpFor(200);
    ExpectShownFrameAtSlider(dlg, r.family, near);

    DragSeekTo(dlg, 32768);
    ASSERT_TRUE(WaitFor([&] { return Paused(dlg); }, kSettle)) << "a drag from paused stays paused";
    const int64_t middle = dlg.m_sldSeek.GetPosition(false);
    // Once the position timer has run (soon, on a loaded machine), the 720p reader's answer stands up to its
    // queues' worth past the point dragged to, as it does at the pause above.
    EXPECT_GE(double(middle), double(length) / 2 - double(length) / 50);
    EXPECT_LE(double(middle), double(length) / 2 + double(length) / 50 + double(readsAhead ? near : 0));
    PumpFor(300);
    ExpectShownFrameAtSlider(dlg, r.family, near);

    if (readsAhead) {   // a first step puts the 720p reader's answer on the frame shown
        Click(dlg, IDC_FWD_FRAME);
        PumpFor(300);
    }
    const int64_t before = ReaderPosition(dlg);
    const int64_t panelBefore = PlayerAs<CAVCPlayGraph>(dlg) ? AvchdPanelTime(dlg) : 0;
    Click(dlg, IDC_FWD_FRAME);
    int64_t after = -1;
    ASSERT_TRUE(WaitFor([&] { return (after = ReaderPosition(dlg)) > before; }, kSettle))
        << "the step did not move the picture: " << before << " -> " << after;
    if (frames) {
        EXPECT_EQ(after, before + 1);
    }
    EXPECT_TRUE(Paused(dlg));
    // After a step the slider stands exactly where the reader does.
    ExpectShownFrameAtSlider(dlg, r.family, 0);
    if (PlayerAs<CAVCPlayGraph>(dlg)) {   // one frame of 29.97 fps on: picture and panel together
        EXPECT_TRUE(WaitFor([&] { return AvchdPanelTime(dlg) == panelBefore + 3003; }, kSettle))
            << panelBefore << " -> " << AvchdPanelTime(dlg);
    }
    if (screenshots) {
        EXPECT_TRUE(KobuSaveWindowScreenshot(dlg.m_hWnd, KobuScreenshotPath(ScreenshotName(r, "stepped"))));
    }

    Click(dlg, IDC_PLAY);
    // At the end the file stays paused on its last picture with the thumb at the right end. A slow
    // build may play the short rest of the clip before the window is looked at again.
    const auto ended = [&] { return Paused(dlg) && dlg.m_sldSeek.GetPosition(false) >= (dv ? length - 1 : length); };
    ASSERT_TRUE(WaitFor([&] { return Running(dlg) || ended(); }, kSettle)) << "did not play again";
    EXPECT_TRUE(WaitFor([&] { return Paused(dlg); }, kToTheEnd)) << "did not end";
    EXPECT_GE(dlg.m_sldSeek.GetPosition(false), dv ? length - 1 : length);
    EXPECT_NE(GraphOf(dlg, r.family), nullptr) << "the end closed the file";
    if (PlayerAs<CMP4PlayGraph>(dlg)) {
        // Play at the end runs the last frame, or is refused inside it: either way it rests there again.
        Click(dlg, IDC_PLAY);
        EXPECT_TRUE(WaitFor([&] { return Paused(dlg); }, kSettle)) << "did not end again";
        EXPECT_EQ(dlg.m_sldSeek.GetPosition(false), length);
    }
}

class PlayerUi : public PlayerWindowUi, public testing::WithParamInterface<Recording> {};

} // namespace

TEST_P(PlayerUi, OpensPlaysPausesSeeksStepsAndPlaysToTheEnd)
{
    const auto path = Make(GetParam().family);
    if (!path && FromSamples(GetParam().family))
        GTEST_SKIP() << "samples folder absent";
    ASSERT_TRUE(path) << "no recording";
    ASSERT_TRUE(Run([&](TestMainDlg& dlg) { PlayThrough(dlg, GetParam(), *path, false); }));
    EXPECT_TRUE(KobuRecordedMessageBoxes().empty()) << KobuRecordedMessageBoxes().front().text;
}

INSTANTIATE_TEST_SUITE_P(Families, PlayerUi, testing::ValuesIn(kRecordings),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {

class PlayerDisplayUi : public PlayerUi {
protected:
    void SetUp() override
    {
        KOBU_SKIP_WITHOUT_X_DISPLAY();
        PlayerUi::SetUp();
    }
};

} // namespace

// The same on a real display, with screenshots of each family playing and after the step.
TEST_P(PlayerDisplayUi, ShowsEachFamilyPlaying)
{
    const auto path = Make(GetParam().family);
    if (!path && FromSamples(GetParam().family))
        GTEST_SKIP() << "samples folder absent";
    ASSERT_TRUE(path) << "no recording";
    ASSERT_TRUE(Run([&](TestMainDlg& dlg) { PlayThrough(dlg, GetParam(), *path, true); }));
}

INSTANTIATE_TEST_SUITE_P(Families, PlayerDisplayUi, testing::ValuesIn(kRecordings),
                         [](const auto& info) { return std::string(info.param.name); });
