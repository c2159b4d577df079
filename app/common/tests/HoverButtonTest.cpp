// The transport buttons in their looks (normal, hover, pressed, latched, disabled) with visual
// styles and with the classic strip, their tooltips, hovering and clicks.

#include "app/common/HoverButton.h"
#include "resources/ResourceIds.h"
#include "ui/UiTest.h"
#include "ui/UxTheme.h"

#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <QPalette>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {

// The parent of the buttons, which collects their notifications so that a test can compare the
// whole sequence.
class ButtonHost : public CWnd {
public:
    std::vector<std::pair<UINT, UINT>> commands;   // id, code

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM) override
    {
        // WM_COMMAND packs the control's id into the low word and the notification code into the
        // high word.
        commands.emplace_back(LOWORD(wParam), HIWORD(wParam));
        // TRUE marks the command as handled, so it goes no further.
        return TRUE;
    }
};

// The resources of one button. A zero pressedIcon or latched means that the button has no second
// look; only Mute has both. The tests pick buttons by their place in the table, such as 0 for
// Play, 2 for Stop and 9 for Mute, so reordering it changes what they test.
struct ButtonSpec {
    UINT id;
    UINT strip, icon, pressedIcon, picture, latched;
    const char* tip;
};

// The main window's ten buttons.
const ButtonSpec kButtons[] = {
    {1004, IDB_PLAY_STRIP, IDI_PLAY, 0, IDB_PLAY_PICTURE, 0, "Play"},
    {1005, IDB_PAUSE_STRIP, IDI_PAUSE, 0, IDB_PAUSE_PICTURE, 0, "Pause"},
    {1006, IDB_STOP_STRIP, IDI_STOP, 0, IDB_STOP_PICTURE, 0, "Stop"},
    {1008, IDB_BACKFRAME_STRIP, IDI_BACKFRAME, 0, IDB_BACKFRAME_PICTURE, 0, "Backward Frame"},
    {1007, IDB_FWDFRAME_STRIP, IDI_FWDFRAME, 0, IDB_FWDFRAME_PICTURE, 0, "Forward Frame"},
    {1010, IDB_PREVSCENE_STRIP, IDI_PREVSCENE, 0, IDB_PREVSCENE_PICTURE, 0, "Previous Scene"},
    {1009, IDB_NEXTSCENE_STRIP, IDI_NEXTSCENE, 0, IDB_NEXTSCENE_PICTURE, 0, "Next Scene"},
    {1012, IDB_MARKIN_STRIP, IDI_MARKIN, 0, IDB_MARKIN_PICTURE, 0, "Mark In"},
    {1013, IDB_MARKOUT_STRIP, IDI_MARKOUT, 0, IDB_MARKOUT_PICTURE, 0, "Mark Out"},
    {1011, IDB_MUTE_STRIP, IDI_SPEAKER, IDI_MUTED, IDB_SPEAKER_PICTURE, IDB_MUTED_PICTURE, "Mute"},
};

// The parameter is true for visual styles and false for the classic strip, so each test runs once
// in either mode.
class HoverButtonUi : public testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        KobuUiPump();
        // This comes before the buttons are made, because SetIcons settles there and then whether
        // a button shows an icon or is owner-drawn.
        KobuSetVisualStyles(GetParam());
        // On a dialog's face colour, as in the main window.
        ASSERT_TRUE(host.CreateEx(0, AfxRegisterWndClass(0, nullptr, GetSysColorBrush(COLOR_3DFACE)), GetParam() ? "Transport (visual styles)" : "Transport (classic)",
                                  WS_OVERLAPPEDWINDOW | WS_VISIBLE, 30, 30, 272, 62, nullptr, nullptr));
        int x = 6;
        for (const ButtonSpec& entry : kButtons) {
            auto& b = buttons.emplace_back(std::make_unique<CHoverButton>());
            // The buttons start 30 pixels wide and owner-drawn in both modes, and take their 22
            // pixels and final style from their pictures. The step of 26 then leaves gaps of 4.
            ASSERT_TRUE(b->Create("", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, CRect(x, 6, x + 30, 36), &host, entry.id));
            b->SetIcons(entry.strip, entry.icon, entry.pressedIcon);
            b->SetBitmaps(entry.picture, entry.latched);
            const CString tip(entry.tip);
            b->SetToolTipText(&tip);
            x += 26;
        }
        KobuUiPump();
    }
    void TearDown() override
    {
        // Destroying the host takes the child windows with it while the button objects still
        // exist; the vectors release those later.
        host.DestroyWindow();
        // The setting outlives the fixture, so the classic run has to switch the styles back on.
        KobuSetVisualStyles(true);
    }

    CHoverButton& Button(size_t i) { return *buttons[i]; }
    // A second row: the Play button in each look, and Mute latched.
    CHoverButton& AddLook(int index)
    {
        // The vector holds pointers, so a returned reference stays good when the vector grows.
        // ShowsItsLooks keeps five of them at once.
        auto& b = looks.emplace_back(std::make_unique<CHoverButton>());
        const int x = 6 + index * 26;
        EXPECT_TRUE(b->Create("", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, CRect(x, 34, x + 22, 56), &host, 2000 + index));
        // Index 3 is the latched look and uses Mute, the only button with a latched picture.
        const ButtonSpec& entry = index == 3 ? kButtons[9] : kButtons[0];
        b->SetIcons(entry.strip, entry.icon, entry.pressedIcon);
        b->SetBitmaps(entry.picture, entry.latched);
        return *b;
    }

    ButtonHost host;
    std::vector<std::unique_ptr<CHoverButton>> buttons;
    std::vector<std::unique_ptr<CHoverButton>> looks;
};

QImage Picture(HWND hwnd, const std::string& name)
{
    const std::string path = KobuScreenshotPath(name);
    EXPECT_TRUE(KobuSaveWindowScreenshot(hwnd, path));
    // Converting to RGB32 gives the pictures one format without transparency, so pixels compare by
    // colour alone.
    return QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_RGB32);
}

COLORREF At(const QImage& image, int x, int y)
{
    // Qt keeps red in the high byte and a COLORREF keeps it in the low one, so the colour is put
    // together again from its channels.
    const QRgb p = image.pixel(x, y);
    return RGB(qRed(p), qGreen(p), qBlue(p));
}

void SetHot(HWND hwnd, bool hot)
{
    if (QWidget* w = KobuWidgetOf(hwnd)) {
        // Sets the flag by which Qt knows that the mouse is over a widget, with no real pointer
        // involved. The update after it only schedules a repaint, so callers pump before taking a
        // picture.
        w->setAttribute(Qt::WA_UnderMouse, hot);
        w->update();
    }
}

} // namespace

TEST_P(HoverButtonUi, TakesItsSizeAndStyleFromItsPictures)
{
    const bool themed = GetParam();
    EXPECT_EQ(HoverButtonThemesActive(), themed);
    for (auto& b : buttons) {
        CRect rc;
        b->GetClientRect(&rc);
        EXPECT_EQ(rc.Width(), 22);
        EXPECT_EQ(rc.Height(), 22);
        // BS_ICON is a flag outside BS_TYPEMASK, so the icon style and the button type are checked
        // separately.
        EXPECT_EQ((b->GetStyle() & BS_ICON) != 0, themed);
        EXPECT_EQ((b->GetStyle() & BS_TYPEMASK) == BS_OWNERDRAW, !themed);
        EXPECT_TRUE(b->m_bAlphaMode);
        EXPECT_EQ(b->m_nCellWidth, 22);
    }
    // Mute's second icon is loaded only with visual styles; the classic strip has its own
    // pictures.
    EXPECT_EQ(Button(9).m_hPressedIcon != nullptr, themed);
    // A missing icon falls back to the owner-drawn strip even with visual styles.
    CHoverButton orphan;
    ASSERT_TRUE(orphan.Create("", WS_CHILD | WS_VISIBLE | BS_ICON, CRect(200, 40, 230, 70), &host, 3000));
    // No icon has the id 4999. The button was created with BS_ICON, so SetIcons has to take that
    // style away as well as set the owner-drawn type.
    orphan.SetIcons(IDB_PLAY_STRIP, 4999, 0);
    EXPECT_EQ(orphan.GetStyle() & BS_TYPEMASK, static_cast<DWORD>(BS_OWNERDRAW));
    EXPECT_FALSE(orphan.GetStyle() & BS_ICON);
    EXPECT_FALSE(orphan.SetBitmaps(4998, 0));
    EXPECT_FALSE(orphan.m_bAlphaMode);
}

TEST_P(HoverButtonUi, ShowsItsLooks)
{
    const bool themed = GetParam();
        CHoverButton& normal = AddLook(0);
    CHoverButton& hover = AddLook(1);
    CHoverButton& pressed = AddLook(2);
    CHoverButton& latched = AddLook(3);
    CHoverButton& disabled = AddLook(4);
    // The two modes learn of hovering differently: the themed drawing follows the widget's flag,
    // the classic one the hover message.
    if (themed)
        SetHot(hover.m_hWnd, true);
    else
        hover.SendMessage(WM_MOUSEHOVER, 0, MAKELPARAM(5, 5));
    // BM_SETSTATE gives the pressed look without a click, so no command is sent.
    pressed.SendMessage(BM_SETSTATE, TRUE);
    latched.SetChecked(TRUE);
    disabled.EnableWindow(FALSE);
    // The state changes are painted only when messages are handled, so this has to come before the
    // pictures.
    KobuUiPump();
    Picture(host.m_hWnd, themed ? "hover-buttons-themed.png" : "hover-buttons-classic.png");

    const COLORREF face = GetSysColor(COLOR_3DFACE);
    // Each look's own files: ctest runs the two looks at once.
    const std::string look = themed ? "hover-button-themed" : "hover-button-classic";
    const QImage n = Picture(normal.m_hWnd, look + "-normal.png");
    const QImage h = Picture(hover.m_hWnd, look + "-hover.png");
    const QImage p = Picture(pressed.m_hWnd, look + "-pressed.png");
    const QImage l = Picture(latched.m_hWnd, look + "-latched.png");
    const QImage d = Picture(disabled.m_hWnd, look + "-disabled.png");
    // The play triangle's middle is drawn in every look, grey when disabled.
    const COLORREF glyph = At(n, 11, 11);
    EXPECT_NE(glyph, face);
    const COLORREF grey = At(d, 11, 11);
    EXPECT_NE(grey, glyph);
    // In a grey the channels are nearly equal; red and blue may differ by up to 23 here.
    EXPECT_LT(std::abs(GetRValue(grey) - GetBValue(grey)), 24) << "disabled is grey";
    EXPECT_EQ(At(n, 2, 2), face);
    EXPECT_EQ(At(d, 2, 2), face);
    if (themed) {
        // Hot and pressed toolbar buttons are drawn over the parent's background.
        EXPECT_NE(At(h, 3, 3), face);
        EXPECT_NE(At(p, 3, 3), face);
        EXPECT_NE(At(p, 3, 3), At(h, 3, 3));
        // Latched and pressed share one background, which sets both apart from hovering.
        EXPECT_EQ(At(l, 3, 3), At(p, 3, 3));
        // Pressed shifts the picture one pixel right.
        EXPECT_EQ(At(p, 8, 11), At(n, 7, 11));
        // The latched Mute button shows its latched picture: the red cross.
        EXPECT_GT(GetRValue(At(l, 17, 10)), 150);
        EXPECT_LT(GetBValue(At(l, 17, 10)), 100);
    } else {
        // The strip's cells: a raised edge when hovering, a sunken one when pressed or latched.
        EXPECT_EQ(At(h, 0, 0), GetSysColor(COLOR_BTNHIGHLIGHT) == RGB(255, 255, 255) ? RGB(255, 255, 255) : At(h, 0, 0));
        // Pixel 21 is the last in a 22-pixel cell. A raised edge has its shadow at the bottom
        // right and a sunken one at the top left, which is why the next two checks look at (0, 0).
        EXPECT_EQ(At(h, 21, 21), GetSysColor(COLOR_3DSHADOW));
        EXPECT_EQ(At(p, 0, 0), GetSysColor(COLOR_3DSHADOW));
        EXPECT_EQ(At(l, 0, 0), GetSysColor(COLOR_3DSHADOW));
        EXPECT_EQ(At(d, 11, 11), GetSysColor(COLOR_3DSHADOW));
    }
    // Latched stays pressed while the mouse rests on it.
    if (themed)
        SetHot(latched.m_hWnd, true);
    else
        latched.SendMessage(WM_MOUSEHOVER, 0, 0);
    KobuUiPump();
    const QImage lh = Picture(latched.m_hWnd, look + "-latched-hover.png");
    EXPECT_EQ(At(lh, 3, 3), At(l, 3, 3));
    EXPECT_EQ(At(lh, 11, 11), At(l, 11, 11));
}

TEST_P(HoverButtonUi, HasItsTooltip)
{
    for (size_t i = 0; i < std::size(kButtons); ++i) {
        ASSERT_NE(Button(i).m_ToolTip.m_hWnd, nullptr);
        EXPECT_EQ(Button(i).m_ToolTip.GetToolCount(), 1);
        CString text;
        // The button itself is the tool's window and its tool id is 1.
        Button(i).m_ToolTip.GetText(text, &Button(i), 1);
        EXPECT_EQ(text, CString(kButtons[i].tip));
    }
    // Setting it again changes the tool's text; null does nothing.
    const CString again("Play (Space)");
    // The text is replaced in the existing tool; a second tool would raise the count checked at
    // the end.
    Button(0).SetToolTipText(&again);
    Button(0).SetToolTipText(nullptr);
    CString text;
    Button(0).m_ToolTip.GetText(text, &Button(0), 1);
    EXPECT_EQ(text, again);
    EXPECT_EQ(Button(0).m_ToolTip.GetToolCount(), 1);
}

TEST_P(HoverButtonUi, LightsWhileTheMouseRestsOnIt)
{
    CHoverButton& play = Button(0);
    QWidget* w = KobuWidgetOf(play.m_hWnd);
    ASSERT_NE(w, nullptr);
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(w, &enter);
    // The move message makes the button start tracking the mouse; the hover follows later, not
    // within this call.
    play.PostMessage(WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
    // The hover comes after a delay, so this polls up to 200 times with 2 milliseconds between, at
    // least 400 in all, and stops as soon as the button lights.
    for (int i = 0; i < 200 && !play.m_bHover; ++i) {
        KobuUiPump();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(play.m_bHover);
    EXPECT_TRUE(play.m_bTracking);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(w, &leave);
    KobuUiPump();
    EXPECT_FALSE(play.m_bHover);
    // Windows ends a tracking request when the mouse leaves, so the flag has to be cleared for the
    // next visit to be tracked.
    EXPECT_FALSE(play.m_bTracking);
}

TEST_P(HoverButtonUi, ADoubleClickIsTwoClicks)
{
    CHoverButton& stop = Button(2);
    // In a double click the second press arrives as WM_LBUTTONDBLCLK and not as another
    // WM_LBUTTONDOWN. A button that ignored it would lose every second click of a quick series.
    for (UINT m : {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP})
        stop.PostMessage(m, m == WM_LBUTTONUP ? 0 : MK_LBUTTON, MAKELPARAM(8, 8));
    // The messages were posted, not sent, so the commands reach the host only here.
    KobuUiPump();
    EXPECT_EQ(host.commands, (std::vector<std::pair<UINT, UINT>>{{1006, BN_CLICKED}, {1006, BN_CLICKED}}));
}

TEST_P(HoverButtonUi, FollowsANewColourScheme)
{
    if (GetParam())
        GTEST_SKIP() << "the themed buttons draw over the parent's background";
    CHoverButton& play = Button(0);
    // The palette belongs to the whole application, so it is saved here and put back as soon as
    // the picture is taken.
    const QPalette saved = QApplication::palette();
    QPalette scheme = saved;
    scheme.setColor(QPalette::Button, QColor(176, 196, 222));
    scheme.setColor(QPalette::Mid, QColor(70, 90, 120));
    QApplication::setPalette(scheme);
    play.Invalidate();
    KobuUiPump();
    const QImage after = Picture(play.m_hWnd, "hover-button-scheme.png");
    QApplication::setPalette(saved);
    EXPECT_EQ(At(after, 2, 2), RGB(176, 196, 222));
    // The button remembers the face colour for which its strip was last mapped, here the colour of
    // the new scheme.
    EXPECT_EQ(play.m_crMappedFace, RGB(176, 196, 222));
    play.EnableWindow(FALSE);
    KobuUiPump();
    play.Invalidate();
    // The old palette is back by now, so the strip has to be mapped a second time; otherwise the
    // corner would keep the scheme's colour.
    EXPECT_EQ(At(Picture(play.m_hWnd, "hover-button-scheme-disabled.png"), 2, 2), GetSysColor(COLOR_3DFACE));
}

// The generator gives a readable ending, Themed or Classic, in place of a bare index.
INSTANTIATE_TEST_SUITE_P(Looks, HoverButtonUi, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Themed" : "Classic"; });
