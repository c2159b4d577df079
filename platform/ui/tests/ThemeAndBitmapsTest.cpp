// Visual styles (the toolbar button part and the module that exports it), mapped bitmaps, the
// bitmap button, and the trackbar's channel that the thumb travels along.

#include "gdi/GdiQt.h"
#include "ui/AfxCmn.h"
#include "ui/AfxExt.h"
#include "ui/UiTest.h"
#include "ui/UxTheme.h"
#include "win32/Kernel.h"

#include <QImage>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

// A 32-bit memory picture with a device context on it.
struct Canvas {
    explicit Canvas(int w, int h, COLORREF fill = RGB(1, 2, 3))
    {
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        bi.bmiHeader.biWidth = w;
        // A negative height makes the rows run from the top down, so the first row in bits is the
        // top one.
        bi.bmiHeader.biHeight = -h;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        bitmap = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        dc = CreateCompatibleDC(nullptr);
        old = SelectObject(dc, bitmap);
        RECT rc{0, 0, w, h};
        // The fill colour is what tests compare with to see that a pixel was not drawn on.
        HBRUSH b = CreateSolidBrush(fill);
        FillRect(dc, &rc, b);
        DeleteObject(b);
    }
    ~Canvas()
    {
        // The bitmap has to be taken out of the device context before it is deleted, since GDI
        // does not delete a bitmap that is still selected.
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(bitmap);
    }
    COLORREF At(int x, int y) const { return GetPixel(dc, x, y); }

    HBITMAP bitmap = nullptr;
    void* bits = nullptr;
    HDC dc = nullptr;
    HGDIOBJ old = nullptr;
};

class ThemeUi : public testing::Test {
protected:
    void SetUp() override
    {
        KobuUiPump();
        KobuSetVisualStyles(true);
    }
    // The setting outlives a test, so it is switched back on here, even when an assertion ended
    // the test early.
    void TearDown() override { KobuSetVisualStyles(true); }
};

} // namespace

TEST_F(ThemeUi, TheThemeModuleExportsTheToolbarButton)
{
    HMODULE ux = LoadLibrary("UxTheme.dll");
    ASSERT_NE(ux, nullptr);
    using IsActive = BOOL (*)();
    using Open = HTHEME (*)(HWND, LPCTSTR);
    // GetProcAddress returns an untyped pointer, so the aliases have to match the real signatures
    // exactly.
    auto isActive = reinterpret_cast<IsActive>(GetProcAddress(ux, "IsThemeActive"));
    auto open = reinterpret_cast<Open>(GetProcAddress(ux, "OpenThemeData"));
    ASSERT_NE(isActive, nullptr);
    ASSERT_NE(open, nullptr);
    EXPECT_NE(GetProcAddress(ux, "DrawThemeParentBackground"), nullptr);
    EXPECT_TRUE(isActive());

    // The string is a list of classes separated by semicolons. "BUTTON" alone opens nothing below,
    // so it is the Toolbar entry that succeeds here.
    HTHEME theme = open(nullptr, "Button;Toolbar");
    ASSERT_NE(theme, nullptr);
    EXPECT_EQ(OpenThemeData(nullptr, "BUTTON"), nullptr);

    Canvas canvas(30, 30);
    // Right and bottom are exclusive, so the rectangle covers pixels 2 to 23: (12, 12) lies
    // inside, and (26, 26) outside shows that nothing is drawn past it.
    const RECT rc{2, 2, 24, 24};
    RECT content{};
    EXPECT_EQ(GetThemeBackgroundContentRect(theme, canvas.dc, TP_BUTTON, TS_HOT, &rc, &content), S_OK);
    // The button part has no margins, so the content gets the whole rectangle.
    EXPECT_TRUE(EqualRect(&content, &rc));
    // The normal look is the parent's background; the hot and pressed looks are drawn over it.
    EXPECT_EQ(DrawThemeBackground(theme, canvas.dc, TP_BUTTON, TS_NORMAL, &rc, nullptr), S_OK);
    EXPECT_EQ(canvas.At(12, 12), RGB(1, 2, 3));
    EXPECT_EQ(DrawThemeBackground(theme, canvas.dc, TP_BUTTON, TS_HOT, &rc, nullptr), S_OK);
    const COLORREF hot = canvas.At(12, 12);
    EXPECT_NE(hot, RGB(1, 2, 3));
    EXPECT_EQ(canvas.At(26, 26), RGB(1, 2, 3));
    EXPECT_EQ(DrawThemeBackground(theme, canvas.dc, TP_BUTTON, TS_PRESSED, &rc, nullptr), S_OK);
    EXPECT_NE(canvas.At(12, 12), hot);
    EXPECT_EQ(DrawThemeBackground(theme, canvas.dc, TP_SEPARATOR, TS_NORMAL, &rc, nullptr), E_INVALIDARG);
    EXPECT_EQ(CloseThemeData(theme), S_OK);
    // A closed handle is recognised as such: closing it again or drawing with it gives E_HANDLE.
    EXPECT_EQ(CloseThemeData(theme), E_HANDLE);
    EXPECT_EQ(DrawThemeBackground(theme, canvas.dc, TP_BUTTON, TS_HOT, &rc, nullptr), E_HANDLE);
}

TEST_F(ThemeUi, WithoutVisualStylesNoThemeOpens)
{
    KobuSetVisualStyles(false);
    EXPECT_FALSE(IsAppThemed());
    EXPECT_FALSE(IsThemeActive());
    EXPECT_EQ(OpenThemeData(nullptr, "TOOLBAR"), nullptr);
}

TEST_F(ThemeUi, ParentBackgroundIsTheParentsButtonBrush)
{
    CWnd host;
    HBRUSH green = CreateSolidBrush(RGB(10, 200, 30));
    // The window is created without WS_VISIBLE, so it has not painted when the first check runs.
    // Its class erases the background with the green brush.
    ASSERT_TRUE(host.CreateEx(0, AfxRegisterWndClass(0, nullptr, green), "Host", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100,
                              nullptr, nullptr));
    CButton button;
    ASSERT_TRUE(button.Create("B", WS_CHILD | WS_VISIBLE, CRect(10, 10, 40, 40), &host, 5));
    Canvas canvas(30, 30);
    const RECT rc{0, 0, 30, 30};
    // Before the parent painted: the face colour.
    EXPECT_EQ(DrawThemeParentBackground(button.m_hWnd, canvas.dc, &rc), S_OK);
    EXPECT_EQ(canvas.At(5, 5), GetSysColor(COLOR_3DFACE));
    // Afterwards what it painted.
    host.ShowWindow(SW_SHOW);
    KobuUiPump();
    // Any painting still pending has to be done now, because the next call is expected to deliver
    // what the parent painted.
    host.UpdateWindow();
    EXPECT_EQ(DrawThemeParentBackground(button.m_hWnd, canvas.dc, &rc), S_OK);
    EXPECT_EQ(canvas.At(5, 5), RGB(10, 200, 30));
    host.DestroyWindow();
    // The window class uses the brush, so it is deleted only after the window is gone.
    DeleteObject(green);
}

namespace {

// A picture registered as a bitmap resource for the duration of a test.
UINT RegisterPicture(UINT id, const QImage& image)
{
    // The pictures live as long as the process that registered them.
    static struct Folder {
        // The process id in the name keeps test programs that run side by side from sharing a
        // folder. The static is built on the first call and removed when the process exits.
        Folder() : path((std::filesystem::temp_directory_path() / ("kobu-bitmaps-" + std::to_string(::getpid()))).string())
        {
            std::filesystem::create_directories(path);
        }
        ~Folder()
        {
            // With an error code remove_all reports failure instead of throwing, which a
            // destructor must not do.
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
        std::string path;
    } folder;
    static std::vector<std::string> paths;
    paths.push_back(folder.path + "/" + std::to_string(id) + ".png");
    image.save(QString::fromStdString(paths.back()));
    KobuRegisterImage(KobuImageResource{id, IMAGE_BITMAP, paths.back().c_str()});
    return id;
}

QImage Filled(int w, int h, QRgb color)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

} // namespace

TEST_F(ThemeUi, MappedBitmapReplacesExactColoursOnly)
{
    QImage image(4, 1, QImage::Format_RGB32);
    image.setPixel(0, 0, qRgb(212, 208, 200));
    image.setPixel(1, 0, qRgb(128, 128, 128));
    // This is one step of red away from the grey before it and has to come out unchanged, which
    // rules out matching by nearness.
    image.setPixel(2, 0, qRgb(129, 128, 128));
    image.setPixel(3, 0, qRgb(0, 0, 0));
    const UINT id = RegisterPicture(61001, image);
    COLORMAP map[] = {{RGB(212, 208, 200), RGB(10, 20, 30)}, {RGB(128, 128, 128), RGB(40, 50, 60)}};
    HBITMAP mapped = CreateMappedBitmap(nullptr, id, 0, map, 2);
    ASSERT_NE(mapped, nullptr);
    const QImage out = kobu::gdi::BitmapToImage(mapped);
    // QRgb holds red in the high byte and COLORREF in the low one: 10, 20, 30 is 0x0A141E in the
    // first and 0x1E140A in the second. The expected values are therefore written with qRgb, and
    // the mask drops the alpha byte.
    EXPECT_EQ(out.pixel(0, 0) & 0xFFFFFF, qRgb(10, 20, 30) & 0xFFFFFF);
    EXPECT_EQ(out.pixel(1, 0) & 0xFFFFFF, qRgb(40, 50, 60) & 0xFFFFFF);
    EXPECT_EQ(out.pixel(2, 0) & 0xFFFFFF, qRgb(129, 128, 128) & 0xFFFFFF);
    EXPECT_EQ(out.pixel(3, 0) & 0xFFFFFF, 0u);
    DeleteObject(mapped);
    // Without a map the button colours come in.
    HBITMAP standard = CreateMappedBitmap(nullptr, id, 0, nullptr, 0);
    const QImage std = kobu::gdi::BitmapToImage(standard);
    // The standard mapping turns black into the button text colour and the 128 grey into the
    // button shadow, so the expected values are read from the system colours.
    const COLORREF text = GetSysColor(COLOR_BTNTEXT), shadow = GetSysColor(COLOR_BTNSHADOW);
    EXPECT_EQ(std.pixel(3, 0) & 0xFFFFFF, qRgb(GetRValue(text), GetGValue(text), GetBValue(text)) & 0xFFFFFF);
    EXPECT_EQ(std.pixel(1, 0) & 0xFFFFFF, qRgb(GetRValue(shadow), GetGValue(shadow), GetBValue(shadow)) & 0xFFFFFF);
    DeleteObject(standard);
    // No picture is registered under this id, so there is no bitmap to map.
    EXPECT_EQ(CreateMappedBitmap(nullptr, 61999, 0, map, 2), nullptr);
}

TEST_F(ThemeUi, BitmapButtonShowsTheBitmapOfItsState)
{
    // Each state gets one solid colour, so a single pixel tells which bitmap was drawn.
    const UINT up = RegisterPicture(61010, Filled(30, 20, qRgb(200, 0, 0)));
    const UINT down = RegisterPicture(61011, Filled(30, 20, qRgb(0, 200, 0)));
    const UINT disabled = RegisterPicture(61012, Filled(30, 20, qRgb(0, 0, 200)));
    CWnd host;
    ASSERT_TRUE(host.CreateEx(0, nullptr, "Host", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr));
    CBitmapButton button;
    ASSERT_TRUE(button.Create("", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, CRect(10, 10, 20, 20), &host, 7));
    // The order is up, down, focus, disabled. The 0 leaves out the focus bitmap, and a focused
    // button then shows the up one.
    EXPECT_TRUE(button.LoadBitmaps(up, down, 0, disabled));
    // The button was created 10 by 10; this gives it the 30 by 20 of its bitmap.
    button.SizeToContent();
    CRect rc;
    button.GetClientRect(&rc);
    EXPECT_EQ(rc.Width(), 30);
    EXPECT_EQ(rc.Height(), 20);
    // Calls DrawItem directly with a hand-made structure on a fresh canvas, so each state is drawn
    // without showing the window or going through a paint.
    auto drawn = [&](UINT state) {
        Canvas canvas(30, 20);
        DRAWITEMSTRUCT dis{};
        dis.CtlType = ODT_BUTTON;
        dis.itemState = state;
        dis.hDC = canvas.dc;
        dis.rcItem = RECT{0, 0, 30, 20};
        button.DrawItem(&dis);
        return canvas.At(15, 10);
    };
    EXPECT_EQ(drawn(0), RGB(200, 0, 0));
    EXPECT_EQ(drawn(ODS_SELECTED), RGB(0, 200, 0));
    EXPECT_EQ(drawn(ODS_FOCUS), RGB(200, 0, 0));
    EXPECT_EQ(drawn(ODS_DISABLED), RGB(0, 0, 200));
    EXPECT_FALSE(button.LoadBitmaps(61998));
    host.DestroyWindow();
}

TEST_F(ThemeUi, TrackbarThumbTravelsHalfAThumbInsideItsChannel)
{
    CWnd host;
    ASSERT_TRUE(host.CreateEx(0, nullptr, "Host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 80, nullptr, nullptr));
    CSliderCtrl slider;
    ASSERT_TRUE(slider.Create(WS_CHILD | WS_VISIBLE, CRect(5, 5, 305, 41), &host, 9));
    slider.SetRange(0, 1000);
    CRect channel, thumb;
    slider.GetChannelRect(&channel);
    // Both ends and the middle are checked. For example, a channel from 10 to 290 with a thumb 11
    // wide has half = 6 and 280 - 12 = 268 of travel, so the centre is expected at 16, 150 and
    // 284.
    for (int pos : {0, 500, 1000}) {
        slider.SetPos(pos);
        slider.GetThumbRect(&thumb);
        const int half = (thumb.Width() + 1) / 2;
        // The multiplication comes before the division, because pos / 1000 alone would be 0 for
        // every position below the maximum.
        const int expected = channel.left + half + (channel.Width() - 2 * half) * pos / 1000;
        // One pixel either way allows for integer rounding, and the streamed pos names the
        // position that failed.
        EXPECT_NEAR((thumb.left + thumb.right) / 2, expected, 1) << pos;
    }
    host.DestroyWindow();
}
