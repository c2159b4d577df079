#pragma once
// A person's input to the program's windows on a real display (ctest runs these tests under Xvfb):
// Qt's test functions give the window system's keys and clicks to the windows, never a command
// posted to a window. The main window's menus, the windows of modal dialogs, and typing.

#include "PlayerSupport.h"

#include "core/testsupport/PlayerDisplayWindows.h"
#include "core/testsupport/SettledScreen.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <QtTest/QTest>

#include <string>

namespace displayinput {

using namespace playertest;

inline QWidget* FrameOf(HWND hwnd) { return KobuWidgetOf(hwnd)->window(); }

inline QMenuBar* BarOf(TestMainDlg& dlg) { return FrameOf(dlg.m_hWnd)->findChild<QMenuBar*>(); }

// The window the window system gives a window's events to, once it is on screen and active.
inline QWindow* WindowOf(HWND hwnd)
{
    QWidget* frame = FrameOf(hwnd);
    frame->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(frame));
    WaitFor([&] { return QGuiApplication::focusWindow() == frame->windowHandle(); }, 3000);
    return frame->windowHandle();
}

inline QAction* TitleOf(TestMainDlg& dlg, const QString& caption)
{
    for (QAction* a : BarOf(dlg)->actions())
        if (QString(a->text()).remove('&') == caption)
            return a;
    ADD_FAILURE() << "no menu " << caption.toStdString();
    return nullptr;
}

// The popup menu on screen, null when none is.
inline QMenu* OpenMenu()
{
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    return menu && menu->isVisible() ? menu : nullptr;
}

inline bool MenuOpens(QAction* title)
{
    return WaitFor([&] { return OpenMenu() && OpenMenu() == title->menu(); }, 3000);
}

// The key pressed and released with the modifiers held around it. The windows take each change as
// it comes, as from a person's hands: the program reads the modifiers while it handles the press.
inline void Key(QWindow* window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyPress(window, key, modifiers);
    KobuUiPump();
    QTest::keyRelease(window, key, modifiers);
    KobuUiPump();
}

// Typed as a person types it, key by key.
inline void Type(QWindow* window, const std::string& text)
{
    for (const char c : text) {
        QTest::keyClick(window, c);
        KobuUiPump();
    }
}

// A click of the window's control at the point of the control (its centre by default).
inline void ClickAt(QWidget* control, QPoint at = QPoint(-1, -1))
{
    if (at.x() < 0)
        at = control->rect().center();
    QWidget* frame = control->window();
    QTest::mouseClick(frame->windowHandle(), Qt::LeftButton, Qt::NoModifier, control->mapTo(frame, at));
    KobuUiPump();
}

// A point of the menu's title in the frame window's coordinates.
inline QPoint TitlePoint(TestMainDlg& dlg, QAction* title)
{
    QMenuBar* bar = BarOf(dlg);
    return bar->mapTo(FrameOf(dlg.m_hWnd), bar->actionGeometry(title).center());
}

// Walks the open menu down to the item and chooses it with Enter.
inline void ChooseByKeys(QWindow* window, const QString& item)
{
    for (int step = 0; step < 40; ++step) {
        QMenu* menu = OpenMenu();
        ASSERT_TRUE(menu) << "the menu closed before " << item.toStdString();
        if (QAction* active = menu->activeAction(); active && QString(active->text()).remove('&').startsWith(item)) {
            Key(window, Qt::Key_Return);
            return;
        }
        Key(window, Qt::Key_Down);
    }
    FAIL() << "no item " << item.toStdString();
}

// The File name box of a file dialog (the folder box of a folder dialog), null when it has none.
inline QLineEdit* FileNameBox(HWND dialog)
{
    for (QLineEdit* e : FrameOf(dialog)->findChildren<QLineEdit*>())
        if (e->objectName() == "fileNameEdit" && e->isVisible())
            return e;
    return nullptr;
}

// A dialog that the test's input left open is ended a while later, with any box it opened, so
// that a failing test ends; the failure says why it was left open.
inline void EndIfLeftOpen(HWND dialog, const std::string& why, int milliseconds = 5000)
{
    QPointer<QWidget> frame = FrameOf(dialog);
    QTimer::singleShot(milliseconds, [frame, dialog, why] {
        if (!frame || !frame->isVisible())
            return;
        if (!why.empty())
            ADD_FAILURE() << why;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            const auto hwnd = reinterpret_cast<HWND>(static_cast<uintptr_t>(w->property("kobuHwnd").toULongLong()));
            if (w != frame && w->isVisible() && hwnd && ::IsWindowEnabled(hwnd) && ::GetWindow(hwnd, GW_OWNER))
                ::PostMessage(hwnd, WM_COMMAND, IDCANCEL, 0);
        }
        ::PostMessage(dialog, WM_COMMAND, IDCANCEL, 0);
        EndIfLeftOpen(dialog, {}, 2000);
    });
}

// The whole screen, saved for a person to look at.
inline void SaveScreen(QWidget* on, const std::string& name)
{
    const QImage shot = testsupport::SettledScreenGrab(on->screen(), on->screen()->geometry());
    EXPECT_TRUE(shot.save(QString::fromStdString(KobuScreenshotPath(name))));
}

// The recording opened in the main window (as its command line or a drop would), ready to play,
// and the window on screen to take the keys; null when it did not open.
inline QWindow* OpenOnScreen(TestMainDlg& dlg, const std::filesystem::path& recording)
{
    OpenPath(dlg, recording);
    if (!WaitFor([&] { return dlg.GraphReady(); }, kSettle)) {
        ADD_FAILURE() << recording << " did not open";
        return nullptr;
    }
    return WindowOf(dlg.m_hWnd);
}

// The playing recording paused by Space; false when it did not come to rest.
inline bool PauseBySpace(TestMainDlg& dlg, QWindow* window)
{
    WaitFor([&] { return Running(dlg) || Paused(dlg); }, kSettle);
    if (!Paused(dlg))
        Key(window, Qt::Key_Space);
    return WaitFor([&] { return Paused(dlg); }, kSettle);
}

// The main window's tests on a display; skipped (or failed, where ctest requires the display)
// without one.
class DisplayWindowUi : public PlayerWindowUi {
protected:
    void SetUp() override
    {
        KOBU_SKIP_WITHOUT_X_DISPLAY();
        PlayerWindowUi::SetUp();
    }
};

} // namespace displayinput
