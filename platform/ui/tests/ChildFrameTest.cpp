// Child windows that paint themselves still show the border their styles ask for.

#include "ui/AfxWin.h"
#include "ui/UiTest.h"

#include <QImage>

#include <gtest/gtest.h>

namespace {

// Paints its client area in one flat colour, so a pixel of another colour at the edge of a
// screenshot must come from the border.
class SolidChild : public CWnd {
protected:
    void OnPaint()
    {
        CPaintDC dc(this);
        CRect rc;
        // The client rectangle leaves out the border, so this fill alone can't cover it.
        GetClientRect(&rc);
        dc.FillSolidRect(&rc, RGB(30, 160, 90));
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(SolidChild, CWnd)
    ON_WM_PAINT()
END_MESSAGE_MAP()

COLORREF At(const QImage& image, int x, int y)
{
    const QRgb p = image.pixel(x, y);
    return RGB(qRed(p), qGreen(p), qBlue(p));
}

QImage Shot(HWND hwnd, const char* name)
{
    // Pending paint events have to run first, or the picture could show the window before it has
    // drawn itself.
    KobuUiPump();
    const std::string path = KobuScreenshotPath(name);
    EXPECT_TRUE(KobuSaveWindowScreenshot(hwnd, path));
    return QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_RGB32);
}

} // namespace

TEST(ChildFrameUi, SelfPaintedChildrenShowTheirBorders)
{
    KobuUiPump();
    CWnd host;
    ASSERT_TRUE(host.CreateEx(0, nullptr, "Frames", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100, nullptr, nullptr));
    SolidChild plain, border, statics, client;
    ASSERT_TRUE(plain.CreateEx(0, nullptr, "", WS_CHILD | WS_VISIBLE, CRect(5, 5, 45, 45), &host, 1));
    ASSERT_TRUE(border.CreateEx(0, nullptr, "", WS_CHILD | WS_VISIBLE | WS_BORDER, CRect(50, 5, 90, 45), &host, 2));
    ASSERT_TRUE(statics.CreateEx(WS_EX_STATICEDGE, nullptr, "", WS_CHILD | WS_VISIBLE, CRect(95, 5, 135, 45), &host, 3));
    ASSERT_TRUE(client.CreateEx(WS_EX_CLIENTEDGE, nullptr, "", WS_CHILD | WS_VISIBLE, CRect(140, 5, 180, 45), &host, 4));
    const COLORREF fill = RGB(30, 160, 90);

    // The children are 40 pixels wide and high (45 - 5), so 39 is the last row and column.
    const QImage p = Shot(plain.m_hWnd, "frame-none.png");
    EXPECT_EQ(At(p, 0, 0), fill);
    EXPECT_EQ(At(p, 39, 39), fill);

    // WS_BORDER is one pixel thick: the corners carry the frame colour and (1, 1) is already the
    // child's own fill.
    const QImage b = Shot(border.m_hWnd, "frame-border.png");
    EXPECT_EQ(At(b, 0, 0), GetSysColor(COLOR_WINDOWFRAME));
    EXPECT_EQ(At(b, 39, 39), GetSysColor(COLOR_WINDOWFRAME));
    EXPECT_EQ(At(b, 1, 1), fill);

    // The static edge looks sunken: shadow at the top left, highlight at the bottom right, one
    // pixel each.
    const QImage s = Shot(statics.m_hWnd, "frame-static-edge.png");
    EXPECT_EQ(At(s, 0, 0), GetSysColor(COLOR_3DSHADOW));
    EXPECT_EQ(At(s, 39, 39), GetSysColor(COLOR_3DHIGHLIGHT));
    EXPECT_EQ(At(s, 1, 1), fill);

    // The client edge has two rings. Pixels 0 and 1 are the outer and inner ring at the top left,
    // 38 is the inner ring at the bottom right, and the fill starts at 2.
    const QImage c = Shot(client.m_hWnd, "frame-client-edge.png");
    EXPECT_EQ(At(c, 0, 0), GetSysColor(COLOR_3DSHADOW));
    EXPECT_EQ(At(c, 1, 1), GetSysColor(COLOR_3DDKSHADOW));
    EXPECT_EQ(At(c, 38, 38), GetSysColor(COLOR_3DLIGHT));
    EXPECT_EQ(At(c, 2, 2), fill);
    host.DestroyWindow();
}
