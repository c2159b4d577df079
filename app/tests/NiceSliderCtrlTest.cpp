// The seek slider: 64-bit positions on a 16-bit track, the marks and their flags, clicks and drags
// that jump to the point and post scroll notifications, and the marked band with its triangles.

#include "app/NiceSliderCtrl.h"
#include "shell/Shlwapi.h"
#include "ui/UiTest.h"

#include <QImage>

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace {

struct Scroll {
    UINT code;
    UINT pos;
    HWND from;
};

class ScrollHost : public CWnd {
public:
    std::vector<Scroll> scrolls;
    std::vector<UINT> Codes() const
    {
        std::vector<UINT> codes;
        for (const Scroll& s : scrolls)
            codes.push_back(s.code);
        return codes;
    }

protected:
    void OnHScroll(UINT nSBCode, UINT nPos, CScrollBar* pScrollBar)
    {
        scrolls.push_back({nSBCode, nPos, pScrollBar ? pScrollBar->m_hWnd : nullptr});
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(ScrollHost, CWnd)
    ON_WM_HSCROLL()
END_MESSAGE_MAP()

class NiceSliderCtrlUi : public testing::Test {
protected:
    void SetUp() override
    {
        KobuUiPump();
        ASSERT_TRUE(host.CreateEx(0, nullptr, "Seek", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 420, 70, nullptr, nullptr));
        ASSERT_TRUE(slider.Create(WS_CHILD | WS_VISIBLE | TBS_HORZ | TBS_BOTTOM, CRect(10, 10, 410, 48), &host, 1003));
        KobuUiPump();
    }
    void TearDown() override { host.DestroyWindow(); }

    // The client x of a track position, as the slider maps points.
    int XOf(int track)
    {
        CRect channel;
        slider.GetChannelRect(&channel);
        const int start = channel.left + slider.m_nHalfThumb, end = channel.right - slider.m_nHalfThumb;
        return start + static_cast<int>(static_cast<double>(end - start) * track / 65535.0 + 0.5);
    }
    void Post(UINT message, int x)
    {
        const int y = 15;
        slider.PostMessage(message, message == WM_LBUTTONUP ? 0 : MK_LBUTTON, MAKELPARAM(x, y));
    }

    ScrollHost host;
    CNiceSliderCtrl slider;
};

constexpr LONGLONG kMax = std::numeric_limits<LONGLONG>::max();

} // namespace

TEST_F(NiceSliderCtrlUi, MapsSixtyFourBitPositionsOntoTheTrackAndBack)
{
    EXPECT_EQ(slider.m_crBase, RGB(91, 227, 91));
    EXPECT_EQ(slider.m_crBand, ColorAdjustLuma(RGB(91, 227, 91), -210, TRUE));

    // Without a length the value is the track position itself.
    slider.SetRange(0, 2000);
    slider.SetPosition(1234);
    EXPECT_EQ(slider.GetPos(), 1234);

    struct Case {
        LONGLONG length;
        LONGLONG position;
        int track;
    };
    const Case cases[] = {
        {1000, 500, 32767},
        {1000, 1000, 65535},
        {1000, 0, 0},
        {1LL << 41, 1LL << 40, 32767},
        {kMax, kMax, 65535},
        {kMax, kMax / 2, 32767},                  // x 65535 overflows: double precision
        {kMax, 1, 0},
        {(1LL << 48) + 7, 1LL << 47, 32767},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.length << " " << c.position);
        slider.SetLength(c.length);
        EXPECT_EQ(slider.GetRangeMax(), 65535);
        slider.SetPosition(c.position);
        EXPECT_EQ(slider.GetPos(), c.track);
        // The track did not move: the kept value comes back exactly.
        EXPECT_EQ(slider.GetPosition(true), c.position);
    }

    // Track positions the user set come back in the length's units, without overflow.
    struct Back {
        LONGLONG length;
        int track;
        LONGLONG position;
    };
    const Back back[] = {
        {1000, 65535, 1000},
        {1000, 13107, 200},
        {1LL << 41, 65535, 1LL << 41},
        {kMax, 65535, kMax},
        {kMax, 1, kMax / 65535},
        {(1LL << 40) * 3, 32768, static_cast<LONGLONG>((1LL << 40) * 3.0 * 32768 / 65535)},
    };
    for (const Back& b : back) {
        SCOPED_TRACE(testing::Message() << b.length << " " << b.track);
        slider.SetLength(b.length);
        slider.SetPosition(0);
        slider.SetPos(b.track);
        EXPECT_EQ(slider.GetPosition(false), 0);
        const LONGLONG got = slider.GetPosition(true);
        EXPECT_NEAR(static_cast<double>(got), static_cast<double>(b.position), static_cast<double>(b.length) * 1e-12 + 1);
        EXPECT_GE(got, 0);
        EXPECT_EQ(slider.m_nLastTrackPos, b.track);
    }
}

TEST_F(NiceSliderCtrlUi, MarkFlagsFollowThePosition)
{
    slider.SetLength(1000);
    slider.SetPosition(1000);
    EXPECT_TRUE(slider.m_bAtMarkOut);   // no out mark: the end counts
    slider.SetMarks(250, 750);
    EXPECT_FALSE(slider.m_bAtMarkOut);
    EXPECT_FALSE(slider.m_bAtMarkIn);
    slider.SetPositionIfAtMark(600);
    EXPECT_EQ(slider.GetPosition(false), 1000);
    slider.SetPositionIfAtMark(250);
    EXPECT_EQ(slider.GetPosition(false), 250);
    EXPECT_TRUE(slider.m_bAtMarkIn);
    slider.SetPositionAtMark(750);
    EXPECT_TRUE(slider.m_bAtMarkOut);
    EXPECT_FALSE(slider.m_bAtMarkIn);
    // Without an out mark, any value at or beyond the length is at the mark.
    slider.SetMarks(250, -1);
    slider.SetPositionIfAtMark(1200);
    EXPECT_EQ(slider.GetPosition(false), 1200);
    EXPECT_TRUE(slider.m_bAtMarkOut);
    // A thumb the user moved onto a mark lights it.
    slider.SetPos(16384);
    EXPECT_EQ(slider.GetPosition(true), 250);
    EXPECT_TRUE(slider.m_bAtMarkIn);
    EXPECT_FALSE(slider.m_bAtMarkOut);
}

TEST_F(NiceSliderCtrlUi, AClickJumpsToThePointAndADragPostsItsTrack)
{
    slider.SetLength(1000);
    slider.SetPosition(0);
    const int x = XOf(49151);
    KobuTestClick(slider.m_hWnd, x, 15);
    ASSERT_EQ(host.Codes(), (std::vector<UINT>{TB_THUMBTRACK, TB_THUMBPOSITION, TB_ENDTRACK}));
    EXPECT_NEAR(slider.GetPos(), 49151, 200);
    EXPECT_EQ(host.scrolls[0].pos, static_cast<UINT>(slider.GetPos()));
    EXPECT_EQ(host.scrolls[0].from, slider.m_hWnd);
    EXPECT_NEAR(static_cast<double>(slider.GetPosition(true)), 750, 4);
    EXPECT_FALSE(slider.m_bDragging);
    EXPECT_EQ(GetCapture(), nullptr);

    // A drag: the press and every move post the track, the release ends it.
    host.scrolls.clear();
    KobuTestDrag(slider.m_hWnd, POINT{x, 15}, POINT{XOf(16384), 15}, 4);
    std::vector<UINT> codes = host.Codes();
    ASSERT_GE(codes.size(), 3u);
    EXPECT_EQ(codes[codes.size() - 2], static_cast<UINT>(TB_THUMBPOSITION));
    EXPECT_EQ(codes.back(), static_cast<UINT>(TB_ENDTRACK));
    for (size_t i = 0; i + 2 < codes.size(); ++i)
        EXPECT_EQ(codes[i], static_cast<UINT>(TB_THUMBTRACK));
    EXPECT_NEAR(slider.GetPos(), 16384, 200);
}

TEST_F(NiceSliderCtrlUi, ReleasesAtAnotherPointAndClicksOnTheThumb)
{
    slider.SetLength(1000);
    slider.SetPosition(500);
    const int at = XOf(40000);
    Post(WM_LBUTTONDOWN, at);
    Post(WM_LBUTTONUP, at);
    KobuUiPump();
    EXPECT_EQ(host.Codes(), (std::vector<UINT>{TB_THUMBTRACK, TB_THUMBPOSITION, TB_ENDTRACK}));
    host.scrolls.clear();
    // A click on the current position: nothing until the release, and nothing at all without a move.
    Post(WM_LBUTTONDOWN, at);
    KobuUiPump();
    EXPECT_TRUE(host.scrolls.empty());
    EXPECT_TRUE(slider.m_bDragging);
    Post(WM_LBUTTONUP, at);
    KobuUiPump();
    EXPECT_TRUE(host.scrolls.empty());

    // A drag whose release lands elsewhere: end, position, end.
    Post(WM_LBUTTONDOWN, at);
    Post(WM_LBUTTONUP, XOf(60000));
    KobuUiPump();
    EXPECT_EQ(host.Codes(), (std::vector<UINT>{TB_ENDTRACK, TB_THUMBPOSITION, TB_ENDTRACK}));

    // Points beyond the ends hold the track's ends.
    host.scrolls.clear();
    Post(WM_LBUTTONDOWN, 0);
    Post(WM_MOUSEMOVE, 5000);
    Post(WM_LBUTTONUP, 5000);
    KobuUiPump();
    EXPECT_EQ(slider.GetPos(), 65535);
    EXPECT_EQ(host.Codes(), (std::vector<UINT>{TB_THUMBTRACK, TB_THUMBTRACK, TB_THUMBPOSITION, TB_ENDTRACK}));
    EXPECT_EQ(host.scrolls[0].pos, 0u);
}

namespace {

QImage Shot(HWND hwnd, const char* name)
{
    const std::string path = KobuScreenshotPath(name);
    EXPECT_TRUE(KobuSaveWindowScreenshot(hwnd, path));
    return QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_RGB32);
}

bool Near(QRgb pixel, COLORREF color)
{
    return std::abs(qRed(pixel) - GetRValue(color)) <= 2 && std::abs(qGreen(pixel) - GetGValue(color)) <= 2 &&
           std::abs(qBlue(pixel) - GetBValue(color)) <= 2;
}

} // namespace

TEST_F(NiceSliderCtrlUi, DrawsTheMarkedBandAndItsTriangles)
{
    slider.SetLength(1000);
    for (int t : {100, 300, 500, 800})
        slider.SetTic(t * 65535 / 1000);
    slider.SetMarks(200, 600);
    slider.SetPosition(600);
    KobuUiPump();
    CRect channel;
    slider.GetChannelRect(&channel);
    const int width = channel.Width() - 2 * slider.m_nHalfThumb;
    const int xIn = channel.left + slider.m_nHalfThumb + width * 200 / 1000;
    const int xOut = channel.left + slider.m_nHalfThumb + width * 600 / 1000;
    const int midY = (channel.top + channel.bottom) / 2;
    const int markerY = slider.m_nMarkerTop + 8;

    Shot(host.m_hWnd, "seek-slider.png");
    const QImage marked = Shot(slider.m_hWnd, "seek-slider-marked.png");
    ASSERT_FALSE(marked.isNull());
    EXPECT_TRUE(Near(marked.pixel((xIn + xOut) / 2, midY), slider.m_crBand));
    EXPECT_FALSE(Near(marked.pixel(xIn - 6, midY), slider.m_crBand));
    // At the out mark: its triangle is lit, the in mark's is black.
    EXPECT_TRUE(Near(marked.pixel(xOut + 2, markerY), slider.m_crBand));
    EXPECT_TRUE(Near(marked.pixel(xIn - 2, markerY), RGB(0, 0, 0)));

    // Without an in mark nothing is drawn, whatever the out mark holds.
    slider.SetMarks(-1, 600);
    KobuUiPump();
    const QImage plain = Shot(slider.m_hWnd, "seek-slider-plain.png");
    for (int x = channel.left; x < channel.right; ++x) {
        EXPECT_FALSE(Near(plain.pixel(x, midY), slider.m_crBand)) << x;
        EXPECT_FALSE(Near(plain.pixel(x, markerY), slider.m_crBand)) << x;
    }

    // An in mark without an out mark: the band runs to the end, lit at the end.
    slider.SetMarks(300, -1);
    slider.SetPosition(1000);
    KobuUiPump();
    const QImage open = Shot(slider.m_hWnd, "seek-slider-open-end.png");
    const int end = channel.right - slider.m_nHalfThumb;
    EXPECT_TRUE(Near(open.pixel(end - 30, midY), slider.m_crBand));
    EXPECT_TRUE(Near(open.pixel(end + 2, markerY), slider.m_crBand));
}
