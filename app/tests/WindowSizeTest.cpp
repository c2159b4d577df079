// The main window's size for what it opens, on the screen it has (ctest runs these under Xvfb on a
// 1400 x 900 and on a 1024 x 600 screen): the window lies within the screen's work area, SD shows
// at its display size, HD at full size where that fits, else at half size where that fits, else
// as large as the work area allows; at the smallest size the window can take the controls and
// the panel still show whole.

#include "PlayerSupport.h"

#include "core/graph/PlayGraph.h"
#include "core/testsupport/PlayerDisplayWindows.h"

#include "core/testsupport/SettledScreen.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <QtTest/QTest>

#include <cstdlib>
#include <string>

namespace fs = std::filesystem;
using namespace playertest;

namespace {

const Recording kSizeRecordings[] = {
    {Family::DvAvi, "DvAvi"}, {Family::Hdv1080, "Hdv1080"}, {Family::Hdv720, "Hdv720"},
    {Family::Avchd, "Avchd"}, {Family::MpegPs, "MpegPs"},   {Family::Mp4, "Mp4"},
};

class WindowSizeDisplayUi : public PlayerWindowUi, public testing::WithParamInterface<Recording> {
protected:
    void SetUp() override
    {
        KOBU_SKIP_WITHOUT_X_DISPLAY();
        PlayerWindowUi::SetUp();
    }
};

class MainWindowSizeDisplayUi : public MainWindowTest {
protected:
    void SetUp() override
    {
        KOBU_SKIP_WITHOUT_X_DISPLAY();
        MainWindowTest::SetUp();
    }
};

std::string ScreenName()
{
    const QRect s = QGuiApplication::primaryScreen()->geometry();
    return std::to_string(s.width()) + "x" + std::to_string(s.height());
}

// The picture's size on the screens ctest gives: its own, half of it, or (0 x 0) as large as the
// work area allows, which then fills the work area's height.
struct ExpectedSize {
    const char* screen;
    Family family;
    int width, height;
};

const ExpectedSize kExpectedSizes[] = {
    {"1400x900", Family::DvAvi, 768, 576},   {"1400x900", Family::MpegPs, 768, 576},
    {"1400x900", Family::Mp4, 640, 360},     {"1400x900", Family::Hdv1080, 960, 540},
    {"1400x900", Family::Avchd, 960, 540},   {"1400x900", Family::Hdv720, 640, 360},
    {"1024x600", Family::DvAvi, 0, 0},       {"1024x600", Family::MpegPs, 0, 0},
    {"1024x600", Family::Mp4, 640, 360},     {"1024x600", Family::Hdv1080, 0, 0},
    {"1024x600", Family::Avchd, 0, 0},       {"1024x600", Family::Hdv720, 640, 360},
};

} // namespace

TEST_P(WindowSizeDisplayUi, OpensAtASizeThatFitsTheScreen)
{
    const auto path = Make(GetParam().family);
    ASSERT_TRUE(path) << "no recording";
    ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
        OpenPath(dlg, *path);
        ASSERT_NE(dlg.Player(), nullptr) << "not opened";
        PumpFor(500);
        CRect window, video;
        dlg.GetWindowRect(&window);
        dlg.m_wndVideo.GetWindowRect(&video);
        RECT work{};
        SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0);
        const std::string screen = ScreenName();
        SCOPED_TRACE(screen + ": window " + std::to_string(window.Width()) + "x" + std::to_string(window.Height()) +
                     ", picture " + std::to_string(video.Width()) + "x" + std::to_string(video.Height()));
        EXPECT_GE(window.left, work.left);
        EXPECT_GE(window.top, work.top);
        EXPECT_LE(window.right, work.right);
        EXPECT_LE(window.bottom, work.bottom);
        const double shape = double(dlg.m_cxVideo) / dlg.m_cyVideo;
        EXPECT_NEAR(double(video.Width()) / video.Height(), shape, shape * 0.01);
        for (const ExpectedSize& e : kExpectedSizes) {
            if (screen != e.screen || e.family != GetParam().family)
                continue;
            if (e.width) {
                EXPECT_EQ(video.Width(), e.width);
                EXPECT_EQ(video.Height(), e.height);
            } else {
                EXPECT_EQ(window.Height(), work.bottom - work.top);
            }
        }
        EXPECT_TRUE(KobuSaveWindowScreenshot(dlg.m_hWnd, KobuScreenshotPath(std::string("size-") + GetParam().name +
                                                                             "-" + screen + ".png")));
        // At the smallest size the window can take nothing of it is cut off (looked at).
        dlg.MoveWindow(window.left, window.top, 340, 236, TRUE);
        PumpFor(300);
        EXPECT_TRUE(KobuSaveWindowScreenshot(dlg.m_hWnd, KobuScreenshotPath(std::string("size-") + GetParam().name +
                                                                             "-smallest-" + screen + ".png")));
    }));
}

namespace {

// The window as the program runs it with a file to open: the open is posted while the window is
// made, and runs before the window is first shown.
class OpeningMainDlg : public TestMainDlg {
public:
    std::string path;

protected:
    BOOL OnInitDialog() override
    {
        const BOOL result = TestMainDlg::OnInitDialog();
        PostMessage(WM_OPEN_PATH, 0, reinterpret_cast<LPARAM>(path.c_str()));
        return result;
    }
};

} // namespace

TEST_F(MainWindowSizeDisplayUi, TakesTheSizeOfARecordingOpenedBeforeItIsShown)
{
    const auto path = Make(Family::DvAvi);
    ASSERT_TRUE(path) << "no recording";
    OpeningMainDlg dlg;
    dlg.path = path->string();
    app->m_pMainWnd = &dlg;
    bool ran = false, told = false;
    const auto steps = [&](HWND) {
        ran = true;
        ASSERT_NE(dlg.Player(), nullptr) << "not opened";
        PumpFor(500);
        CRect video;
        dlg.m_wndVideo.GetWindowRect(&video);
        // Larger than the window was made: the recording's size, or as large as the screen allows.
        EXPECT_GT(video.Width(), 360);
        const double shape = double(dlg.m_cxVideo) / dlg.m_cyVideo;
        EXPECT_NEAR(double(video.Width()) / video.Height(), shape, shape * 0.01);
        EXPECT_TRUE(KobuSaveWindowScreenshot(dlg.m_hWnd, KobuScreenshotPath("size-opened-before-shown-" + ScreenName() +
                                                                           ".png")));
        dlg.OnFileClose();
        dlg.EndDialog(IDCANCEL);
    };
    // Without a sound card the open first says so, as the program does on such a machine.
    KobuOnNextModal([&](HWND box) {
        told = true;
        ::PostMessage(box, WM_COMMAND, IDOK, 0);
        KobuOnNextModal(steps);
    });
    dlg.DoModal();
    app->m_pMainWnd = nullptr;
    EXPECT_TRUE(told);
    EXPECT_TRUE(ran);
}

namespace {

const Recording kHighDefinition[] = {{Family::Hdv1080, "Hdv1080"}, {Family::Avchd, "Avchd"}};

class GrowingWindowSizeDisplayUi : public WindowSizeDisplayUi {};

} // namespace

// The window opens in the middle of the screen; a high-definition recording opened with Ctrl+O
// grows it about its middle, the desktop's title bar and borders included, instead of pushing it
// into the screen's bottom-right corner, partly past the edge.
TEST_P(GrowingWindowSizeDisplayUi, AWindowInTheMiddleStaysThereWhenARecordingGrowsIt)
{
    const auto path = Make(GetParam().family);
    ASSERT_TRUE(path) << "no recording";
    ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
        QWidget* frame = KobuWidgetOf(dlg.m_hWnd)->window();
        frame->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
        PumpFor(300);
        const QRect work = frame->screen()->availableGeometry();
        const QRect before = frame->frameGeometry();
        const std::string screen = ScreenName();
        SCOPED_TRACE(screen);

        // The file dialog takes the recording from the test's answer; the rest is on the display.
        KobuSetUiTestHook(1);
        KobuQueueFileDialogAnswer({path->string()});
        KobuTestKey(dlg.m_hWnd, 'O', true);
        KobuSetUiTestHook(-1);
        ASSERT_EQ(KobuRecordedFileDialogs().size(), 1u) << "Ctrl+O shows no file dialog";
        ASSERT_TRUE(WaitFor([&] { return dlg.Player() && dlg.GraphReady(); }, kSettle)) << "not opened";
        PumpFor(500);

        const QRect after = frame->frameGeometry();
        SCOPED_TRACE("before " + std::to_string(before.x()) + "," + std::to_string(before.y()) + " " +
                     std::to_string(before.width()) + "x" + std::to_string(before.height()) + ", after " +
                     std::to_string(after.x()) + "," + std::to_string(after.y()) + " " +
                     std::to_string(after.width()) + "x" + std::to_string(after.height()));
        EXPECT_GT(after.width(), before.width());
        EXPECT_TRUE(work.contains(after));
        EXPECT_LE(std::abs(after.center().x() - work.center().x()), 1);
        EXPECT_LE(std::abs(after.center().y() - work.center().y()), 1);
        // The whole screen, to see where the window went (looked at).
        const QImage shot = testsupport::SettledScreenGrab(frame->screen(), frame->screen()->geometry());
        EXPECT_TRUE(shot.save(QString::fromStdString(
            KobuScreenshotPath(std::string("grown-centred-") + GetParam().name + "-" + screen + ".png"))));
    }));
}

INSTANTIATE_TEST_SUITE_P(HighDefinition, GrowingWindowSizeDisplayUi, testing::ValuesIn(kHighDefinition),
                         [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Families, WindowSizeDisplayUi, testing::ValuesIn(kSizeRecordings),
                         [](const auto& info) { return std::string(info.param.name); });
