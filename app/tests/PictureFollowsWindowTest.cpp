// The main window resized, maximized and restored while a DV and a 1080 recording play (ctest runs
// these under Xvfb): the picture fills the video area at its shape, everything else of the area is
// black (no pixels left from an earlier size), the panel is drawn whole over the window's width;
// after the restore the picture is neither zoomed nor cut. Under a window manager
// (tests/with-window-manager) the manager itself maximizes, restores and resizes the window, told
// by wmctrl as its keys and title bar would tell it.

#include "PlayerSupport.h"

#include "core/testsupport/PlayerDisplayWindows.h"
#include "core/testsupport/SettledScreen.h"

#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QWidget>
#include <QtTest/QTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fs = std::filesystem;
using namespace playertest;

namespace {

const Recording kPlaying[] = {{Family::DvAvi, "DvAvi"}, {Family::Hdv1080, "Hdv1080"}};

class PictureFollowsWindowDisplayUi : public PlayerWindowUi, public testing::WithParamInterface<Recording> {
protected:
    void SetUp() override
    {
        KOBU_SKIP_WITHOUT_X_DISPLAY();
        PlayerWindowUi::SetUp();
    }
};

QWidget* TopOf(TestMainDlg& dlg) { return KobuWidgetOf(dlg.m_hWnd)->window(); }

// A window's rectangle in the coordinates of a grab of the top-level window.
QRect InShot(TestMainDlg& dlg, CWnd& wnd)
{
    CRect r;
    wnd.GetWindowRect(&r);
    const QPoint origin = TopOf(dlg)->geometry().topLeft();
    return QRect(r.left - origin.x(), r.top - origin.y(), r.Width(), r.Height());
}

// The picture's shape fitted into the area, centred.
QRect Fitted(const QRect& area, double shape)
{
    int width = area.width();
    int height = int(width / shape + 0.5);
    if (height > area.height()) {
        height = area.height();
        width = int(height * shape + 0.5);
    }
    return QRect(area.left() + (area.width() - width) / 2, area.top() + (area.height() - height) / 2, width, height);
}

bool Dark(QRgb p) { return qRed(p) < 24 && qGreen(p) < 24 && qBlue(p) < 24; }

// The box of the pixels of the area that are not black.
QRect LitBox(const QImage& shot, const QRect& area)
{
    QRect box;
    const QRect a = area & shot.rect();
    for (int y = a.top(); y <= a.bottom(); ++y)
        for (int x = a.left(); x <= a.right(); ++x)
            if (!Dark(shot.pixel(x, y)))
                box |= QRect(x, y, 1, 1);
    return box;
}

// Pixels of the area, outside the picture (widened by a pixel of smoothing), that are not black.
int LitAround(const QImage& shot, const QRect& area, const QRect& picture)
{
    const QRect keep = picture.adjusted(-2, -2, 2, 2);
    int lit = 0;
    const QRect a = area & shot.rect();
    for (int y = a.top(); y <= a.bottom(); ++y)
        for (int x = a.left(); x <= a.right(); ++x)
            if (!keep.contains(x, y) && !Dark(shot.pixel(x, y)))
                ++lit;
    return lit;
}

// The window as the screen shows it once it has settled, saved under the name, and what it shows
// checked: the areas' places, the picture's box, black around it, the panel across the window.
void ExpectFollows(TestMainDlg& dlg, const std::string& name)
{
    PumpFor(600);
    QWidget* top = TopOf(dlg);
    const QImage shot = testsupport::SettledScreenGrab(top->screen(), top->geometry(), 2000);
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(QString::fromStdString(KobuScreenshotPath("follow-" + name + ".png"))));
    CRect client;
    dlg.GetClientRect(&client);
    const QRect video = InShot(dlg, dlg.m_wndVideo);
    const QRect panel = InShot(dlg, dlg.m_wndPanel);
    SCOPED_TRACE(name + ": window " + std::to_string(shot.width()) + "x" + std::to_string(shot.height()) +
                 ", video area " + std::to_string(video.width()) + "x" + std::to_string(video.height()));
    // The video area and the panel span the window's width, one above the other.
    EXPECT_EQ(video.width(), client.Width());
    EXPECT_EQ(panel.width(), client.Width());
    EXPECT_EQ(panel.height(), dlg.PanelHeightFor(client.Width()));
    EXPECT_GE(panel.top(), video.bottom());
    // The picture fills the area at its shape, centred; the rest of the area is black.
    const QRect expected = Fitted(video, double(dlg.m_cxVideo) / dlg.m_cyVideo);
    const QRect lit = LitBox(shot, video);
    EXPECT_TRUE(expected.adjusted(-2, -2, 2, 2).contains(lit)) << "picture beyond its place: lit " << lit.x() << ","
                                                               << lit.y() << " " << lit.width() << "x" << lit.height();
    EXPECT_GE(lit.width(), expected.width() * 9 / 10) << "picture narrower than its place";
    EXPECT_GE(lit.height(), expected.height() * 9 / 10) << "picture lower than its place";
    EXPECT_EQ(LitAround(shot, video, expected), 0) << "stale pixels around the picture";
    // The panel's text is drawn whole, centred in its area: not cut at an edge, not left aside.
    const QRect text = LitBox(shot, panel);
    ASSERT_FALSE(text.isEmpty()) << "the panel is empty";
    EXPECT_GT(text.left(), panel.left()) << "the panel's text is cut at the left";
    EXPECT_LT(text.right(), panel.right()) << "the panel's text is cut at the right";
    EXPECT_GE(text.width(), std::min(panel.width(), dlg.m_cxPanel) / 2);
    EXPECT_LE(std::abs(text.center().x() - panel.center().x()), panel.width() / 8) << "the panel's text is off centre";
}

bool UnderWindowManager() { return std::getenv("KOBU_WINDOW_MANAGER") != nullptr; }

// Asks the window manager to act on the window, as its keys or title bar would.
bool AskWindowManager(QWidget* top, const std::string& action)
{
    char id[32];
    std::snprintf(id, sizeof id, "0x%llx", static_cast<unsigned long long>(top->winId()));
    const std::string command = "wmctrl -i -r " + std::string(id) + " " + action;
    return std::system(command.c_str()) == 0;
}

// The window at the given size, given by the window manager when there is one.
void ResizeTop(QWidget* top, int width, int height)
{
    if (!UnderWindowManager()) {
        // As a manager resizes: the window stays on the screen (the window opens centred at its
        // first size and grows to the right and down, so it may meet the screen's edge).
        const QRect work = top->screen()->availableGeometry();
        QRect wanted(top->pos(), QSize(width, height));
        wanted.moveLeft(std::max(work.left(), std::min(wanted.left(), work.right() + 1 - width)));
        wanted.moveTop(std::max(work.top(), std::min(wanted.top(), work.bottom() + 1 - height)));
        top->setGeometry(wanted);
        return;
    }
    ASSERT_TRUE(AskWindowManager(top, "-e 0,-1,-1," + std::to_string(width) + "," + std::to_string(height)));
    ASSERT_TRUE(WaitFor([&] { return top->size() == QSize(width, height); }, kSettle))
        << top->width() << "x" << top->height();
}

} // namespace

TEST_P(PictureFollowsWindowDisplayUi, ThePictureFollowsResizeMaximizeAndRestore)
{
    const auto path = GetParam().family == Family::DvAvi ? MakeLongDvAvi() : Make(GetParam().family);
    ASSERT_TRUE(path) << "no recording";
    const std::string name = GetParam().name;
    ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
        OpenPath(dlg, *path);
        ASSERT_NE(dlg.Player(), nullptr) << "not opened";
        ASSERT_TRUE(WaitFor([&] { return Running(dlg); }, kSettle));
        QWidget* top = TopOf(dlg);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(top));
        ExpectFollows(dlg, name + "-opened");
        const QRect opened = top->geometry();
        const QRect work = top->screen()->availableGeometry();

        // Larger and wider than the picture, then narrower and taller, as a window manager resizes.
        ResizeTop(top, std::min(work.width(), opened.width() + 300), std::min(work.height(), opened.height() + 120));
        ExpectFollows(dlg, name + "-larger");
        ResizeTop(top, std::max(400, opened.width() - 200), std::min(work.height(), opened.height() + 60));
        ExpectFollows(dlg, name + "-narrower");
        ResizeTop(top, opened.width(), opened.height());
        PumpFor(300);

        if (UnderWindowManager()) {
            // The manager maximizes: the window hears it as the user's, the state as well as the size.
            ASSERT_TRUE(AskWindowManager(top, "-b add,maximized_vert,maximized_horz"));
            ASSERT_TRUE(WaitFor([&] { return top->isMaximized() && top->width() > opened.width(); }, kSettle))
                << top->geometry().width() << "x" << top->geometry().height();
            ExpectFollows(dlg, name + "-wm-maximized");
            EXPECT_TRUE(dlg.IsZoomed()) << "maximized by the window manager, yet not zoomed";
            ASSERT_TRUE(AskWindowManager(top, "-b remove,maximized_vert,maximized_horz"));
            ASSERT_TRUE(WaitFor([&] { return !top->isMaximized() && top->size() == opened.size(); }, kSettle))
                << top->geometry().width() << "x" << top->geometry().height();
            ExpectFollows(dlg, name + "-wm-restored");
            EXPECT_FALSE(dlg.IsZoomed());
        } else {
            // Maximized and restored as a window manager does it: the window's state is told, and the
            // window is given the work area, then its size before.
            top->setWindowState(Qt::WindowMaximized);
            top->setGeometry(work);
            ASSERT_TRUE(WaitFor([&] { return top->geometry() == work; }, kSettle))
                << top->geometry().width() << "x" << top->geometry().height();
            ExpectFollows(dlg, name + "-maximized");
            top->setWindowState(Qt::WindowNoState);
            top->setGeometry(opened);
            ASSERT_TRUE(WaitFor([&] { return top->geometry().size() == opened.size(); }, kSettle))
                << top->geometry().width() << "x" << top->geometry().height();
            ExpectFollows(dlg, name + "-restored");
        }
        EXPECT_TRUE(Running(dlg) || dlg.GraphOpen());
    }));
}

INSTANTIATE_TEST_SUITE_P(Families, PictureFollowsWindowDisplayUi, testing::ValuesIn(kPlaying),
                         [](const auto& info) { return std::string(info.param.name); });
