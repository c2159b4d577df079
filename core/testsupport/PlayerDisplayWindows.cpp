/*
 * Shows a frame with a video and a panel area on an X display and hands back what the screen shows
 * of it. Route stores one graph for the whole process, and AreaProc passes the paints of both
 * areas to it. Grab waits for the frame, marks the areas for repainting, takes the picture through
 * SettledScreenGrab and measures both areas in the picture's own coordinates, ready for
 * CountNearColour.
 */
#include "core/testsupport/PlayerDisplayWindows.h"

#include "core/testsupport/SettledScreen.h"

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

// Shared by all objects, as Route is static, and not owned: a graph that is destroyed earlier than
// the windows must first be taken out with Route(nullptr).
CGraphHolder* g_graph = nullptr;

LRESULT CALLBACK AreaProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    // wParam carries the device context to erase. Returning 1 says the background is done, so
    // black stays wherever the graph paints nothing.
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
        if (g_graph)
            g_graph->RouteVideoWindowMessage(hwnd, dc, 0, 0);
        EndPaint(hwnd, &ps);
        return 0;
    }
    default:
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

} // namespace

PlayerDisplayWindows::PlayerDisplayWindows(const char* caption, int videoWidth, int videoHeight, int panelWidth,
                                           int panelHeight)
{
    InitCommonControls();
    static const bool registered = [] {
        WNDCLASSEX wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = DefWindowProc;
        wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
        wc.lpszClassName = "KobuPlayerTestFrame";
        RegisterClassEx(&wc);
        wc.lpfnWndProc = AreaProc;
        wc.hbrBackground = nullptr;
        // This name must differ from KobuPlayerTestArea, which HiddenPlayerWindow registers with
        // DefWindowProc: a name can be registered only once in a process, and the areas need
        // AreaProc.
        wc.lpszClassName = "KobuPlayerTestDisplayArea";
        RegisterClassEx(&wc);
        return true;
    }();
    (void)registered;
    frame = CreateWindowEx(0, "KobuPlayerTestFrame", caption, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_VISIBLE, 20,
                           20, panelWidth + 40, videoHeight + panelHeight + 70, nullptr, nullptr, nullptr, nullptr);
    video = CreateWindowEx(0, "KobuPlayerTestDisplayArea", "", WS_CHILD | WS_CLIPSIBLINGS | WS_VISIBLE,
                           20 + (panelWidth - videoWidth) / 2, 10, videoWidth, videoHeight, frame, nullptr, nullptr,
                           nullptr);
    panel = CreateWindowEx(0, "KobuPlayerTestDisplayArea", "", WS_CHILD | WS_CLIPSIBLINGS | WS_VISIBLE, 20,
                           20 + videoHeight, panelWidth, panelHeight, frame, nullptr, nullptr, nullptr);
    KobuUiPump();
}

PlayerDisplayWindows::~PlayerDisplayWindows()
{
    // Any object's destructor drops the routed graph, even when another object's windows are still
    // open.
    g_graph = nullptr;
    DestroyWindow(frame);
    KobuUiPump();
}

void PlayerDisplayWindows::Route(CGraphHolder* graph) { g_graph = graph; }

bool PlayerDisplayWindows::HaveDisplay()
{
    // Both are needed: under Qt's offscreen platform nothing reaches an X screen, even when
    // DISPLAY is set.
    return QGuiApplication::platformName() == "xcb" && std::getenv("DISPLAY");
}

QImage PlayerDisplayWindows::Grab(QRect* videoArea, QRect* panelArea)
{
    QWidget* top = KobuWidgetOf(frame);
    (void)QTest::qWaitForWindowExposed(top->window());
    for (HWND w : {video, panel})
        InvalidateRect(w, nullptr, TRUE);
    // The grab starts at the frame's own corner, so positions mapped to the frame below are also
    // positions in the picture. Both out pointers must be valid.
    const QImage screen = SettledScreenGrab(top->screen(), QRect(top->mapToGlobal(QPoint(0, 0)), top->size()));
    QWidget* v = KobuWidgetOf(video);
    QWidget* p = KobuWidgetOf(panel);
    *videoArea = QRect(v->mapTo(top, QPoint(0, 0)), v->size());
    *panelArea = QRect(p->mapTo(top, QPoint(0, 0)), p->size());
    return screen;
}

int CountNearColour(const QImage& image, QRect area, QColor colour, int tolerance)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            // The tolerance holds for each channel by itself: with 10, a red of 200 matches 190 to
            // 210, and one channel outside its range rejects the pixel.
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) <= tolerance && std::abs(c.green() - colour.green()) <= tolerance &&
                std::abs(c.blue() - colour.blue()) <= tolerance)
                ++n;
        }
    return n;
}

} // namespace testsupport
