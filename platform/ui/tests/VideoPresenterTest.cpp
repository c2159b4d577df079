// The windows layer's presenter of the video renderers: pictures presented from another thread are
// drawn into the window at their destination with the border around them, stay there when the
// window paints, and go when the renderer detaches.

#include "ui/UiTest.h"
#include "dshow/renderers/VideoPresenter.h"

#include <QImage>
#include <QPainter>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

int g_paints = 0;

LRESULT BlackWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_ERASEBKGND: {
        RECT rc;
        GetClientRect(hwnd, &rc);
        FillRect(reinterpret_cast<HDC>(wParam), &rc, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        return 1;
    }
    case WM_PAINT: {
        // Paints the whole client area white: the picture must still show above it.
        ++g_paints;
        PAINTSTRUCT ps;
        HDC hdc = BeginPaint(hwnd, &ps);
        RECT rc;
        GetClientRect(hwnd, &rc);
        FillRect(hdc, &rc, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        EndPaint(hwnd, &ps);
        return 0;
    }
    default:
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

HWND MakeWindow()
{
    static bool registered = false;
    if (!registered) {
        WNDCLASSEX wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = BlackWndProc;
        wc.lpszClassName = "KobuTestPresenterWindow";
        RegisterClassEx(&wc);
        registered = true;
    }
    HWND hwnd = CreateWindowEx(0, "KobuTestPresenterWindow", "Video", WS_POPUP | WS_VISIBLE, 0, 0, 120, 90, nullptr,
                               nullptr, nullptr, nullptr);
    KobuUiPump();
    return hwnd;
}

QImage Grab(HWND hwnd)
{
    KobuUiPump();
    QWidget* w = KobuWidgetOf(hwnd);
    return w ? w->grab().toImage() : QImage();
}

// A 4 x 2 picture: its top row red, its bottom row blue.
std::vector<BYTE> RedOverBlue()
{
    std::vector<BYTE> bits(4 * 2 * 4, 0);
    for (int x = 0; x < 4; ++x) {
        bits[size_t(x) * 4 + 2] = 255;        // red, top row
        bits[16 + size_t(x) * 4 + 0] = 255;   // blue, bottom row
    }
    return bits;
}

KobuVideoPicture Picture(const std::vector<BYTE>& bits)
{
    KobuVideoPicture p;
    p.bits = bits.data();
    p.width = 4;
    p.height = 2;
    p.stride = 16;
    p.source = RECT{0, 0, 4, 2};
    p.area = RECT{10, 10, 110, 80};
    p.destination = RECT{20, 10, 100, 80};
    p.border = RGB(0, 255, 0);
    return p;
}

} // namespace

TEST(VideoPresenterUi, PicturesFromAStreamingThreadDrawAtTheirDestination)
{
    KobuUiPump();   // binds the layer (and its presenter) before the first window
    KobuVideoPresenter* presenter = KobuGetVideoPresenter();
    ASSERT_NE(presenter, nullptr);
    HWND hwnd = MakeWindow();
    ASSERT_NE(hwnd, nullptr);
    const auto bits = RedOverBlue();
    std::thread streaming([&] { presenter->Present(hwnd, Picture(bits)); });
    streaming.join();

    QImage shot = Grab(hwnd);
    ASSERT_FALSE(shot.isNull());
    shot.save(QString::fromStdString(KobuScreenshotPath("video-presenter.png")));
    const QColor top = shot.pixelColor(60, 12), bottom = shot.pixelColor(60, 77);
    EXPECT_GT(top.red(), 200);
    EXPECT_LT(top.blue(), 60);
    EXPECT_GT(bottom.blue(), 200);
    EXPECT_LT(bottom.red(), 60);
    // The border colour beside the picture, the window's own painting outside the area.
    EXPECT_EQ(shot.pixelColor(15, 40), QColor(0, 255, 0));
    EXPECT_EQ(shot.pixelColor(105, 40), QColor(0, 255, 0));
    EXPECT_EQ(shot.pixelColor(5, 5), QColor(255, 255, 255));

    // The window paints over everything: the picture is drawn again above it.
    const int paints = g_paints;
    InvalidateRect(hwnd, nullptr, TRUE);
    shot = Grab(hwnd);
    EXPECT_GT(g_paints, paints);
    EXPECT_GT(shot.pixelColor(60, 12).red(), 200);
    EXPECT_EQ(shot.pixelColor(5, 5), QColor(255, 255, 255));

    // Once the renderer has gone the window's own painting shows.
    std::thread leaving([&] { presenter->Detach(hwnd); });
    leaving.join();
    shot = Grab(hwnd);
    EXPECT_EQ(shot.pixelColor(60, 12), QColor(255, 255, 255));
    EXPECT_EQ(shot.pixelColor(15, 40), QColor(255, 255, 255));
    DestroyWindow(hwnd);
}

TEST(VideoPresenterUi, OnlyTheSourcePartIsScaledIntoTheDestination)
{
    KobuUiPump();
    HWND hwnd = MakeWindow();
    const auto bits = RedOverBlue();
    KobuVideoPicture p = Picture(bits);
    p.source = RECT{0, 1, 4, 2};   // the blue row only
    KobuGetVideoPresenter()->Present(hwnd, p);   // from the window's own thread: drawn at once
    QImage shot = Grab(hwnd);
    EXPECT_GT(shot.pixelColor(60, 12).blue(), 200);
    EXPECT_GT(shot.pixelColor(60, 77).blue(), 200);
    DestroyWindow(hwnd);
    KobuUiPump();
    // A picture for a window that went is ignored.
    KobuGetVideoPresenter()->Present(hwnd, p);
    KobuUiPump();
}

TEST(VideoPresenterUi, AMoveToAnotherScreenIsADisplayChange)
{
    KobuUiPump();
    HWND hwnd = MakeWindow();
    const auto bits = RedOverBlue();
    KobuGetVideoPresenter()->Present(hwnd, Picture(bits));
    KobuUiPump();
    static std::vector<HWND> changed;
    changed.clear();
    const auto renderersSink = kobu::video::g_displayChanged.load();
    KobuSetVideoDisplayChangedSink([](HWND w) { changed.push_back(w); });
    QWidget* widget = KobuWidgetOf(hwnd);
    ASSERT_NE(widget, nullptr);
    ASSERT_NE(widget->window()->windowHandle(), nullptr);
    Q_EMIT widget->window()->windowHandle()->screenChanged(widget->screen());
    KobuSetVideoDisplayChangedSink(renderersSink);
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0], hwnd);
    DestroyWindow(hwnd);
}

// Pictures played one after another each show, though the presenter fills its previous copies
// again; a picture presented again (by its number) keeps showing where it is placed now.
TEST(VideoPresenterUi, EveryNewPictureShowsAndOnePresentedAgainMoves)
{
    KobuUiPump();
    HWND hwnd = MakeWindow();
    struct Frame {
        uint64_t serial;
        BYTE blue, green, red;
    };
    const Frame frames[] = {{101, 0, 0, 255}, {102, 255, 0, 0}, {103, 0, 255, 0}, {104, 255, 255, 255}, {105, 0, 0, 255}};
    std::vector<BYTE> bits(4 * 2 * 4);
    for (const Frame& f : frames) {
        for (size_t i = 0; i < bits.size(); i += 4) {
            bits[i] = f.blue;
            bits[i + 1] = f.green;
            bits[i + 2] = f.red;
        }
        KobuVideoPicture p = Picture(bits);
        p.serial = f.serial;
        std::thread streaming([&] { KobuGetVideoPresenter()->Present(hwnd, p); });
        streaming.join();
        const QImage shot = Grab(hwnd);
        EXPECT_EQ(shot.pixelColor(60, 40), QColor(f.red, f.green, f.blue)) << f.serial;
    }
    // The last picture again, its memory changed meanwhile: the copy already made is what shows,
    // now at the left of the area.
    std::fill(bits.begin(), bits.end(), BYTE(0));
    KobuVideoPicture again = Picture(bits);
    again.serial = 105;
    again.destination = RECT{10, 10, 50, 80};
    KobuGetVideoPresenter()->Present(hwnd, again);
    const QImage shot = Grab(hwnd);
    EXPECT_EQ(shot.pixelColor(30, 40), QColor(255, 0, 0));
    EXPECT_EQ(shot.pixelColor(80, 40), QColor(0, 255, 0));   // the border where the picture was
    DestroyWindow(hwnd);
}

// A picture shown smaller than it is looks as the window scaling it itself would draw it, pixel for
// pixel, placed anew at another size too; one shown larger is drawn from the picture as it is.
TEST(VideoPresenterUi, APictureShownSmallerLooksAsTheWindowWouldScaleIt)
{
    KobuUiPump();
    HWND hwnd = MakeWindow();
    const int w = 64, h = 48;
    std::vector<BYTE> bits(size_t(w) * size_t(h) * 4);
    uint32_t seed = 99;
    for (size_t i = 0; i < bits.size(); i += 4) {
        seed = seed * 1664525u + 1013904223u;
        bits[i] = BYTE(seed >> 8);
        bits[i + 1] = BYTE(seed >> 16);
        bits[i + 2] = BYTE(seed >> 24);
        bits[i + 3] = 255;
    }
    const QImage source(bits.data(), w, h, w * 4, QImage::Format_RGB32);
    KobuVideoPicture p;
    p.bits = bits.data();
    p.width = w;
    p.height = h;
    p.stride = w * 4;
    p.source = RECT{0, 0, w, h};
    p.area = RECT{0, 0, 120, 90};
    p.border = RGB(0, 0, 0);
    p.serial = 7001;
    const RECT places[] = {{30, 20, 62, 44}, {5, 7, 53, 43}, {0, 0, 120, 90}};
    for (const RECT& place : places) {
        p.destination = place;
        std::thread streaming([&] { KobuGetVideoPresenter()->Present(hwnd, p); });
        streaming.join();
        const QImage shot = Grab(hwnd);
        ASSERT_FALSE(shot.isNull());
        QImage expected(shot.size(), shot.format());
        expected.fill(Qt::black);
        {
            QPainter painter(&expected);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(QRect(place.left, place.top, place.right - place.left, place.bottom - place.top), source);
        }
        int wrong = 0;
        for (int y = place.top; y < place.bottom && wrong < 5; ++y)
            for (int x = place.left; x < place.right && wrong < 5; ++x)
                if (shot.pixel(x, y) != expected.pixel(x, y)) {
                    ADD_FAILURE() << "at " << x << "," << y << " in " << place.right - place.left << "x"
                                  << place.bottom - place.top << ": " << std::hex << shot.pixel(x, y) << " not "
                                  << expected.pixel(x, y);
                    ++wrong;
                }
    }
    DestroyWindow(hwnd);
}
