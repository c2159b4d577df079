// Every control the Tab key reaches shows that it has the keyboard: its pixels change when it
// takes the focus (check boxes, radio buttons and push buttons with a focus frame), in the Options
// sheet and in a burn-in sheet, each opened from the Tools menu by the keyboard.

#include "DisplayInput.h"

#include "resources/ResourceIds.h"

#include <QImage>
#include <QPointer>

#include <set>
#include <vector>

using namespace displayinput;

namespace {

class FocusMarkDisplayUi : public DisplayWindowUi {};

// A control with the keyboard, as it looked with it and then without it.
struct TabStop {
    QPointer<QWidget> control;
    std::string name;
    QImage focused;
    QImage unfocused;
};

std::string NameOf(QWidget* w)
{
    char cls[64] = {}, text[128] = {};
    std::string name = w->metaObject()->className();
    const auto hwnd = reinterpret_cast<HWND>(static_cast<uintptr_t>(w->property("kobuHwnd").toULongLong()));
    if (hwnd) {
        ::GetClassName(hwnd, cls, sizeof cls);
        ::GetWindowText(hwnd, text, sizeof text);
        name = std::string(cls) + " \"" + text + "\"";
    }
    return name;
}

// Walks the dialog's Tab order once round and tells the controls that looked the same with and
// without the keyboard.
std::vector<std::string> UnmarkedTabStops(HWND dialog, const std::string& screenshot)
{
    QWindow* window = WindowOf(dialog);
    std::vector<TabStop> stops;
    std::set<std::string> saved;
    QWidget* previous = nullptr;
    for (int step = 0; step < 60; ++step) {
        Key(window, Qt::Key_Tab);
        QWidget* now = QApplication::focusWidget();
        if (previous && previous != now)
            for (TabStop& s : stops)
                if (s.control == previous && s.unfocused.isNull())
                    s.unfocused = previous->grab().toImage();
        if (!now || now == previous)
            continue;
        if (!stops.empty() && now == stops.front().control)
            break;
        stops.push_back({now, NameOf(now), now->grab().toImage(), {}});
        // The first check box and the first push button with the keyboard, for a person to look at.
        for (const char* kind : {"QCheckBox", "QPushButton"})
            if (now->inherits(kind) && !saved.count(kind)) {
                saved.insert(kind);
                SaveScreen(now, screenshot + "-" + kind + "-xvfb.png");
            }
        previous = now;
    }
    EXPECT_GE(stops.size(), 4u) << "the Tab key went nowhere";
    std::vector<std::string> unmarked;
    for (const TabStop& s : stops)
        if (!s.unfocused.isNull() && s.focused == s.unfocused)
            unmarked.push_back(s.name);
    return unmarked;
}

} // namespace

TEST_F(FocusMarkDisplayUi, EveryTabStopOfTheOptionsAndBurnInSheetsShowsTheFocus)
{
    const auto dv = Make(Family::DvAvi);
    ASSERT_TRUE(dv);
    const struct {
        const char* item;
        const char* screenshot;
    } sheets[] = {
        {"Options", "focus-mark-options"},
        {"Burn-In Time Stamp", "focus-mark-burn-in"},
    };
    ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
        QWindow* window = OpenOnScreen(dlg, *dv);
        ASSERT_TRUE(window);
        for (const auto& s : sheets) {
            SCOPED_TRACE(s.item);
            bool shown = false;
            KobuOnNextModal([&](HWND sheet) {
                shown = true;
                const std::vector<std::string> unmarked = UnmarkedTabStops(sheet, s.screenshot);
                std::string list;
                for (const std::string& name : unmarked)
                    list += "\n  " + name;
                EXPECT_TRUE(unmarked.empty()) << "no focus mark on:" << list;
                Key(WindowOf(sheet), Qt::Key_Escape);
            });
            Key(window, Qt::Key_T, Qt::AltModifier);
            ASSERT_TRUE(MenuOpens(TitleOf(dlg, "Tools")));
            ChooseByKeys(window, s.item);
            EXPECT_TRUE(WaitFor([&] { return shown; }, kSettle));
            WaitFor([&] { return QGuiApplication::focusWindow() == window; }, 3000);
        }
    }));
}
