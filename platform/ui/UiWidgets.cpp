// The widgets of windows and their events.

#include "ui/UiWidgets.h"

#include <QCloseEvent>
#include <QHelpEvent>
#include <QMenuBar>
#include <QTimer>

namespace kobu::ui {

namespace {

// Turns the Qt events of window widgets into the windows layer's messages and state. Each event()
// runs through DispatchWindowEvent: HandleWindowEvent may use the event up by returning true,
// otherwise Qt handles it and AfterWindowEvent then reports geometry. Leaving and closing are
// posted as messages, so the window procedure runs later from the message loop and not inside Qt's
// event. Without a host the common handling is skipped.
void PointerLeft(HostedWindow* host)
{
    host->pointerInside = false;
    if (host->hoverTimer)
        host->hoverTimer->stop();
    if (host->trackLeave) {
        host->trackLeave = false;
        host->trackHover = false;
        PostMessage(host->hwnd, WM_MOUSELEAVE, 0, 0);
    }
}

} // namespace

bool HandleWindowEvent(QWidget* widget, HostedWindow* host, QEvent* e)
{
    switch (e->type()) {
    case QEvent::ToolTip: {
        auto* he = static_cast<QHelpEvent*>(e);
        const QPoint pos = host->client ? host->client->mapFromGlobal(he->globalPos()) : he->pos();
        return ShowToolTipFor(host->hwnd, pos, he->globalPos());
    }
    case QEvent::Enter:
        host->pointerInside = true;
        return false;
    case QEvent::Leave:
        // Frame and client both get Leave events. Only the client's counts, and WM_MOUSELEAVE then
        // goes out only if trackLeave had been asked for.
        if (widget == host->client)
            PointerLeft(host);
        return false;
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate:
        if (host->topLevel && widget == host->frame && host->live)
            NoteActivation(host->hwnd, e->type() == QEvent::WindowActivate);
        return false;
    case QEvent::Close:
        if (host->topLevel && widget == host->frame) {
            // Qt must not close the window itself: the procedure gets SC_CLOSE and decides, so the
            // frame stays open until then.
            e->ignore();
            if (host->live && IsWindow(host->hwnd))
                PostMessage(host->hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
            return true;
        }
        return false;
    default:
        return false;
    }
}

void AfterWindowEvent(QWidget* widget, HostedWindow* host, QEvent* e)
{
    switch (e->type()) {
    case QEvent::Resize:
        // The frame is laid out first, so the report below sees the client area at its new size.
        if (widget == host->frame)
            host->LayoutFrame();
        host->ReportGeometry();
        break;
    case QEvent::Move:
    case QEvent::WindowStateChange:
        host->ReportGeometry();
        break;
    default:
        break;
    }
}

FrameWidget::FrameWidget(HostedWindow* h, QWidget* owner, Qt::WindowFlags flags) : QWidget(owner, flags), host(h)
{
    setFocusPolicy(Qt::NoFocus);
}

bool FrameWidget::event(QEvent* e)
{
    return DispatchWindowEvent(this, host, e, [this](QEvent* ev) { return QWidget::event(ev); });
}

void FrameWidget::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    if (host)
        host->LayoutFrame();
}

// Reached when event() passed the close on to Qt, as it does without a host; Qt must not hide the
// window then either.
void FrameWidget::closeEvent(QCloseEvent* e) { e->ignore(); }

ClientWidget::ClientWidget(HostedWindow* h, QWidget* parent) : QWidget(parent), host(h)
{
    // Without tracking, Qt sends mouse moves only while a button is held.
    setMouseTracking(true);
}

bool ClientWidget::event(QEvent* e)
{
    return DispatchWindowEvent(this, host, e, [this](QEvent* ev) { return QWidget::event(ev); });
}

void ClientWidget::paintEvent(QPaintEvent* e)
{
    if (host)
        host->RoutePaint(e, false);
}

} // namespace kobu::ui
