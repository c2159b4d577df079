// The AVCHD player on a real display (ctest runs this under Xvfb): the picture in the video area
// and the panel below it, paused on a frame after a seek, grabbed from the screen.

#include "avchd/AVCPlayGraph.h"
#include "avchd/tests/AvchdTestSupport.h"
#include "codecs/CodecIds.h"
#include "core/codecs/MFTAudioDecoderFilter.h"
#include "ui/CommCtrl.h"
#include "ui/UiTest.h"
#include "ui/WinUser.h"
#include "win32/Messages.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <cstdlib>

using namespace avchdtest;

namespace {

constexpr int kVideoWidth = 640, kVideoHeight = 360, kPanelWidth = 700, kPanelHeight = 100;
CGraphHolder* g_player = nullptr;

LRESULT CALLBACK AreaProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_ERASEBKGND: {
        RECT rc;
        GetClientRect(hwnd, &rc);
        HBRUSH brush = CreateSolidBrush(RGB(0, 0, 0));
        FillRect(reinterpret_cast<HDC>(wParam), &rc, brush);
        DeleteObject(brush);
        return 1;
    }
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        if (g_player)
            g_player->RouteVideoWindowMessage(hwnd, dc, 0, 0);
        EndPaint(hwnd, &ps);
        return 0;
    }
    default:
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

struct PlayerWindows {
    HWND frame = nullptr, video = nullptr, panel = nullptr;
    PlayerWindows()
    {
        InitCommonControls();
        static const bool registered = [] {
            WNDCLASSEX wc{};
            wc.cbSize = sizeof wc;
            wc.lpfnWndProc = DefWindowProc;
            wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
            wc.lpszClassName = "KobuAvcPlayerFrame";
            RegisterClassEx(&wc);
            wc.lpfnWndProc = AreaProc;
            wc.hbrBackground = nullptr;
            wc.lpszClassName = "KobuAvcPlayerArea";
            RegisterClassEx(&wc);
            return true;
        }();
        (void)registered;
        frame = CreateWindowEx(0, "KobuAvcPlayerFrame", "AVCHD playback", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_VISIBLE,
                               20, 20, kPanelWidth + 40, kVideoHeight + kPanelHeight + 70, nullptr, nullptr, nullptr,
                               nullptr);
        video = CreateWindowEx(0, "KobuAvcPlayerArea", "", WS_CHILD | WS_CLIPSIBLINGS | WS_VISIBLE,
                               20 + (kPanelWidth - kVideoWidth) / 2, 10, kVideoWidth, kVideoHeight, frame, nullptr,
                               nullptr, nullptr);
        panel = CreateWindowEx(0, "KobuAvcPlayerArea", "", WS_CHILD | WS_CLIPSIBLINGS | WS_VISIBLE, 20,
                               20 + kVideoHeight, kPanelWidth, kPanelHeight, frame, nullptr, nullptr, nullptr);
        KobuUiPump();
    }
    ~PlayerWindows()
    {
        DestroyWindow(frame);
        KobuUiPump();
    }
};

int CountNear(const QImage& image, QRect area, QColor colour, int tolerance)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) <= tolerance && std::abs(c.green() - colour.green()) <= tolerance &&
                std::abs(c.blue() - colour.blue()) <= tolerance)
                ++n;
        }
    return n;
}

TEST(AvcPlayerDisplayUi, ThePictureAndThePanelAreOnTheScreen)
{
    if (QGuiApplication::platformName() != "xcb" || !std::getenv("DISPLAY")) {
        if (std::getenv("KOBU_REQUIRE_DISPLAY"))
            FAIL() << "no X display (platform " << QGuiApplication::platformName().toStdString() << ")";
        GTEST_SKIP() << "needs an X display";
    }
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    fixtures::AvchdClipPlan plan;
    plan.video = fixtures::AvchdVideo::Mbaff1080i;
    plan.frames = 36;
    plan.mdpm = fixtures::DefaultCameraTable();
    const fixtures::AvchdClip& clip = Clip("player-display", plan);

    PlayerWindows windows;
    QWidget* frame = KobuWidgetOf(windows.frame)->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
    CAVCPlayGraph player;
    g_player = &player;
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
    for (int i = 0; i < 50 && player.GetState(&state) != S_OK; ++i) {
    }
    for (HWND w : {windows.video, windows.panel})
        InvalidateRect(w, nullptr, TRUE);
    KobuUiPump();
    QTest::qWait(100);
    KobuUiPump();
    QWidget* top = KobuWidgetOf(windows.frame);
    const QPoint at = top->mapToGlobal(QPoint(0, 0));
    const QImage screen = top->screen()->grabWindow(0, at.x(), at.y(), top->width(), top->height()).toImage();
    ASSERT_TRUE(screen.save(QString::fromStdString(KobuScreenshotPath("avchd-player-xvfb.png"))));

    // The picture fills the video area; the panel's red texts sit in the panel area.
    const QPoint video = KobuWidgetOf(windows.video)->mapTo(top, QPoint(0, 0));
    const QPoint panel = KobuWidgetOf(windows.panel)->mapTo(top, QPoint(0, 0));
    const QRect picture(video.x(), video.y(), kVideoWidth, kVideoHeight);
    EXPECT_LT(CountNear(screen, picture, QColor(0, 0, 0), 8), kVideoWidth * kVideoHeight / 2);
    EXPECT_GT(CountNear(screen, QRect(panel.x(), panel.y(), kPanelWidth, kPanelHeight), QColor(255, 32, 32), 60),
              500);
    player.Stop();
    g_player = nullptr;
}

} // namespace
