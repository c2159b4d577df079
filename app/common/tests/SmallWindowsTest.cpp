// The small window classes: the off-screen device context, the flicker-free static, the size grip
// and the video window with and without a graph.

#include "app/common/Grippie.h"
#include "app/common/MyMemDC.h"
#include "app/common/NoFlickerStatic.h"
#include "app/common/VRWindow.h"
#include "core/graph/GraphHolder.h"
#include "ui/UiTest.h"

#include <QImage>

#include <gtest/gtest.h>

namespace {

// A 32-bit memory picture with a device context on it.
struct Canvas {
    // The bitmap stays selected into the context for the canvas's whole life, and the handle it
    // displaced is kept in old so that the destructor can put it back.
    Canvas(int w, int h, COLORREF fill)
    {
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        bi.bmiHeader.biWidth = w;
        // A negative height stores the rows top-down in memory, with row 0 first.
        bi.bmiHeader.biHeight = -h;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        void* bits = nullptr;
        bitmap = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        dc.CreateCompatibleDC(nullptr);
        old = ::SelectObject(dc.m_hDC, bitmap);
        // A new memory context holds a 1 by 1 monochrome bitmap, so the fill has to come after the
        // bitmap is selected.
        dc.FillSolidRect(0, 0, w, h, fill);
    }
    // A bitmap cannot be deleted while a context has it selected, so the old handle goes back
    // first, then the context goes, then the bitmap.
    ~Canvas()
    {
        ::SelectObject(dc.m_hDC, old);
        dc.DeleteDC();
        DeleteObject(bitmap);
    }
    COLORREF At(int x, int y) const { return ::GetPixel(dc.m_hDC, x, y); }

    HBITMAP bitmap = nullptr;
    HGDIOBJ old = nullptr;
    CDC dc;
};

// Converts Qt's 0xAARRGGBB pixel to a COLORREF, which is 0x00BBGGRR, so that pictures can be
// compared with RGB and GetSysColor values. Pure red, 0xFFFF0000 in the picture, comes out as
// 0x000000FF.
COLORREF At(const QImage& image, int x, int y)
{
    const QRgb p = image.pixel(x, y);
    return RGB(qRed(p), qGreen(p), qBlue(p));
}

// Pumps messages first, so that a repaint still queued by the caller is in the picture, then reads
// the saved file back. A failed save is recorded but does not stop the test.
QImage Shot(HWND hwnd, const char* name)
{
    KobuUiPump();
    const std::string path = KobuScreenshotPath(name);
    EXPECT_TRUE(KobuSaveWindowScreenshot(hwnd, path));
    return QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_RGB32);
}

} // namespace

TEST(MyMemDCUi, PaintsOffScreenAndCopiesWhenItEnds)
{
    KobuUiPump();
    // Magenta is used neither by the drawing below nor as the expected face colour, so it marks
    // the pixels nobody touched.
    Canvas target(80, 60, RGB(255, 0, 255));
    const COLORREF face = GetSysColor(COLOR_3DFACE);
    {
        const CRect rc(10, 10, 50, 40);
        CMyMemDC mem(&target.dc, &rc);
        EXPECT_NE(mem.m_hDC, target.dc.m_hDC);
        // Drawing uses the target's coordinates: a square at (20, 20) ends up at (20, 20) on the
        // target, not shifted by the rectangle's corner at (10, 10).
        mem->FillSolidRect(20, 20, 5, 5, RGB(0, 128, 0));
        // Nothing reaches the target before the end.
        EXPECT_EQ(target.At(22, 22), RGB(255, 0, 255));
        EXPECT_EQ(mem.GetPixel(22, 22), RGB(0, 128, 0));
        // Nothing was drawn at (12, 12), so this reads the background laid down when mem was
        // constructed.
        EXPECT_EQ(mem.GetPixel(12, 12), face);
    }
    // The copy is made by the destructor of mem, which has run by now.
    EXPECT_EQ(target.At(22, 22), RGB(0, 128, 0));
    EXPECT_EQ(target.At(12, 12), face);
    // The right and bottom edges are exclusive: the rectangle covers x 10 to 49 and y 10 to 39, so
    // (49, 39) is its last pixel and (50, 40) lies outside.
    EXPECT_EQ(target.At(49, 39), face);
    EXPECT_EQ(target.At(50, 40), RGB(255, 0, 255));
    EXPECT_EQ(target.At(5, 5), RGB(255, 0, 255));

    // Without a rectangle the target's clip box is painted.
    target.dc.IntersectClipRect(0, 0, 30, 30);
    {
        CMyMemDC mem(&target.dc);
        mem->FillSolidRect(0, 0, 3, 3, RGB(0, 0, 200));
    }
    // The clip is lifted before reading, because GetPixel gives CLR_INVALID for a point outside
    // the clip region and (60, 50) is outside the 30 by 30 one.
    target.dc.SelectClipRgn(nullptr);
    EXPECT_EQ(target.At(1, 1), RGB(0, 0, 200));
    EXPECT_EQ(target.At(29, 29), face);
    EXPECT_EQ(target.At(60, 50), RGB(255, 0, 255));
}

TEST(MyMemDCUi, DrawsStraightOntoAPrinter)
{
    KobuUiPump();
    Canvas printer(40, 40, RGB(255, 255, 255));
    // The flag alone makes this a printer for CMyMemDC; underneath it is still a bitmap, so the
    // result can be read back.
    printer.dc.m_bPrinting = TRUE;
    {
        const CRect rc(0, 0, 20, 20);
        CMyMemDC mem(&printer.dc, &rc);
        // The handle is shared, not a second one, which is why the red square can be read from the
        // printer before mem ends.
        EXPECT_EQ(mem.m_hDC, printer.dc.m_hDC);
        EXPECT_TRUE(mem.IsPrinting());
        mem->FillSolidRect(5, 5, 4, 4, RGB(200, 0, 0));
        EXPECT_EQ(printer.At(6, 6), RGB(200, 0, 0));
    }
    // The printer's context is still the caller's.
    EXPECT_EQ(printer.At(1, 1), GetSysColor(COLOR_3DFACE));
    // Drawing after mem is gone shows that its destructor left the borrowed handle usable.
    printer.dc.FillSolidRect(30, 30, 2, 2, RGB(1, 2, 3));
    EXPECT_EQ(printer.At(30, 30), RGB(1, 2, 3));
}

TEST(NoFlickerStaticUi, RepaintsOnEverySetText)
{
    KobuUiPump();
    CWnd host;
    ASSERT_TRUE(host.CreateEx(0, nullptr, "Status", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 260, 90, nullptr, nullptr));
    CNoFlickerStatic left, centre;
    ASSERT_TRUE(left.Create("", WS_CHILD | WS_VISIBLE | SS_LEFT, CRect(10, 10, 250, 30), &host, 1010));
    ASSERT_TRUE(centre.Create("", WS_CHILD | WS_VISIBLE | SS_CENTER, CRect(10, 40, 250, 60), &host, 1011));
    for (CNoFlickerStatic* s : {&left, &centre})
        s->SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
    // The alignment style has become a DrawText format before any text is set: SS_LEFT gives
    // DT_LEFT and SS_CENTER gives DT_CENTER.
    EXPECT_EQ(left.m_nFormat, static_cast<UINT>(DT_LEFT));
    EXPECT_EQ(centre.m_nFormat, static_cast<UINT>(DT_CENTER));

    left.SetInitialText("00:00:00:00");
    // Painting what is pending empties the update region, so the next check sees just what the
    // second SetInitialText invalidates, which must be nothing.
    KobuUiPump();
    left.SetInitialText("00:00:01:00");
    CRect update;
    EXPECT_FALSE(left.GetUpdateRect(&update));
    EXPECT_EQ(left.m_strText, CString("00:00:01:00"));
    // The text is the one already stored, yet SetText must still ask for a repaint.
    left.SetText("00:00:01:00");
    EXPECT_TRUE(left.GetUpdateRect(&update));
    KobuUiPump();
    left.SetText("Capturing");
    EXPECT_EQ(left.m_strText, CString("Capturing"));
    EXPECT_TRUE(left.GetUpdateRect(&update));

    centre.SetText("Signal");
    Shot(host.m_hWnd, "no-flicker-static.png");
    const QImage c = Shot(centre.m_hWnd, "no-flicker-static-centre.png");
    // The two start crossed over, so if no dark pixel is found last stays below first and the
    // ASSERT_GE stops the test.
    int first = c.width(), last = -1;
    for (int y = 0; y < c.height(); ++y)
        for (int x = 0; x < c.width(); ++x)
            if (qGray(c.pixel(x, y)) < 100) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
    ASSERT_GE(last, first);
    // The middle of the ink may be 3 pixels off the middle of the control: in a picture 240 wide,
    // from 117 to 123.
    EXPECT_NEAR((first + last) / 2, c.width() / 2, 3);
    // The background is the face colour.
    EXPECT_EQ(At(c, 1, 1), GetSysColor(COLOR_3DFACE));
    host.DestroyWindow();
}

namespace {

class GripHost : public CWnd {
public:
    CGrippie grip;

protected:
    void OnSize(UINT nType, int cx, int cy)
    {
        CWnd::OnSize(nType, cx, cy);
        // A size message can arrive while the host is being created, before Attach, so Reposition
        // has to accept a grip that has no window yet.
        grip.Reposition();
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(GripHost, CWnd)
    ON_WM_SIZE()
END_MESSAGE_MAP()

} // namespace

TEST(GrippieUi, StaysInTheCornerAndShowsTheSizingCursor)
{
    KobuUiPump();
    GripHost host;
    ASSERT_TRUE(host.CreateEx(0, nullptr, "Batch", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr));
    host.grip.Attach(&host);
    ASSERT_NE(host.grip.m_hWnd, nullptr);
    EXPECT_EQ(host.grip.m_pParent, &host);
    EXPECT_TRUE(host.grip.GetStyle() & SBS_SIZEGRIP);
    EXPECT_EQ(host.grip.GetDlgCtrlID(), 0);
    // GetWindowRect answers in screen coordinates, so the grip's rectangle is mapped into the host
    // before it is compared with the client area.
    auto corner = [&] {
        CRect client, grip;
        host.GetClientRect(&client);
        host.grip.GetWindowRect(&grip);
        host.ScreenToClient(&grip);
        EXPECT_EQ(grip.right, client.right);
        EXPECT_EQ(grip.bottom, client.bottom);
        EXPECT_EQ(grip.Width(), GetSystemMetrics(SM_CXVSCROLL));
        EXPECT_EQ(grip.Height(), GetSystemMetrics(SM_CYHSCROLL));
    };
    corner();
    // The sizes grow, shrink and grow again, so the grip has to follow the corner in both
    // directions.
    for (CSize size : {CSize(420, 260), CSize(250, 150), CSize(600, 400)}) {
        host.SetWindowPos(nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER);
        KobuUiPump();
        corner();
    }
    Shot(host.m_hWnd, "grippie.png");

    EXPECT_TRUE(host.grip.SendMessage(WM_SETCURSOR, reinterpret_cast<WPARAM>(host.grip.m_hWnd), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)));
    EXPECT_EQ(GetCursor(), LoadCursor(nullptr, IDC_SIZENWSE));
    // The arrow is set first so that a change can be noticed: this time the message names the
    // host's window, and the grip must leave the cursor alone.
    SetCursor(LoadCursor(nullptr, IDC_ARROW));
    host.grip.SendMessage(WM_SETCURSOR, reinterpret_cast<WPARAM>(host.m_hWnd), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    EXPECT_EQ(GetCursor(), LoadCursor(nullptr, IDC_ARROW));

    // Without a parent there is no grip.
    CGrippie none;
    none.Attach(nullptr);
    EXPECT_EQ(none.m_hWnd, nullptr);
    none.Reposition();
    host.DestroyWindow();
}

namespace {

// A windowless renderer that paints its "frame" green.
class FakeWindowless final : public IVMRWindowlessControl9 {
public:
    int repaints = 0;
    HWND lastWindow = nullptr;

    // As COM asks, a successful answer carries a reference and a refused one sets the pointer to
    // null.
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_IVMRWindowlessControl9) {
            *ppv = this;
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    // The object lives on the test's stack, so Release merely counts and deletes nothing at 0.
    ULONG Release() override { return --refs; }
    HRESULT GetNativeVideoSize(LONG*, LONG*, LONG*, LONG*) override { return E_NOTIMPL; }
    HRESULT GetMinIdealVideoSize(LONG*, LONG*) override { return E_NOTIMPL; }
    HRESULT GetMaxIdealVideoSize(LONG*, LONG*) override { return E_NOTIMPL; }
    HRESULT SetVideoPosition(const RECT*, const RECT*) override { return S_OK; }
    HRESULT GetVideoPosition(RECT*, RECT*) override { return E_NOTIMPL; }
    HRESULT GetAspectRatioMode(DWORD*) override { return E_NOTIMPL; }
    HRESULT SetAspectRatioMode(DWORD) override { return S_OK; }
    HRESULT SetVideoClippingWindow(HWND) override { return S_OK; }
    HRESULT RepaintVideo(HWND hwnd, HDC hdc) override
    {
        ++repaints;
        lastWindow = hwnd;
        RECT rc;
        GetClientRect(hwnd, &rc);
        HBRUSH green = CreateSolidBrush(RGB(0, 170, 0));
        FillRect(hdc, &rc, green);
        DeleteObject(green);
        return S_OK;
    }
    HRESULT DisplayModeChanged() override { return S_OK; }
    HRESULT GetCurrentImage(BYTE**) override { return E_NOTIMPL; }
    HRESULT SetBorderColor(COLORREF) override { return S_OK; }
    HRESULT GetBorderColor(COLORREF*) override { return E_NOTIMPL; }

    ULONG refs = 1;
};

// Matches are exact, so a result of width times height means one solid colour and 0 means the
// colour is absent.
int CountColor(const QImage& image, COLORREF color)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += At(image, x, y) == color;
    return n;
}

} // namespace

TEST(VRWindowUi, IsBlackWithoutAGraphAndLeavesPaintingToTheRenderer)
{
    KobuUiPump();
    CWnd host;
    ASSERT_TRUE(host.CreateEx(0, nullptr, "Video", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 340, 260, nullptr, nullptr));
    CVRWindow video;
    ASSERT_TRUE(video.Create("", WS_CHILD | WS_VISIBLE | SS_BLACKRECT, CRect(10, 10, 330, 250), &host, 1020));
    const QImage empty = Shot(video.m_hWnd, "vr-window-empty.png");
    EXPECT_EQ(CountColor(empty, RGB(0, 0, 0)), empty.width() * empty.height());

    FakeWindowless renderer;
    CGraphHolder graph;
    graph.m_hVideoWnd = video.m_hWnd;
    graph.m_hOwnerWnd = host.m_hWnd;
    graph.m_pVideoWC9 = &renderer;
    // Counts the pointer handed to the graph; the Release at the end of the test is its
    // counterpart.
    renderer.AddRef();
    video.m_pGraph = &graph;
    // TRUE asks for an erase as well, so black that the renderer failed to cover would lower the
    // count of green pixels.
    video.Invalidate(TRUE);
    const QImage playing = Shot(video.m_hWnd, "vr-window-playing.png");
    EXPECT_GT(renderer.repaints, 0);
    EXPECT_EQ(renderer.lastWindow, video.m_hWnd);
    EXPECT_EQ(CountColor(playing, RGB(0, 170, 0)), playing.width() * playing.height());

    // Resized while a graph is open: the renderer paints the new area, nothing black shows.
    const int before = renderer.repaints;
    // The window shrinks from 320 by 240 and grows back before messages are pumped, so the last 20
    // columns and 10 rows are newly exposed.
    video.SetWindowPos(nullptr, 0, 0, 300, 230, SWP_NOMOVE | SWP_NOZORDER);
    video.SetWindowPos(nullptr, 0, 0, 320, 240, SWP_NOMOVE | SWP_NOZORDER);
    const QImage resized = Shot(video.m_hWnd, "vr-window-resized.png");
    EXPECT_GT(renderer.repaints, before);
    EXPECT_EQ(CountColor(resized, RGB(0, 0, 0)), 0);
    EXPECT_EQ(resized.width(), 320);

    // Released: black again.
    video.m_pGraph = nullptr;
    video.Invalidate(TRUE);
    const QImage released = Shot(video.m_hWnd, "vr-window-released.png");
    EXPECT_EQ(CountColor(released, RGB(0, 0, 0)), released.width() * released.height());
    graph.m_pVideoWC9 = nullptr;
    renderer.Release();
    host.DestroyWindow();
}
