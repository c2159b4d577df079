/*
 * Measures the desktop's frame as the gap on each side between the widget's geometry and Qt's
 * frameGeometry, which includes the frame.
 */
#include "ui/WindowFrame.h"

#include "ui/UiInternal.h"

#include <QWidget>

#include <algorithm>

using namespace kobu::ui;

BOOL KobuGetDesktopFrame(HWND hwnd, LPRECT thickness)
{
    HostedWindow* h = HostOf(hwnd);
    if (!h || !thickness || !IsWindow(hwnd))
        return FALSE;
    *thickness = RECT{0, 0, 0, 0};
    // These cases succeed with the zeros already stored; FALSE is kept for a bad window or a null
    // pointer.
    if (!h->topLevel || !h->frame || h->borrowedWidget || !h->frame->isVisible())
        return TRUE;
    const QRect inner = h->frame->geometry();
    const QRect outer = h->frame->frameGeometry();
    *thickness = RECT{std::max(inner.left() - outer.left(), 0), std::max(inner.top() - outer.top(), 0),
                      std::max(outer.right() - inner.right(), 0), std::max(outer.bottom() - inner.bottom(), 0)};
    return TRUE;
}
