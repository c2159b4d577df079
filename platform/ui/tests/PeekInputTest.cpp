// A message loop that only peeks (as progress loops do) still sees the input Qt has waiting.

#include "ui/UiTest.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace {

std::vector<UINT> g_dispatched;

LRESULT RecordingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_APP + 3 || message == WM_LBUTTONDOWN)
        g_dispatched.push_back(message);
    return DefWindowProc(hwnd, message, wParam, lParam);
}

// Peeks (removing, without dispatching) for a while; the messages of the window seen.
std::vector<UINT> PeekFor(HWND hwnd, UINT flags, std::chrono::milliseconds span)
{
    std::vector<UINT> seen;
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
        MSG msg;
        while (PeekMessage(&msg, hwnd, 0, 0, PM_REMOVE | flags))
            seen.push_back(msg.message);
        Sleep(1);
    }
    return seen;
}

bool Has(const std::vector<UINT>& v, UINT message)
{
    for (UINT m : v)
        if (m == message)
            return true;
    return false;
}

} // namespace

TEST(PeekInputUi, QtDeliversPendingInputToALoopThatOnlyPeeks)
{
    KobuUiPump();
    HWND hwnd = KobuMakeTestWindow("KobuTestPeekWindow", RecordingProc, 100, 80);
    ASSERT_NE(hwnd, nullptr);
    QWidget* widget = KobuWidgetOf(hwnd);
    ASSERT_NE(widget, nullptr);
    g_dispatched.clear();

    // A click that Qt has not delivered yet, and a message already queued.
    PostMessage(hwnd, WM_APP + 3, 0, 0);
    QCoreApplication::postEvent(widget, new QMouseEvent(QEvent::MouseButtonPress, QPointF(10, 10), widget->mapToGlobal(QPointF(10, 10)),
                                                       Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
    const auto seen = PeekFor(hwnd, 0, std::chrono::milliseconds(100));
    EXPECT_TRUE(Has(seen, WM_LBUTTONDOWN));
    // The loop took its messages itself: nothing was dispatched behind its back.
    EXPECT_TRUE(Has(seen, WM_APP + 3));
    EXPECT_TRUE(g_dispatched.empty());

    // Only posted messages asked for: the input stays queued for later.
    QCoreApplication::postEvent(widget, new QMouseEvent(QEvent::MouseButtonRelease, QPointF(10, 10),
                                                       widget->mapToGlobal(QPointF(10, 10)), Qt::LeftButton, Qt::NoButton,
                                                       Qt::NoModifier));
    const auto posted = PeekFor(hwnd, PM_QS_POSTMESSAGE, std::chrono::milliseconds(50));
    EXPECT_FALSE(Has(posted, WM_LBUTTONUP));
    EXPECT_TRUE(Has(PeekFor(hwnd, PM_QS_INPUT, std::chrono::milliseconds(50)), WM_LBUTTONUP));
    DestroyWindow(hwnd);
    KobuUiPump();
}
