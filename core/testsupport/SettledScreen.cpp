/*
 * Polls an area of a live screen until two consecutive grabs, about 20 ms apart, are identical or
 * the time limit passes.
 */
#include "core/testsupport/SettledScreen.h"

#include "ui/UiTest.h"

#include <QScreen>
#include <QTest>

#include <chrono>

namespace testsupport {

QImage SettledScreenGrab(QScreen* screen, const QRect& area, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    KobuUiPump();
    QImage last = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
    // With a timeout of zero or less the loop never runs and the first grab comes back.
    while (std::chrono::steady_clock::now() < end) {
        QTest::qWait(20);
        KobuUiPump();
        QImage next = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
        const bool same = next == last;
        last = std::move(next);
        if (same)
            break;
    }
    return last;
}

} // namespace testsupport
