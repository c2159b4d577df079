// The video renderers' pictures drawn into the widgets of their windows.

#include "ui/VideoPresenter.h"
#include "ui/UiInternal.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QWindow>

#include <cstring>
#include <map>
#include <mutex>

namespace kobu::ui {

namespace {

struct Shown {
    QImage picture;   // the source part of the renderer's picture
    QImage spare;     // the picture before it, filled again by the next one when nobody holds it
    uint64_t serial = 0;  // the renderer's number of the picture
    QRect source;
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
        // Not the spare: held here, the next picture could not reuse it.
        s.picture = it->second.picture;
        s.area = it->second.area;
        s.destination = it->second.destination;
        s.border = it->second.border;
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
        // A frame is megabytes: filling the previous picture's pages again costs a copy, a new
        // image costs page faults for every page as well, for every frame played. A picture shown
        // smaller than it is (a 1080 frame in a window) is kept at the size it is shown, scaled
        // here as the window would scale it: a fraction of the pages, and a repaint is a plain copy.
        // A picture presented again (the window moved, the renderer was placed anew) is not
        // copied again unless it is shown at another size.
        const QSize shownSize = ToQRect(picture.destination).size();
        const bool scaled = !shownSize.isEmpty() &&
                            qint64(shownSize.width()) * shownSize.height() < qint64(source.width()) * source.height();
        const QSize keptSize = scaled ? shownSize : source.size();
        QImage copy;
        bool same = false;
        {
            std::lock_guard<std::mutex> g(g_lock);
            auto it = Pictures().find(window);
            if (it != Pictures().end()) {
                same = picture.serial != 0 && it->second.serial == picture.serial && it->second.source == source &&
                       !it->second.picture.isNull() && it->second.picture.size() == keptSize;
                if (!same)
                    copy = std::move(it->second.spare);
            }
        }
        if (!same) {
            if (copy.size() != keptSize || copy.format() != QImage::Format_RGB32 || !copy.isDetached())
                copy = QImage(keptSize, QImage::Format_RGB32);
            if (copy.isNull())
                return;
            const BYTE* from = picture.bits + size_t(source.top()) * size_t(picture.stride) + size_t(source.left()) * 4;
            if (scaled) {
                const QImage part(from, source.width(), source.height(), qsizetype(picture.stride), QImage::Format_RGB32);
                QPainter p(&copy);
                p.setCompositionMode(QPainter::CompositionMode_Source);
                p.setRenderHint(QPainter::SmoothPixmapTransform);
                p.drawImage(QRect(QPoint(0, 0), keptSize), part);
            } else {
                uchar* to = copy.bits();
                const size_t row = size_t(source.width()) * 4;
                for (int y = 0; y < source.height(); ++y)
                    std::memcpy(to + size_t(y) * size_t(copy.bytesPerLine()), from + size_t(y) * size_t(picture.stride),
                                row);
            }
        }
        const bool here = IsGuiThread();
        bool post = false;
        {
            std::lock_guard<std::mutex> g(g_lock);
            Shown& s = Pictures()[window];
            if (!same) {
                s.spare = std::move(s.picture);
                s.picture = std::move(copy);
                s.serial = picture.serial;
                s.source = source;
            }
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
