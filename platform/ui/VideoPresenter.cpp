// The video renderers' pictures drawn into the widgets of their windows.

#include "ui/VideoPresenter.h"
#include "ui/UiInternal.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QWindow>

#include <map>
#include <mutex>

namespace kobu::ui {

namespace {

struct Shown {
    QImage picture;   // the source part of the renderer's picture
    QRect area;
    QRect destination;
    QColor border;
    bool posted = false;   // a drawing is on its way to the window's thread
};

std::mutex g_lock;
std::map<HWND, Shown>& Pictures()
{
    static auto* pictures = new std::map<HWND, Shown>;
    return *pictures;
}

// Top-level Qt windows whose screen is followed, per video window (user-interface thread only).
std::map<HWND, QPointer<QWindow>>& Watched()
{
    static auto* watched = new std::map<HWND, QPointer<QWindow>>;
    return *watched;
}

void PostToUi(std::function<void()> f)
{
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(f), Qt::QueuedConnection);
}

// EC_DISPLAY_CHANGED for the renderers drawing into the window when its window moves to another
// screen.
void WatchScreen(HostedWindow* host)
{
    QWidget* top = host->client ? host->client->window() : nullptr;
    QWindow* window = top ? top->windowHandle() : nullptr;
    if (!window)
        return;
    QPointer<QWindow>& watched = Watched()[host->hwnd];
    if (watched == window)
        return;
    watched = window;
    const HWND hwnd = host->hwnd;
    QObject::connect(window, &QWindow::screenChanged, window, [hwnd, window] {
        auto it = Watched().find(hwnd);
        if (it != Watched().end() && it->second == window)
            KobuNotifyVideoDisplayChanged(hwnd);
    });
}

// Draws the window's picture into its picture; update shows it at once (outside a paint).
bool Draw(HostedWindow* host, bool update)
{
    Shown s;
    {
        std::lock_guard<std::mutex> g(g_lock);
        auto it = Pictures().find(host->hwnd);
        if (it == Pictures().end())
            return false;
        s = it->second;
    }
    if (!host->client || s.picture.isNull() || !IsWindow(host->hwnd))
        return false;
    auto surface = host->Surface();
    {
        QPainter p(surface.get());
        for (const QRect& r : QRegion(s.area) - QRegion(s.destination))
            p.fillRect(r, s.border);
        if (!s.destination.isEmpty()) {
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(s.destination, s.picture);
        }
    }
    if (update)
        host->client->update(s.area | s.destination);
    WatchScreen(host);
    return true;
}

class UiVideoPresenter final : public KobuVideoPresenter {
public:
    void Present(HWND window, const KobuVideoPicture& picture) override
    {
        if (!window || !picture.bits || picture.width <= 0 || picture.height <= 0 || picture.stride < picture.width * 4 ||
            !QCoreApplication::instance())
            return;
        const QRect full(0, 0, picture.width, picture.height);
        QRect source = ToQRect(picture.source) & full;
        if (source.isEmpty())
            source = full;
        const QImage view(picture.bits + size_t(source.top()) * size_t(picture.stride) + size_t(source.left()) * 4,
                          source.width(), source.height(), picture.stride, QImage::Format_RGB32);
        QImage copy = view.copy();
        const bool here = IsGuiThread();
        bool post = false;
        {
            std::lock_guard<std::mutex> g(g_lock);
            Shown& s = Pictures()[window];
            s.picture = std::move(copy);
            s.area = ToQRect(picture.area);
            s.destination = ToQRect(picture.destination);
            s.border = ToQColor(picture.border);
            if (!here && !s.posted)
                post = s.posted = true;
        }
        if (here) {
            // Inside the window's own paint the picture is drawn when the paint has finished.
            if (HostedWindow* host = HostOf(window); host && host->paintDepth == 0)
                Draw(host, true);
        } else if (post) {
            PostToUi([window] {
                {
                    std::lock_guard<std::mutex> g(g_lock);
                    auto it = Pictures().find(window);
                    if (it == Pictures().end())
                        return;
                    it->second.posted = false;
                }
                if (HostedWindow* host = HostOf(window); host && host->paintDepth == 0)
                    Draw(host, true);
            });
        }
    }

    void Detach(HWND window) override
    {
        QRect area;
        {
            std::lock_guard<std::mutex> g(g_lock);
            auto it = Pictures().find(window);
            if (it == Pictures().end())
                return;
            area = it->second.area | it->second.destination;
            Pictures().erase(it);
        }
        // The window paints what lies under the picture again.
        auto repaint = [window, area] {
            if (!IsWindow(window))
                return;
            const RECT rc = ToRect(area);
            InvalidateRect(window, area.isEmpty() ? nullptr : &rc, TRUE);
        };
        if (IsGuiThread())
            repaint();
        else
            PostToUi(repaint);
    }
};

} // namespace

void InstallVideoPresenter()
{
    // Never destroyed: renderers may still present while the process exits.
    static auto* presenter = new UiVideoPresenter;
    KobuSetVideoPresenter(presenter);
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        auto everyWindow = [] { KobuNotifyVideoDisplayChanged(nullptr); };
        QObject::connect(app, &QGuiApplication::screenAdded, app, everyWindow);
        QObject::connect(app, &QGuiApplication::screenRemoved, app, everyWindow);
        QObject::connect(app, &QGuiApplication::primaryScreenChanged, app, everyWindow);
    }
}

bool PaintPresentedVideo(HostedWindow* host) { return Draw(host, false); }

void ForgetPresentedVideo(HWND hwnd)
{
    {
        std::lock_guard<std::mutex> g(g_lock);
        Pictures().erase(hwnd);
    }
    if (IsGuiThread())
        Watched().erase(hwnd);
}

} // namespace kobu::ui
