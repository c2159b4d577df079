/*
 * Puts a frame with two black child areas on an X display and reads it back from the screen as
 * pixels. Paint messages of both areas go through one window procedure to the player last given to
 * Show, which sits in a global, so all objects here share one player. Grab invalidates the areas,
 * lets the paints run and copies the frame's part of the screen; VideoArea and PanelArea then give
 * the places in that picture where CountNear can look.
 */
#include "core/testsupport/PlayerDisplaySupport.h"

#include "ui/CommCtrl.h"
#include "ui/UiTest.h"
#include "ui/WinUser.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <cstdlib>

namespace testsupport {

namespace {

// The window procedure is a plain function without an object, so the player reaches it through
// this global. It is not owned: the player must live until Show replaces it or the destructor
// clears it.
CGraphHolder* g_shown = nullptr;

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
    // BeginPaint and EndPaint run even without a player, because they validate the area; otherwise
    // WM_PAINT would keep coming back.
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        if (g_shown)
            g_shown->RouteVideoWindowMessage(hwnd, dc, 0, 0);
        EndPaint(hwnd, &ps);
        return 0;
    }
    default: return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

} // namespace

bool HaveXDisplay(std::string* why)
{
    if (QGuiApplication::platformName() == "xcb" && std::getenv("DISPLAY"))
        return true;
    if (why)
        *why = "no X display (platform " + QGuiApplication::platformName().toStdString() + ")";
    return false;
}

PlayerWindows::PlayerWindows(const char* title, int videoWidth, int videoHeight, int panelWidth, int panelHeight)
    : m_videoWidth(videoWidth), m_videoHeight(videoHeight), m_panelWidth(panelWidth), m_panelHeight(panelHeight)
{
    InitCommonControls();
    static const bool registered = [] {
        WNDCLASSEX wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = DefWindowProc;
        wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
        wc.lpszClassName = "KobuTestPlayerFrame";
        RegisterClassEx(&wc);
        wc.lpfnWndProc = AreaProc;
        // No class brush here, as AreaProc fills the background itself.
        wc.hbrBackground = nullptr;
        wc.lpszClassName = "KobuTestPlayerArea";
        RegisterClassEx(&wc);
        return true;
    }();
    (void)registered;
    frame = CreateWindowEx(0, "KobuTestPlayerFrame", title, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_VISIBLE, 20, 20,
                           panelWidth + 40, videoHeight + panelHeight + 70, nullptr, nullptr, nullptr, nullptr);
    // Centred over the panel: a 320 wide video above a 640 wide panel starts at x = 20 + 320 / 2 =
    // 180.
    video = CreateWindowEx(0, "KobuTestPlayerArea", "", WS_CHILD | WS_CLIPSIBLINGS | WS_VISIBLE,
                           20 + (panelWidth - videoWidth) / 2, 10, videoWidth, videoHeight, frame, nullptr, nullptr,
                           nullptr);
    panel = CreateWindowEx(0, "KobuTestPlayerArea", "", WS_CHILD | WS_CLIPSIBLINGS | WS_VISIBLE, 20, 20 + videoHeight,
                           panelWidth, panelHeight, frame, nullptr, nullptr, nullptr);
    KobuUiPump();
}

PlayerWindows::~PlayerWindows()
{
    // Cleared before the windows go, so that a paint during the teardown finds no player.
    g_shown = nullptr;
    DestroyWindow(frame);
    KobuUiPump();
}

bool PlayerWindows::Exposed() { return QTest::qWaitForWindowExposed(KobuWidgetOf(frame)->window()); }

void PlayerWindows::Show(CGraphHolder* player) { g_shown = player; }

QImage PlayerWindows::Grab(const std::string& screenshot)
{
    for (HWND w : {video, panel})
        InvalidateRect(w, nullptr, TRUE);
    KobuUiPump();
    QTest::qWait(100);
    KobuUiPump();
    QWidget* top = KobuWidgetOf(frame);
    const QPoint at = top->mapToGlobal(QPoint(0, 0));
    // Window 0 stands for the whole screen, so the picture holds what is really displayed there,
    // including anything that covers the frame.
    const QImage screen = top->screen()->grabWindow(0, at.x(), at.y(), top->width(), top->height()).toImage();
    screen.save(QString::fromStdString(KobuScreenshotPath(screenshot)));
    return screen;
}

QRect PlayerWindows::VideoArea() const
{
    QWidget* top = KobuWidgetOf(frame);
    return QRect(KobuWidgetOf(video)->mapTo(top, QPoint(0, 0)), QSize(m_videoWidth, m_videoHeight));
}

QRect PlayerWindows::PanelArea() const
{
    QWidget* top = KobuWidgetOf(frame);
    return QRect(KobuWidgetOf(panel)->mapTo(top, QPoint(0, 0)), QSize(m_panelWidth, m_panelHeight));
}

int CountNear(const QImage& image, QRect area, QColor colour, int tolerance)
{
    int n = 0;
    // QRect's bottom and right are inclusive, hence <=; an empty area has bottom above top and
    // counts 0.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) <= tolerance && std::abs(c.green() - colour.green()) <= tolerance &&
                std::abs(c.blue() - colour.blue()) <= tolerance)
                ++n;
        }
    return n;
}

} // namespace testsupport
