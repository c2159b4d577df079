// An Escape that closes a drop-down menu gives the keys back to the player at once: the menu bar
// keeps no mode of its own that nothing on screen shows, so the next Right steps a frame and Space
// plays, however the menu was opened.

#include "DisplayInput.h"

#include <functional>

using namespace displayinput;

namespace {

class MenuEscapeDisplayUi : public DisplayWindowUi {};

} // namespace

TEST_F(MenuEscapeDisplayUi, OneEscapeGivesThePlayersKeysBack)
{
    const auto dv = Make(Family::DvAvi);
    ASSERT_TRUE(dv);
    ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
        QWindow* window = OpenOnScreen(dlg, *dv);
        ASSERT_TRUE(window);
        ASSERT_TRUE(PauseBySpace(dlg, window));

        const struct {
            const char* name;
            const char* menu;
            std::function<void()> open;
        } openers[] = {
            {"a click on its title", "Play",
             [&] {
                 QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, TitlePoint(dlg, TitleOf(dlg, "Play")));
                 KobuUiPump();
             }},
            {"Alt and its letter", "Tools", [&] { Key(window, Qt::Key_T, Qt::AltModifier); }},
            {"F10", "File", [&] { Key(window, Qt::Key_F10); }},
        };
        for (const auto& o : openers) {
            SCOPED_TRACE(o.name);
            o.open();
            ASSERT_TRUE(MenuOpens(TitleOf(dlg, o.menu)));
            Key(window, Qt::Key_Escape);
            ASSERT_TRUE(WaitFor([] { return !OpenMenu(); }, 3000)) << "Escape leaves the menu open";
            EXPECT_NE(QApplication::focusWidget(), BarOf(dlg)) << "the menu bar keeps the keys";
            const int64_t before = ReaderPosition(dlg);
            Key(window, Qt::Key_Right);
            EXPECT_TRUE(WaitFor([&] { return Paused(dlg) && ReaderPosition(dlg) == before + 1; }, kSettle))
                << "Right stepped from " << before << " to " << ReaderPosition(dlg);
            EXPECT_FALSE(OpenMenu()) << "Right opened a menu";
        }
        SaveScreen(FrameOf(dlg.m_hWnd), "menu-escape-then-right-xvfb.png");

        // Space plays, and opens no menu.
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, TitlePoint(dlg, TitleOf(dlg, "Play")));
        KobuUiPump();
        ASSERT_TRUE(MenuOpens(TitleOf(dlg, "Play")));
        Key(window, Qt::Key_Escape);
        ASSERT_TRUE(WaitFor([] { return !OpenMenu(); }, 3000));
        Key(window, Qt::Key_Space);
        EXPECT_TRUE(WaitFor([&] { return Running(dlg); }, kSettle)) << "Space did not play";
        EXPECT_FALSE(OpenMenu()) << "Space opened a menu";
        if (QMenu* menu = OpenMenu())
            menu->close();
    }));
}
