// The program-stream player on a real display (ctest runs this under Xvfb): the picture in the
// video area and the panel below it, paused on a frame after a seek, grabbed from the screen.

#include "PsTestSupport.h"

#include "codecs/CodecIds.h"
#include "core/codecs/MFTAudioDecoderFilter.h"
#include "mpegps/PSPlayGraph.h"
#include "core/testsupport/PlayerDisplayWindows.h"
#include "ui/UiTest.h"
#include "win32/Messages.h"

#include <gtest/gtest.h>


#include <cstdlib>

using namespace fixtures;
using namespace pstest;

namespace {

// Plays a recording in visible windows and checks the pixels that reach the screen. The clip gets
// a camera record in each GOP; the player is given the windows, built, sized and paused, then
// moved to the fifth frame of the second GOP. Only then is the screen grabbed, and counts of
// pixels near known colours stand in for an exact comparison. The four sizes are shared by the
// windows, the target rectangles and the areas counted, so they must change together.
constexpr int kVideoWidth = 640, kVideoHeight = 480, kPanelWidth = 700, kPanelHeight = 100;

TEST(PsPlayerDisplayUi, ThePictureAndThePanelAreOnTheScreen)
{
    KOBU_SKIP_WITHOUT_X_DISPLAY();
    std::string error;
    const auto clip = PsClip({720, 576, "25", "16:9", "ac3"}, &error);
    ASSERT_TRUE(clip) << error;
    const auto path = SaveStream("ps-player-display", "clip.MOD", InsertCameraRecords(LoadBytes(*clip), [](int gop) {
        AriRecordValues v;
        v.second = gop;
        v.gain = 6;
        v.whiteBalance = 20;
        return std::optional<AriRecordValues>(v);
    }));

    testsupport::PlayerDisplayWindows windows("Program stream playback", kVideoWidth, kVideoHeight, kPanelWidth, kPanelHeight);
    CPSPlayGraph player;
    testsupport::PlayerDisplayWindows::Route(&player);
    // The handles and the notification message are set before Build, which receives only the
    // panel's size as arguments.
    player.m_hVideoWnd = windows.video;
    player.m_hPanelWnd = windows.panel;
    player.m_hOwnerWnd = windows.frame;
    player.m_hNotifyWnd = windows.frame;
    player.m_notifyMessage = WM_APP + 4;
    int32_t missing = 0;
    ASSERT_EQ(S_OK, player.Build(path.c_str(), RendererVmr9Windowless, CLSID_KobuMpeg2VideoDecoder,
                                 "KOBU MPEG-2 Video Decoder", CLSID_MFTAudioDecoderFilter, "MFT Trans", kPanelWidth,
                                 kPanelHeight, &missing))
        << player.LastError();
    LONG panelWidth = 0, panelHeight = 0;
    player.GetPanelNativeSize(&panelWidth, &panelHeight);
    // The source is the full 720 by 576 frame and the target the whole video window; the
    // letter-boxing to 16:9 is left to the player and checked below.
    player.SetVideoWindowRect({0, 0, 720, 576}, {0, 0, kVideoWidth, kVideoHeight});
    player.SetMetaWindowRect({0, 0, panelWidth, panelHeight}, {0, 0, kPanelWidth, kPanelHeight}, 0);
    ASSERT_EQ(S_OK, player.Pause());
    PsGopInfo gop;
    ASSERT_TRUE(player.Reader()->LocateGop(player.Reader()->FirstGop().nextPosition, &gop));
    ASSERT_EQ(S_OK, player.SetStartPosition(gop.startPosition, 4));
    OAFilterState state;
    // Waits until the pause after the seek is complete; a success code other than S_OK means it is
    // still in progress.
    for (int i = 0; i < 50 && player.GetState(&state) != S_OK; ++i) {
    }
    QRect videoShown, panelShown;
    const QImage screen = windows.Grab(&videoShown, &panelShown);
    ASSERT_TRUE(screen.save(QString::fromStdString(KobuScreenshotPath("ps-player-xvfb.png"))));
    KobuSaveWindowScreenshot(windows.frame, KobuScreenshotPath("ps-player-window.png"));

    // The test picture's colour bars fill the video area, letter-boxed to 16:9; the panel's red
    // texts sit in the panel area.
    const QPoint video = videoShown.topLeft(), panel = panelShown.topLeft();
    // At 640 wide a 16:9 picture is 360 high, which leaves bars of (480 - 360) / 2 = 60 rows above
    // and below. Four rows are trimmed at each edge, so the area starts at row 64 and is 352 high,
    // clear of blended border rows.
    const QRect picture(video.x(), video.y() + (kVideoHeight - kVideoWidth * 9 / 16) / 2 + 4, kVideoWidth,
                        kVideoWidth * 9 / 16 - 8);
    EXPECT_GT(testsupport::CountNearColour(screen, picture, QColor(255, 255, 0), 60), 2000);
    EXPECT_GT(testsupport::CountNearColour(screen, picture, QColor(0, 255, 255), 60), 2000);
    // The top 20 rows lie well inside the 60-row bar. They hold 12,800 pixels, of which more than
    // half must be nearly black; a picture stretched over the whole window would fail here.
    EXPECT_GT(testsupport::CountNearColour(screen, QRect(video.x(), video.y(), kVideoWidth, 20), QColor(0, 0, 0), 8), kVideoWidth * 10);
    EXPECT_GT(testsupport::CountNearColour(screen, QRect(panel.x(), panel.y(), kPanelWidth, kPanelHeight), QColor(255, 32, 32), 60),
              500);
    player.Stop();
    // Takes the player out of the windows' routing while it still exists: it was declared after
    // them and is destroyed before them.
    testsupport::PlayerDisplayWindows::Route(nullptr);
}

} // namespace
