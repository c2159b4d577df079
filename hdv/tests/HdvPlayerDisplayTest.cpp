// The HDV player on a real display (ctest runs this under Xvfb): the picture in the video area and
// the panel below it, paused on a frame after a seek, grabbed from the screen, for 1080i and 720p.

#include "HdvTestSupport.h"

#include "codecs/CodecIds.h"
#include "core/testsupport/PlayerDisplayWindows.h"
#include "ui/UiTest.h"
#include "hdv/M2TPlayGraph.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace hdvtest;
using fixtures::HdvFormat;
using testsupport::CountNearColour;

namespace {

// The video area is 16:9 and holds 230400 pixels, so the near-black check at the end passes only
// with fewer than 115200 of them.
constexpr int kVideoWidth = 640, kVideoHeight = 360, kPanelWidth = 700, kPanelHeight = 100;

TEST(HdvPlayerDisplayUi, ThePictureAndThePanelAreOnTheScreen)
{
    KOBU_SKIP_WITHOUT_X_DISPLAY();
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    for (const HdvFormat format : {HdvFormat::Hdv1080i, HdvFormat::Hdv720p}) {
        const bool hd720 = format == HdvFormat::Hdv720p;
        SCOPED_TRACE(hd720 ? "720p" : "1080");
        const fixtures::HdvClip& clip = hd720 ? Clip("display-720", Plan720()) : Clip("display-1080", Plan1080());
        // Declared before the player, so at the end of each pass the player is destroyed first,
        // while the windows whose handles it holds still exist.
        testsupport::PlayerDisplayWindows windows("HDV playback", kVideoWidth, kVideoHeight, kPanelWidth, kPanelHeight);
        CM2TPlayGraph player;
        testsupport::PlayerDisplayWindows::Route(&player);
        player.m_hVideoWnd = windows.video;
        player.m_hPanelWnd = windows.panel;
        player.m_hOwnerWnd = windows.frame;
        player.m_hNotifyWnd = windows.frame;
        player.m_notifyMessage = WM_APP + 2;
        player.m_is720 = hd720;
        player.SetDateTimeFormat(3, 90, 1);
        ASSERT_EQ(S_OK, player.Build(clip.path.c_str(), RendererVmr9Windowless, CLSID_KobuMpeg2VideoDecoder,
                                     "KOBU MPEG-2 Video Decoder", kPanelWidth, kPanelHeight))
            << player.LastError();
        LONG panelWidth = 0, panelHeight = 0;
        player.GetPanelNativeSize(&panelWidth, &panelHeight);
        EXPECT_EQ(panelWidth, hd720 ? 768 : 800);
        RECT videoArea{0, 0, kVideoWidth, kVideoHeight}, panelArea{0, 0, kPanelWidth, kPanelHeight};
        // The source rectangle is in the picture's own pixels: the 1440 stored columns of 1080i
        // are stretched to the 16:9 area here, while 1280x720 already has that shape.
        player.SetVideoWindowRect({0, 0, hd720 ? 1280 : 1440, hd720 ? 720 : 1080}, videoArea);
        player.SetMetaWindowRect({0, 0, panelWidth, panelHeight}, panelArea, 0);
        ASSERT_EQ(S_OK, player.Pause());
        const fixtures::HdvPicture* second = nullptr;
        // The clip's first picture is passed over by decodeIndex > 0, and the null check keeps the
        // earliest GOP start after it, so the seek really moves away from the beginning.
        for (const auto& picture : clip.pictures)
            if (picture.gopStart && picture.decodeIndex > 0 && !second)
                second = &picture;
        ASSERT_TRUE(second);
        ASSERT_EQ(S_OK, player.SetStartPosition(second->position, 4));
        OAFilterState state;
        // S_OK means the pause has settled after the seek; before that the screen may not show the
        // new frame yet. The wait is bounded at 50 tries.
        for (int i = 0; i < 50 && player.GetState(&state) != S_OK; ++i) {
        }
        QRect videoShown, panelShown;
        const QImage screen = windows.Grab(&videoShown, &panelShown);
        const char* name = hd720 ? "hdv-player-720-xvfb.png" : "hdv-player-1080-xvfb.png";
        // Saved ahead of the colour checks, so the image is there to look at when one of them
        // fails.
        ASSERT_TRUE(screen.save(QString::fromStdString(KobuScreenshotPath(name))));

        // The picture fills the video area; the panel's red texts sit in the panel area.
        EXPECT_LT(CountNearColour(screen, videoShown, QColor(0, 0, 0), 8), kVideoWidth * kVideoHeight / 2);
        EXPECT_GT(CountNearColour(screen, panelShown, QColor(255, 32, 32), 60), 500);
        player.Stop();
        // Route holds the address of a local, so it is cleared before the player goes out of
        // scope.
        testsupport::PlayerDisplayWindows::Route(nullptr);
    }
}

} // namespace
