// The label control: colours, gradients, fonts, shadowed and rotated text, transparency over its
// parent, flashing, and web and mail links.

#include "app/Label.h"
#include "shell/ShellApi.h"
#include "ui/UiTest.h"

#include <QImage>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// A parent that paints stripes and hears its labels' notifications.
class StripedHost : public CWnd {
public:
    // Copies of the notification headers in order of arrival. They are copied because the sender's
    // structure need only last for the duration of the message.
    std::vector<NMHDR> notes;

protected:
    void OnPaint()
    {
        CPaintDC dc(this);
        CRect rc;
        GetClientRect(&rc);
        // Stripes are 8 pixels wide and counted from the client's left edge: even ones are blue,
        // odd ones orange. Tests work out expected pixels from this, so a change of width or order
        // breaks the transparency checks.
        for (int x = 0; x < rc.right; x += 8)
            dc.FillSolidRect(x, 0, 8, rc.bottom, (x / 8) % 2 ? RGB(250, 220, 160) : RGB(200, 230, 250));
    }
    BOOL OnNotify(WPARAM, LPARAM lParam, LRESULT* pResult) override
    {
        notes.push_back(*reinterpret_cast<NMHDR*>(lParam));
        *pResult = 0;
        // TRUE marks the notification as handled, so the framework looks for no other handler.
        return TRUE;
    }
    DECLARE_MESSAGE_MAP()
};

// Only the paint handler needs a map entry; OnNotify is virtual and is reached by overriding.
BEGIN_MESSAGE_MAP(StripedHost, CWnd)
    ON_WM_PAINT()
END_MESSAGE_MAP()

class LabelUi : public testing::Test {
protected:
    void SetUp() override
    {
        KobuUiPump();
        KobuClearRecordedShellExecutes();
        // A fatal failure here makes gtest skip the test body, so no label is created on a missing
        // parent.
        ASSERT_TRUE(host.CreateEx(0, nullptr, "Labels", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 20, 20, 420, 260, nullptr, nullptr));
    }
    // Destroying the host also destroys its child windows while the CLabel objects subclassing
    // them are still alive; the labels vector goes only with the fixture.
    void TearDown() override { host.DestroyWindow(); }

    // As on a dialog: a static with the dialog's font, subclassed.
    CLabel& Add(const char* text, CRect rc, DWORD style = SS_LEFT)
    {
        // The object is added before the window is created, so the size already counts it and the
        // first control ID is 1101. Holding labels by pointer keeps earlier references valid when
        // the vector grows.
        auto& l = labels.emplace_back(std::make_unique<CLabel>());
        HWND hwnd = CreateWindowEx(0, "Static", text, WS_CHILD | WS_VISIBLE | style, rc.left, rc.top, rc.Width(), rc.Height(),
                                   host.m_hWnd, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(1100 + labels.size())),
                                   nullptr, nullptr);
        EXPECT_NE(hwnd, nullptr);
        // The font is set before subclassing, so the label attaches to a window that already has
        // one and has to pick it up from there.
        SendMessage(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
        EXPECT_TRUE(l->SubclassWindow(hwnd));
        KobuUiPump();
        return *l;
    }

    // Pumps messages first so that pending paints land in the picture, then saves the window and
    // loads the file again. It returns a value, so it can only use EXPECT; an image that fails to
    // load comes back empty.
    QImage Shot(CWnd& wnd, const char* name)
    {
        KobuUiPump();
        const std::string path = KobuScreenshotPath(name);
        EXPECT_TRUE(KobuSaveWindowScreenshot(wnd.m_hWnd, path));
        return QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_RGB32);
    }

    StripedHost host;
    std::vector<std::unique_ptr<CLabel>> labels;
};

// QRgb keeps red in the high colour byte and COLORREF in the low one, so the channels are repacked
// before comparing.
COLORREF At(const QImage& image, int x, int y)
{
    const QRgb p = image.pixel(x, y);
    return RGB(qRed(p), qGreen(p), qBlue(p));
}

// The tolerance limits the sum of the three channel differences, which lets smoothed text edges
// match. For RGB(128, 0, 0), a pixel of RGB(140, 10, 10) differs by 12 + 10 + 10 = 32 and counts.
bool HasColor(const QImage& image, COLORREF color, int tolerance = 40)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const COLORREF c = At(image, x, y);
            if (std::abs(GetRValue(c) - GetRValue(color)) + std::abs(GetGValue(c) - GetGValue(color)) +
                    std::abs(GetBValue(c) - GetBValue(color)) <
                tolerance)
                return true;
        }
    return false;
}

} // namespace

TEST_F(LabelUi, ShowsItsStyles)
{
    CLabel& solid = Add("Solid background, bold", CRect(10, 10, 200, 30));
    solid.SetBackground(RGB(255, 255, 200)).SetTextColor(RGB(128, 0, 0)).SetBold(TRUE);
    CLabel& gradient = Add("Gradient, centred", CRect(10, 40, 210, 62), SS_CENTER);
    gradient.SetBackground(RGB(0, 60, 160), RGB(255, 255, 255), TRUE).SetTextColor(RGB(255, 255, 255));
    CLabel& narrow = Add("", CRect(220, 40, 270, 62));
    narrow.SetBackground(RGB(0, 0, 0), RGB(200, 0, 0), TRUE);
    CLabel& shadow = Add("Raised shadow, italic", CRect(10, 72, 200, 94));
    shadow.SetShadowText(TRUE, TRUE).SetShadowColor(RGB(255, 255, 255)).SetTextColor(RGB(90, 90, 90)).SetItalic(TRUE)
        .SetPointSize(12);
    CLabel& transparent = Add("Transparent over the parent", CRect(10, 104, 220, 124));
    transparent.SetTransparent(TRUE).SetTextColor(RGB(0, 0, 120));
    CLabel& link = Add("https://example.org/kobu", CRect(10, 134, 220, 154));
    link.SetWebLink(TRUE, FALSE).SetUnderline(TRUE).SetTextColor(RGB(0, 0, 238)).SetLinkCursor(LoadCursor(nullptr, IDC_HAND));
    CLabel& edge = Add("Sunken edge, right", CRect(10, 164, 220, 184), SS_RIGHT);
    edge.SetSunkenEdge(TRUE);
    CLabel& border = Add("Border, centre image", CRect(10, 194, 220, 216), SS_CENTERIMAGE);
    border.SetBorder(TRUE);
    CLabel& rotated = Add("Rotated", CRect(300, 70, 340, 210));
    rotated.SetAngle(90, TRUE).SetBackground(RGB(220, 240, 220)).SetPointSize(12);

    // The picture of the whole host is only saved for viewing; the checks below use one shot per
    // label.
    Shot(host, "label-styles.png");

    const QImage s = Shot(solid, "label-solid.png");
    EXPECT_EQ(At(s, 1, 1), RGB(255, 255, 200));
    EXPECT_TRUE(HasColor(s, RGB(128, 0, 0)));

    const QImage g = Shot(gradient, "label-gradient.png");
    EXPECT_NEAR(GetBValue(At(g, 0, 1)), 160, 4);
    // Column 199 is the last of 200. The tolerance accepts a final step just short of the end
    // colour, from 249 up.
    EXPECT_NEAR(GetRValue(At(g, 199, 1)), 255, 6);
    EXPECT_GT(GetRValue(At(g, 100, 1)), GetRValue(At(g, 10, 1)));

    // Narrower than 100 pixels: one step per column, 4 levels of red each.
    const QImage n = Shot(narrow, "label-narrow-gradient.png");
    // 200 levels over 50 columns give 4 per column, so column 49 holds 196 and the end colour
    // itself is not reached.
    for (int x = 0; x < 50; ++x)
        EXPECT_EQ(GetRValue(At(n, x, 5)), 4 * x) << x;

    // The transparent label shows the parent's stripes around its text.
    const QImage t = Shot(transparent, "label-transparent.png");
    // The label starts at parent x 10, so its column 0 lies in stripe 10 / 8 = 1, orange, and its
    // column 9 in stripe 19 / 8 = 2, blue.
    EXPECT_EQ(At(t, 0, 18), RGB(250, 220, 160));
    EXPECT_EQ(At(t, 9, 18), RGB(200, 230, 250));
    EXPECT_TRUE(HasColor(t, RGB(0, 0, 120)));

    const QImage r = Shot(rotated, "label-rotated.png");
    // Text runs upwards: its ink spans more rows than columns.
    int top = r.height(), bottom = -1, left = r.width(), right = -1;
    // Collects the bounding box of dark pixels; the background's green of 240 is well above the
    // limit of 150. Without ink, bottom stays -1 and the assertion after the loop fails.
    for (int y = 0; y < r.height(); ++y)
        for (int x = 0; x < r.width(); ++x)
            if (GetGValue(At(r, x, y)) < 150) {
                top = std::min(top, y), bottom = std::max(bottom, y);
                left = std::min(left, x), right = std::max(right, x);
            }
    ASSERT_GE(bottom, top);
    EXPECT_GT(bottom - top, 2 * (right - left));
    // LoadCursor returns the same shared handle for a system cursor each time, so handles can be
    // compared.
    EXPECT_EQ(link.m_hCursor, LoadCursor(nullptr, IDC_HAND));
    EXPECT_EQ(link.SendMessage(WM_SETCURSOR, reinterpret_cast<WPARAM>(link.m_hWnd), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)), TRUE);
    EXPECT_TRUE(edge.GetExStyle() & WS_EX_STATICEDGE);
    EXPECT_TRUE(border.GetStyle() & WS_BORDER);
}

TEST_F(LabelUi, GradientAndSolidBackgroundsShareOneBrush)
{
    CLabel& l = Add("Back", CRect(10, 10, 100, 30));
    EXPECT_EQ(l.m_hBackBrush, nullptr);
    l.SetBackground(RGB(1, 2, 3));
    EXPECT_NE(l.m_hBackBrush, nullptr);
    l.SetBackground(RGB(1, 2, 3), RGB(200, 200, 200), TRUE);
    // A gradient holds no brush: switching to it clears the handle, and a solid colour creates one
    // again and clears the gradient flag.
    EXPECT_EQ(l.m_hBackBrush, nullptr);
    EXPECT_TRUE(l.m_bGradient);
    l.SetBackground(RGB(9, 8, 7));
    EXPECT_NE(l.m_hBackBrush, nullptr);
    EXPECT_FALSE(l.m_bGradient);
    // Sampled near the right end of the 90 pixel label, clear of its short left-aligned text.
    EXPECT_EQ(At(Shot(l, "label-back.png"), 85, 2), RGB(9, 8, 7));
    // Chained setters act on the same label; the face name is cut to fit.
    CLabel& same = l.SetBold(TRUE).SetItalic(TRUE).SetFaceName("An extraordinarily long face name of a font");
    EXPECT_EQ(&same, &l);
    EXPECT_EQ(l.m_lf.lfWeight, FW_BOLD);
    // lfFaceName has room for 32 characters including the terminator, so 31 remain.
    EXPECT_EQ(std::string(l.m_lf.lfFaceName), "An extraordinarily long face na");
}

TEST_F(LabelUi, LinksOpenTheirTargetUnlessTheParentIsTold)
{
    CLabel& web = Add("https://example.org/kobu", CRect(10, 10, 200, 30));
    web.SetWebLink(TRUE, FALSE);
    // A static control without SS_NOTIFY lets mouse clicks fall through to its parent, so a link
    // needs this style.
    EXPECT_TRUE(web.GetStyle() & SS_NOTIFY);
    KobuTestClick(web.m_hWnd, 20, 8);
    // Until a target is set the click opens the label's own text; afterwards the target wins.
    web.SetLinkTarget("https://example.org/help");
    KobuTestClick(web.m_hWnd, 20, 8);

    CLabel& mail = Add("someone@example.org", CRect(10, 40, 200, 60));
    // A mail link ignores the target and puts mailto: before the label's text, as the third
    // recorded call shows.
    mail.SetMailLink(TRUE, FALSE).SetLinkTarget("https://example.org/ignored");
    KobuTestClick(mail.m_hWnd, 20, 8);

    const auto calls = KobuRecordedShellExecutes();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].verb, "open");
    EXPECT_EQ(calls[0].file, "https://example.org/kobu");
    EXPECT_EQ(calls[0].show, SW_SHOWNORMAL);
    EXPECT_EQ(calls[1].file, "https://example.org/help");
    EXPECT_EQ(calls[2].file, "mailto:someone@example.org");
    EXPECT_EQ(calls[2].verb, "");

    // Told parents get the click instead.
    KobuClearRecordedShellExecutes();
    // With the second argument TRUE the click becomes a notification to the host, and nothing is
    // launched.
    web.SetWebLink(TRUE, TRUE);
    KobuTestClick(web.m_hWnd, 20, 8);
    EXPECT_TRUE(KobuRecordedShellExecutes().empty());
    ASSERT_EQ(host.notes.size(), 1u);
    EXPECT_EQ(host.notes[0].code, 0x8200u);
    EXPECT_EQ(host.notes[0].hwndFrom, web.m_hWnd);
    EXPECT_EQ(host.notes[0].idFrom, static_cast<UINT_PTR>(web.GetDlgCtrlID()));
    // Without a link a click does nothing.
    web.SetWebLink(FALSE, FALSE);
    EXPECT_FALSE(web.GetStyle() & SS_NOTIFY);
    // Sent straight to the label, bypassing hit testing, so the handler itself has to ignore the
    // click.
    web.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    EXPECT_TRUE(KobuRecordedShellExecutes().empty());
}

TEST_F(LabelUi, FlashesItsTextAndBackground)
{
    CLabel& l = Add("Recording", CRect(10, 10, 150, 30));
    l.SetBackground(RGB(255, 255, 255)).SetTextColor(RGB(200, 0, 0)).SetBold(TRUE);
    l.FlashText(TRUE);
    EXPECT_TRUE(l.m_bTimer);
    EXPECT_EQ(l.m_nFlash, CLabel::Text);
    l.Invalidate();
    // Flashing begins in the off phase, with the text colour absent until the first tick.
    EXPECT_FALSE(HasColor(Shot(l, "label-flash-off.png"), RGB(200, 0, 0)));
    // The tick is sent by hand so that the test need not wait for the timer.
    l.SendMessage(WM_TIMER, 1);
    EXPECT_TRUE(l.m_bState);
    EXPECT_TRUE(HasColor(Shot(l, "label-flash-on.png"), RGB(200, 0, 0)));
    // Stopped: no timer, and the label keeps the state of its last tick.
    l.FlashText(FALSE);
    EXPECT_FALSE(l.m_bTimer);
    EXPECT_EQ(l.m_nFlash, CLabel::None);
    EXPECT_TRUE(l.m_bState);

    l.FlashBackground(TRUE);
    EXPECT_EQ(l.m_nFlash, CLabel::Background);
    l.SendMessage(WM_TIMER, 1);
    const QImage inverted = Shot(l, "label-flash-background.png");
    // In this phase the background takes the text colour.
    EXPECT_EQ(At(inverted, 1, 1), RGB(200, 0, 0));
    l.FlashBackground(FALSE);
    // Forces a repaint, so the shot shows the colours after stopping and not pixels left from the
    // last phase.
    l.Invalidate();
    EXPECT_EQ(At(Shot(l, "label-flash-stopped.png"), 1, 1), RGB(255, 255, 255));
}
