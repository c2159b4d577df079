// A renderer's frames presented from another thread into a window and painted on WM_PAINT.

#include "ui/UiTest.h"
#include "ui/VideoPresenter.h"

#include <QImage>

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>
#include <vector>

namespace {

LRESULT VideoWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_ERASEBKGND: {
        RECT rc;
        GetClientRect(hwnd, &rc);
        FillRect(reinterpret_cast<HDC>(wParam), &rc, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        return 1;
    }
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC hdc = BeginPaint(hwnd, &ps);
        KobuPaintVideoFrame(hwnd, hdc);
        EndPaint(hwnd, &ps);
        return 0;
    }
    default:
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

} // namespace

TEST(VideoPresenterUi, FramesFromAnotherThreadPaintInTheirDestination)
{
    KobuUiPump();   // binds the layer to Qt before the first window
    WNDCLASSEX wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = VideoWndProc;
    wc.lpszClassName = "KobuTestVideoWindow";
    RegisterClassEx(&wc);
    HWND hwnd = CreateWindowEx(0, "KobuTestVideoWindow", "Video", WS_POPUP | WS_VISIBLE, 0, 0, 120, 90, nullptr, nullptr,
                               nullptr, nullptr);
    ASSERT_NE(hwnd, nullptr);
    KobuUiPump();

    // A 4 x 2 bottom-up frame: its lower half (first in memory) blue, its upper half red.
    std::vector<BYTE> bits(4 * 2 * 4);
    for (int x = 0; x < 4; ++x) {
        BYTE* bottom = bits.data() + x * 4;
        BYTE* top = bits.data() + 16 + x * 4;
        bottom[0] = 255;   // blue
        top[2] = 255;      // red
    }
    std::thread renderer([&] {
        KobuVideoFrame f;
        f.bits = bits.data();
        f.width = 4;
        f.height = 2;
        f.stride = 16;
        f.bottomUp = true;
        f.destination = RECT{20, 10, 100, 70};
        EXPECT_TRUE(KobuPresentVideoFrame(hwnd, f));
    });
    renderer.join();
    KobuUiPump();

    std::vector<BYTE> pixels;
    int w = 0, h = 0;
    ASSERT_TRUE(KobuGetVideoFrame(hwnd, pixels, w, h));
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 2);

    const auto path = std::filesystem::temp_directory_path() / "kobu-video-presenter.png";
    ASSERT_TRUE(KobuSaveWindowScreenshot(hwnd, path.string()));
    QImage shot(QString::fromStdString(path.string()));
    ASSERT_FALSE(shot.isNull());
    // A window without caption: client pixels map directly (the picture is scaled smoothly, so
    // the colours are taken near its top and bottom edges).
    const QColor top = shot.pixelColor(60, 12), bottom = shot.pixelColor(60, 67), outside = shot.pixelColor(5, 5);
    EXPECT_GT(top.red(), 200);
    EXPECT_LT(top.blue(), 60);
    EXPECT_GT(bottom.blue(), 200);
    EXPECT_LT(outside.red() + outside.green() + outside.blue(), 30);
    std::filesystem::remove(path);
    KobuClearVideoFrame(hwnd);
    EXPECT_FALSE(KobuGetVideoFrame(hwnd, pixels, w, h));
    DestroyWindow(hwnd);
}
