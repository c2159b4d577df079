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
        if (host && HandleWindowEvent(this, host, e))
            return true;
        // The widget's own handling may delete it (a deferred delete, a click that ends its dialog).
        const QPointer<QWidget> alive(this);
        const bool r = Base::event(e);
        if (alive && host)
            AfterWindowEvent(this, host, e);
        return r;
    }
    void paintEvent(QPaintEvent* e) override
    {
        if (!host || !host->RoutePaint(e, true))
            Base::paintEvent(e);
    }
};

} // namespace kobu::ui
