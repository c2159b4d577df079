#pragma once
// The widgets of windows: the Qt window of a top-level window (menu bar and client area), the
// client area of a window of the system's own classes, and the wrapper that gives a Qt control
// widget the window behaviour (geometry reports, routed painting).

#include "ui/UiInternal.h"

#include <QPaintEvent>
#include <QPointer>
#include <QResizeEvent>

namespace kobu::ui {

// Common event handling of every window widget; false when Qt should go on with the event.
bool HandleWindowEvent(QWidget* widget, HostedWindow* host, QEvent* e);
// After Qt handled the event (geometry reports).
void AfterWindowEvent(QWidget* widget, HostedWindow* host, QEvent* e);

// The event() of every window widget: the common handling, then Qt's (baseEvent), then the after-work.
// Qt's handling may delete the widget (a deferred delete, a click that ends its dialog), so the
// after-work runs only while it still exists; host is the widget's member, read again after.
template <class BaseEvent>
bool DispatchWindowEvent(QWidget* widget, HostedWindow* const& host, QEvent* e, BaseEvent baseEvent)
{
    if (host && HandleWindowEvent(widget, host, e))
        return true;
    const QPointer<QWidget> alive(widget);
    const bool r = baseEvent(e);
    if (alive && host)
        AfterWindowEvent(widget, host, e);
    return r;
}


class FrameWidget final : public QWidget {
public:
    FrameWidget(HostedWindow* host, QWidget* owner, Qt::WindowFlags flags);
    HostedWindow* host;

protected:
    bool event(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
};

class ClientWidget final : public QWidget {
public:
    ClientWidget(HostedWindow* host, QWidget* parent);
    HostedWindow* host;

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
};

template <class Base>
class HostedWidget : public Base, public NativePainter {
public:
    template <class... Args>
    explicit HostedWidget(HostedWindow* h, Args&&... args) : Base(std::forward<Args>(args)...)
    {
        this->host = h;
        if (h)
            h->native = this;
    }
    using NativePainter::host;
    void NativePaint(QPaintEvent* e) override { Base::paintEvent(e); }

protected:
    bool event(QEvent* e) override
    {
        return DispatchWindowEvent(this, host, e, [this](QEvent* ev) { return Base::event(ev); });
    }
    void paintEvent(QPaintEvent* e) override
    {
        if (!host || !host->RoutePaint(e, true))
            Base::paintEvent(e);
    }
};

} // namespace kobu::ui
