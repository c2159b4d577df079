// The AVCHD player on a real display (ctest runs this under Xvfb): the picture in the video area
// and the panel below it, paused on a frame after a seek, grabbed from the screen.

#include "avchd/AVCPlayGraph.h"
#include "avchd/tests/AvchdTestSupport.h"
#include "codecs/CodecIds.h"
#include "core/codecs/MFTAudioDecoderFilter.h"
#include "core/testsupport/PlayerDisplayWindows.h"
#include "ui/UiTest.h"
#include "win32/Messages.h"

#include <gtest/gtest.h>


#include <cstdlib>

using namespace avchdtest;

namespace {

// The video area has the 16:9 shape of the 1920x1080 picture at a third of its size, so the
// picture fills it without borders or distortion.
constexpr int kVideoWidth = 640, kVideoHeight = 360, kPanelWidth = 700, kPanelHeight = 100;

TEST(AvcPlayerDisplayUi, ThePictureAndThePanelAreOnTheScreen)
{
    KOBU_SKIP_WITHOUT_X_DISPLAY();
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    fixtures::AvchdClipPlan plan;
    plan.video = fixtures::AvchdVideo::Mbaff1080i;
    plan.frames = 36;
    plan.mdpm = fixtures::DefaultCameraTable();
    const fixtures::AvchdClip& clip = Clip("player-display", plan);

    testsupport::PlayerDisplayWindows windows("AVCHD playback", kVideoWidth, kVideoHeight, kPanelWidth, kPanelHeight);
    CAVCPlayGraph player;
    // The windows get the player's address here. It is a local object, so the route is taken back
    // at the end, before the player is destroyed.
    testsupport::PlayerDisplayWindows::Route(&player);
    // The window handles are set before Build, which makes the renderer and the panel that use
    // them.
    player.m_hVideoWnd = windows.video;
    player.m_hPanelWnd = windows.panel;
    player.m_hOwnerWnd = windows.frame;
    player.m_hNotifyWnd = windows.frame;
    player.m_notifyMessage = WM_APP + 3;
    player.m_dateFormat = 3;
    ASSERT_EQ(S_OK, player.Build(clip.path.c_str(), RendererVmr9Windowless, CLSID_KobuH264VideoDecoder,
                                 "KOBU H.264 Video Decoder", CLSID_MFTAudioDecoderFilter, "MFT Trans", kPanelWidth,
                                 kPanelHeight))
        << player.LastError();
    LONG panelWidth = 0, panelHeight = 0;
    // The panel's native size is known only after the build. It serves as the source rectangle
    // that is fitted into the 700x100 panel area.
    player.GetPanelNativeSize(&panelWidth, &panelHeight);
    RECT videoArea{0, 0, kVideoWidth, kVideoHeight}, panelArea{0, 0, kPanelWidth, kPanelHeight};
    player.SetVideoWindowRect({0, 0, 1920, 1080}, videoArea);
    player.SetMetaWindowRect({0, 0, panelWidth, panelHeight}, panelArea, 0);
    ASSERT_EQ(S_OK, player.Pause());
    int64_t second = -1;
    for (const auto& u : clip.units)
        if (u.pictureType == 0 && u.decodeIndex > 0 && second < 0)
            second = u.position;
    ASSERT_EQ(S_OK, player.SetStartPosition(second, 4));
    OAFilterState state;
    // Waits for the state change to finish before the screen is grabbed. The limit of 50 tries
    // keeps a graph that never settles from hanging the test.
    for (int i = 0; i < 50 && player.GetState(&state) != S_OK; ++i) {
    }
    QRect videoShown, panelShown;
    const QImage screen = windows.Grab(&videoShown, &panelShown);
    ASSERT_TRUE(screen.save(QString::fromStdString(KobuScreenshotPath("avchd-player-xvfb.png"))));

    // The picture fills the video area; the panel's red texts sit in the panel area.
    const QPoint video = videoShown.topLeft(), panel = panelShown.topLeft();
    const QRect picture(video.x(), video.y(), kVideoWidth, kVideoHeight);
    // Fewer than half of the 640 * 360 = 230400 pixels may be near black, so an area left
    // unpainted in black fails.
    EXPECT_LT(testsupport::CountNearColour(screen, picture, QColor(0, 0, 0), 8), kVideoWidth * kVideoHeight / 2);
    // Counts pixels close to the red of the panel's texts; more than 500 shows that text was
    // really drawn.
    EXPECT_GT(testsupport::CountNearColour(screen, QRect(panel.x(), panel.y(), kPanelWidth, kPanelHeight), QColor(255, 32, 32), 60),
              500);
    player.Stop();
    testsupport::PlayerDisplayWindows::Route(nullptr);
}

} // namespace
