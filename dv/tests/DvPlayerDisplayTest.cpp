// The DV player in a visible window under a real X display: ffmpeg's moving picture with the camera
// data of the fixture writer plays to its end, the picture in the video area and the panel below
// it, for the full and the half-height panel; screenshots for a person to look at.

#include "DvSourceTestSupport.h"

#include "dv/DVPlayerGraph.h"
#include "dv/DvMetaTrans.h"
#include "ui/UiTest.h"
#include "win32/Messages.h"

#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <chrono>
#include <cstdlib>
#include <map>
#include <set>

namespace {

using namespace dvsrc;

constexpr int kVideoWidth = 768;
constexpr int kVideoHeight = 576;
constexpr int kPanelWidth = 700;   // asked for; PAL panels are 768 or 384 wide
constexpr int kMargin = 12;

CDVPlayerGraph* g_player = nullptr;

LRESULT AreaProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_ERASEBKGND: {
        RECT rc;
        GetClientRect(hwnd, &rc);
        FillRect(reinterpret_cast<HDC>(wParam), &rc, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        return 1;
    }
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC hdc = BeginPaint(hwnd, &ps);
        if (g_player)
            g_player->RouteVideoWindowMessage(hwnd, hdc, 0, 0);
        EndPaint(hwnd, &ps);
        return 0;
    }
    default:
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

struct PlayerWindows {
    HWND frame = nullptr, video = nullptr, panel = nullptr;
    explicit PlayerWindows(int panelHeight)
    {
        static const bool registered = [] {
            WNDCLASSEX wc{};
            wc.cbSize = sizeof wc;
            wc.lpfnWndProc = DefWindowProc;
            wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
            wc.lpszClassName = "KobuDvPlayerFrame";
            RegisterClassEx(&wc);
            wc.lpfnWndProc = AreaProc;
            wc.hbrBackground = nullptr;
            wc.lpszClassName = "KobuDvPlayerArea";
            RegisterClassEx(&wc);
            return true;
        }();
        (void)registered;
        const int width = kVideoWidth + 2 * kMargin;
        const int height = kVideoHeight + panelHeight + 3 * kMargin;
        frame = CreateWindowEx(0, "KobuDvPlayerFrame", "DV playback", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_VISIBLE,
                               20, 20, width, height + 30, nullptr, nullptr, nullptr, nullptr);
        video = CreateWindowEx(0, "KobuDvPlayerArea", "", WS_CHILD | WS_CLIPSIBLINGS | WS_VISIBLE, kMargin, kMargin,
                               kVideoWidth, kVideoHeight, frame, nullptr, nullptr, nullptr);
        panel = CreateWindowEx(0, "KobuDvPlayerArea", "", WS_CHILD | WS_CLIPSIBLINGS | WS_VISIBLE, kMargin,
                               2 * kMargin + kVideoHeight, kVideoWidth, panelHeight, frame, nullptr, nullptr, nullptr);
        KobuUiPump();
    }
    ~PlayerWindows()
    {
        DestroyWindow(frame);
        KobuUiPump();
    }
};

// ffmpeg's moving picture carrying the fixture writer's camera data, as raw PAL DV.
fs::path CameraClip(int frames)
{
    static std::map<int, fs::path> made;
    if (auto it = made.find(frames); it != made.end())
        return it->second;
    auto raw = dvtest::ReadRawFrames(dvtest::RawDvClip(true, frames));
    dvtest::Frames stamped;
    for (size_t n = 0; n < raw.size(); ++n) {
        auto d = fixtures::RecordingFrame(DvSystem::Pal, int64_t(n), {10, 0, 0, 0, false}, 2004, 7, 1, 12, 0, 0);
        fixtures::WriteDvPacks(raw[n].data(), d);
        stamped.emplace_back(raw[n].begin(), raw[n].end());
    }
    return made[frames] = dvtest::Write(fixtures::ScratchDir("dv-player-display"), "camera.dv", DvSystem::Pal, stamped,
                                        dvtest::Options(DvContainer::Raw));
}

int CountColours(const QImage& image)
{
    std::set<QRgb> colours;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            colours.insert(image.pixel(x, y) & 0xFFFFFF);
    return int(colours.size());
}

QImage ScreenOf(HWND hwnd)
{
    QWidget* w = KobuWidgetOf(hwnd);
    const QPoint at = w->mapToGlobal(QPoint(0, 0));
    return w->screen()->grabWindow(0, at.x(), at.y(), w->width(), w->height()).toImage();
}

struct LayoutCase {
    const char* name;
    int panelHeight;
};
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class DvPlayerDisplayUi : public testing::TestWithParam<LayoutCase> {};

TEST_P(DvPlayerDisplayUi, PlaysWithThePanelBelowThePicture)
{
    if (QGuiApplication::platformName() != "xcb" || !std::getenv("DISPLAY")) {
        if (std::getenv("KOBU_REQUIRE_DISPLAY"))
            FAIL() << "no X display (platform " << QGuiApplication::platformName().toStdString() << ")";
        GTEST_SKIP() << "needs an X display";
    }
    const LayoutCase& c = GetParam();
    const fs::path path = CameraClip(15);
    ASSERT_FALSE(path.empty());
    KobuUiPump();   // the windows layer set up before the first window
    PlayerWindows windows(c.panelHeight);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(KobuWidgetOf(windows.frame)->window()));

    CDVPlayerGraph player;
    player.m_hVideoWnd = windows.video;
    player.m_hPanelWnd = windows.panel;
    player.m_hOwnerWnd = windows.frame;
    ASSERT_EQ(S_OK, player.Build(path.c_str(), 3, RendererVmr9Windowless, 0, 1, 1, 90, 0, false, kPanelWidth,
                                 c.panelHeight))
        << player.LastError();
    g_player = &player;
    RECT source{0, 0, 720, 576}, destination{0, 0, kVideoWidth, kVideoHeight};
    player.SetVideoPosition(source, destination);
    // The panel at its own size (the filter's, not the one asked for), centred under the picture.
    LONG panelWidth = 0, panelHeight = 0;
    ASSERT_EQ(S_OK, player.GetPanelNativeSize(&panelWidth, &panelHeight));
    EXPECT_EQ(c.panelHeight, panelHeight);
    const LONG left = (kVideoWidth - panelWidth) / 2;
    RECT panelSource{0, 0, panelWidth, panelHeight}, panelDestination{left, 0, left + panelWidth, panelHeight};
    player.SetMetaPosition(panelSource, panelDestination, 0);

    ASSERT_EQ(S_OK, player.Pause());
    ASSERT_EQ(S_OK, player.Run());
    LONG code = 0;
    LONG_PTR parameter = 0;
    bool ended = false;
    // The clip lasts 0.6 s; a sanitized player on a busy machine may take many times that.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!ended && std::chrono::steady_clock::now() < deadline) {
        KobuUiPump();
        while (!ended && player.GetNotifyEvent(&code, &parameter))
            ended = code == EC_COMPLETE;
        if (!ended)
            QTest::qWait(10);
    }
    EXPECT_TRUE(ended);
    // Back to a frame in the middle: picture and panel show it.
    ASSERT_EQ(S_OK, player.Pause());
    ASSERT_EQ(S_OK, player.SeekFrame(7));
    ASSERT_EQ(S_OK, player.Pause());
    int64_t frame = -1;
    ASSERT_EQ(S_OK, player.GetCurrentFrame(&frame));
    EXPECT_EQ(7, frame);
    EXPECT_EQ(frame, player.MetaFilter()->FrameNumber());

    // Uncovered again: both pictures are drawn anew.
    InvalidateRect(windows.video, nullptr, TRUE);
    InvalidateRect(windows.panel, nullptr, TRUE);
    KobuUiPump();
    KobuSaveWindowScreenshot(windows.frame, KobuScreenshotPath(std::string("dv-player-") + c.name + ".png"));
    const QImage video = ScreenOf(windows.video);
    const QImage panel = ScreenOf(windows.panel);
    video.save(QString::fromStdString(KobuScreenshotPath(std::string("dv-player-screen-video-") + c.name + ".png")));
    panel.save(QString::fromStdString(KobuScreenshotPath(std::string("dv-player-screen-panel-") + c.name + ".png")));
    // ffmpeg's moving test picture has many colours; the panel's texts at least their ink and paper.
    EXPECT_GT(CountColours(video), 50);
    EXPECT_GE(CountColours(panel), 2);
    EXPECT_NE(std::string::npos, player.MetaFilter()->ItemText(DvTextRecDate).find("2004"));
    g_player = nullptr;
}

const LayoutCase kLayouts[] = {{"Full", 100}, {"Half", 50}};

INSTANTIATE_TEST_SUITE_P(Layouts, DvPlayerDisplayUi, testing::ValuesIn(kLayouts),
                         [](const testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

} // namespace
