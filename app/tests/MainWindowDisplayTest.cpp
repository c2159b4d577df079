// The main window and the About box on a real display (ctest runs these under Xvfb): what the
// screen shows at the default size, at a small size, and with the About box open.

#include "MainWindowFixture.h"

#include "core/testsupport/SettledScreen.h"

#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QWidget>
#include <QtTest/QTest>

#include <cstdlib>

namespace {

bool HaveDisplay()
{
    return QGuiApplication::platformName() == "xcb" && std::getenv("DISPLAY");
}

// The window as the screen shows it.
QImage OnScreen(HWND hwnd)
{
    QWidget* window = KobuWidgetOf(hwnd)->window();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
    return testsupport::SettledScreenGrab(window->screen(), window->frameGeometry());
}

// The video area is black and the control area has the dialog's face colour.
void ExpectPainted(const QImage& shot, TestMainDlg& dlg)
{
    ASSERT_FALSE(shot.isNull());
    CRect video;
    dlg.m_wndVideo.GetWindowRect(&video);
    CRect window;
    dlg.GetWindowRect(&window);
    const QPoint inVideo(video.CenterPoint().x - window.left, video.CenterPoint().y - window.top);
    EXPECT_EQ(QColor(shot.pixel(inVideo)), QColor(Qt::black));
    // The control area right of the volume slider has the face colour.
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    CRect volume;
    dlg.m_sldVolume.GetWindowRect(&volume);
    const QColor edge(shot.pixel(volume.right + 2 - window.left, volume.CenterPoint().y - window.top));
    EXPECT_EQ(edge, QColor(GetRValue(face), GetGValue(face), GetBValue(face)));
}

} // namespace

class MainWindowDisplayUi : public MainWindowTest {
protected:
    void SetUp() override
    {
        if (!HaveDisplay()) {
            if (std::getenv("KOBU_REQUIRE_DISPLAY"))
                FAIL() << "no X display";
            GTEST_SKIP() << "needs an X display";
        }
        MainWindowTest::SetUp();
    }
};

TEST_F(MainWindowDisplayUi, ShowsTheWindowAtItsDefaultAndASmallSizeAndTheAboutBox)
{
    ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
        const QImage normal = OnScreen(dlg.m_hWnd);
        ExpectPainted(normal, dlg);
        EXPECT_TRUE(normal.save(QString::fromStdString(KobuScreenshotPath("mainwindow-default-xvfb.png"))));

        CRect window;
        dlg.GetWindowRect(&window);
        dlg.MoveWindow(window.left, window.top, 340, 236, TRUE);
        const QImage small = OnScreen(dlg.m_hWnd);
        ExpectPainted(small, dlg);
        EXPECT_EQ(small.width(), 340);
        EXPECT_TRUE(small.save(QString::fromStdString(KobuScreenshotPath("mainwindow-small-xvfb.png"))));

        bool shown = false;
        KobuOnNextModal([&](HWND about) {
            const QImage box = OnScreen(about);
            shown = box.save(QString::fromStdString(KobuScreenshotPath("about-xvfb.png")));
            ::PostMessage(about, WM_COMMAND, IDOK, 0);
        });
        dlg.SendMessage(WM_SYSCOMMAND, 0x0010, 0);
        EXPECT_TRUE(shown);
    }));
}
