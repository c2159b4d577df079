// The MP4/MOV player on a real display (ctest runs this under Xvfb): the picture in the video area
// and the GPS panel below it, paused on a frame after a seek, grabbed from the screen.

#include "Mp4PlayerSupport.h"
#include "Mp4TestSupport.h"

#include "core/graph/PlayerRenderers.h"
#include "core/testsupport/PlayerDisplayWindows.h"
#include "ui/UiTest.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace mp4play;
using namespace fixtures;

// Builds a one-second camera clip with a GPS text track, plays it into real windows, pauses on a
// frame after a seek and judges the grabbed screen by counting pixels near two colours.
TEST(Mp4PlayerDisplayUi, ThePictureAndThePanelAreOnTheScreen)
{
    // Without a display the test is skipped, unless KOBU_REQUIRE_DISPLAY is set; then it fails, so
    // a run that must have a display cannot pass by skipping.
    if (!testsupport::PlayerDisplayWindows::HaveDisplay()) {
        if (std::getenv("KOBU_REQUIRE_DISPLAY"))
            FAIL() << "no X display";
        GTEST_SKIP() << "needs an X display";
    }
    std::vector<Bytes> s;
    for (int i = 0; i < 5; ++i) {
        // Each point differs from the one before in place, height and second: i = 2 gives 51.4189,
        // -0.0826, 42 m and 08:20:30.
        GpsPoint p;
        p.latitude = 51.4169 + i * 0.001;
        p.longitude = -0.0806 - i * 0.001;
        p.altitude = 40 + i;
        p.speed = 4;
        p.course = 270;
        p.hour = 8, p.minute = 20, p.second = 28 + i;
        s.push_back(TextSample(NmeaRmc(p) + "\r\n" + NmeaGga(p) + "\r\n"));
    }
    auto path = CameraClip("display", {MetadataTrack("text", "text", s, 1000, 200)});
    ASSERT_TRUE(path);

    constexpr int kVideoWidth = 480, kVideoHeight = 360, kPanelWidth = 640, kPanelHeight = 100;
    testsupport::PlayerDisplayWindows windows("MP4 / MOV playback", kVideoWidth, kVideoHeight, kPanelWidth,
                                              kPanelHeight);
    CMP4PlayGraph player;
    testsupport::PlayerDisplayWindows::Route(&player);
    player.m_hVideoWnd = windows.video;
    player.m_hPanelWnd = windows.panel;
    player.m_hOwnerWnd = windows.frame;
    player.m_hNotifyWnd = windows.frame;
    player.m_notifyMessage = WM_APP + 5;
    player.SetDateSource(3);
    player.SetDateTimeFormat(3, 1);
    player.SetPanelMode(1);
    const DecoderSet d = InstalledDecoders();
    int32_t missing = 0;
    ASSERT_EQ(player.Build(path->c_str(), RendererVmr9Windowless, false, d.mpeg2, d.avc, d.hevc, d.mpeg4, d.aac, d.ac3,
                           kPanelWidth, kPanelHeight, &missing),
              S_OK)
        << player.LastError();
    RECT videoArea{0, 0, kVideoWidth, kVideoHeight}, panelArea{0, 0, kPanelWidth, kPanelHeight};
    player.SetVideoWindowRect({0, 0, 160, 120}, videoArea);
    player.SetMetaWindowRect({0, 0, player.PanelWidth(), kPanelHeight}, panelArea, 0);
    ASSERT_EQ(player.Pause(), S_OK);
    // At 25 fps frame 12 lies near 0.48 s, inside the third 200 ms sample and away from its edges.
    ASSERT_EQ(player.SeekToFrame(12), S_OK);
    ASSERT_EQ(player.Pause(), S_OK);

    QRect video, panel;
    const QImage screen = windows.Grab(&video, &panel);
    ASSERT_TRUE(screen.save(QString::fromStdString(KobuScreenshotPath("mp4-player-xvfb.png"))));
    // A blank video area would be all near black; fewer than 86,400 of its 172,800 pixels may be.
    EXPECT_LT(testsupport::CountNearColour(screen, video, QColor(0, 0, 0), 8), kVideoWidth * kVideoHeight / 2);
    // Red drawn by the panel must cover more than 500 pixels, with a tolerance of 60.
    EXPECT_GT(testsupport::CountNearColour(screen, panel, QColor(255, 32, 32), 60), 500);
    // The player is stopped and unrouted while its windows still exist; being declared after them,
    // it is also destroyed first.
    player.Stop();
    testsupport::PlayerDisplayWindows::Route(nullptr);
}
