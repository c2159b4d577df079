// Frames of video renderers kept per window and painted on WM_PAINT.

#include "ui/VideoPresenter.h"
#include "ui/UiInternal.h"

#include <QCoreApplication>
#include <QImage>
#include <QMetaObject>

#include <cstring>
#include <map>
#include <mutex>

namespace {

struct Presented {
    QImage image;   // the source rectangle of the frame
    RECT destination{0, 0, 0, 0};
};

std::mutex g_lock;
std::map<HWND, Presented> g_frames;

QImage ToImage(const KobuVideoFrame& f)
{
    const QImage::Format format = f.format == KobuVideoFrame::BGR24 ? QImage::Format_BGR888
                                  : f.format == KobuVideoFrame::BGRA32 ? QImage::Format_ARGB32
                                                                        : QImage::Format_RGB32;
    const int stride = f.stride ? f.stride : f.width * (f.format == KobuVideoFrame::BGR24 ? 3 : 4);
    const QImage view(f.bits, f.width, f.height, stride, format);
    QImage copy = f.bottomUp ? view.mirrored(false, true) : view.copy();
    const RECT& s = f.source;
    if (s.right > s.left && s.bottom > s.top)
        copy = copy.copy(s.left, s.top, s.right - s.left, s.bottom - s.top);
    return copy.convertToFormat(QImage::Format_ARGB32);
}

void Repaint(HWND hwnd, RECT area)
{
    auto invalidate = [hwnd, area] {
        if (!IsWindow(hwnd))
            return;
        const bool whole = area.right <= area.left || area.bottom <= area.top;
        InvalidateRect(hwnd, whole ? nullptr : &area, FALSE);
    };
    if (kobu::ui::IsGuiThread() || !QCoreApplication::instance())
        invalidate();
    else
        QMetaObject::invokeMethod(QCoreApplication::instance(), invalidate, Qt::QueuedConnection);
}

} // namespace

bool KobuPresentVideoFrame(HWND hwnd, const KobuVideoFrame& frame)
{
    if (!IsWindow(hwnd) || !frame.bits || frame.width <= 0 || frame.height <= 0)
        return false;
    Presented p;
    p.image = ToImage(frame);
    p.destination = frame.destination;
    {
        std::lock_guard<std::mutex> g(g_lock);
        g_frames[hwnd] = std::move(p);
    }
    Repaint(hwnd, frame.destination);
    return true;
}

bool KobuPaintVideoFrame(HWND hwnd, HDC hdc)
{
    Presented p;
    {
        std::lock_guard<std::mutex> g(g_lock);
        auto it = g_frames.find(hwnd);
        if (it == g_frames.end() || !IsWindow(hwnd)) {
            if (it != g_frames.end())
                g_frames.erase(it);
            return false;
        }
        p = it->second;
    }
    RECT dst = p.destination;
    if (dst.right <= dst.left || dst.bottom <= dst.top)
        GetClientRect(hwnd, &dst);
    kobu::ui::DrawImageOnDc(hdc, dst.left, dst.top, dst.right - dst.left, dst.bottom - dst.top, p.image);
    return true;
}

void KobuClearVideoFrame(HWND hwnd)
{
    {
        std::lock_guard<std::mutex> g(g_lock);
        g_frames.erase(hwnd);
    }
    Repaint(hwnd, RECT{0, 0, 0, 0});
}

bool KobuGetVideoFrame(HWND hwnd, std::vector<BYTE>& pixels, int& width, int& height)
{
    std::lock_guard<std::mutex> g(g_lock);
    auto it = g_frames.find(hwnd);
    if (it == g_frames.end())
        return false;
    const QImage& img = it->second.image;
    width = img.width();
    height = img.height();
    pixels.resize(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
        std::memcpy(pixels.data() + static_cast<size_t>(y) * width * 4, img.constScanLine(y), static_cast<size_t>(width) * 4);
    return true;
}
